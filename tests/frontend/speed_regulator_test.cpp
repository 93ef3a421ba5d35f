#include "frontend/speed_regulator.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A clock that moves on by a fixed step at every reading, and a sleep that
// moves it on by what was asked plus an oversleep; the test adds the time
// that emulation work takes between passes.
struct FakeTime {
    int64_t now = 1'000'000'000;
    int64_t step = 100;
    int64_t oversleep = 0;
    int64_t readings = 0;
    std::vector<int64_t> sleeps;
    std::vector<int64_t> wakeUps;

    MonotonicClock clock()
    {
        return [this] {
            ++readings;
            const int64_t reading = now;
            now += step;
            return reading;
        };
    }
    Sleep sleep()
    {
        return [this](int64_t nanoseconds) {
            sleeps.push_back(nanoseconds);
            now += nanoseconds + oversleep;
            wakeUps.push_back(now);
        };
    }
};

struct Regulated {
    FakeTime time;
    SpeedRegulator regulator{time.clock(), time.sleep()};
    int64_t start = regulator.lastFrame;

    // Passes of m microseconds until a frame has ended; work is added before each.
    int runFrame(int32_t micros = 4, int64_t workNanos = 0)
    {
        int passes = 0;
        for (;;) {
            time.now += workNanos;
            ++passes;
            if (regulator.regulate(micros).frameEnded)
                return passes;
        }
    }
};

constexpr int64_t SLICE_NANOS = SpeedRegulator::SLICE_MICROS * SpeedRegulator::NANOSECONDS_PER_MICRO;

} // namespace

TEST(SpeedRegulator, AFrameSleepsOncePerSliceUntilTheFramesScheduleAndEndsAfter20Milliseconds)
{
    Regulated run;
    run.runFrame();
    // Seven slices spread at 940 ns per microsecond, then the rest of the 20 ms.
    ASSERT_EQ(run.time.sleeps.size(), 8u);
    for (int slice = 0; slice < 7; ++slice) {
        SCOPED_TRACE(slice);
        EXPECT_GE(run.time.wakeUps[slice] - run.start, (slice + 1) * SLICE_NANOS);
        EXPECT_LE(run.time.wakeUps[slice] - run.start, (slice + 1) * SLICE_NANOS + 2 * run.time.step);
    }
    EXPECT_EQ(run.time.wakeUps[7] - run.start, 20'000'000 + run.time.step);
    EXPECT_EQ(run.regulator.lastFrame - run.start, 20'000'000);
    EXPECT_EQ(run.regulator.frameCountdown, 19968);
    // The clock is read only where a slice ends: twice per slice, around its sleep.
    EXPECT_EQ(run.time.readings, 1 + 2 * 8);
}

TEST(SpeedRegulator, TimeSpentOutsideTheEmulationIsTakenOutOfTheSleeps)
{
    Regulated run;
    // A present of 12 ms in the first pass of the frame.
    run.time.now += 12'000'000;
    run.runFrame();
    EXPECT_EQ(run.regulator.lastFrame - run.start, 20'000'000);
    EXPECT_LT(run.time.sleeps.size(), 8u);
}

TEST(SpeedRegulator, SleepsWakingUpLateKeepTheSchedule)
{
    Regulated run;
    run.time.oversleep = 150'000;
    for (int frame = 0; frame < 50; ++frame)
        run.runFrame();
    // 50 frames are one second, whatever each sleep overslept.
    EXPECT_EQ(run.regulator.lastFrame - run.start, 50 * 20'000'000LL);
    EXPECT_LE(run.time.now - run.start, 50 * 20'000'000LL + 2 * run.time.oversleep);
}

struct LateCase {
    const char* what;
    int64_t stallNanos;  // extra wall time taken inside the frame
    bool scheduleKept;   // the next frame is measured from the deadline, not from the late end
};

