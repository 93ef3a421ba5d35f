// The Z80 processor, counted in CPC microseconds.
//
// An interpreter: step() runs one instruction (or one idle microsecond while
// halted) and reports its cost in microseconds, each of four T-states. Every
// instruction has a fixed cost from the opcode tables; there are no wait
// states, no NMI and no bus request. The devices on the bus receive each of
// those microseconds as tickMany(1), in list order: most instructions give
// them all after their memory accesses, those whose write lands late in the
// instruction (LD (HL),r, PUSH, CALL, LDIR...) first hand over the
// microseconds before the write. A port read happens before any of the
// instruction's microseconds; an OUT writes in its last one.
//
// The step runs each entry of the unprefixed table in a switch case of its
// own, with the operation and its flag rules inlined there, so that the
// opcode, its cost and the registers it names are constants in each case.
//
// The flags live in eight bytes of 0 or 1; F is only packed for PUSH AF and
// EX AF,AF' and unpacked after POP AF and EX AF,AF'. There is no MEMPTR.
// SCF leaves bits 5 and 3 alone, CCF computes bit 5 from the old carry, RRD
// and RLD keep bits 5 and 3, and the block I/O instructions set only Z and N
// (INI, IND) or the decrement flags of B (OUTI, OUTD).
//
// Interrupts: the INT line (interruptRequest) is accepted when IFF1 is set,
// as a call to 0x0038 in modes 0 and 1 (the CPC's idle data bus reads 0xFF,
// RST 38) and through the vector at (I << 8) | 0xFF in mode 2, costing 5
// microseconds, or 4 right after an instruction that sets shortAcknowledge. EI sets the
// flip-flops after the following instruction. Empty ED opcodes are two-byte
// NOPs of 2 microseconds; DD or FD before an opcode without an indexed form
// runs the plain opcode one microsecond slower, and a prefix followed by
// another DD or FD is a one-microsecond NOP of its own step.
#pragma once

#include "machine/io_device.h"
#include "machine/memory.h"

#include <array>
#include <bit>
#include <cstdint>
#include <cstring>

static_assert(std::endian::native == std::endian::little, "register pairs are stored low byte first");

class Z80 {
public:
    using Operation = void (Z80::*)();
    // The eight flag bytes, in the order of `flags`, of each value of F.
    static constexpr auto UNPACKED_FLAGS = [] {
        std::array<std::array<uint8_t, 8>, 256> table{};
        constexpr int BIT_OF_FLAG[8] = {7, 6, 4, 2, 1, 0, 5, 3};
        for (unsigned f = 0; f < 256; ++f)
            for (int i = 0; i < 8; ++i)
                table[f][i] = f >> BIT_OF_FLAG[i] & 1;
        return table;
    }();
    // 1 for the bytes with an even number of 1 bits.
    static constexpr auto EVEN_PARITY = [] {
        std::array<uint8_t, 256> table{};
        for (unsigned v = 0; v < 256; ++v)
            table[v] = static_cast<uint8_t>(~std::popcount(v) & 1);
        return table;
    }();

    Memory* memory = nullptr;
    DeviceList* bus = nullptr;

    // Register pairs, low byte first, so that each half is a register of its own.
    union { uint16_t AF = 0; struct { uint8_t F, A; }; };
    union { uint16_t BC = 0; struct { uint8_t C, B; }; };
    union { uint16_t DE = 0; struct { uint8_t E, D; }; };
    union { uint16_t HL = 0; struct { uint8_t L, H; }; };
    uint16_t AF_ = 0, BC_ = 0, DE_ = 0, HL_ = 0;
    uint16_t SP = 0, PC = 0;
    union { uint16_t IX = 0; struct { uint8_t IXL, IXH; }; };
    union { uint16_t IY = 0; struct { uint8_t IYL, IYH; }; };
    uint8_t R = 0;
    uint8_t I = 0;
    uint8_t R7 = 0;
    uint8_t IFF1 = 0, IFF2 = 0;
    uint8_t interruptMode = 1;
    // One byte of 0 or 1 per flag; flag5 and flag3 are the undocumented bits of F.
    union {
        uint8_t flags[8] = {};
        struct { uint8_t flagS, flagZ, flagH, flagPV, flagN, flagC, flag5, flag3; };
    };
    uint8_t halted = 0;
    uint8_t interruptRequest = 0;
    IAttendedInterruptReceiver* ackReceiver = nullptr;
    uint8_t eiDelay = 0;
    uint64_t elapsedMicros = 0;
    uint8_t instructionMicros = 0;
    uint8_t syncedMicros = 0;
    uint8_t shortAcknowledge = 0;
    uint8_t opcode = 0;

