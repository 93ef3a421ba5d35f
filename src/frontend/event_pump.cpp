#include "frontend/event_pump.h"

#include "basic/auto_typer.h"
#include "frontend/actions.h"
#include "frontend/host_keys.h"
#include "frontend/key_actions.h"
#include "frontend/key_map.h"
#include "frontend/program.h"
#include "machine/machine.h"

#include <SDL.h>

#include <cstring>
#include <iostream>
#include <utility>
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

bool isHotKey(const SDL_KeyboardEvent& key) { return HOTKEY_MAP.count(hotKeyCodeOf(key)) != 0; }

// The key-down of a key that presses its matrix key, unless the emulation is paused.
bool pressesMatrixKey(const SDL_Event& event)
{
    return event.type == SDL_KEYDOWN && !event.key.repeat && !altGrHeld(event.key) && !isHotKey(event.key);
}

void handleKey(const SDL_KeyboardEvent& key, bool pressed)
{
    if (pressed) {
        if (const auto hotkey = HOTKEY_MAP.find(hotKeyCodeOf(key)); hotkey != HOTKEY_MAP.end()) {
            if (hotkey->second) {
                const bool wasPaused = EMULATION_PAUSED;
                hotkey->second();
                if (!wasPaused && !EMULATION_PAUSED)
                    HOST_KEYS.releaseUnheld();
            }
            return;
        }
        // The CPC repeats a held key itself.
        if (key.repeat)
            return;
    }
    if (EMULATION_PAUSED || altGrHeld(key))
        return;
    if (pressed)
        HOST_KEYS.press(scancodeOf(key));
    else
        HOST_KEYS.release(scancodeOf(key));
}

// Nothing else draws the window while paused: a window that has changed
// size (F11) or has been uncovered shows the paused picture again.
void showPausedPicture(const SDL_WindowEvent& window)
{
    if (EMULATION_PAUSED && SCREEN &&
        (window.event == SDL_WINDOWEVENT_SIZE_CHANGED || window.event == SDL_WINDOWEVENT_EXPOSED))
        SCREEN->present();
}

void handleEvent(const SDL_Event& event)
{
    switch (event.type) {
    case SDL_KEYDOWN:
        handleKey(event.key, true);
        break;
    case SDL_KEYUP:
        handleKey(event.key, false);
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

// Handles the queued events that are no key events; the keys stay queued.
void takeOtherEvents()
{
    constexpr int BATCH = 64;
    SDL_Event events[BATCH];
    for (const auto& [first, last] : {std::pair<uint32_t, uint32_t>{SDL_FIRSTEVENT, SDL_KEYDOWN - 1},
                                      std::pair<uint32_t, uint32_t>{SDL_KEYUP + 1, SDL_LASTEVENT}}) {
        int count = 0;
        while ((count = SDL_PeepEvents(events, BATCH, SDL_GETEVENT, first, last)) > 0)
            for (int i = 0; i < count; ++i)
                handleEvent(events[i]);
    }
}

// The Quit hot key among the keys that wait.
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

// The host heard while its keys wait: the other events handled, and the
// Quit hot key among the keys.
void hearHost()
{
    SDL_PumpEvents();
    takeOtherEvents();
    if (!QUIT_REQUESTED && quitKeyWaiting())
        onQuit();
}

// One typing step, with the host heard: see the header.
void typeStep(KeyboardMatrix& keyboard)
{
    const bool gaveUp = stepAutoTyper();
    if (gaveUp) {
        std::cerr << TYPING_STOPPED << " (" << NO_KEY_TAKEN << ")" << std::endl;
        showNotice(TYPING_STOPPED);
    }
    hearHost();
    // A CPC that took no key for so long would not take them paced either.
    if (!AUTO_TYPER && !gaveUp && SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP) > 0)
        HOST_KEYS.startPacing();
    if (!QUIT_REQUESTED)
        return;
    AUTO_TYPER.reset();
    TURBO_SPEED = false;
    std::memset(keyboard.keys, 0, sizeof keyboard.keys);
}

// The keys that waited for a typing, and those pressed behind them, one at
// a time as the CPC takes them; the other events at once.
void pacedEvents()
{
    hearHost();
    SDL_Event event;
    while (!QUIT_REQUESTED && !EMULATION_PAUSED && !AUTO_TYPER && HOST_KEYS.pacing()) {
        if (SDL_PeepEvents(&event, 1, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP) != 1) {
            HOST_KEYS.stopPacing();
            return;
        }
        if (!HOST_KEYS.nextKeyMayCome(pressesMatrixKey(event)) ||
            SDL_PeepEvents(&event, 1, SDL_GETEVENT, SDL_KEYDOWN, SDL_KEYUP) != 1)
            return;
        handleEvent(event);
    }
}

} // namespace

void pollEmulatorEvents(KeyboardMatrix& keyboard)
{
    HOST_KEYS.bind(keyboard);
    if (AUTO_TYPER && !EMULATION_PAUSED) {
        typeStep(keyboard);
        return;
    }
    if (HOST_KEYS.pacing() && !EMULATION_PAUSED) {
        pacedEvents();
        return;
    }
    SDL_Event event;
    while (SDL_PollEvent(&event))
        handleEvent(event);
}

void pollEmulatorEvents() { pollEmulatorEvents(MACHINE->keyboard); }
