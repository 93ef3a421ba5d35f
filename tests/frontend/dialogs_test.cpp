/*
 * Tests the frontend dialogs for the model, RAM size, pokes, upper ROM slots and lower ROM image.
 * Each test boots a machine through DialogFixture, queues SDL key events that the open dialog then
 * reads, and opens the dialog with its hotkey. It then checks the frame and the text cells it
 * drew, the machine's model, memory and ROMs, whether the machine was reset, and the notice and
 * console text. OpenWindowProbe with look() captures the picture while a window is open; drive()
 * and driveStaged() run a dialog through to its end, the latter queuing one stage of keys per
 * editor or window.
 */
#include "frontend/actions.h"

#include "osd/upper_rom_selection.h"
#include "support/access_rights_enforced.h"
#include "support/console_text.h"
#include "support/dialog_fixture.h"
#include "support/file_bytes.h"
#include "support/fifo_release.h"
#include "support/file_kind_folder.h"
#include "support/refused_file.h"
#include "support/temp_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

// Colour values taken from the titled window, so the checks follow its palette: BORDER for frames,
// BAR_TEXT on BAR for the bottom status or help row.
constexpr uint32_t BORDER = OSD_TitledWindow::BORDER;
constexpr uint32_t BAR_TEXT = OSD_TitledWindow::BAR_TEXT;
constexpr uint32_t BAR = OSD_TitledWindow::BAR_BACKGROUND;


// Fills the poke rows from the first, then runs `then`. Each field's text is
// typed once its editor runs: an editor's end drops the text queued behind it.
ScriptStages pokeRows(const std::vector<std::pair<std::string, std::string>>& pokes, const std::function<void()>& then)
{
    // The first Return opens the editor on the highlighted first row, so the first address stage
    // types into a running editor.
    ScriptStages stages{[] { pushKey(SDLK_RETURN); }};
    for (size_t i = 0; i < pokes.size(); ++i) {
        // Only the final value stage runs `then`. The stage count is 1 + 2 × pokes, for example 9
        // stages for four pokes.
        const bool last = i + 1 == pokes.size();
        // Each stage keeps its own copy of the text, so it does not depend on `pokes` once
        // pokeRows has returned.
        stages.push_back([address = pokes[i].first] {
            pushTyped(address);
            pushKey(SDLK_RETURN);
        });
        // `last` and `then` are copied too: the stage runs later, when driveStaged reaches it.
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

using DialogTest = DialogFixture;

} // namespace

// The window is 27 cells wide on a 64-cell line, so its column is (64 − 27) / 2 = 18 with integer
// division.
TEST_F(DialogTest, ModelDialogOnA6128Is27By11AtColumn18Row9AndNamesTheCurrentSet)
{
    boot();
    markRam();
    // The picture is taken before the dialog so the test can later prove that closing the window
    // restores every pixel.
    const std::vector<uint32_t> before = pixelsOf(*screen);
    // Escape is queued to close the window once the probe has captured what it showed.
    OpenWindowProbe probe(*screen, [] { pushKey(SDLK_ESCAPE); });
    ASSERT_TRUE(look(SDLK_w, true, probe));
    const Screen& shown = probe.shown();
    EXPECT_TRUE(framedAt(shown, 18, 9, 27, 11, BORDER));
    EXPECT_TRUE(cellsShowText(shown, 18, 9, "    Select a CPC model     ", OSD_TitledWindow::TITLE_TEXT,
                              OSD_TitledWindow::TITLE_BACKGROUND));
    // The sets are listed from row 10 down, one per row, and only the first row is highlighted
    // when the dialog opens.
    for (int i = 0; i < ROM_SET_COUNT; ++i)
        EXPECT_TRUE(listRowShows(shown, 18, 10 + i, std::string(ROM_SETS[i].name), i == 0)) << i;
    // Row 19 is the frame's last row (9 + 11 − 1), which holds the status bar.
    EXPECT_TRUE(cellsShowText(shown, 18, 19, " Current: CPC6128 English", BAR_TEXT, BAR));

    // Escape leaves everything as it was: no reset, the same model, the picture put back and no
    // notice.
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
        // The window is the status width, but at least 18, plus 2. For example, " Current:
        // CPC6128" is 17 characters wide, so the window is 20 cells at column 22. The Spanish line
        // is 25 characters, so the window is 27 cells at column 18.
        const int width = static_cast<int>(std::max<size_t>(c.status.size(), 18)) + 2;
        EXPECT_TRUE(cellsShowText(probe.shown(), (64 - width) / 2, 19, c.status, BAR_TEXT, BAR)) << c.lowerRom;
    }
}

