/*
 * Runs the Z80 through Z80System one step at a time and checks what each step reports and does:
 * its cost in microseconds (instructionMicros and the running elapsedMicros), when memory and port
 * writes become visible to devices on the bus, interrupt acceptance and its acknowledge cost, the
 * delay of EI, HALT, the refresh register R, which device answers or claims a port, the empty and
 * undocumented prefixed opcodes, and flags. Tables at the top hold the expected values. Each case
 * mostly builds a fresh system, writes the instruction bytes at 0x1000, sets registers, calls
 * step() once and compares.
 */
#include "machine/z80.h"

#include "support/cpm_shim.h"
#include "support/z80_system.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Microseconds of every unprefixed opcode: "met/not met" for conditional
// instructions (DJNZ: jump taken / not taken), "pfx" for the prefixes.
const char* const UNPREFIXED_COSTS[16] = {
    "1 3 2 2 1 1 2 1 1 3 2 2 1 1 2 1",
    "4/3 3 2 2 1 1 2 1 3 3 2 2 1 1 2 1",
    "3/2 3 5 2 1 1 2 1 3/2 3 5 2 1 1 2 1",
    "3/2 3 4 2 3 3 3 1 3/2 3 4 2 1 1 2 1",
    "1 1 1 1 1 1 2 1 1 1 1 1 1 1 2 1",
    "1 1 1 1 1 1 2 1 1 1 1 1 1 1 2 1",
    "1 1 1 1 1 1 2 1 1 1 1 1 1 1 2 1",
    "2 2 2 2 2 2 1 2 1 1 1 1 1 1 2 1",
    "1 1 1 1 1 1 2 1 1 1 1 1 1 1 2 1",
    "1 1 1 1 1 1 2 1 1 1 1 1 1 1 2 1",
    "1 1 1 1 1 1 2 1 1 1 1 1 1 1 2 1",
    "1 1 1 1 1 1 2 1 1 1 1 1 1 1 2 1",
    "4/2 3 3 3 5/3 4 2 4 4/2 3 3 pfx 5/3 5 2 4",
    "4/2 3 3 3 5/3 4 2 4 4/2 1 3 3 5/3 pfx 2 4",
    "4/2 3 3 6 5/3 4 2 4 4/2 1 3 1 5/3 pfx 2 4",
    "4/2 3 3 1 5/3 4 2 4 4/2 2 3 1 5/3 pfx 2 4",
};

// Prefixed instructions: bytes from 0x1000, cost, and the setup they need.
struct PrefixedCost {
    // The instruction with its operands, written from 0x1000; {0xED, 0x43, 0, 0x20} stores BC at
    // 0x2000.
    std::vector<uint8_t> bytes;
    // Expected instructionMicros, and also elapsedMicros, since each case starts from a fresh
    // system and runs one step.
    int micros;
    // BC before the step; it decides whether a block instruction repeats: LDIR with BC = 3 is
    // still repeating after its step and costs 6, with BC = 1 it ends and costs 5. The I/O block
    // instructions count in B, the high byte, hence 0x0300 and 0x0100.
    uint16_t bc = 0;
    // A before the step, 0xAA for the compare instructions, whose expected costs follow the repeat
    // or end that BC alone gives.
    uint8_t a = 0;
};
// Each entry runs from PC 0x1000 with SP 0x8000, HL 0x4000 and DE 0x5000, plus its own BC and A.
const std::vector<PrefixedCost> PREFIXED_COSTS = {
    {{0xCB, 0x00}, 2},       {{0xCB, 0x06}, 4},       {{0xCB, 0x46}, 3},       {{0xCB, 0x47}, 2},
    {{0xCB, 0x86}, 4},       {{0xCB, 0xFE}, 4},       {{0xCB, 0xC7}, 2},       {{0xDD, 0xCB, 0x05, 0x06}, 7},
    {{0xDD, 0xCB, 0x05, 0x00}, 7}, {{0xFD, 0xCB, 0xFF, 0x46}, 6}, {{0xDD, 0xCB, 0x05, 0xC4}, 7},
    {{0xED, 0x43, 0, 0x20}, 6}, {{0xED, 0x63, 0, 0x20}, 5}, {{0xED, 0x6B, 0, 0x20}, 5}, {{0xED, 0x4B, 0, 0x20}, 6},
    {{0xED, 0x44}, 2},       {{0xED, 0x4D}, 4},       {{0xED, 0x47}, 3},       {{0xED, 0x67}, 5},
    {{0xED, 0xB0}, 6, 3},    {{0xED, 0xB0}, 5, 1},    {{0xED, 0xB1}, 6, 3, 0xAA}, {{0xED, 0xB1}, 4, 1, 0xAA},
    {{0xED, 0xB9}, 6, 3, 0xAA}, {{0xED, 0xB2}, 6, 0x0300}, {{0xED, 0xB2}, 5, 0x0100}, {{0xED, 0xA2}, 5},
    {{0xED, 0xB3}, 6, 0x0300}, {{0xED, 0xBB}, 5, 0x0100}, {{0xED, 0xA1}, 4},
    {{0xDD, 0x04}, 2},       {{0xDD, 0x21, 0, 0}, 4}, {{0xDD, 0x22, 0, 0x20}, 6}, {{0xDD, 0x2A, 0, 0x20}, 6},
    {{0xDD, 0x09}, 4},       {{0xDD, 0x23}, 3},       {{0xDD, 0x24}, 2},       {{0xDD, 0x26, 0}, 3},
    {{0xDD, 0x34, 5}, 6},    {{0xDD, 0x36, 5, 0}, 6}, {{0xDD, 0x46, 5}, 5},    {{0xDD, 0x70, 5}, 5},
    {{0xDD, 0x86, 5}, 5},    {{0xDD, 0x85}, 2},       {{0xDD, 0xE1}, 4},       {{0xDD, 0xE5}, 5},
    {{0xDD, 0xE3}, 5},       {{0xDD, 0xE9}, 2},       {{0xFD, 0xF9}, 3},
};

// ED bytes that are two-byte NOPs: outside 0x40-0xBF, and the empty entries.
const uint8_t EMPTY_ED_OPCODES[] = {0x00, 0x3F, 0x4E, 0x66, 0x6E, 0x76, 0x77, 0x7E, 0x7F, 0x80,
                                    0x9F, 0xA4, 0xAF, 0xB4, 0xBC, 0xBF, 0xC0, 0xFF};

