#include "frontend/event_pump.h"

#include "basic/auto_typer.h"
#include "frontend/actions.h"
#include "frontend/key_actions.h"
#include "frontend/key_map.h"
#include "frontend/program.h"
#include "machine/machine.h"

#include <SDL.h>

#include <cstring>
#include <iostream>
#include <vector>

namespace {

constexpr const char* TYPING_STOPPED = "Typing stopped";
constexpr const char* NO_KEY_TAKEN = "the CPC took no key for 30 seconds, the rest of the text is not typed";

uint16_t scancodeOf(const SDL_KeyboardEvent& key)
{
    return static_cast<uint16_t>(SDL_GetScancodeFromKey(key.keysym.sym));
}

// The right Alt key as it was when the key went down or up, not when the
// event is read.
bool altGrHeld(const SDL_KeyboardEvent& key) { return (key.keysym.mod & KMOD_RALT) != 0; }

uint16_t hotKeyCodeOf(const SDL_KeyboardEvent& key)
{
    return static_cast<uint16_t>(altGrHeld(key) ? scancodeOf(key) + KEY_ALTGR : scancodeOf(key));
}

void handleKey(KeyboardMatrix& keyboard, const SDL_KeyboardEvent& key, bool pressed)
{
    if (pressed) {
        if (const auto hotkey = HOTKEY_MAP.find(hotKeyCodeOf(key)); hotkey != HOTKEY_MAP.end()) {
            if (hotkey->second) {
                const bool wasPaused = EMULATION_PAUSED;
                hotkey->second();
                if (!wasPaused && !EMULATION_PAUSED)
                    releaseUnheldKeys(keyboard);
            }
            return;
        }
    }
    if (!EMULATION_PAUSED && !altGrHeld(key))
        setMatrixKey(keyboard, scancodeOf(key), pressed);
}

// Takes the queued events of the types first to last; true when one was a quit.
bool takeEvents(uint32_t first, uint32_t last)
{
    constexpr int BATCH = 64;
    SDL_Event events[BATCH];
    bool quit = false;
    int count = 0;
    while ((count = SDL_PeepEvents(events, BATCH, SDL_GETEVENT, first, last)) > 0)
        for (int i = 0; i < count; ++i)
            quit = quit || events[i].type == SDL_QUIT;
    return quit;
}

// The Quit hot key among the keys that wait for the typing to end.
bool quitKeyWaiting()
{
    const int count = SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
    if (count <= 0)
        return false;
    std::vector<SDL_Event> keys(static_cast<std::size_t>(count));
    const int peeked = SDL_PeepEvents(keys.data(), count, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
    for (int i = 0; i < peeked; ++i) {
        const auto hotkey = HOTKEY_MAP.find(hotKeyCodeOf(keys[static_cast<std::size_t>(i)].key));
        if (hotkey != HOTKEY_MAP.end() && hotkey->second == onQuit)
            return true;
    }
    return false;
}

// One typing step, with the host heard: see the header.
void typeStep(KeyboardMatrix& keyboard)
{
    if (stepAutoTyper()) {
        std::cerr << TYPING_STOPPED << " (" << NO_KEY_TAKEN << ")" << std::endl;
        showNotice(TYPING_STOPPED);
    }
    SDL_PumpEvents();
    if (takeEvents(SDL_FIRSTEVENT, SDL_KEYDOWN - 1))
        QUIT_REQUESTED = true;
    takeEvents(SDL_KEYUP + 1, SDL_LASTEVENT);
    if (!QUIT_REQUESTED && quitKeyWaiting())
        onQuit();
    if (!QUIT_REQUESTED)
        return;
    AUTO_TYPER.reset();
    TURBO_SPEED = false;
    std::memset(keyboard.keys, 0, sizeof keyboard.keys);
}

// Nothing else draws the window while paused: a window that has changed
// size (F11) or has been uncovered shows the paused picture again.
void showPausedPicture(const SDL_WindowEvent& window)
{
    if (EMULATION_PAUSED && SCREEN &&
        (window.event == SDL_WINDOWEVENT_SIZE_CHANGED || window.event == SDL_WINDOWEVENT_EXPOSED))
        SCREEN->present();
}

} // namespace

void pollEmulatorEvents(KeyboardMatrix& keyboard)
{
    if (AUTO_TYPER && !EMULATION_PAUSED) {
        typeStep(keyboard);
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
        case SDL_WINDOWEVENT:
            showPausedPicture(event.window);
            break;
        default:
            break;
        }
    }
}

void pollEmulatorEvents() { pollEmulatorEvents(MACHINE->keyboard); }
