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
    uint32_t pixel(int x, int y) const { return buffer[y * Screen::WIDTH + x]; }
};
