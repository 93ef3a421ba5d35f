/*
 * Drives the F8 and AltGr+F8 hot keys through the front end's event handling and checks what they
 * leave behind: the notice shown, the machine's state, the snapshot files and the console text.
 * Each test queues its key presses and selector answers first, and runEventPump then plays them in
 * order, so the queued sequence must match the dialogs the key opens. The fixture tests share one
 * machine and a snapshot folder of their own. The end-to-end tests boot a whole program, and the
 * last test drives a real window by named keys.
 */
#include "frontend/actions.h"
#include "frontend/snapshot.h"

#include "osd/file_kind.h"
#include "support/action_fixture.h"
#include "support/booted_machine.h"
#include "support/booted_program.h"
#include "support/console_text.h"
#include "support/file_bytes.h"
#include "support/file_choice_script.h"
#include "support/hot_key.h"
#include "support/program_run.h"
#include "support/refused_file.h"
#include "support/temp_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace {

// F8 and AltGr+F8 over a snapshot folder of the test's own.
class SnapshotActionsTest : public ActionFixture {
protected:
    // Declared before folder, so it is built first and folder can copy its path; members are
    // initialised in declaration order, so swapping the two would read the path of an unbuilt
    // object.
    SelectorFolder snapshots{SNAPSHOT_FILE_KIND};
    const std::string folder = snapshots.path;
};

// A machine whose snapshot tells it apart from the fixture's.
std::vector<uint8_t> otherMachineSnapshot()
{
    Machine other;
    // Reset first, so only the PC and the one RAM byte set below set this machine's snapshot apart
    // from a reset one.
    other.reset();
    other.cpu.PC = 0x1234;
    other.memory.basePages[1][0x100] = 0xA5;
    return encodeSnapshot(other);
}

} // namespace

TEST_F(SnapshotActionsTest, F8LoadsTheSnapshotChosenInTheSelector)
{
    // a.sna holds the fixture's own state, so loading it would change nothing; only b.sna's PC of
    // 0x1234 and its byte 0xA5 show that choice 1 picked it.
    writeFileBytes(folder + "/a.sna", encodeSnapshot(*machine));
    writeFileBytes(folder + "/b.sna", otherMachineSnapshot());
    pushHotKey(SDLK_F8);
    pushChooseFile(1);
    runEventPump();
    EXPECT_EQ(notice(), "Snapshot loaded");
    EXPECT_EQ(machine->cpu.PC, 0x1234);
    EXPECT_EQ(machine->memory.basePages[1][0x100], 0xA5);
    // Comparing the whole encoding shows that nothing of the fixture's earlier state outlasts the
    // load.
    EXPECT_EQ(encodeSnapshot(*machine), otherMachineSnapshot());
}

TEST_F(SnapshotActionsTest, RefusedSnapshotShowsNotValidFileAndChangesNothing)
{
    std::vector<uint8_t> truncated = otherMachineSnapshot();
    // The header and 1000 bytes of RAM, far short of the RAM the header announces, so the reader
    // has to refuse the file.
    truncated.resize(SNA_HEADER_SIZE + 1000);
    writeFileBytes(folder + "/short.sna", truncated);
    // Taken before the key is pressed, so any change made by the refused load would show in the
    // comparison below.
    const auto before = encodeSnapshot(*machine);
    pushHotKey(SDLK_F8);
    pushChooseFile(0);
    runEventPump();
    EXPECT_EQ(notice(), "Not valid file");
    EXPECT_EQ(encodeSnapshot(*machine), before);
}

TEST_F(SnapshotActionsTest, EscapeInEitherSelectorDoesNothing)
{
    writeFileBytes(folder + "/b.sna", otherMachineSnapshot());
    const auto before = encodeSnapshot(*machine);
    pushHotKey(SDLK_F8);
    pushKey(SDLK_ESCAPE);
    runEventPump();
    // The true argument adds AltGr and opens the save selector; Escape there must write nothing,
    // which the unchanged b.sna below shows.
    pushHotKey(SDLK_F8, true);
    pushKey(SDLK_ESCAPE);
    runEventPump();
    // An empty notice shows that neither Escape led to a load or a save message.
    EXPECT_EQ(notice(), "");
    EXPECT_EQ(encodeSnapshot(*machine), before);
    EXPECT_EQ(readFileBytes(folder + "/b.sna"), otherMachineSnapshot());
}