// DD/FD bytes without an entry of their own: they run the plain opcode.
const uint8_t UNDOCUMENTED_INDEXED_OPCODES[] = {
    0x00, 0x01, 0x02, 0x03, 0x07, 0x08, 0x0A, 0x0B, 0x0F, 0x10, 0x11, 0x12, 0x13, 0x17, 0x18, 0x1A, 0x1B, 0x1F,
    0x20, 0x27, 0x28, 0x2F, 0x30, 0x31, 0x32, 0x33, 0x37, 0x38, 0x3A, 0x3B, 0x3F, 0x76, 0xC0, 0xC1, 0xC2, 0xC3,
    0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xCA, 0xCC, 0xCD, 0xCE, 0xCF, 0xD0, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xDA, 0xDB, 0xDC, 0xDE, 0xDF, 0xE0, 0xE2, 0xE4, 0xE6, 0xE7, 0xE8, 0xEA, 0xEB, 0xEC, 0xED,
    0xEE, 0xEF, 0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xFA, 0xFB, 0xFC, 0xFE, 0xFF,
};

// Where each memory write lands, in microseconds from the start of the
// instruction: the number of device microseconds that still see the old byte.
struct WriteTiming {
    // Only labels failure messages.
    const char* name;
    // Written from 0x1000 before the step.
    std::vector<uint8_t> bytes;
    // The one address the MemoryProbe watches, set to OLD_BYTE first.
    uint16_t address;
    // How many leading probe ticks still read OLD_BYTE: 0 means devices see the new byte from the
    // instruction's first microsecond, landsAt equal to micros means only after the step.
    int landsAt;
    // The instruction's whole cost, which must also equal the number of ticks the probe recorded.
    int micros;
};
// Registers for these cases: BC = 0x3000, DE = 0x3100, HL = 0x3200,
// IX = IY = 0x3300, SP = 0x4000 (so pushes write 0x3FFE, then 0x3FFF).
constexpr uint8_t OLD_BYTE = 0x5A;
// LD (HL),A lands at 2 of 2: both its microseconds still read 0x5A and A's 0xA1 appears only after
// the step. PUSH BC writes 0x3FFE at 0 and 0x3FFF at 1 of its 4.
const std::vector<WriteTiming> WRITE_TIMINGS = {
    {"LD (BC),A", {0x02}, 0x3000, 0, 2},
    {"LD (HL),A", {0x77}, 0x3200, 2, 2},
    {"LD (HL),n", {0x36, 0x99}, 0x3200, 3, 3},
    {"INC (HL)", {0x34}, 0x3200, 3, 3},
    {"LD (nn),A", {0x32, 0x00, 0x32}, 0x3200, 4, 4},
    {"RLC (HL)", {0xCB, 0x06}, 0x3200, 4, 4},
    {"RES 1,(HL)", {0xCB, 0x8E}, 0x3200, 2, 4},
    {"SET 7,(HL)", {0xCB, 0xFE}, 0x3200, 2, 4},
    {"LDI", {0xED, 0xA0}, 0x3100, 5, 5},
    {"LDIR repeating", {0xED, 0xB0}, 0x3100, 5, 6},
    {"RLD", {0xED, 0x6F}, 0x3200, 5, 5},
    {"INI", {0xED, 0xA2}, 0x3200, 0, 5},
    {"LD (IX+d),A", {0xDD, 0x77, 0x01}, 0x3301, 5, 5},
    {"LD (IY+d),n", {0xFD, 0x36, 0x01, 0x99}, 0x3301, 6, 6},
    {"DEC (IX+d)", {0xDD, 0x35, 0x01}, 0x3301, 6, 6},
    {"RLC (IX+d)", {0xDD, 0xCB, 0x01, 0x06}, 0x3301, 7, 7},
    {"SET 0,(IX+d)", {0xDD, 0xCB, 0x01, 0xC6}, 0x3301, 7, 7},
    {"PUSH BC low", {0xC5}, 0x3FFE, 0, 4},
    {"PUSH BC high", {0xC5}, 0x3FFF, 1, 4},
    {"CALL nn high", {0xCD, 0x00, 0x20}, 0x3FFF, 1, 5},
    {"RST 38 low", {0xFF}, 0x3FFE, 0, 4},
    {"LD (nn),HL low", {0x22, 0x00, 0x32}, 0x3200, 4, 5},
    {"LD (nn),HL high", {0x22, 0x00, 0x32}, 0x3201, 5, 5},
    {"ED LD (nn),HL high", {0xED, 0x63, 0x00, 0x32}, 0x3201, 5, 5},
    {"LD (nn),BC low", {0xED, 0x43, 0x00, 0x32}, 0x3200, 5, 6},
    {"LD (nn),BC high", {0xED, 0x43, 0x00, 0x32}, 0x3201, 6, 6},
    {"EX (SP),HL low", {0xE3}, 0x4000, 5, 6},
    {"EX (SP),HL high", {0xE3}, 0x4001, 6, 6},
    {"EX (SP),IX low", {0xDD, 0xE3}, 0x4000, 0, 5},
    {"EX (SP),IX high", {0xDD, 0xE3}, 0x4001, 1, 5},
    {"PUSH IY high", {0xFD, 0xE5}, 0x3FFF, 1, 5},
    {"LD (nn),IX high", {0xDD, 0x22, 0x00, 0x32}, 0x3201, 1, 6},
};

