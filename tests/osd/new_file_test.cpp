// F2 of the file selector: new files, the overwrite question, the format list
// and what a failed write leaves.
#include "osd/blank_images.h"
#include "osd/file_selection.h"

#include "storage/disk_image.h"
#include "support/file_bytes.h"
#include "support/file_selector_script.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"
#include "support/window_script.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// The format list: 27 x 4 cells, centred; its rows from the second.
constexpr int FORMAT_COLUMN = 19;
// Row of the first format option; the list's title row sits one row above it and one column to the
// left, at (18, 13).
constexpr int FORMAT_ROW = 14;

Bytes bytesOf(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The alert of a refused new file, with the reason.
std::vector<ShownText> refusal(const std::string& reason)
{
    return boxLines({OSD_FileSelection::CREATE_REFUSED, reason});
}

class OsdNewFile : public WindowScriptTest {
protected:
    // Each test gets its own temporary folder, named after the test, so tests never see each
    // other's files.
    std::string folder = makeTempFolder(std::string("new-file-") +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Paths reported as in use; the lambda copies this member each time the selector calls it, so
    // a test may fill it after building a Selector.
    std::vector<std::string> inUse;

    // A selector of the kind over the test's folder, new files allowed.
    struct Selector {
        FileKind kind;
        OSD_FileSelection window;
        // kind is declared before window, so it is constructed first and is ready when the window
        // receives it.
        Selector(OsdNewFile& test, const std::string& extension, const std::string& folder)
            : kind(folder, extension), window("Select or create a file", &test.screen, kind)
        {
            window.allowNew = true;
            window.filesInUse = [&test] { return test.inUse; };
            // The drive list is fixed to the root, so F9 does not depend on the host's mounts.
            window.listDrives = [] { return std::vector<std::string>{"/"}; };
        }
    };

    // F2, the name typed and Return.
    static void pushNewName(const std::string& name)
    {
        pushKey(SDLK_F2);
        pushTyped(name);
        pushKey(SDLK_RETURN);
    }
};

} // namespace

TEST_F(OsdNewFile, TypingANameInTheDiskSelectorWritesTheDataFormatImageAndSelectsItsRow)
{
    writeFileText(folder + "/a.dsk", "a");
    writeFileText(folder + "/z.dsk", "z");
    fs::create_directory(folder + "/sub");
    Selector selector(*this, ".dsk", folder);
    // Each step waits for what it answers: the prompt, then the format list.
    pushKey(SDLK_F2);
    // The name is typed only once the "Name: " prompt is drawn on the status row.
    const WhenShown prompt(screen, {{LEFT + 1, STATUS_ROW, "Name: ", 0x000000, GREY}}, [] {
        pushTyped("game");
        pushKey(SDLK_RETURN);
    });
    // The title is padded to the list's 27-cell width, and the first format row starts
    // highlighted, so the first Return picks the data format.
    const WhenShown formats(screen,
                            {{FORMAT_COLUMN - 1, FORMAT_ROW - 1, "   Select a disk format    ", OSD_TitledWindow::TITLE_TEXT,
                              OSD_TitledWindow::TITLE_BACKGROUND},
                             {FORMAT_COLUMN, FORMAT_ROW, "3\" data format (178 KB)", 0x000000,
                              OSD_Selection::HIGHLIGHT_BACKGROUND},
                             {FORMAT_COLUMN, FORMAT_ROW + 1, "3\" system format (169 KB)", OSD_Selection::ROW_TEXT,
                              OSD_Selection::ROW_BACKGROUND},
                             {FORMAT_COLUMN, FORMAT_ROW + 2, "3\" unformatted", OSD_Selection::ROW_TEXT,
                              OSD_Selection::ROW_BACKGROUND}},
                            pushing({SDLK_RETURN, SDLK_RETURN}));
    selector.window.show();
    EXPECT_TRUE(prompt.seen());
    EXPECT_TRUE(formats.seen());

    const std::string path = folder + "/game.dsk";
    EXPECT_EQ(readFileBytes(path), blankDiskImage(DISK_FORMATS[0]));
    EXPECT_EQ(fs::file_size(path), 194'816u);
    // The new row is sorted among the files, after ../ and the folder row.
    EXPECT_EQ(rowNames(selector.window), (std::vector<std::string>{"../", "sub/", "a.dsk", "game.dsk", "z.dsk"}));
    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"a.dsk", "game.dsk", "sub", "z.dsk"}));
    // The second Return chose the new row.
    EXPECT_EQ(selector.window.chosenPath(), fs::canonical(folder) / "game.dsk");
    DiskImage image;
    ASSERT_TRUE(image.open(path));
    EXPECT_EQ(image.trackOffsets[1], 0x1400);
}

