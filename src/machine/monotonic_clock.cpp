/*
 * Reads the steady clock in nanoseconds, the FPS meter's default clock.
 */
#include "machine/monotonic_clock.h"

#include <chrono>

int64_t steadyClockNanoseconds()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
