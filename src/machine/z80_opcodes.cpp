// The unprefixed opcode page.
#include "machine/z80_operations.h"

#include <utility>

using namespace z80_bits;

// Microseconds of each opcode; conditional instructions hold the cost when the
// condition fails (DJNZ: when B reaches 0) and add the rest when it holds.
// The prefixes cost nothing: their pages give the whole instruction's cost.
const uint8_t Z80_MICROS[256] = {
    1, 3, 2, 2, 1, 1, 2, 1, 1, 3, 2, 2, 1, 1, 2, 1, // 0x
    3, 3, 2, 2, 1, 1, 2, 1, 3, 3, 2, 2, 1, 1, 2, 1, // 1x
    2, 3, 5, 2, 1, 1, 2, 1, 2, 3, 5, 2, 1, 1, 2, 1, // 2x
    2, 3, 4, 2, 3, 3, 3, 1, 2, 3, 4, 2, 1, 1, 2, 1, // 3x
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, // 4x
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, // 5x
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, // 6x
    2, 2, 2, 2, 2, 2, 1, 2, 1, 1, 1, 1, 1, 1, 2, 1, // 7x
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, // 8x
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, // 9x
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, // Ax
    1, 1, 1, 1, 1, 1, 2, 1, 1, 1, 1, 1, 1, 1, 2, 1, // Bx
    2, 3, 3, 3, 3, 4, 2, 4, 2, 3, 3, 0, 3, 5, 2, 4, // Cx
    2, 3, 3, 3, 3, 4, 2, 4, 2, 1, 3, 3, 3, 0, 2, 4, // Dx
    2, 3, 3, 6, 3, 4, 2, 4, 2, 1, 3, 1, 3, 0, 2, 4, // Ex
    2, 3, 3, 1, 3, 4, 2, 4, 2, 2, 3, 1, 3, 0, 2, 4, // Fx
};

// Entry for 0x00; its 1-microsecond cost comes from Z80_MICROS through execute.
void Z80::nop() {}

// The 16-bit immediate follows the opcode; no flags change.
void Z80::ldPairImmediate() { wordRegister(pair(opcode)) = fetchWord(); }

// The table routes only 0x02 and 0x12 here, 0x22 and 0x32 having their own handlers, so the
// address comes from the pair the opcode names.
void Z80::ldIndirectPairA() { writeByte(wordRegister(pair(opcode)), A); }

// Likewise only 0x0A and 0x1A; 0x2A and 0x3A load from an immediate address instead.
void Z80::ldAIndirectPair() { A = readByte(wordRegister(pair(opcode))); }

// No flags change; shortAcknowledge holds for this step only and is cleared at the end of execute.
// decPair mirrors it.
void Z80::incPair()
{
    ++wordRegister(pair(opcode));
    shortAcknowledge = 1;
}

void Z80::decPair()
{
    --wordRegister(pair(opcode));
    shortAcknowledge = 1;
}

// inc8 supplies the flags; the reference is taken once, so the same byte is read and written.
void Z80::incRegister()
{
    uint8_t& r = byteRegister(destination(opcode));
    r = inc8(r);
}

void Z80::decRegister()
{
    uint8_t& r = byteRegister(destination(opcode));
    r = dec8(r);
}

// Syncs 3 microseconds, the table cost of 0x34, before the read-modify-write on (HL); decMemoryHL
// matches it for 0x35.
void Z80::incMemoryHL()
{
    syncDevices(3);
    writeByte(HL, inc8(readByte(HL)));
}

void Z80::decMemoryHL()
{
    syncDevices(3);
    writeByte(HL, dec8(readByte(HL)));
}

void Z80::ldRegisterImmediate() { byteRegister(destination(opcode)) = fetchByte(); }

// The 3 synced microseconds equal the cost of 0x36; the immediate is fetched after the sync.
void Z80::ldMemoryHLImmediate()
{
    syncDevices(3);
    writeByte(HL, fetchByte());
}