TEST_F(OsdNewFile, TheFormatRowDecidesTheSectorIdsAndFiller)
{
    // downs counts Down presses from the first format row. Each image is checked by a first id
    // byte, by the id eight entries later (which must be firstId + 8), and by a filler byte. Five
    // Downs give the same result as two, so moves stop at the last of the three formats.
    const struct {
        int downs;
        uint8_t firstId;
        uint8_t filler;
    } rows[] = {{1, 0x41, 0xE5}, {2, 0x00, 0x00}, {5, 0x00, 0x00}};
    for (const auto& row : rows) {
        Selector selector(*this, ".dsk", folder);
        const std::string name = "format" + std::to_string(row.downs);
        pushNewName(name);
        pushKeyTimes(SDLK_DOWN, row.downs);
        // Return picks the format and Escape closes the selector.
        pushKeys({SDLK_RETURN, SDLK_ESCAPE});
        selector.window.show();
        const Bytes image = readFileBytes(folder + "/" + name + ".dsk");
        ASSERT_EQ(image.size(), 194'816u) << name;
        EXPECT_EQ(image[0x100 + 0x18 + 2], row.firstId) << name;
        EXPECT_EQ(image[0x100 + 0x18 + 8 * 8 + 2], row.firstId + 8) << name;
        EXPECT_EQ(image[0x100 + 0x17], 0xE5) << name;
        EXPECT_EQ(image[0x100 + 0x100], row.filler) << name;
    }
}

TEST_F(OsdNewFile, TypingTape1InTheTapeSelectorWritesTheTenByteBlankTape)
{
    Selector selector(*this, ".cdt", folder);
    // A tape gets no format list, so Escape right after the name closes the selector and the blank
    // tape is already written.
    pushNewName("tape1");
    pushKey(SDLK_ESCAPE);
    selector.window.show();
    EXPECT_EQ(readFileBytes(folder + "/tape1.cdt"), (Bytes{0x5A, 0x58, 0x54, 0x61, 0x70, 0x65, 0x21, 0x1A, 0x01, 0x00}));
    EXPECT_EQ(rowNames(selector.window), (std::vector<std::string>{"../", "tape1.cdt"}));
    // The new row, index 1 after ../, is left selected.
    EXPECT_EQ(selector.window.selected, 1);
}

TEST_F(OsdNewFile, OtherKindsGetAnEmptyFileThatReturnHandsToTheAction)
{
    Selector selector(*this, ".sna", folder);
    pushNewName("snap");
    // For a kind without a blank image the new file is empty. The Return after the name chooses
    // it, and the kind's selectedIndex becomes 1, the new row's index.
    pushKey(SDLK_RETURN);
    selector.window.show();
    EXPECT_TRUE(fs::exists(folder + "/snap.sna"));
    EXPECT_EQ(fs::file_size(folder + "/snap.sna"), 0u);
    EXPECT_EQ(selector.window.chosenPath(), fs::canonical(folder) / "snap.sna");
    EXPECT_EQ(selector.kind.selectedIndex, 1);
}

TEST_F(OsdNewFile, TheExtensionIsAddedUnlessTheNameEndsWithItInAnyCase)
{
    // The typed name is trimmed of outer spaces, and the extension is matched without regard to
    // case and only at the very end, so "x.dsk.bak" still gets .dsk.
    const struct {
        const char* typed;
        const char* created;
    } names[] = {
        {"game", "game.dsk"}, {"Game.DSK", "Game.DSK"}, {"  spaced out  ", "spaced out.dsk"}, {"x.dsk.bak", "x.dsk.bak.dsk"},
    };
    for (const auto& name : names) {
        Selector selector(*this, ".dsk", folder);
        pushNewName(name.typed);
        pushKeys({SDLK_RETURN, SDLK_ESCAPE});
        selector.window.show();
        EXPECT_TRUE(fs::exists(folder + "/" + name.created)) << name.typed;
        // The selected row is the new one, and it holds the created name.
        const auto& row = static_cast<const OSD_FileItem&>(*selector.window.rows[selector.window.selected]);
        EXPECT_EQ(row.name, name.created);
    }
    // One file per case in the shared folder, so no case replaced another case's file.
    EXPECT_EQ(folderEntries(folder).size(), std::size(names));
}

TEST_F(OsdNewFile, BlankNamesEscapeAndAQuitCreateNothing)
{
    // Each script leaves F2 without a file: a blank name, Escape in the name editor or the format
    // list, or a quit in either.
    const struct {
        const char* name;
        void (*script)();
    } cases[] = {
        {"blanks", [] { pushNewName("   "); }},
        {"nothing typed", [] { pushNewName(""); }},
        {"escape", [] {
             pushKey(SDLK_F2);
             pushTyped("game");
             pushKey(SDLK_ESCAPE);
         }},
        {"escape in the format list", [] {
             pushNewName("game");
             pushKey(SDLK_ESCAPE);
         }},
        {"quit in the name editor", [] {
             pushKey(SDLK_F2);
             pushTyped("game");
             pushQuit();
         }},
        {"quit in the format list", [] {
             pushNewName("game");
             pushQuit();
         }},
    };
    for (const auto& c : cases) {
        QUIT_REQUESTED = false;
        // Drops any events a previous case left unread, so each script starts from an empty queue.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        Selector selector(*this, ".dsk", folder);
        c.script();
        // A final Escape closes the selector in cases where the script did not.
        pushKey(SDLK_ESCAPE);
        selector.window.show();
        EXPECT_TRUE(folderEntries(folder).empty()) << c.name;
        EXPECT_EQ(rowNames(selector.window), (std::vector<std::string>{"../"})) << c.name;
        // The status row is the key help again.
        if (!QUIT_REQUESTED) {
            EXPECT_TRUE(cellsShowText(screen, LEFT, STATUS_ROW, " F2 New | F3 Search | F8 Delete | F9 Drives",
                                      0x000000, GREY))
                << c.name;
        }
    }
}

TEST_F(OsdNewFile, WithoutAllowNewF2DoesNothing)
{
    Selector selector(*this, ".dsk", folder);
    selector.window.allowNew = false;
    pushKeys({SDLK_F2, SDLK_ESCAPE});
    selector.window.show();
    EXPECT_FALSE(selector.window.result());
    EXPECT_TRUE(folderEntries(folder).empty());
    // Without allowNew, the key help shows no F2 entry.
    EXPECT_TRUE(cellsShowText(screen, LEFT, STATUS_ROW, " F3 Search | F8 Delete | F9 Drives", 0x000000, GREY));
}

TEST_F(OsdNewFile, AnExistingImageIsBlankedAgainOnlyAfterYes)
{
    // Only Y blanks the file, with the first disk format or the blank tape. A disk still needs a
    // Return for the format list, a tape does not; N or Escape leaves the recorded bytes.
    const struct {
        const char* extension;
        std::vector<SDL_Keycode> answer; // and the keys that close the selector
        bool blanked;
    } cases[] = {
        {".dsk", {SDLK_y, SDLK_RETURN, SDLK_ESCAPE}, true},
        {".dsk", {SDLK_n, SDLK_ESCAPE}, false},
        {".dsk", {SDLK_ESCAPE, SDLK_ESCAPE}, false},
        {".cdt", {SDLK_y, SDLK_ESCAPE}, true},
        {".cdt", {SDLK_n, SDLK_ESCAPE}, false},
    };
    for (const auto& c : cases) {
        const std::string name = std::string("old") + c.extension;
        SCOPED_TRACE(name + " " + SDL_GetKeyName(c.answer.front()));
        writeFileText(folder + "/" + name, "recorded data");
        Selector selector(*this, c.extension, folder);
        pushNewName("old");
        // 38 x 5 cells from (13, 12).
        const std::vector<std::string> lines{"A file with that name already exists", "", "Overwrite?  (Y/N)"};
        // The first line of the box starts one cell in from its corner, at (14, 13).
        ASSERT_EQ(boxLine(lines, 0).column, 14);
        ASSERT_EQ(boxLine(lines, 0).row, 13);
        const WhenShown question(screen, boxLines(lines), pushing(c.answer));
        selector.window.show();
        EXPECT_TRUE(question.seen());
        const Bytes expected = !c.blanked ? bytesOf("recorded data")
                               : std::string(c.extension) == ".dsk" ? blankDiskImage(DISK_FORMATS[0])
                                                                     : blankTapeImage();
        EXPECT_EQ(readFileBytes(folder + "/" + name), expected);
        EXPECT_EQ(rowNames(selector.window), (std::vector<std::string>{"../", name}));
        fs::remove(folder + "/" + name);
    }
}

TEST_F(OsdNewFile, YesOnAnExistingFileOfAnotherKindOnlySelectsItAndEscapeKeepsIt)
{
    // For these kinds, Y on an existing name neither rewrites nor chooses the file. It only moves
    // the selection to that file: row 2, after ../ and the "a" file.
    for (const char* extension : {".sna", ".cpc", ".png", ".bas"}) {
        const std::string name = std::string("mine") + extension;
        writeFileText(folder + "/a" + extension, "first");
        writeFileText(folder + "/" + name, "the user's work");
        Selector selector(*this, extension, folder);
        pushNewName("mine");
        pushKeys({SDLK_y, SDLK_ESCAPE});
        selector.window.show();
        EXPECT_EQ(readFileText(folder + "/" + name), "the user's work") << extension;
        EXPECT_EQ(selector.window.selected, 2) << extension;
        // An empty chosenPath shows that the Escape after Y left nothing chosen.
        EXPECT_EQ(selector.window.chosenPath(), fs::path()) << extension;
        EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{std::string("a") + extension, name}));
        fs::remove(folder + "/a" + extension);
        fs::remove(folder + "/" + name);
    }
}

