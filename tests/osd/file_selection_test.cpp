/*
 * Drives OSD_FileSelection with scripted key presses on a test screen and checks its rows, header,
 * status line and chosen path. It also checks what the selector writes back into its FileKind.
 * Each test makes files in its own temporary folder, queues keys and calls show(), which runs
 * until Escape, a quit or a choice. The fixture's hooks supply the files in use and the drive
 * list. Checks cover listing and filtering, search, the drive list, deletion with F8, questions
 * before replacing, and how a chosen path is named relative to the working folder.
 */
#include "osd/file_selection.h"

#include "support/file_bytes.h"
#include "support/file_selector_script.h"
#include "support/temp_folder.h"
#include "support/window_script.h"
#include "support/working_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;

namespace {


// The default text lets tests check later that a file was left untouched.
void touch(const std::string& path, const std::string& text = "data") { writeFileText(path, text); }

class OsdFileSelection : public WindowScriptTest {
protected:
    // Named after the running test so that each test lists a folder of its own and sees no other
    // test's files.
    std::string folder = makeTempFolder(std::string("file-selection-") +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Every selector in a test opens on this kind, so whatever a choice writes back can be checked
    // here after show() returns.
    FileKind kind{folder, ".dsk"};
    // Returned by the hooks that prepare() installs; tests fill them before show() to mark files
    // as in use or to offer drives.
    std::vector<std::string> inUse;
    std::vector<std::string> drives;

    // A disk selector over the fixture's kind, with the test's files in use and drives.
    void prepare(OSD_FileSelection& selector)
    {
        // The lambdas capture this, so changes made to inUse and drives after prepare() still
        // reach the selector.
        selector.filesInUse = [this] { return inUse; };
        selector.listDrives = [this] { return drives; };
    }
    // Shows the selector; returns what it wrote on standard error.
    static std::string showForErrors(OSD_FileSelection& selector)
    {
        ::testing::internal::CaptureStderr();
        // Standard error is captured around the whole run, so every message written while the
        // queued keys are handled is returned.
        selector.show();
        return ::testing::internal::GetCapturedStderr();
    }
};

// The lines of the alert shown when F8 cannot delete the selected row, whether that row is a
// folder, a file in use or a file already gone.
const std::vector<std::string> DELETE_ALERT{"The file cannot be deleted"};

} // namespace

TEST_F(OsdFileSelection, ListsFoldersThenFilesOfItsKindEachInByteOrder)
{
    fs::create_directory(folder + "/zeta");
    // A folder whose name ends in .dsk must still be listed among the folders, not among the
    // files.
    fs::create_directory(folder + "/old.dsk");
    const struct {
        const char* name;
        const char* linkTo;   // nullptr: a file holding "data"
        const char* listedAs; // "": not listed
    } entries[] = {
        {"B.DSK", nullptr, "B.DSK"},
        {"a.dsk", nullptr, "a.dsk"},
        {"c.Dsk", nullptr, "c.Dsk"},
        {"x.dsk.bak", nullptr, ""},
        {"noextension", nullptr, ""},
        {"game.cdt", nullptr, ""},
        {"link.dsk", "a.dsk", "link.dsk"},
        {"linkdir", "zeta", "linkdir/"},
        {"gone.dsk", "missing.dsk", ""},
        {"loop.dsk", "loop.dsk", ""},
    };
    // The dangling link gone.dsk must be left out without a message, while loop.dsk, which leads
    // to itself, cannot be resolved and is reported.
    for (const auto& entry : entries) {
        if (entry.linkTo)
            fs::create_symlink(entry.linkTo, folder + "/" + entry.name);
        else
            touch(folder + "/" + entry.name);
    }
    // Escape is queued first, so show() lists the folder once and then closes.
    pushKey(SDLK_ESCAPE);
    OSD_FileSelection selector("Select a disk image", &screen, kind);
    prepare(selector);
    ::testing::internal::CaptureStderr();
    selector.show();
    const std::string errors = ::testing::internal::GetCapturedStderr();

    const std::vector<std::string> names = rowNames(selector);
    // The parent row comes first, then folders, then files, each group in byte order, so B.DSK
    // (0x42) precedes a.dsk (0x61). Extensions match in any case, and x.dsk.bak is left out
    // because its extension is .bak.
    EXPECT_EQ(names, (std::vector<std::string>{"../", "linkdir/", "old.dsk/", "zeta/", "B.DSK", "a.dsk", "c.Dsk",
                                               "link.dsk"}));
    for (const auto& entry : entries) {
        // An entry listed under another name (linkdir shows as linkdir/) is counted by that name;
        // entries that are not listed must appear zero times.
        const std::string shown = *entry.listedAs ? entry.listedAs : entry.name;
        EXPECT_EQ(std::count(names.begin(), names.end(), shown), *entry.listedAs ? 1 : 0) << entry.name;
    }
    // The loop cannot be read: it is reported and skipped, the rest listed.
    EXPECT_NE(errors.find("Error: "), std::string::npos) << errors;
    EXPECT_NE(errors.find("loop.dsk"), std::string::npos) << errors;
    EXPECT_EQ(errors.find("gone.dsk"), std::string::npos) << errors;
    // The directory is kept canonical, so it equals the resolved temporary path.
    EXPECT_EQ(selector.directory, fs::canonical(folder));
}

TEST_F(OsdFileSelection, RowsShowNamesCutToTheWindowAndFoldersMarked)
{
    // Sixty characters plus .dsk is longer than a row, so the name must be cut.
    const std::string longFile = std::string(60, 'f') + ".dsk";
    const std::string longFolder(60, 'd');
    touch(folder + "/" + longFile);
    fs::create_directory(folder + "/" + longFolder);
    pushKey(SDLK_ESCAPE);
    OSD_FileSelection selector("Select a disk image", &screen, kind);
    prepare(selector);
    selector.show();
    ASSERT_EQ(rowNames(selector), (std::vector<std::string>{"../", longFolder + "/", longFile}));
    // Rows start two lines below the window's top, under the header line.
    const int first = TOP + 2;
    // The parent row shows as .. without its slash and starts highlighted as row 0.
    EXPECT_TRUE(cellsShowText(screen, LEFT + 1, first, "..", 0x000000, OSD_Selection::HIGHLIGHT_BACKGROUND));
    // A folder row gives 47 cells to its name and 5 to the <DIR> mark, 52 in all; a file row gives
    // all 52 cells to its name.
    EXPECT_TRUE(cellsShowText(screen, LEFT + 1, first + 1, longFolder.substr(0, 47) + "<DIR>", OSD_Selection::ROW_TEXT,
                              OSD_Selection::ROW_BACKGROUND));
    EXPECT_TRUE(cellsShowText(screen, LEFT + 1, first + 2, longFile.substr(0, 52), OSD_Selection::ROW_TEXT,
                              OSD_Selection::ROW_BACKGROUND));
    // The rows below the last are cleared, the counter stands at the right of the status row.
    EXPECT_TRUE(cellsHold(screen, LEFT, first + 3, 54, 22, OSD_Selection::ROW_BACKGROUND));
    // The counter is nine cells wide from LEFT + 44 and right-aligned: six spaces, then 1/3 for
    // the first of three rows.
    EXPECT_TRUE(cellsShowText(screen, LEFT + 44, STATUS_ROW, "      1/3", 0x000000, GREY));
}

TEST_F(OsdFileSelection, TheHeaderShowsTheFolderAsGivenThenCanonicalAndTheEndOfALongPath)
{
    std::string deep = folder;
    // Six nested folders make the canonical path longer than the 52 cells of the header.
    for (int i = 0; i < 6; ++i)
        deep += "/folder-" + std::to_string(i);
    fs::create_directories(deep);
    // Opening on deep/.. lists folder-4, whose only entry is folder-5, so Down then Return opens
    // deep itself.
    kind.directory = deep + "/..";
    pushKeys({SDLK_DOWN, SDLK_RETURN, SDLK_ESCAPE});
    OSD_FileSelection selector("Select a disk image", &screen, kind);
    prepare(selector);
    selector.show();
    EXPECT_EQ(selector.directory, fs::canonical(deep));
    const std::string path = fs::canonical(deep).string();
    ASSERT_GT(path.size(), 52u);
    // A path longer than 52 cells shows as ... followed by its last 49 characters, 52 cells in
    // all.
    EXPECT_TRUE(cellsShowText(screen, LEFT + 1, TOP + 1, "..." + path.substr(path.size() - 49), 0x000000, GREY));

    // The first drawing shows the folder as the kind gave it (and makes it
    // in a working folder of the test's own).
    const FreshWorkingFolder working;
    FileKind relative{"disks-that-are-not-here", ".dsk"};
    pushKey(SDLK_ESCAPE);
    OSD_FileSelection first("Select a disk image", &screen, relative);
    prepare(first);
    ::testing::internal::CaptureStderr();
    // Standard error is captured and dropped, since its messages are not checked here.
    first.show();
    ::testing::internal::GetCapturedStderr();
    EXPECT_TRUE(cellsShowText(screen, LEFT + 1, TOP + 1, "disks-that-are-not-here", 0x000000, GREY));
}

TEST_F(OsdFileSelection, AtARootThereIsNoParentRow)
{
    FileKind root{"/", ".dsk"};
    pushKey(SDLK_ESCAPE);
    OSD_FileSelection selector("Select a disk image", &screen, root);
    prepare(selector);
    ::testing::internal::CaptureStderr();
    selector.show();
    ::testing::internal::GetCapturedStderr();
    ASSERT_FALSE(selector.rows.empty());
    // At the file system root there is no folder above, so the first row must be an entry rather
    // than ../.
    EXPECT_NE(rowNames(selector).front(), "../");
    EXPECT_EQ(selector.directory, fs::path("/"));
}

TEST_F(OsdFileSelection, SearchListsFilesHoldingTheTextInAnyCaseAndEveryFolder)
{
    for (const char* name : {"game1.dsk", "MyGame.dsk", "other.dsk"})
        touch(folder + "/" + name);
    fs::create_directory(folder + "/tools");
    // End moves the selection away from the first row, so a selection of 0 afterwards shows that
    // the search sent it back to the top.
    pushKeys({SDLK_END, SDLK_F3});
    pushTyped("GAME");
    pushKeys({SDLK_RETURN, SDLK_ESCAPE});
    OSD_FileSelection selector("Select a disk image", &screen, kind);
    prepare(selector);
    selector.show();
    EXPECT_EQ(selector.searchText, "GAME");
    // GAME matches game1.dsk and MyGame.dsk in any case. other.dsk is dropped, the folder tools/
    // stays, and byte order still holds.
    EXPECT_EQ(rowNames(selector), (std::vector<std::string>{"../", "tools/", "MyGame.dsk", "game1.dsk"}));
    EXPECT_EQ(selector.selected, 0);
    // allowNew is left unset, so F2 New is absent from the help line.
    EXPECT_TRUE(cellsShowText(screen, LEFT, STATUS_ROW, " F3 Search | F8 Delete | F9 Drives", 0x000000, GREY));
    EXPECT_TRUE(cellsShowText(screen, LEFT + 44, STATUS_ROW, "      1/4", 0x000000, GREY));

    // The search text stays in force in another folder.
    touch(folder + "/tools/gamekit.dsk");
    // zip.dsk does not hold the text kit, so it must be filtered out in the sub-folder.
    touch(folder + "/tools/zip.dsk");
    pushKeys({SDLK_F3});
    pushTyped("kit");
    // Down reaches tools/, the only folder row after ../, and Return opens it with the new search
    // still applied.
    pushKeys({SDLK_RETURN, SDLK_DOWN, SDLK_RETURN, SDLK_ESCAPE});
    OSD_FileSelection again("Select a disk image", &screen, kind);
    prepare(again);
    again.show();
    EXPECT_EQ(rowNames(again), (std::vector<std::string>{"../", "gamekit.dsk"}));
}

TEST_F(OsdFileSelection, EscapeInTheSearchFieldKeepsTheListAndTheText)
{
    touch(folder + "/a.dsk");
    pushKeys({SDLK_DOWN, SDLK_F3});
    pushTyped("zzz");
    // The first Escape leaves the search field; the second closes the selector.
    pushKeys({SDLK_ESCAPE, SDLK_ESCAPE});
    OSD_FileSelection selector("Select a disk image", &screen, kind);
    prepare(selector);
    selector.show();
    // The abandoned text is not kept, and the rows and the selection of a.dsk at index 1 stay as
    // they were before F3.
    EXPECT_EQ(selector.searchText, "");
    EXPECT_EQ(rowNames(selector), (std::vector<std::string>{"../", "a.dsk"}));
    EXPECT_EQ(selector.selected, 1);
}

TEST_F(OsdFileSelection, ARememberedPositionPastAShorterFolderIsBroughtIntoIt)
{
    for (int i = 0; i < 9; ++i)
        touch(folder + "/file" + std::to_string(i) + ".dsk");
    // The remembered place is past the end of this folder: its ten rows (nine files and ../)
    // cannot hold row 40.
    kind.selectedIndex = 40;
    kind.topRow = 30;
    pushKey(SDLK_ESCAPE);
    OSD_FileSelection selector("Select a disk image", &screen, kind);
    prepare(selector);
    selector.show();
    EXPECT_EQ(selector.rows.size(), 10u);
    // The index is clamped to the last row, 9. Since all ten rows fit on the 25-row page, the
    // scroll goes back to 0.
    EXPECT_EQ(selector.selected, 9);
    EXPECT_EQ(selector.topRow, 0);
    // Row 9 is drawn at TOP + 2 + 9, and file8.dsk is the ninth file after ../.
    EXPECT_TRUE(cellsShowText(screen, LEFT + 1, TOP + 2 + 9, "file8.dsk", 0x000000,
                              OSD_Selection::HIGHLIGHT_BACKGROUND));
    EXPECT_EQ(kind.selectedIndex, 40) << "Escape leaves the kind as it was";
}

TEST_F(OsdFileSelection, ReturnOnAFileStoresItsCanonicalFolderAndPlaceForTheNextSelectorOfItsKind)
{
    fs::create_directory(folder + "/sub");
    for (int i = 0; i < 40; ++i)
        touch(folder + "/sub/f" + std::to_string(10 + i) + ".dsk");
    // The kind reaches the folder through ./ and .., so the folder stored after the choice must be
    // made canonical.
    kind.directory = folder + "/./sub/..";
    FileKind tapes{folder, ".cdt"};
    // Down and Return open sub, whose 41 rows are ../ then f10 to f49. End selects row 40, Up
    // selects row 39 (f48), and Return chooses it.
    pushKeys({SDLK_DOWN, SDLK_RETURN, SDLK_END, SDLK_UP, SDLK_RETURN});
    OSD_FileSelection selector("Select a disk image", &screen, kind);
    prepare(selector);
    selector.show();
    EXPECT_TRUE(selector.result());
    const fs::path sub = fs::canonical(folder + "/sub");
    EXPECT_EQ(selector.chosenPath(), sub / "f48.dsk");
    // chosenPath() hands the path over once; a second call returns an empty path.
    EXPECT_EQ(selector.chosenPath(), fs::path()) << "the choice is taken once";
    EXPECT_EQ(kind.directory, sub);
    EXPECT_EQ(kind.selectedIndex, 39);
    // With 25 visible rows, End on row 40 scrolls the top to 40 - 25 + 1 = 16, and Up to row 39
    // keeps it there.
    EXPECT_EQ(kind.topRow, 16);
    // A kind that was not passed to the selector keeps its folder.
    EXPECT_EQ(tapes.directory, fs::path(folder));

    pushKey(SDLK_RETURN);
    // The next selector of the same kind starts on row 39 with the same scroll, so Return alone
    // chooses f48 again.
    OSD_FileSelection next("Select a disk image", &screen, kind);
    prepare(next);
    next.show();
    EXPECT_EQ(next.topRow, 16);
    EXPECT_EQ(next.chosenPath(), sub / "f48.dsk");
}

TEST_F(OsdFileSelection, ReturnOnAFolderRowOpensItAndParentGoesBack)
{
    fs::create_directory(folder + "/inner");
    touch(folder + "/inner/deep.dsk");
    touch(folder + "/top.dsk");
    // Into inner, Down to deep.dsk, Home back to ../, Return up to the starting folder, then
    // Escape.
    pushKeys({SDLK_DOWN, SDLK_RETURN, SDLK_DOWN, SDLK_HOME, SDLK_RETURN, SDLK_ESCAPE});
    OSD_FileSelection selector("Select a disk image", &screen, kind);
    prepare(selector);
    selector.show();
    EXPECT_EQ(selector.directory, fs::canonical(folder));
    EXPECT_EQ(rowNames(selector), (std::vector<std::string>{"../", "inner/", "top.dsk"}));
    // Coming back up from inner leaves the selection on the parent row, index 0.
    EXPECT_EQ(selector.selected, 0);
}

TEST_F(OsdFileSelection, EscapeOrAQuitLeavesTheKindAsItWasAndChoosesNothing)
{
    fs::create_directory(folder + "/sub");
    touch(folder + "/sub/a.dsk");
    kind.selectedIndex = 3;
    kind.topRow = 1;
    // The test runs once closed by Escape and once by a quit event; the quit flag is cleared first
    // so that one run does not carry into the next.
    for (const bool quit : {false, true}) {
        QUIT_REQUESTED = false;
        // These keys open sub and select a.dsk, so the selector's place differs from the kind's
        // before it closes.
        pushKeys({SDLK_DOWN, SDLK_RETURN, SDLK_DOWN});
        if (quit)
            pushQuit();
        else
            pushKey(SDLK_ESCAPE);
        OSD_FileSelection selector("Select a disk image", &screen, kind);
        prepare(selector);
        selector.show();
        // result() is true only in the quit run, and neither run chooses a file or writes sub or
        // its place back into the kind.
        EXPECT_EQ(selector.result(), quit);
        EXPECT_FALSE(selector.open);
        EXPECT_EQ(selector.chosenPath(), fs::path());
        EXPECT_EQ(kind.directory, fs::path(folder));
        EXPECT_EQ(kind.selectedIndex, 3);
        EXPECT_EQ(kind.topRow, 1);
    }
}

TEST_F(OsdFileSelection, KeyHelpOffersNewFilesOnlyWhenAllowed)
{
    for (const bool allowNew : {false, true}) {
        pushKey(SDLK_ESCAPE);
        OSD_FileSelection selector("Select a disk image", &screen, kind);
        prepare(selector);
        selector.allowNew = allowNew;
        selector.show();
        // F2 New heads the help only when allowNew is set; the other three keys are offered either
        // way.
        const std::string help = allowNew ? " F2 New | F3 Search | F8 Delete | F9 Drives"
                                          : " F3 Search | F8 Delete | F9 Drives";
        EXPECT_EQ(selector.status, help);
        EXPECT_TRUE(cellsShowText(screen, LEFT, STATUS_ROW, help, 0x000000, GREY));
        EXPECT_EQ(selector.statusThread, nullptr);
        // The 19-character title is centred in the 54-cell title row, with 17 spaces before it and
        // 18 after.
        EXPECT_TRUE(cellsShowText(screen, LEFT, TOP, std::string(17, ' ') + "Select a disk image" + std::string(18, ' '),
                                  OSD_TitledWindow::TITLE_TEXT, OSD_TitledWindow::TITLE_BACKGROUND));
    }
}

TEST_F(OsdFileSelection, F9ListsTheDrivesAndReturnOpensOne)
{
    fs::create_directory(folder + "/drive");
    touch(folder + "/drive/on-drive.dsk");
    // Two drives, the root and a folder made by the test; Down selects the second one in the drive
    // list.
    drives = {"/", folder + "/drive"};
    pushKeys({SDLK_F9, SDLK_DOWN});
    OSD_FileSelection selector("Select a disk image", &screen, kind);
    prepare(selector);
    // Checked while the drive list is up: the header, the root row drawn plain, and the second row
    // highlighted with its name cut to 47 cells and <DIR> at LEFT + 48. The keys that open the
    // drive are queued only once these cells are seen.
    const WhenShown driveList(screen,
                              {{LEFT + 1, TOP + 1, "Local drives", 0x000000, GREY},
                               {LEFT + 1, TOP + 2, "/", OSD_Selection::ROW_TEXT, OSD_Selection::ROW_BACKGROUND},
                               {LEFT + 1, TOP + 3, (folder + "/drive").substr(0, 47), 0x000000,
                                OSD_Selection::HIGHLIGHT_BACKGROUND},
                               {LEFT + 48, TOP + 3, "<DIR>", 0x000000, OSD_Selection::HIGHLIGHT_BACKGROUND}},
                              pushing({SDLK_RETURN, SDLK_ESCAPE}));
    selector.show();
    EXPECT_TRUE(driveList.seen());
    EXPECT_EQ(selector.directory, fs::canonical(folder + "/drive"));
    EXPECT_EQ(rowNames(selector), (std::vector<std::string>{"../", "on-drive.dsk"}));
    // Opening a drive chooses no file.
    EXPECT_TRUE(selector.chosen == nullptr);

    // The drive rows are folder rows; the root opens without a parent row.
    pushKeys({SDLK_F9, SDLK_RETURN, SDLK_ESCAPE});
    OSD_FileSelection root("Select a disk image", &screen, kind);
    prepare(root);
    ::testing::internal::CaptureStderr();
    root.show();
    ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(root.directory, fs::path("/"));
    ASSERT_FALSE(root.rows.empty());
    EXPECT_NE(rowNames(root).front(), "../");
}

TEST_F(OsdFileSelection, AMissingFolderListsItsParentRowWhichLeadsOutAndF9TooAndSaysWhatFailed)
{
    touch(folder + "/found.dsk");
    // Gone since its file was chosen: it is not made again. Two levels are
    // gone, and ".." leads to the nearest folder that is still there.
    const std::string gone = fs::canonical(folder).string() + "/no-such-folder/deeper";
    // There are two ways out of the missing folder: Return on its ../ row, or F9 and Return on the
    // single drive. Both then choose found.dsk with Down and Return.
    const struct {
        const char* way;
        std::vector<SDL_Keycode> keys;
    } ways[] = {
        {"..", {SDLK_RETURN, SDLK_DOWN, SDLK_RETURN}},
        {"F9", {SDLK_F9, SDLK_RETURN, SDLK_DOWN, SDLK_RETURN}},
    };
    drives = {folder};
    for (const auto& way : ways) {
        SCOPED_TRACE(way.way);
        FileKind missing{"disks", ".dsk"};
        missing.directory = gone;
        pushing(way.keys)();
        OSD_FileSelection selector("Select a disk image", &screen, missing);
        prepare(selector);
        const std::string errors = showForErrors(selector);
        // Exactly one message: the missing folder is reported as one that cannot be opened, and
        // there is no message about making it.
        EXPECT_EQ(errors, "Error: cannot open the folder \"" + gone + "\": " +
                              std::make_error_code(std::errc::no_such_file_or_directory).message() + "\n");
        EXPECT_TRUE(selector.result());
        EXPECT_EQ(selector.chosenPath(), fs::canonical(folder) / "found.dsk");
        // The kind takes the canonical folder of the choice in place of the gone path.
        EXPECT_EQ(missing.directory, fs::canonical(folder));
        // Every queued key was used, so no step consumed more or fewer keys than scripted.
        EXPECT_EQ(pendingEvents(SDL_KEYDOWN), 0);
    }
}

TEST_F(OsdFileSelection, F9WithoutDrivesGivesAnEmptyList)
{
    touch(folder + "/a.dsk");
    // An empty drive list gives Return and F8 nothing to act on, so only Escape changes anything.
    pushKeys({SDLK_F9, SDLK_RETURN, SDLK_F8, SDLK_ESCAPE});
    OSD_FileSelection selector("Select a disk image", &screen, kind);
    prepare(selector);
    selector.show();
    EXPECT_TRUE(selector.rows.empty());
    EXPECT_TRUE(selector.showsDrives());
    EXPECT_TRUE(fs::exists(folder + "/a.dsk"));
    EXPECT_TRUE(cellsShowText(screen, LEFT + 1, TOP + 1, "Local drives", 0x000000, GREY));
    // All 25 list rows below the header stay cleared.
    EXPECT_TRUE(cellsHold(screen, LEFT, TOP + 2, 54, 25, OSD_Selection::ROW_BACKGROUND));
    // With no rows, the counter reads 0/0.
    EXPECT_TRUE(cellsShowText(screen, LEFT + 44, STATUS_ROW, "      0/0", 0x000000, GREY));
}

TEST_F(OsdFileSelection, TheDriveListOffersOnlyItsKeysAndAFolderListedAgainAllOfThem)
{
    const std::string full = " F2 New | F3 Search | F8 Delete | F9 Drives";
    // This text is 22 characters; padded with 22 spaces it fills the 44 cells up to the counter,
    // so nothing of the longer help is left on screen.
    const std::string drivesOnly = " F3 Search | F9 Drives";
    touch(folder + "/a.dsk");
    drives = {folder};
    // Into the drive list and out by Return on the drive, then by a changed search.
    const struct {
        const char* how;
        std::function<void()> leave;
        std::vector<std::string> rows;
    } ways[] = {
        {"Return on a drive", pushing({SDLK_RETURN}), {"../", "a.dsk"}},
        {"a search", [] {
             pushKey(SDLK_F3);
             pushTyped("zzz");
             pushKey(SDLK_RETURN);
         }, {"../"}},
    };
    for (const auto& way : ways) {
        SCOPED_TRACE(way.how);
        pushKey(SDLK_F9);
        OSD_FileSelection selector("Select a disk image", &screen, kind);
        prepare(selector);
        selector.allowNew = true;
        const WhenShown driveList(screen,
                                  {{LEFT + 1, TOP + 1, "Local drives", 0x000000, GREY},
                                   {LEFT, STATUS_ROW, drivesOnly + std::string(22, ' '), 0x000000, GREY},
                                   {LEFT + 44, STATUS_ROW, "      1/1", 0x000000, GREY}},
                                  [&way] {
                                      way.leave();
                                      pushKey(SDLK_ESCAPE);
                                  });
        selector.show();
        EXPECT_TRUE(driveList.seen());
        EXPECT_FALSE(selector.showsDrives());
        EXPECT_EQ(rowNames(selector), way.rows);
        EXPECT_EQ(selector.status, full);
        EXPECT_TRUE(cellsShowText(screen, LEFT, STATUS_ROW, full, 0x000000, GREY));
        const std::string counter = "1/" + std::to_string(way.rows.size());
        // Pads the counter to nine cells, so 1/2 becomes six spaces followed by 1/2.
        EXPECT_TRUE(cellsShowText(screen, LEFT + 44, STATUS_ROW, std::string(9 - counter.size(), ' ') + counter,
                                  0x000000, GREY));
    }
}

TEST_F(OsdFileSelection, AFolderThatCannotBeListedIsReportedOnce)
{
    touch(folder + "/plain-file");
    fs::create_directory(folder + "/locked");
    // With every permission removed, listing fails for any user but the superuser.
    fs::permissions(folder + "/locked", fs::perms::none);
    const struct {
        const char* what;
        std::string path;
        bool skip;
    } folders[] = {
        {"a file in place of the folder", folder + "/plain-file", false},
        // The superuser lists any folder.
        {"a folder without read permission", folder + "/locked", geteuid() == 0},
    };
    for (const auto& unreadable : folders) {
        if (unreadable.skip)
            continue;
        SCOPED_TRACE(unreadable.what);
        FileKind there{unreadable.path, ".dsk"};
        pushKey(SDLK_ESCAPE);
        OSD_FileSelection selector("Select a disk image", &screen, there);
        prepare(selector);
        const std::string errors = showForErrors(selector);
        // Exactly one line is written to standard error; it starts with Error: and names the path.
        EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
        EXPECT_EQ(errors.rfind("Error: ", 0), 0u) << errors;
        EXPECT_NE(errors.find(unreadable.path), std::string::npos) << errors;
        // Only the parent row is listed, so the user can still leave.
        EXPECT_EQ(rowNames(selector), std::vector<std::string>{"../"});
    }
}

TEST_F(OsdFileSelection, ASelectorMakesOnlyItsKindsOwnFolderInTheWorkingFolder)
{
    const FreshWorkingFolder working;
    // The process id keeps this folder name apart from other runs that share the parent folder.
    const std::string outside = "zarvo-outside-" + std::to_string(getpid());
    const struct {
        const char* what;
        std::string kindFolder;
        std::string opensOn; // "": the kind's folder
        bool allowNew;
        std::vector<std::string> madeInWorkingFolder;
    } cases[] = {
        {"its own folder", "snapshots", "", true, {"snapshots"}},
        {"a selector that only loads", "snapshots", "", false, {"snapshots"}},
        {"a folder remembered from a choice", "snapshots", working.path + "/snapshots", true, {}},
        {"a folder outside the working folder", "../" + outside, "", true, {}},
        {"a folder given by its full path", working.path + "/full", "", true, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case starts without snapshots, so a folder made by an earlier case cannot hide
        // whether this case made it.
        fs::remove_all("snapshots");
        FileKind own{c.kindFolder, ".sna"};
        if (!c.opensOn.empty())
            own.directory = c.opensOn;
        pushKey(SDLK_ESCAPE);
        OSD_FileSelection selector("Select or create a file", &screen, own);
        prepare(selector);
        selector.allowNew = c.allowNew;
        const std::string errors = showForErrors(selector);
        EXPECT_EQ(folderEntries(working.path), c.madeInWorkingFolder);
        // An error is written exactly when nothing was made, since the missing folder then cannot
        // be opened.
        EXPECT_EQ(errors.empty(), !c.madeInWorkingFolder.empty()) << errors;
        // The ../ case must not make its folder beside the working folder.
        EXPECT_FALSE(fs::exists(fs::path(working.path).parent_path() / outside));
        EXPECT_EQ(pendingEvents(SDL_KEYDOWN), 0);
    }
}

TEST_F(OsdFileSelection, AFolderWhoseParentIsMissingIsNotMadeAndTheAlertNamesIt)
{
    const FreshWorkingFolder working;
    for (const bool allowNew : {true, false}) {
        SCOPED_TRACE(allowNew ? "a selector that saves" : "a selector that only loads");
        // outer does not exist, so making outer/inner fails.
        FileKind nested{"outer/inner", ".sna"};
        OSD_FileSelection selector("Select or create a file", &screen, nested);
        prepare(selector);
        selector.allowNew = allowNew;
        const std::string reason = std::make_error_code(std::errc::no_such_file_or_directory).message();
        // The alert shows the refusal, the folder as given and the system's reason. Two Escapes
        // close the alert and then the selector.
        const WhenShown alert(screen, boxLines({OSD_FileSelection::FOLDER_REFUSED, "outer/inner", reason}),
                              pushing({SDLK_ESCAPE, SDLK_ESCAPE}));
        const std::string errors = showForErrors(selector);
        EXPECT_TRUE(alert.seen());
        // In words, what failed: the folder could not be made, so not opened.
        EXPECT_EQ(errors, "Error: cannot make the folder \"outer/inner\": " + reason +
                              "\nError: cannot open the folder \"outer/inner\": " + reason + "\n");
        // The selector closes by Escape without a choice.
        EXPECT_FALSE(selector.result());
        // Neither outer nor outer/inner is left behind.
        EXPECT_TRUE(folderEntries(working.path).empty());
        // The selector under the alert is whole again once it is put away,
        // with the ".." row that leads out.
        EXPECT_TRUE(cellsShowText(screen, LEFT + 1, TOP + 1, "outer/inner", 0x000000, GREY));
        EXPECT_TRUE(cellsShowText(screen, LEFT + 1, TOP + 2, "..", 0x000000, OSD_Selection::HIGHLIGHT_BACKGROUND));
        // Below the ../ row, the other 24 rows of the list are cleared.
        EXPECT_TRUE(cellsHold(screen, LEFT, TOP + 3, 54, 24, OSD_Selection::ROW_BACKGROUND));
    }
}

TEST_F(OsdFileSelection, F8AsksAndOnYesDeletesTheFileAndItsRow)
{
    for (const char* name : {"a.dsk", "b.dsk", "c.dsk"})
        touch(folder + "/" + name);
    // N, then Escape, answer no; Y deletes.
    pushKeys({SDLK_DOWN, SDLK_DOWN, SDLK_F8, SDLK_n, SDLK_F8, SDLK_ESCAPE, SDLK_F8});
    OSD_FileSelection selector("Select a disk image", &screen, kind);
    prepare(selector);
    // The keys of the question come after the whole script: the Y answers the third.
    const WhenShown question(screen, boxLines({"Delete the file", "b.dsk", "", "Are you sure?  (Y/N)"}),
                             pushing({SDLK_y, SDLK_ESCAPE}));
    selector.show();
    EXPECT_TRUE(question.seen());
    EXPECT_TRUE(cellsShowText(screen, LEFT + 1, TOP + 3, "a.dsk", OSD_Selection::ROW_TEXT,
                              OSD_Selection::ROW_BACKGROUND));
    EXPECT_FALSE(fs::exists(folder + "/b.dsk"));
    EXPECT_TRUE(fs::exists(folder + "/a.dsk"));
    EXPECT_TRUE(fs::exists(folder + "/c.dsk"));
    EXPECT_EQ(rowNames(selector), (std::vector<std::string>{"../", "a.dsk", "c.dsk"}));
    // The rows are now ../, a.dsk and c.dsk, and the selection stays at index 2, which now holds
    // c.dsk.
    EXPECT_EQ(selector.selected, 2);
    // What the question covered is put back: the list shows the rows left.
    EXPECT_TRUE(cellsShowText(screen, LEFT + 1, TOP + 4, "c.dsk", 0x000000, OSD_Selection::HIGHLIGHT_BACKGROUND));
    // Twenty cleared rows below c.dsk show that the deleted row is not left on screen.
    EXPECT_TRUE(cellsHold(screen, LEFT, TOP + 5, 54, 20, OSD_Selection::ROW_BACKGROUND));
}

TEST_F(OsdFileSelection, DeletingTheLastRowSelectsTheNewLastAndMovesAFullPageUp)
{
    // 30 files plus ../ make 31 rows, more than the 25 that fit on a page.
    for (int i = 0; i < 30; ++i)
        touch(folder + "/f" + std::to_string(10 + i) + ".dsk");
    // End selects row 30 with the top at 30 - 25 + 1 = 6, and Y confirms deleting f39.dsk.
    pushKeys({SDLK_END, SDLK_F8, SDLK_y, SDLK_ESCAPE});
    OSD_FileSelection selector("Select a disk image", &screen, kind);
    prepare(selector);
    selector.show();
    EXPECT_FALSE(fs::exists(folder + "/f39.dsk"));
    EXPECT_EQ(selector.rows.size(), 30u);
    EXPECT_EQ(selector.selected, 29);
    // After deletion 30 rows remain. The new last row, 29, stays at the bottom with the top at 29
    // - 24 = 5.
    EXPECT_EQ(selector.topRow, 5);
}

TEST_F(OsdFileSelection, F8RemovesALinkAndNeverTheFileItLeadsTo)
{
    // The target sits in a separate temporary folder, outside the listed one.
    const std::string elsewhere = makeTempFolder("file-selection-link-target") + "/kept.dsk";
    touch(elsewhere, "precious");
    fs::create_symlink(elsewhere, folder + "/link.dsk");
    pushKeys({SDLK_DOWN, SDLK_F8, SDLK_y, SDLK_ESCAPE});
    OSD_FileSelection selector("Select a disk image", &screen, kind);
    prepare(selector);
    selector.show();
    // symlink_status looks at the link itself, which exists() on the path alone would follow.
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder + "/link.dsk")));
    EXPECT_EQ(readFileText(elsewhere), "precious");
    EXPECT_EQ(rowNames(selector), (std::vector<std::string>{"../"}));
}

