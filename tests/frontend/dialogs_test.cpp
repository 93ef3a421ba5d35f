#include "frontend/actions.h"

#include "osd/poke_selection.h"
#include "osd/titled_window.h"
#include "osd/upper_rom_selection.h"
#include "support/booted_machine.h"
#include "support/booted_program.h"
#include "support/open_window_probe.h"
#include "support/staged_script.h"
#include "support/window_script.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint32_t BORDER = OSD_TitledWindow::BORDER;
constexpr uint32_t BAR_TEXT = OSD_TitledWindow::BAR_TEXT;
constexpr uint32_t BAR = OSD_TitledWindow::BAR_BACKGROUND;

// A row of a list: the text from the window's second column.
::testing::AssertionResult rowShows(const Screen& screen, int column, int row, const std::string& text,
                                    bool highlighted, uint32_t textColour = 0)
{
    if (textColour == 0)
        textColour = highlighted ? OSD_Selection::HIGHLIGHT_TEXT : OSD_Selection::ROW_TEXT;
    return cellsShowText(screen, column + 1, row, text, textColour,
                         highlighted ? OSD_Selection::HIGHLIGHT_BACKGROUND : OSD_Selection::ROW_BACKGROUND);
}

using Stages = std::vector<std::function<void()>>;

void accept() { pushKey(SDLK_F10); }

// Fills the poke rows from the first, then runs `then`. Each field's text is
// typed once its editor runs: an editor's end drops the text queued behind it.
Stages pokeRows(const std::vector<std::pair<std::string, std::string>>& pokes, const std::function<void()>& then)
{
    Stages stages{[] { pushKey(SDLK_RETURN); }};
    for (size_t i = 0; i < pokes.size(); ++i) {
        const bool last = i + 1 == pokes.size();
        stages.push_back([address = pokes[i].first] {
            pushTyped(address);
            pushKey(SDLK_RETURN);
        });
        stages.push_back([value = pokes[i].second, last, then] {
            pushTyped(value);
            pushKey(SDLK_RETURN);
            if (last)
                then();
            else
                pushKey(SDLK_RETURN);
        });
    }
    return stages;
}

std::vector<uint32_t> pixelsOf(const Screen& screen)
{
    return {screen.pixels, screen.pixels + Screen::WIDTH * Screen::HEIGHT};
}

// The dialogs of a booted CPC, opened with their hot keys through the event
// pump as a user opens them, over the picture the Monitor draws.
class DialogTest : public ::testing::Test {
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
    void driveStaged(SDL_Keycode key, bool altGr, Stages stages)
    {
        StagedScript script(std::move(stages));
        program->pressKey(key, altGr, [&] { script.start(); });
        EXPECT_TRUE(script.finished());
    }

    // A RAM byte that a reset clears.
    void markRam() { ram(*machine, 0x9000) = 0x5A; }
    bool wasReset() { return ram(*machine, 0x9000) == 0; }
};

} // namespace

TEST_F(DialogTest, ModelDialogOnA6128Is27By11AtColumn18Row9AndNamesTheCurrentSet)
{
    boot();
    markRam();
    const std::vector<uint32_t> before = pixelsOf(*screen);
    OpenWindowProbe probe(*screen, [] { pushKey(SDLK_ESCAPE); });
    ASSERT_TRUE(look(SDLK_w, true, probe));
    const Screen& shown = probe.shown();
    EXPECT_TRUE(framedAt(shown, 18, 9, 27, 11, BORDER));
    EXPECT_TRUE(cellsShowText(shown, 18, 9, "    Select a CPC model     ", OSD_TitledWindow::TITLE_TEXT,
                              OSD_TitledWindow::TITLE_BACKGROUND));
    for (int i = 0; i < ROM_SET_COUNT; ++i)
        EXPECT_TRUE(rowShows(shown, 18, 10 + i, std::string(ROM_SETS[i].name), i == 0)) << i;
    EXPECT_TRUE(cellsShowText(shown, 18, 19, " Current: CPC6128 English", BAR_TEXT, BAR));

    EXPECT_FALSE(wasReset());
    EXPECT_EQ(machine->model, CPC6128);
    EXPECT_EQ(pixelsOf(*screen), before);
    EXPECT_EQ(program->notice(), "");
}

TEST_F(DialogTest, ModelStatusTellsTheLanguageOfTheLowerRomFile)
{
    boot();
    const struct {
        int32_t model;
        const char* lowerRom;
        std::string status;
    } cases[] = {
        {CPC464, "roms/OS_464_DK.rom", " Current: CPC464 Danish"},
        {CPC6128, "/x/os_6128_es.rom", " Current: CPC6128 Spanish"},
        {CPC664, "roms/OS_664_FR.ROM", " Current: CPC664 French"},
        {CPC6128, "roms/my_own_os.rom", " Current: CPC6128"},
    };
    for (const auto& c : cases) {
        machine->model = c.model;
        machine->memory.lowerRomFile = c.lowerRom;
        OpenWindowProbe probe(*screen, [] { pushKey(SDLK_ESCAPE); });
        ASSERT_TRUE(look(SDLK_w, true, probe));
        const int width = static_cast<int>(std::max<size_t>(c.status.size(), 18)) + 2;
        EXPECT_TRUE(cellsShowText(probe.shown(), (64 - width) / 2, 19, c.status, BAR_TEXT, BAR)) << c.lowerRom;
    }
}

