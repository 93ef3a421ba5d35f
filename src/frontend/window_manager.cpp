#include "frontend/window_manager.h"

#include <SDL_syswm.h>

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)

// A request on a check window that has gone with its manager fails
// instead of ending the program, as Xlib's own handler would.
int ignoreRequestError(Display*, XErrorEvent*) { return 0; }

// The window a window's check property names, or None.
Window checkWindowNamedBy(Display* display, Window window, Atom check)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    Window named = None;
    if (XGetWindowProperty(display, window, check, 0, 1, False, XA_WINDOW, &type, &format, &count, &after, &data) ==
            Success &&
        data && format == 32 && count == 1)
        named = *reinterpret_cast<const Window*>(data);
    if (data)
        XFree(data);
    return named;
}

bool managerOnServer(Display* display)
{
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", False);
    XSync(display, False);
    const auto previous = XSetErrorHandler(ignoreRequestError);
    const Window manager = checkWindowNamedBy(display, DefaultRootWindow(display), check);
    const bool running = manager != None && checkWindowNamedBy(display, manager, check) == manager;
    XSync(display, False);
    XSetErrorHandler(previous);
    return running;
}

#endif

} // namespace

bool windowManagerRuns(SDL_Window* window)
{
#if defined(SDL_VIDEO_DRIVER_X11)
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window, &info) && info.subsystem == SDL_SYSWM_X11)
        return managerOnServer(info.info.x11.display);
#else
    (void)window;
#endif
    return true;
}