TEST_F(OsdFileSelection, F8RefusesAFileInUseByDeviceAndInodeAndFolderRows)
{
    const std::string other = makeTempFolder("file-selection-in-use");
    touch(other + "/inserted.dsk", "image");
    touch(other + "/tape.cdt", "tape");
    // The hard link shares device and inode with inserted.dsk, under another name in another
    // folder.
    fs::create_hard_link(other + "/inserted.dsk", folder + "/hard.dsk");
    fs::create_symlink(other + "/tape.cdt", folder + "/tape.dsk");
    fs::create_directory(folder + "/sub");
    // The drive holds the image by a path of its own.
    inUse = {other + "/../" + fs::path(other).filename().string() + "/inserted.dsk", other + "/tape.cdt"};
    const struct {
        const char* name;
        int downs;
    } refused[] = {{"sub", 1}, {"hard.dsk", 2}, {"tape.dsk", 3}};
    for (const auto& row : refused) {
        SCOPED_TRACE(row.name);
        pushKeyTimes(SDLK_DOWN, row.downs);
        pushKey(SDLK_F8);
        OSD_FileSelection selector("Select a disk image", &screen, kind);
        prepare(selector);
        // A question would take the Y; the alert ignores it and closes with Escape.
        const WhenShown alert(screen, boxLines(DELETE_ALERT),
                              pushing({SDLK_y, SDLK_ESCAPE, SDLK_ESCAPE}));
        selector.show();
        EXPECT_TRUE(alert.seen());
        // Nothing was removed, so all four rows stay.
        EXPECT_EQ(selector.rows.size(), 4u);
    }
    EXPECT_TRUE(fs::exists(folder + "/hard.dsk"));
    EXPECT_TRUE(fs::exists(fs::symlink_status(folder + "/tape.dsk")));
    EXPECT_TRUE(fs::is_directory(folder + "/sub"));
    EXPECT_EQ(readFileText(other + "/inserted.dsk"), "image");
}

