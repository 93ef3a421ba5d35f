// The DD and FD page: one table for IX and IY, reached through indexRegister.
#include "machine/z80_operations.h"

using namespace z80_bits;

namespace {

// True for the two bytes that select IX (0xDD) or IY (0xFD); executeIndexed uses it to look one
// byte ahead without consuming it.
bool isIndexPrefix(uint8_t byte) { return byte == 0xDD || byte == 0xFD; }

} // namespace

// Microseconds of each DD/FD instruction, prefix included; 0 marks an empty
// entry, which runs the plain opcode one microsecond slower (CB: its page).
const uint8_t Z80_MICROS_INDEXED[256] = {
    0, 0, 0, 0, 2, 2, 3, 0, 0, 4, 0, 0, 2, 2, 3, 0, // 0x
    0, 0, 0, 0, 2, 2, 3, 0, 0, 4, 0, 0, 2, 2, 3, 0, // 1x
    0, 4, 6, 3, 2, 2, 3, 0, 0, 4, 6, 3, 2, 2, 3, 0, // 2x
    0, 0, 0, 0, 6, 6, 6, 0, 0, 4, 0, 0, 2, 2, 3, 0, // 3x
    2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 5, 2, // 4x
    2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 5, 2, // 5x
    2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 5, 2, // 6x
    5, 5, 5, 5, 5, 5, 0, 5, 2, 2, 2, 2, 2, 2, 5, 2, // 7x
    2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 5, 2, // 8x
    2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 5, 2, // 9x
    2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 5, 2, // Ax
    2, 2, 2, 2, 2, 2, 5, 2, 2, 2, 2, 2, 2, 2, 5, 2, // Bx
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // Cx
    0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, // Dx
    0, 4, 0, 5, 0, 5, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, // Ex
    0, 0, 0, 0, 0, 0, 0, 0, 0, 3, 0, 0, 0, 0, 0, 0, // Fx
};

// Entered from the plain table with opcode still holding the prefix byte, whose own table cost is
// 0. It points indexRegister, indexHigh and indexLow at IX or IY, and every handler on this page
// reaches the register only through them, so they must be set before dispatch. The second byte
// then picks a handler from Z80_OPCODES_INDEXED with its whole cost, or falls back to the plain
// handler. For example, DD 21 costs 4 from this page, while DD 00 takes the fallback and costs
// Z80_MICROS[0] + 1 = 2.
void Z80::executeIndexed()
{
    if (opcode == 0xDD) {
        indexRegister = &IX;
        indexHigh = &IXH;
        indexLow = &IXL;
    } else {
        // Any other byte reaching this method is 0xFD, since the plain table sends only 0xDD and
        // 0xFD here.
        indexRegister = &IY;
        indexHigh = &IYH;
        indexLow = &IYL;
    }
    // A prefix before another DD or FD only costs its microsecond; the next
    // step starts over with the later prefix, so a run of them cannot nest.
    if (isIndexPrefix(readByte(PC))) {
        // PC still points at the later prefix; execute still finishes this step, including its EI
        // countdown and interrupt check, before that prefix runs.
        instructionMicros += 1;
        return;
    }
    // The second byte is a real opcode fetch, so R counts it as well as the prefix that execute
    // already counted: DD 21 adds 2 to R.
    opcode = fetchByte();
    R = (R + 1) & 0x7F;
    if (const Operation operation = Z80_OPCODES_INDEXED[opcode]) {
        // The page cost includes the prefix, so it is added to the zero that execute took from the
        // prefix's plain entry.
        instructionMicros += Z80_MICROS_INDEXED[opcode];
        (this->*operation)();
    } else {
        // opcode now holds the second byte, so the plain handler decodes its own fields; DD 76
        // lands here and runs halt for Z80_MICROS[0x76] + 1 = 2 microseconds.
        instructionMicros += Z80_MICROS[opcode] + 1;
        const Operation plain = Z80_OPCODES[opcode];
        (this->*plain)();
    }
}

void Z80::addIndexPair()
{
    const unsigned code = pair(opcode);
    // Pair code 2 takes the index register itself, so DD 29 adds IX to itself; the other codes
    // read wordRegisters as the plain ADD HL does, and add16 sets the flags.
    const uint16_t value = code == 2 ? *indexRegister : *wordRegisters[code];
    *indexRegister = add16(*indexRegister, value);
}

void Z80::ldIndexImmediate() { *indexRegister = fetchWord(); }