TEST_F(SnapshotActionsTest, AltGrF8SavesIntoANewFileOrOverAChosenOne)
{
    machine->cpu.PC = 0x4321;
    pushHotKey(SDLK_F8, true);
    // The save selector is answered with a new name, and the saved file is then found as new.sna.
    pushNewFile("new");
    runEventPump();
    EXPECT_EQ(notice(), "Snapshot saved");
    EXPECT_EQ(readFileBytes(folder + "/new.sna"), encodeSnapshot(*machine));

    writeFileBytes(folder + "/old.sna", otherMachineSnapshot());
    // Clears the first save's notice, so the check below can only pass on a second "Snapshot
    // saved".
    screen->message.reset();
    pushHotKey(SDLK_F8, true);
    // With new.sna and old.sna in the folder, choice 1 is old.sna, the file checked below.
    pushChooseFile(1);
    // Y to the question whether to replace it.
    pushKey(SDLK_y);
    runEventPump();
    EXPECT_EQ(notice(), "Snapshot saved");
    EXPECT_EQ(readFileBytes(folder + "/old.sna"), encodeSnapshot(*machine));
}

// The notices stay as they are; the console names the file and the reason.
TEST_F(SnapshotActionsTest, ASnapshotNotLoadedOrNotSavedIsNamedOnTheConsoleWithTheReason)
{
    const std::vector<uint8_t> bytes = encodeSnapshot(*machine);
    // The encoded bytes as a string: the content given to each RefusedFile below whose failure
    // must not come from its bytes.
    const std::string snapshot(bytes.begin(), bytes.end());
    const struct {
        RefusedFile file;
        bool save;
        const char* line;
        const char* notice;
    } cases[] = {
        {{"a text file loaded", Refusal::asMade, "not a snapshot\n", "not a valid snapshot"}, false,
         "Snapshot not loaded: ", "Not valid file"},
        {{"a file gone before F8 loads it", Refusal::goneAfterListing, snapshot, "no such file"}, false,
         "Snapshot not loaded: ", "Not valid file"},
        {{"a folder in place of the file loaded", Refusal::folderAfterListing, snapshot, "a folder, not a file"},
         false, "Snapshot not loaded: ", "Not valid file"},
        {{"a file without write permission saved over", Refusal::readOnly, snapshot, "Permission denied"}, true,
         "Snapshot not saved: ", "Snapshot not saved"},
        {{"a folder in place of the file saved over", Refusal::folderAfterListing, snapshot, "Is a directory"}, true,
         "Snapshot not saved: ", "Snapshot not saved"},
        {{"a save onto a full disk", Refusal::fullDisk, snapshot, "File too large"}, true, "Snapshot not saved: ",
         "Snapshot not saved"},
    };
    const std::string path = folder + "/chosen.sna";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.what);
        screen->message.reset();
        // Returns the console text written while the staged F8 runs; for the read-only case the
        // expected text is "Snapshot not saved: " + path + " (Permission denied)\n".
        const std::string told = consoleOfRefusal(c.file, path, [&] {
            EXPECT_TRUE(pressHotKeyStaged(SDLK_F8, c.save, chooseRefusedFile(c.file, path, c.save)));
        });
        // Each line is the case's prefix, the full path and the reason in brackets, ended by one
        // newline.
        EXPECT_EQ(told, c.line + path + " (" + c.file.reason + ")\n");
        EXPECT_EQ(notice(), c.notice);
    }
}

