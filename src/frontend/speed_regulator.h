// Holds the emulation to the CPC's own speed, sleeping while it is ahead.
//
// Frames of 19,968 emulated microseconds end 20 ms of wall time apart. Inside a
// frame the emulated time is spread at 940 ns per microsecond: once per
// slice of 2,496 emulated microseconds the regulator sleeps until the wall
// time the frame has reached by then, and at the frame's end until the
// frame's 20 ms are up. The deadlines are measured from the frame's start,
// so time spent outside the emulation (presenting the window) is taken out
// of the sleeps rather than added to the frame.
//
// Lost time is never made up beyond one frame: a frame that ends more than
// 20 ms past its deadline (a stall, a modal window, a host too slow) makes its end
// the new reference. A frame that ends less late than that (a sleep waking up
// after its deadline, the process waiting for a busy host's processor, a
// slow present) keeps the schedule, so that such delays do not pile up into
// a slower emulation.
//
// In turbo nothing waits, and the window is presented at most once per
// 20 ms of wall time (framePresentable).
//
// The clock is monotonic and, like the sleep, injected, so that the rules
// can be tested.
#pragma once

#include "machine/monotonic_clock.h"

#include <cstdint>
#include <functional>

// Sleeps for at least that many nanoseconds.
using Sleep = std::function<void(int64_t)>;

void sleepNanoseconds(int64_t nanoseconds);

class SpeedRegulator {
public:
    static constexpr int16_t FRAME_MICROS = 19968;
    static constexpr int32_t SLICE_MICROS = FRAME_MICROS / 8;
    static constexpr int64_t NANOSECONDS_PER_MICRO = 940;
    static constexpr int64_t FRAME_NANOSECONDS = 20'000'000;
    static constexpr int64_t LATE_NANOSECONDS = 20'000'000;
    static constexpr int64_t PRESENT_NANOSECONDS = 20'000'000;

    // What one regulated pass measured; nothing unless it ended a slice.
    struct Pass {
        bool measured;             // the pass ended a slice and read the clock
        int64_t busyNanoseconds;   // from the end of the last slice's wait to this reading
        int64_t budgetNanoseconds; // the slice's microseconds x 940 ns
        bool frameEnded;           // the pass also waited for the end of a frame
    };

    MonotonicClock clock;
    Sleep sleep;
    int16_t frameCountdown = FRAME_MICROS;
    int32_t sliceMicros = 0;
    int64_t lastTick = 0;
    int64_t lastFrame = 0;
    int64_t lastPresent = 0;

    explicit SpeedRegulator(MonotonicClock clock = steadyClockNanoseconds, Sleep sleep = sleepNanoseconds);

    // Both references become now; the loop calls it right before its first pass.
    void start();
    // Counts m emulated microseconds off the frame without waiting (turbo).
    void skip(int32_t micros);
    // Counts them off; at the end of a slice sleeps until the frame's
    // schedule has caught up, at the end of a frame until its 20 ms are up.
    Pass regulate(int32_t micros);
    // Whether a finished frame goes to the window: always at normal speed,
    // in turbo when the last present is at least 20 ms ago.
    bool framePresentable(bool turbo);

private:
    int64_t sleepUntil(int64_t deadline, int64_t now);
};
