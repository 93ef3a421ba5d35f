// A plain, per-character rendering of the video chips to check the fast
// video path against: the 6845's counters, the Gate Array's video side and
// the monitor's beam, written step by step for clarity and none of the
// caches, block compares or row tracking of the real classes.
//
// It rides on a Machine's bus in front of the CRTC: every port write the
// CRTC and the Gate Array take reaches it first (it claims none), and each
// microsecond it advances before them, reading the same base RAM and the
// real Monitor's palette. It starts from a copy of the real chips' state
// and picture, so from then on both pictures must stay equal pixel for
// pixel; `frames` counts its frame ends, the moments to compare them.
//
// A row starts where the character counter reached R1 on the row's last
// line, as in the 6845 (not R1 characters on, whatever the line did).
//
// Left out, as they do not change the picture: the interrupt counter, ROM
// and RAM banking, the message and meter text.
#pragma once

#include "machine/io_device.h"
#include "machine/screen.h"

#include <cstdint>
#include <vector>

class Machine;

class ReferenceVideo final : public IO_Device {
public:
    // Copies the machine's video state and picture and joins its bus.
    explicit ReferenceVideo(Machine& machine);
    ~ReferenceVideo();
    ReferenceVideo(const ReferenceVideo&) = delete;
    ReferenceVideo& operator=(const ReferenceVideo&) = delete;

    bool out(uint16_t port, uint8_t value) override;
    bool in(uint16_t, uint8_t&) override { return false; }
    void reset() override {}
    void tick() override;
    void tickMany(uint8_t count) override
    {
        for (uint8_t i = 0; i < count; ++i)
            tick();
    }

    const std::vector<uint32_t>& picture() const { return buffer; }
    uint32_t pixel(int x, int y) const { return buffer[y * Screen::WIDTH + x]; }
    uint64_t frames = 0;

    // The buffer pixels that differ from the machine's picture; the first
    // of them in (x, y) when there is one.
    int differences(int* x = nullptr, int* y = nullptr) const;

private:
    Machine& machine;
    std::vector<uint32_t> buffer = std::vector<uint32_t>(Screen::WIDTH * Screen::HEIGHT, 0);

    struct Signals {
        uint8_t hsync = 0, displayEnable = 0;
        uint16_t address = 0;
    };

    // The 6845.
    uint8_t selected = 0;
    uint8_t r[18] = {};
    uint8_t hsyncCounter = 0, vsyncCounter = 0, rasterCounter = 0, adjustCounter = 0;
    uint16_t rasterAddress = 0;
    uint8_t hsync = 0, vsync = 0, displayEnable = 0;
    uint8_t horizontalDisplay = 0, verticalDisplay = 0, skewDisplay = 1, inAdjust = 0;
    uint16_t address = 0, startAddress = 0, lineAddress = 0, nextLineAddress = 0;
    uint8_t hsyncWidth = 16, vsyncHeight = 16;
    uint8_t characterCounter = 0, rowCounter = 0;

    // The Gate Array's video side.
    int selectedPen = 0;
    uint8_t inks[17] = {};
    uint8_t mode = 1, pendingMode = 0xFF;
    Signals signals, nextSignals;
    uint8_t previousHsync = 0, previousVsync = 0, hsyncsInVsync = 0, hsyncLength = 99;
    uint8_t blankLines = 0, monitorVsync = 0;

    // The monitor's beam.
    int hShift = 0;
    uint8_t hsyncInput = 0;
    int lineCharacters = 0;
    uint8_t hsyncDelay = 4;
    bool hsyncLocked = true;
    int32_t repaintCountdown = 0;
    int frameLines = 0, beamX = 0, beamY = 0;

    void writeRegister(uint8_t index, uint8_t value);
    void gateArraySide(uint8_t v, Signals s);
    void startVsync();
    void outputCharacter(Signals s);
    void pens(uint8_t byte, uint8_t* out) const;
    void counters();
    void lineEnd();
    void newFrame();
    void emit(bool hsync, bool vsync, const uint8_t* first, const uint8_t* second);
    void putPixel(uint8_t red, uint8_t green, uint8_t blue);
};
