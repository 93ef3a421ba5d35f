/*
 * Tests the F2 and F3 disk hot keys: a plain press ejects the disk of drive A or B, or opens the
 * file selector when the drive is empty, and AltGr flips the drive's write protection. The tests
 * run at three levels: a fixture machine that has no disk controller until a test creates one, a
 * booted program that drives BASIC, and a real window under an X server. Selector tests queue the
 * hot key and the choice as events, then let one event pump run consume them in order.
 */
#include "frontend/actions.h"

#include "osd/file_kind.h"
#include "support/action_fixture.h"
#include "support/booted_machine.h"
#include "support/booted_program.h"
#include "support/dsk_builder.h"
#include "support/file_bytes.h"
#include "support/file_choice_script.h"
#include "support/hot_key.h"
#include "support/host_tools.h"
#include "support/program_run.h"
#include "support/refused_file.h"
#include "support/temp_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// The drives of MACHINE driven through their hot keys; without a disk
// controller, as on a CPC 464, until one is created.
class DiskActionsTest : public ActionFixture {
protected:
    // Members initialise in declaration order, so disks exists before folder copies its path.
    SelectorFolder disks{DISK_FILE_KIND};
    const std::string folder = disks.path;

    std::string writeDisk(const std::string& name) const
    {
        // A two-track data disk. The path that write returns is what the tests pass to insert and
        // compare against fileName.
        return DskBuilder::dataFormat(true, 2).write(folder + "/" + name);
    }
};

} // namespace

TEST_F(DiskActionsTest, ProtectionFlipsOnTheDiskOfItsDriveOnlyAndNotInTheFile)
{
    machine->createDiskController();
    const std::string path = writeDisk("a.dsk");
    const auto bytes = readFileBytes(path);
    ASSERT_TRUE(machine->drives[0]->insert(path));
    DiskImage& image = *machine->drives[0]->image;

    // Drive B has no disk, yet AltGr+F3 still gives a notice, and A's image keeps its state.
    pressHotKey(SDLK_F3, true);
    EXPECT_EQ(notice(), "Disk B unprotected");
    EXPECT_EQ(machine->drives[1]->image, nullptr);
    EXPECT_FALSE(image.writeProtected);

    // Two presses flip the flag back. The unchanged file at the end shows that protection lives on
    // the in-memory image only.
    pressHotKey(SDLK_F2, true);
    EXPECT_EQ(notice(), "Disk A protected");
    EXPECT_TRUE(image.writeProtected);
    pressHotKey(SDLK_F2, true);
    EXPECT_EQ(notice(), "Disk A unprotected");
    EXPECT_FALSE(image.writeProtected);
    EXPECT_EQ(readFileBytes(path), bytes);
}

TEST_F(DiskActionsTest, WithoutADiskControllerTheKeysOnlySaySo)
{
    // Without a controller, a plain key reports that there is no drive. With AltGr it reports that
    // there is no disk, naming the drive.
    const struct {
        SDL_Keycode key;
        bool altGr;
        const char* notice;
    } cases[] = {
        {SDLK_F2, false, "No disk drive"},
        {SDLK_F3, false, "No disk drive"},
        {SDLK_F2, true, "No disk on drive A"},
        {SDLK_F3, true, "No disk on drive B"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.notice);
        // Clears the notice so that each case sees its own notice and not the one left by the case
        // before.
        screen->message.reset();
        pressHotKey(c.key, c.altGr);
        EXPECT_EQ(notice(), c.notice);
    }
    // None of the keys creates a controller as a side effect.
    EXPECT_EQ(machine->fdc, nullptr);
}


TEST_F(DiskActionsTest, InsertEjectKeyEjectsTheDiskOfItsDrive)
{
    machine->createDiskController();
    ASSERT_TRUE(machine->drives[0]->insert(writeDisk("a.dsk")));
    ASSERT_TRUE(machine->drives[1]->insert(writeDisk("b.dsk")));
    // Ejecting clears both the drive's image and the controller's unit pointer, and leaves the
    // other drive alone.
    pressHotKey(SDLK_F3);
    EXPECT_EQ(notice(), "Disk B ejected");
    EXPECT_EQ(machine->drives[1]->image, nullptr);
    EXPECT_EQ(machine->fdc->unitImage[1], nullptr);
    ASSERT_NE(machine->drives[0]->image, nullptr);
    pressHotKey(SDLK_F2);
    EXPECT_EQ(notice(), "Disk A ejected");
    EXPECT_EQ(machine->fdc->unitImage[0], nullptr);
}

TEST_F(DiskActionsTest, InsertEjectKeyInsertsTheDiskChosenInTheSelector)
{
    machine->createDiskController();
    writeDisk("a.dsk");
    const std::string chosen = writeDisk("b.dsk");
    pushHotKey(SDLK_F3);
    // Index 1 lands on b.dsk, listed after a.dsk, which the fileName check confirms.
    pushChooseFile(1);
    runEventPump();
    EXPECT_EQ(notice(), "Disk inserted in B");
    ASSERT_NE(machine->drives[1]->image, nullptr);
    EXPECT_EQ(machine->drives[1]->image->fileName, chosen);
    // The controller's unit points at the very image the drive owns.
    EXPECT_EQ(machine->fdc->unitImage[1], machine->drives[1]->image.get());
    EXPECT_EQ(machine->drives[0]->image, nullptr);
}