// Instructions after which an interrupt costs 4 microseconds instead of 5.
struct Acknowledge {
    // Only labels failure messages.
    const char* name;
    std::vector<uint8_t> bytes;
    // The instruction's own cost, before any interrupt.
    int micros;
    // The cost of accepting the interrupt right after it; the step must report micros +
    // acknowledge in all.
    int acknowledge;
    // BC before the step, so the block instructions repeat (2) or end (1).
    uint16_t bc = 0;
    uint8_t a = 0;
};
// NOP costs 1 + 5 = 6 but INC HL 2 + 4 = 6. The test sets flagZ, so RET Z is taken and RET NZ is
// not.
const std::vector<Acknowledge> ACKNOWLEDGES = {
    {"NOP", {0x00}, 1, 5},
    {"INC HL", {0x23}, 2, 4},
    {"DEC BC", {0x0B}, 2, 4},
    {"LD SP,HL", {0xF9}, 2, 4},
    {"EX (SP),HL", {0xE3}, 6, 4},
    {"RET NZ not taken", {0xC0}, 2, 4, 0, 0},
    {"RET Z taken", {0xC8}, 4, 5},
    {"LD A,I", {0xED, 0x57}, 3, 4},
    {"LD R,A", {0xED, 0x4F}, 3, 4},
    {"LDI", {0xED, 0xA0}, 5, 4, 2},
    {"LDIR repeating", {0xED, 0xB0}, 6, 4, 2},
    {"LDDR last", {0xED, 0xB8}, 5, 4, 1},
    {"CPI", {0xED, 0xA1}, 4, 5, 2, 0xAA},
    {"CPIR repeating", {0xED, 0xB1}, 6, 4, 2, 0xAA},
    {"CPIR last", {0xED, 0xB1}, 4, 5, 1, 0xAA},
    {"CPDR repeating", {0xED, 0xB9}, 6, 5, 2, 0xAA},
    {"INC IX", {0xDD, 0x23}, 3, 4},
    {"DEC IY", {0xFD, 0x2B}, 3, 4},
    {"EX (SP),IX", {0xDD, 0xE3}, 5, 4},
    {"LD SP,IY", {0xFD, 0xF9}, 3, 4},
    {"JP (HL)", {0xE9}, 1, 5},
};

// Flags where this Z80 is defined apart from the chip: F after one
// instruction, from A, F, BC, HL (the operand byte at HL) and IY.
struct DefinedFlags {
    // Only labels failure messages.
    const char* name;
    std::vector<uint8_t> bytes;
    // A and F before the step; F goes through unpackFlags.
    uint8_t a, f;
    // HL also selects where atHL is written, and its high byte is what BIT n,(HL) copies into bits
    // 5 and 3.
    uint16_t bc, hl;
    uint8_t atHL;
    // F after the step, read back through packFlags.
    uint8_t expectedF;
    // Only the indexed BIT case sets it.
    uint16_t iy = 0;
};
// SCF from F = 0x28 gives 0x29: carry set, 0x28 kept. CCF with carry gives 0x30: carry cleared, H
// (0x10) and bit 5 (0x20) from the old carry. BIT 7,(HL) with HL = 0x2800 and 0x80 there gives S
// 0x80, H 0x10 and 0x28 from H: 0xB8. BIT 0,(IY-1) with IY = 0x2901 reads 0x2900 and takes 0x28
// from its high byte 0x29, with Z, P/V and H: 0x7C.
const std::vector<DefinedFlags> DEFINED_FLAGS = {
    // SCF keeps bits 5 and 3.
    {"SCF", {0x37}, 0x00, 0x28, 0, 0x3000, 0, 0x29},
    // CCF: bit 3 from A; bit 5 set by the old bit 5, the old carry or bit 5 of A.
    {"CCF with carry", {0x3F}, 0x00, 0x01, 0, 0x3000, 0, 0x30},
    {"CCF without carry", {0x3F}, 0x00, 0x00, 0, 0x3000, 0, 0x01},
    {"CCF from A", {0x3F}, 0x28, 0x00, 0, 0x3000, 0, 0x29},
    {"CCF keeps bit 5", {0x3F}, 0x00, 0x20, 0, 0x3000, 0, 0x21},
    // RRD and RLD keep bits 5 and 3.
    {"RRD", {0xED, 0x67}, 0x12, 0x28, 0, 0x3000, 0x34, 0x2C},
    {"RLD", {0xED, 0x6F}, 0x12, 0x28, 0, 0x3000, 0x34, 0x28},
    // IN (C) keeps bits 5 and 3 (the port reads 0x00).
    {"IN (C)", {0xED, 0x70}, 0x00, 0x29, 0xBC00, 0x3000, 0, 0x6D},
    // INI sets Z and N and keeps every other flag.
    {"INI", {0xED, 0xA2}, 0x00, 0xBD, 0x0100, 0x3000, 0, 0xFF},
    // OUTI: the decrement flags of B, carry kept.
    {"OUTI", {0xED, 0xA3}, 0x00, 0x01, 0x0100, 0x3000, 0x80, 0x43},
    // BIT n,(HL) takes bits 5 and 3 from H; the indexed BIT from the
    // high byte of IY+d.
    {"BIT 7,(HL)", {0xCB, 0x7E}, 0x00, 0x00, 0, 0x2800, 0x80, 0xB8},
    {"BIT 0,(IY-1)", {0xFD, 0xCB, 0xFF, 0x46}, 0x00, 0x00, 0, 0x3000, 0, 0x7C, 0x2901},
};

// Counts calls the CPU makes through ackReceiver, one per accepted interrupt as the tests expect.
struct AttendedCounter : IAttendedInterruptReceiver {
    int count = 0;
    void interruptAttended() override { ++count; }
};

// Records, at each microsecond, the bytes at two addresses.
struct MemoryProbe : IO_Device {
    // Read through on every tick, so the probe holds a reference to the CPU of the system it is
    // added to.
    const Z80& cpu;
    uint16_t address;
    std::vector<uint8_t> seen;

    MemoryProbe(const Z80& cpu, uint16_t address) : cpu(cpu), address(address) {}
    // Refuses every port write, so the probe never claims one from another device.
    bool out(uint16_t, uint8_t) override { return false; }
    // Answers no port read.
    bool in(uint16_t, uint8_t&) override { return false; }
    void reset() override {}
    // One entry per microsecond: seen.size() is the number of microseconds ticked, and seen[i] is
    // what a device sees in microsecond i.
    void tick() override { seen.push_back(cpu.readByte(address)); }
    // Broken into single ticks so that every microsecond gets its own entry even when several are
    // delivered at once.
    void tickMany(uint8_t count) override
    {
        while (count--)
            tick();
    }
};

// Splits on whitespace; a UNPREFIXED_COSTS row yields its 16 entries, indexed by the opcode's low
// nibble.
std::vector<std::string> splitWords(const std::string& text)
{
    std::istringstream in(text);
    std::vector<std::string> words;
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// The operands 0x00, 0x20, 0x00 make an nn read as 0x2000 and an n read as 0x00. Both calls for
// one opcode share one system, so every register the timing depends on is set again here.
int runOnce(Z80System& system, uint8_t opcode, uint8_t flags, uint8_t b)
{
    system.load(0x1000, {opcode, 0x00, 0x20, 0x00});
    system.cpu.PC = 0x1000;
    system.cpu.SP = 0x8000;
    system.cpu.HL = 0x4000;
    system.cpu.B = b;
    // One value for Z, C, P/V and S makes every condition code true or false together; 0 or 1.
    system.cpu.flagZ = system.cpu.flagC = system.cpu.flagPV = system.cpu.flagS = flags;
    // A previous run of HALT (0x76) in the same system would otherwise leave the CPU idling.
    system.cpu.halted = 0;
    system.cpu.step();
    return system.cpu.instructionMicros;
}

} // namespace

