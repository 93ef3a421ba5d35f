// Holds the emulation to the CPC's own speed by busy-waiting on a clock.
//
// Each pass of m emulated microseconds lasts at least m x 940 ns from the end
// of the previous pass's wait, which spreads the emulated devices evenly in
// time; every frame of 19,968 emulated microseconds lasts at least 20 ms.
// Lost time is never made up: after a stall both deadlines lie in the past,
// the waits end at once and the readings become the new references.
//
// The clock is monotonic (a change of the system time must neither freeze nor
// race the emulation) and injected, so that the rules can be tested.
#pragma once

#include <cstdint>
#include <functional>

// Nanoseconds from any fixed origin, never going back.
using MonotonicClock = std::function<int64_t()>;

int64_t steadyClockNanoseconds();

class SpeedRegulator {
public:
    static constexpr int16_t FRAME_MICROS = 19968;
    static constexpr int64_t NANOSECONDS_PER_MICRO = 940;
    static constexpr int64_t FRAME_NANOSECONDS = 20'000'000;

    // What one regulated pass measured.
    struct Pass {
        int64_t busyNanoseconds;   // from the end of the last wait to this pass's first reading
        int64_t budgetNanoseconds; // m x 940 ns
        bool frameEnded;           // the pass also waited for the end of a frame
    };

    MonotonicClock clock;
    int16_t frameCountdown = FRAME_MICROS;
    int64_t lastTick = 0;
    int64_t lastFrame = 0;

    explicit SpeedRegulator(MonotonicClock clock = steadyClockNanoseconds);

    // Both references become now; the loop calls it right before its first pass.
    void start();
    // Counts m emulated microseconds off the frame without waiting (turbo).
    void skip(int32_t micros);
    // Counts them off and waits for the pass, and for the frame when it ends.
    Pass regulate(int32_t micros);

private:
    int64_t waitUntil(int64_t deadline);
};
