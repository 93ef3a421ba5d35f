// The ED page: port BC, 16-bit arithmetic with carry, I and R, block instructions.
#include "machine/z80_operations.h"

using namespace z80_bits;

namespace {

// Block instructions: bit 3 counts down, bit 4 repeats.
int direction(uint8_t opcode) { return opcode & 0x08 ? -1 : 1; }
bool repeats(uint8_t opcode) { return opcode & 0x10; }

// An empty entry, and every byte outside 0x40-0xBF, is a two-byte NOP.
constexpr uint8_t EMPTY_MICROS = 2;

} // namespace

// Microseconds of ED 40 to ED BF; 0 marks an empty entry. A repeating block
// instruction holds the cost of its last step and adds the rest while it repeats.
const uint8_t Z80_MICROS_ED[128] = {
    4, 4, 4, 6, 2, 4, 2, 3, 4, 4, 4, 6, 2, 4, 0, 3, // 4x
    4, 4, 4, 6, 2, 4, 2, 3, 4, 4, 4, 6, 2, 4, 2, 3, // 5x
    4, 4, 4, 5, 2, 4, 0, 5, 4, 4, 4, 5, 2, 4, 0, 5, // 6x
    4, 4, 4, 6, 2, 4, 0, 0, 4, 4, 4, 6, 2, 4, 0, 0, // 7x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 8x
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // 9x
    5, 4, 5, 5, 0, 0, 0, 0, 5, 4, 5, 5, 0, 0, 0, 0, // Ax
    5, 4, 5, 5, 0, 0, 0, 0, 5, 4, 5, 5, 0, 0, 0, 0, // Bx
};

void Z80::executeED()
{
    opcode = fetchByte();
    R = (R + 1) & 0x7F;
    const unsigned index = opcode - 0x40u;
    const Operation operation = index < 128 ? Z80_OPCODES_ED[index] : nullptr;
    if (operation) {
        instructionMicros += Z80_MICROS_ED[index];
        (this->*operation)();
    } else {
        instructionMicros += EMPTY_MICROS;
    }
}

void Z80::inRegisterC()
{
    const uint8_t value = portIn(BC);
    *byteRegisters[destination(opcode)] = value;
    setSZ53P(value);
    flagH = flagN = 0;
}

void Z80::inC()
{
    const uint8_t value = portIn(BC);
    flagS = value >> 7;
    flagZ = value == 0;
    parity(value);
    flagH = flagN = 0;
}

void Z80::outCRegister() { instructionOut(BC, *byteRegisters[destination(opcode)]); }

void Z80::outCZero() { instructionOut(BC, 0); }

// ADC and SBC HL,rr: r is the 17-bit result before it is stored.
void Z80::storeWordResult(uint16_t value, unsigned r)
{
    flagH = (HL ^ value ^ r) >> 12 & 1;
    flagC = r >> 16 & 1;
    HL = static_cast<uint16_t>(r);
    flagS = HL >> 15;
    flagZ = HL == 0;
    flag5 = HL >> 13 & 1;
    flag3 = HL >> 11 & 1;
}

void Z80::sbcHlPair()
{
    const uint16_t value = *wordRegisters[pair(opcode)];
    const unsigned r = HL - value - flagC;
    flagPV = ((HL ^ value) & (HL ^ r)) >> 15 & 1;
    flagN = 1;
    storeWordResult(value, r);
}

void Z80::adcHlPair()
{
    const uint16_t value = *wordRegisters[pair(opcode)];
    const unsigned r = HL + value + flagC;
    flagPV = (~(HL ^ value) & (HL ^ r)) >> 15 & 1;
    flagN = 0;
    storeWordResult(value, r);
}