TEST_F(OsdFileSelection, F8OnAFileThatVanishedShowsTheAlert)
{
    touch(folder + "/a.dsk");
    pushKeys({SDLK_DOWN});
    OSD_FileSelection selector("Select a disk image", &screen, kind);
    prepare(selector);
    // Removed behind the selector's back once it is listed.
    selector.filesInUse = [this] {
        fs::remove(folder + "/a.dsk");
        return inUse;
    };
    pushKey(SDLK_F8);
    const WhenShown alert(screen, boxLines(DELETE_ALERT),
                          pushing({SDLK_ESCAPE, SDLK_ESCAPE}));
    selector.show();
    EXPECT_TRUE(alert.seen());
    // The vanished file keeps its row: ../ and a.dsk.
    EXPECT_EQ(selector.rows.size(), 2u);
}

TEST_F(OsdFileSelection, ReturnOnAFileThatExistsAsksFirstOnlyInASelectorThatReplacesIt)
{
    // The lines of the question asked before an existing file is replaced.
    const std::vector<std::string> question{"Replace the file", "mine.dsk", "", "Are you sure?  (Y/N)"};
    const struct {
        const char* what;
        bool askBeforeReplacing;
        std::function<void()> answer; // pushed once the question shows
        bool chosen;
    } cases[] = {
        {"Y replaces it", true, pushing({SDLK_y}), true},
        // The selector stays open on the row: the Escape after the answer closes it.
        {"N keeps it", true, pushing({SDLK_n, SDLK_ESCAPE}), false},
        {"Escape keeps it", true, pushing({SDLK_ESCAPE, SDLK_ESCAPE}), false},
        {"a quit keeps it", true, [] { pushQuit(); }, false},
        {"a selector that does not replace chooses at once", false, nullptr, true},
    };
    touch(folder + "/a.dsk");
    touch(folder + "/mine.dsk");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QUIT_REQUESTED = false;
        FileKind own{folder, ".dsk"};
        // Two Downs select mine.dsk at row 2 before Return.
        pushKeys({SDLK_DOWN, SDLK_DOWN, SDLK_RETURN});
        OSD_FileSelection selector("Select or create a file", &screen, own);
        prepare(selector);
        selector.allowNew = true;
        selector.askBeforeReplacing = c.askBeforeReplacing;
        // Cases without an answer pass an empty action, as no question is expected to show.
        const WhenShown shown(screen, boxLines(question), c.answer ? c.answer : [] {});
        selector.show();
        EXPECT_EQ(shown.seen(), c.askBeforeReplacing);
        EXPECT_EQ(pendingEvents(SDL_KEYDOWN), 0);
        EXPECT_EQ(selector.chosenPath(), c.chosen ? fs::canonical(folder) / "mine.dsk" : fs::path());
        // Only a choice stores the row in the kind; otherwise the kind keeps its starting 0.
        EXPECT_EQ(own.selectedIndex, c.chosen ? 2 : 0);
        EXPECT_EQ(selector.selected, 2);
        // After a quit the screen is not checked; after N or Escape the selector must be redrawn
        // on mine.dsk.
        if (!c.chosen && !QUIT_REQUESTED) {
            // Put back under the question: the selector on the same row.
            EXPECT_FALSE(selector.result());
            EXPECT_TRUE(cellsShowText(screen, LEFT + 1, TOP + 4, "mine.dsk", 0x000000,
                                      OSD_Selection::HIGHLIGHT_BACKGROUND));
            EXPECT_TRUE(cellsHold(screen, LEFT, TOP + 5, 54, 22, OSD_Selection::ROW_BACKGROUND));
        }
    }
    // No case writes the file; the selector only names the path.
    EXPECT_EQ(readFileText(folder + "/mine.dsk"), "data");
}