// Each opcode runs twice, with flags 0 and with flags 1, and the run where its condition holds
// must cost the "met" figure.
TEST(Z80, UnprefixedOpcodesCostTheirMicroseconds)
{
    for (int opcode = 0; opcode < 256; ++opcode) {
        const std::string entry = splitWords(UNPREFIXED_COSTS[opcode >> 4])[opcode & 15];
        if (entry == "pfx")
            continue;
        const auto slash = entry.find('/');
        const int met = std::stoi(entry.substr(0, slash));
        // An entry without a slash costs the same both ways.
        const int notMet = slash == std::string::npos ? met : std::stoi(entry.substr(slash + 1));
        Z80System system;
        // Conditions with an odd code (Z, C, PE, M) hold when the flags are 1;
        // DJNZ jumps with B = 2 and falls through with B = 1.
        const bool djnz = opcode == 0x10;
        // RET cc, JP cc, CALL cc and JR cc test a condition that holds with flags 1 when bit 3 of
        // the opcode is set: 0xC8 (RET Z) is met with flags 1, 0xC0 (RET NZ) with flags 0. DJNZ
        // (0x10) and unconditional opcodes give 0, so the flags-zero run counts as met.
        const bool oddCondition = (opcode & 0xC7) == 0xC0 || (opcode & 0xC7) == 0xC2 || (opcode & 0xC7) == 0xC4
                                      ? (opcode >> 3 & 1)
                                      : (opcode & 0xE7) == 0x20 ? (opcode >> 3 & 1) : 0;
        // DJNZ gets B = 2 in the flags-zero run, which counts as met, so it jumps (3); B = 1 in
        // the other run falls through (2).
        const int flagsZero = runOnce(system, static_cast<uint8_t>(opcode), 0, djnz ? 2 : 1);
        const int flagsOne = runOnce(system, static_cast<uint8_t>(opcode), 1, djnz ? 1 : 2);
        EXPECT_EQ(oddCondition ? flagsOne : flagsZero, met) << "opcode " << std::hex << opcode << " condition met";
        EXPECT_EQ(oddCondition ? flagsZero : flagsOne, notMet) << "opcode " << std::hex << opcode << " not met";
    }
}

// Prefixed instructions need their full byte sequences, so they come from PREFIXED_COSTS instead
// of a grid.
TEST(Z80, PrefixedInstructionsCostTheirMicroseconds)
{
    for (const PrefixedCost& c : PREFIXED_COSTS) {
        Z80System system;
        for (size_t i = 0; i < c.bytes.size(); ++i)
            system.cpu.writeByte(static_cast<uint16_t>(0x1000 + i), c.bytes[i]);
        system.cpu.PC = 0x1000;
        system.cpu.SP = 0x8000;
        system.cpu.HL = 0x4000;
        system.cpu.DE = 0x5000;
        system.cpu.BC = c.bc;
        system.cpu.A = c.a;
        system.cpu.step();
        EXPECT_EQ(system.cpu.instructionMicros, c.micros) << "bytes " << std::hex << int(c.bytes[0]) << " "
                                                          << int(c.bytes[1]);
        EXPECT_EQ(system.cpu.elapsedMicros, static_cast<uint64_t>(c.micros));
    }
}

// Runs real code through every opcode page with two devices on the bus, and checks that each
// step's ticks equal its reported cost, interrupt steps included.
TEST(Z80, DevicesReceiveExactlyTheReportedMicroseconds)
{
    // ZEXDOC's first instructions mix every page; interrupts arrive now and then.
    Z80System system;
    CountingDevice first, second;
    system.bus.add(&first);
    system.bus.add(&second);
    AttendedCounter attended;
    system.cpu.ackReceiver = &attended;
    ASSERT_TRUE(loadCpmProgram(system.cpu, readFileBytes(ZARVO_SHARED_DIR "/z80/zexdoc.com")));
    // Turns each BDOS call into an immediate return, so output needs no CP/M handling.
    system.cpu.writeByte(0x0005, 0xC9); // BDOS returns at once
    // The handler at 0x0038 re-enables interrupts and returns, so later requests can be accepted.
    system.cpu.writeByte(0x0038, 0xFB); // EI; RET
    system.cpu.writeByte(0x0039, 0xC9);
    // Enabled from the start, so the request at step 0 can be taken.
    system.cpu.IFF1 = system.cpu.IFF2 = 1;
    uint64_t accepted = 0;
    for (int i = 0; i < 200000; ++i) {
        // A fresh request every 997 steps; one still pending carries over until the CPU accepts
        // it.
        if (i % 997 == 0)
            system.cpu.interruptRequest = 1;
        const uint64_t before = first.ticks;
        system.cpu.step();
        // Stops at the first step whose tick delta differs, naming it.
        ASSERT_EQ(first.ticks - before, system.cpu.instructionMicros) << "step " << i;
        // A step that ends at 0x0038 is counted as an accepted interrupt; the attended count must
        // equal this count.
        if (system.cpu.PC == 0x0038)
            ++accepted;
    }
    EXPECT_EQ(first.ticks, system.cpu.elapsedMicros);
    EXPECT_EQ(second.ticks, system.cpu.elapsedMicros);
    EXPECT_GT(accepted, 0u);
    EXPECT_EQ(attended.count, static_cast<int>(accepted));
}

