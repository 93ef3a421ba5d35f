// A hot key as the user presses it: key down and key up pushed, and the
// event pump run once over MACHINE's keyboard with the right Alt key held
// when asked. An action that opens a window takes the keys pushed between
// the hot key and the pump's run as its script:
//   pushHotKey(SDLK_F2); pushKey(SDLK_ESCAPE); runEventPump();
#pragma once

#include "frontend/event_pump.h"
#include "support/key_events.h"

#include <SDL.h>

inline void pushHotKey(SDL_Keycode key)
{
    pushKey(key, true);
    pushKey(key, false);
}

inline void runEventPump(bool altGr = false)
{
    SDL_SetModState(altGr ? KMOD_RALT : KMOD_NONE);
    pollEmulatorEvents();
    SDL_SetModState(KMOD_NONE);
}

inline void pressHotKey(SDL_Keycode key, bool altGr = false)
{
    pushHotKey(key);
    runEventPump(altGr);
}
