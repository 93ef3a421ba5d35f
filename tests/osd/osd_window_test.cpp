/*
 * Checks the key loop that OSD_Window runs in show: which keys reach which handler, when the
 * picture is presented, how a quit ends the loop and whether waiting leaves the CPU idle, plus how
 * layout fills in size and position. LoggingWindow records each handler it runs, and PresentProbe
 * paints a marker before the loop starts so that a present from inside the loop can be told apart.
 * Events are queued on the WindowScriptTest fixture before show is called.
 */
#include "osd/osd_window.h"

#include "frontend/key_actions.h"
#include "osd/status_bar_thread.h"
#include "support/window_script.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <string>
#include <vector>

namespace {

// Logs every key handler it runs; Escape ends it as by default.
class LoggingWindow : public OSD_Window {
public:
    std::vector<std::string> log;

    using OSD_Window::OSD_Window;
    // The 20 by 5 default size that layout uses for a zero width or height.
    uint8_t defaultWidth() override { return 20; }
    uint8_t defaultHeight() override { return 5; }
    void draw() override
    {
        const OsdDrawStep step;
        screen->background = 0x223344;
        screen->fillCells(x, y, width, height);
    }

    void onUp() override { log.push_back("Up"); }
    void onDown() override { log.push_back("Down"); }
    void onLeft() override { log.push_back("Left"); }
    void onRight() override { log.push_back("Right"); }
    void onPageUp() override { log.push_back("PageUp"); }
    void onPageDown() override { log.push_back("PageDown"); }
    void onHome() override { log.push_back("Home"); }
    void onEnd() override { log.push_back("End"); }
    void onEscape() override
    {
        log.push_back("Escape");
        // Calling the base keeps Escape closing the window, which the key table test relies on.
        OSD_Window::onEscape();
    }
    void onEnter() override { log.push_back("Enter"); }
    void onF2() override { log.push_back("F2"); }
    void onF3() override { log.push_back("F3"); }
    void onF4() override { log.push_back("F4"); }
    void onF8() override { log.push_back("F8"); }
    void onF9() override { log.push_back("F9"); }
    void onF10() override { log.push_back("F10"); }
    void onY() override { log.push_back("Y"); }
    void onN() override { log.push_back("N"); }
};

// Paints a marker into the buffer once its loop starts, after show's own
// present, so the presented picture shows whether the loop presented again.
class PresentProbe : public LoggingWindow {
public:
    static constexpr uint32_t MARKER = 0xABCDEF;

    using LoggingWindow::LoggingWindow;
    void runLoop() override
    {
        {
            const OsdDrawStep step;
            screen->background = MARKER;
            screen->fillCells(0, 0, 1, 1);
        }
        LoggingWindow::runLoop();
    }
};

class OsdWindow : public WindowScriptTest {};

// CPU seconds used so far by all threads of the process: tv_sec plus tv_nsec scaled down by 1e9.
double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

} // namespace

TEST_F(OsdWindow, LayoutFillsTheSizeFromTheDefaultsAndCentresWhatIsLeftAtZero)
{
    const struct {
        uint8_t x, y, width, height;
        uint8_t wantX, wantY, wantWidth, wantHeight;
    } cases[] = {
        {0, 0, 54, 24, 5, 3, 54, 24}, {0, 0, 46, 21, 9, 4, 46, 21}, {0, 0, 28, 3, 18, 13, 28, 3},
        {0, 0, 0, 0, 22, 12, 20, 5},  {3, 0, 0, 0, 3, 12, 20, 5},   {0, 7, 10, 0, 27, 7, 10, 5},
    };
    for (const auto& c : cases) {
        LoggingWindow window(&screen);
        window.x = c.x;
        window.y = c.y;
        window.width = c.width;
        window.height = c.height;
        window.layout();
        // A second layout must change nothing once the first has filled in size and position.
        window.layout();
        EXPECT_EQ(window.x, c.wantX) << int{c.width} << "x" << int{c.height};
        EXPECT_EQ(window.y, c.wantY) << int{c.width} << "x" << int{c.height};
        EXPECT_EQ(window.width, c.wantWidth);
        EXPECT_EQ(window.height, c.wantHeight);
    }
}

