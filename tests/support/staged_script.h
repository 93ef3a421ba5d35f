// A window script pushed in stages.
//
// Most scripts go into SDL's queue whole before the window is shown. Some
// events must not arrive early: a line editor that ends turns text input off,
// which drops the typed text still queued for the next editor, and a look at
// an open window must wait until it is drawn. A StagedScript runs its first
// stage at start() on the caller's thread and each further stage on a thread
// of its own, once the loop reading the queue has taken a marker key pushed
// after the stage before (a key that no window, hot key or CPC key answers).
// Call start() once the events that open the window are queued.
#pragma once

#include <SDL.h>

#include <functional>
#include <thread>
#include <vector>

using ScriptStages = std::vector<std::function<void()>>;

class StagedScript {
public:
    static constexpr SDL_Keycode MARKER = SDLK_F13;

    explicit StagedScript(ScriptStages stages);
    ~StagedScript();
    StagedScript(const StagedScript&) = delete;
    StagedScript& operator=(const StagedScript&) = delete;

    void start();
    // Waits for the last stage; false when a marker was not taken in time
    // (the stages after it were not run).
    bool finished();

private:
    ScriptStages stages;
    std::thread thread;
    bool allRun = false;

    void run();
};
