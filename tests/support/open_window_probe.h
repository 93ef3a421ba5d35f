// A look at a modal window while it is open: once the window's loop runs (it
// has taken a StagedScript marker, so the window is drawn whole), a copy of
// the Screen's buffer is taken under OSD_DRAW_LOCK, and then the script runs
// (it pushes the keys that go on and close the window). Call start() once the
// keys that open the window are queued and before the loop that reads them;
// `opening` pushes more of them first (the keys of a window that opens the
// one looked at).
#pragma once

#include "machine/screen.h"
#include "support/staged_script.h"

#include <functional>
#include <vector>

class OpenWindowProbe {
public:
    OpenWindowProbe(const Screen& screen, std::function<void()> script)
        : OpenWindowProbe(screen, [] {}, std::move(script))
    {
    }
    OpenWindowProbe(const Screen& screen, std::function<void()> opening, std::function<void()> script);

    void start() { stages.start(); }
    // Waits for the probe; true when it saw the window.
    bool saw() { return stages.finished(); }
    // After saw(): a Screen over the buffer as the open window left it.
    const Screen& shown() const { return view; }

private:
    std::vector<uint32_t> copy = std::vector<uint32_t>(Screen::WIDTH * Screen::HEIGHT, 0);
    Screen view{nullptr, nullptr, copy.data()};
    StagedScript stages;
};
