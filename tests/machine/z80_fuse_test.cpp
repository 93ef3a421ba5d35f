// The fuse per-instruction suite: registers, flags and changed memory after
// each case. Neither timing nor MEMPTR is compared.
#include "support/z80_system.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Where this Z80 differs from the chip by design, per instruction (a case's
// name up to its '_'). Flag bits not compared:
const std::map<std::string, uint8_t> IGNORED_FLAGS = {
    // SCF keeps bits 5 and 3; CCF takes bit 3 from A alone and bit 5 also
    // from the old carry.
    {"37", 0x28}, {"3f", 0x28},
    // BIT n,(HL) takes bits 5 and 3 from H (the chip: from its hidden MEMPTR).
    {"cb46", 0x28}, {"cb4e", 0x28}, {"cb56", 0x28}, {"cb5e", 0x28},
    {"cb66", 0x28}, {"cb6e", 0x28}, {"cb76", 0x28}, {"cb7e", 0x28},
    // IN (C), RRD and RLD keep bits 5 and 3.
    {"ed70", 0x28}, {"ed67", 0x28}, {"ed6f", 0x28},
    // INI, IND, INIR, INDR set only Z and N.
    {"eda2", 0xBF}, {"edaa", 0xBF}, {"edb2", 0xBF}, {"edba", 0xBF},
    // OUTI, OUTD, OTIR, OTDR take H, P/V and N from the decrement of B and keep C.
    {"eda3", 0x17}, {"edab", 0x17}, {"edb3", 0x17}, {"edbb", 0x17},
};
// ED 4E, 66, 6E, 76 and 7E are empty here, not mirrors of IM: the interrupt
// mode is not compared.
const std::set<std::string> IM_NOT_COMPARED = {"ed4e", "ed66", "ed6e", "ed76", "ed7e"};
// EI sets IFF1 and IFF2 only after the next instruction: not compared.
const std::set<std::string> IFF_NOT_COMPARED = {"fb"};
// The suite leaves PC on a HALT; here PC stays past it (the address an
// interrupt pushes either way).
const std::set<std::string> PC_PAST_HALT = {"76"};

std::string instructionOf(const std::string& name) { return name.substr(0, name.find('_')); }

struct MemoryBlock {
    uint16_t address;
    std::vector<uint8_t> bytes;
};

struct CpuState {
    uint16_t af, bc, de, hl, af_, bc_, de_, hl_, ix, iy, sp, pc, memptr;
    unsigned i, r, IFF1, IFF2, im, halted, tstates;
};

struct FuseCase {
    std::string name;
    CpuState before;
    std::vector<MemoryBlock> memory;
    CpuState after;
    std::vector<MemoryBlock> changed;
};

bool readState(std::istream& in, CpuState& s)
{
    in >> std::hex >> s.af >> s.bc >> s.de >> s.hl >> s.af_ >> s.bc_ >> s.de_ >> s.hl_ >> s.ix >> s.iy >> s.sp >> s.pc >>
        s.memptr >> s.i >> s.r >> std::dec >> s.IFF1 >> s.IFF2 >> s.im >> s.halted >> s.tstates;
    return bool(in);
}

// Memory lines "addr bytes... -1" until a line holding only -1 (tests.in)
// or a blank line (tests.expected).
std::vector<MemoryBlock> readMemory(std::istream& in, bool untilMinusOne)
{
    std::vector<MemoryBlock> blocks;
    std::string line;
    while (std::getline(in, line)) {
        if (line.empty()) {
            if (untilMinusOne)
                continue;
            break;
        }
        std::istringstream fields(line);
        std::string word;
        fields >> word;
        if (word == "-1")
            break;
        MemoryBlock block{static_cast<uint16_t>(std::stoul(word, nullptr, 16)), {}};
        while (fields >> word && word != "-1")
            block.bytes.push_back(static_cast<uint8_t>(std::stoul(word, nullptr, 16)));
        blocks.push_back(block);
    }
    return blocks;
}

std::vector<FuseCase> readCases(const std::string& folder)
{
    std::vector<FuseCase> cases;
    std::ifstream in(folder + "/tests.in");
    std::string name;
    while (in >> name) {
        FuseCase c;
        c.name = name;
        if (!readState(in, c.before))
            break;
        std::string rest;
        std::getline(in, rest);
        c.memory = readMemory(in, true);
        cases.push_back(c);
    }
    std::ifstream expected(folder + "/tests.expected");
    std::map<std::string, FuseCase*> byName;
    for (auto& c : cases)
        byName[c.name] = &c;
    std::string line;
    while (std::getline(expected, line)) {
        if (line.empty())
            continue;
        FuseCase* c = byName.at(line);
        // Skip the events, which are indented; the register line is not.
        std::streampos start;
        do {
            start = expected.tellg();
            std::getline(expected, line);
        } while (!line.empty() && line[0] == ' ');
        expected.seekg(start);
        readState(expected, c->after);
        std::getline(expected, line);
        c->changed = readMemory(expected, false);
    }
    return cases;
}