// Five Downs from the first row reach the CPC6128 English set the machine already runs. Choosing
// it still resets the machine and keeps the disk controller and the one built-in expansion block.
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

// The first row is the CPC 464 set: no disk controller, no expansion RAM, and after the reset the
// screen shows BASIC 1.0 and Ready.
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

// The disks go with the drives, and the console and the notice say so;
// without a disk in a drive nothing is said.
TEST_F(DialogTest, ACpc464ChosenEjectsTheDisksAndSaysSo)
{
    // The same disk files are used in both passes. program.reset() drops the previous machine, so
    // each pass boots fresh.
    const std::string folder = makeTempFolder("model-ejects");
    const std::string disks[] = {folder + "/a.dsk", folder + "/b.dsk"};
    for (const bool withDisks : {true, false}) {
        SCOPED_TRACE(withDisks ? "disks in A and B" : "no disk");
        program.reset();
        boot();
        if (withDisks)
            for (uint8_t unit = 0; unit < 2; ++unit) {
                // overwrite_existing keeps copy_file from throwing when a file of that name is
                // already in the folder.
                std::filesystem::copy_file(ZARVO_SHARED_DIR "/software/backtro.dsk", disks[unit],
                                           std::filesystem::copy_options::overwrite_existing);
                ASSERT_TRUE(machine->drives[unit]->insert(disks[unit]));
            }
        // The console capture is made just before the dialog, so only what the model change writes
        // is compared.
        const ConsoleText console;
        drive(SDLK_w, true, [] { pushKey(SDLK_RETURN); });
        EXPECT_EQ(machine->model, CPC464);
        EXPECT_EQ(machine->fdc, nullptr);
        EXPECT_EQ(program->notice(), withDisks ? "Disks ejected: the CPC 464 has no disk drive" : "");
        // Only the console line names the ejected files, in drive order A then B. The notice gives
        // just the reason.
        EXPECT_EQ(console.text.str(), withDisks ? "Disks ejected: the CPC 464 has no disk drive (A: " + disks[0] +
                                                      ", B: " + disks[1] + ")\n"
                                                : "");
    }
}

// The list starts at the 6128's own 128 KB and goes up in 64 KB steps to 128 + 7 × 64 = 576 KB on
// rows 11 to 18. The width of 18 is the 16-character status line plus 2.
TEST_F(DialogTest, RamDialogOnA6128Is18By10AtColumn23Row10AndOffersItsOwnSizeFirst)
{
    boot();
    markRam();
    const std::vector<uint32_t> before = pixelsOf(*screen);
    OpenWindowProbe probe(*screen, [] { pushKey(SDLK_ESCAPE); });
    ASSERT_TRUE(look(SDLK_a, true, probe));
    const Screen& shown = probe.shown();
    EXPECT_TRUE(framedAt(shown, 23, 10, 18, 10, BORDER));
    const char* rows[] = {" 128 KB", " 192 KB", " 256 KB", " 320 KB", " 384 KB", " 448 KB", " 512 KB", " 576 KB"};
    for (int i = 0; i < 8; ++i)
        EXPECT_TRUE(listRowShows(shown, 23, 11 + i, rows[i], i == 0)) << rows[i];
    EXPECT_TRUE(cellsShowText(shown, 23, 19, " Current: 128 KB", BAR_TEXT, BAR));
    EXPECT_FALSE(wasReset());
    EXPECT_EQ(pixelsOf(*screen), before);
}

