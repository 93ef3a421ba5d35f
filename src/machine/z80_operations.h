// What the Z80 opcode pages share: decoding of the opcode bits and the flag
// rules, inline for the interpreter's sake.
#pragma once

#include "machine/z80.h"

namespace z80_bits {

// Register code of bits 5-3 (also ALU operation, condition, rotate kind, bit number).
inline unsigned destination(uint8_t opcode) { return opcode >> 3 & 7; }
// Register code of bits 2-0.
inline unsigned source(uint8_t opcode) { return opcode & 7; }
// Register pair of bits 5-4.
inline unsigned pair(uint8_t opcode) { return opcode >> 4 & 3; }

} // namespace z80_bits

inline void Z80::setSZ53(uint8_t value)
{
    flagS = value >> 7;
    flagZ = value == 0;
    flag5 = value >> 5 & 1;
    flag3 = value >> 3 & 1;
}

inline void Z80::setSZ53P(uint8_t value)
{
    setSZ53(value);
    parity(value);
}

inline void Z80::add8(uint8_t value, uint8_t carry)
{
    const unsigned r = A + value + carry;
    flagH = (A ^ value ^ r) >> 4 & 1;
    flagPV = ((A ^ r) & (value ^ r)) >> 7 & 1;
    flagN = 0;
    flagC = r >> 8 & 1;
    A = static_cast<uint8_t>(r);
    setSZ53(A);
}

inline void Z80::sub8(uint8_t value, uint8_t carry)
{
    const unsigned r = A - value - carry;
    flagH = (A ^ value ^ r) >> 4 & 1;
    flagPV = ((A ^ value) & (A ^ r)) >> 7 & 1;
    flagN = 1;
    flagC = r >> 8 & 1;
    A = static_cast<uint8_t>(r);
    setSZ53(A);
}

// SUB without storing; bits 5 and 3 come from the operand.
inline void Z80::compare(uint8_t value)
{
    const uint8_t a = A;
    sub8(value, 0);
    A = a;
    flag5 = value >> 5 & 1;
    flag3 = value >> 3 & 1;
}

// Operation code 0-7 of opcode bits 5-3: ADD, ADC, SUB, SBC, AND, XOR, OR, CP.
inline void Z80::alu(unsigned operation, uint8_t value)
{
    switch (operation) {
    case 0: add8(value, 0); return;
    case 1: add8(value, flagC); return;
    case 2: sub8(value, 0); return;
    case 3: sub8(value, flagC); return;
    case 4: A &= value; break;
    case 5: A ^= value; break;
    case 6: A |= value; break;
    default: compare(value); return;
    }
    flagH = operation == 4;
    flagN = flagC = 0;
    setSZ53P(A);
}

inline uint8_t Z80::inc8(uint8_t value)
{
    const uint8_t r = value + 1;
    flagH = (r & 0x0F) == 0;
    flagPV = value == 0x7F;
    flagN = 0;
    setSZ53(r);
    return r;
}

inline uint8_t Z80::dec8(uint8_t value)
{
    const uint8_t r = value - 1;
    flagH = (value & 0x0F) == 0;
    flagPV = value == 0x80;
    flagN = 1;
    setSZ53(r);
    return r;
}

inline uint16_t Z80::add16(uint16_t a, uint16_t b)
{
    const unsigned r = a + b;
    flagH = (a ^ b ^ r) >> 12 & 1;
    flagN = 0;
    flagC = r >> 16 & 1;
    flag5 = r >> 13 & 1;
    flag3 = r >> 11 & 1;
    return static_cast<uint16_t>(r);
}

// Rotate or shift kind 0-7 of bits 5-3: RLC, RRC, RL, RR, SLA, SRA, SLL, SRL.
inline uint8_t Z80::shift(unsigned kind, uint8_t value)
{
    unsigned r;
    switch (kind) {
    case 0: r = value << 1 | value >> 7; break;
    case 1: r = value >> 1 | value << 7; break;
    case 2: r = value << 1 | flagC; break;
    case 3: r = value >> 1 | flagC << 7; break;
    case 4: r = value << 1; break;
    case 5: r = value >> 1 | (value & 0x80); break;
    case 6: r = value << 1 | 1; break;
    default: r = value >> 1; break;
    }
    flagC = kind & 1 ? value & 1 : value >> 7;
    flagH = flagN = 0;
    setSZ53P(static_cast<uint8_t>(r));
    return static_cast<uint8_t>(r);
}

// BIT with t = operand AND mask; bits 5 and 3 come from `undocumented`.
inline void Z80::bit(uint8_t t, uint8_t undocumented)
{
    flagZ = flagPV = t == 0;
    flagS = t >> 7;
    flagH = 1;
    flagN = 0;
    flag5 = undocumented >> 5 & 1;
    flag3 = undocumented >> 3 & 1;
}

inline void Z80::fetchDisplacement()
{
    effectiveAddress = static_cast<uint16_t>(*indexRegister + static_cast<int8_t>(fetchByte()));
}