// A probe device records the watched byte each microsecond, showing how many microseconds pass
// before the write becomes visible.
TEST(Z80, WritesLandAfterTheMicrosecondsBeforeThem)
{
    for (const WriteTiming& c : WRITE_TIMINGS) {
        Z80System system;
        MemoryProbe probe(system.cpu, c.address);
        system.bus.add(&probe);
        for (size_t i = 0; i < c.bytes.size(); ++i)
            system.cpu.writeByte(static_cast<uint16_t>(0x1000 + i), c.bytes[i]);
        // The byte LDI moves from (HL) differs from the one it overwrites.
        system.cpu.writeByte(0x3200, 0x66);
        // Written after 0x3200 so that cases watching 0x3200 start from OLD_BYTE; LDI watches
        // 0x3100 and moves the 0x66 there.
        system.cpu.writeByte(c.address, OLD_BYTE);
        system.cpu.BC = 0x3000;
        system.cpu.DE = 0x3100;
        system.cpu.HL = 0x3200;
        system.cpu.IX = system.cpu.IY = 0x3300;
        system.cpu.SP = 0x4000;
        // The byte the A stores write, unlike OLD_BYTE.
        system.cpu.A = 0xA1;
        system.cpu.PC = 0x1000;
        system.cpu.step();
        // Also guarantees the loop below stays within seen.
        ASSERT_EQ(static_cast<int>(probe.seen.size()), c.micros) << c.name;
        EXPECT_EQ(system.cpu.instructionMicros, c.micros) << c.name;
        // Counts the leading microseconds that still read the old byte: LD (HL),n reads 0x5A in
        // all 3 and lands at 3.
        int old = 0;
        while (old < c.micros && probe.seen[old] == OLD_BYTE)
            ++old;
        EXPECT_EQ(old, c.landsAt) << c.name;
        // OLD_BYTE 0x5A has bit 1 set and bits 0 and 7 clear, so RES 1, SET 0 and SET 7 each
        // change it as well.
        EXPECT_NE(system.cpu.readByte(c.address), OLD_BYTE) << c.name << " never wrote";
    }
}

// CountingDevice's ticksAtWrites holds its tick count when each port write arrives: OUTI's write
// comes after 4 of its 5 microseconds.
TEST(Z80, PortWritesLandInTheInstructionsLastMicrosecond)
{
    // A Gate Array ink written by OUTI at a given character must not reach
    // the picture before the instruction's write cycle.
    const struct {
        const char* name;
        std::vector<uint8_t> bytes;
        uint8_t b;
        int micros;
        uint64_t writeAt;
    } cases[] = {
        {"OUT (n),A", {0xD3, 0x00}, 1, 3, 2},
        {"OUT (C),A", {0xED, 0x79}, 1, 4, 3},
        {"OUT (C),0", {0xED, 0x71}, 1, 4, 3},
        {"OUTI", {0xED, 0xA3}, 1, 5, 4},
        {"OUTD", {0xED, 0xAB}, 1, 5, 4},
        {"OTIR repeating", {0xED, 0xB3}, 2, 6, 4},
        {"OTDR at its end", {0xED, 0xBB}, 1, 5, 4},
    };
    for (const auto& c : cases) {
        Z80System system;
        CountingDevice device;
        system.bus.add(&device);
        for (size_t i = 0; i < c.bytes.size(); ++i)
            system.cpu.writeByte(static_cast<uint16_t>(0x1000 + i), c.bytes[i]);
        system.cpu.PC = 0x1000;
        system.cpu.B = c.b;
        system.cpu.HL = 0x4000;
        system.cpu.step();
        EXPECT_EQ(system.cpu.instructionMicros, c.micros) << c.name;
        // One step of a repeating OTIR still sends a single byte.
        ASSERT_EQ(device.ticksAtWrites.size(), 1u) << c.name;
        EXPECT_EQ(device.ticksAtWrites[0], c.writeAt) << c.name;
        EXPECT_EQ(device.ticks, static_cast<uint64_t>(c.micros)) << c.name;
    }
}

// The byte starts as 0x01, which RLC would turn into 0x02 with no carry; 0x03 with carry set shows
// the device's 0x81 was rotated instead.
TEST(Z80, ReadModifyWriteReadsAfterTheSync)
{
    // RLC (HL) rotates the byte a device wrote during its first 4 microseconds.
    Z80System system;
    auto poke = [&] { system.cpu.writeByte(0x3200, 0x81); };
    TimedDevice<decltype(poke)> device(3, poke);
    system.bus.add(&device);
    system.cpu.HL = 0x3200;
    system.cpu.writeByte(0x3200, 0x01);
    system.run({0xCB, 0x06}, 1);
    EXPECT_EQ(system.peek(0x3200), 0x03);
    EXPECT_EQ(system.cpu.flagC, 1);
}

// Each mode accepts the pending interrupt right after the NOP at 0x1234, pushing 0x1235: 0x35 at
// 0x3FFE and 0x12 at 0x3FFF. The step costs 1 + 5 = 6, and R counts two: the NOP and the
// acknowledge.
TEST(Z80, InterruptPushesPcAndJumpsTo38OrThroughTheModeTwoVector)
{
    // Mode 2 reads its vector at (I << 8) | 0xFF: the CPC's bus floats to 0xFF.
    const uint16_t expectedPc[3] = {0x0038, 0x0038, 0x9882};
    for (uint8_t mode = 0; mode < 3; ++mode) {
        Z80System system;
        system.cpu.I = 0x9E;
        // The mode 2 vector at 0x9EFF, little-endian: 0x9882.
        system.load(0x9EFF, {0x82, 0x98});
        AttendedCounter attended;
        system.cpu.ackReceiver = &attended;
        system.cpu.interruptMode = mode;
        system.cpu.IFF1 = system.cpu.IFF2 = 1;
        system.cpu.SP = 0x4000;
        system.cpu.interruptRequest = 1;
        system.load(0x1234, {0x00});
        system.cpu.PC = 0x1234;
        system.cpu.step();
        EXPECT_EQ(system.cpu.instructionMicros, 6);
        EXPECT_EQ(system.cpu.elapsedMicros, 6u);
        EXPECT_EQ(system.cpu.PC, expectedPc[mode]) << "mode " << int(mode);
        EXPECT_EQ(system.cpu.SP, 0x3FFE);
        EXPECT_EQ(system.peek(0x3FFE), 0x35);
        EXPECT_EQ(system.peek(0x3FFF), 0x12);
        EXPECT_EQ(system.cpu.IFF1, 0);
        EXPECT_EQ(system.cpu.IFF2, 0);
        EXPECT_EQ(system.cpu.interruptRequest, 0);
        EXPECT_EQ(system.cpu.R, 2);
        EXPECT_EQ(attended.count, 1);
    }
}