// Set 0 is a CPC 464, so the list has nine rows: its own 64 KB, then 128 KB to 576 KB. The window
// is one row taller and starts a row higher, at row 9.
TEST_F(DialogTest, RamDialogOnA464StartsWithItsOwn64KBAndEndsWithAllEightBlocks)
{
    boot(0);
    OpenWindowProbe probe(*screen, [] { pushKey(SDLK_ESCAPE); });
    ASSERT_TRUE(look(SDLK_a, true, probe));
    const Screen& shown = probe.shown();
    EXPECT_TRUE(framedAt(shown, 23, 9, 17, 11, BORDER)); // " Current: 64 KB" + 2
    EXPECT_TRUE(listRowShows(shown, 23, 10, "  64 KB", true));
    EXPECT_TRUE(listRowShows(shown, 23, 11, " 128 KB", false));
    EXPECT_TRUE(listRowShows(shown, 23, 18, " 576 KB", false));
    EXPECT_TRUE(cellsShowText(shown, 23, 19, " Current: 64 KB", BAR_TEXT, BAR));
}

TEST_F(DialogTest, AnotherRamSizeSetsTheBlocksAndResets)
{
    boot();
    markRam();
    // End jumps to the last row, 576 KB, which stands for the maximum number of expansion blocks.
    // Each block adds four pages.
    drive(SDLK_a, true, [] { pushKeys({SDLK_END, SDLK_RETURN}); });
    EXPECT_EQ(machine->memory.expansionBlockCount, Memory::MAX_EXPANSION_BLOCKS);
    EXPECT_EQ(machine->memory.extraPageCount, 4 * Memory::MAX_EXPANSION_BLOCKS);
    EXPECT_TRUE(wasReset());
    EXPECT_TRUE(runUntilReady(*machine));
}

// RAM once added is taken back by the first row, without changing the model.
TEST_F(DialogTest, TheModelsOwnSizeTakesTheAddedRamBack)
{
    // The test runs on set 0 (a 464) and on the default set, so the first row means a different
    // size on each model.
    for (const uint8_t romSet : {uint8_t{0}, DEFAULT_ROM_SET}) {
        SCOPED_TRACE(std::string(ROM_SETS[romSet].name));
        program.reset();
        boot(romSet);
        // Four blocks are added beyond the model's own, so choosing the first row must remove RAM.
        machine->memory.setExpansionBlocks(4);
        markRam();
        drive(SDLK_a, true, [] { pushKey(SDLK_RETURN); });
        EXPECT_EQ(machine->memory.expansionBlockCount, builtInExpansionBlocks(ROM_SETS[romSet].model));
        EXPECT_EQ(machine->model, ROM_SETS[romSet].model);
        EXPECT_TRUE(wasReset());
        ASSERT_TRUE(runUntilReady(*machine));
        // BASIC still works after the memory is reduced and the machine reset.
        EXPECT_EQ(enter(*machine, "print 6*7"), " 42\n");
    }
}

TEST_F(DialogTest, TheRamSizeAlreadyInstalledNeitherChangesTheMemoryNorResets)
{
    boot();
    machine->memory.setExpansionBlocks(2);
    // A marker byte in page 5, which exists because two blocks give pages 0 to 7, shows whether
    // the contents survive.
    machine->memory.extraPages[5][0x123] = 0x77;
    // The page pointers are recorded to prove that the memory is not reallocated when the same
    // size is chosen.
    const std::vector<uint8_t*> pages(machine->memory.extraPages, machine->memory.extraPages + 8);
    markRam();
    drive(SDLK_a, true, [] { pushKeys({SDLK_DOWN, SDLK_RETURN}); }); // " 192 KB": two blocks
    EXPECT_FALSE(wasReset());
    EXPECT_EQ(machine->memory.expansionBlockCount, 2);
    EXPECT_EQ(std::vector<uint8_t*>(machine->memory.extraPages, machine->memory.extraPages + 8), pages);
    EXPECT_EQ(machine->memory.extraPages[5][0x123], 0x77);
}

