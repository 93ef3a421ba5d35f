// The actions over a machine without ROMs and a Screen without renderer, on
// SDL's dummy video driver; MACHINE and SCREEN point at them, and the
// program-wide state starts and ends at its start values.
#pragma once

#include "frontend/program.h"
#include "machine/machine.h"
#include "support/program_state.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

class ActionFixture : public ::testing::Test {
protected:
    std::unique_ptr<Machine> machine;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(Screen::WIDTH * Screen::HEIGHT, 0);
    std::unique_ptr<Screen> screen;

    void SetUp() override
    {
        resetProgramState();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        SDL_SetModState(KMOD_NONE);
        machine = std::make_unique<Machine>();
        machine->reset();
        screen = std::make_unique<Screen>(nullptr, nullptr, pixels.data());
        MACHINE = machine.get();
        SCREEN = screen.get();
    }
    void TearDown() override
    {
        SDL_SetModState(KMOD_NONE);
        MACHINE = nullptr;
        SCREEN = nullptr;
        resetProgramState();
        SDL_Quit();
    }

    // The transient notice on the screen, empty without one.
    std::string notice() const { return screen->message ? screen->message->text : ""; }
};