// RLCA, RRCA, RLA, RRA: the CB rotates without touching S, Z and P/V.
template <unsigned KIND> void Z80::rotateAccumulator()
{
    // KIND comes from the table: 0 for 0x07, 1 for 0x0F, 2 for 0x17 and 3 for 0x1F. shift sets S,
    // Z and P/V as the CB forms do, so they are saved here and put back after it.
    const uint8_t s = flagS, z = flagZ, pv = flagPV;
    A = shift(KIND, A);
    flagS = s;
    flagZ = z;
    flagPV = pv;
}

void Z80::exAfAf()
{
    // Flags live in separate fields, so they are packed into F before the swap and the alternate F
    // is unpacked after it; skipping either step would swap or keep stale flags.
    packFlags();
    std::swap(AF, AF_);
    unpackFlags();
}

void Z80::exx()
{
    // Swaps BC, DE and HL with their alternates; AF and the flag fields stay.
    std::swap(BC, BC_);
    std::swap(DE, DE_);
    std::swap(HL, HL_);
}

void Z80::exDeHl() { std::swap(DE, HL); }

void Z80::addHlPair() { HL = add16(HL, wordRegister(pair(opcode))); }

void Z80::djnz()
{
    // B counts down before the test. When it reaches 0, the displacement byte is skipped and the
    // table cost of 3 stands; otherwise jr branches and one microsecond is added, so B = 1 falls
    // through and B = 2 branches for 4.
    if (--B == 0) {
        ++PC;
        return;
    }
    jr();
    instructionMicros += 1;
}

void Z80::jr()
{
    // The signed displacement is added to PC after its own byte is fetched, so 0xFE (-2) lands on
    // the JR opcode again; the cast wraps past 0xFFFF.
    const int8_t e = static_cast<int8_t>(fetchByte());
    PC = static_cast<uint16_t>(PC + e);
}

template <unsigned CONDITION> void Z80::jrConditional()
{
    // CONDITION 0 to 3 come from 0x20, 0x28, 0x30 and 0x38. A failed test skips the displacement
    // for the table cost of 2; a taken one adds 1, giving 3.
    if (!condition(CONDITION)) {
        ++PC;
        return;
    }
    jr();
    instructionMicros += 1;
}

void Z80::ldMemoryHL()
{
    // L goes to the address and H to address + 1, wrapping at 0xFFFF; the syncs of 4 and 1 add up
    // to the table cost of 5 for 0x22, with the high byte one microsecond after the low.
    const uint16_t address = fetchWord();
    syncDevices(4);
    writeByte(address, L);
    syncDevices(1);
    writeByte(static_cast<uint16_t>(address + 1), H);
}

void Z80::ldHLMemory()
{
    // Same byte order and wrap as the store above.
    const uint16_t address = fetchWord();
    L = readByte(address);
    H = readByte(static_cast<uint16_t>(address + 1));
}

void Z80::ldMemoryA()
{
    // The sync of 4 equals the cost of 0x32; the address word is fetched inside the writeByte
    // call, after the sync.
    syncDevices(4);
    writeByte(fetchWord(), A);
}

void Z80::ldAMemory() { A = readByte(fetchWord()); }

void Z80::daa()
{
    // Both corrections are chosen from A and the flags before A changes. Example after an addition
    // (N = 0) with A = 0x9A, H = 0, C = 0: the low digit 0xA is above 9, giving 0x06, and A is
    // above 0x99, giving 0x60; C becomes 1, H becomes 1, and A = 0x9A + 0x66 wraps to 0x00.
    const uint8_t low = A & 0x0F;
    uint8_t correction = 0;
    if (flagH || low > 9)
        correction |= 0x06;
    const bool above = A > 0x99;
    if (flagC || above)
        correction |= 0x60;
    // Carry is only set here, never cleared, so a carry from the previous operation survives.
    flagC = flagC || above;
    // After a subtraction, H stays set only if it was set and the low digit is below 6; after an
    // addition, it follows whether the low digit was above 9.
    flagH = flagN ? flagH && low < 6 : low > 9;
    A = flagN ? A - correction : A + correction;
    setSZ53P(A);
}