// The window spans columns 12 to 51 and rows 5 to 23. The header row is 6, the sixteen poke rows
// are 7 to 22, and the key help is on row 23.
TEST_F(DialogTest, PokeDialogIs40By19WithItsHeaderAndKeyHelpAndStaysOnThePicture)
{
    boot();
    OpenWindowProbe probe(*screen, [] { pushKey(SDLK_ESCAPE); });
    // The F4 hotkey is looked up with false where the other dialogs use true.
    ASSERT_TRUE(look(SDLK_F4, false, probe));
    const Screen& shown = probe.shown();
    EXPECT_TRUE(framedAt(shown, 12, 5, 40, 19, BORDER));
    EXPECT_TRUE(cellsShowText(shown, 13, 6, "     Address : Value", BAR_TEXT, BAR));
    EXPECT_TRUE(listRowShows(shown, 12, 7, " 1:  ", true));
    EXPECT_TRUE(listRowShows(shown, 12, 22, "16:  ", false));
    EXPECT_TRUE(cellsShowText(shown, 12, 23, " ENTER Modify | F8 Remove | F10 Accept", BAR_TEXT, BAR));
    // Nothing was saved under it: the Monitor's next frames paint over it.
    EXPECT_TRUE(framedAt(*screen, 12, 5, 40, 19, BORDER));
}

TEST_F(DialogTest, PokesTypedInTheDialogAreReadBackByPeek)
{
    boot();
    // The rows are applied in order, so the later 4000 row wins: &4000 ends as 0x2A (42), &4001 as
    // 7, and address 0 as 0xAB (171).
    driveStaged(SDLK_F4, false, pokeRows({{"4000", "11"}, {"4000", "2a"}, {"0000", "ab"}, {"4001", "7"}}, pushAccept));
    // Address 0 is checked both directly in RAM and through BASIC's PEEK.
    EXPECT_EQ(ram(*machine, 0x0000), 0xAB);
    EXPECT_EQ(enter(*machine, "print peek(&4000);peek(&4001)"), " 42  7\n");
    EXPECT_EQ(enter(*machine, "print peek(0)"), " 171\n");
}

TEST_F(DialogTest, PokesEscapedOrAcceptedEmptyChangeNothing)
{
    boot();
    // A full RAM snapshot is taken, so any byte changed by either dialog run would fail the
    // comparison.
    const std::vector<uint8_t> before = allRam(*machine);
    // The first run fills a row and then escapes. The second opens the dialog and accepts it with
    // no row filled.
    driveStaged(SDLK_F4, false, pokeRows({{"4000", "11"}}, [] { pushKey(SDLK_ESCAPE); }));
    drive(SDLK_F4, false, pushAccept);
    EXPECT_EQ(allRam(*machine), before);
    EXPECT_EQ(program->notice(), "");
}

// The slots 0 to 15 fill rows 7 to 22, and the bar is on row 23. Empty slots are drawn in their
// own colour; slot 7 is not, because it holds the disc ROM.
TEST_F(DialogTest, UpperRomListIs50By18AtColumn7Row6AndShowsTheSlots)
{
    boot();
    markRam();
    const std::vector<uint32_t> before = pixelsOf(*screen);
    OpenWindowProbe probe(*screen, [] { pushKey(SDLK_ESCAPE); });
    ASSERT_TRUE(look(SDLK_h, true, probe));
    const Screen& shown = probe.shown();
    EXPECT_TRUE(framedAt(shown, 7, 6, 50, 18, BORDER));
    // Only the label cells of slot 0, from column 8, are checked in the highlight colours.
    EXPECT_TRUE(cellsShowText(shown, 8, 7, " 0: ", OSD_Selection::HIGHLIGHT_TEXT, OSD_Selection::HIGHLIGHT_BACKGROUND));
    EXPECT_TRUE(listRowShows(shown, 7, 8, " 1:", false, OSD_UpperRomSelection::EMPTY_SLOT_TEXT));
    EXPECT_TRUE(listRowShows(shown, 7, 14, " 7: ", false));
    EXPECT_TRUE(listRowShows(shown, 7, 22, "15:", false, OSD_UpperRomSelection::EMPTY_SLOT_TEXT));
    EXPECT_TRUE(cellsShowText(shown, 7, 23, OSD_UpperRomSelection::KEY_HELP, BAR_TEXT, BAR));
    // This bar text covers columns 47 to 55, right up to the frame's last column, 56.
    EXPECT_TRUE(cellsShowText(shown, 47, 23, "     1/32", BAR_TEXT, BAR));
    EXPECT_FALSE(wasReset());
    EXPECT_EQ(pixelsOf(*screen), before);
}