TEST_F(DiskActionsTest, TwoPressesWithADiskInEjectItAndThenOpenTheSelector)
{
    machine->createDiskController();
    ASSERT_TRUE(machine->drives[0]->insert(writeDisk("a.dsk")));
    pressHotKey(SDLK_F2);
    EXPECT_EQ(notice(), "Disk A ejected");
    screen->message.reset();
    // The second press finds the drive empty and opens the selector. Escape then closes it without
    // choosing.
    pushHotKey(SDLK_F2);
    pushKey(SDLK_ESCAPE);
    runEventPump();
    EXPECT_EQ(notice(), "");
    EXPECT_EQ(machine->drives[0]->image, nullptr);
    // No key-down left in the queue means the selector consumed the Escape.
    EXPECT_EQ(pendingEvents(SDL_KEYDOWN), 0) << "the selector took the Escape";
}

TEST_F(DiskActionsTest, AFileThatIsNoDiskImageIsRefusedAndLeftAsItWas)
{
    machine->createDiskController();
    const std::string text = "a text file named like a disk image\n";
    // The only file in the folder, so choice 0 picks it.
    writeFileText(folder + "/notes.dsk", text);
    pushHotKey(SDLK_F2);
    pushChooseFile(0);
    runEventPump();
    EXPECT_EQ(notice(), "Not valid file");
    EXPECT_EQ(machine->drives[0]->image, nullptr);
    EXPECT_EQ(readFileText(folder + "/notes.dsk"), text);
}

// The notice stays as it is; the console names the drive, the file and the
// reason.
TEST_F(DiskActionsTest, ADiskImageNotInsertedIsNamedOnTheConsoleWithTheReason)
{
    machine->createDiskController();
    const std::vector<uint8_t> bytes = DskBuilder::dataFormat(true, 2).bytes();
    const std::string image(bytes.begin(), bytes.end());
    // Each refusal stages a different failure: content that is not an image, an image removed
    // after the selector lists it, or a folder put in its place. The reason is the text the
    // console line must end with.
    const struct {
        RefusedFile file;
        SDL_Keycode key;
        const char* line;
    } cases[] = {
        {{"a text file", Refusal::asMade, "not a disk image\n", "not a valid disk image"}, SDLK_F2,
         "Disk image for drive A not loaded: "},
        {{"an image gone before it is inserted", Refusal::goneAfterListing, image, "no such file"}, SDLK_F3,
         "Disk image for drive B not loaded: "},
        {{"a folder put in the image's place", Refusal::folderAfterListing, image, "a folder, not a file"}, SDLK_F2,
         "Disk image for drive A not loaded: "},
    };
    const std::string path = folder + "/chosen.dsk";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.what);
        screen->message.reset();
        // Captures what the console prints while the staged hot key press picks the refused file.
        const std::string told = consoleOfRefusal(
            c.file, path, [&] { EXPECT_TRUE(pressHotKeyStaged(c.key, false, chooseRefusedFile(c.file, path, false))); });
        EXPECT_EQ(told, c.line + path + " (" + c.file.reason + ")\n");
        EXPECT_EQ(notice(), "Not valid file");
    }
    EXPECT_EQ(machine->drives[0]->image, nullptr);
    EXPECT_EQ(machine->drives[1]->image, nullptr);
}

TEST_F(DiskActionsTest, NewImageMadeInTheSelectorIsInserted)
{
    machine->createDiskController();
    pushHotKey(SDLK_F2);
    pushNewFile("blank", true);
    runEventPump();
    EXPECT_EQ(notice(), "Disk inserted in A");
    ASSERT_NE(machine->drives[0]->image, nullptr);
    EXPECT_EQ(machine->drives[0]->image->fileName, folder + "/blank.dsk");
}

namespace {

// A data disk holding HELLO.TXT, put there by the host's CP/M tools.
bool writeDiskWithAFile(const std::string& folder, const std::string& disk)
{
    // The blank image receives HELLO.TXT in user area 0 through cpmcp's cpcdata format. The
    // function returns true only when the tool exits with 0.
    writeBlankDataDisk(folder + "/" + disk);
    writeFileText(folder + "/hello.txt", "hello from the host\r\n");
    return runTool("cpmcp -f cpcdata -T dsk " + shellQuoted(folder + "/" + disk) + " " +
                   shellQuoted(folder + "/hello.txt") + " 0:HELLO.TXT")
               .exitCode == 0;
}

} // namespace

