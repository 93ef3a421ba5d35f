// An Xvfb server of its own with a window manager on it: the program's real
// window gets a frame with a title bar and is placed, moved and made
// fullscreen by the manager, as on a desktop.
#pragma once

#include "support/x11_client.h"

#include <memory>
#include <string>
#include <vector>

#include <sys/types.h>

class ManagedDisplay {
public:
    // The Debian package and command of the window manager.
    static constexpr const char* WINDOW_MANAGER = "openbox";

    // Starts the server with the manager; its own files go in folder.
    explicit ManagedDisplay(std::string folder);
    // Ends the manager, which ends the server.
    ~ManagedDisplay();
    ManagedDisplay(const ManagedDisplay&) = delete;
    ManagedDisplay& operator=(const ManagedDisplay&) = delete;

    // Waits until the manager has taken the screen.
    bool waitUntilManaged();
    // The display wrapper that runs a program on this server (for ProgramRun).
    std::vector<std::string> wrapper() const;
    // Connected once waitUntilManaged has succeeded.
    X11Client& client() { return *x11; }
    // What the server and the manager wrote on their console.
    std::string console() const;

private:
    std::string folder;
    pid_t pid = -1;
    std::unique_ptr<X11Client> x11;
};
