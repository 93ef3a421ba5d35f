// The wall clock of the speed regulation and the meters: monotonic, so that
// a change of the system time neither freezes nor races the emulation, and
// passed around as a function, so that tests can inject their own.
#pragma once

#include <cstdint>
#include <functional>

// Nanoseconds from any fixed origin, never going back.
using MonotonicClock = std::function<int64_t()>;

int64_t steadyClockNanoseconds();