void Z80::cpl()
{
    A = ~A;
    flagH = flagN = 1;
    // Bits 5 and 3 of F copy the inverted A.
    flag5 = A >> 5 & 1;
    flag3 = A >> 3 & 1;
}

void Z80::scf()
{
    flagC = 1;
    // Bits 5 and 3 of F are left as they were.
    flagH = flagN = 0;
}

void Z80::ccf()
{
    const uint8_t carry = flagC;
    // H takes the old carry before C is inverted.
    flagH = carry;
    flagC = !carry;
    flagN = 0;
    flag3 = A >> 3 & 1;
    flag5 = flag5 | carry | (A >> 5 & 1);
}

void Z80::ldRegisterRegister() { byteRegister(destination(opcode)) = byteRegister(source(opcode)); }

void Z80::ldRegisterMemoryHL() { byteRegister(destination(opcode)) = readByte(HL); }

void Z80::ldMemoryHLRegister()
{
    // Syncs 2 microseconds, the cost of 0x70-0x77, and reads the register after the sync; 0x76 is
    // halt rather than a store.
    syncDevices(2);
    writeByte(HL, byteRegister(source(opcode)));
}

// PC already points past the HALT byte. While halted is set, execute fetches nothing and charges 1
// microsecond per step, and interrupts are still checked.
void Z80::halt() { halted = 1; }

// OPERATION is fixed for each eight-opcode half row of 0x80-0xBF, 0 through 7, and aluImmediate
// uses the same numbers for 0xC6 to 0xFE.
template <unsigned OPERATION> void Z80::aluRegister() { alu(OPERATION, byteRegister(source(opcode))); }

template <unsigned OPERATION> void Z80::aluMemoryHL() { alu(OPERATION, readByte(HL)); }

template <unsigned OPERATION> void Z80::aluImmediate() { alu(OPERATION, fetchByte()); }

template <unsigned CONDITION> void Z80::retConditional()
{
    // A failed test costs the table's 2 and sets shortAcknowledge; a taken return pops PC and adds
    // 2, so 0xC0 costs 4 when it returns.
    if (!condition(CONDITION)) {
        shortAcknowledge = 1;
        return;
    }
    PC = pop();
    instructionMicros += 2;
}

void Z80::ret() { PC = pop(); }

// The table sends 0xF1 and 0xF5 to popAF and pushAF, so popPair and pushPair serve only 0xC1,
// 0xD1, 0xE1 and 0xC5, 0xD5, 0xE5.
void Z80::popPair() { stackRegister(pair(opcode)) = pop(); }

void Z80::popAF()
{
    AF = pop();
    // The popped F must be unpacked into the flag fields, just as pushAF packs them first, or the
    // flags and the stack disagree.
    unpackFlags();
}

void Z80::pushPair() { push(stackRegister(pair(opcode))); }

void Z80::pushAF()
{
    packFlags();
    push(AF);
}

template <unsigned CONDITION> void Z80::jpConditional()
{
    // A failed test skips the two address bytes; either way the cost is the table's 3.
    if (condition(CONDITION))
        PC = fetchWord();
    else
        PC += 2;
}

void Z80::jp() { PC = fetchWord(); }

void Z80::jpHL() { PC = HL; }

template <unsigned CONDITION> void Z80::callConditional()
{
    // A failed test skips the address for the table cost of 3; a taken call adds 2, giving 5, the
    // same as the plain CALL at 0xCD.
    if (!condition(CONDITION)) {
        PC += 2;
        return;
    }
    call();
    instructionMicros += 2;
}

void Z80::call()
{
    // The target is fetched first, so the pushed PC is the address after the operand, the one RET
    // returns to.
    const uint16_t target = fetchWord();
    push(PC);
    PC = target;
}

void Z80::rst()
{
    // PC already points past the one-byte RST and becomes the return address; the vector is looked
    // up by the opcode's destination field.
    push(PC);
    PC = Z80_RST_VECTORS[destination(opcode)];
}

