/*
 * Runs the worker that scrolls a long status text. start() launches run() on its own thread. run()
 * waits in steps through the injected sleep, draws one slice under OSD_DRAW_LOCK and posts a
 * redraw event, then moves one character on. stop() clears running and joins, so it must be called
 * without holding the lock that drawSlice() takes.
 */
#include "osd/status_bar_thread.h"

#include <chrono>

std::mutex OSD_DRAW_LOCK;

void sleepStatusStep(const std::atomic<bool>&)
{
    std::this_thread::sleep_for(std::chrono::milliseconds(StatusBarThread::STEP_MILLISECONDS));
}

StatusBarThread::StatusBarThread(Screen* screen, const std::string& status, uint8_t width, uint8_t x, uint8_t row,
                                 StatusSleep sleep)
    : screen(screen), text(status + " | " + status), width(width), x(x), row(row),
      length(static_cast<uint8_t>(status.size())), sleep(std::move(sleep))
{
}

StatusBarThread::~StatusBarThread() { stop(); }

void StatusBarThread::start()
{
    running = true;
    thread = std::thread(&StatusBarThread::run, this);
}

void StatusBarThread::stop()
{
    running.exchange(false);
    if (thread.joinable())
        thread.join();
}

bool StatusBarThread::wait(int steps)
{
    for (int step = 0; step < steps; ++step) {
        if (!running)
            return false;
        // The sleep is handed running so that it can cut its step short once stop() clears it.
        sleep(running);
    }
    return true;
}

void StatusBarThread::run()
{
    if (!wait(FIRST_WAIT_STEPS))
        return;
    while (running) {
        // A stop during this wait still lets the slice below be drawn.
        wait(SLICE_WAIT_STEPS);
        drawSlice();
        SDL_Event event{};
        event.type = STATUS_REDRAW_EVENT;
        SDL_PushEvent(&event);
        ++position;
    }
}

void StatusBarThread::drawSlice()
{
    // Position wraps at the status length, not the ring length, so the slices starting inside the
    // repeated copy are never drawn twice.
    if (position >= length)
        position = 0;
    const std::string slice = text.substr(position, width);
    const OsdDrawStep step;
    screen->background = ROW_COLOUR;
    screen->fillCells(x, row, width, 1);
    screen->foreground = TEXT_COLOUR;
    screen->drawText(static_cast<uint16_t>(x * Screen::CELL_WIDTH), static_cast<uint16_t>(row * Screen::CELL_HEIGHT),
                     slice);
}