TEST_F(DialogTest, ModelDialogResetsEvenWhenTheSameSetIsChosen)
{
    boot();
    markRam();
    drive(SDLK_w, true, [] {
        pushKeyTimes(SDLK_DOWN, 5);
        pushKey(SDLK_RETURN);
    });
    EXPECT_TRUE(wasReset());
    EXPECT_EQ(machine->model, CPC6128);
    EXPECT_NE(machine->fdc, nullptr);
    EXPECT_EQ(machine->memory.expansionBlockCount, 1);
    EXPECT_EQ(program->notice(), "");
}

TEST_F(DialogTest, Cpc464EnglishChosenOnARunning6128BootsBasic10)
{
    boot();
    drive(SDLK_w, true, [] { pushKey(SDLK_RETURN); });
    EXPECT_EQ(machine->model, CPC464);
    EXPECT_EQ(machine->fdc, nullptr);
    EXPECT_EQ(machine->memory.expansionBlockCount, 0);
    ASSERT_TRUE(runUntilReady(*machine));
    const std::string text = screenText(*machine);
    EXPECT_NE(text.find("BASIC 1.0"), std::string::npos) << text;
    EXPECT_NE(text.find("Ready"), std::string::npos) << text;
}

TEST_F(DialogTest, RamDialogOnA6128Is18By9AtColumn23Row10AndOffersOnlySizesTheMemoryHolds)
{
    boot();
    markRam();
    const std::vector<uint32_t> before = pixelsOf(*screen);
    OpenWindowProbe probe(*screen, [] { pushKey(SDLK_ESCAPE); });
    ASSERT_TRUE(look(SDLK_a, true, probe));
    const Screen& shown = probe.shown();
    EXPECT_TRUE(framedAt(shown, 23, 10, 18, 9, BORDER));
    const char* rows[] = {" 192 KB", " 256 KB", " 320 KB", " 384 KB", " 448 KB", " 512 KB", " 576 KB"};
    for (int i = 0; i < 7; ++i)
        EXPECT_TRUE(rowShows(shown, 23, 11 + i, rows[i], i == 0)) << rows[i];
    EXPECT_TRUE(cellsShowText(shown, 23, 18, " Current: 128 KB", BAR_TEXT, BAR));
    EXPECT_FALSE(wasReset());
    EXPECT_EQ(pixelsOf(*screen), before);
}

TEST_F(DialogTest, RamDialogOnA464StartsWith128KBAndEndsWithAllEightBlocks)
{
    boot(0);
    OpenWindowProbe probe(*screen, [] { pushKey(SDLK_ESCAPE); });
    ASSERT_TRUE(look(SDLK_a, true, probe));
    const Screen& shown = probe.shown();
    EXPECT_TRUE(framedAt(shown, 23, 10, 17, 10, BORDER)); // " Current: 64 KB" + 2
    EXPECT_TRUE(rowShows(shown, 23, 11, " 128 KB", true));
    EXPECT_TRUE(rowShows(shown, 23, 18, " 576 KB", false));
    EXPECT_TRUE(cellsShowText(shown, 23, 19, " Current: 64 KB", BAR_TEXT, BAR));
}

TEST_F(DialogTest, AnotherRamSizeSetsTheBlocksAndResets)
{
    boot();
    markRam();
    drive(SDLK_a, true, [] { pushKeys({SDLK_END, SDLK_RETURN}); });
    EXPECT_EQ(machine->memory.expansionBlockCount, Memory::MAX_EXPANSION_BLOCKS);
    EXPECT_EQ(machine->memory.extraPageCount, 4 * Memory::MAX_EXPANSION_BLOCKS);
    EXPECT_TRUE(wasReset());
    EXPECT_TRUE(runUntilReady(*machine));
}

TEST_F(DialogTest, TheRamSizeAlreadyInstalledNeitherChangesTheMemoryNorResets)
{
    boot();
    machine->memory.setExpansionBlocks(2);
    machine->memory.extraPages[5][0x123] = 0x77;
    const std::vector<uint8_t*> pages(machine->memory.extraPages, machine->memory.extraPages + 8);
    markRam();
    drive(SDLK_a, true, [] { pushKey(SDLK_RETURN); }); // " 192 KB": two blocks
    EXPECT_FALSE(wasReset());
    EXPECT_EQ(machine->memory.expansionBlockCount, 2);
    EXPECT_EQ(std::vector<uint8_t*>(machine->memory.extraPages, machine->memory.extraPages + 8), pages);
    EXPECT_EQ(machine->memory.extraPages[5][0x123], 0x77);
}

