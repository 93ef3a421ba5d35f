#include "frontend/event_pump.h"

#include "basic/auto_typer.h"
#include "frontend/key_actions.h"
#include "frontend/key_map.h"
#include "machine/machine.h"

#include <SDL.h>

namespace {

void handleKey(KeyboardMatrix& keyboard, const SDL_KeyboardEvent& key, bool pressed)
{
    const uint16_t scancode = static_cast<uint16_t>(SDL_GetScancodeFromKey(key.keysym.sym));
    const bool altGr = (SDL_GetModState() & KMOD_RALT) != 0;
    if (pressed) {
        const uint16_t keyCode = static_cast<uint16_t>(altGr ? scancode + KEY_ALTGR : scancode);
        if (const auto hotkey = HOTKEY_MAP.find(keyCode); hotkey != HOTKEY_MAP.end()) {
            if (hotkey->second) {
                const bool wasPaused = EMULATION_PAUSED;
                hotkey->second();
                if (!wasPaused && !EMULATION_PAUSED)
                    releaseUnheldKeys(keyboard);
            }
            return;
        }
    }
    if (!EMULATION_PAUSED && !altGr)
        setMatrixKey(keyboard, scancode, pressed);
}

} // namespace

void pollEmulatorEvents(KeyboardMatrix& keyboard)
{
    if (AUTO_TYPER) {
        stepAutoTyper();
        return;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
        case SDL_KEYDOWN:
            handleKey(keyboard, event.key, true);
            break;
        case SDL_KEYUP:
            handleKey(keyboard, event.key, false);
            break;
        case SDL_QUIT:
            QUIT_REQUESTED = true;
            break;
        default:
            break;
        }
    }
}

void pollEmulatorEvents() { pollEmulatorEvents(MACHINE->keyboard); }
