#include "frontend/actions.h"

#include "basic/auto_typer.h"
#include "basic/basic_tokenizer.h"
#include "basic/program_loader.h"
#include "frontend/event_pump.h"
#include "support/action_fixture.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>


namespace {

// AltGr+R through the event pump, over a machine whose BASIC has HIMEM set.
class ReloadActionTest : public ActionFixture {
protected:
    void SetUp() override
    {
        ActionFixture::SetUp();
        const uint16_t himem = BASIC_POINTERS[machine->model].himem;
        machine->memory.write(himem, 0x7B);
        machine->memory.write(himem + 1, 0xA6);
    }

    void pressAltGrR()
    {
        SDL_SetModState(KMOD_RALT);
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = SDLK_r;
        event.key.keysym.scancode = SDL_SCANCODE_R;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
        pollEmulatorEvents(machine->keyboard);
    }

    uint8_t programByte(uint16_t offset) const { return machine->memory.basePages[0][PROGRAM_START + offset]; }
};

} // namespace

TEST_F(ReloadActionTest, AltGrRBeforeAnyLoadDoesNothing)
{
    machine->memory.write(PROGRAM_START, 0x55);
    pressAltGrR();
    EXPECT_EQ(notice(), "");
    EXPECT_EQ(programByte(0), 0x55);
    EXPECT_EQ(AUTO_TYPER, nullptr);
}

TEST_F(ReloadActionTest, AltGrRLoadsTheLastProgramAgainAndTypesRun)
{
    LAST_PROGRAM_PATH = makeTempFolder("reload-action") + "/reload.bas";
    writeFileText(LAST_PROGRAM_PATH, "10 PRINT 1\n");
    pressAltGrR();
    EXPECT_EQ(notice(), "Program reloaded");
    EXPECT_EQ(programByte(4), 0xBF);
    ASSERT_NE(AUTO_TYPER, nullptr);
    EXPECT_EQ(AUTO_TYPER->text, "run\n");
    EXPECT_FALSE(machine->keyboard.keys[0]);
}

TEST_F(ReloadActionTest, AltGrRAfterTheFileWentAwayReportsIt)
{
    const std::string path = makeTempFolder("reload-vanished") + "/vanished.bas";
    LAST_PROGRAM_PATH = path;
    pressAltGrR();
    EXPECT_EQ(notice(), "Program not loaded");
    EXPECT_EQ(AUTO_TYPER, nullptr);
    EXPECT_EQ(LAST_PROGRAM_PATH, path);
}
