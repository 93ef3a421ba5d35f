// The status worker's 50 ms steps in virtual time, for tests of a scrolling
// status line that do not wait for the clock.
//
// Step n stands for 50 n ms. Before each step the worker calls check (when
// set) with that time; at step parkAt it parks until it is stopped, and
// waitUntilParked() tells the test that it got there. parkUntilStopped is
// the step of a worker that must draw nothing: it returns once stopped.
#pragma once

#include "osd/status_bar_thread.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

class VirtualSteps {
public:
    int parkAt;
    std::function<void(int milliseconds)> check;
    std::atomic<bool> parked{false};

    explicit VirtualSteps(int parkAt) : parkAt(parkAt) {}

    StatusSleep sleep()
    {
        return [this](const std::atomic<bool>& running) { step(running); };
    }
    bool waitUntilParked() const
    {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!parked && std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return parked;
    }

private:
    int steps = 0; // the worker's own

    void step(const std::atomic<bool>& running)
    {
        if (check)
            check(steps * StatusBarThread::STEP_MILLISECONDS);
        if (steps == parkAt) {
            parked = true;
            while (running)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        ++steps;
    }
};

inline void parkUntilStopped(const std::atomic<bool>& running)
{
    while (running)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}
