// Host events pushed into SDL's queue, as a user's key presses arrive there.
//
// Keys carry both the key symbol (what the host layout prints on the key)
// and the scancode (where the key sits); pushKey(sym) takes the scancode SDL
// gives the symbol. An AltGr key carries the right Alt key in its own
// modifier state, as SDL gives it to a key pressed or released while AltGr
// is held; the event pump reads it from there.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

inline void pushEvent(SDL_Event event)
{
    if (SDL_PushEvent(&event) != 1)
        ADD_FAILURE() << "SDL_PushEvent: " << SDL_GetError();
}

inline void pushEventType(Uint32 type)
{
    SDL_Event event{};
    event.type = type;
    pushEvent(event);
}

inline void pushQuit() { pushEventType(SDL_QUIT); }

inline void pushKey(SDL_Keycode sym, SDL_Scancode scancode, bool down = true, bool repeat = false,
                    bool altGr = false)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = sym;
    event.key.keysym.scancode = scancode;
    event.key.keysym.mod = altGr ? KMOD_RALT : KMOD_NONE;
    pushEvent(event);
}

inline void pushKey(SDL_Keycode sym, bool down = true, bool repeat = false)
{
    pushKey(sym, SDL_GetScancodeFromKey(sym), down, repeat);
}

// The key pressed or released with AltGr held.
inline void pushAltGrKey(SDL_Keycode sym, bool down = true, bool repeat = false)
{
    pushKey(sym, SDL_GetScancodeFromKey(sym), down, repeat, true);
}
