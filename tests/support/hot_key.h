// A hot key as the user presses it: key down and key up pushed, with the
// right Alt key held when asked, and the event pump run once over MACHINE's
// keyboard. An action that opens a window takes the keys pushed between the
// hot key and the pump's run as its script:
//   pushHotKey(SDLK_F2); pushKey(SDLK_ESCAPE); runEventPump();
// or a staged script (pressHotKeyStaged), whose stages wait for the window.
#pragma once

#include "frontend/event_pump.h"
#include "support/key_events.h"
#include "support/staged_script.h"

#include <SDL.h>

#include <utility>

inline void pushHotKey(SDL_Keycode key, bool altGr = false)
{
    const SDL_Scancode scancode = SDL_GetScancodeFromKey(key);
    pushKey(key, scancode, true, false, altGr);
    pushKey(key, scancode, false, false, altGr);
}

inline void runEventPump() { pollEmulatorEvents(); }

inline void pressHotKey(SDL_Keycode key, bool altGr = false)
{
    pushHotKey(key, altGr);
    runEventPump();
}

// The hot key, with a staged script for the window its action opens; false
// when a stage of the script was not reached.
inline bool pressHotKeyStaged(SDL_Keycode key, bool altGr, ScriptStages stages)
{
    pushHotKey(key, altGr);
    StagedScript script(std::move(stages));
    script.start();
    runEventPump();
    return script.finished();
}
