// The dialogs of a booted CPC, opened with their hot keys through the event
// pump as a user opens them, over the picture the Monitor draws: a dialog is
// driven by keys queued behind its hot key (drive), by a staged script
// (driveStaged), or looked at while it is open (look). A RAM byte marked
// before shows whether the machine was reset.
#pragma once

#include "osd/selection.h"
#include "osd/titled_window.h"
#include "support/booted_machine.h"
#include "support/booted_program.h"
#include "support/open_window_probe.h"
#include "support/staged_script.h"
#include "support/window_script.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

// A row of a list window at (column, row): the text from its second column.
inline ::testing::AssertionResult listRowShows(const Screen& screen, int column, int row, const std::string& text,
                                               bool highlighted, uint32_t textColour = 0)
{
    if (textColour == 0)
        textColour = highlighted ? OSD_Selection::HIGHLIGHT_TEXT : OSD_Selection::ROW_TEXT;
    return cellsShowText(screen, column + 1, row, text, textColour,
                         highlighted ? OSD_Selection::HIGHLIGHT_BACKGROUND : OSD_Selection::ROW_BACKGROUND);
}

inline std::vector<uint32_t> pixelsOf(const Screen& screen)
{
    return {screen.pixels, screen.pixels + Screen::WIDTH * Screen::HEIGHT};
}

class DialogFixture : public ::testing::Test {
protected:
    std::unique_ptr<BootedProgram> program;
    Machine* machine = nullptr;
    Screen* screen = nullptr;
    std::optional<Watchdog> watchdog;

    void boot(uint8_t romSet = DEFAULT_ROM_SET)
    {
        program = std::make_unique<BootedProgram>(romSet);
        machine = program->machine.get();
        screen = &program->display.screen;
        machine->monitor.attach(screen);
        machine->run(60'000);
        watchdog.emplace(std::chrono::seconds(60));
    }
    void TearDown() override
    {
        if (watchdog) {
            EXPECT_FALSE(watchdog->fired()) << "a dialog did not end by itself";
        }
        watchdog.reset();
        program.reset();
    }

    // Opens the dialog and looks at it; the probe's script goes on from there.
    bool look(SDL_Keycode key, bool altGr, OpenWindowProbe& probe)
    {
        program->pressKey(key, altGr, [&] { probe.start(); });
        return probe.saw();
    }
    // Opens the dialog with the script queued behind its hot key.
    void drive(SDL_Keycode key, bool altGr, const std::function<void()>& script)
    {
        program->pressKey(key, altGr, script);
    }
    // Opens the dialog and runs the staged script on it.
    void driveStaged(SDL_Keycode key, bool altGr, ScriptStages stages)
    {
        StagedScript script(std::move(stages));
        program->pressKey(key, altGr, [&] { script.start(); });
        EXPECT_TRUE(script.finished());
    }

    // A RAM byte that a reset clears.
    void markRam() { ram(*machine, 0x9000) = 0x5A; }
    bool wasReset() { return ram(*machine, 0x9000) == 0; }
};