// Each listed instruction is followed by an accepted interrupt, and the step must cost its own
// microseconds plus the short or full acknowledge.
TEST(Z80, AcknowledgeIsShortAfterTheListedInstructions)
{
    for (const Acknowledge& c : ACKNOWLEDGES) {
        Z80System system;
        CountingDevice device;
        system.bus.add(&device);
        for (size_t i = 0; i < c.bytes.size(); ++i)
            system.cpu.writeByte(static_cast<uint16_t>(0x1000 + i), c.bytes[i]);
        system.cpu.PC = 0x1000;
        system.cpu.SP = 0x4000;
        system.cpu.HL = 0x3000;
        system.cpu.DE = 0x3100;
        system.cpu.BC = c.bc;
        system.cpu.A = c.a;
        // Makes RET Z taken and RET NZ fall through.
        system.cpu.flagZ = 1;
        system.cpu.IFF1 = system.cpu.IFF2 = 1;
        system.cpu.interruptRequest = 1;
        system.cpu.step();
        EXPECT_EQ(system.cpu.PC, 0x0038) << c.name;
        EXPECT_EQ(system.cpu.instructionMicros, c.micros + c.acknowledge) << c.name;
        EXPECT_EQ(device.ticks, static_cast<uint64_t>(c.micros + c.acknowledge)) << c.name;
        // The next acknowledge is a full one again.
        system.cpu.IFF1 = 1;
        system.cpu.interruptRequest = 1;
        // A NOP at 0x0038, so the second step costs 1 + 5: the short acknowledge holds for one
        // interrupt only.
        system.cpu.writeByte(0x0038, 0x00);
        system.cpu.step();
        EXPECT_EQ(system.cpu.instructionMicros, 6) << c.name;
    }
}

// DI then EI with a request pending: after EI, IFF1 is still 0, so the interrupt waits for the NOP
// at 0x0002 and pushes its return address 0x0003.
TEST(Z80, EiTakesEffectAfterTheNextInstruction)
{
    Z80System system;
    system.cpu.interruptRequest = 1;
    system.run({0xF3, 0xFB, 0x00, 0x00}, 2); // DI; EI
    EXPECT_EQ(system.cpu.PC, 0x0002);
    EXPECT_EQ(system.cpu.IFF1, 0);
    system.cpu.step(); // NOP, then the interrupt
    EXPECT_EQ(system.cpu.PC, 0x0038);
    EXPECT_EQ(system.peek(system.cpu.SP), 0x03);
}

// EI with interrupts already on does not delay: the request is taken right after it, pushing
// 0x0001.
TEST(Z80, EiWithInterruptsEnabledAcceptsAtOnce)
{
    Z80System system;
    system.cpu.IFF1 = system.cpu.IFF2 = 1;
    system.cpu.interruptRequest = 1;
    system.run({0xFB}, 1);
    EXPECT_EQ(system.cpu.PC, 0x0038);
    EXPECT_EQ(system.peek(system.cpu.SP), 0x01);
}

// The EI's pending enable must not survive the interrupt accepted after it: with a new request
// pending, the handler's two NOPs run through to 0x003A with both flip-flops still 0.
TEST(Z80, AcceptedInterruptCancelsAPendingEi)
{
    // The handler must not find interrupts re-enabled after its first instruction.
    Z80System system;
    system.cpu.IFF1 = system.cpu.IFF2 = 1;
    system.cpu.interruptRequest = 1;
    system.load(0x0038, {0x00, 0x00});
    system.run({0xFB}, 1);
    ASSERT_EQ(system.cpu.PC, 0x0038);
    system.cpu.interruptRequest = 1;
    system.cpu.step();
    system.cpu.step();
    EXPECT_EQ(system.cpu.IFF1, 0);
    EXPECT_EQ(system.cpu.IFF2, 0);
    EXPECT_EQ(system.cpu.PC, 0x003A);
}

// NOP, then HALT at 0x0001: PC stays past it at 0x0002. The device sees 1 + 1 for these and 1 per
// idle step, 12 after ten, and idling leaves R alone.
TEST(Z80, HaltIdlesOneMicrosecondPerStepUntilAnInterrupt)
{
    Z80System system;
    CountingDevice device;
    system.bus.add(&device);
    system.cpu.SP = 0x4000;
    system.run({0x00, 0x76, 0x00}, 2);
    EXPECT_EQ(system.cpu.halted, 1);
    const uint8_t r = system.cpu.R;
    for (int i = 0; i < 10; ++i) {
        system.cpu.step();
        EXPECT_EQ(system.cpu.instructionMicros, 1);
    }
    EXPECT_EQ(system.cpu.PC, 0x0002);
    EXPECT_EQ(system.cpu.R, r);
    EXPECT_EQ(device.ticks, 12u);
    system.cpu.interruptRequest = 1; // ignored while IFF1 is 0
    system.cpu.step();
    EXPECT_EQ(system.cpu.halted, 1);
    // Now the request is taken: the step ends the halt, costs 6 and pushes 0x0002.
    system.cpu.IFF1 = 1;
    system.cpu.step();
    EXPECT_EQ(system.cpu.halted, 0);
    EXPECT_EQ(system.cpu.PC, 0x0038);
    EXPECT_EQ(system.cpu.instructionMicros, 6);
    EXPECT_EQ(system.peek(0x3FFE), 0x02);
    EXPECT_EQ(system.peek(0x3FFF), 0x00);
}

// R counts only in its low 7 bits: 128 NOPs from 0x25 come back to 0x25.
TEST(Z80, RefreshCounterCountsFetchesInItsLowSevenBits)
{
    Z80System system;
    system.cpu.R = 0x25;
    for (int i = 0; i < 128; ++i)
        system.cpu.step(); // NOPs
    EXPECT_EQ(system.cpu.R, 0x25);

    Z80System loadR;
    // LD R,A with 0x80 sets bit 7 and clears the count; the NOP and the two fetches of LD A,R
    // bring it to 3, read as 0x83.
    loadR.run({0x3E, 0x80, 0xED, 0x4F, 0x00, 0xED, 0x5F}, 4); // LD A,0x80; LD R,A; NOP; LD A,R
    EXPECT_EQ(loadR.cpu.A, 0x83);

    // Each counts as two fetches however many bytes it has: DD CB d op is four bytes, ED 00 empty,
    // DD 00 undocumented.
    const std::vector<std::vector<uint8_t>> twoFetches = {
        {0xDD, 0xCB, 0x01, 0x06}, {0xED, 0x44}, {0xED, 0x00}, {0xCB, 0x00}, {0xDD, 0x21, 0, 0}, {0xDD, 0x00}};
    for (const auto& bytes : twoFetches) {
        Z80System prefixed;
        for (size_t i = 0; i < bytes.size(); ++i)
            prefixed.cpu.writeByte(static_cast<uint16_t>(i), bytes[i]);
        prefixed.cpu.step();
        EXPECT_EQ(prefixed.cpu.R, 2) << std::hex << int(bytes[0]) << " " << int(bytes[1]);
        EXPECT_EQ(prefixed.cpu.PC, bytes.size()) << std::hex << int(bytes[0]) << " " << int(bytes[1]);
    }
}

