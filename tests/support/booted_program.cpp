/*
 * Sets up the program-wide MACHINE and SCREEN around a booted machine and a display, and puts
 * everything back to start values when the object goes. pressKey queues a hot key and runs the
 * event pump. runWhileTyping runs frames until the auto typer finishes.
 */
#include "support/booted_program.h"

#include "basic/auto_typer.h"
#include "frontend/event_pump.h"
#include "frontend/program.h"
#include "support/booted_machine.h"
#include "support/hot_key.h"
#include "support/program_state.h"

#include <gtest/gtest.h>

namespace {


} // namespace

BootedProgram::BootedProgram(uint8_t romSet)
{
    resetProgramState();
    EXPECT_TRUE(display.ready()) << SDL_GetError();
    machine = bootMachine(romSet);
    MACHINE = machine.get();
    SCREEN = &display.screen;
}

BootedProgram::~BootedProgram()
{
    SDL_SetModState(KMOD_NONE);
    MACHINE = nullptr;
    SCREEN = nullptr;
    resetProgramState();
}

void BootedProgram::pressKey(SDL_Keycode key, bool altGr, const std::function<void()>& whileQueued)
{
    pushHotKey(key, altGr);
    // This runs while the key is queued but not yet handled by the pump.
    if (whileQueued)
        whileQueued();
    runEventPump();
}

bool BootedProgram::runWhileTyping(int maxFrames)
{
    // The loop stops when AUTO_TYPER is cleared; it returns false if the typer is still set after
    // maxFrames.
    for (int frame = 0; AUTO_TYPER && frame < maxFrames; ++frame) {
        machine->run(FRAME_MICROS);
        pollEmulatorEvents();
    }
    return !AUTO_TYPER;
}

std::string BootedProgram::notice() const
{
    return display.screen.message ? display.screen.message->text : "";
}

std::string clipboardText()
{
    std::string text;
    if (char* clipboard = SDL_GetClipboardText()) {
        text = clipboard;
        SDL_free(clipboard);
    }
    return text;
}
