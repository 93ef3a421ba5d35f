#include "frontend/speed_regulator.h"

#include <chrono>

int64_t steadyClockNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

SpeedRegulator::SpeedRegulator(MonotonicClock clock) : clock(std::move(clock)) { start(); }

void SpeedRegulator::start()
{
    lastTick = clock();
    lastFrame = lastTick;
    frameCountdown = FRAME_MICROS;
}

void SpeedRegulator::skip(int32_t micros) { frameCountdown = static_cast<int16_t>(frameCountdown - micros); }

// Reads the clock at least once, also when the deadline has passed.
int64_t SpeedRegulator::waitUntil(int64_t deadline)
{
    int64_t now = clock();
    while (now < deadline)
        now = clock();
    return now;
}

SpeedRegulator::Pass SpeedRegulator::regulate(int32_t micros)
{
    skip(micros);
    Pass pass{0, micros * NANOSECONDS_PER_MICRO, false};
    const int64_t now = clock();
    pass.busyNanoseconds = now - lastTick;
    lastTick = waitUntil(lastTick + pass.budgetNanoseconds);
    if (frameCountdown > 0)
        return pass;
    frameCountdown = static_cast<int16_t>(frameCountdown + FRAME_MICROS);
    lastFrame = waitUntil(lastFrame + FRAME_NANOSECONDS);
    pass.frameEnded = true;
    return pass;
}
