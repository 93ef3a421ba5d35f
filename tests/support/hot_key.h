// A hot key as the user presses it: key down and key up pushed, the right
// Alt key held around them when asked, and the event pump run once over
// MACHINE's keyboard. An action that opens a window takes the events pushed
// after these as its script.
#pragma once

#include "frontend/event_pump.h"
#include "support/key_events.h"

#include <SDL.h>

inline void pressHotKey(SDL_Keycode key, bool altGr = false)
{
    SDL_SetModState(altGr ? KMOD_RALT : KMOD_NONE);
    pushKey(key, true);
    pushKey(key, false);
    pollEmulatorEvents();
    SDL_SetModState(KMOD_NONE);
}
