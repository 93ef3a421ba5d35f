#include "frontend/event_pump.h"

#include "basic/auto_typer.h"
#include "frontend/key_actions.h"
#include "support/key_events.h"
#include "support/program_state.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

class EventPumpTest : public ::testing::Test {
protected:
    KeyboardMatrix keyboard;
    Memory memory;
    bool ready = false;

    void SetUp() override
    {
        resetProgramState();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        ready = SDL_Init(SDL_INIT_VIDEO) == 0;
        ASSERT_TRUE(ready) << SDL_GetError();
        SDL_SetModState(KMOD_NONE);
    }
    void TearDown() override
    {
        SDL_SetModState(KMOD_NONE);
        SDL_Quit();
        resetProgramState();
    }

    bool anyKeyDown() const
    {
        for (const uint8_t key : keyboard.keys)
            if (key)
                return true;
        return false;
    }
};

} // namespace

TEST_F(EventPumpTest, HostKeyPressesAndReleasesItsMatrixKey)
{
    pushKey(SDLK_q, true);
    pollEmulatorEvents(keyboard);
    EXPECT_EQ(keyboard.keys[67], 0x08);
    pushKey(SDLK_q, false);
    pollEmulatorEvents(keyboard);
    EXPECT_EQ(keyboard.keys[67], 0);
}

TEST_F(EventPumpTest, HotKeyRunsItsActionOnEveryRepeatAndNeverReachesTheMatrix)
{
    pushKey(SDLK_PAUSE, true);
    pushKey(SDLK_PAUSE, true, true);
    pushKey(SDLK_PAUSE, true, true);
    pollEmulatorEvents(keyboard);
    EXPECT_TRUE(EMULATION_PAUSED);
    EXPECT_FALSE(anyKeyDown());
}

TEST_F(EventPumpTest, WhilePausedHotKeysRunButKeysStayInTheirState)
{
    pushKey(SDLK_a, true);
    pollEmulatorEvents(keyboard);
    ASSERT_EQ(keyboard.keys[69], 0x20);

    EMULATION_PAUSED = true;
    pushKey(SDLK_a, false);
    pushKey(SDLK_s, true);
    pushKey(SDLK_PAUSE, true);
    pollEmulatorEvents(keyboard);
    EXPECT_FALSE(EMULATION_PAUSED);
    EXPECT_EQ(keyboard.keys[69], 0x20);
    EXPECT_EQ(keyboard.keys[60], 0);
}

TEST_F(EventPumpTest, AltGrFormsAreHotKeysAndOtherAltGrKeysDoNothing)
{
    SDL_SetModState(KMOD_RALT);
    pushKey(SDLK_PAUSE, true);
    pushKey(SDLK_q, true);
    pollEmulatorEvents(keyboard);
    EXPECT_TRUE(TURBO_SPEED);
    EXPECT_FALSE(EMULATION_PAUSED);
    EXPECT_FALSE(anyKeyDown());

    SDL_SetModState(KMOD_NONE);
    pushKey(SDLK_q, true);
    pollEmulatorEvents(keyboard);
    SDL_SetModState(KMOD_RALT);
    pushKey(SDLK_q, false);
    pollEmulatorEvents(keyboard);
    EXPECT_EQ(keyboard.keys[67], 0x08);

    pushKey(SDLK_F4, true);
    pollEmulatorEvents(keyboard);
    EXPECT_TRUE(QUIT_REQUESTED);
}

TEST_F(EventPumpTest, KeyUnknownToSdlFindsTheKeylessRecordAndPressesNothing)
{
    pushKey(SDLK_UNKNOWN, true);
    pollEmulatorEvents(keyboard);
    EXPECT_FALSE(anyKeyDown());
    EXPECT_FALSE(QUIT_REQUESTED);
}

TEST_F(EventPumpTest, QuitEventSetsTheFlagAndTheRestIsStillDrained)
{
    pushQuit();
    pushKey(SDLK_q, true);
    pollEmulatorEvents(keyboard);
    EXPECT_TRUE(QUIT_REQUESTED);
    EXPECT_EQ(keyboard.keys[67], 0x08);
    SDL_Event event;
    EXPECT_EQ(SDL_PollEvent(&event), 0);
}

TEST_F(EventPumpTest, WhileTypingNoEventIsReadUntilTheLastCharacter)
{
    // "x" is at position 0 of an all-zero table beside it: found, typed in four calls.
    memory.write(KEY_TABLE_ADDRESSES[2], 'x');
    TURBO_SPEED = true;
    startAutoTyper("x", keyboard, memory, 2);
    pushQuit();
    for (int call = 0; call < 3; ++call) {
        pollEmulatorEvents(keyboard);
        EXPECT_FALSE(QUIT_REQUESTED) << call;
    }
    EXPECT_EQ(AUTO_TYPER, nullptr);
    EXPECT_FALSE(TURBO_SPEED);
    pollEmulatorEvents(keyboard);
    EXPECT_TRUE(QUIT_REQUESTED);
}
