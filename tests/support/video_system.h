// The video chips wired as in the CPC: a Z80 on the bus with the CRTC and
// the Gate Array, a Monitor drawing into a Screen over a plain buffer.
#pragma once

#include "machine/crtc.h"
#include "machine/gate_array.h"
#include "machine/io_device.h"
#include "machine/memory.h"
#include "machine/monitor.h"
#include "machine/screen.h"
#include "machine/z80.h"

#include <cstdint>
#include <vector>

struct VideoSystem {
    Memory memory;
    DeviceList bus;
    Z80 cpu{&memory, &bus};
    std::vector<uint32_t> buffer = std::vector<uint32_t>(Screen::WIDTH * Screen::HEIGHT, 0);
    Screen screen{nullptr, nullptr, buffer.data()};
    Monitor monitor;
    GateArray gateArray;
    CRTC crtc;

    VideoSystem()
    {
        memory.clearRam();
        cpu.ackReceiver = &gateArray;
        gateArray.cpu = &cpu;
        gateArray.memory = &memory;
        gateArray.monitor = &monitor;
        crtc.gateArray = &gateArray;
        monitor.attach(&screen);
        bus.add(&crtc);
        bus.add(&gateArray);
        crtc.reset();
        gateArray.reset();
    }
    VideoSystem(const VideoSystem&) = delete;
    VideoSystem& operator=(const VideoSystem&) = delete;

    void out(uint16_t port, uint8_t value) { cpu.portOut(port, value); }
    uint8_t in(uint16_t port) { return cpu.portIn(port); }
    void tick(int micros)
    {
        for (int i = 0; i < micros; ++i)
            crtc.tickMany(1);
    }
    void runFrames(int frames) { tick(frames * FRAME_MICROS); }
    uint32_t pixel(int x, int y) const { return buffer[y * Screen::WIDTH + x]; }
    // The buffer pixel that the monitor draws for a hardware colour.
    uint32_t colourOf(uint8_t hardware) const
    {
        const uint8_t* rgb = monitor.palette[hardware];
        return uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
    }
    void setInk(uint8_t pen, uint8_t hardware)
    {
        out(0x7F00, pen);
        out(0x7F00, 0x40 | hardware);
    }

    // One frame of the standard CRTC set-up: 312 lines of 64 microseconds.
    static constexpr int FRAME_MICROS = 19968;
    // Where the standard set-up shows the display: picture line 40, column 64.
    static constexpr int DISPLAY_TOP = 40;
    static constexpr int DISPLAY_LEFT = 64;
    // Address of character c (0-39) of display line k (0-199) with the screen at &C000.
    static uint16_t screenAddress(int line, int c)
    {
        return static_cast<uint16_t>(0xC000 | (line % 8) << 11 | ((line / 8) * 40 + c) * 2);
    }
};