TEST_F(OsdFileSelection, AFileGoneSinceItWasListedIsChosenWithoutAQuestion)
{
    touch(folder + "/gone.dsk");
    FileKind own{folder, ".dsk"};
    pushKeys({SDLK_DOWN});
    OSD_FileSelection selector("Select or create a file", &screen, own);
    prepare(selector);
    selector.allowNew = true;
    selector.askBeforeReplacing = true;
    // Removed behind the selector's back once it is listed.
    selector.filesInUse = [this] {
        fs::remove(folder + "/gone.dsk");
        return inUse;
    };
    // F8 on it finds it gone; Return then has nothing to replace.
    pushKey(SDLK_F8);
    // Escape closes the alert, then Return on the gone row chooses it.
    const WhenShown alert(screen, boxLines(DELETE_ALERT), pushing({SDLK_ESCAPE, SDLK_RETURN}));
    selector.show();
    EXPECT_TRUE(alert.seen());
    // The file no longer exists, so there is nothing to replace and no question shows.
    EXPECT_EQ(selector.chosenPath(), fs::canonical(folder) / "gone.dsk");
}

TEST_F(OsdFileSelection, WhileASearchTextFiltersTheHeaderShowsItAfterTheFolder)
{
    // Deep enough that the folder's path is cut to leave the search text room.
    const std::string inner = folder + "/" + std::string(40, 'i');
    fs::create_directory(inner);
    for (const char* name : {"game1.dsk", "other.dsk"})
        touch(folder + "/" + name);
    touch(inner + "/gamekit.dsk");
    touch(inner + "/zip.dsk");
    // Builds the expected header: the path is cut to leave room for the search text. With GAME the
    // tail takes 14 cells, leaving 38, so a longer path shows as ... and its last 35 characters.
    const auto header = [](const std::string& path, const std::string& search) {
        const std::string tail = search.empty() ? "" : "  Search: " + search;
        const size_t room = 52 - tail.size();
        return (path.size() > room ? "..." + path.substr(path.size() - (room - 3)) : path) + tail;
    };
    const std::string top = fs::canonical(folder).string();
    const std::string innerPath = fs::canonical(inner).string();
    pushKey(SDLK_F3);
    pushTyped("GAME");
    pushKey(SDLK_RETURN);
    OSD_FileSelection selector("Select a disk image", &screen, kind);
    prepare(selector);
    // Shown with the filter in the top folder; then Down to the sub-folder row and Return.
    const WhenShown filtered(screen, {{LEFT + 1, TOP + 1, header(top, "GAME"), 0x000000, GREY}}, [] {
        // Into the sub-folder: the search goes with it.
        pushKeys({SDLK_DOWN, SDLK_RETURN});
    });
    // Inside the sub-folder the header still carries the search. Four Backspaces empty it, and End
    // with Return chooses the last file, zip.dsk.
    const WhenShown inFolder(screen, {{LEFT + 1, TOP + 1, header(innerPath, "GAME"), 0x000000, GREY}}, [] {
        // Emptied, the search lists every file and leaves the header.
        pushKey(SDLK_F3);
        pushKeyTimes(SDLK_BACKSPACE, 4);
        pushKeys({SDLK_RETURN, SDLK_END, SDLK_RETURN});
    });
    selector.show();
    EXPECT_TRUE(filtered.seen());
    EXPECT_TRUE(inFolder.seen());
    EXPECT_EQ(selector.searchText, "");
    EXPECT_EQ(selector.chosenPath(), fs::canonical(inner) / "zip.dsk");
    EXPECT_TRUE(cellsShowText(screen, LEFT + 1, TOP + 1, header(innerPath, ""), 0x000000, GREY));

    // A file chosen through a search: the next selector of its kind starts without one.
    pushKey(SDLK_F3);
    pushTyped("kit");
    pushKeys({SDLK_RETURN, SDLK_DOWN, SDLK_RETURN});
    OSD_FileSelection searched("Select a disk image", &screen, kind);
    prepare(searched);
    searched.show();
    EXPECT_EQ(searched.chosenPath(), fs::canonical(inner) / "gamekit.dsk");
    pushKey(SDLK_ESCAPE);
    OSD_FileSelection next("Select a disk image", &screen, kind);
    prepare(next);
    next.show();
    // The search used for the choice is not stored with the kind.
    EXPECT_EQ(next.searchText, "");
    EXPECT_EQ(rowNames(next), (std::vector<std::string>{"../", "gamekit.dsk", "zip.dsk"}));
    EXPECT_TRUE(cellsShowText(screen, LEFT + 1, TOP + 1, header(innerPath, ""), 0x000000, GREY));
}