TEST_F(OsdNewFile, ANewRowGoesAmongTheFilesInByteOrderAndShowsWhateverTheSearch)
{
    // Forty files, f10 to f49. The search "f4" keeps f40 to f49, yet the new f35x row is shown in
    // it too. The folder row still comes before the files.
    for (int i = 0; i < 40; ++i)
        writeFileText(folder + "/f" + std::to_string(10 + i) + ".sna", "");
    fs::create_directory(folder + "/zz-folder");
    Selector selector(*this, ".sna", folder);
    pushKey(SDLK_F3);
    pushTyped("f4");
    pushKeys({SDLK_RETURN, SDLK_F2});
    const WhenShown prompt(screen, {{LEFT + 1, STATUS_ROW, "Name: ", 0x000000, GREY}}, [] {
        pushTyped("f35x");
        pushKeys({SDLK_RETURN, SDLK_ESCAPE});
    });
    selector.window.show();
    EXPECT_EQ(rowNames(selector.window),
              (std::vector<std::string>{"../", "zz-folder/", "f35x.sna", "f40.sna", "f41.sna", "f42.sna", "f43.sna",
                                        "f44.sna", "f45.sna", "f46.sna", "f47.sna", "f48.sna", "f49.sna"}));
    // Index 2 is right after ../ and zz-folder/, and the short filtered list needs no scrolling.
    EXPECT_EQ(selector.window.selected, 2);
    EXPECT_EQ(selector.window.topRow, 0);

    // In a long list the new row comes to the middle of the page.
    Selector all(*this, ".sna", folder);
    pushNewName("f35y");
    pushKey(SDLK_ESCAPE);
    all.window.show();
    // 44 rows: ../, the folder, the 40 files, f35x and f35y. In byte order, f10 to f35 take
    // indices 2 to 27 and f35x takes 28, so f35y is at 29. topRow 17 puts it 12 rows down the
    // page.
    ASSERT_EQ(all.window.rows.size(), 44u);
    EXPECT_EQ(static_cast<const OSD_FileItem&>(*all.window.rows[all.window.selected]).name, "f35y.sna");
    EXPECT_EQ(all.window.selected, 29);
    EXPECT_EQ(all.window.topRow, 17);
}