void Z80::outImmediate()
{
    const uint8_t n = fetchByte();
    // The port address puts A in the high byte and n in the low byte, and A is also the data: A =
    // 0x12 with n = 0xFE writes 0x12 to port 0x12FE.
    instructionOut(static_cast<uint16_t>(A << 8 | n), A);
}

void Z80::inImmediate()
{
    const uint8_t n = fetchByte();
    // Same address rule; the byte read replaces A, and no flags change.
    A = portIn(static_cast<uint16_t>(A << 8 | n));
}

void Z80::exSpHl()
{
    // Both stack bytes are read before either write; the syncs of 5 and 1 add up to the cost of 6
    // for 0xE3.
    syncDevices(5);
    const uint8_t low = readByte(SP);
    const uint8_t high = readByte(static_cast<uint16_t>(SP + 1));
    writeByte(SP, L);
    syncDevices(1);
    writeByte(static_cast<uint16_t>(SP + 1), H);
    L = low;
    H = high;
    shortAcknowledge = 1;
}

void Z80::ldSpHl()
{
    SP = HL;
    shortAcknowledge = 1;
}

void Z80::di()
{
    IFF1 = IFF2 = 0;
    // Clearing eiDelay cancels an EI still counting down, so EI followed by DI leaves interrupts
    // off.
    eiDelay = 0;
}

// execute counts eiDelay down after every instruction, this one included: it reaches 1 after EI
// and 0 after the next instruction, which sets both flip-flops just before that step's interrupt
// check. A second EI during the delay restarts the count at 2.
void Z80::ei() { eiDelay = 2; }

using Z = Z80;

