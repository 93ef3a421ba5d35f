// Scripted tests of the modal windows.
//
// A window runs its own SDL loop, so a test pushes the whole script first
// (pushKey, pushText, pushQuit), then shows the window and checks what it left
// and the pixels at cell positions of the Screen. Keys carry both the key
// symbol (what the host layout prints on the key) and the scancode (where the
// key sits); pushKey(sym) takes the scancode SDL gives the symbol.
//
// WindowScriptTest is the fixture: a HeadlessScreen (dummy video driver,
// software renderer), the program-wide flags reset around each test, and a
// Watchdog that pushes SDL_QUIT after 30 s, so a loop that does not end fails
// its test instead of hanging; a test still stuck 30 s after that (a
// deadlock) aborts with a message. Tests that need longer rearm it.
//
// A box the window shows and puts away again (a question, an alert, a list
// over the window) is checked while it is up with WhenShown: a watcher thread
// that runs the next step of the script once the Screen shows its texts.
//
// cellsShowText compares the cells under a text with the same text drawn
// opaque (Screen::drawTextCell) into a scratch buffer: a row filled with a
// colour and then drawn transparent in another compares equal to the text
// drawn opaque in those two colours. GuardedPixels puts guard rows around a
// buffer to show that nothing is drawn outside it.
#pragma once

#include "machine/screen.h"
#include "osd/status_bar_thread.h"
#include "osd/titled_window.h"
#include "support/headless_screen.h"
#include "support/key_events.h"
#include "support/program_state.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The grey of the windows' header and status rows.
inline constexpr uint32_t GREY = OSD_TitledWindow::BAR_BACKGROUND;

// F10, the key that accepts the poke and upper-ROM lists.
inline void pushAccept() { pushKey(SDLK_F10); }

inline void pushKeys(std::initializer_list<SDL_Keycode> keys)
{
    for (const SDL_Keycode key : keys)
        pushKey(key);
}

inline void pushKeyTimes(SDL_Keycode key, int times)
{
    for (int i = 0; i < times; ++i)
        pushKey(key);
}

// One text-input event, as SDL sends for one typed character (UTF-8).
inline void pushText(const std::string& text)
{
    SDL_Event event{};
    event.type = SDL_TEXTINPUT;
    text.copy(event.text.text, sizeof event.text.text - 1);
    pushEvent(event);
}

// One text-input event per byte, as typing the ASCII text sends them.
inline void pushTyped(const std::string& text)
{
    for (const char c : text)
        pushText(std::string(1, c));
}

inline int pendingEvents(Uint32 type)
{
    SDL_PumpEvents();
    return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, type, type);
}

// Pushes SDL_QUIT once its time is up, unless destroyed first; aborts the
// process when it is still alive HANG_GRACE after that.
class Watchdog {
public:
    using Clock = std::chrono::steady_clock;
    static constexpr std::chrono::seconds HANG_GRACE{30};

    // Generous: under ThreadSanitizer on a loaded machine a test's windows can
    // take many times their usual time.
    explicit Watchdog(std::chrono::milliseconds quitAfter = std::chrono::seconds(30))
        : deadline(Clock::now() + quitAfter), thread(&Watchdog::watch, this)
    {
    }
    ~Watchdog()
    {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }
    Watchdog(const Watchdog&) = delete;
    Watchdog& operator=(const Watchdog&) = delete;

    bool fired() const { return firedFlag; }
    // Sets the time up to quitAfter from now.
    void rearm(std::chrono::milliseconds quitAfter)
    {
        {
            const std::lock_guard lock(mutex);
            deadline = Clock::now() + quitAfter;
        }
        wake.notify_all();
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    Clock::time_point deadline;
    bool stopping = false;
    std::atomic<bool> firedFlag{false};
    std::thread thread;

    void watch()
    {
        std::unique_lock lock(mutex);
        while (!stopping) {
            wake.wait_until(lock, deadline);
            if (stopping || Clock::now() < deadline)
                continue;
            if (firedFlag) {
                std::fprintf(stderr, "Watchdog: the test still runs %lld s after its quit: aborting\n",
                             static_cast<long long>(HANG_GRACE.count()));
                std::abort();
            }
            firedFlag = true;
            SDL_Event event{};
            event.type = SDL_QUIT;
            SDL_PushEvent(&event);
            deadline = Clock::now() + HANG_GRACE;
        }
    }
};

class WindowScriptTest : public ::testing::Test {
protected:
    HeadlessScreen host;
    Screen& screen = host.screen;
    Watchdog watchdog;