// Port reads answer the port's high byte, as the suite expects.
struct HighByteDevice : IO_Device {
    bool out(uint16_t, uint8_t) override { return true; }
    bool in(uint16_t port, uint8_t& value) override
    {
        value = static_cast<uint8_t>(port >> 8);
        return true;
    }
    void reset() override {}
    void tick() override {}
    void tickMany(uint8_t) override {}
};

void setUp(Z80& cpu, const CpuState& s)
{
    cpu.AF = s.af;
    cpu.unpackFlags();
    cpu.BC = s.bc;
    cpu.DE = s.de;
    cpu.HL = s.hl;
    cpu.AF_ = s.af_;
    cpu.BC_ = s.bc_;
    cpu.DE_ = s.de_;
    cpu.HL_ = s.hl_;
    cpu.IX = s.ix;
    cpu.IY = s.iy;
    cpu.SP = s.sp;
    cpu.PC = s.pc;
    cpu.I = static_cast<uint8_t>(s.i);
    cpu.R = s.r & 0x7F;
    cpu.R7 = s.r & 0x80;
    cpu.IFF1 = static_cast<uint8_t>(s.IFF1);
    cpu.IFF2 = static_cast<uint8_t>(s.IFF2);
    cpu.interruptMode = static_cast<uint8_t>(s.im);
    cpu.halted = static_cast<uint8_t>(s.halted);
}

uint16_t expectedPc(const FuseCase& c)
{
    return static_cast<uint16_t>(c.after.pc + PC_PAST_HALT.contains(instructionOf(c.name)));
}

// The differences between the CPU and the expected state, empty when none.
std::string compare(Z80& cpu, const FuseCase& c, const std::vector<uint8_t>& expectedMemory)
{
    const CpuState& e = c.after;
    const std::string instruction = instructionOf(c.name);
    const auto ignored = IGNORED_FLAGS.find(instruction);
    const uint8_t flagMask = ignored == IGNORED_FLAGS.end() ? 0xFF : static_cast<uint8_t>(~ignored->second);
    cpu.packFlags();
    std::string diff;
    char text[96];
    const auto check = [&](const char* what, unsigned got, unsigned want) {
        if (got != want) {
            std::snprintf(text, sizeof text, " %s=%04X (want %04X)", what, got, want);
            diff += text;
        }
    };
    check("A", cpu.A, e.af >> 8);
    check("F", cpu.F & flagMask, e.af & flagMask);
    check("BC", cpu.BC, e.bc);
    check("DE", cpu.DE, e.de);
    check("HL", cpu.HL, e.hl);
    check("AF'", cpu.AF_, e.af_);
    check("BC'", cpu.BC_, e.bc_);
    check("DE'", cpu.DE_, e.de_);
    check("HL'", cpu.HL_, e.hl_);
    check("IX", cpu.IX, e.ix);
    check("IY", cpu.IY, e.iy);
    check("SP", cpu.SP, e.sp);
    check("PC", cpu.PC, expectedPc(c));
    check("I", cpu.I, e.i);
    check("R", (cpu.R & 0x7F) | cpu.R7, e.r);
    if (!IFF_NOT_COMPARED.contains(instruction)) {
        check("IFF1", cpu.IFF1, e.IFF1);
        check("IFF2", cpu.IFF2, e.IFF2);
    }
    if (!IM_NOT_COMPARED.contains(instruction))
        check("IM", cpu.interruptMode, e.im);
    check("halted", cpu.halted, e.halted);
    for (unsigned a = 0; a < 0x10000; ++a)
        if (cpu.readByte(static_cast<uint16_t>(a)) != expectedMemory[a]) {
            std::snprintf(text, sizeof text, " (%04X)=%02X (want %02X)", a, cpu.readByte(static_cast<uint16_t>(a)),
                          expectedMemory[a]);
            diff += text;
        }
    return diff;
}

} // namespace

TEST(Z80Fuse, EveryCaseEndsInTheExpectedState)
{
    const std::vector<FuseCase> cases = readCases(ZARVO_SHARED_DIR "/z80/fuse");
    ASSERT_GT(cases.size(), 1000u);
    int compared = 0;
    for (const FuseCase& c : cases) {
        Z80System system;
        HighByteDevice ports;
        system.bus.add(&ports);
        std::vector<uint8_t> expectedMemory(0x10000, 0);
        for (const MemoryBlock& block : c.memory)
            for (size_t i = 0; i < block.bytes.size(); ++i) {
                const uint16_t address = static_cast<uint16_t>(block.address + i);
                system.cpu.writeByte(address, block.bytes[i]);
                expectedMemory[address] = block.bytes[i];
            }
        for (const MemoryBlock& block : c.changed)
            for (size_t i = 0; i < block.bytes.size(); ++i)
                expectedMemory[static_cast<uint16_t>(block.address + i)] = block.bytes[i];
        setUp(system.cpu, c.before);
        // The suite counts T-states, which this Z80 does not: run to the
        // expected PC instead (block instructions and loops take several steps).
        int steps = 0;
        do
            system.cpu.step();
        while (system.cpu.PC != expectedPc(c) && ++steps < 100000);
        const std::string diff = compare(system.cpu, c, expectedMemory);
        EXPECT_EQ(diff, "") << "case " << c.name;
        ++compared;
    }
    EXPECT_EQ(compared, static_cast<int>(cases.size()));
}