TEST(DiskActionsEndToEnd, F2InsertsTheChosenDiskAndCatListsIt)
{
    // The test depends on the host tool, so it is skipped when the tool is absent.
    if (!toolAvailable("cpmcp"))
        GTEST_SKIP() << "cpmcp missing";
    BootedProgram program;
    const SelectorFolder disks(DISK_FILE_KIND);
    ASSERT_TRUE(writeDiskWithAFile(disks.path, "files.dsk"));
    pushHotKey(SDLK_F2);
    pushChooseFile(0);
    runEventPump();
    EXPECT_EQ(program.notice(), "Disk inserted in A");
    const std::string catalogue = enter(*program.machine, "cat");
    EXPECT_NE(catalogue.find("HELLO   .TXT"), std::string::npos) << catalogue;
}

TEST(DiskActionsEndToEnd, ProtectionFlippedByItsKeyStopsTheDiscRomSaving)
{
    const std::string path = writeBlankDataDisk(makeTempFolder("disk-protect-e2e") + "/blank.dsk");
    const auto blank = readFileBytes(path);
    BootedProgram program;
    Machine& machine = *program.machine;
    ASSERT_TRUE(machine.drives[0]->insert(path));
    // AltGr+F2 protects the disk. The SAVE that follows must then hit the disc ROM's write-protect
    // error, and "c" cancels it.
    program.pressKey(SDLK_F2, true);
    EXPECT_EQ(program.notice(), "Disk A protected");
    typeText(machine, "10 print 1\nsave\"p\"\n");
    ASSERT_TRUE(runUntilShown(machine, "Retry, Ignore or Cancel?")) << screenText(machine);
    EXPECT_NE(screenText(machine).find("Drive A: disc is write protected"), std::string::npos);
    typeText(machine, "c");
    ASSERT_TRUE(runUntilReady(machine));
    // The cancelled save left the image file byte for byte as it was.
    EXPECT_EQ(readFileBytes(path), blank);
    program.pressKey(SDLK_F2, true);
    EXPECT_EQ(program.notice(), "Disk A unprotected");
    // Once the disk is unprotected, the same save prints nothing, and the file shows up in the
    // catalogue.
    EXPECT_EQ(enter(machine, "save\"p\""), "");
    EXPECT_NE(enter(machine, "cat").find("P       .BAS"), std::string::npos);
}

using DiskActionsRealWindow = RealWindowTest;

TEST_F(DiskActionsRealWindow, F2InsertsTheDiskChosenInTheSelectorAndCatListsIt)
{
    if (!toolAvailable("cpmcp"))
        GTEST_SKIP() << "cpmcp missing";
    std::filesystem::create_directories(folder + "/disks");
    ASSERT_TRUE(writeDiskWithAFile(folder + "/disks", "files.dsk"));
    // Starts the program with the -6128 option, then drives it with real key presses.
    ASSERT_NO_FATAL_FAILURE(start({"-6128"}));
    press({"F2", "Down", "Return"});
    EXPECT_TRUE(showsNotice("Disk inserted in A"));
    press({"c", "a", "t", "Return"});
    EXPECT_TRUE(shows("HELLO   .TXT")) << run->err();
}

// AltGr+F2 pressed while the start-up text is typed waits for the typing to
// end, and is then read with the AltGr it was pressed with: the disk stays
// in, write protected. The key is pressed while the program stands still
// in the middle of the typing, so that it certainly comes before the end:
// the program runs in short stretches, each looked at while it stands
// still, until the typing is seen under way.
TEST_F(DiskActionsRealWindow, AltGrF2PressedWhileTheStartUpTextIsTypedFlipsTheProtection)
{
    writeBlankDataDisk(folder + "/blank.dsk");
    std::string text;
    // 150 lines make the typing long enough to be caught part way through.
    for (int line = 0; line < 150; ++line)
        text += "PRINT 1\n";
    // Lines after the word: while it does not show, the typing certainly runs.
    text += "PRINT \"TYPED\"\nPRINT 2\nPRINT 3\nPRINT 4";
    ASSERT_NO_FATAL_FAILURE(start({"-6128", "-da", "blank.dsk", "-p", text}));
    bool typing = false;
    // Each check suspends the program and reads the screen. "PRINT" shown without "TYPED" means
    // typing is under way, so the program stays suspended. Otherwise it resumes and the check runs
    // again, until typing is seen or has already reached its end.
    ASSERT_TRUE(run->waitFor([&] {
        run->suspend();
        const bool read = readScreen();
        const bool typed = read && screen.showsWord("TYPED", font);
        typing = read && !typed && screen.showsWord("PRINT", font);
        if (!typing)
            run->resume();
        return typing || typed;
    }));
    // If "TYPED" appeared first, the key would come too late to test the wait.
    ASSERT_TRUE(typing) << "typed to its end before AltGr+F2";
    // The key is pressed while the program is suspended and only read after the resume, so it
    // certainly arrives before the typing ends.
    press({"AltGr+F2"});
    run->resume();
    EXPECT_TRUE(showsNotice("Disk A protected"));
    // shift+2 types the quotes around the file name on the emulated keyboard.
    press({"s", "a", "v", "e", "shift+2", "p", "shift+2", "Return"});
    EXPECT_TRUE(shows("protected")) << run->err();
}
