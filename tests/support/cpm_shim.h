// Just enough CP/M to run the Z80 exercisers: the program at 0x0100, BDOS
// functions 2 (print E) and 9 (print the string at DE up to '$') at 0x0005,
// and a jump to 0x0000 as the end. Both addresses hold a HALT, so the CPU
// runs long stretches of the program at its full pace (runUntil) and the shim
// steps in only where it halted. Header-only: the benchmarks use it too.
#pragma once

#include "machine/memory.h"
#include "machine/z80.h"

#include "file_bytes.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

inline constexpr uint8_t CPM_HALT = 0x76;

// Loads the program and points the CPU at it; false when it does not fit.
inline bool loadCpmProgram(Z80& cpu, const std::vector<uint8_t>& program)
{
    constexpr uint16_t TOP_OF_MEMORY = 0xF000;
    if (program.empty() || program.size() > TOP_OF_MEMORY - 0x0100u)
        return false;
    for (size_t i = 0; i < program.size(); ++i)
        cpu.writeByte(static_cast<uint16_t>(0x0100 + i), program[i]);
    // 0x0000 and 0x0005 hold a HALT, and 0x0006 the top of memory that
    // programs read.
    cpu.writeByte(0x0000, CPM_HALT);
    cpu.writeByte(0x0005, CPM_HALT);
    cpu.writeByte(0x0006, TOP_OF_MEMORY & 0xFF);
    cpu.writeByte(0x0007, TOP_OF_MEMORY >> 8);
    cpu.PC = 0x0100;
    cpu.SP = TOP_OF_MEMORY;
    return true;
}

// BDOS function 2 (print the character E) or 9 (print the string at DE up to
// '$'); `read` gives the byte at an address. Other functions print nothing.
template <class Read> void cpmBdosCall(std::string& console, uint8_t function, uint16_t de, Read read)
{
    if (function == 2)
        console += static_cast<char>(de & 0xFF);
    else if (function == 9)
        for (uint16_t a = de; read(a) != '$' && console.size() < 1000000; ++a)
            console += static_cast<char>(read(a));
}

// True once the program has jumped to 0x0000, its end.
inline bool cpmProgramEnded(const Z80& cpu) { return cpu.halted && cpu.PC == 0x0001; }

// Runs until the program ends, the emulated microseconds have passed, or the
// BDOS call that prints the line feed of the given line; the console text.
inline std::string runCpmProgram(Z80& cpu, uint64_t maxMicros, uint64_t maxLines = UINT64_MAX)
{
    // A stretch ends in a HALT's idle microseconds at worst.
    constexpr uint64_t STRETCH_MICROS = 4096;
    const uint64_t end = cpu.elapsedMicros + maxMicros;
    std::string console;
    uint64_t lines = 0;
    while (cpu.elapsedMicros < end && !cpmProgramEnded(cpu)) {
        cpu.runUntil(std::min(end, cpu.elapsedMicros + STRETCH_MICROS));
        if (!cpu.halted || cpmProgramEnded(cpu))
            continue;
        const size_t before = console.size();
        cpmBdosCall(console, cpu.C, cpu.DE, [&](uint16_t a) { return cpu.readByte(a); });
        // The call returns to its caller.
        cpu.halted = 0;
        cpu.PC = static_cast<uint16_t>(cpu.readByte(cpu.SP) | cpu.readByte(static_cast<uint16_t>(cpu.SP + 1)) << 8);
        cpu.SP = static_cast<uint16_t>(cpu.SP + 2);
        lines += static_cast<uint64_t>(std::count(console.begin() + static_cast<std::ptrdiff_t>(before), console.end(), '\n'));
        if (lines >= maxLines)
            break;
    }
    return console;
}
