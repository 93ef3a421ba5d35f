/*
 * Paces the emulation in SpeedRegulator. regulate counts emulated microseconds off frameCountdown
 * and sliceMicros, reads the clock only at the end of a slice or frame, and sleeps through
 * sleepUntil toward deadlines measured from lastFrame. lastTick marks the end of the last wait, so
 * each Pass reports the busy time since then against the slice's budget.
 */
#include "frontend/speed_regulator.h"

#include <chrono>
#include <thread>

void sleepNanoseconds(int64_t nanoseconds) { std::this_thread::sleep_for(std::chrono::nanoseconds(nanoseconds)); }

SpeedRegulator::SpeedRegulator(MonotonicClock clock, Sleep sleep) : clock(std::move(clock)), sleep(std::move(sleep))
{
    start();
}

void SpeedRegulator::start()
{
    lastTick = clock();
    lastFrame = lastTick;
    frameCountdown = FRAME_MICROS;
    sliceMicros = 0;
}

void SpeedRegulator::skip(int32_t micros) { frameCountdown = static_cast<int16_t>(frameCountdown - micros); }

// The reading after the sleep, or now when the deadline has passed.
int64_t SpeedRegulator::sleepUntil(int64_t deadline, int64_t now)
{
    if (now >= deadline)
        return now;
    sleep(deadline - now);
    return clock();
}

SpeedRegulator::Pass SpeedRegulator::regulate(int32_t micros)
{
    skip(micros);
    sliceMicros += micros;
    // Between slices nothing is measured and the clock is not read.
    if (sliceMicros < SLICE_MICROS && frameCountdown > 0)
        return Pass{false, 0, 0, false};
    const int64_t now = clock();
    Pass pass{true, now - lastTick, sliceMicros * NANOSECONDS_PER_MICRO, false};
    sliceMicros = 0;
    if (frameCountdown > 0) {
        // A countdown left above a frame by turbo gives a deadline in the past.
        const int64_t intoFrame = (FRAME_MICROS - frameCountdown) * NANOSECONDS_PER_MICRO;
        lastTick = sleepUntil(lastFrame + intoFrame, now);
        return pass;
    }
    // Overshoot carries into the next frame: a countdown of -20 becomes 19,948.
    frameCountdown = static_cast<int16_t>(frameCountdown + FRAME_MICROS);
    const int64_t deadline = lastFrame + FRAME_NANOSECONDS;
    const int64_t end = sleepUntil(deadline, now);
    // Ending more than 20 ms late restarts the schedule at this end. Otherwise the next frame
    // counts from the deadline, so a small delay is made up.
    lastFrame = end - deadline > LATE_NANOSECONDS ? end : deadline;
    lastTick = end;
    pass.frameEnded = true;
    return pass;
}

bool SpeedRegulator::framePresentable(bool turbo)
{
    if (!turbo)
        return true;
    const int64_t now = clock();
    if (now - lastPresent < PRESENT_NANOSECONDS)
        return false;
    lastPresent = now;
    return true;
}
