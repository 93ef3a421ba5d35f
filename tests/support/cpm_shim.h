// Just enough CP/M to run the Z80 exercisers: the program at 0x0100, BDOS
// functions 2 (print E) and 9 (print the string at DE up to '$') at 0x0005,
// and a jump to 0x0000 as the end. Header-only: the benchmarks use it too.
#pragma once

#include "machine/memory.h"
#include "machine/z80.h"

#include "file_bytes.h"

#include <cstdint>
#include <string>
#include <vector>

// Loads the program and points the CPU at it; false when it does not fit.
inline bool loadCpmProgram(Z80& cpu, const std::vector<uint8_t>& program)
{
    constexpr uint16_t TOP_OF_MEMORY = 0xF000;
    if (program.empty() || program.size() > TOP_OF_MEMORY - 0x0100u)
        return false;
    for (size_t i = 0; i < program.size(); ++i)
        cpu.writeByte(static_cast<uint16_t>(0x0100 + i), program[i]);
    // 0x0005 holds a RET, and 0x0006 the top of memory that programs read.
    cpu.writeByte(0x0005, 0xC9);
    cpu.writeByte(0x0006, TOP_OF_MEMORY & 0xFF);
    cpu.writeByte(0x0007, TOP_OF_MEMORY >> 8);
    cpu.PC = 0x0100;
    cpu.SP = TOP_OF_MEMORY;
    return true;
}

// Runs until the program jumps to 0x0000 or the step limit; the console text.
inline std::string runCpmProgram(Z80& cpu, uint64_t maxSteps, uint64_t* stepsRun = nullptr)
{
    std::string console;
    uint64_t steps = 0;
    while (cpu.PC != 0x0000 && steps < maxSteps) {
        if (cpu.PC == 0x0005) {
            if (cpu.C == 2)
                console += static_cast<char>(cpu.E);
            else if (cpu.C == 9)
                for (uint16_t a = cpu.DE; cpu.readByte(a) != '$' && console.size() < 1000000; ++a)
                    console += static_cast<char>(cpu.readByte(a));
        }
        cpu.step();
        ++steps;
    }
    if (stepsRun)
        *stepsRun = steps;
    return console;
}
