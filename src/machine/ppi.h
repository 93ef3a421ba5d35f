// The 8255 PPI: three 8-bit ports and a control port at &F4xx-&F7xx.
//
// Port selection is (port >> 8) & 0x0B, so the PPI answers whenever address
// bit 11 is clear and bits 9-8 pick the port:
//   &F4xx port A  data bus of the sound chip (PSG)
//   &F5xx port B  input: bit 0 CRTC VSYNC, bits 3-1 distributor (7),
//                 bit 4 50 Hz, bit 5 expansion, bit 6 printer busy,
//                 bit 7 cassette read
//   &F6xx port C  output: bits 3-0 keyboard row, bit 4 cassette motor,
//                 bit 5 cassette write, bits 7-6 PSG BDIR/BC1
//   &F7xx control write only: bit 7 set is a mode word (directions of
//                 A, B and the two halves of C; the 8255 modes 1 and 2 are
//                 not emulated), bit 7 clear sets or resets one bit of C.
// A mode word clears all three latches but, as port C is not reapplied,
// leaves the motor, the keyboard row and the PSG untouched.
// Reading a half of port C that is an output gives the latch; an input half
// reads high, since nothing drives those lines on the CPC.
// The tick is the cassette deck's clock: one microsecond per tick, recording
// the last applied cassette write bit.
#pragma once

#include "machine/io_device.h"
#include "storage/tape_deck.h"

#include <cstdint>

class PSG;

class PPI final : public IO_Device {
public:
    // vsync is the CRTC's VSYNC output line.
    PPI(const uint8_t* vsync, PSG* psg, TapeDeck* tapeDeck) : vsync(vsync), psg(psg), tapeDeck(tapeDeck) {}

    bool out(uint16_t port, uint8_t value) override;
    bool in(uint16_t port, uint8_t& value) override;
    void reset() override;
    void tick() override
    {
        if (ticking())
            tapeDeck->tick(cassetteOut);
    }
    // Whether a tick does anything: a deck without a tape has nothing to do.
    bool ticking() const { return tapeDeck->tape != nullptr; }
    void tickMany(uint8_t count) override;

    // Port C as written: cassette, PSG bus function and keyboard row.
    void applyPortC();

    const uint8_t* vsync;
    PSG* psg;
    TapeDeck* tapeDeck;

    uint8_t portAInput = 1;
    uint8_t latchA = 0;
    uint8_t portBInput = 1;
    uint8_t latchB = 0;
    uint8_t portCUpperInput = 1;
    uint8_t portCLowerInput = 1;
    uint8_t latchC = 0;
    uint8_t cassetteOut = 0;

private:
    uint8_t readPortA();
    uint8_t readPortB() const;
    uint8_t readPortC() const;
    void writeControl(uint8_t value);
};