TEST_F(OsdWindow, EachKeyOfTheTableRunsItsHandlerAndOtherKeysDoNothing)
{
    pushKeys({SDLK_UP, SDLK_DOWN, SDLK_LEFT, SDLK_RIGHT, SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_HOME, SDLK_END,
              SDLK_RETURN, SDLK_F2, SDLK_F3, SDLK_F4, SDLK_F8, SDLK_F9, SDLK_F10, SDLK_y, SDLK_n, SDLK_a,
              SDLK_SPACE, SDLK_F1, SDLK_F5, SDLK_BACKSPACE, SDLK_ESCAPE, SDLK_UP});
    LoggingWindow window(&screen);
    window.show();
    // A, Space, F1, F5 and Backspace log nothing, and the Up queued after Escape is never read.
    const std::vector<std::string> expected = {"Up",    "Down", "Left", "Right", "PageUp", "PageDown",
                                               "Home",  "End",  "Enter", "F2",   "F3",     "F4",
                                               "F8",    "F9",   "F10",  "Y",     "N",      "Escape"};
    EXPECT_EQ(window.log, expected);
    EXPECT_FALSE(window.result());
    EXPECT_FALSE(window.open);
    EXPECT_EQ(pendingEvents(SDL_KEYDOWN), 1) << "the key after Escape is left for the caller";
}

TEST_F(OsdWindow, YAndNAnswerToTheKeySymbolsWhereverTheLayoutPutsThem)
{
    // QWERTZ: the key labelled Y sits where QWERTY has Z; Dvorak puts N on L.
    pushKey(SDLK_y, SDL_SCANCODE_Z);
    // Symbol z on the Y scancode, and b on the N scancode, must run no handler.
    pushKey(SDLK_z, SDL_SCANCODE_Y);
    pushKey(SDLK_n, SDL_SCANCODE_L);
    pushKey(SDLK_b, SDL_SCANCODE_N);
    pushKey(SDLK_ESCAPE);
    LoggingWindow window(&screen);
    window.show();
    EXPECT_EQ(window.log, (std::vector<std::string>{"Y", "N", "Escape"}));
}

TEST_F(OsdWindow, EveryKeyDownAndStatusRedrawPresentsAndOtherEventsDoNot)
{
    const struct {
        const char* event;
        void (*push)();
        bool presents;
    } cases[] = {
        {"key A down", [] { pushKey(SDLK_a); }, true},
        {"key Up down", [] { pushKey(SDLK_UP); }, true},
        {"status redraw", [] { pushEventType(STATUS_REDRAW_EVENT); }, true},
        {"key A up", [] { pushKey(SDLK_a, false); }, false},
        {"text input", [] { pushText("a"); }, false},
        {"nothing", [] {}, false},
    };
    for (const auto& c : cases) {
        // A cleared cell 0,0 is presented first, so the marker can reach the host only through a
        // present made inside the loop.
        screen.background = 0;
        screen.fillCells(0, 0, 1, 1);
        screen.present();
        c.push();
        pushQuit();
        // The quit from the previous case sets this flag, and a window shown while it is set
        // returns before its loop.
        QUIT_REQUESTED = false;
        PresentProbe window(&screen);
        window.show();
        // Key downs and the status redraw each present once handled; a key up, text input or the
        // quit alone do not.
        EXPECT_EQ(host.presentedPixel(5, 5) == PresentProbe::MARKER, c.presents) << c.event;
    }
}

TEST_F(OsdWindow, AQuitEventEndsTheLoopWithResultTrueAndSetsTheFlag)
{
    pushKey(SDLK_UP);
    pushQuit();
    pushKey(SDLK_DOWN);
    LoggingWindow window(&screen);
    window.show();
    EXPECT_TRUE(QUIT_REQUESTED);
    EXPECT_TRUE(window.result());
    // The Down queued after the quit is not read.
    EXPECT_EQ(window.log, std::vector<std::string>{"Up"});

    // A window shown after the quit request returns at once.
    LoggingWindow next(&screen);
    next.show();
    EXPECT_TRUE(next.log.empty());
    // The Down is still queued, so neither window read it.
    EXPECT_EQ(pendingEvents(SDL_KEYDOWN), 1);
}

TEST_F(OsdWindow, AWaitingWindowLeavesTheHostCoreIdle)
{
    // Nothing but a quit after 2 s: a loop that polls without waiting would
    // burn about 2 s of CPU time; the 10 ms waits take a few milliseconds.
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    {
        Watchdog twoSeconds(std::chrono::milliseconds(2000));
        LoggingWindow window(&screen);
        window.show();
        // The window ran until the watchdog acted, not on any earlier event.
        EXPECT_TRUE(twoSeconds.fired());
    }
    const double cpu = processCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_GE(wall, 1.9);
    // Under 30% of wall time leaves room for the watchdog and scheduling, far below the full 2 s a
    // spinning loop would use.
    EXPECT_LT(cpu, 0.3 * wall) << cpu << " s of CPU time in " << wall << " s";
}