const LateCase LATE_CASES[] = {
    {"a frame 1.5 ms late is made good by the next one", 21'500'000, true},
    {"a frame 19 ms late is made good by the next ones", 39'000'000, true},
    {"a frame 25 ms late loses those 25 ms", 45'000'000, false},
    {"a window open for 5 s loses the 5 s", 5'000'000'000, false},
};

TEST(SpeedRegulator, LostTimeIsNeverMadeUp)
{
    for (const LateCase& late : LATE_CASES) {
        SCOPED_TRACE(late.what);
        Regulated run;
        run.time.now += late.stallNanos;
        run.runFrame();
        const int64_t end = run.time.now;
        const int64_t expected = late.scheduleKept ? run.start + 20'000'000 : end - run.time.step;
        EXPECT_EQ(run.regulator.lastFrame, expected);
        // The next frame ends 20 ms after that reference and no earlier.
        run.runFrame();
        EXPECT_EQ(run.regulator.lastFrame, expected + 20'000'000);
    }
}

TEST(SpeedRegulator, TheCpuLoadIsMeasuredOncePerSliceFromTheEndOfTheLastWait)
{
    Regulated run;
    int measured = 0;
    int64_t busy = 0, budget = 0;
    for (int pass = 0; pass < 4992; ++pass) {
        run.time.now += 1'000; // 1 us of work per 4 us pass: a load of about 27 %
        const SpeedRegulator::Pass result = run.regulator.regulate(4);
        if (!result.measured) {
            EXPECT_EQ(result.busyNanoseconds, 0);
            continue;
        }
        ++measured;
        busy += result.busyNanoseconds;
        budget += result.budgetNanoseconds;
    }
    EXPECT_EQ(measured, 8);
    EXPECT_EQ(budget, 19968 * 940);
    EXPECT_GE(busy, 4992 * 1'000);
    EXPECT_LT(busy, 4992 * 1'000 + 16 * run.time.step);
}

TEST(SpeedRegulator, TurboCountsTheFrameDownInSixteenBitsAndTwoFrameWaitsCatchUp)
{
    Regulated run;
    SpeedRegulator& regulator = run.regulator;
    for (int pass = 0; pass < 9984; ++pass)
        regulator.skip(4); // 39,936 us: 19,968 - 39,936 = -19,968
    EXPECT_EQ(regulator.frameCountdown, -19968);
    EXPECT_TRUE(regulator.regulate(4).frameEnded);
    EXPECT_EQ(regulator.frameCountdown, -4);
    EXPECT_TRUE(regulator.regulate(4).frameEnded);
    EXPECT_EQ(regulator.frameCountdown, 19960);
    EXPECT_EQ(regulator.lastFrame - run.start, 2 * 20'000'000);

    for (int pass = 0; pass < 10000; ++pass)
        regulator.skip(4);
    EXPECT_EQ(regulator.frameCountdown, static_cast<int16_t>(19960 - 40000));
    EXPECT_EQ(run.time.sleeps.size(), 2u);
}

TEST(SpeedRegulator, TurboPresentsAtMostOneFramePer20MillisecondsOfWallTime)
{
    Regulated run;
    const int64_t readings = run.time.readings;
    for (int frame = 0; frame < 10; ++frame)
        EXPECT_TRUE(run.regulator.framePresentable(false));
    EXPECT_EQ(run.time.readings, readings);

    // Emulated frames every 0.33 ms (60 times real time) for one second.
    run.time.step = 0;
    int presented = 0;
    std::vector<int64_t> times;
    for (int frame = 0; frame < 3000; ++frame) {
        run.time.now += 333'333;
        if (run.regulator.framePresentable(true)) {
            ++presented;
            times.push_back(run.time.now);
        }
    }
    EXPECT_LE(presented, 50);
    EXPECT_GE(presented, 48);
    for (std::size_t i = 1; i < times.size(); ++i)
        EXPECT_GE(times[i] - times[i - 1], 20'000'000);
    // A host that emulates slower than real time in turbo shows every frame.
    for (int frame = 0; frame < 10; ++frame) {
        run.time.now += 25'000'000;
        EXPECT_TRUE(run.regulator.framePresentable(true));
    }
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