void Z80::ldMemoryPair()
{
    const uint16_t address = fetchWord();
    const uint16_t value = *wordRegisters[pair(opcode)];
    syncDevices(5);
    writeByte(address, static_cast<uint8_t>(value));
    syncDevices(1);
    writeByte(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

void Z80::ldPairMemory()
{
    const uint16_t address = fetchWord();
    const uint8_t low = readByte(address);
    *wordRegisters[pair(opcode)] = static_cast<uint16_t>(low | readByte(static_cast<uint16_t>(address + 1)) << 8);
}

void Z80::neg()
{
    const uint8_t value = A;
    A = 0;
    sub8(value, 0);
}

// RETI as well: no device hears of it.
void Z80::retn()
{
    IFF1 = IFF2;
    PC = pop();
}

void Z80::im()
{
    const unsigned code = opcode >> 3 & 3;
    interruptMode = static_cast<uint8_t>(code == 0 ? 0 : code - 1);
}

void Z80::ldIA()
{
    I = A;
    shortAcknowledge = 1;
}

void Z80::ldRA()
{
    R = A;
    R7 = A & 0x80;
    shortAcknowledge = 1;
}

void Z80::ldAI()
{
    A = I;
    setSZ53(A);
    flagH = flagN = 0;
    flagPV = IFF2;
    shortAcknowledge = 1;
}

void Z80::ldAR()
{
    A = (R & 0x7F) | R7;
    setSZ53(A);
    flagH = flagN = 0;
    flagPV = IFF2;
    shortAcknowledge = 1;
}

// RRD and RLD keep bits 5 and 3 of F.
void Z80::digitFlags()
{
    flagS = A >> 7;
    flagZ = A == 0;
    parity(A);
    flagH = flagN = 0;
}

void Z80::rrd()
{
    syncDevices(5);
    const uint8_t m = readByte(HL);
    writeByte(HL, static_cast<uint8_t>(A << 4 | m >> 4));
    A = (A & 0xF0) | (m & 0x0F);
    digitFlags();
}

void Z80::rld()
{
    syncDevices(5);
    const uint8_t m = readByte(HL);
    writeByte(HL, static_cast<uint8_t>(m << 4 | (A & 0x0F)));
    A = (A & 0xF0) | m >> 4;
    digitFlags();
}

// LDI, LDD, LDIR, LDDR.
void Z80::blockLoad()
{
    const int step = direction(opcode);
    syncDevices(5);
    const uint8_t value = readByte(HL);
    writeByte(DE, value);
    HL = static_cast<uint16_t>(HL + step);
    DE = static_cast<uint16_t>(DE + step);
    --BC;
    flagH = flagN = 0;
    flagPV = BC != 0;
    const uint8_t n = A + value;
    flag3 = n >> 3 & 1;
    flag5 = n >> 1 & 1;
    shortAcknowledge = 1;
    if (repeats(opcode) && BC != 0) {
        PC -= 2;
        instructionMicros += 1;
    }
}

// CPI, CPD, CPIR, CPDR; only CPIR shortens the acknowledge, and only while it repeats.
void Z80::blockCompare()
{
    const uint8_t value = readByte(HL);
    const uint8_t r = A - value;
    flagS = r >> 7;
    flagZ = r == 0;
    flagH = (A ^ value ^ r) >> 4 & 1;
    flagN = 1;
    HL = static_cast<uint16_t>(HL + direction(opcode));
    --BC;
    flagPV = BC != 0;
    const uint8_t n = r - flagH;
    flag3 = n >> 3 & 1;
    flag5 = n >> 1 & 1;
    if (repeats(opcode) && BC != 0 && r != 0) {
        PC -= 2;
        instructionMicros += 2;
        shortAcknowledge = opcode == 0xB1;
    }
}

// INI, IND, INIR, INDR: the byte lands in memory at once.
void Z80::blockIn()
{
    writeByte(HL, portIn(BC));
    HL = static_cast<uint16_t>(HL + direction(opcode));
    --B;
    flagN = 1;
    flagZ = B == 0;
    if (repeats(opcode) && B != 0) {
        PC -= 2;
        instructionMicros += 1;
    }
}

// OUTI, OUTD, OTIR, OTDR: B counts down before it addresses the port.
void Z80::blockOut()
{
    B = dec8(B);
    instructionOut(BC, readByte(HL));
    HL = static_cast<uint16_t>(HL + direction(opcode));
    if (repeats(opcode) && B != 0) {
        PC -= 2;
        instructionMicros += 1;
    }
}

using Z = Z80;

const Z80::Operation Z80_OPCODES_ED[128] = {
    // 4x
    &Z::inRegisterC, &Z::outCRegister, &Z::sbcHlPair, &Z::ldMemoryPair,
    &Z::neg, &Z::retn, &Z::im, &Z::ldIA,
    &Z::inRegisterC, &Z::outCRegister, &Z::adcHlPair, &Z::ldPairMemory,
    &Z::neg, &Z::retn, nullptr, &Z::ldRA,
    // 5x
    &Z::inRegisterC, &Z::outCRegister, &Z::sbcHlPair, &Z::ldMemoryPair,
    &Z::neg, &Z::retn, &Z::im, &Z::ldAI,
    &Z::inRegisterC, &Z::outCRegister, &Z::adcHlPair, &Z::ldPairMemory,
    &Z::neg, &Z::retn, &Z::im, &Z::ldAR,
    // 6x
    &Z::inRegisterC, &Z::outCRegister, &Z::sbcHlPair, &Z::ldMemoryHL,
    &Z::neg, &Z::retn, nullptr, &Z::rrd,
    &Z::inRegisterC, &Z::outCRegister, &Z::adcHlPair, &Z::ldPairMemory,
    &Z::neg, &Z::retn, nullptr, &Z::rld,
    // 7x
    &Z::inC, &Z::outCZero, &Z::sbcHlPair, &Z::ldMemoryPair,
    &Z::neg, &Z::retn, nullptr, nullptr,
    &Z::inRegisterC, &Z::outCRegister, &Z::adcHlPair, &Z::ldPairMemory,
    &Z::neg, &Z::retn, nullptr, nullptr,
    // 8x
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // 9x
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    // Ax
    &Z::blockLoad, &Z::blockCompare, &Z::blockIn, &Z::blockOut, nullptr, nullptr, nullptr, nullptr,
    &Z::blockLoad, &Z::blockCompare, &Z::blockIn, &Z::blockOut, nullptr, nullptr, nullptr, nullptr,
    // Bx
    &Z::blockLoad, &Z::blockCompare, &Z::blockIn, &Z::blockOut, nullptr, nullptr, nullptr, nullptr,
    &Z::blockLoad, &Z::blockCompare, &Z::blockIn, &Z::blockOut, nullptr, nullptr, nullptr, nullptr,
};
