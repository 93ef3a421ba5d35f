// Host events pushed into SDL's queue, as a user's key presses arrive there.
//
// Keys carry both the key symbol (what the host layout prints on the key)
// and the scancode (where the key sits); pushKey(sym) takes the scancode SDL
// gives the symbol. The event pump reads the right Alt key from SDL's
// modifier state when it handles an event, so an AltGr key is a pushed key
// with that state set (SDL_SetModState) around the pump's call.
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

inline void pushKey(SDL_Keycode sym, SDL_Scancode scancode, bool down = true, bool repeat = false)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = sym;
    event.key.keysym.scancode = scancode;
    pushEvent(event);
}

inline void pushKey(SDL_Keycode sym, bool down = true, bool repeat = false)
{
    pushKey(sym, SDL_GetScancodeFromKey(sym), down, repeat);
}
