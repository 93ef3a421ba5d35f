// The 6845 CRT controller (CRTC), and through it the whole video timing.
//
// Ports (high byte & 0x43): 0 (&BCxx) selects a register, 1 (&BDxx) writes
// it, 2 (&BExx) reads the status (always 0xFF), 3 (&BFxx) reads R10-R17
// (others read 0). Writes are masked per register; a selected register
// above 17 ignores writes.
//
// One tick is one microsecond: one character, two bytes of video memory.
// The tick runs the Gate Array's video side on the outputs sampled two
// ticks earlier (with the VSYNC as the tick found it) and advances the
// counters; neither sees the other's state, so the counters go first to
// leave the video side the tail of the tick. Counters: character (R0 total, R1
// displayed, R2 HSYNC position, R3 widths), raster (R9), row (R4 total,
// R5 adjust, R6 displayed, R7 VSYNC position), and the start address
// (R12/R13), taken at each frame start. R8 bits 5-4 both set switch the
// display off. As in the 6845, a row starts where the character counter
// reached R1 on the row's last line: a row whose last line never gets
// there (R1 above R0) is followed by the same addresses again. The video
// address is the CPC's mapping of MA and the raster line: address bits
// 1-10 from MA 0-9, 11-13 from the raster line, 14-15 from MA 12-13, so
// the picture wraps inside its 16 KB page.
//
// Deferred time: the machine's bus hands its microseconds over through
// defer() (while the bus is quiet the CPU adds them to owedMicros itself,
// within plainAhead), which keeps them owed as long as every one of them
// is plain: the counters reach none of R0, R1 and R2, no HSYNC starts or
// ends, and the Gate Array and Monitor have nothing to do but draw picture
// characters in the middle of a line, or blank ones past the monitor's part
// of an HSYNC or VSYNC.
// The owed ones run in one pass when one that is not plain comes due,
// before a register or Gate Array write, before the CPU writes to a page
// the owed characters show, and at settle(). Plain microseconds change
// nothing the CPU can see (interrupts, VSYNC), so the machine runs exactly
// as with one tick per microsecond.
//
// Left out: the light pen, the cursor, interlace and the differences
// between CRTC types (the type number is only kept for snapshots). The
// row tests are not made on a frame's first line, so with R7 = 0 the VSYNC
// starts with the frame itself.
#pragma once

#include "machine/gate_array.h"
#include "machine/io_device.h"

#include <array>
#include <cstdint>

constexpr std::array<uint8_t, 18> CRTC_REGISTER_MASKS = {0xFF, 0xFF, 0xFF, 0xFF, 0x7F, 0x1F, 0x7F, 0x7F, 0x33,
                                                         0x1F, 0x7F, 0x1F, 0x3F, 0xFF, 0x3F, 0xFF, 0x3F, 0xFF};

constexpr std::array<uint8_t, 14> CRTC_RESET_VALUES = {0x3F, 0x28, 0x2E, 0x8E, 0x26, 0x00, 0x19,
                                                       0x1E, 0x00, 0x07, 0x00, 0x00, 0x30, 0x00};

class CRTC final : public IO_Device, public IDeferredTime {
public:
    GateArray* gateArray = nullptr;
    uint8_t type = 0;
    uint8_t selectedRegister = 0;
    uint8_t registers[18] = {};
    uint8_t hsyncCounter = 0;
    uint8_t vsyncCounter = 0;
    uint8_t rasterCounter = 0;
    uint16_t rasterAddress = 0;
    uint8_t adjustCounter = 0;
    uint8_t hsync = 0;
    uint8_t vsync = 0;
    uint8_t displayEnable = 0;
    uint8_t horizontalDisplay = 0;
    uint8_t verticalDisplay = 0;
    uint8_t skewDisplay = 1;
    uint8_t inAdjust = 0;
    uint16_t address = 0;
    uint16_t startAddress = 0;
    uint16_t lineAddress = 0;
    // The address at which the character counter last reached R1 on this
    // line (lineAddress when it has not): where the next row starts.
    uint16_t nextLineAddress = 0;
    uint8_t hsyncWidth = 16;
    uint8_t vsyncHeight = 16;
    uint8_t characterCounter = 0;
    uint8_t rowCounter = 0;

    // Microseconds handed over and not yet run, and how many of the coming
    // ones are known to be plain.
    uint32_t owedMicros = 0;
    uint32_t plainAhead = 0;

    bool out(uint16_t port, uint8_t value) override;
    bool in(uint16_t port, uint8_t& value) override;
    void reset() override;
    void tick() override;
    void tickMany(uint8_t count) override;
    // Time that may wait: runs at once only what cannot.
    void defer(uint8_t micros)
    {
        owedMicros += micros;
        if (owedMicros > plainAhead)
            catchUp();
    }
    // Runs the owed microseconds.
    void catchUp() override;
    // Runs them and assumes nothing of the coming ones: afterwards the
    // chips may be looked at and changed from outside.
    void settle()
    {
        catchUp();
        plainAhead = 0;
    }

    // Stores a register masked and applies what it sets elsewhere.
    void writeRegister(uint8_t index, uint8_t value);

private:
    // The most plain microseconds run in one pass.
    static constexpr uint32_t MAX_PLAIN_RUN = 64;

    uint32_t plainTicksAhead();
    void runPlain(uint32_t count);
    void advanceCounters();
    void applySideEffects(uint8_t index);
    void lineEnd();
    void newFrame();
};
