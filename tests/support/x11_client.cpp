/*
 * Opens one Xlib connection at construction and answers every later query through it; a failed
 * connection leaves it null, and each public method guards on that and gives back its empty answer
 * (0, false or nothing). The handlers are set before connecting so that a lost server or a request
 * on a window that has gone leaves the test process running. Window-manager queries are built on
 * property, which reads a window's 32-bit items. Messages leave through sendProtocolMessage and
 * answers come back through receive, which polls the queue until a test predicate matches.
 * answersPing and windowManagerCaughtUp pair the two.
 */
#include "support/x11_client.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <chrono>
#include <cstdlib>
#include <thread>

namespace {

// A server that goes first (ended with its test, or killed) must not end
// the test process, as Xlib's own handlers would.
int ignoreLostConnection(Display*) { return 0; }
// Stands in for the exit Xlib would make after a lost connection; it can only be set once a
// display is open.
void keepRunning(Display*, void*) {}
// Windows come and go while the tree is read (a window manager's among
// them): a request on one that has gone fails instead of ending the test.
int ignoreRequestError(Display*, XErrorEvent*) { return 0; }

} // namespace

X11Client::X11Client(const std::string& displayName, const std::string& authority)
{
    // Xlib reads XAUTHORITY while connecting, so it must be set first; it stays overwritten for
    // the whole process, and an empty argument keeps the inherited value.
    if (!authority.empty())
        setenv("XAUTHORITY", authority.c_str(), 1);
    // Both handlers are process-wide and are in place before the connection, so a failure while
    // opening is covered too.
    XSetIOErrorHandler(ignoreLostConnection);
    XSetErrorHandler(ignoreRequestError);
    // A null name makes Xlib take the DISPLAY environment variable.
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
    return display ? findWindowBelow(DefaultRootWindow(display), title) : 0;
}

// Depth-first in the order XQueryTree lists children (bottom of the stack first); each child's own
// name is checked before its subtree, and the walk stops at the first match.
unsigned long X11Client::findWindowBelow(unsigned long parent, const std::string& title)
{
    Window root = 0, above = 0;
    Window* children = nullptr;
    unsigned int count = 0;
    // A window that vanished mid-walk makes the query fail, and the error handler keeps that from
    // ending the test, so its branch just yields 0.
    if (!XQueryTree(display, parent, &root, &above, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* name = nullptr;
        if (XFetchName(display, children[i], &name) && name) {
            if (title == name)
                found = children[i];
            XFree(name);
        }
        if (!found)
            found = findWindowBelow(children[i], title);
    }
    // XQueryTree can hand back no array when there are no children.
    if (children)
        XFree(children);
    return found;
}

std::vector<unsigned long> X11Client::property(unsigned long window, const char* name, unsigned long type)
{
    Atom actualType = 0;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::vector<unsigned long> items;
    // Reads at most 64 items from offset 0, so longer properties come back cut short; a missing
    // property, another type or another format gives an empty list. Xlib delivers format-32 items
    // in memory as longs, which is why the data is read as unsigned long.
    if (XGetWindowProperty(display, window, XInternAtom(display, name, False), 0, 64, False, type, &actualType,
                           &format, &count, &after, &data) == Success &&
        data && format == 32) {
        const auto* values = reinterpret_cast<const unsigned long*>(data);
        items.assign(values, values + count);
    }
    if (data)
        XFree(data);
    return items;
}

bool X11Client::windowManagerRunning()
{
    // A window manager sets this on the root window; an empty list means none has taken the
    // screen.
    return display && !property(DefaultRootWindow(display), "_NET_SUPPORTING_WM_CHECK", XA_WINDOW).empty();
}

std::optional<ScreenPoint> X11Client::frameCorner(unsigned long window)
{
    // Frame extents are four numbers (left, right, top, bottom); until a manager has set them, the
    // window has no frame to measure.
    if (!display || !window || property(window, "_NET_FRAME_EXTENTS", XA_CARDINAL).size() != 4)
        return std::nullopt;
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(display, window, &attributes) || attributes.map_state != IsViewable)
        return std::nullopt;
    // The frame is the window's ancestor that sits on the root window.
    Window frame = window;
    // Climbs the parents until the one whose parent is the root; a window that is itself a child
    // of the root ends as frame == window and is reported as unframed.
    for (;;) {
        Window root = 0, parent = 0;
        Window* children = nullptr;
        unsigned int count = 0;
        if (!XQueryTree(display, frame, &root, &parent, &children, &count))
            return std::nullopt;
        if (children)
            XFree(children);
        if (parent == root)
            break;
        frame = parent;
    }
    if (frame == window || !XGetWindowAttributes(display, frame, &attributes))
        return std::nullopt;
    // A child of the root has x and y relative to the root, which are screen pixels.
    return ScreenPoint{attributes.x, attributes.y};
}

std::optional<ScreenArea> X11Client::area(unsigned long window)
{
    XWindowAttributes attributes;
    if (!display || !window || !XGetWindowAttributes(display, window, &attributes))
        return std::nullopt;
    int x = 0, y = 0;
    Window child = 0;
    // Translating the window's own (0, 0) to the root gives its inside's corner on the screen
    // however deeply a frame nests it.
    if (!XTranslateCoordinates(display, window, DefaultRootWindow(display), 0, 0, &x, &y, &child))
        return std::nullopt;
    return ScreenArea{x, y, attributes.width, attributes.height};
}

