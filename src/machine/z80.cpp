/*
 * Holds the Z80's reset state, the device ticking used when the bus has no ticker of its own,
 * interrupt acceptance, and port reads and writes. The port calls ask each bus device in list
 * order until one of them takes the access. Both port calls clear bus->quiet, so time passed after
 * them goes to the devices instead of being owed.
 */
#include "machine/z80.h"

const uint8_t Z80_RST_VECTORS[8] = {0x00, 0x08, 0x10, 0x18, 0x20, 0x28, 0x30, 0x38};
const uint8_t Z80_BIT_MASKS[8] = {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80};

void Z80::reset()
{
    AF = BC = DE = HL = 0;
    AF_ = BC_ = DE_ = HL_ = 0;
    SP = PC = IX = IY = 0;
    R = R7 = 0;
    IFF1 = IFF2 = 0;
    interruptMode = 1;
    flagS = flagZ = flagH = flagPV = flagN = flagC = flag5 = flag3 = 0;
    halted = 0;
    interruptRequest = 0;
    eiDelay = 0;
    elapsedMicros = 0;
    instructionMicros = syncedMicros = 0;
    shortAcknowledge = 0;
}

// Out of line, so that the step itself saves few registers.
[[gnu::noinline]] void Z80::tickDevices(uint8_t micros)
{
    // Each microsecond reaches every device before the next one does, so the devices stay in step
    // with one another.
    const uint8_t count = bus->count;
    IO_Device* const* devices = bus->items;
    for (; micros > 0; --micros)
        for (uint8_t i = 0; i < count; ++i)
            devices[i]->tickMany(1);
}

void Z80::acceptInterrupt()
{
    // Only R's low seven bits count; 0x7F wraps to 0x00.
    R = (R + 1) & 0x7F;
    IFF1 = IFF2 = 0;
    // An EI just before must not re-enable interrupts inside the handler.
    eiDelay = 0;
    interruptRequest = 0;
    if (ackReceiver)
        ackReceiver->interruptAttended();
    halted = 0;
    // Both counters take the full cost now, but passTime gets one microsecond less: push already
    // passed one between its two writes. With a cost of 5, the devices get 1 inside push and 4
    // after it.
    const uint8_t cost = shortAcknowledge ? 4 : 5;
    instructionMicros += cost;
    elapsedMicros += cost;
    push(PC);
    if (interruptMode == 2) {
        // The idle bus supplies 0xFF as the low byte of the vector address.
        const uint16_t vector = static_cast<uint16_t>((I << 8) | 0xFF);
        PC = static_cast<uint16_t>(readByte(vector) | (readByte(static_cast<uint16_t>(vector + 1)) << 8));
    } else {
        PC = 0x0038;
    }
    passTime(cost - 1);
}

uint8_t Z80::portIn(uint16_t port)
{
    bus->quiet = 0;
    for (uint8_t i = 0; i < bus->count; ++i) {
        // Preset to 0xFF for each device; the first device whose in() returns true supplies the
        // value, and with none the idle bus reads 0xFF.
        uint8_t value = 0xFF;
        if (bus->items[i]->in(port, value))
            return value;
    }
    return 0xFF;
}

void Z80::portOut(uint16_t port, uint8_t value)
{
    bus->quiet = 0;
    // The first device that takes the write ends the search; later devices never see it.
    for (uint8_t i = 0; i < bus->count; ++i)
        if (bus->items[i]->out(port, value))
            return;
}