TEST(SnapshotActionsEndToEnd, SnapshotLoadedWithF8RunsTheProgramItHolds)
{
    BootedProgram program;
    const SelectorFolder snapshots(SNAPSHOT_FILE_KIND);
    {
        // The saving machine lives only in this block, so it is gone before F8 and the program can
        // reach its state only through the file.
        auto saved = bootMachine();
        typeText(*saved, "10 print \"from the snapshot\";6*7\n");
        ASSERT_TRUE(writeSnapshot(*saved, snapshots.path + "/program.sna"));
    }
    pushHotKey(SDLK_F8);
    pushChooseFile(0);
    runEventPump();
    EXPECT_EQ(program.notice(), "Snapshot loaded");
    // The program typed before the save is still in RAM, and running it prints the text and 6*7 =
    // 42.
    EXPECT_EQ(enter(*program.machine, "run"), "from the snapshot 42\n");
}

// F8 of a CPC 464's snapshot on a CPC 6128 gives the 464 it was taken of.
TEST(SnapshotActionsEndToEnd, SnapshotOfAnotherModelLoadedWithF8BringsItsModelAndSaysWhichDisksWent)
{
    // Index of the English CPC 464 ROM set, the argument bootMachine takes here.
    constexpr uint8_t UK_464 = 0;
    BootedProgram program;
    const SelectorFolder snapshots(SNAPSHOT_FILE_KIND);
    {
        auto saved = bootMachine(UK_464);
        typeText(*saved, "a=4711\n");
        ASSERT_TRUE(runUntilReady(*saved));
        ASSERT_TRUE(writeSnapshot(*saved, snapshots.path + "/cpc464.sna"));
    }
    // The 464 has no disk drive: the disk of drive A is ejected, and told.
    const std::string disk = makeTempFolder("snapshot-ejects") + "/a.dsk";
    // Drive A gets a copy in a temp folder, and the console line below names that copy's path
    // after "A: ".
    std::filesystem::copy_file(ZARVO_SHARED_DIR "/software/backtro.dsk", disk);
    ASSERT_TRUE(program.machine->drives[0]->insert(disk));
    const ConsoleText console;
    pushHotKey(SDLK_F8);
    pushChooseFile(0);
    runEventPump();
    EXPECT_EQ(program.notice(), "Snapshot loaded. Disks ejected: the CPC 464 has no disk drive");
    // Three lines in order: the model change, the RAM drop from 128 KB to 64 KB, and the ejected
    // disk with its drive and path.
    EXPECT_EQ(console.text.str(), "Snapshot of a CPC 464: model changed\nSnapshot of 64 KB: RAM changed from 128 KB "
                                  "to 64 KB\nDisks ejected: the CPC 464 has no disk drive (A: " + disk + ")\n");
    EXPECT_EQ(program.machine->model, CPC464);
    EXPECT_EQ(program.machine->fdc, nullptr);
    // The BASIC variable set before the save survives the change of model.
    EXPECT_EQ(enter(*program.machine, "print a"), " 4711\n");
}

using SnapshotActionsRealWindow = RealWindowTest;

TEST_F(SnapshotActionsRealWindow, F8LoadsAndAltGrF8SavesInTheSelectedFiles)
{
    // The snapshot is written under folder/snapshots before the program starts, so it is there
    // when F8 opens the selector.
    std::filesystem::create_directories(folder + "/snapshots");
    {
        auto saved = bootMachine();
        typeVerbatim(*saved, "cls:print \"SNAPPED\"\n");
        ASSERT_TRUE(runUntilReady(*saved));
        ASSERT_TRUE(writeSnapshot(*saved, folder + "/snapshots/snapped.sna"));
    }
    ASSERT_NO_FATAL_FAILURE(start({"-6128"}));
    // Opens the selector, moves down one entry and confirms; the notice and SNAPPED on screen show
    // the snapshot written above was loaded.
    press({"F8", "Down", "Return"});
    EXPECT_TRUE(showsNotice("Snapshot loaded"));
    EXPECT_TRUE(shows("SNAPPED"));

    press({"AltGr+F8", "F2", "c", "o", "p", "y", "Return", "Return"});
    EXPECT_TRUE(showsNotice("Snapshot saved"));
    Machine copy;
    // A fresh Machine accepts copy.sna, so the AltGr+F8 keys wrote a file the reader loads.
    EXPECT_EQ(loadSnapshotNotice(copy, folder + "/snapshots/copy.sna"), SNAPSHOT_LOADED);
}
