// The actions that save files, run in a working folder that holds none of
// the program's folders, as after the set-up.
#include "frontend/actions.h"
#include "frontend/snapshot.h"
#include "machine/settings_file.h"

#include "osd/blank_images.h"
#include "osd/file_kind.h"
#include "osd/file_selection.h"
#include "storage/tape.h"
#include "support/action_fixture.h"
#include "support/file_bytes.h"
#include "support/file_choice_script.h"
#include "support/file_selector_script.h"
#include "support/hot_key.h"
#include "support/program_run.h"
#include "support/working_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class WorkingFolderTest : public ActionFixture {
protected:
    FreshWorkingFolder working;
    Watchdog watchdog{std::chrono::seconds(60)};

    void TearDown() override
    {
        EXPECT_FALSE(watchdog.fired()) << "a selector did not end by itself";
        ActionFixture::TearDown();
    }

    // Runs the hot key's action over the keys queued since it was pushed;
    // returns what it wrote on standard error.
    static std::string runAction()
    {
        ::testing::internal::CaptureStderr();
        runEventPump();
        return ::testing::internal::GetCapturedStderr();
    }
};

struct SavingAction {
    const char* what;
    SDL_Keycode key;
    bool altGr;
    const char* folder;
    const char* file; // made with F2 in the selector, then chosen
    const char* notice;
};

const SavingAction SAVING_ACTIONS[] = {
    {"snapshot", SDLK_F8, true, "snapshots", "new.sna", "Snapshot saved"},
    {"screenshot", SDLK_F10, false, "screenshots", "new.png", "Screenshot saved"},
    {"BASIC text", SDLK_s, true, "bas", "new.bas", "Program saved"},
    {"machine settings", SDLK_F9, true, "machines", "new.cpc", "Settings saved"},
    {"blank tape", SDLK_F5, false, "tapes", "new.cdt", "Cassette inserted"},
    {"blank disk", SDLK_F2, false, "disks", "new.dsk", "Disk inserted in A"},
};

bool isDiskFile(const std::string& name) { return fs::path(name).extension() == ".dsk"; }

} // namespace

TEST_F(WorkingFolderTest, EverySavingActionMakesItsFolderAndWritesItsFile)
{
    machine->createDiskController();
    // The settings of a machine without its OS and BASIC would not load: they are not saved.
    ASSERT_TRUE(machine->memory.loadLowerRom(sharedRomFolder() + "/OS_6128_UK.rom"));
    ASSERT_TRUE(setRomSlot(machine->memory.upperRoms[0], machine->memory.upperRomFiles[0],
                           sharedRomFolder() + "/BASIC_6128_UK.rom"));
    std::vector<std::string> made;
    for (const SavingAction& action : SAVING_ACTIONS) {
        SCOPED_TRACE(action.what);
        screen->message.reset();
        pushHotKey(action.key, action.altGr);
        pushNewFile("new", isDiskFile(action.file));
        const std::string errors = runAction();
        EXPECT_EQ(notice(), action.notice);
        // The folder is there before it is listed: no error line.
        EXPECT_EQ(errors, "");
        const std::string path = std::string(action.folder) + "/" + action.file;
        EXPECT_TRUE(fs::is_regular_file(path));
        EXPECT_EQ(folderEntries(action.folder), std::vector<std::string>{action.file});
        made.push_back(action.folder);
    }
    std::sort(made.begin(), made.end());
    EXPECT_EQ(folderEntries(working.path), made);

    EXPECT_GT(fs::file_size("snapshots/new.sna"), 0u);
    EXPECT_GT(fs::file_size("screenshots/new.png"), 0u);
    EXPECT_GT(fs::file_size("machines/new.cpc"), 0u);
    EXPECT_EQ(readFileBytes("tapes/new.cdt"), blankTapeImage());
    EXPECT_EQ(readFileBytes("disks/new.dsk"), blankDiskImage(DISK_FORMATS[0]));
    ASSERT_NE(machine->tapeDeck.tape, nullptr);
    EXPECT_TRUE(fs::equivalent(machine->tapeDeck.tape->fileName, "tapes/new.cdt"));
    ASSERT_NE(machine->drives[0]->image, nullptr);
    EXPECT_TRUE(fs::equivalent(machine->drives[0]->image->fileName, "disks/new.dsk"));
}

