// An X server of the test's own (Xvfb) for the program's real window.
//
// The server picks a free display itself (-displayfd), so that tests run
// side by side never race for one, and keeps its screen in a file of its
// folder (-fbdir), where the test reads what the window shows. Held keys
// never repeat on it, for its whole life: it starts with auto-repeat off
// (-r), never resets (-noreset; a reset would undo what clients changed)
// and this object holds a connection to it throughout. It lasts as long as
// the object, which waits for it to end: a server started next in the same
// folder never has its screen file removed by this one going.
#pragma once

#include "support/background_process.h"
#include "support/x11_client.h"

#include <memory>
#include <string>
#include <vector>

class VirtualDisplay {
public:
    static constexpr int WIDTH = 1024;
    static constexpr int HEIGHT = 768;

    // Starts the server and waits until it takes connections; its
    // authority, console and screen files go in folder, made when missing.
    explicit VirtualDisplay(std::string folder);
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    // Whether the server runs, this object is connected and no key repeats.
    bool ready() { return x11 && x11->connected() && !x11->keyRepeatOn(); }
    // ":N", empty when the server did not start.
    const std::string& name() const { return display; }
    const std::string& authority() const { return authorityFile; }
    // The server's screen as a file (an XWD image).
    std::string screenFile() const { return folder + "/Xvfb_screen0"; }
    // The display wrapper that runs a program on this server (for ProgramRun).
    std::vector<std::string> wrapper() const;
    // The connection held for the server's life, for the test's own requests.
    X11Client& client() { return *x11; }
    // What the server wrote on its console.
    std::string console() const;

private:
    std::string folder;
    std::string authorityFile;
    std::string display;
    std::unique_ptr<BackgroundProcess> server;
    // Closed before the server ends.
    std::unique_ptr<X11Client> x11;
};
