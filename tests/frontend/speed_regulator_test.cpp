#include "frontend/speed_regulator.h"

#include <gtest/gtest.h>


namespace {

// A clock that moves on by a fixed step at every reading; the test adds the
// time that emulation work takes between passes.
struct FakeClock {
    int64_t now = 1'000'000'000;
    int64_t step = 100;
    int64_t readings = 0;

    MonotonicClock function()
    {
        return [this] {
            ++readings;
            const int64_t reading = now;
            now += step;
            return reading;
        };
    }
};

struct PassCase {
    const char* what;
    int32_t micros;        // emulated microseconds of the pass
    int64_t workNanos;     // wall time the pass took before the regulation
    int64_t minimumLength; // wall time from the end of the last wait to the end of this one
    bool frameEnded;
};

const PassCase PASS_CASES[] = {
    {"fast pass of 4 us waits 3,760 ns", 4, 500, 3760, false},
    {"one microsecond waits 940 ns", 1, 0, 940, false},
    {"slow pass is not held up", 4, 10'000, 10'000, false},
    {"long instruction of 6 us", 6, 1'000, 5640, false},
};

} // namespace

TEST(SpeedRegulator, EachPassLastsAtLeast940NanosecondsPerEmulatedMicrosecond)
{
    for (const PassCase& pass : PASS_CASES) {
        SCOPED_TRACE(pass.what);
        FakeClock clock;
        SpeedRegulator regulator(clock.function());
        const int64_t start = regulator.lastTick;
        clock.now += pass.workNanos;
        const SpeedRegulator::Pass measured = regulator.regulate(pass.micros);
        EXPECT_EQ(measured.budgetNanoseconds, pass.micros * 940);
        EXPECT_GE(measured.busyNanoseconds, pass.workNanos);
        EXPECT_LT(measured.busyNanoseconds, pass.workNanos + 2 * clock.step);
        EXPECT_GE(regulator.lastTick - start, pass.minimumLength);
        EXPECT_LE(regulator.lastTick - start, pass.minimumLength + 3 * clock.step);
        EXPECT_EQ(measured.frameEnded, pass.frameEnded);
    }
}

TEST(SpeedRegulator, AFrameOf19968MicrosecondsLastsAtLeast20Milliseconds)
{
    FakeClock clock;
    SpeedRegulator regulator(clock.function());
    const int64_t start = regulator.lastFrame;
    int frames = 0;
    for (int pass = 0; pass < 4992 * 3; ++pass)
        frames += regulator.regulate(4).frameEnded;
    EXPECT_EQ(frames, 3);
    EXPECT_GE(regulator.lastFrame - start, 3 * 20'000'000);
    EXPECT_LT(regulator.lastFrame - start, 3 * 20'000'000 + 4992 * 3 * 4 * clock.step);
    // The per-pass waits sum up to 18,769,920 ns; the frame wait adds the rest.
    EXPECT_EQ(regulator.frameCountdown, 19968);
}

TEST(SpeedRegulator, LostTimeIsNeverMadeUp)
{
    FakeClock clock;
    SpeedRegulator regulator(clock.function());
    clock.now += 5'000'000'000; // a window kept open for 5 s
    regulator.regulate(4);
    const int64_t afterStall = regulator.lastTick;
    regulator.regulate(4);
    EXPECT_GE(regulator.lastTick - afterStall, 3760);
    EXPECT_LT(regulator.lastTick - afterStall, 3760 + 3 * clock.step);
}

TEST(SpeedRegulator, ClockIsReadAtLeastOnceEvenWhenTheDeadlineHasPassed)
{
    FakeClock clock;
    SpeedRegulator regulator(clock.function());
    clock.now += 1'000'000;
    const int64_t before = clock.readings;
    regulator.regulate(1);
    EXPECT_EQ(clock.readings - before, 2);
}

TEST(SpeedRegulator, TurboCountsTheFrameDownInSixteenBitsAndTwoFrameWaitsCatchUp)
{
    FakeClock clock;
    SpeedRegulator regulator(clock.function());
    for (int pass = 0; pass < 9984; ++pass)
        regulator.skip(4); // 39,936 us: 19,968 - 39,936 = -19,968
    EXPECT_EQ(regulator.frameCountdown, -19968);
    const int64_t readings = clock.readings;
    EXPECT_TRUE(regulator.regulate(4).frameEnded);
    EXPECT_EQ(regulator.frameCountdown, -4);
    EXPECT_TRUE(regulator.regulate(4).frameEnded);
    EXPECT_EQ(regulator.frameCountdown, 19960);
    EXPECT_GT(clock.readings - readings, 4);

    for (int pass = 0; pass < 10000; ++pass)
        regulator.skip(4);
    EXPECT_EQ(regulator.frameCountdown, static_cast<int16_t>(19960 - 40000));
}

TEST(SpeedRegulator, SteadyClockNeverGoesBack)
{
    int64_t previous = steadyClockNanoseconds();
    for (int i = 0; i < 1000; ++i) {
        const int64_t now = steadyClockNanoseconds();
        EXPECT_GE(now, previous);
        previous = now;
    }
}