// IN A,(n) puts A on the high byte of the port: 0xF4F5. A device that does not answer leaves 0xFF.
TEST(Z80, PortReadNobodyAnswersGivesFF)
{
    Z80System system;
    CountingDevice silent;
    system.bus.add(&silent);
    system.cpu.A = 0xF4;
    system.run({0xDB, 0xF5}, 1); // IN A,(0xF5)
    EXPECT_EQ(system.cpu.A, 0xFF);
    ASSERT_EQ(silent.portsRead.size(), 1u);
    EXPECT_EQ(silent.portsRead[0], 0xF4F5);
}

// The second device answers the same port, but is never asked once the first has answered.
TEST(Z80, FirstDeviceThatAnswersAPortWins)
{
    Z80System system;
    CountingDevice first, second;
    first.answersHigh = second.answersHigh = 0xBF;
    first.answer = 0x11;
    second.answer = 0x22;
    system.bus.add(&first);
    system.bus.add(&second);
    system.cpu.BC = 0xBF00;
    system.run({0xED, 0x78}, 1); // IN A,(C)
    EXPECT_EQ(system.cpu.A, 0x11);
    EXPECT_TRUE(second.portsRead.empty());
}

// A device that declines a write passes it on; the first one that claims it stops it, so the third
// sees nothing. OUT (n),A uses A as the high byte: 0x127F.
TEST(Z80, OutputsReachTheFirstDeviceThatClaimsThePort)
{
    Z80System system;
    CountingDevice declines, claims, never;
    declines.claimsWrites = false;
    system.bus.add(&declines);
    system.bus.add(&claims);
    system.bus.add(&never);
    system.cpu.A = 0x12;
    system.cpu.BC = 0xF500;
    system.cpu.HL = 0x3000;
    system.cpu.writeByte(0x3000, 0x77);
    // OUT (0x7F),A; OTIR with B = 0xF5 addresses port 0xF4xx first.
    system.run({0xD3, 0x7F, 0xED, 0xB3}, 2);
    ASSERT_EQ(claims.portsWritten.size(), 2u);
    EXPECT_EQ(claims.portsWritten[0], 0x127F);
    EXPECT_EQ(claims.valuesWritten[0], 0x12);
    EXPECT_EQ(claims.portsWritten[1], 0xF400);
    EXPECT_EQ(claims.valuesWritten[1], 0x77);
    EXPECT_EQ(declines.portsWritten.size(), 2u);
    EXPECT_TRUE(never.portsWritten.empty());
}

// Each must only take two fetches and 2 microseconds: registers, flags and the interrupt mode stay
// as set.
TEST(Z80, EmptyEdOpcodesAreTwoMicrosecondNops)
{
    for (uint8_t second : EMPTY_ED_OPCODES) {
        Z80System system;
        system.cpu.AF = 0x1234;
        system.cpu.BC = 0x5678;
        system.cpu.HL = 0x9ABC;
        system.cpu.interruptMode = 1;
        system.run({0xED, second}, 1);
        EXPECT_EQ(system.cpu.instructionMicros, 2) << std::hex << int(second);
        EXPECT_EQ(system.cpu.PC, 2);
        EXPECT_EQ(system.cpu.R, 2);
        EXPECT_EQ(system.cpu.AF, 0x1234);
        EXPECT_EQ(system.cpu.BC, 0x5678);
        EXPECT_EQ(system.cpu.HL, 0x9ABC);
        EXPECT_EQ(system.cpu.interruptMode, 1);
        EXPECT_EQ(system.cpu.flagZ + system.cpu.flagC + system.cpu.flagS, 0);
    }
}

// Operand bytes 0x44, 0x21, 0x77 follow the opcode in both copies, so an instruction with operands
// reads the same ones.
TEST(Z80, UndocumentedIndexedBytesRunThePlainOpcodeOneMicrosecondSlower)
{
    // Each byte after DD and FD against the same byte alone, from the same
    // state: everything matches but PC, R and the cost.
    for (uint8_t prefix : {uint8_t(0xDD), uint8_t(0xFD)}) {
        for (uint8_t op : UNDOCUMENTED_INDEXED_OPCODES) {
            Z80System plain, indexed;
            for (Z80System* s : {&plain, &indexed}) {
                s->cpu.AF = 0x1203;
                s->cpu.unpackFlags();
                s->cpu.BC = 0x3456;
                s->cpu.DE = 0x789A;
                s->cpu.HL = 0x2000;
                s->cpu.IX = 0x4444;
                s->cpu.IY = 0x5555;
                s->cpu.SP = 0x8000;
            }
            plain.cpu.PC = 0x1001;
            // One byte earlier, so the opcode sits at 0x1001 in both.
            indexed.cpu.PC = 0x1000;
            plain.load(0x1001, {op, 0x44, 0x21, 0x77});
            indexed.load(0x1000, {prefix, op, 0x44, 0x21, 0x77});
            plain.cpu.step();
            indexed.cpu.step();
            const auto tag = [&] { return std::to_string(prefix) + " " + std::to_string(op); };
            // The second prefix byte is left for the next step.
            if (op == 0xDD || op == 0xFD) {
                // A prefix before a prefix: a NOP of one microsecond.
                EXPECT_EQ(indexed.cpu.PC, 0x1001) << tag();
                EXPECT_EQ(indexed.cpu.instructionMicros, 1) << tag();
                continue;
            }
            // The opcode sits at the same address in both: no operand byte
            // may be taken for an opcode, so PC and the stack match too.
            EXPECT_EQ(indexed.cpu.PC, plain.cpu.PC) << tag();
            // Pushes from SP 0x8000 land here.
            EXPECT_EQ(indexed.peek(0x7FFE), plain.peek(0x7FFE)) << tag();
            EXPECT_EQ(indexed.peek(0x7FFF), plain.peek(0x7FFF)) << tag();
            EXPECT_EQ(indexed.cpu.instructionMicros, plain.cpu.instructionMicros + 1) << tag();
            EXPECT_EQ(indexed.cpu.R, plain.cpu.R + 1) << tag();
            EXPECT_EQ(indexed.cpu.AF, plain.cpu.AF) << tag();
            EXPECT_EQ(indexed.cpu.BC, plain.cpu.BC) << tag();
            EXPECT_EQ(indexed.cpu.DE, plain.cpu.DE) << tag();
            EXPECT_EQ(indexed.cpu.HL, plain.cpu.HL) << tag();
            EXPECT_EQ(indexed.cpu.SP, plain.cpu.SP) << tag();
            EXPECT_EQ(indexed.cpu.IX, 0x4444) << tag();
            EXPECT_EQ(indexed.cpu.IY, 0x5555) << tag();
            EXPECT_EQ(indexed.cpu.halted, plain.cpu.halted) << tag();
            indexed.cpu.packFlags();
            plain.cpu.packFlags();
            EXPECT_EQ(indexed.cpu.F, plain.cpu.F) << tag();
        }
    }
}

