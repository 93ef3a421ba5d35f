#include "osd/status_bar_thread.h"

#include "osd/big_select.h"
#include "support/virtual_steps.h"
#include "support/window_script.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr uint32_t ROW_GREY = StatusBarThread::ROW_COLOUR;
constexpr uint8_t COLUMN = 2;
constexpr uint8_t ROW = 5;

class OsdStatusBarThread : public WindowScriptTest {};

// A list with a status longer than its 20 cells; moved runs after each Down
// it handles.
class ScrollingList : public OSD_BigSelect {
public:
    std::function<void()> moved;

    explicit ScrollingList(Screen* screen) : OSD_BigSelect(screen)
    {
        width = 20;
        height = 12;
        firstItemRow = 1;
        visibleRows = 10;
        statusRow = 11;
        hasStatus = true;
        title = "Scroll";
        status = " A status line longer than the window";
        for (int i = 0; i < 30; ++i)
            addOption(static_cast<uint8_t>(i), "Row " + std::to_string(i));
    }
    void draw() override
    {
        OSD_TitledWindow::draw();
        drawList();
    }
    void onDown() override
    {
        OSD_BigSelect::onDown();
        if (moved)
            moved();
    }
};

} // namespace

TEST_F(OsdStatusBarThread, SlicesOfTheRingMoveOneCharacterEvery400msAfter2400msAndWrap)
{
    const struct {
        std::string status;
        uint8_t width;
    } cases[] = {
        {"0123456789", 10},
        {"The quick brown fox", 12},
    };
    for (const auto& c : cases) {
        std::fill_n(screen.pixels, Screen::WIDTH * Screen::HEIGHT, 0u);
        const std::string ring = c.status + " | " + c.status;
        const int length = static_cast<int>(c.status.size());
        // Park when slice length + 1 (the second after the wrap) is shown.
        VirtualSteps steps(StatusBarThread::FIRST_WAIT_STEPS + StatusBarThread::SLICE_WAIT_STEPS * (length + 2));
        std::vector<std::string> failures;
        steps.check = [&](int ms) {
            ::testing::AssertionResult shown =
                ms < 2400 ? cellsHold(screen, COLUMN, ROW, c.width, 1, 0)
                          : cellsShowText(screen, COLUMN, ROW, ring.substr((ms - 2400) / 400 % length, c.width),
                                          0x000000, ROW_GREY);
            if (!shown)
                failures.push_back("at " + std::to_string(ms) + " ms: " + shown.message());
        };
        StatusBarThread worker(&screen, c.status, c.width, COLUMN, ROW, steps.sleep());
        EXPECT_EQ(worker.text, ring);
        EXPECT_EQ(worker.length, length);
        worker.start();
        ASSERT_TRUE(steps.waitUntilParked());
        worker.stop();
        for (const std::string& failure : failures)
            ADD_FAILURE() << c.status << " " << failure;
        // length + 2 slices, and one more for the stop during a slice wait.
        EXPECT_EQ(pendingEvents(STATUS_REDRAW_EVENT), length + 3) << c.status;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

TEST_F(OsdStatusBarThread, AStopInTheFirstTwoSecondsDrawsNothingAndInASliceWaitOneMoreSlice)
{
    const struct {
        int stopAtStep;
        int slices;
    } cases[] = {
        {0, 0}, {20, 0}, {39, 0}, {40, 1}, {47, 1}, {48, 2}, {52, 2},
    };
    for (const auto& c : cases) {
        std::fill_n(screen.pixels, Screen::WIDTH * Screen::HEIGHT, 0u);
        VirtualSteps steps(c.stopAtStep);
        StatusBarThread worker(&screen, "A status text", 10, COLUMN, ROW, steps.sleep());
        worker.start();
        ASSERT_TRUE(steps.waitUntilParked());
        worker.stop();
        EXPECT_FALSE(worker.thread.joinable());
        EXPECT_EQ(pendingEvents(STATUS_REDRAW_EVENT), c.slices) << "stop at step " << c.stopAtStep;
        if (c.slices == 0)
            EXPECT_TRUE(cellsHold(screen, COLUMN, ROW, 10, 1, 0)) << c.stopAtStep;
        else
            EXPECT_TRUE(cellsShowText(screen, COLUMN, ROW, std::string("A status text").substr(c.slices - 1, 10),
                                      0x000000, ROW_GREY))
                << c.stopAtStep;
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

// The one test on the real clock: sleeps never end early, so only the lower
// bounds of the slices' times from the start are tight (an event seen late
// shortens the gap to the next one); the stop gets a generous bound, and a
// slice is waited for long enough for a loaded machine's oversleeping.
TEST_F(OsdStatusBarThread, OnTheRealClockTheFirstSliceComesAfter2400msTheNext400msLaterAndStopIsPrompt)
{
    using Clock = std::chrono::steady_clock;
    const auto milliseconds = [](Clock::duration d) {
        return std::chrono::duration_cast<std::chrono::milliseconds>(d).count();
    };
    const auto nextSlice = [] {
        SDL_Event event;
        const auto deadline = Clock::now() + std::chrono::seconds(20);
        while (Clock::now() < deadline)
            if (SDL_WaitEventTimeout(&event, 10) && event.type == STATUS_REDRAW_EVENT)
                return true;
        return false;
    };
    StatusBarThread worker(&screen, "A status text", 10, COLUMN, ROW);
    const auto start = Clock::now();
    worker.start();
    ASSERT_TRUE(nextSlice());
    const auto first = Clock::now();
    ASSERT_TRUE(nextSlice());
    const auto second = Clock::now();
    worker.stop();
    const auto stopped = Clock::now();
    EXPECT_GE(milliseconds(first - start), 2400 - 5);
    EXPECT_GE(milliseconds(second - start), 2800 - 5);
    EXPECT_LT(milliseconds(stopped - second), 2000);
}

TEST_F(OsdStatusBarThread, WindowsWithAScrollingStatusOpenAndCloseManyTimesInARowWithoutDeadlock)
{
    // After each of the first five slices the worker pushes a Down, so rows
    // are drawn while it scrolls, then an Escape. Its steps take no time but
    // the one after a slice, which lasts until the window has taken the
    // slice's redraw: the window draws while the worker draws the next one,
    // and a window slower than the worker (ThreadSanitizer, a busy host) has
    // no backlog of redraws to present. The watchdog is set again at each
    // round and each Down the window takes: it ends a window that stopped,
    // however slow the host.
    const auto redrawPending = [] {
        return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, STATUS_REDRAW_EVENT, STATUS_REDRAW_EVENT) > 0;
    };
    for (int round = 0; round < 25; ++round) {
        watchdog.rearm(std::chrono::seconds(30));
        ScrollingList list(&screen);
        list.moved = [this] { watchdog.rearm(std::chrono::seconds(30)); };
        int steps = 0;
        list.statusSleep = [&steps, &redrawPending](const std::atomic<bool>& running) {
            const int step = steps++ - StatusBarThread::FIRST_WAIT_STEPS;
            if (step < StatusBarThread::SLICE_WAIT_STEPS || step % StatusBarThread::SLICE_WAIT_STEPS != 0)
                return;
            const int slice = step / StatusBarThread::SLICE_WAIT_STEPS - 1; // just drawn
            if (slice < 5)
                pushKey(SDLK_DOWN);
            else if (slice == 5)
                pushKey(SDLK_ESCAPE);
            while (running && redrawPending())
                std::this_thread::sleep_for(std::chrono::microseconds(200));
        };
        list.show();
        ASSERT_FALSE(QUIT_REQUESTED) << "round " << round;
        EXPECT_FALSE(list.result());
        EXPECT_EQ(list.selected, 5);
        EXPECT_EQ(list.statusThread, nullptr);
    }
}
