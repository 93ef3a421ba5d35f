// A small X client for the tests that run the program in a real window
// (on a VirtualDisplay): it finds the program's window by its title and
// talks to it as a window manager would.
#pragma once

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

// A point on the screen, in the root window's pixels.
struct ScreenPoint {
    int x = 0;
    int y = 0;
    bool operator==(const ScreenPoint&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const ScreenPoint& point)
    {
        return out << "(" << point.x << ", " << point.y << ")";
    }
};

// A window's inside on the screen, in the root window's pixels.
struct ScreenArea {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenArea&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const ScreenArea& area)
    {
        return out << area.width << "x" << area.height << " at (" << area.x << ", " << area.y << ")";
    }
};

class X11Client {
public:
    // Connects to the display with the given authority file (either may be empty).
    X11Client(const std::string& display, const std::string& authority);
    ~X11Client();
    X11Client(const X11Client&) = delete;
    X11Client& operator=(const X11Client&) = delete;

    bool connected() const { return display != nullptr; }
    // The window with this title, or 0; under a window manager it sits
    // inside the manager's frame.
    unsigned long findWindow(const std::string& title);
    // Whether a window manager has taken the screen (_NET_SUPPORTING_WM_CHECK).
    bool windowManagerRunning();
    // The top-left outer corner of the frame a window manager put around the
    // window, once the window is shown in it (_NET_FRAME_EXTENTS set).
    std::optional<ScreenPoint> frameCorner(unsigned long window);
    // Where the window's inside is and how large, as the server has it.
    std::optional<ScreenArea> area(unsigned long window);
    // Whether the window manager shows the window fullscreen (_NET_WM_STATE).
    bool fullscreen(unsigned long window);
    // The request of a window manager's close button (WM_DELETE_WINDOW).
    bool requestClose(unsigned long window);
    // A window manager's ping (_NET_WM_PING): true when the window answers
    // within the given milliseconds, as a desktop expects of a live program.
    // A program answers once it has read every event sent to it before.
    bool answersPing(unsigned long window, int milliseconds);
    // True once the window manager has handled everything it was sent
    // before the call, within the given milliseconds: it answers a request
    // for the frame extents of a window of this client's own
    // (_NET_REQUEST_FRAME_EXTENTS) in its turn. Once it has, it also takes
    // what it is sent: it is past its start.
    bool windowManagerCaughtUp(int milliseconds);
    // Whether held keys repeat on the server.
    bool keyRepeatOn();
    // The key code of a key symbol ("Alt_R") on the server; 0 for none.
    unsigned keyCodeOf(const std::string& symbol);

private:
    // Waits up to the milliseconds for an event the test wants; the others are dropped.
    bool receive(int milliseconds, const std::function<bool(const union _XEvent&)>& wanted);
    bool sendProtocolMessage(unsigned long window, const char* protocol, long stamp);
    unsigned long findWindowBelow(unsigned long parent, const std::string& title);
    // The 32-bit items of a window property, empty when it is not set.
    std::vector<unsigned long> property(unsigned long window, const char* name, unsigned long type);

    struct _XDisplay* display = nullptr;
};