TEST_F(OsdNewFile, NamesThatLeadOutOfTheFolderAreRefused)
{
    fs::create_directory(folder + "/shown");
    fs::create_directory(folder + "/shown/sub");
    const std::string reason = "A name cannot hold /, \\ or ..";
    // A slash, a backslash or two dots anywhere are refused, even inside "a..b". Nothing may
    // appear in the folder, its parent or its subfolder.
    for (const std::string typed : {"../escaped", "sub/inner", "sub\\inner", "/tmp/absolute", "..", "a..b"}) {
        Selector selector(*this, ".dsk", folder + "/shown");
        pushNewName(typed);
        const WhenShown refused(screen, refusal(reason),
                                pushing({SDLK_ESCAPE, SDLK_ESCAPE}));
        selector.window.show();
        EXPECT_TRUE(refused.seen()) << typed;
        EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"shown"})) << typed;
        EXPECT_EQ(folderEntries(folder + "/shown"), (std::vector<std::string>{"sub"})) << typed;
        EXPECT_TRUE(folderEntries(folder + "/shown/sub").empty()) << typed;
    }
}

TEST_F(OsdNewFile, AnInsertedImageIsNeverBlankedAndAFolderNameIsNoFile)
{
    const std::string elsewhere = makeTempFolder("new-file-inserted");
    writeFileText(elsewhere + "/inserted.dsk", "in drive A");
    // game.dsk is a link to the in-use image elsewhere, so matching by the file reached refuses it
    // as inserted; old.dsk is a folder, so that name is refused too.
    fs::create_symlink(elsewhere + "/inserted.dsk", folder + "/game.dsk");
    fs::create_directory(folder + "/old.dsk");
    inUse = {elsewhere + "/inserted.dsk"};
    const struct {
        const char* typed;
        const char* reason;
    } cases[] = {{"game", "It is inserted in a drive or the deck"}, {"old", "A folder has that name"}};
    for (const auto& c : cases) {
        Selector selector(*this, ".dsk", folder);
        pushNewName(c.typed);
        // A question would take the Y and a format list the Return.
        const WhenShown refused(screen, refusal(c.reason),
                                pushing({SDLK_y, SDLK_RETURN, SDLK_ESCAPE, SDLK_ESCAPE}));
        selector.window.show();
        EXPECT_TRUE(refused.seen()) << c.typed;
    }
    EXPECT_EQ(readFileText(elsewhere + "/inserted.dsk"), "in drive A");
    EXPECT_TRUE(fs::is_symlink(folder + "/game.dsk"));
    EXPECT_TRUE(fs::is_directory(folder + "/old.dsk"));
}

