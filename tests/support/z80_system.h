// A Z80 on a flat 64 KB of RAM (no ROMs) with its own device list.
#pragma once

#include "machine/io_device.h"
#include "machine/memory.h"
#include "machine/z80.h"

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

struct Z80System {
    Memory memory;
    DeviceList bus;
    Z80 cpu{&memory, &bus};

    Z80System() { memory.clearRam(); }

    void load(uint16_t address, std::initializer_list<uint8_t> bytes)
    {
        for (uint8_t byte : bytes)
            cpu.writeByte(address++, byte);
    }
    uint8_t peek(uint16_t address) const { return cpu.readByte(address); }
    // Runs the bytes from 0x0000 for the given number of steps.
    void run(std::initializer_list<uint8_t> program, int steps)
    {
        load(0x0000, program);
        cpu.PC = 0x0000;
        for (int i = 0; i < steps; ++i)
            cpu.step();
    }
};

// A device that counts the microseconds it receives, logs its port traffic,
// and answers reads of the ports whose high byte is `answersHigh`.
struct CountingDevice : IO_Device {
    uint64_t ticks = 0;
    int answersHigh = -1;
    uint8_t answer = 0;
    bool claimsWrites = true;
    std::vector<uint16_t> portsWritten;
    std::vector<uint8_t> valuesWritten;
    std::vector<uint16_t> portsRead;

    std::vector<uint64_t> ticksAtWrites;

    bool out(uint16_t port, uint8_t value) override
    {
        ticksAtWrites.push_back(ticks);
        portsWritten.push_back(port);
        valuesWritten.push_back(value);
        return claimsWrites;
    }
    bool in(uint16_t port, uint8_t& value) override
    {
        portsRead.push_back(port);
        if (answersHigh != port >> 8)
            return false;
        value = answer;
        return true;
    }
    void reset() override { ticks = 0; }
    void tick() override { ++ticks; }
    void tickMany(uint8_t count) override { ticks += count; }
};

// Calls a function after a given number of microseconds (a device changing
// memory, or checking it, part-way through an instruction).
template <typename Action>
struct TimedDevice : IO_Device {
    uint64_t ticks = 0;
    uint64_t at;
    Action action;

    TimedDevice(uint64_t at, Action action) : at(at), action(action) {}
    bool out(uint16_t, uint8_t) override { return false; }
    bool in(uint16_t, uint8_t&) override { return false; }
    void reset() override {}
    void tick() override
    {
        if (++ticks == at)
            action();
    }
    void tickMany(uint8_t count) override
    {
        while (count--)
            tick();
    }
};
