// The device bus: every chip the CPU reaches with IN and OUT.
//
// The Machine keeps an ordered list of devices. A port write is offered to
// each device in turn until one claims it; a port read is answered by the
// first device that decodes the port, and reads 0xFF when none does. Time
// reaches the devices one microsecond at a time, in list order, so video
// and interrupts advance before the tape and the tape before the disk.
#pragma once

#include <cstdint>

class IO_Device {
public:
    virtual bool out(uint16_t port, uint8_t value) = 0;
    virtual bool in(uint16_t port, uint8_t& value) = 0;
    virtual void reset() = 0;
    virtual void tick() = 0;
    virtual void tickMany(uint8_t count) = 0;

protected:
    ~IO_Device() = default;
};

// Told by the CPU each time it accepts an interrupt.
class IAttendedInterruptReceiver {
public:
    virtual void interruptAttended() = 0;

protected:
    ~IAttendedInterruptReceiver() = default;
};

// Time a device may owe: told to run it before something it must come
// before (a CPU write to memory it is about to show).
class IDeferredTime {
public:
    virtual void catchUp() = 0;

protected:
    ~IDeferredTime() = default;
};

// The bus list; it does not own its devices.
struct DeviceList {
    // Advances every listed device by the given microseconds, one at a time
    // in list order, as the per-device ticks would.
    using Ticker = void (*)(void* owner, uint8_t micros);

    static constexpr uint8_t CAPACITY = 10;
    IO_Device* items[CAPACITY] = {};
    uint8_t count = 0;
    // Set by an owner that knows the devices' types, so that time reaches
    // them without a virtual call per device; any change of the list drops it.
    Ticker ticker = nullptr;
    void* tickerOwner = nullptr;
    // Time the CPU may pass without calling the ticker: while `quiet`,
    // which the ticker sets anew at each call and any port access or change
    // of the list clears, the devices do nothing with time but owe it to
    // *quietOwed, and nothing but the ticker acts on it while that stays
    // within *quietAllowance.
    uint8_t quiet = 0;
    uint32_t* quietOwed = nullptr;
    const uint32_t* quietAllowance = nullptr;

    bool add(IO_Device* device)
    {
        if (count == CAPACITY)
            return false;
        items[count++] = device;
        ticker = nullptr;
        quiet = 0;
        return true;
    }

    void remove(IO_Device* device)
    {
        uint8_t kept = 0;
        for (uint8_t i = 0; i < count; ++i)
            if (items[i] != device)
                items[kept++] = items[i];
        for (uint8_t i = kept; i < count; ++i)
            items[i] = nullptr;
        count = kept;
        ticker = nullptr;
        quiet = 0;
    }
};