// Accepting without an edit still resets the machine. Slot 0 keeps the same file name and the same
// image pointer, and slot 7 stays loaded.
TEST_F(DialogTest, AcceptingTheUpperRomListUnchangedStillResets)
{
    boot();
    const std::string basic = machine->memory.upperRomFiles[0];
    const uint8_t* basicImage = machine->memory.upperRoms[0];
    markRam();
    drive(SDLK_h, true, pushAccept);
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
        // Seven Downs move from slot 0 to slot 7. F8 empties it, and F10 accepts the list.
        pushKeyTimes(SDLK_DOWN, 7);
        pushKeys({SDLK_F8, SDLK_F10});
    });
    EXPECT_EQ(machine->memory.upperRoms[7], nullptr);
    EXPECT_EQ(machine->memory.upperRomFiles[7], "");
    // Without the disc ROM, BASIC's CAT goes to the cassette.
    ASSERT_TRUE(runUntilReady(*machine));
    // With slot 7 empty, CAT is answered by the cassette prompt.
    typeText(*machine, "cat\n");
    EXPECT_TRUE(runUntilShown(*machine, "Press PLAY then any key")) << screenText(*machine);
}

// A file picked for the disc ROM's slot that does not load when the list is
// accepted, whatever it is by then: the slot keeps the disc ROM, the machine
// is reset, the console and the notice name the slot and the file.
TEST_F(DialogTest, AnUpperRomFileThatDoesNotLoadIsNamedWithItsSlotWhichKeepsItsRom)
{
    // Each case makes bad.rom and can then change it after it was listed, but before the list is
    // accepted. `reason` is the text expected on the console.
    const struct {
        const char* what;
        std::string bytes;
        std::function<void(const std::string&)> beforeAccept;
        const char* reason;
    } cases[] = {
        {"an empty file", "", nullptr, "empty"},
        {"a file of more than 16 KB", std::string(Memory::PAGE_SIZE + 1, 'x'), nullptr, "larger than 16 KB"},
        {"a file of 1 GB", "x", [](const std::string& path) { std::filesystem::resize_file(path, 1u << 30); },
         "larger than 16 KB"},
        {"a file without read permission", std::string(Memory::PAGE_SIZE, 'x'),
         [](const std::string& path) { std::filesystem::permissions(path, std::filesystem::perms::none); },
         "Permission denied"},
        {"a file gone before the list is accepted", "x", [](const std::string& path) { std::filesystem::remove(path); },
         "no such file"},
        {"a folder put in the file's place", "x",
         [](const std::string& path) {
             std::filesystem::remove(path);
             std::filesystem::create_directory(path);
         },
         "a folder, not a file"},
        {"a FIFO put in the file's place", "x",
         [](const std::string& path) {
             std::filesystem::remove(path);
             // Opening a FIFO for reading blocks until a writer opens it, so the FifoRelease for
             // the path is kept for the whole pass.
             mkfifo(path.c_str(), 0600);
         },
         "not a regular file"},
    };
    boot();
    // The disc ROM's pointer and file name are kept, to show that every refusal leaves the slot
    // untouched.
    const uint8_t* discRom = machine->memory.upperRoms[DISC_ROM_SLOT];
    const std::string discRomFile = machine->memory.upperRomFiles[DISC_ROM_SLOT];
    ASSERT_NE(discRom, nullptr);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = makeTempFolder("upper-rom-refused");
        writeFileText(folder + "/bad.rom", c.bytes);
        // The canonical path is taken while the file still exists, before any beforeAccept removes
        // or replaces it. It is the form the console prints.
        const std::string path = std::filesystem::canonical(folder + "/bad.rom").string();
        // The upper ROM selector lists this folder for this pass only, so bad.rom is the one file
        // after "..".
        const FileKindFolder upperRoms(UPPER_ROM_FILE_KIND, folder);
        const FifoRelease release(path);
        const AccessRightsEnforced forRootToo;
        markRam();
        const ConsoleText console;
        // Stage one opens the file selector on slot 7. Stage two picks bad.rom. Stage three
        // changes the file and then accepts the list.
        driveStaged(SDLK_h, true,
                    {[] {
                         pushKeyTimes(SDLK_DOWN, 7);
                         pushKey(SDLK_RETURN);
                     },
                     [] { pushKeys({SDLK_DOWN, SDLK_RETURN}); }, // "..", then bad.rom
                     [&] {
                         // beforeAccept is null for the empty and the oversized cases, which are
                         // refused as written.
                         if (c.beforeAccept)
                             c.beforeAccept(path);
                         pushAccept();
                     }});
        // The same pointer and file name are kept, so the old image is not reloaded.
        EXPECT_EQ(machine->memory.upperRoms[DISC_ROM_SLOT], discRom);
        EXPECT_EQ(machine->memory.upperRomFiles[DISC_ROM_SLOT], discRomFile);
        EXPECT_TRUE(wasReset());
        // The notice gives only the slot and the file name. The console gives the full path and
        // the reason.
        EXPECT_EQ(program->notice(), "Not valid file in slot 7: bad.rom");
        EXPECT_EQ(console.text.str(), "ROM image not loaded: " + path + " (upper ROM slot 7: " + c.reason + ")\n");
    }
    // The disc ROM answers CAT: the disc in drive A is asked for.
    ASSERT_TRUE(runUntilReady(*machine));
    typeText(*machine, "cat\n");
    EXPECT_TRUE(runUntilShown(*machine, "Drive A: disc missing")) << screenText(*machine);
}