    // Selected by the DD/FD prefix: IX or IY, its high byte and its low byte.
    uint16_t* indexRegister = &IX;
    uint8_t* indexHigh = &IXH;
    uint8_t* indexLow = &IXL;
    uint16_t effectiveAddress = 0;

    // Decoding tables into the registers above.
    uint8_t* conditionFlags[4] = {&flagZ, &flagC, &flagPV, &flagS};
    uint8_t* byteRegisters[8] = {&B, &C, &D, &E, &H, &L, nullptr, &A};
    uint16_t* wordRegisters[4] = {&BC, &DE, &HL, &SP};
    uint16_t* stackRegisters[4] = {&BC, &DE, &HL, &AF};

    Z80() = default;
    Z80(Memory* memory, DeviceList* bus) : memory(memory), bus(bus) {}
    // The pointer tables point into the object itself.
    Z80(const Z80&) = delete;
    Z80& operator=(const Z80&) = delete;

    // One instruction, or one microsecond while halted, then the interrupt
    // check. instructionMicros holds every microsecond of the pass.
    void step();
    // Steps until elapsedMicros reaches `end`.
    void runUntil(uint64_t end);
    // The power-on state; I keeps its value.
    void reset();

    uint8_t readByte(uint16_t address) const
    {
        uint8_t value;
        memory->read(address, value);
        return value;
    }
    void writeByte(uint16_t address, uint8_t value) { memory->write(address, value); }
    uint8_t fetchByte() { return readByte(PC++); }
    uint16_t fetchWord()
    {
        const uint8_t low = fetchByte();
        return static_cast<uint16_t>(low | fetchByte() << 8);
    }
    // Gives the devices k microseconds of the current instruction now.
    void syncDevices(uint8_t k)
    {
        syncedMicros += k;
        passTime(k);
    }
    void push(uint16_t value)
    {
        SP -= 2;
        writeByte(SP, static_cast<uint8_t>(value));
        syncDevices(1);
        writeByte(static_cast<uint16_t>(SP + 1), static_cast<uint8_t>(value >> 8));
    }
    uint16_t pop()
    {
        const uint8_t low = readByte(SP);
        const uint8_t high = readByte(static_cast<uint16_t>(SP + 1));
        SP += 2;
        return static_cast<uint16_t>(low | high << 8);
    }
    uint8_t portIn(uint16_t port);
    void portOut(uint16_t port, uint8_t value);
    // An OUT instruction's write: its cycle is the instruction's last
    // microsecond, so the devices get the ones before it first (a palette
    // change timed to the character lands there).
    void instructionOut(uint16_t port, uint8_t value)
    {
        syncDevices(static_cast<uint8_t>(instructionMicros - 1 - syncedMicros));
        portOut(port, value);
    }
    void parity(uint8_t v) { flagPV = EVEN_PARITY[v]; }
    uint8_t packedFlags() const
    {
        return static_cast<uint8_t>(flagS << 7 | flagZ << 6 | flag5 << 5 | flagH << 4 | flag3 << 3 | flagPV << 2 |
                                    flagN << 1 | flagC);
    }
    void packFlags() { F = packedFlags(); }
    void unpackFlags() { std::memcpy(flags, UNPACKED_FLAGS[F].data(), sizeof flags); }

    // Prefix dispatchers.
    void executeCB();
    void executeED();
    void executeIndexed();
    void executeIndexedCB();

    // Unprefixed page. A template parameter is the opcode's bits 5-3 (ALU
    // operation, condition or rotate kind) decoded when the table is built,
    // so that each has a branch of its own.
    void nop();
    void ldPairImmediate();
    void ldIndirectPairA();
    void ldAIndirectPair();
    void incPair();
    void decPair();
    void incRegister();
    void decRegister();
    void incMemoryHL();
    void decMemoryHL();
    void ldRegisterImmediate();
    void ldMemoryHLImmediate();
    template <unsigned KIND> void rotateAccumulator();
    void exAfAf();
    void exx();
    void exDeHl();
    void addHlPair();
    void djnz();
    void jr();
    template <unsigned CONDITION> void jrConditional();
    void ldMemoryHL();
    void ldHLMemory();
    void ldMemoryA();
    void ldAMemory();
    void daa();
    void cpl();
    void scf();
    void ccf();
    void ldRegisterRegister();
    void ldRegisterMemoryHL();
    void ldMemoryHLRegister();
    void halt();
    template <unsigned OPERATION> void aluRegister();
    template <unsigned OPERATION> void aluMemoryHL();
    template <unsigned OPERATION> void aluImmediate();
    template <unsigned CONDITION> void retConditional();
    void ret();
    void popPair();
    void popAF();
    void pushPair();
    void pushAF();
    template <unsigned CONDITION> void jpConditional();
    void jp();
    void jpHL();
    template <unsigned CONDITION> void callConditional();
    void call();
    void rst();
    void outImmediate();
    void inImmediate();
    void exSpHl();
    void ldSpHl();
    void di();
    void ei();