namespace {

// Arithmetic, flags, the stack and a recursive call; results from 0x4000.
const char* const ARITHMETIC_PROGRAM = R"(
res_add:   equ 0x4000
res_flags: equ 0x4001
res_sum:   equ 0x4002
res_sbc:   equ 0x4004
res_sbcf:  equ 0x4006
res_fact:  equ 0x4007
res_daa:   equ 0x4009
        org 0
        ld sp, 0x8000
        ld a, 100
        add a, 200          ; 300: A = 44, carry
        ld (res_add), a
        push af
        pop bc
        ld a, c
        ld (res_flags), a
        ld hl, 0
        ld b, 10
sum:    ld e, b             ; 10 + 9 + ... + 1
        ld d, 0
        add hl, de
        djnz sum
        ld (res_sum), hl
        ld hl, 1000
        ld de, 1001
        or a
        sbc hl, de          ; -1 with a borrow
        ld (res_sbc), hl
        push af
        pop bc
        ld a, c
        ld (res_sbcf), a
        ld a, 5
        call fact
        ld (res_fact), hl
        ld a, 0x15
        add a, 0x27
        daa                 ; BCD 15 + 27 = 42
        ld (res_daa), a
        halt
fact:   cp 2                ; HL = A!
        jr nc, recurse
        ld hl, 1
        ret
recurse:
        push af
        dec a
        call fact
        pop af
        ld b, a
        ex de, hl
        ld hl, 0
times:  add hl, de
        djnz times
        ret
)";

// Assembles with z80asm into the test's temporary folder.
std::vector<uint8_t> assemble(const std::string& source)
{
    // z80asm must be on the path; its output is read back from the same temporary folder.
    const std::string base = ::testing::TempDir() + "z80_program";
    writeFileText(base + ".asm", source);
    const std::string command = "z80asm -o " + base + ".bin " + base + ".asm";
    // On any failure an empty program, which the test asserts against.
    if (std::system(command.c_str()) != 0)
        return {};
    return readFileBytes(base + ".bin");
}

} // namespace

TEST(Z80, AssembledProgramComputesArithmeticFlagsAndStack)
{
    const std::vector<uint8_t> program = assemble(ARITHMETIC_PROGRAM);
    ASSERT_FALSE(program.empty()) << "z80asm did not assemble the program";
    Z80System system;
    for (size_t i = 0; i < program.size(); ++i)
        system.cpu.writeByte(static_cast<uint16_t>(i), program[i]);
    // Bounded, so a program that never reaches its HALT fails the assert instead of looping.
    for (int i = 0; i < 1000 && !system.cpu.halted; ++i)
        system.cpu.step();
    ASSERT_TRUE(system.cpu.halted);
    const auto word = [&](uint16_t a) { return system.peek(a) | system.peek(a + 1) << 8; };
    EXPECT_EQ(system.peek(0x4000), 44);
    // 100 + 200 = 300 leaves 44 = 0x2C with carry: bits 5 and 3 from 0x2C, plus C, is 0x29.
    EXPECT_EQ(system.peek(0x4001), 0x29); // flags 5, 3 and C
    // 10 + 9 + ... + 1.
    EXPECT_EQ(word(0x4002), 55);
    // 1000 - 1001 wraps to 0xFFFF, with the borrow in the flags below.
    EXPECT_EQ(word(0x4004), 0xFFFF);
    EXPECT_EQ(system.peek(0x4006), 0xBB); // S, 5, H, 3, N, C
    // 5! computed by the recursive fact with repeated addition.
    EXPECT_EQ(word(0x4007), 120);
    // 0x15 + 0x27 = 0x3C, adjusted to BCD 0x42.
    EXPECT_EQ(system.peek(0x4009), 0x42);
    // Every push and call was matched, so the stack is back where it started.
    EXPECT_EQ(system.cpu.SP, 0x8000);
}

// Each DEFINED_FLAGS case runs one instruction from A, F, BC, HL, IY and the byte at HL, then
// compares the packed F.
TEST(Z80, FlagsFollowTheirOwnDefinitionWhereTheChipDiffers)
{
    for (const DefinedFlags& c : DEFINED_FLAGS) {
        Z80System system;
        CountingDevice port;
        // The IN (C) case sets B to 0xBC, so this device answers it with 0x00.
        port.answersHigh = 0xBC;
        port.answer = 0x00;
        system.bus.add(&port);
        system.cpu.A = c.a;
        system.cpu.F = c.f;
        system.cpu.unpackFlags();
        system.cpu.BC = c.bc;
        system.cpu.HL = c.hl;
        system.cpu.IY = c.iy;
        system.cpu.writeByte(c.hl, c.atHL);
        for (size_t i = 0; i < c.bytes.size(); ++i)
            system.cpu.writeByte(static_cast<uint16_t>(0x1000 + i), c.bytes[i]);
        system.cpu.PC = 0x1000;
        system.cpu.step();
        system.cpu.packFlags();
        EXPECT_EQ(system.cpu.F, c.expectedF) << c.name;
    }
}