// A CPC 464 has no disk drive for a disc ROM, whose first disc command
// would hang it: refused like a file that does not load.
TEST_F(DialogTest, ADiscRomForACpc464IsRefusedAndItsSlotStaysEmpty)
{
    // Set 0 is a CPC 464, which starts with slot 7 empty.
    boot(0);
    const std::string folder = makeTempFolder("upper-rom-disc");
    std::filesystem::copy_file(sharedRomFolder() + "/AMSDOS.rom", folder + "/AMSDOS.rom");
    const std::string path = std::filesystem::canonical(folder + "/AMSDOS.rom").string();
    const FileKindFolder upperRoms(UPPER_ROM_FILE_KIND, folder);
    const ConsoleText console;
    driveStaged(SDLK_h, true,
                {[] {
                     pushKeyTimes(SDLK_DOWN, 7);
                     pushKey(SDLK_RETURN);
                 },
                 [] {
                     // The file is picked and the list accepted in one stage, since no change
                     // between them is needed.
                     pushKeys({SDLK_DOWN, SDLK_RETURN});
                     pushAccept();
                 }});
    // The slot stays empty rather than holding the refused disc ROM, so CAT still goes to the
    // cassette.
    EXPECT_EQ(machine->memory.upperRoms[DISC_ROM_SLOT], nullptr);
    EXPECT_EQ(program->notice(), "Not valid file in slot 7: AMSDOS.rom");
    EXPECT_EQ(console.text.str(), "ROM image not loaded: " + path +
                                      " (upper ROM slot 7: a disc ROM, and the CPC 464 has no disk drive)\n");
    ASSERT_TRUE(runUntilReady(*machine));
    typeText(*machine, "cat\n");
    EXPECT_TRUE(runUntilShown(*machine, "Press PLAY then any key:")) << screenText(*machine);
}

TEST_F(DialogTest, UpperRomEditsEscapedAreDropped)
{
    boot();
    markRam();
    // F8 empties slot 0, but Escape drops the edit: no reset, and BASIC's image stays loaded.
    drive(SDLK_h, true, [] { pushKeys({SDLK_F8, SDLK_ESCAPE}); });
    EXPECT_FALSE(wasReset());
    EXPECT_NE(machine->memory.upperRoms[0], nullptr);
}