// Indexed by the first opcode byte; 0xCB, 0xDD, 0xED and 0xFD cost 0 here and hand over to their
// pages, which find the prefix in opcode.
constexpr Z80::Operation Z80_OPCODES[256] = {
    // 0x
    &Z::nop, &Z::ldPairImmediate, &Z::ldIndirectPairA, &Z::incPair,
    &Z::incRegister, &Z::decRegister, &Z::ldRegisterImmediate, &Z::rotateAccumulator<0>,
    &Z::exAfAf, &Z::addHlPair, &Z::ldAIndirectPair, &Z::decPair,
    &Z::incRegister, &Z::decRegister, &Z::ldRegisterImmediate, &Z::rotateAccumulator<1>,
    // 1x
    &Z::djnz, &Z::ldPairImmediate, &Z::ldIndirectPairA, &Z::incPair,
    &Z::incRegister, &Z::decRegister, &Z::ldRegisterImmediate, &Z::rotateAccumulator<2>,
    &Z::jr, &Z::addHlPair, &Z::ldAIndirectPair, &Z::decPair,
    &Z::incRegister, &Z::decRegister, &Z::ldRegisterImmediate, &Z::rotateAccumulator<3>,
    // 2x
    &Z::jrConditional<0>, &Z::ldPairImmediate, &Z::ldMemoryHL, &Z::incPair,
    &Z::incRegister, &Z::decRegister, &Z::ldRegisterImmediate, &Z::daa,
    &Z::jrConditional<1>, &Z::addHlPair, &Z::ldHLMemory, &Z::decPair,
    &Z::incRegister, &Z::decRegister, &Z::ldRegisterImmediate, &Z::cpl,
    // 3x
    &Z::jrConditional<2>, &Z::ldPairImmediate, &Z::ldMemoryA, &Z::incPair,
    &Z::incMemoryHL, &Z::decMemoryHL, &Z::ldMemoryHLImmediate, &Z::scf,
    &Z::jrConditional<3>, &Z::addHlPair, &Z::ldAMemory, &Z::decPair,
    &Z::incRegister, &Z::decRegister, &Z::ldRegisterImmediate, &Z::ccf,
    // 4x
    &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterRegister,
    &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterMemoryHL, &Z::ldRegisterRegister,
    &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterRegister,
    &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterMemoryHL, &Z::ldRegisterRegister,
    // 5x
    &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterRegister,
    &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterMemoryHL, &Z::ldRegisterRegister,
    &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterRegister,
    &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterMemoryHL, &Z::ldRegisterRegister,
    // 6x
    &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterRegister,
    &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterMemoryHL, &Z::ldRegisterRegister,
    &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterRegister,
    &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterMemoryHL, &Z::ldRegisterRegister,
    // 7x
    &Z::ldMemoryHLRegister, &Z::ldMemoryHLRegister, &Z::ldMemoryHLRegister, &Z::ldMemoryHLRegister,
    &Z::ldMemoryHLRegister, &Z::ldMemoryHLRegister, &Z::halt, &Z::ldMemoryHLRegister,
    &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterRegister,
    &Z::ldRegisterRegister, &Z::ldRegisterRegister, &Z::ldRegisterMemoryHL, &Z::ldRegisterRegister,
    // 8x
    &Z::aluRegister<0>, &Z::aluRegister<0>, &Z::aluRegister<0>, &Z::aluRegister<0>,
    &Z::aluRegister<0>, &Z::aluRegister<0>, &Z::aluMemoryHL<0>, &Z::aluRegister<0>,
    &Z::aluRegister<1>, &Z::aluRegister<1>, &Z::aluRegister<1>, &Z::aluRegister<1>,
    &Z::aluRegister<1>, &Z::aluRegister<1>, &Z::aluMemoryHL<1>, &Z::aluRegister<1>,
    // 9x
    &Z::aluRegister<2>, &Z::aluRegister<2>, &Z::aluRegister<2>, &Z::aluRegister<2>,
    &Z::aluRegister<2>, &Z::aluRegister<2>, &Z::aluMemoryHL<2>, &Z::aluRegister<2>,
    &Z::aluRegister<3>, &Z::aluRegister<3>, &Z::aluRegister<3>, &Z::aluRegister<3>,
    &Z::aluRegister<3>, &Z::aluRegister<3>, &Z::aluMemoryHL<3>, &Z::aluRegister<3>,
    // Ax
    &Z::aluRegister<4>, &Z::aluRegister<4>, &Z::aluRegister<4>, &Z::aluRegister<4>,
    &Z::aluRegister<4>, &Z::aluRegister<4>, &Z::aluMemoryHL<4>, &Z::aluRegister<4>,
    &Z::aluRegister<5>, &Z::aluRegister<5>, &Z::aluRegister<5>, &Z::aluRegister<5>,
    &Z::aluRegister<5>, &Z::aluRegister<5>, &Z::aluMemoryHL<5>, &Z::aluRegister<5>,
    // Bx
    &Z::aluRegister<6>, &Z::aluRegister<6>, &Z::aluRegister<6>, &Z::aluRegister<6>,
    &Z::aluRegister<6>, &Z::aluRegister<6>, &Z::aluMemoryHL<6>, &Z::aluRegister<6>,
    &Z::aluRegister<7>, &Z::aluRegister<7>, &Z::aluRegister<7>, &Z::aluRegister<7>,
    &Z::aluRegister<7>, &Z::aluRegister<7>, &Z::aluMemoryHL<7>, &Z::aluRegister<7>,
    // Cx
    &Z::retConditional<0>, &Z::popPair, &Z::jpConditional<0>, &Z::jp,
    &Z::callConditional<0>, &Z::pushPair, &Z::aluImmediate<0>, &Z::rst,
    &Z::retConditional<1>, &Z::ret, &Z::jpConditional<1>, &Z::executeCB,
    &Z::callConditional<1>, &Z::call, &Z::aluImmediate<1>, &Z::rst,
    // Dx
    &Z::retConditional<2>, &Z::popPair, &Z::jpConditional<2>, &Z::outImmediate,
    &Z::callConditional<2>, &Z::pushPair, &Z::aluImmediate<2>, &Z::rst,
    &Z::retConditional<3>, &Z::exx, &Z::jpConditional<3>, &Z::inImmediate,
    &Z::callConditional<3>, &Z::executeIndexed, &Z::aluImmediate<3>, &Z::rst,
    // Ex
    &Z::retConditional<4>, &Z::popPair, &Z::jpConditional<4>, &Z::exSpHl,
    &Z::callConditional<4>, &Z::pushPair, &Z::aluImmediate<4>, &Z::rst,
    &Z::retConditional<5>, &Z::jpHL, &Z::jpConditional<5>, &Z::exDeHl,
    &Z::callConditional<5>, &Z::executeED, &Z::aluImmediate<5>, &Z::rst,
    // Fx
    &Z::retConditional<6>, &Z::popAF, &Z::jpConditional<6>, &Z::di,
    &Z::callConditional<6>, &Z::pushAF, &Z::aluImmediate<6>, &Z::rst,
    &Z::retConditional<7>, &Z::ldSpHl, &Z::jpConditional<7>, &Z::ei,
    &Z::callConditional<7>, &Z::executeIndexed, &Z::aluImmediate<7>, &Z::rst,
};

