// Whether a window manager looks after the desktop a window is on.
//
// SDL asks the window manager to make a window fullscreen; where none runs
// (an X server on its own) nobody does it, and SDL, believing the window
// now covers its display, draws the picture for the display's size into a
// window that kept its own. On X11 a manager is known by its check window
// (the root window's _NET_SUPPORTING_WM_CHECK names a window whose own
// property names itself); SDL's other video drivers carry fullscreen out
// themselves and count as managed.
#pragma once

#include <SDL.h>

bool windowManagerRuns(SDL_Window* window);