TEST_F(DialogTest, PokeDialogIs40By19WithItsHeaderAndKeyHelpAndStaysOnThePicture)
{
    boot();
    OpenWindowProbe probe(*screen, [] { pushKey(SDLK_ESCAPE); });
    ASSERT_TRUE(look(SDLK_F4, false, probe));
    const Screen& shown = probe.shown();
    EXPECT_TRUE(framedAt(shown, 12, 5, 40, 19, BORDER));
    EXPECT_TRUE(cellsShowText(shown, 13, 6, "     Address : Value", BAR_TEXT, BAR));
    EXPECT_TRUE(rowShows(shown, 12, 7, " 1:  ", true));
    EXPECT_TRUE(rowShows(shown, 12, 22, "16:  ", false));
    EXPECT_TRUE(cellsShowText(shown, 12, 23, " ENTER Modify | F8 Remove | F10 Accept", BAR_TEXT, BAR));
    // Nothing was saved under it: the Monitor's next frames paint over it.
    EXPECT_TRUE(framedAt(*screen, 12, 5, 40, 19, BORDER));
}

TEST_F(DialogTest, PokesTypedInTheDialogAreReadBackByPeek)
{
    boot();
    driveStaged(SDLK_F4, false, pokeRows({{"4000", "11"}, {"4000", "2a"}, {"0000", "ab"}, {"4001", "7"}}, accept));
    EXPECT_EQ(ram(*machine, 0x0000), 0xAB);
    EXPECT_EQ(enter(*machine, "print peek(&4000);peek(&4001)"), " 42  7\n");
    EXPECT_EQ(enter(*machine, "print peek(0)"), " 171\n");
}

TEST_F(DialogTest, PokesEscapedOrAcceptedEmptyChangeNothing)
{
    boot();
    const std::vector<uint8_t> before = allRam(*machine);
    driveStaged(SDLK_F4, false, pokeRows({{"4000", "11"}}, [] { pushKey(SDLK_ESCAPE); }));
    drive(SDLK_F4, false, accept);
    EXPECT_EQ(allRam(*machine), before);
    EXPECT_EQ(program->notice(), "");
}

TEST_F(DialogTest, UpperRomListIs50By18AtColumn7Row6AndShowsTheSlots)
{
    boot();
    markRam();
    const std::vector<uint32_t> before = pixelsOf(*screen);
    OpenWindowProbe probe(*screen, [] { pushKey(SDLK_ESCAPE); });
    ASSERT_TRUE(look(SDLK_h, true, probe));
    const Screen& shown = probe.shown();
    EXPECT_TRUE(framedAt(shown, 7, 6, 50, 18, BORDER));
    EXPECT_TRUE(cellsShowText(shown, 8, 7, " 0: ", OSD_Selection::HIGHLIGHT_TEXT, OSD_Selection::HIGHLIGHT_BACKGROUND));
    EXPECT_TRUE(rowShows(shown, 7, 8, " 1:", false, OSD_UpperRomSelection::EMPTY_SLOT_TEXT));
    EXPECT_TRUE(rowShows(shown, 7, 14, " 7: ", false));
    EXPECT_TRUE(rowShows(shown, 7, 22, "15:", false, OSD_UpperRomSelection::EMPTY_SLOT_TEXT));
    EXPECT_TRUE(cellsShowText(shown, 7, 23, OSD_UpperRomSelection::KEY_HELP, BAR_TEXT, BAR));
    EXPECT_TRUE(cellsShowText(shown, 47, 23, "     1/32", BAR_TEXT, BAR));
    EXPECT_FALSE(wasReset());
    EXPECT_EQ(pixelsOf(*screen), before);
}

TEST_F(DialogTest, AcceptingTheUpperRomListUnchangedStillResets)
{
    boot();
    const std::string basic = machine->memory.upperRomFiles[0];
    const uint8_t* basicImage = machine->memory.upperRoms[0];
    markRam();
    drive(SDLK_h, true, accept);
    EXPECT_TRUE(wasReset());
    EXPECT_EQ(machine->memory.upperRomFiles[0], basic);
    EXPECT_EQ(machine->memory.upperRoms[0], basicImage);
    EXPECT_NE(machine->memory.upperRoms[7], nullptr);
    EXPECT_EQ(program->notice(), "");
}

TEST_F(DialogTest, AnUpperRomSlotEmptiedWithF8IsGoneAfterTheReset)
{
    boot();
    drive(SDLK_h, true, [] {
        pushKeyTimes(SDLK_DOWN, 7);
        pushKeys({SDLK_F8, SDLK_F10});
    });
    EXPECT_EQ(machine->memory.upperRoms[7], nullptr);
    EXPECT_EQ(machine->memory.upperRomFiles[7], "");
    // Without the disc ROM, BASIC's CAT goes to the cassette.
    ASSERT_TRUE(runUntilReady(*machine));
    typeText(*machine, "cat\n");
    EXPECT_TRUE(runUntilShown(*machine, "Press PLAY then any key")) << screenText(*machine);
}

TEST_F(DialogTest, UpperRomEditsEscapedAreDropped)
{
    boot();
    markRam();
    drive(SDLK_h, true, [] { pushKeys({SDLK_F8, SDLK_ESCAPE}); });
    EXPECT_FALSE(wasReset());
    EXPECT_NE(machine->memory.upperRoms[0], nullptr);
}