TEST_F(OsdNewFile, AFailedWriteAddsNoRowLeavesTheOldFileAndSaysWhy)
{
    // A folder that is not there.
    {
        // The selector opens on a folder that does not exist, so writing the tape fails and the
        // alert shows the system message for a missing file.
        Selector selector(*this, ".cdt", folder + "/missing");
        pushNewName("tape");
        const std::string reason = std::make_error_code(std::errc::no_such_file_or_directory).message();
        const WhenShown shown(screen, refusal(reason),
                              pushing({SDLK_ESCAPE, SDLK_ESCAPE}));
        ::testing::internal::CaptureStderr();
        selector.window.show();
        ::testing::internal::GetCapturedStderr();
        EXPECT_TRUE(shown.seen());
        EXPECT_EQ(rowNames(selector.window), std::vector<std::string>{"../"});
        EXPECT_FALSE(fs::exists(folder + "/missing"));
    }
    // A disk that fills up: the new image and the image it was to replace.
    for (const bool replacing : {false, true}) {
        if (replacing)
            writeFileText(folder + "/game.dsk", "old image");
        Selector selector(*this, ".dsk", folder);
        pushNewName("game");
        if (replacing)
            pushKey(SDLK_y);
        pushKey(SDLK_RETURN);
        const std::string reason = std::make_error_code(std::errc::file_too_large).message();
        const WhenShown shown(screen, refusal(reason),
                              pushing({SDLK_ESCAPE, SDLK_ESCAPE}));
        {
            // While the limit is in scope, writes larger than 100,000 bytes fail. The blank disk
            // image is larger, so the alert shows the file-too-large message.
            const FileSizeLimit limit(100'000);
            selector.window.show();
        }
        EXPECT_TRUE(shown.seen()) << replacing;
        // When replacing, the old image must survive the failed write, and its row stays as the
        // only file.
        if (replacing) {
            EXPECT_EQ(readFileText(folder + "/game.dsk"), "old image");
            EXPECT_EQ(rowNames(selector.window), (std::vector<std::string>{"../", "game.dsk"}));
            EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"game.dsk"}));
        } else {
            EXPECT_EQ(rowNames(selector.window), (std::vector<std::string>{"../"}));
            EXPECT_TRUE(folderEntries(folder).empty());
        }
    }
}