// A working folder with a folder of its own and links to folders beside it,
// as tools/link-roms links the shared ROM images as "roms": a file chosen
// inside it is named from there, whichever way the selector reached it, so
// that a configuration naming it moves with the folder.
TEST_F(OsdFileSelection, AFileInsideTheWorkingFolderIsNamedByItsPathFromThere)
{
    for (const char* sub : {"/shared/games", "/shared/more/deep", "/elsewhere"})
        fs::create_directories(folder + sub);
    touch(folder + "/shared/games/x.dsk");
    touch(folder + "/shared/more/deep/y.dsk");
    touch(folder + "/elsewhere/far.dsk");
    // The rest of the test runs in a fresh working folder, so the relative paths below are inside
    // it.
    const FreshWorkingFolder working;
    fs::create_directory("disks");
    touch("disks/own.dsk");
    // all and games both lead to shared/games, all through one more level. The test expects the
    // file to be named through games, the link that reaches deepest.
    fs::create_directory_symlink(folder + "/shared", "all");
    fs::create_directory_symlink(folder + "/shared/games", "games");
    // A link with a relative target, computed from the working folder.
    fs::create_directory_symlink(fs::relative(folder + "/shared/more", working.path), "more");
    const struct {
        const char* what;
        fs::path opensOn;
        fs::path chosen;
    } cases[] = {
        {"a folder of its own", "disks", "disks/own.dsk"},
        {"through the link that leads deepest", "games", "games/x.dsk"},
        {"through a relative link", "more/deep", "more/deep/y.dsk"},
        {"reached by the folder's own path", fs::canonical(folder + "/shared/games"), "games/x.dsk"},
        {"outside the working folder", folder + "/elsewhere", fs::canonical(folder + "/elsewhere") / "far.dsk"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        kind.directory = c.opensOn;
        // Home then Down selects the first row after ../; each folder opened here holds one file.
        pushKeys({SDLK_HOME, SDLK_DOWN, SDLK_RETURN});
        OSD_FileSelection selector("Select a disk image", &screen, kind);
        prepare(selector);
        selector.show();
        // Inside the working folder the name is relative; outside it, the name is canonical and
        // absolute.
        EXPECT_EQ(selector.chosenPath(), c.chosen);
    }
}
