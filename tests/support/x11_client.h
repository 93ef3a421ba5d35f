// A small X client for the tests that run the program in a real window
// (under xvfb-run): it finds the program's window by its title and talks to
// it as a window manager would.
#pragma once

#include <string>

class X11Client {
public:
    // Connects to the display with the given authority file (either may be empty).
    X11Client(const std::string& display, const std::string& authority);
    ~X11Client();
    X11Client(const X11Client&) = delete;
    X11Client& operator=(const X11Client&) = delete;

    bool connected() const { return display != nullptr; }
    // The window with this title among the screen's top-level windows, or 0.
    unsigned long findWindow(const std::string& title);
    // The request of a window manager's close button (WM_DELETE_WINDOW).
    bool requestClose(unsigned long window);
    // A window manager's ping (_NET_WM_PING): true when the window answers
    // within the given milliseconds, as a desktop expects of a live program.
    bool answersPing(unsigned long window, int milliseconds);

private:
    bool sendProtocolMessage(unsigned long window, const char* protocol, long stamp);

    struct _XDisplay* display = nullptr;
};