    // CB page and indexed CB page.
    template <unsigned KIND> void shiftRegister();
    template <unsigned KIND> void shiftMemoryHL();
    void shiftMemoryIndexed();

    // ED page.
    void inRegisterC();
    void inC();
    void outCRegister();
    void outCZero();
    void sbcHlPair();
    void adcHlPair();
    void ldMemoryPair();
    void ldPairMemory();
    void neg();
    void retn();
    void im();
    void ldIA();
    void ldRA();
    void ldAI();
    void ldAR();
    void rrd();
    void rld();
    void blockLoad();
    void blockCompare();
    void blockIn();
    void blockOut();

    // DD and FD page.
    void addIndexPair();
    void ldIndexImmediate();
    void ldMemoryIndex();
    void ldIndexMemory();
    void incIndex();
    void decIndex();
    void incIndexHalf();
    void decIndexHalf();
    void ldIndexHalfImmediate();
    void incMemoryIndexed();
    void decMemoryIndexed();
    void ldMemoryIndexedImmediate();
    void ldRegisterRegisterIndexed();
    void ldRegisterMemoryIndexed();
    void ldMemoryIndexedRegister();
    void aluRegisterIndexed();
    void aluMemoryIndexed();
    void popIndex();
    void pushIndex();
    void exSpIndex();
    void jpIndex();
    void ldSpIndex();

private:
    // The body of step() and of runUntil's loop.
    void execute();
    // Time for the devices: owed while the bus is quiet, else through the
    // bus's own ticker when it has one.
    void passTime(uint8_t micros)
    {
        if (bus->quiet && *bus->quietOwed + micros <= *bus->quietAllowance) {
            *bus->quietOwed += micros;
            return;
        }
        if (bus->ticker)
            bus->ticker(bus->tickerOwner, micros);
        else if (bus->count)
            tickDevices(micros);
    }
    void tickDevices(uint8_t micros);
    void acceptInterrupt();
    bool condition(unsigned code) const { return *conditionFlags[code >> 1] == (code & 1); }
    // The register of a register or pair code, through the pointer tables;
    // an operation inlined where the code is a constant (the step's case for
    // its opcode) names the register itself.
    uint8_t& byteRegister(unsigned code)
    {
        if (__builtin_constant_p(code) && code != 6)
            return code == 0 ? B : code == 1 ? C : code == 2 ? D : code == 3 ? E : code == 4 ? H : code == 5 ? L : A;
        return *byteRegisters[code];
    }
    uint16_t& wordRegister(unsigned code)
    {
        if (__builtin_constant_p(code))
            return code == 0 ? BC : code == 1 ? DE : code == 2 ? HL : SP;
        return *wordRegisters[code];
    }
    uint16_t& stackRegister(unsigned code)
    {
        if (__builtin_constant_p(code))
            return code == 0 ? BC : code == 1 ? DE : code == 2 ? HL : AF;
        return *stackRegisters[code];
    }
    // Register code 4 and 5 name the halves of the selected index register.
    uint8_t& indexedByte(unsigned code) { return code == 4 ? *indexHigh : code == 5 ? *indexLow : *byteRegisters[code]; }
    void fetchDisplacement();

    // Flag rules shared by every page.
    void setSZ53(uint8_t value);
    void setSZ53P(uint8_t value);
    void alu(unsigned operation, uint8_t value);
    void add8(uint8_t value, uint8_t carry);
    void sub8(uint8_t value, uint8_t carry);
    void compare(uint8_t value);
    uint8_t inc8(uint8_t value);
    uint8_t dec8(uint8_t value);
    uint16_t add16(uint16_t a, uint16_t b);
    uint8_t shift(unsigned kind, uint8_t value);
    void bit(uint8_t value, uint8_t undocumented);
    void storeWordResult(uint16_t value, unsigned r);
    void digitFlags();
};

extern const uint8_t Z80_RST_VECTORS[8];
extern const uint8_t Z80_BIT_MASKS[8];
extern const uint8_t Z80_MICROS[256];
extern const uint8_t Z80_MICROS_ED[128];
extern const uint8_t Z80_MICROS_INDEXED[256];
extern const Z80::Operation Z80_OPCODES[256];
extern const Z80::Operation Z80_OPCODES_CB[64];
extern const Z80::Operation Z80_OPCODES_ED[128];
extern const Z80::Operation Z80_OPCODES_INDEXED[256];
extern const Z80::Operation Z80_OPCODES_INDEXED_CB[64];
