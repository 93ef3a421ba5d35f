#include "support/x11_client.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// The server goes when the program under test ends: a lost connection must
// not end the test process, as Xlib's own handlers would.
int ignoreLostConnection(Display*) { return 0; }
void keepRunning(Display*, void*) {}

} // namespace

X11Client::X11Client(const std::string& displayName, const std::string& authority)
{
    if (!authority.empty())
        setenv("XAUTHORITY", authority.c_str(), 1);
    XSetIOErrorHandler(ignoreLostConnection);
    display = XOpenDisplay(displayName.empty() ? nullptr : displayName.c_str());
    if (display)
        XSetIOErrorExitHandler(display, keepRunning, nullptr);
}

X11Client::~X11Client()
{
    if (display)
        XCloseDisplay(display);
}

unsigned long X11Client::findWindow(const std::string& title)
{
    if (!display)
        return 0;
    Window root = 0, parent = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(display, DefaultRootWindow(display), &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name)
                found = children[i];
            XFree(name);
        }
    }
    if (children)
        XFree(children);
    return found;
}

bool X11Client::sendProtocolMessage(unsigned long window, const char* protocol, long stamp)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, protocol, False));
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(window);
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    XFlush(display);
    return sent;
}

bool X11Client::requestClose(unsigned long window)
{
    return display && window && sendProtocolMessage(window, "WM_DELETE_WINDOW", CurrentTime);
}

bool X11Client::answersPing(unsigned long window, int milliseconds)
{
    if (!display || !window)
        return false;
    // The answer goes to the root window, where a window manager listens.
    const Window root = DefaultRootWindow(display);
    XSelectInput(display, root, SubstructureNotifyMask);
    static long stamp = 1000;
    const long sent = ++stamp;
    if (!sendProtocolMessage(window, "_NET_WM_PING", sent))
        return false;
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == ping &&
                event.xclient.data.l[1] == sent)
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