// A load selector opens on its own folder, made empty, with its ".." row
// (highlighted, the first of the list) instead of a dead end. Each round
// starts on a blank screen, as a selector before leaves its rows there.
TEST_F(WorkingFolderTest, EveryLoadSelectorMakesItsFolderAndOpensOnItsParentRow)
{
    const struct {
        const char* what;
        SDL_Keycode key;
        bool altGr;
        std::vector<SDL_Keycode> opening; // keys that open the selector behind the hot key
        std::vector<SDL_Keycode> closing; // once the ".." row shows
        ShownText parentRow;
        const char* folder;
    } loaders[] = {
        {"snapshot", SDLK_F8, false, {}, {SDLK_ESCAPE}, {6, 3, "..", 0, 0}, "snapshots"},
        {"machine settings", SDLK_F9, false, {}, {SDLK_ESCAPE}, {6, 3, "..", 0, 0}, "machines"},
        {"BASIC text", SDLK_l, true, {}, {SDLK_ESCAPE}, {6, 3, "..", 0, 0}, "bas"},
        {"lower ROM", SDLK_o, true, {}, {SDLK_ESCAPE}, {11, 5, "..", 0, 0}, "roms"},
        // Return on the first slot opens the ROM selector; the list then waits for Escape.
        {"upper ROM", SDLK_h, true, {SDLK_RETURN}, {SDLK_ESCAPE, SDLK_ESCAPE}, {8, 5, "..", 0, 0}, "roms"},
    };
    for (auto loader : loaders) {
        SCOPED_TRACE(loader.what);
        fs::remove_all(loader.folder);
        loader.parentRow.foreground = OSD_Selection::HIGHLIGHT_TEXT;
        loader.parentRow.background = OSD_Selection::HIGHLIGHT_BACKGROUND;
        std::fill(pixels.begin(), pixels.end(), 0);
        pushHotKey(loader.key, loader.altGr);
        pushing(loader.opening)();
        const WhenShown parentRow(*screen, {loader.parentRow}, pushing(loader.closing));
        const std::string errors = runAction();
        EXPECT_TRUE(parentRow.seen());
        EXPECT_EQ(errors, "");
        EXPECT_EQ(notice(), "");
        EXPECT_TRUE(fs::is_directory(loader.folder));
        EXPECT_TRUE(folderEntries(loader.folder).empty());
    }
    EXPECT_EQ(folderEntries(working.path), (std::vector<std::string>{"bas", "machines", "roms", "snapshots"}));
}

TEST_F(WorkingFolderTest, AFolderRememberedFromAChoiceIsNotMadeAgain)
{
    pushHotKey(SDLK_F8, true);
    pushNewFile("first");
    runAction();
    ASSERT_EQ(notice(), "Snapshot saved");
    // The folder goes while the program runs; the kind still remembers it.
    fs::remove_all("snapshots");
    screen->message.reset();
    pushHotKey(SDLK_F8, true);
    pushKey(SDLK_ESCAPE);
    const std::string errors = runAction();
    EXPECT_NE(errors.find("Error: "), std::string::npos);
    EXPECT_EQ(notice(), "");
    EXPECT_TRUE(folderEntries(working.path).empty());
}

TEST_F(WorkingFolderTest, AFolderThatCannotBeMadeIsNamedAndNothingIsSaved)
{
    // A file of the folder's name is in the way.
    writeFileText("snapshots", "not a folder");
    const std::string reason = std::make_error_code(std::errc::file_exists).message();
    const WhenShown folderAlert(*screen, boxLines({OSD_FileSelection::FOLDER_REFUSED, "snapshots", reason}), [] {
        pushKey(SDLK_ESCAPE);
        pushNewFile("new");
    });
    const std::string notADirectory = std::make_error_code(std::errc::not_a_directory).message();
    const WhenShown fileAlert(*screen, boxLines({OSD_FileSelection::CREATE_REFUSED, notADirectory}),
                              pushing({SDLK_ESCAPE, SDLK_ESCAPE}));
    pushHotKey(SDLK_F8, true);
    runAction();
    EXPECT_TRUE(folderAlert.seen());
    EXPECT_TRUE(fileAlert.seen());
    EXPECT_EQ(notice(), "");
    EXPECT_EQ(readFileText("snapshots"), "not a folder");
    EXPECT_EQ(folderEntries(working.path), std::vector<std::string>{"snapshots"});
}

using WorkingFolderRealWindow = RealWindowTest;

// The program in a folder that holds only "roms" (and its window settings),
// as after the set-up, saving through its selectors.
TEST_F(WorkingFolderRealWindow, SavesASnapshotSettingsAndAScreenshotIntoFoldersItMakes)
{
    ASSERT_NO_FATAL_FAILURE(start({"-6128"}));
    press({"AltGr+F8", "F2", "s", "n", "a", "p", "Return", "Return"});
    EXPECT_TRUE(showsNotice("Snapshot saved"));
    press({"AltGr+F9", "F2", "m", "i", "n", "e", "Return", "Return"});
    EXPECT_TRUE(showsNotice("Settings saved"));
    press({"F10", "F2", "s", "h", "o", "t", "Return", "Return"});
    EXPECT_TRUE(showsNotice("Screenshot saved"));
    Machine fromSnapshot;
    EXPECT_EQ(loadSnapshotNotice(fromSnapshot, folder + "/snapshots/snap.sna"), SNAPSHOT_LOADED);
    SettingsFile settings;
    int model = -1;
    EXPECT_TRUE(settings.load(folder + "/machines/mine.cpc") && settings.getInt("cpc_type", model));
    EXPECT_EQ(model, CPC6128);
    EXPECT_TRUE(fs::is_regular_file(folder + "/screenshots/shot.png"));
    EXPECT_EQ(run->err().find("Error: "), std::string::npos) << run->err();
}