// Stores the low byte first and the high byte one synced microsecond later at address + 1; the
// cast wraps an address of 0xFFFF to 0x0000 for the high byte.
void Z80::ldMemoryIndex()
{
    const uint16_t address = fetchWord();
    writeByte(address, *indexLow);
    syncDevices(1);
    writeByte(static_cast<uint16_t>(address + 1), *indexHigh);
}

// Reads low then high, with the same wrap at 0xFFFF; no flags change.
void Z80::ldIndexMemory()
{
    const uint16_t address = fetchWord();
    *indexLow = readByte(address);
    *indexHigh = readByte(static_cast<uint16_t>(address + 1));
}

// Changes all 16 bits and no flags; shortAcknowledge lasts only until execute clears it at the end
// of this step. decIndex mirrors it.
void Z80::incIndex()
{
    ++*indexRegister;
    shortAcknowledge = 1;
}

void Z80::decIndex()
{
    --*indexRegister;
    shortAcknowledge = 1;
}

// Works on whichever byte indexedByte returns for the opcode's destination field, with flags from
// inc8; decIndexHalf below mirrors it with dec8.
void Z80::incIndexHalf()
{
    uint8_t& r = indexedByte(destination(opcode));
    r = inc8(r);
}

void Z80::decIndexHalf()
{
    uint8_t& r = indexedByte(destination(opcode));
    r = dec8(r);
}

// The immediate is the byte straight after the opcode; no displacement is read.
void Z80::ldIndexHalfImmediate() { indexedByte(destination(opcode)) = fetchByte(); }

// The sync comes before the displacement fetch, and fetchDisplacement must run before
// effectiveAddress is used; the 6 synced microseconds equal this opcode's page cost.
// decMemoryIndexed follows the same order.
void Z80::incMemoryIndexed()
{
    syncDevices(6);
    fetchDisplacement();
    writeByte(effectiveAddress, inc8(readByte(effectiveAddress)));
}

void Z80::decMemoryIndexed()
{
    syncDevices(6);
    fetchDisplacement();
    writeByte(effectiveAddress, dec8(readByte(effectiveAddress)));
}

// The displacement byte precedes the immediate (DD 36 d n), so the two fetches must stay in this
// order.
void Z80::ldMemoryIndexedImmediate()
{
    syncDevices(6);
    fetchDisplacement();
    writeByte(effectiveAddress, fetchByte());
}

// Both ends go through indexedByte, unlike the (IX+d) loads, which use byteRegisters directly.
void Z80::ldRegisterRegisterIndexed() { indexedByte(destination(opcode)) = indexedByte(source(opcode)); }

// H and L are the real registers next to (IX+d).
void Z80::ldRegisterMemoryIndexed()
{
    fetchDisplacement();
    *byteRegisters[destination(opcode)] = readByte(effectiveAddress);
}

// The source comes from byteRegisters, as in the load above; the 5 synced microseconds equal the
// page cost of 0x70-0x77, and the empty 0x76 slot sends DD 76 to halt.
void Z80::ldMemoryIndexedRegister()
{
    syncDevices(5);
    fetchDisplacement();
    writeByte(effectiveAddress, *byteRegisters[source(opcode)]);
}

// The opcode's destination field selects the ALU operation and its source field the operand, which
// indexedByte supplies.
void Z80::aluRegisterIndexed() { alu(destination(opcode), indexedByte(source(opcode))); }

// Same ALU selection, with the operand read from the displaced address.
void Z80::aluMemoryIndexed()
{
    fetchDisplacement();
    alu(destination(opcode), readByte(effectiveAddress));
}

void Z80::popIndex() { *indexRegister = pop(); }

void Z80::pushIndex() { push(*indexRegister); }

// Unlike EX (SP),HL, both bytes land at the start of the instruction.
void Z80::exSpIndex()
{
    // Both old stack bytes are read before either write, so neither write can overwrite a byte
    // still to be read; SP + 1 wraps at 0xFFFF through the cast.
    const uint8_t low = readByte(SP);
    const uint8_t high = readByte(static_cast<uint16_t>(SP + 1));
    writeByte(SP, *indexLow);
    // The high byte is written one synced microsecond after the low.
    syncDevices(1);
    writeByte(static_cast<uint16_t>(SP + 1), *indexHigh);
    *indexLow = low;
    *indexHigh = high;
    shortAcknowledge = 1;
}

// PC takes the register's value itself; memory at that address is not read.
void Z80::jpIndex() { PC = *indexRegister; }

