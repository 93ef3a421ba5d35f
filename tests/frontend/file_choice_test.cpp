// The selectors of the actions: those that write over the file chosen ask
// before an existing file is replaced; those that insert a disk or a tape
// take it at once.
#include "frontend/file_choice.h"

#include "frontend/actions.h"
#include "frontend/snapshot.h"
#include "osd/blank_images.h"
#include "osd/file_kind.h"
#include "support/action_fixture.h"
#include "support/booted_machine.h"
#include "support/file_bytes.h"
#include "support/file_choice_script.h"
#include "support/file_selector_script.h"
#include "support/hot_key.h"
#include "support/temp_folder.h"
#include "support/window_script.h"
#include "support/working_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace {

struct SaveAction {
    const char* what;
    SDL_Keycode key;
    bool altGr;
    FileKind* kind;
    const char* file; // there before the action, holding the user's work
    const char* notice;
};

const SaveAction SAVE_ACTIONS[] = {
    {"snapshot", SDLK_F8, true, &SNAPSHOT_FILE_KIND, "mine.sna", "Snapshot saved"},
    {"machine settings", SDLK_F9, true, &MACHINE_FILE_KIND, "mine.cpc", "Settings saved"},
    {"screenshot", SDLK_F10, false, &SCREENSHOT_FILE_KIND, "mine.png", "Screenshot saved"},
    {"BASIC text", SDLK_s, true, &BASIC_FILE_KIND, "mine.bas", "Program saved"},
};

const std::vector<uint8_t> USERS_WORK{'t', 'h', 'e', ' ', 'w', 'o', 'r', 'k'};

std::vector<std::string> replaceQuestion(const std::string& name)
{
    return {"Replace the file", name, "", "Are you sure?  (Y/N)"};
}

class FileChoiceTest : public ActionFixture {
protected:
    void SetUp() override
    {
        ActionFixture::SetUp();
        // The settings of a machine without its OS and BASIC would not be saved.
        ASSERT_TRUE(machine->memory.loadLowerRom(sharedRomFolder() + "/OS_6128_UK.rom"));
        ASSERT_TRUE(setRomSlot(machine->memory.upperRoms[0], machine->memory.upperRomFiles[0],
                               sharedRomFolder() + "/BASIC_6128_UK.rom"));
    }
};

} // namespace

TEST_F(FileChoiceTest, ReturnOnAFileThatExistsAsksAndOnlyYReplacesIt)
{
    const struct {
        const char* what;
        std::vector<SDL_Keycode> answer; // and the keys that close the selector after it
        bool replaced;
    } answers[] = {
        {"Escape", {SDLK_ESCAPE, SDLK_ESCAPE}, false},
        {"N", {SDLK_n, SDLK_ESCAPE}, false},
        {"Y", {SDLK_y}, true},
    };
    for (const SaveAction& action : SAVE_ACTIONS) {
        for (const auto& answer : answers) {
            SCOPED_TRACE(std::string(action.what) + ", " + answer.what);
            const SelectorFolder folder(*action.kind);
            const std::string path = folder.path + "/" + action.file;
            writeFileBytes(path, USERS_WORK);
            screen->message.reset();
            const WhenShown question(*screen, boxLines(replaceQuestion(action.file)), pushing(answer.answer));
            pushHotKey(action.key, action.altGr);
            pushChooseFile(0);
            runEventPump();
            EXPECT_TRUE(question.seen());
            EXPECT_EQ(pendingEvents(SDL_KEYDOWN), 0);
            EXPECT_EQ(notice(), answer.replaced ? action.notice : "");
            if (answer.replaced)
                EXPECT_NE(readFileBytes(path), USERS_WORK);
            else
                EXPECT_EQ(readFileBytes(path), USERS_WORK);
            EXPECT_EQ(folderEntries(folder.path), std::vector<std::string>{action.file});
        }
    }
}

TEST_F(FileChoiceTest, AFileMadeWithF2IsWrittenWithoutAQuestion)
{
    for (const SaveAction& action : SAVE_ACTIONS) {
        SCOPED_TRACE(action.what);
        const SelectorFolder folder(*action.kind);
        screen->message.reset();
        pushHotKey(action.key, action.altGr);
        pushNewFile("new");
        runEventPump();
        EXPECT_EQ(pendingEvents(SDL_KEYDOWN), 0);
        EXPECT_EQ(notice(), action.notice);
        const std::string file = "new" + action.kind->extension;
        EXPECT_EQ(folderEntries(folder.path), std::vector<std::string>{file});
    }
}

// Loading a snapshot leaves its row chosen last: the save selector opens on it.
TEST_F(FileChoiceTest, TheSaveSelectorOpeningOnTheSnapshotJustLoadedKeepsItUnlessToldToReplaceIt)
{
    const SelectorFolder folder(SNAPSHOT_FILE_KIND);
    const std::string path = folder.path + "/backtro.sna";
    Machine saved;
    saved.reset();
    saved.cpu.PC = 0x1234;
    const std::vector<uint8_t> snapshot = encodeSnapshot(saved);
    writeFileBytes(path, snapshot);
    pushHotKey(SDLK_F8);
    pushChooseFile(0);
    runEventPump();
    ASSERT_EQ(notice(), "Snapshot loaded");
    ASSERT_EQ(SNAPSHOT_FILE_KIND.selectedIndex, 1);

    screen->message.reset();
    const WhenShown question(*screen, boxLines(replaceQuestion("backtro.sna")), pushing({SDLK_ESCAPE, SDLK_ESCAPE}));
    pushHotKey(SDLK_F8, true);
    pushKey(SDLK_RETURN);
    runEventPump();
    EXPECT_TRUE(question.seen());
    EXPECT_EQ(notice(), "");
    EXPECT_EQ(readFileBytes(path), snapshot);
}