// One case per opcode: the compiler calls each entry directly, and may
// inline it, with the opcode and its cost constants.
#define ZARVO_OPCODE(n)                                                                                                \
    case n:                                                                                                            \
        opcode = n;                                                                                                    \
        instructionMicros = Z80_MICROS[n];                                                                             \
        (this->*Z80_OPCODES[n])();                                                                                     \
        break;
// The three levels expand to 4, 16 and 64 consecutive cases, and the four 64-case blocks in
// execute cover every byte value.
#define ZARVO_OPCODES4(n) ZARVO_OPCODE(n) ZARVO_OPCODE(n + 1) ZARVO_OPCODE(n + 2) ZARVO_OPCODE(n + 3)
#define ZARVO_OPCODES16(n) ZARVO_OPCODES4(n) ZARVO_OPCODES4(n + 4) ZARVO_OPCODES4(n + 8) ZARVO_OPCODES4(n + 12)
#define ZARVO_OPCODES64(n) ZARVO_OPCODES16(n) ZARVO_OPCODES16(n + 16) ZARVO_OPCODES16(n + 32) ZARVO_OPCODES16(n + 48)

// Here rather than with the rest of the core: it runs the table above,
// every operation inlined into its case.
[[gnu::always_inline]] inline void Z80::execute()
{
    // Each opcode case overwrites instructionMicros with its table cost, and handlers add to it;
    // syncedMicros is zeroed so the subtraction below starts fresh each step.
    instructionMicros = 0;
    syncedMicros = 0;
    // A halted CPU fetches nothing and leaves PC and R unchanged, charging 1 microsecond per step.
    if (halted) {
        instructionMicros = 1;
    } else {
        const uint8_t fetched = fetchByte();
        // Only the low 7 bits of R count; bit 7 is held apart in R7, as the ED loads of R show.
        R = (R + 1) & 0x7F;
        switch (fetched) {
            ZARVO_OPCODES64(0)
            ZARVO_OPCODES64(64)
            ZARVO_OPCODES64(128)
            ZARVO_OPCODES64(192)
        }
    }
    // elapsedMicros is the running total that runUntil tests.
    elapsedMicros += instructionMicros;
    // Devices are advanced by the cost minus syncedMicros, the share not already synced within the
    // handler.
    passTime(instructionMicros - syncedMicros);
    // The countdown runs before the interrupt check, so the step on which it reaches 0 can already
    // accept an interrupt.
    if (eiDelay > 0 && --eiDelay == 0)
        IFF1 = IFF2 = 1;
    if (IFF1 && interruptRequest)
        acceptInterrupt();
    // Cleared only after the check, so the flag set by this step's handler lasts through any
    // acceptInterrupt call and never carries into the next step.
    shortAcknowledge = 0;
}

// flatten inlines execute, and through it every handler, into this call.
[[gnu::flatten]] void Z80::step() { execute(); }

// The test comes before each instruction, so the last one can end past end; if elapsedMicros has
// already reached end, nothing runs.
[[gnu::flatten]] void Z80::runUntil(uint64_t end)
{
    while (elapsedMicros < end)
        execute();
}

#undef ZARVO_OPCODES64
#undef ZARVO_OPCODES16
#undef ZARVO_OPCODES4
#undef ZARVO_OPCODE
