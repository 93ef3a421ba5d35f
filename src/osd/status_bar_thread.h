// The worker that scrolls a status text too long for its window's status row.
//
// A titled window starts one when its status text is at least as long as the
// window is wide (OSD_TitledWindow::setStatus) and owns it. The worker leaves
// the row as the window drew it for 2 s, then every 400 ms draws the next
// window-wide slice of a ring made of the text, " | " and the text again, one
// character further each time and back to the start after the text's length,
// and posts STATUS_REDRAW_EVENT so that the window's loop presents the Screen.
//
// Its waits are steps of 50 ms; it tests `running` before each step, so stop()
// returns within one step, plus one slice when it was waiting for the next
// one (that slice is still drawn and posted). Tests hand in their own step
// (StatusSleep) to run the timing without waiting for it.
//
// Locking: OSD_DRAW_LOCK serialises the worker's slices with every drawing
// step and present of the window toolkit on the main thread. Take it with an
// OsdDrawStep for one step at a time, never around a call that may stop a
// worker (stop() joins it, and the worker needs the lock to finish a slice).
// The worker posts its event after releasing the lock; posting an SDL event is
// the only SDL call made off the main thread.
#pragma once

#include "machine/screen.h"

#include <SDL.h>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

extern std::mutex OSD_DRAW_LOCK;

// Holds OSD_DRAW_LOCK for one drawing step: `const OsdDrawStep step;`.
class OsdDrawStep {
    std::lock_guard<std::mutex> guard{OSD_DRAW_LOCK};
};

// Posted by the worker after each slice; only its type is meaningful.
inline constexpr Uint32 STATUS_REDRAW_EVENT = 0x3B2F;

// One 50 ms step of the worker's waits. It may return early once running is clear.
using StatusSleep = std::function<void(const std::atomic<bool>& running)>;
void sleepStatusStep(const std::atomic<bool>& running);

class StatusBarThread {
public:
    static constexpr int STEP_MILLISECONDS = 50;
    static constexpr int FIRST_WAIT_STEPS = 40;
    static constexpr int SLICE_WAIT_STEPS = 8;
    static constexpr uint32_t ROW_COLOUR = 0x8A8A8A;
    static constexpr uint32_t TEXT_COLOUR = 0x000000;

    Screen* screen;
    std::string text; // the ring
    uint8_t width;
    uint8_t x;
    uint8_t row; // absolute screen row
    uint8_t position = 0;
    uint8_t length; // of the status text alone
    std::thread thread;
    std::atomic<bool> running{false};
    StatusSleep sleep;

    StatusBarThread(Screen* screen, const std::string& status, uint8_t width, uint8_t x, uint8_t row,
                    StatusSleep sleep = sleepStatusStep);
    // Stops the worker when it still runs.
    ~StatusBarThread();
    StatusBarThread(const StatusBarThread&) = delete;
    StatusBarThread& operator=(const StatusBarThread&) = delete;

    void start();
    // Clears running and joins; never call it while holding OSD_DRAW_LOCK.
    void stop();
    // The thread body.
    void run();

private:
    // Up to `steps` steps; false when running was found clear.
    bool wait(int steps);
    void drawSlice();
};