    void SetUp() override
    {
        resetProgramState();
        ASSERT_TRUE(host.ready()) << SDL_GetError();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
    void TearDown() override
    {
        EXPECT_FALSE(watchdog.fired()) << "the window did not end by itself";
        resetProgramState();
    }
};

// Pixels of a buffer as 0x00RRGGBB, row by row, WIDTH wide.
inline uint32_t pixelAt(const uint32_t* pixels, int x, int y) { return pixels[y * Screen::WIDTH + x]; }

// Pixel (dx, dy) of cell (column, row).
inline uint32_t cellPixel(const Screen& screen, int column, int row, int dx = 0, int dy = 0)
{
    return pixelAt(screen.pixels, column * Screen::CELL_WIDTH + dx, row * Screen::CELL_HEIGHT + dy);
}

// The glyphs the text draws: a 0xC3 pair is one.
inline int glyphCount(const std::string& text)
{
    int count = 0;
    for (size_t i = 0; i < text.size(); ++i, ++count)
        if (static_cast<unsigned char>(text[i]) == 0xC3)
            ++i;
    return count;
}

// The cells from (column, row) show the text in foreground on background.
inline ::testing::AssertionResult cellsShowText(const uint32_t* pixels, int column, int row, const std::string& text,
                                                uint32_t foreground, uint32_t background)
{
    if (column < 0 || row < 0 || row >= Screen::HEIGHT / Screen::CELL_HEIGHT)
        return ::testing::AssertionFailure() << "cell (" << column << ", " << row << ") is off the grid";
    // Drawn opaque, the text writes every pixel compared: the buffer is reused as it is.
    thread_local std::vector<uint32_t> scratch(Screen::WIDTH * Screen::HEIGHT);
    Screen drawn{nullptr, nullptr, scratch.data()};
    drawn.foreground = foreground;
    drawn.background = background;
    drawn.drawTextCell(static_cast<uint8_t>(column), static_cast<uint8_t>(row), text);
    const int left = column * Screen::CELL_WIDTH;
    const int top = row * Screen::CELL_HEIGHT;
    const int right = std::min(left + glyphCount(text) * Screen::CELL_WIDTH, Screen::WIDTH);
    for (int y = top; y < top + Screen::CELL_HEIGHT; ++y)
        for (int x = left; x < right; ++x)
            if (pixelAt(pixels, x, y) != pixelAt(scratch.data(), x, y))
                return ::testing::AssertionFailure()
                       << "\"" << text << "\" at cell (" << column << ", " << row << "): pixel (" << x << ", " << y
                       << ") is " << std::hex << pixelAt(pixels, x, y) << ", drawn text has "
                       << pixelAt(scratch.data(), x, y);
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult cellsShowText(const Screen& screen, int column, int row, const std::string& text,
                                                uint32_t foreground, uint32_t background)
{
    return cellsShowText(screen.pixels, column, row, text, foreground, background);
}

// Every pixel of width x height cells from (column, row) holds the colour.
inline ::testing::AssertionResult cellsHold(const Screen& screen, int column, int row, int width, int height,
                                            uint32_t colour)
{
    for (int y = row * Screen::CELL_HEIGHT; y < (row + height) * Screen::CELL_HEIGHT; ++y)
        for (int x = column * Screen::CELL_WIDTH; x < (column + width) * Screen::CELL_WIDTH; ++x)
            if (pixelAt(screen.pixels, x, y) != colour)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is " << std::hex
                                                     << pixelAt(screen.pixels, x, y) << ", not " << colour;
    return ::testing::AssertionSuccess();
}

// The border of a window of width x height cells at (column, row): two pixels
// just outside its cells on each side, with the cells inside it not in the
// border colour (the title row, which may share the colour, is not looked at).
inline ::testing::AssertionResult framedAt(const Screen& screen, int column, int row, int width, int height,
                                           uint32_t border)
{
    const int left = column * Screen::CELL_WIDTH - 2;
    const int right = (column + width) * Screen::CELL_WIDTH;
    const int top = row * Screen::CELL_HEIGHT - 2;
    const int bottom = (row + height) * Screen::CELL_HEIGHT;
    const int middleY = (row + 1) * Screen::CELL_HEIGHT + Screen::CELL_HEIGHT / 2;
    const int middleX = (column + width / 2) * Screen::CELL_WIDTH;
    const struct {
        int x, y;
        bool isBorder;
    } probes[] = {
        {left, middleY, true},        {left + 1, middleY, true}, {left + 2, middleY, false},
        {right - 1, middleY, false},  {right, middleY, true},    {right + 1, middleY, true},
        {middleX, top, true},         {middleX, top + 1, true},
        {middleX, bottom - 1, false}, {middleX, bottom, true},   {middleX, bottom + 1, true},
    };
    for (const auto& probe : probes)
        if ((pixelAt(screen.pixels, probe.x, probe.y) == border) != probe.isBorder)
            return ::testing::AssertionFailure()
                   << "window " << width << " x " << height << " at (" << column << ", " << row << "): pixel ("
                   << probe.x << ", " << probe.y << ") is " << std::hex << pixelAt(screen.pixels, probe.x, probe.y)
                   << (probe.isBorder ? ", not the border" : ", the border colour");
    return ::testing::AssertionSuccess();
}

// Text expected at a cell of the Screen, in its colours.
struct ShownText {
    int column;
    int row;
    std::string text;
    uint32_t foreground;
    uint32_t background;
};

// The step of a script that pushes these keys.
inline std::function<void()> pushing(std::vector<SDL_Keycode> keys)
{
    return [keys] {
        for (const SDL_Keycode key : keys)
            pushKey(key);
    };
}

// Watches the Screen from a thread of its own while a window runs: once it
// shows all the texts at once, it runs the next step of the script (pushes
// keys or text) and stops. The buffer is read under OSD_DRAW_LOCK, so between
// the window's drawing steps. A box that waits for this step is sure to be
// seen; one that never shows gets no keys, and the watchdog ends the test.
// Text typed into a line editor must come this way when an earlier editor
// of the script has ended: SDL drops pending text events when text input stops.
class WhenShown {
public:
    WhenShown(const Screen& screen, std::vector<ShownText> texts, std::function<void()> next)
        : thread([this, &screen, texts = std::move(texts), next = std::move(next)] {
              while (!stopping) {
                  if (allShown(screen, texts)) {
                      // Before the step: its keys may end the window, and
                      // the test then asks at once whether it was seen.
                      shown = true;
                      next();
                      return;
                  }
                  std::this_thread::sleep_for(std::chrono::milliseconds(2));
              }
          })
    {
    }
    ~WhenShown()
    {
        stopping = true;
        thread.join();
    }
    WhenShown(const WhenShown&) = delete;
    WhenShown& operator=(const WhenShown&) = delete;

    bool seen() const { return shown; }

private:
    std::atomic<bool> stopping{false};
    std::atomic<bool> shown{false};
    std::thread thread;

    static bool allShown(const Screen& screen, const std::vector<ShownText>& texts)
    {
        const std::lock_guard lock(OSD_DRAW_LOCK);
        for (const ShownText& shown : texts)
            if (!cellsShowText(screen, shown.column, shown.row, shown.text, shown.foreground, shown.background))
                return false;
        return true;
    }
};

// A 768 x 544 buffer with guard rows above and below it.
struct GuardedPixels {
    static constexpr uint32_t GUARD = 0x5A5A5A;
    static constexpr int GUARD_ROWS = 4;
    std::vector<uint32_t> storage =
        std::vector<uint32_t>(Screen::WIDTH * (Screen::HEIGHT + 2 * GUARD_ROWS), GUARD);

    uint32_t* pixels() { return storage.data() + Screen::WIDTH * GUARD_ROWS; }
    bool guardsIntact() const
    {
        const size_t guard = Screen::WIDTH * GUARD_ROWS;
        for (size_t i = 0; i < guard; ++i)
            if (storage[i] != GUARD || storage[storage.size() - 1 - i] != GUARD)
                return false;
        return true;
    }
};