TEST_F(DialogTest, LowerRomSelectorIs44By23AtColumn10Row3AndPutsThePictureBack)
{
    boot();
    // An empty temporary folder is set as the ROM folder, so the selector's listing does not
    // depend on the user's files.
    const FileKindFolder roms(ROM_FILE_KIND, makeTempFolder("lower-rom-look"));
    markRam();
    const std::vector<uint32_t> before = pixelsOf(*screen);
    OpenWindowProbe probe(*screen, [] { pushKey(SDLK_ESCAPE); });
    ASSERT_TRUE(look(SDLK_o, true, probe));
    EXPECT_TRUE(framedAt(probe.shown(), 10, 3, 44, 23, BORDER));
    // The title fills the whole 44-cell top row, centred within spaces.
    EXPECT_TRUE(cellsShowText(probe.shown(), 10, 3, "          Select a Lower ROM image          ",
                              OSD_TitledWindow::TITLE_TEXT, OSD_TitledWindow::TITLE_BACKGROUND));
    EXPECT_EQ(pixelsOf(*screen), before);
    EXPECT_FALSE(wasReset());
    EXPECT_EQ(program->notice(), "");
}

// The selector lists ".." first, so Down then Return picks empty.rom.
TEST_F(DialogTest, ALowerRomFileThatDoesNotLoadKeepsTheOsRunningAndSaysSo)
{
    boot();
    const std::string folder = makeTempFolder("lower-rom-refused");
    writeFileText(folder + "/empty.rom", "");
    const FileKindFolder roms(ROM_FILE_KIND, folder);
    // The current OS image pointer and file name are recorded to prove that the refused file
    // replaces neither.
    const uint8_t* os = machine->memory.lowerRom;
    const std::string osFile = machine->memory.lowerRomFile;
    markRam();
    drive(SDLK_o, true, [] { pushKeys({SDLK_DOWN, SDLK_RETURN}); }); // "..", then empty.rom
    EXPECT_EQ(program->notice(), "Not valid file");
    EXPECT_EQ(machine->memory.lowerRom, os);
    EXPECT_EQ(machine->memory.lowerRomFile, osFile);
    EXPECT_FALSE(wasReset());
    // The old OS still runs BASIC, and no reset happened.
    EXPECT_EQ(enter(*machine, "print 6*7"), " 42\n");
}

TEST_F(DialogTest, ALowerRomFileNotLoadedIsNamedOnTheConsoleWithTheReason)
{
    // Each RefusedFile gives its Refusal mode, the text written to the file, and the reason
    // expected after "lower ROM:".
    const RefusedFile cases[] = {
        {"an empty file", Refusal::asMade, "", "lower ROM: empty"},
        {"a file larger than a ROM", Refusal::asMade, std::string(Memory::PAGE_SIZE + 1, 'x'),
         "lower ROM: larger than 16 KB"},
        {"a file gone before it is read", Refusal::goneAfterListing, "rom", "lower ROM: no such file"},
        {"a folder put in the file's place", Refusal::folderAfterListing, "rom", "lower ROM: a folder, not a file"},
    };
    boot();
    markRam();
    for (const RefusedFile& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = makeTempFolder("lower-rom-told");
        const std::string path = folder + "/chosen.rom";
        const FileKindFolder roms(ROM_FILE_KIND, folder);
        // The screen message is reset on each pass, so every case starts without the one before.
        screen->message.reset();
        // consoleOfRefusal returns the console text written while the selector ran with the case's
        // file chosen.
        const std::string told =
            consoleOfRefusal(c, path, [&] { driveStaged(SDLK_o, true, chooseRefusedFile(c, path, false)); });
        EXPECT_EQ(told, "ROM image not loaded: " + path + " (" + c.reason + ")\n");
        EXPECT_EQ(program->notice(), "Not valid file");
    }
    // No pass resets the machine: a lower ROM that fails to load is never applied.
    EXPECT_FALSE(wasReset());
}