TEST_F(FileChoiceTest, TheDiskAndTapeSelectorsTakeAFileThatExistsAtOnce)
{
    machine->createDiskController();
    const struct {
        const char* what;
        SDL_Keycode key;
        FileKind* kind;
        const char* file;
        std::vector<uint8_t> bytes;
        const char* notice;
    } inserting[] = {
        {"disk", SDLK_F2, &DISK_FILE_KIND, "mine.dsk", blankDiskImage(DISK_FORMATS[0]), "Disk inserted in A"},
        {"tape", SDLK_F5, &TAPE_FILE_KIND, "mine.cdt", blankTapeImage(), "Cassette inserted"},
    };
    for (const auto& action : inserting) {
        SCOPED_TRACE(action.what);
        const SelectorFolder folder(*action.kind);
        writeFileBytes(folder.path + "/" + action.file, action.bytes);
        screen->message.reset();
        pushHotKey(action.key);
        pushChooseFile(0);
        runEventPump();
        EXPECT_EQ(pendingEvents(SDL_KEYDOWN), 0);
        EXPECT_EQ(notice(), action.notice);
    }
}

// Y held in the question with the host's key repeat on: the question takes
// its press, and the repeats that follow once it has closed, the user still
// holding the key, never reach the CPC, nor does the key-up.
TEST_F(FileChoiceTest, AYHeldInTheQuestionRepeatsNothingIntoTheCpc)
{
    constexpr uint8_t Y_KEY = 43;
    for (const SaveAction& action : SAVE_ACTIONS) {
        SCOPED_TRACE(action.what);
        const SelectorFolder folder(*action.kind);
        const std::string path = folder.path + "/" + action.file;
        writeFileBytes(path, USERS_WORK);
        screen->message.reset();
        {
            const WhenShown question(*screen, boxLines(replaceQuestion(action.file)), [] {
                pushKey(SDLK_y, true);
                for (int repeat = 0; repeat < 8; ++repeat)
                    pushKey(SDLK_y, true, true);
            });
            pushHotKey(action.key, action.altGr);
            pushChooseFile(0);
            runEventPump();
            EXPECT_TRUE(question.seen());
        }
        runEventPump();
        EXPECT_EQ(notice(), action.notice);
        EXPECT_NE(readFileBytes(path), USERS_WORK);
        EXPECT_EQ(machine->keyboard.keys[Y_KEY], 0);
        pushKey(SDLK_y, false);
        runEventPump();
        EXPECT_EQ(machine->keyboard.keys[Y_KEY], 0);
        EXPECT_EQ(pendingEvents(SDL_KEYDOWN), 0);
    }
}

namespace {

using WorkingFolderChoiceTest = ActionFixture;

} // namespace

// The ROM images of a working folder whose "roms" links to a shared folder
// beside it, as tools/link-roms makes it: the OS chosen with AltGr+O, and
// BASIC and the disc ROM chosen for slots 0 and 7 with AltGr+H, are named as
// the ROM sets name theirs, in the slots and in the configuration saved, not
// by the path the link leads to.
TEST_F(WorkingFolderChoiceTest, RomsChosenThroughTheRomsLinkAreNamedFromTheWorkingFolder)
{
    const std::string shared = makeTempFolder("shared-beside") + "/roms";
    std::filesystem::create_directory(shared);
    for (const char* image : {"AMSDOS.rom", "BASIC_6128_UK.rom", "OS_6128_UK.rom"})
        std::filesystem::copy_file(sharedRomFolder() + "/" + image, shared + "/" + image);
    const FreshWorkingFolder working;
    std::filesystem::create_directory_symlink(std::filesystem::relative(shared, working.path), "roms");
    const Watchdog watchdog{std::chrono::seconds(60)};

    pushHotKey(SDLK_o, true);
    pushChooseFile(2);
    runEventPump();
    pushHotKey(SDLK_h, true);
    pushKey(SDLK_RETURN);
    pushChooseFile(1);
    pushKeyTimes(SDLK_DOWN, 7);
    pushKey(SDLK_RETURN);
    pushChooseFile(0);
    pushAccept();
    runEventPump();
    EXPECT_EQ(machine->memory.lowerRomFile, "roms/OS_6128_UK.rom");
    EXPECT_EQ(machine->memory.upperRomFiles[0], "roms/BASIC_6128_UK.rom");
    EXPECT_EQ(machine->memory.upperRomFiles[7], "roms/AMSDOS.rom");

    std::filesystem::create_directory("machines");
    ASSERT_TRUE(machine->saveConfig("machines/last_config.cpc"));
    const std::string saved = readFileText("machines/last_config.cpc");
    EXPECT_NE(saved.find("lower_rom=roms/OS_6128_UK.rom\n"), std::string::npos) << saved;
    EXPECT_NE(saved.find("upper_rom.7=roms/AMSDOS.rom\n"), std::string::npos) << saved;
}
