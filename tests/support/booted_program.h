// A CPC booted from the real firmware and published as the program's
// MACHINE, with a headless Screen as SCREEN, so that actions run from the
// event pump as they do in the program: a hot key pushed as an SDL event,
// the event pump called once per emulated frame.
#pragma once

#include "machine/machine.h"
#include "support/headless_screen.h"

#include <SDL.h>

#include <functional>
#include <memory>
#include <string>

struct BootedProgram {
    HeadlessScreen display;
    std::unique_ptr<Machine> machine;

    explicit BootedProgram(uint8_t romSet = DEFAULT_ROM_SET);
    ~BootedProgram();
    BootedProgram(const BootedProgram&) = delete;
    BootedProgram& operator=(const BootedProgram&) = delete;

    // Presses and releases the key, with the right Alt key held when asked,
    // and runs the event pump once; whileQueued runs between the push and the
    // pump (to queue the keys of the window the key opens, or start a probe).
    void pressKey(SDL_Keycode key, bool altGr, const std::function<void()>& whileQueued = {});
    // Runs one emulated frame and the event pump after it until no typer
    // is left; false when one is still typing after maxFrames.
    bool runWhileTyping(int maxFrames = 10'000);
    // The transient notice on SCREEN, or "".
    std::string notice() const;
};

// The host clipboard's text ("" when there is none).
std::string clipboardText();