bool X11Client::fullscreen(unsigned long window)
{
    if (!display || !window)
        return false;
    const Atom state = XInternAtom(display, "_NET_WM_STATE_FULLSCREEN", False);
    // The state is a list of atoms; fullscreen holds when any one of them is the fullscreen atom.
    for (const unsigned long item : property(window, "_NET_WM_STATE", XA_ATOM))
        if (item == state)
            return true;
    return false;
}

bool X11Client::sendProtocolMessage(unsigned long window, const char* protocol, long stamp)
{
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    // WM_PROTOCOLS layout: the protocol's atom first, then the time stamp; the window in the third
    // slot is what a ping echoes back. With no event mask the event goes to the client that
    // created the window.
    event.xclient.data.l[0] = static_cast<long>(XInternAtom(display, protocol, False));
    event.xclient.data.l[1] = stamp;
    event.xclient.data.l[2] = static_cast<long>(window);
    const bool sent = XSendEvent(display, window, False, NoEventMask, &event) != 0;
    // Flushes so the message leaves now rather than with the next request.
    XFlush(display);
    return sent;
}

bool X11Client::requestClose(unsigned long window)
{
    return display && window && sendProtocolMessage(window, "WM_DELETE_WINDOW", CurrentTime);
}

bool X11Client::receive(int milliseconds, const std::function<bool(const XEvent&)>& wanted)
{
    // Polls every 10 ms; events that are not wanted are taken off the queue and lost, while those
    // behind a match stay queued. A wait of 0 or less returns false without reading anything.
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    while (std::chrono::steady_clock::now() < end) {
        while (XPending(display)) {
            XEvent event;
            XNextEvent(display, &event);
            if (wanted(event))
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}

bool X11Client::answersPing(unsigned long window, int milliseconds)
{
    if (!display || !window)
        return false;
    // The answer goes to the root window, where a window manager listens.
    const Window root = DefaultRootWindow(display);
    // A client answers a ping by sending it to the root window, so this client must listen for
    // substructure events there to see the reply.
    XSelectInput(display, root, SubstructureNotifyMask);
    // Shared by all calls, so each ping carries a fresh stamp (1001 for the first) and a late
    // reply to an earlier ping does not match.
    static long stamp = 1000;
    const long sent = ++stamp;
    if (!sendProtocolMessage(window, "_NET_WM_PING", sent))
        return false;
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    return receive(milliseconds, [&](const XEvent& event) {
        return event.type == ClientMessage && static_cast<Atom>(event.xclient.data.l[0]) == ping &&
               event.xclient.data.l[1] == sent;
    });
}

bool X11Client::windowManagerCaughtUp(int milliseconds)
{
    if (!display)
        return false;
    const Window root = DefaultRootWindow(display);
    // A 1×1 window that is never mapped; the manager answers the request by setting
    // _NET_FRAME_EXTENTS on it, which PropertyChangeMask delivers.
    const Window probe = XCreateSimpleWindow(display, root, 0, 0, 1, 1, 0, 0, 0);
    XSelectInput(display, probe, PropertyChangeMask);
    XEvent request{};
    request.xclient.type = ClientMessage;
    request.xclient.window = probe;
    request.xclient.message_type = XInternAtom(display, "_NET_REQUEST_FRAME_EXTENTS", False);
    request.xclient.format = 32;
    const Atom extents = XInternAtom(display, "_NET_FRAME_EXTENTS", False);
    const auto answer = [&](const XEvent& event) {
        return event.type == PropertyNotify && event.xproperty.window == probe && event.xproperty.atom == extents;
    };
    // A manager still starting drops what it is sent: the request goes
    // again until it is answered.
    constexpr int RESEND_MILLISECONDS = 100;
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    bool answered = false;
    do {
        // Sent to the root with both substructure masks, the way a window manager receives client
        // requests. Each round waits 100 ms, so 1000 ms allows about ten sends, and at least one
        // send is made even for 0 ms.
        XSendEvent(display, root, False, SubstructureRedirectMask | SubstructureNotifyMask, &request);
        XFlush(display);
        answered = receive(RESEND_MILLISECONDS, answer);
    } while (!answered && std::chrono::steady_clock::now() < end);
    // The probe is destroyed whether or not an answer came.
    XDestroyWindow(display, probe);
    XFlush(display);
    return answered;
}

bool X11Client::keyRepeatOn()
{
    if (!display)
        return false;
    XKeyboardState state{};
    XGetKeyboardControl(display, &state);
    // This is the server-wide setting only.
    return state.global_auto_repeat == AutoRepeatModeOn;
}

unsigned X11Client::keyCodeOf(const std::string& symbol)
{
    const KeySym key = XStringToKeysym(symbol.c_str());
    // An unknown name gives NoSymbol and so 0; a known symbol that no key produces also gives 0
    // from XKeysymToKeycode.
    return display && key != NoSymbol ? XKeysymToKeycode(display, key) : 0;
}