TEST_F(DialogTest, ALowerRomThatLoadsReplacesTheOsAndResets)
{
    boot();
    const std::string folder = makeTempFolder("lower-rom-loaded");
    // A real OS image is copied under another name, so the stored path must be the canonical one
    // of the copy.
    std::filesystem::copy_file(sharedRomFolder() + "/OS_6128_ES.rom", folder + "/spanish.rom");
    const FileKindFolder roms(ROM_FILE_KIND, folder);
    markRam();
    drive(SDLK_o, true, [] { pushKeys({SDLK_DOWN, SDLK_RETURN}); });
    EXPECT_EQ(program->notice(), "");
    EXPECT_EQ(machine->memory.lowerRomFile, std::filesystem::canonical(folder + "/spanish.rom").string());
    // Byte 0x100 of the loaded image must match the file, which shows that the new image was read.
    EXPECT_EQ(machine->memory.lowerRom[0x100], readFileBytes(folder + "/spanish.rom")[0x100]);
    EXPECT_TRUE(wasReset());
    EXPECT_TRUE(runUntilReady(*machine)) << screenText(*machine);
}

TEST_F(DialogTest, ReturnInTheUpperRomListPicksASlotsFileInASelector50By23AtColumn7Row3)
{
    boot();
    const std::string folder = makeTempFolder("upper-rom-pick");
    std::filesystem::copy_file(sharedRomFolder() + "/AMSDOS.rom", folder + "/extra.rom");
    const FileKindFolder upperRoms(UPPER_ROM_FILE_KIND, folder);
    const FileKind lowerKind = ROM_FILE_KIND;
    markRam();
    // The probe takes two stages. Three Downs and Return open the selector for slot 3, where the
    // picture is captured. Then extra.rom is picked and F10 accepts the list.
    OpenWindowProbe probe(
        *screen,
        [] {
            pushKeyTimes(SDLK_DOWN, 3);
            pushKey(SDLK_RETURN);
        },
        [] { pushKeys({SDLK_DOWN, SDLK_RETURN, SDLK_F10}); });
    ASSERT_TRUE(look(SDLK_h, true, probe));
    EXPECT_TRUE(framedAt(probe.shown(), 7, 3, 50, 23, BORDER));
    // The selector's rows start at row 5 with "..", highlighted, and extra.rom below it.
    EXPECT_TRUE(listRowShows(probe.shown(), 7, 5, "..", true));
    EXPECT_TRUE(listRowShows(probe.shown(), 7, 6, "extra.rom", false));

    const std::string path = std::filesystem::canonical(folder + "/extra.rom").string();
    // Slot 3 holds the canonical path, and its image matches the file at byte 0x10.
    EXPECT_EQ(machine->memory.upperRomFiles[3], path);
    ASSERT_NE(machine->memory.upperRoms[3], nullptr);
    EXPECT_EQ(machine->memory.upperRoms[3][0x10], readFileBytes(path)[0x10]);
    EXPECT_TRUE(wasReset());
    // Picking an upper ROM records its folder in the upper ROM kind only. The lower ROM kind keeps
    // the directory it had before the test.
    EXPECT_EQ(ROM_FILE_KIND.directory, lowerKind.directory) << "the lower ROM keeps its own record";
    EXPECT_EQ(UPPER_ROM_FILE_KIND.directory, std::filesystem::canonical(folder));
}

TEST_F(DialogTest, AQuitInTheUpperRomSelectorAppliesNothing)
{
    boot();
    const std::string folder = makeTempFolder("upper-rom-quit");
    writeFileText(folder + "/extra.rom", "x");
    const FileKindFolder upperRoms(UPPER_ROM_FILE_KIND, folder);
    markRam();
    drive(SDLK_h, true, [] {
        // Down and Return open the selector for slot 1. A quit event there ends the run.
        pushKeys({SDLK_DOWN, SDLK_RETURN});
        pushQuit();
    });
    // The quit is recorded, but nothing is applied: no reset, and slot 1 stays empty with no file
    // name.
    EXPECT_TRUE(QUIT_REQUESTED);
    EXPECT_FALSE(wasReset());
    EXPECT_EQ(machine->memory.upperRoms[1], nullptr);
    EXPECT_EQ(machine->memory.upperRomFiles[1], "");
}
