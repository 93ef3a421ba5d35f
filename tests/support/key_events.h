// Host events pushed into SDL's queue, as a user's key presses arrive there.
//
// The event pump reads the right Alt key from SDL's modifier state when it
// handles an event, so an AltGr key is a pushed key with that state set
// (SDL_SetModState) around the pump's call.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>

inline void pushKey(SDL_Keycode key, bool down, bool repeat = false)
{
    SDL_Event event{};
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.repeat = repeat ? 1 : 0;
    event.key.keysym.sym = key;
    event.key.keysym.scancode = SDL_GetScancodeFromKey(key);
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}

inline void pushQuit()
{
    SDL_Event event{};
    event.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&event), 1) << SDL_GetError();
}
