// The CB page and the DD CB / FD CB page: rotates, shifts, BIT, RES and SET.
#include "machine/z80_operations.h"

using namespace z80_bits;

void Z80::executeCB()
{
    // The CB opcode's fetch also counts toward R, wrapping within seven bits.
    opcode = fetchByte();
    R = (R + 1) & 0x7F;
    // Register code 6 is the byte at HL.
    const bool memoryOperand = source(opcode) == 6;
    // Opcodes 0x00-0x3F are rotates and shifts, dispatched through the table; 0x40-0x7F are BIT,
    // 0x80-0xBF RES and 0xC0-0xFF SET. For CB 46, BIT 0,(HL), the register code is 6, the bit is 0
    // and the mask is 0x01.
    if (opcode < 0x40) {
        instructionMicros += memoryOperand ? 4 : 2;
        const Operation operation = Z80_OPCODES_CB[opcode];
        (this->*operation)();
        return;
    }
    const uint8_t mask = Z80_BIT_MASKS[destination(opcode)];
    if (opcode < 0x80) {
        if (memoryOperand) {
            instructionMicros += 3;
            // bit()'s second argument is the source of the undocumented bits: H for the (HL) form,
            // the tested register itself otherwise.
            bit(readByte(HL) & mask, H);
        } else {
            instructionMicros += 2;
            const uint8_t value = *byteRegisters[source(opcode)];
            bit(value & mask, value);
        }
        return;
    }
    // For CB FF, SET 7,A, the register code 7 names A and the mask is 0x80.
    const bool set = opcode >= 0xC0;
    if (memoryOperand) {
        instructionMicros += 4;
        // Two of the instruction's microseconds reach the devices before the read and the write,
        // so the write lands late in the instruction.
        syncDevices(2);
        const uint8_t value = readByte(HL);
        writeByte(HL, set ? value | mask : value & ~mask);
    } else {
        instructionMicros += 2;
        uint8_t& r = *byteRegisters[source(opcode)];
        r = set ? r | mask : r & ~mask;
    }
}

template <unsigned KIND> void Z80::shiftRegister()
{
    // Register code 6 never reaches here: the table sends the (HL) column to shiftMemoryHL, and
    // byteRegisters has no entry for it.
    uint8_t& r = *byteRegisters[source(opcode)];
    r = shift(KIND, r);
}

template <unsigned KIND> void Z80::shiftMemoryHL()
{
    // The devices get four microseconds before the read-modify-write.
    syncDevices(4);
    writeByte(HL, shift(KIND, readByte(HL)));
}

// The byte at IX+d or IY+d is always the operand; a register code other than
// 6 also receives a copy of the result.
void Z80::executeIndexedCB()
{
    // In DD CB d op the displacement comes before the opcode byte, so it is fetched first; no R
    // increment is made for the opcode here.
    fetchDisplacement();
    opcode = fetchByte();
    if (opcode < 0x40) {
        instructionMicros += 7;
        const Operation operation = Z80_OPCODES_INDEXED_CB[opcode];
        (this->*operation)();
        return;
    }
    const uint8_t mask = Z80_BIT_MASKS[destination(opcode)];
    if (opcode < 0x80) {
        instructionMicros += 6;
        // The undocumented bits come from the high byte of the operand's address.
        bit(readByte(effectiveAddress) & mask, effectiveAddress >> 8);
        return;
    }
    instructionMicros += 7;
    // All seven of this page's added microseconds reach the devices before the write.
    syncDevices(7);
    const uint8_t value = readByte(effectiveAddress);
    const uint8_t result = opcode >= 0xC0 ? value | mask : value & ~mask;
    writeByte(effectiveAddress, result);
    // For DD CB 05 C7, SET 0,(IX+5) also copies the result into A (register code 7).
    if (source(opcode) != 6)
        *byteRegisters[source(opcode)] = result;
}

void Z80::shiftMemoryIndexed()
{
    syncDevices(7);
    // Every row shares this function, so the rotate kind is read from opcode bits 5-3 at run time
    // instead of from a template parameter.
    const uint8_t result = shift(destination(opcode), readByte(effectiveAddress));
    writeByte(effectiveAddress, result);
    if (source(opcode) != 6)
        *byteRegisters[source(opcode)] = result;
}

using Z = Z80;

// Rows of eight: one rotate or shift each, register codes B C D E H L (HL) A.
const Z80::Operation Z80_OPCODES_CB[64] = {
    &Z::shiftRegister<0>, &Z::shiftRegister<0>, &Z::shiftRegister<0>, &Z::shiftRegister<0>,
    &Z::shiftRegister<0>, &Z::shiftRegister<0>, &Z::shiftMemoryHL<0>, &Z::shiftRegister<0>, // RLC
    &Z::shiftRegister<1>, &Z::shiftRegister<1>, &Z::shiftRegister<1>, &Z::shiftRegister<1>,
    &Z::shiftRegister<1>, &Z::shiftRegister<1>, &Z::shiftMemoryHL<1>, &Z::shiftRegister<1>, // RRC
    &Z::shiftRegister<2>, &Z::shiftRegister<2>, &Z::shiftRegister<2>, &Z::shiftRegister<2>,
    &Z::shiftRegister<2>, &Z::shiftRegister<2>, &Z::shiftMemoryHL<2>, &Z::shiftRegister<2>, // RL
    &Z::shiftRegister<3>, &Z::shiftRegister<3>, &Z::shiftRegister<3>, &Z::shiftRegister<3>,
    &Z::shiftRegister<3>, &Z::shiftRegister<3>, &Z::shiftMemoryHL<3>, &Z::shiftRegister<3>, // RR
    &Z::shiftRegister<4>, &Z::shiftRegister<4>, &Z::shiftRegister<4>, &Z::shiftRegister<4>,
    &Z::shiftRegister<4>, &Z::shiftRegister<4>, &Z::shiftMemoryHL<4>, &Z::shiftRegister<4>, // SLA
    &Z::shiftRegister<5>, &Z::shiftRegister<5>, &Z::shiftRegister<5>, &Z::shiftRegister<5>,
    &Z::shiftRegister<5>, &Z::shiftRegister<5>, &Z::shiftMemoryHL<5>, &Z::shiftRegister<5>, // SRA
    &Z::shiftRegister<6>, &Z::shiftRegister<6>, &Z::shiftRegister<6>, &Z::shiftRegister<6>,
    &Z::shiftRegister<6>, &Z::shiftRegister<6>, &Z::shiftMemoryHL<6>, &Z::shiftRegister<6>, // SLL
    &Z::shiftRegister<7>, &Z::shiftRegister<7>, &Z::shiftRegister<7>, &Z::shiftRegister<7>,
    &Z::shiftRegister<7>, &Z::shiftRegister<7>, &Z::shiftMemoryHL<7>, &Z::shiftRegister<7>, // SRL
};

// Every rotate and shift of (IX+d), whatever register gets the copy.
const Z80::Operation Z80_OPCODES_INDEXED_CB[64] = {
    &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed,
    &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, // RLC
    &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed,
    &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, // RRC
    &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed,
    &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, // RL
    &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed,
    &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, // RR
    &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed,
    &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, // SLA
    &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed,
    &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, // SRA
    &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed,
    &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, // SLL
    &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed,
    &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, &Z::shiftMemoryIndexed, // SRL
};