TEST_F(OsdNewFile, F2InTheDriveListCreatesNothing)
{
    Selector selector(*this, ".dsk", folder);
    // The Return after the name opens the drive "/".
    pushKey(SDLK_F9);
    pushNewName("game");
    pushKey(SDLK_ESCAPE);
    ::testing::internal::CaptureStderr();
    selector.window.show();
    ::testing::internal::GetCapturedStderr();
    // Nothing appears in the test folder, because that Return went to the drive list.
    EXPECT_TRUE(folderEntries(folder).empty());
}

TEST_F(OsdNewFile, BlankingALinkReplacesTheLinkAndKeepsWhatItLedTo)
{
    const std::string elsewhere = makeTempFolder("new-file-link-target") + "/work.dsk";
    writeFileText(elsewhere, "the user's disk");
    fs::create_symlink(elsewhere, folder + "/linked.dsk");
    Selector selector(*this, ".dsk", folder);
    pushNewName("linked");
    pushKeys({SDLK_y, SDLK_RETURN, SDLK_ESCAPE});
    selector.window.show();
    EXPECT_EQ(readFileText(elsewhere), "the user's disk");
    EXPECT_FALSE(fs::is_symlink(folder + "/linked.dsk"));
    // The link is replaced by a plain file holding the blank image, while the file it led to keeps
    // its text.
    EXPECT_EQ(readFileBytes(folder + "/linked.dsk"), blankDiskImage(DISK_FORMATS[0]));
}

TEST_F(OsdNewFile, InASelectorThatReplacesAFileMadeOrAgreedToWithF2IsChosenWithoutAnotherQuestion)
{
    writeFileText(folder + "/mine.sna", "the user's work");
    const struct {
        const char* typed;
        std::vector<SDL_Keycode> answer; // to the overwrite question, when there is one
    } cases[] = {
        {"fresh", {}},
        {"mine", {SDLK_y}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed);
        Selector selector(*this, ".sna", folder);
        // With askBeforeReplacing, a file that F2 just made, or that F2 was told to overwrite, is
        // chosen without another question.
        selector.window.askBeforeReplacing = true;
        pushNewName(c.typed);
        // pushing returns an action, and calling it here queues the answer keys at once; "fresh"
        // has none.
        pushing(c.answer)();
        pushKey(SDLK_RETURN);
        selector.window.show();
        // No key is left unread, so no replace question took the Return.
        EXPECT_EQ(pendingEvents(SDL_KEYDOWN), 0);
        EXPECT_EQ(selector.window.chosenPath(), fs::canonical(folder) / (std::string(c.typed) + ".sna"));
    }
    // Y on an existing .sna only selects it, so its content is kept.
    EXPECT_EQ(readFileText(folder + "/mine.sna"), "the user's work");

    // Another file than the one F2 made is asked about.
    Selector selector(*this, ".sna", folder);
    selector.window.askBeforeReplacing = true;
    pushNewName("third");
    pushKeys({SDLK_UP, SDLK_RETURN});
    const WhenShown question(screen, boxLines({"Replace the file", "mine.sna", "", "Are you sure?  (Y/N)"}),
                             pushing({SDLK_n, SDLK_ESCAPE}));
    selector.window.show();
    EXPECT_FALSE(selector.window.result());
    EXPECT_EQ(rowNames(selector.window), (std::vector<std::string>{"../", "fresh.sna", "mine.sna", "third.sna"}));
    EXPECT_TRUE(question.seen());
}
