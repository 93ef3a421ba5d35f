// An X server of its own with a window manager on it: the program's real
// window gets a frame with a title bar and is placed, moved and made
// fullscreen by the manager, as on a desktop.
#pragma once

#include "support/background_process.h"
#include "support/virtual_display.h"
#include "support/x11_client.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

class ManagedDisplay {
public:
    // The Debian package and command of the window manager.
    static constexpr const char* WINDOW_MANAGER = "openbox";

    // Starts the server with the manager; their files go in folder.
    explicit ManagedDisplay(const std::string& folder);

    // Waits until the manager has taken the screen and takes requests:
    // while it starts it drops what it is sent, and a window whose map
    // request it dropped would never show.
    bool waitUntilManaged();
    // The display wrapper that runs a program on this server (for ProgramRun).
    std::vector<std::string> wrapper() const { return server.wrapper(); }
    X11Client& client() { return server.client(); }
    // Waits until the manager has done all it was asked before the call and
    // the window's program has read every event it was sent meanwhile: what
    // the program knows of its window is then what the server shows.
    ::testing::AssertionResult caughtUp(unsigned long window);
    // What the server and the manager wrote on their consoles.
    std::string console() const;

private:
    const std::string managerConsole;
    VirtualDisplay server;
    // Ends before the server.
    std::unique_ptr<BackgroundProcess> manager;
};