// Sets shortAcknowledge the same way as LD SP,HL in the plain page.
void Z80::ldSpIndex()
{
    SP = *indexRegister;
    shortAcknowledge = 1;
}

using Z = Z80;

// Empty entries run the plain opcode (see executeIndexed).
const Z80::Operation Z80_OPCODES_INDEXED[256] = {
    // 0x
    nullptr, nullptr, nullptr, nullptr,
    &Z::incRegister, &Z::decRegister, &Z::ldRegisterImmediate, nullptr,
    nullptr, &Z::addIndexPair, nullptr, nullptr,
    &Z::incRegister, &Z::decRegister, &Z::ldRegisterImmediate, nullptr,
    // 1x
    nullptr, nullptr, nullptr, nullptr,
    &Z::incRegister, &Z::decRegister, &Z::ldRegisterImmediate, nullptr,
    nullptr, &Z::addIndexPair, nullptr, nullptr,
    &Z::incRegister, &Z::decRegister, &Z::ldRegisterImmediate, nullptr,
    // 2x
    nullptr, &Z::ldIndexImmediate, &Z::ldMemoryIndex, &Z::incIndex,
    &Z::incIndexHalf, &Z::decIndexHalf, &Z::ldIndexHalfImmediate, nullptr,
    nullptr, &Z::addIndexPair, &Z::ldIndexMemory, &Z::decIndex,
    &Z::incIndexHalf, &Z::decIndexHalf, &Z::ldIndexHalfImmediate, nullptr,
    // 3x
    nullptr, nullptr, nullptr, nullptr,
    &Z::incMemoryIndexed, &Z::decMemoryIndexed, &Z::ldMemoryIndexedImmediate, nullptr,
    nullptr, &Z::addIndexPair, nullptr, nullptr,
    &Z::incRegister, &Z::decRegister, &Z::ldRegisterImmediate, nullptr,
    // 4x
    &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed,
    &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterMemoryIndexed, &Z::ldRegisterRegisterIndexed,
    &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed,
    &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterMemoryIndexed, &Z::ldRegisterRegisterIndexed,
    // 5x
    &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed,
    &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterMemoryIndexed, &Z::ldRegisterRegisterIndexed,
    &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed,
    &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterMemoryIndexed, &Z::ldRegisterRegisterIndexed,
    // 6x
    &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed,
    &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterMemoryIndexed, &Z::ldRegisterRegisterIndexed,
    &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed,
    &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterMemoryIndexed, &Z::ldRegisterRegisterIndexed,
    // 7x
    &Z::ldMemoryIndexedRegister, &Z::ldMemoryIndexedRegister, &Z::ldMemoryIndexedRegister, &Z::ldMemoryIndexedRegister,
    &Z::ldMemoryIndexedRegister, &Z::ldMemoryIndexedRegister, nullptr, &Z::ldMemoryIndexedRegister,
    &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed,
    &Z::ldRegisterRegisterIndexed, &Z::ldRegisterRegisterIndexed, &Z::ldRegisterMemoryIndexed, &Z::ldRegisterRegisterIndexed,
    // 8x
    &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluRegisterIndexed,
    &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluMemoryIndexed, &Z::aluRegisterIndexed,
    &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluRegisterIndexed,
    &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluMemoryIndexed, &Z::aluRegisterIndexed,
    // 9x
    &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluRegisterIndexed,
    &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluMemoryIndexed, &Z::aluRegisterIndexed,
    &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluRegisterIndexed,
    &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluMemoryIndexed, &Z::aluRegisterIndexed,
    // Ax
    &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluRegisterIndexed,
    &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluMemoryIndexed, &Z::aluRegisterIndexed,
    &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluRegisterIndexed,
    &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluMemoryIndexed, &Z::aluRegisterIndexed,
    // Bx
    &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluRegisterIndexed,
    &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluMemoryIndexed, &Z::aluRegisterIndexed,
    &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluRegisterIndexed,
    &Z::aluRegisterIndexed, &Z::aluRegisterIndexed, &Z::aluMemoryIndexed, &Z::aluRegisterIndexed,
    // Cx
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, &Z::executeIndexedCB,
    nullptr, nullptr, nullptr, nullptr,
    // Dx
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    // Ex
    nullptr, &Z::popIndex, nullptr, &Z::exSpIndex,
    nullptr, &Z::pushIndex, nullptr, nullptr,
    nullptr, &Z::jpIndex, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    // Fx
    nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
    nullptr, &Z::ldSpIndex, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr,
};
