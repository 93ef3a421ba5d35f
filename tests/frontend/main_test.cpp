// The zarvo program itself, run headless in a working folder of its own.
#include "frontend/program.h"
#include "frontend/snapshot.h"
#include "machine/screen.h"
#include "support/booted_machine.h"
#include "support/file_bytes.h"
#include "support/host_tools.h"
#include "support/managed_display.h"
#include "support/non_regular_files.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "support/virtual_display.h"
#include "support/x11_client.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

TEST_F(ProgramEndToEnd, EndedBySigtermItExitsZeroAndSavesWindowAndMachine)
{
    ProgramRun run(folder, {"-6128"});
    ASSERT_TRUE(run.waitForStart()) << run.err();
    EXPECT_EQ(run.terminate(), 0) << run.err();
    const std::string window = readFileText(folder + "/window.cfg");
    EXPECT_NE(window.find("window.width=768"), std::string::npos) << window;
    EXPECT_NE(window.find("window.height=544"), std::string::npos) << window;
    const std::string machine = readFileText(folder + "/machines/last_config.cpc");
    EXPECT_NE(machine.find("cpc_type=2"), std::string::npos) << machine;
    EXPECT_NE(machine.find("lower_rom=roms/OS_6128_UK.rom"), std::string::npos) << machine;
    EXPECT_EQ(run.err(), "");
}

TEST_F(ProgramEndToEnd, CorruptWindowAndMachineFilesDoNotStopTheStart)
{
    writeFile("window.cfg", "window.x=-5\nwindow.y=zz\nwindow.width=99999999999\n\xFF\n");
    const std::string corrupt("cpc_type=9\nram=\x01\n\0\0lower_rom=\n", 26);
    writeFile("machines/last_config.cpc", corrupt);
    ProgramRun run(folder, {});
    ASSERT_TRUE(run.waitForStart()) << run.err();
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_NE(run.out().find("Window config not loaded\n"), std::string::npos);
    EXPECT_EQ(run.err(), "Configuration file not loaded: machines/last_config.cpc (not a usable machine "
                         "configuration: value of cpc_type out of range)\n");
    // The CPC 6128 that stood in for it, unchanged, does not replace the user's file.
    EXPECT_EQ(readFileText(folder + "/machines/last_config.cpc"), corrupt);
    EXPECT_NE(readFileText(folder + "/window.cfg").find("window.height=544"), std::string::npos);
}

// The ROM images gone for one run: the CPC 464 of the run before comes back
// with them, and the start says nothing about its configuration.
TEST_F(ProgramEndToEnd, ACpc464ComesBackAfterARunWithoutItsRomImages)
{
    const std::string config = folder + "/machines/last_config.cpc";
    {
        ProgramRun run(folder, {"-464"});
        ASSERT_TRUE(run.waitForStart()) << run.err();
        EXPECT_EQ(run.terminate(), 0);
        EXPECT_EQ(run.err(), "");
    }
    const std::string saved = readFileText(config);
    ASSERT_NE(saved.find("cpc_type=0\n"), std::string::npos) << saved;
    fs::remove(fs::path(folder) / "roms");
    {
        ProgramRun run(folder, {});
        ASSERT_TRUE(run.waitForStart()) << run.err();
        EXPECT_EQ(run.terminate(), 0);
        EXPECT_NE(run.err().find("ROM images missing: "), std::string::npos) << run.err();
    }
    EXPECT_EQ(readFileText(config), saved);
    fs::create_directory_symlink(sharedRomFolder(), fs::path(folder) / "roms");
    {
        ProgramRun run(folder, {});
        ASSERT_TRUE(run.waitForStart()) << run.err();
        EXPECT_EQ(run.terminate(), 0);
        EXPECT_EQ(run.err(), "");
        EXPECT_EQ(run.out(), PROGRAM_STARTED);
    }
    // What the third run's exit saved is what its start set up.
    const std::string third = readFileText(config);
    EXPECT_NE(third.find("cpc_type=0\n"), std::string::npos) << third;
    EXPECT_NE(third.find("lower_rom=roms/OS_464_UK.rom\n"), std::string::npos) << third;
    EXPECT_NE(third.find("upper_rom.0=roms/BASIC_464_UK.rom\n"), std::string::npos) << third;
}

// A machine without its OS ROM is no configuration to come back to.
TEST_F(ProgramEndToEnd, AMachineWithoutItsOsRomLeavesTheLastConfigurationAsItWas)
{
    const std::string old = "cpc_type=0\nlower_rom=roms/OS_464_UK.rom\nupper_rom.0=roms/BASIC_464_UK.rom\n";
    writeFile("machines/last_config.cpc", old);
    fs::remove(fs::path(folder) / "roms");
    ProgramRun run(folder, {"-6128"});
    ASSERT_TRUE(run.waitForStart()) << run.err();
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_EQ(run.out(),
              std::string(PROGRAM_STARTED) + "Machine config not saved: machines/last_config.cpc (no lower ROM loaded)\n");
    EXPECT_EQ(readFileText(folder + "/machines/last_config.cpc"), old);
}

// Opened as it is, a FIFO would block the start before the window opens.
TEST_F(ProgramEndToEnd, AWindowConfigThatIsNoRegularFileGivesTheDefaultWindowAndNeverBlocks)
{
    for (const NonRegularFile& file : NON_REGULAR_FILES) {
        SCOPED_TRACE(file.what);
        removeNonRegularFile(folder, "window.cfg");
        fs::remove_all(folder + "/machines");
        ASSERT_TRUE(file.make(folder, "window.cfg"));
        ProgramRun run(folder, {"-6128"});
        ASSERT_TRUE(run.waitForStart()) << run.out() << run.err();
        // The main loop ran and ended: the exit saved the machine.
        EXPECT_EQ(run.terminate(), 0) << run.err();
        EXPECT_TRUE(fs::exists(folder + "/machines/last_config.cpc"));
        EXPECT_EQ(run.out(), "Window config not loaded: window.cfg (" + std::string(file.reason) + ")\n" +
                                 PROGRAM_STARTED + "Window config not saved: window.cfg (" + file.notSaved + ")\n");
        EXPECT_EQ(run.err(), "");
    }
}

// The exit tells that the machine set up will not come back.
TEST_F(ProgramEndToEnd, AMachineConfigThatCannotBeSavedAtExitIsNamedOnTheConsole)
{
    const struct {
        const char* what;
        std::function<void()> make;
        bool failsForRootToo;
        const char* reason;
    } cases[] = {
        {"a file in the way of the folder", [this] { writeFile("machines", "not a folder"); }, true, "Not a directory"},
        {"a read-only folder",
         [this] {
             writeFile("machines/last_config.cpc", "cpc_type=2\n");
             fs::permissions(folder + "/machines", fs::perms::owner_read | fs::perms::owner_exec);
         },
         false, "Permission denied"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.failsForRootToo && geteuid() == 0) {
            std::cout << "skipped as root, who may write anywhere: " << c.what << "\n";
            continue;
        }
        fs::remove_all(folder + "/machines");
        c.make();
        ProgramRun run(folder, {"-6128"});
        ASSERT_TRUE(run.waitForStart()) << run.err();
        EXPECT_EQ(run.terminate(), 0) << run.err();
        EXPECT_EQ(run.out(), std::string(PROGRAM_STARTED) + "Machine config not saved: machines/last_config.cpc (" +
                                 c.reason + ")\n");
        EXPECT_TRUE(fs::exists(folder + "/window.cfg"));
        fs::permissions(folder + "/machines", fs::perms::owner_all, fs::perm_options::add);
    }
}

TEST_F(ProgramEndToEnd, HelpAndUnknownArgumentsAnswerOnTheConsole)
{
    ProgramRun help(folder, {"-bogus", "--help"});
    EXPECT_EQ(help.wait(), 0);
    EXPECT_EQ(help.out().rfind("Instructions for use:\n\nArguments:\n", 0), 0u) << help.out();
    EXPECT_EQ(help.err(), "Unknown argument: -bogus\n");
    EXPECT_FALSE(fs::exists(folder + "/window.cfg"));
}

TEST_F(ProgramEndToEnd, MissingRomIsNamedOnTheConsole)
{
    fs::remove(fs::path(folder) / "roms");
    ProgramRun run(folder, {"-6128"});
    ASSERT_TRUE(run.waitForStart()) << run.err();
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_NE(run.err().find("roms/OS_6128_UK.rom"), std::string::npos) << run.err();
    const std::string where = (fs::path(folder) / "roms").string();
    EXPECT_NE(run.err().find("ROM images missing: OS_6128_UK.rom, BASIC_6128_UK.rom, AMSDOS.rom. Put them in the "
                             "folder " + where + " (see README.md).\n"),
              std::string::npos)
        << run.err();
}

TEST_F(ProgramEndToEnd, StartUpTextIsTypedIntoBasicAndSavedOnTheInsertedDisk)
{
    if (!diskToolsAvailable())
        GTEST_SKIP() << "dskform or cpmls missing";
    ASSERT_TRUE(makeBlankDisk("blank.dsk"));
    ProgramRun run(folder, {"-6128", "-da", "blank.dsk", "-p", "10 PRINT \"TYPED\"\n20 GOTO 10\nSAVE \"TYPED\""});
    // The tokenised line 10: PRINT is token 0xBF, followed by the string.
    EXPECT_TRUE(run.waitFor([this] {
        return fileOnDisk("blank.dsk", "TYPED.BAS").find("\xBF \"TYPED\"") != std::string::npos;
    })) << catalogue("blank.dsk");
    EXPECT_EQ(run.terminate(), 0);
}

TEST_F(ProgramEndToEnd, BinaryLoadLandsInRamAndBasicSavesItFromThere)
{
    if (!diskToolsAvailable())
        GTEST_SKIP() << "dskform or cpmls missing";
    ASSERT_TRUE(makeBlankDisk("blank.dsk"));
    const std::string bytes = "ZARVO loads -b!!";
    writeFile("data.bin", bytes);
    ProgramRun run(folder, {"-da", "blank.dsk", "-b", "data.bin:4000", "-p", "SAVE \"DATA\",B,&4000,16"});
    // After the 128-byte AMSDOS header come the 16 bytes from &4000.
    std::string saved;
    EXPECT_TRUE(run.waitFor([&] {
        saved = fileOnDisk("blank.dsk", "DATA.BIN");
        return saved.size() >= 144 && saved.substr(128, 16) == bytes;
    })) << catalogue("blank.dsk") << "\n" << saved;
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_NE(run.out().find("data.bin : 4000\n"), std::string::npos);
}

TEST_F(ProgramEndToEnd, ExtraMemoryIsClampedToEightBlocksAndSaysSo)
{
    for (const char* blocks : {"31", "40", "9"}) {
        SCOPED_TRACE(blocks);
        ProgramRun run(folder, {"-464", "-m", blocks});
        ASSERT_TRUE(run.waitForStart()) << run.err();
        EXPECT_EQ(run.terminate(), 0);
        EXPECT_NE(readFileText(folder + "/machines/last_config.cpc").find("ram=8\n"), std::string::npos);
        EXPECT_EQ(run.err(), "max mem pages = 8: the RAM expansion is clamped to 8 blocks of 64k\n");
    }
}

TEST_F(ProgramEndToEnd, RealWindowShowsTheBasicPrompt)
{
    if (!toolAvailable("Xvfb"))
        GTEST_SKIP() << "Xvfb missing";
    VirtualDisplay server(folder + "/xvfb");
    ASSERT_TRUE(server.ready()) << server.console();
    writeFile("window.cfg", "window.x=0\nwindow.y=0\nwindow.width=768\nwindow.height=544\n");
    const std::string font = cpcFont();
    ASSERT_EQ(font.size(), 0x800u);

    const auto start = std::chrono::steady_clock::now();
    ProgramRun run(folder, {"-6128"}, server.wrapper());
    ServerScreen screen;
    auto windowOpened = start;
    const bool prompt = run.waitFor([&] {
        if (windowOpened == start && run.out().find(PROGRAM_STARTED) != std::string::npos)
            windowOpened = std::chrono::steady_clock::now();
        return screen.read(server.screenFile()) && screen.showsWord("Ready", font);
    });
    const auto shown = std::chrono::steady_clock::now();
    EXPECT_TRUE(prompt) << run.out() << run.err();
    EXPECT_TRUE(screen.showsWord("BASIC", font));
    const double total = std::chrono::duration<double>(shown - start).count();
    const double fromWindow = std::chrono::duration<double>(shown - windowOpened).count();
    RecordProperty("seconds_to_prompt", std::to_string(total));
    std::cout << "BASIC prompt in a real window after " << total << " s (" << fromWindow
              << " s after the window opened)\n";
    EXPECT_EQ(run.terminate(), 0) << run.err();
}

TEST_F(ProgramEndToEnd, EndedWhileTheMenuIsOpenItExitsZeroRunsNoActionAndSavesItsFiles)
{
    if (!toolAvailable("Xvfb") || !toolAvailable("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool missing";
    VirtualDisplay server(folder + "/xvfb");
    ASSERT_TRUE(server.ready()) << server.console();
    writeFile("window.cfg", "window.x=0\nwindow.y=0\nwindow.width=768\nwindow.height=544\n");
    const std::string font = cpcFont();
    ProgramRun run(folder, {"-6128"}, server.wrapper());
    ServerScreen screen;
    const std::string framebuffer = server.screenFile();
    ASSERT_TRUE(run.waitFor([&] { return screen.read(framebuffer) && screen.showsWord("Ready", font); }))
        << run.out() << run.err();
    const ToolRun pressed = run.pressKey("F1");
    ASSERT_EQ(pressed.exitCode, 0) << pressed.output;
    // The title row, the header and the highlighted first row of the menu at column 9, row 4.
    const bool menuShown = run.waitFor([&] {
        return screen.read(framebuffer) && screen.at(9 * 12 + 3, 4 * 18 + 3) == 0xC83264 &&
               screen.at(9 * 12 + 3, 5 * 18 + 3) == 0x8A8A8A && screen.at(9 * 12 + 3, 6 * 18 + 3) == 0x14C8F0;
    });
    EXPECT_TRUE(menuShown) << std::hex << screen.at(9 * 12 + 3, 4 * 18 + 3);
    // The window closing: SDL turns SIGTERM into the same quit event.
    EXPECT_EQ(run.terminate(), 0) << run.err();
    EXPECT_EQ(run.out().find("!!! SALIR !!!"), std::string::npos) << "no action ran";
    EXPECT_NE(readFileText(folder + "/window.cfg").find("window.width=768"), std::string::npos);
    EXPECT_NE(readFileText(folder + "/machines/last_config.cpc").find("cpc_type=2"), std::string::npos);
    EXPECT_EQ(run.err(), "");
}

TEST_F(ProgramEndToEnd, SnapshotGivenWithMinusSIsWhereTheMachineStarts)
{
    if (!diskToolsAvailable())
        GTEST_SKIP() << "dskform or cpmls missing";
    // A program typed into a machine here exists only in the snapshot.
    auto machine = bootMachine();
    typeText(*machine, "10 print \"from snapshot\"\nlist\n");
    ASSERT_TRUE(runUntilReady(*machine));
    ASSERT_TRUE(writeSnapshot(*machine, folder + "/start.sna"));
    ASSERT_TRUE(makeBlankDisk("blank.dsk"));

    ProgramRun run(folder, {"-s", "start.sna", "-da", "blank.dsk", "-p", "SAVE \"P\""});
    EXPECT_TRUE(run.waitFor([this] {
        return fileOnDisk("blank.dsk", "P.BAS").find("\xBF \"from snapshot\"") != std::string::npos;
    })) << catalogue("blank.dsk") << run.err();
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_EQ(run.err(), "");
}

// A CPC 6128's snapshot given to a CPC 464 start: the machine becomes the
// 6128 it was taken of, whose BASIC writes its variable to the disk of -da,
// and that is the machine saved at exit.
TEST_F(ProgramEndToEnd, SnapshotOfACpc6128GivenToACpc464StartRunsOnItsOwnModel)
{
    if (!diskToolsAvailable())
        GTEST_SKIP() << "dskform or cpmls missing";
    auto machine = bootMachine();
    typeText(*machine, "a=4711\n");
    ASSERT_TRUE(runUntilReady(*machine));
    ASSERT_TRUE(writeSnapshot(*machine, folder + "/start.sna"));
    ASSERT_TRUE(makeBlankDisk("blank.dsk"));

    ProgramRun run(folder, {"-464", "-s", "start.sna", "-da", "blank.dsk", "-p",
                            "openout \"var.txt\":print #9,a:closeout"});
    EXPECT_TRUE(run.waitFor([this] { return fileOnDisk("blank.dsk", "VAR.TXT").substr(0, 8) == " 4711 \r\n"; }))
        << catalogue("blank.dsk") << run.err();
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_EQ(run.err(), "Snapshot of a CPC 6128: model changed\n"
                         "Snapshot of 128 KB: RAM changed from 64 KB to 128 KB\n");
    EXPECT_NE(readFileText(folder + "/machines/last_config.cpc").find("cpc_type=2"), std::string::npos);
}

TEST_F(ProgramEndToEnd, RefusedSnapshotIsNamedAndTheStartGoesOn)
{
    writeFile("broken.sna", "MV - SNA but far too short");
    ProgramRun run(folder, {"-s", "broken.sna"});
    ASSERT_TRUE(run.waitForStart()) << run.err();
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_EQ(run.err(), "Snapshot not loaded: broken.sna (not a valid snapshot)\n");
    EXPECT_NE(readFileText(folder + "/machines/last_config.cpc").find("cpc_type=2"), std::string::npos);
}

namespace {

// A text that keeps the typer busy for minutes between two SAVEs on the
// disk in drive A: "typing.bas" is there once the typing is under way, and
// "end.bas" only once all of it but the last lines has been typed. Those
// lines hold more keys than the firmware's key buffer, so they wait for the
// second SAVE to end: a program that typed the whole text would leave the
// file on the disk, however fast it typed.
std::string longStartUpText()
{
    std::string text = "SAVE \"TYPING\"\n";
    while (text.size() < 100'000)
        text += "PRINT 1\n";
    text += "SAVE \"END\"\n";
    for (int line = 0; line < 10; ++line)
        text += "PRINT 2\n";
    return text;
}

constexpr const char* TYPING_STARTED = "typing.bas";
constexpr const char* TYPING_ENDED = "end.bas";

constexpr const char* TYPING_QUIT_EXIT_NOTE = "seconds from the request to the exit";

} // namespace

// Each -b file that cannot be loaded is named with its reason, none of them
// holds up the start, and a good file after them still loads.
TEST_F(ProgramEndToEnd, BinaryLoadNeverHangsAndEveryRefusalNamesItsFile)
{
    ASSERT_EQ(mkfifo((folder + "/pipe.bin").c_str(), 0600), 0);
    fs::create_directory(fs::path(folder) / "sub");
    writeFile("data.bin", "ZARVO");
    ProgramRun run(folder, {"-b", "/dev/zero:4000", "-b", "nofile.bin:4000", "-b", "pipe.bin:4000", "-b", "sub:4000",
                            "-b", "x.bin:12345", "-b", "data.bin:4000"});
    ASSERT_TRUE(run.waitFor([&run] { return run.out().find("data.bin : 4000\n") != std::string::npos; }))
        << run.out() << run.err();
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_EQ(run.err(), "File for -b not loaded: x.bin (address above FFFF)\n"
                         "Invalid argument for -b, use from 0000 to FFFF. Example: -b file.bin:4000\n"
                         "File for -b not loaded: /dev/zero (not a regular file)\n"
                         "File for -b not loaded: nofile.bin (no such file)\n"
                         "File for -b not loaded: pipe.bin (not a regular file)\n"
                         "File for -b not loaded: sub (a folder, not a file)\n");
    EXPECT_EQ(run.out().find("nofile.bin :"), std::string::npos) << run.out();
}

TEST_F(ProgramEndToEnd, RefusedStartUpFilesAreNamedOnTheConsole)
{
    ASSERT_EQ(mkfifo((folder + "/pipe.cpc").c_str(), 0600), 0);
    fs::create_directory(fs::path(folder) / "tapes");
    writeFile("text.dsk", "not a disk image\n");
    writeFile("text.cdt", "not a tape image\n");
    writeFile("bad.cpc", "cpc_type=banana\n");
    struct Case {
        std::vector<std::string> arguments;
        std::string err;
    };
    const Case CASES[] = {
        {{"-c", "pipe.cpc", "-da", "missing.dsk", "-db", "text.dsk", "-t", "tapes"},
         "Configuration file not loaded: pipe.cpc (not a regular file)\n"
         "Disk image for drive A not loaded: missing.dsk (no such file)\n"
         "Disk image for drive B not loaded: text.dsk (not a valid disk image)\n"
         "Tape image not loaded: tapes (a folder, not a file)\n"},
        {{"-c", "bad.cpc", "-t", "text.cdt"},
         "Configuration file not loaded: bad.cpc (not a usable machine configuration: not a number for cpc_type)\n"
         "Tape image not loaded: text.cdt (not a valid tape image)\n"},
        {{"-464", "-da", "text.dsk", "-t", "none.cdt"},
         "Disk image for drive A not loaded: text.dsk (CPC464 has no disk drive)\n"
         "Tape image not loaded: none.cdt (no such file)\n"},
    };
    for (const Case& refused : CASES) {
        SCOPED_TRACE(refused.arguments[1]);
        ProgramRun run(folder, refused.arguments);
        ASSERT_TRUE(run.waitForStart()) << run.err();
        EXPECT_EQ(run.terminate(), 0);
        EXPECT_EQ(run.err(), refused.err);
    }
}

// The text's first SAVE shows the typing under way; the program ends before
// its last SAVE.
TEST_F(ProgramEndToEnd, SigtermWhileTypingEndsTheProgramAtOnceAndSavesWindowAndMachine)
{
    if (!diskToolsAvailable())
        GTEST_SKIP() << "dskform or cpmls missing";
    ASSERT_TRUE(makeBlankDisk("blank.dsk"));
    ProgramRun run(folder, {"-6128", "-da", "blank.dsk", "-p", longStartUpText()});
    ASSERT_TRUE(run.waitFor([this] { return catalogue("blank.dsk").find(TYPING_STARTED) != std::string::npos; }))
        << catalogue("blank.dsk") << run.err();
    run.signalTerminate();
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_EQ(run.waitWithin(PROGRAM_WAIT_SECONDS), 0) << run.err();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    std::cout << "SIGTERM while typing: " << seconds << " " << TYPING_QUIT_EXIT_NOTE << "\n";
    EXPECT_EQ(catalogue("blank.dsk").find(TYPING_ENDED), std::string::npos)
        << "the whole text was typed before the exit: " << catalogue("blank.dsk");
    EXPECT_NE(readFileText(folder + "/window.cfg").find("window.width=768"), std::string::npos);
    EXPECT_NE(readFileText(folder + "/machines/last_config.cpc").find("cpc_type=2"), std::string::npos);
}

// In a real window: while a long text is typed (the start-up text, or a
// paste of the clipboard) the window answers a window manager's ping, and a
// close request or AltGr+F4 ends the program before the text's last SAVE.
TEST_F(ProgramEndToEnd, RealWindowAnswersAndQuitsWhileTyping)
{
    if (!toolAvailable("Xvfb") || !toolAvailable("xdotool") || !toolAvailable("xclip"))
        GTEST_SKIP() << "Xvfb, xdotool or xclip missing";
    if (!diskToolsAvailable())
        GTEST_SKIP() << "dskform or cpmls missing";
    writeFile("window.cfg", "window.x=0\nwindow.y=0\nwindow.width=768\nwindow.height=544\n");
    writeFile("clipboard.txt", longStartUpText());
    const std::string font = cpcFont();
    struct Case {
        const char* what;
        bool paste;
        bool byHotKey;
    };
    const Case CASES[] = {
        {"start-up text, window close", false, false},
        {"start-up text, AltGr+F4", false, true},
        {"paste, window close", true, false},
    };
    for (const Case& typing : CASES) {
        SCOPED_TRACE(typing.what);
        const std::string index = std::to_string(&typing - CASES);
        VirtualDisplay server(folder + "/xvfb-" + index);
        ASSERT_TRUE(server.ready()) << server.console();
        const std::string disk = "blank-" + index + ".dsk";
        ASSERT_TRUE(makeBlankDisk(disk));
        std::vector<std::string> arguments = {"-6128", "-da", disk};
        if (!typing.paste)
            arguments.insert(arguments.end(), {"-p", longStartUpText()});
        ProgramRun run(folder, arguments, server.wrapper());
        ServerScreen screen;
        const auto shows = [&](const char* word) {
            return run.waitFor([&] { return screen.read(server.screenFile()) && screen.showsWord(word, font); });
        };
        const auto xdotool = [&run](const std::string& actions) {
            const ToolRun keys = run.xdotool("mousemove 100 100 " + actions);
            EXPECT_EQ(keys.exitCode, 0) << keys.output;
        };
        if (typing.paste) {
            ASSERT_TRUE(shows("Ready")) << run.err();
            const ToolRun copy = runTool("DISPLAY=" + shellQuoted(run.display()) + " XAUTHORITY=" +
                                         shellQuoted(run.xauthority()) + " xclip -selection clipboard -i " +
                                         shellQuoted(folder + "/clipboard.txt") + " >/dev/null");
            ASSERT_EQ(copy.exitCode, 0) << copy.output;
            xdotool("keydown Alt_R sleep 0.15 keydown v sleep 0.15 keyup v keyup Alt_R");
        }
        ASSERT_TRUE(run.waitFor([&] { return catalogue(disk).find(TYPING_STARTED) != std::string::npos; }))
            << catalogue(disk) << run.err();
        X11Client& x11 = server.client();
        const unsigned long window = x11.findWindow("ZARVO CPC");
        ASSERT_NE(window, 0u);
        // Answered before the text's end (see below), the ping shows that the
        // typing does not hold the window's events back.
        EXPECT_TRUE(x11.answersPing(window, PROGRAM_WAIT_SECONDS * 1000));
        const auto asked = std::chrono::steady_clock::now();
        if (typing.byHotKey)
            xdotool("keydown Alt_R sleep 0.15 keydown F4 sleep 0.15 keyup F4 keyup Alt_R");
        else
            ASSERT_TRUE(x11.requestClose(window));
        EXPECT_EQ(run.waitWithin(PROGRAM_WAIT_SECONDS), 0) << run.err();
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        std::cout << typing.what << ": " << seconds << " " << TYPING_QUIT_EXIT_NOTE << "\n";
        EXPECT_EQ(catalogue(disk).find(TYPING_ENDED), std::string::npos)
            << "the whole text was typed before the exit: " << catalogue(disk);
        EXPECT_EQ(run.out().find("!!! SALIR !!!") != std::string::npos, typing.byHotKey) << run.out();
    }
}

TEST_F(ProgramEndToEnd, UnusableWindowGeometryGivesTheDefaultWindow)
{
    ProgramRun reference(folder, {});
    ASSERT_TRUE(reference.waitForStart());
    ASSERT_EQ(reference.terminate(), 0);
    const std::string centred = readFileText(folder + "/window.cfg");
    struct Case {
        const char* stored;
        bool kept;
    };
    const Case CASES[] = {
        {"window.x=10\nwindow.y=20\nwindow.width=800\nwindow.height=600\n", true},
        {"window.width=191\nwindow.height=544\n", false},
        {"window.x=10\nwindow.y=20\nwindow.width=768\nwindow.height=135\n", false},
        {"window.x=50000\nwindow.y=20\nwindow.width=768\nwindow.height=544\n", false},
        {"window.x=20\nwindow.y=9000\nwindow.width=768\nwindow.height=544\n", false},
    };
    for (const Case& geometry : CASES) {
        SCOPED_TRACE(geometry.stored);
        writeFile("window.cfg", geometry.stored);
        ProgramRun run(folder, {});
        ASSERT_TRUE(run.waitForStart());
        EXPECT_EQ(run.terminate(), 0);
        const std::string saved = readFileText(folder + "/window.cfg");
        if (geometry.kept) {
            EXPECT_NE(saved.find("window.x=10\n"), std::string::npos) << saved;
            EXPECT_NE(saved.find("window.height=600\n"), std::string::npos) << saved;
        } else {
            EXPECT_EQ(saved, centred);
        }
    }
}

// Without a display SDL falls back to a video driver that shows nothing.
// (The graphics libraries it tries on the way keep memory to the end.)
TEST_F(ProgramEndToEnd, WithoutADisplayTheConsoleSaysTheWindowIsNotVisible)
{
    ProgramRun run(folder, {"-6128"}, {},
                   {"DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER", "ASAN_OPTIONS=detect_leaks=0"});
    const bool started = run.waitFor([&run] {
        return run.err().find("No display: ") != std::string::npos ||
               run.out().find(PROGRAM_STARTED) != std::string::npos;
    });
    ASSERT_TRUE(started);
    if (run.out().find(PROGRAM_STARTED) == std::string::npos) {
        EXPECT_EQ(run.wait(), 1);
    } else {
        EXPECT_EQ(run.terminate(), 0);
        EXPECT_NE(run.err().find("No display found: the window is not visible (SDL video driver "), std::string::npos)
            << run.err();
    }
    EXPECT_NE(run.err().find("run it under xvfb-run."), std::string::npos) << run.err();
}

// The README's run command links ../shared/roms into a working folder that
// has no roms folder; the program then starts with every ROM of its set.
TEST_F(ProgramEndToEnd, RunCommandLinksTheSharedRomsIntoAFreshCloneAndTheyLoad)
{
    const fs::path project = fs::path(folder) / "project";
    fs::create_directories(project);
    fs::create_directories(fs::path(folder) / "shared");
    fs::create_directory_symlink(sharedRomFolder(), fs::path(folder) / "shared" / "roms");
    const std::string linkRoms = fs::absolute(ZARVO_SOURCE_DIR "/tools/link-roms").string();
    ASSERT_EQ(runTool("cd " + shellQuoted(project.string()) + " && " + linkRoms).exitCode, 0);
    ASSERT_TRUE(fs::is_symlink(project / "roms"));
    EXPECT_EQ(fs::read_symlink(project / "roms"), "../shared/roms");
    EXPECT_TRUE(fs::exists(project / "roms" / "OS_6128_UK.rom"));
    ASSERT_EQ(runTool("cd " + shellQuoted(project.string()) + " && " + linkRoms).exitCode, 0);

    ProgramRun run(project.string(), {"-6128"});
    ASSERT_TRUE(run.waitForStart()) << run.err();
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_EQ(run.err(), "");

    // A roms folder of the user's own is left alone, and so is a clone with
    // no shared folder beside it; lacking the images, each is told.
    const fs::path own = fs::path(folder) / "own";
    fs::create_directories(own / "roms");
    writeFileText((own / "roms" / "mine.rom").string(), "mine");
    EXPECT_EQ(runTool("cd " + shellQuoted(own.string()) + " && " + linkRoms).exitCode, 1);
    EXPECT_FALSE(fs::is_symlink(own / "roms"));
    EXPECT_TRUE(fs::exists(own / "roms" / "mine.rom"));
    const fs::path alone = fs::path(folder) / "shared" / "alone";
    fs::create_directories(alone);
    EXPECT_EQ(runTool("cd " + shellQuoted(alone.string()) + " && " + linkRoms).exitCode, 1);
    EXPECT_FALSE(fs::exists(alone / "roms"));
}

TEST_F(ProgramEndToEnd, RealWindowNoticeNamesTheMissingRoms)
{
    if (!toolAvailable("Xvfb"))
        GTEST_SKIP() << "Xvfb missing";
    fs::remove(fs::path(folder) / "roms");
    VirtualDisplay server(folder + "/xvfb");
    ASSERT_TRUE(server.ready()) << server.console();
    writeFile("window.cfg", "window.x=0\nwindow.y=0\nwindow.width=768\nwindow.height=544\n");
    ProgramRun run(folder, {"-664"}, server.wrapper());
    ServerScreen screen;
    const std::string notice = "Missing in roms/: OS_664_UK.rom BASIC_664_UK.rom AMSDOS.rom";
    const bool shown =
        run.waitFor([&] { return screen.read(server.screenFile()) && screen.showsNotice(notice, 12, 18); });
    EXPECT_TRUE(shown) << run.out() << run.err();
    EXPECT_EQ(run.terminate(), 0);
}

// A saved CPC 464 whose ROM images are gone starts as the CPC 6128 that
// stands in for it; the notice, as the console, names the 464's files.
TEST_F(ProgramEndToEnd, RealWindowNoticeNamesTheMissingRomsOfTheSavedConfiguration)
{
    if (!toolAvailable("Xvfb"))
        GTEST_SKIP() << "Xvfb missing";
    fs::remove(fs::path(folder) / "roms");
    fs::create_directory(fs::path(folder) / "roms");
    for (const char* rom : {"OS_6128_UK.rom", "BASIC_6128_UK.rom", "AMSDOS.rom"})
        fs::create_symlink(sharedRomFolder() + "/" + rom, fs::path(folder) / "roms" / rom);
    writeFile("machines/last_config.cpc",
              "cpc_type=0\nram=0\nlower_rom=roms/OS_464_UK.rom\nupper_rom.0=roms/BASIC_464_UK.rom\n");
    VirtualDisplay server(folder + "/xvfb");
    ASSERT_TRUE(server.ready()) << server.console();
    writeFile("window.cfg", "window.x=0\nwindow.y=0\nwindow.width=768\nwindow.height=544\n");
    ProgramRun run(folder, {}, server.wrapper());
    ServerScreen screen;
    const std::string notice = "Missing in roms/: OS_464_UK.rom BASIC_464_UK.rom";
    const bool shown =
        run.waitFor([&] { return screen.read(server.screenFile()) && screen.showsNotice(notice, 12, 18); });
    EXPECT_TRUE(shown) << run.out() << run.err();
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_NE(run.err().find("ROM images missing: OS_464_UK.rom, BASIC_464_UK.rom. Put them in the folder "),
              std::string::npos)
        << run.err();
}

namespace {

constexpr const char* PLACED_WINDOW = "window.x=100\nwindow.y=240\nwindow.width=768\nwindow.height=544\n";
constexpr ScreenPoint PLACED_CORNER{100, 240};
constexpr const char* PLACED_GEOMETRY = "100,240 768x544";

} // namespace

// The program in a real window on a server with a window manager, which
// puts the window in a frame with a title bar, the frame's corner where the
// window asks to open; skipped where Xvfb, xdotool or the manager is
// missing. Before a run is ended the manager has done all it was asked and
// the program has read what came of it: the geometry it saves is then the
// one the server shows.
class ManagedWindowTest : public ProgramEndToEnd {
protected:
    std::unique_ptr<ManagedDisplay> server;

    void SetUp() override
    {
        ProgramEndToEnd::SetUp();
        if (!toolAvailable("Xvfb") || !toolAvailable("xdotool") || !toolAvailable(ManagedDisplay::WINDOW_MANAGER))
            GTEST_SKIP() << "Xvfb, xdotool or " << ManagedDisplay::WINDOW_MANAGER << " missing";
        server = std::make_unique<ManagedDisplay>(folder + "/server");
        ASSERT_TRUE(server->waitUntilManaged()) << server->console();
        writeFile("window.cfg", PLACED_WINDOW);
    }

    // The corner of the frame around the program's window, none before it shows.
    std::optional<ScreenPoint> frameCorner() { return server->client().frameCorner(window()); }
    unsigned long window() { return server->client().findWindow("ZARVO CPC"); }
    // Waits until the program's window shows in its frame; gives the frame's
    // corner. SDL may make the window anew while the program sets up its
    // renderer: the window looked for is the one there once it has started.
    std::optional<ScreenPoint> framed(const ProgramRun& run)
    {
        std::optional<ScreenPoint> corner;
        if (run.waitForStart())
            run.waitFor([&] { return (corner = frameCorner()).has_value(); });
        return corner;
    }
    ::testing::AssertionResult caughtUp() { return server->caughtUp(window()); }
    // Ends the run and waits until its window has gone from the server: the
    // window of a run after it is then the only one of its title.
    int terminate(ProgramRun& run)
    {
        const int exitCode = run.terminate();
        EXPECT_TRUE(waitUntil([this] { return window() == 0; })) << "the window outlives its program";
        return exitCode;
    }
    ScreenPoint storedPosition() const { return {stored().x, stored().y}; }
};

TEST_F(ManagedWindowTest, RealWindowOpensWhereItWasStartAfterStart)
{
    for (int start = 1; start <= 4; ++start) {
        SCOPED_TRACE(start);
        ProgramRun run(folder, {"-6128"}, server->wrapper());
        const std::optional<ScreenPoint> frame = framed(run);
        ASSERT_TRUE(frame) << run.err();
        EXPECT_EQ(*frame, PLACED_CORNER);
        ASSERT_TRUE(caughtUp());
        ASSERT_EQ(terminate(run), 0) << run.err();
        EXPECT_EQ(storedGeometry(), PLACED_GEOMETRY);
    }
}

TEST_F(ManagedWindowTest, RealWindowDraggedByItsTitleBarOpensWhereTheUserPutIt)
{
    ScreenPoint put;
    {
        ProgramRun run(folder, {"-6128"}, server->wrapper());
        const std::optional<ScreenPoint> frame = framed(run);
        ASSERT_TRUE(frame) << run.err();
        // Press in the title bar, past the manager's drag threshold, then 100 right and 50 down.
        const int x = frame->x + 200, y = frame->y + 10;
        put = {frame->x + 100, frame->y + 50};
        const ToolRun drag = run.xdotool(
            "mousemove " + std::to_string(x) + " " + std::to_string(y) + " mousedown 1 sleep 0.2 mousemove " +
            std::to_string(x + 10) + " " + std::to_string(y + 5) + " sleep 0.2 mousemove " + std::to_string(x + 100) +
            " " + std::to_string(y + 50) + " sleep 0.2 mouseup 1");
        ASSERT_EQ(drag.exitCode, 0) << drag.output;
        ASSERT_TRUE(run.waitFor([&] { return frameCorner() == put; })) << frameCorner().value_or(ScreenPoint{});
        // The manager tells the window where it is when the button goes up.
        ASSERT_TRUE(caughtUp());
        ASSERT_EQ(terminate(run), 0) << run.err();
        EXPECT_EQ(storedPosition(), put);
    }
    ProgramRun next(folder, {"-6128"}, server->wrapper());
    EXPECT_EQ(framed(next), put);
    ASSERT_TRUE(caughtUp());
    EXPECT_EQ(terminate(next), 0) << next.err();
    EXPECT_EQ(storedPosition(), put);
}

// Fullscreen the window has no place and size of its own to keep.
TEST_F(ManagedWindowTest, RealWindowEndedFullscreenKeepsTheGeometryItOpenedWith)
{
    ProgramRun run(folder, {"-6128"}, server->wrapper());
    ASSERT_TRUE(framed(run)) << run.err();
    const ToolRun pressed = run.pressKey("F11");
    ASSERT_EQ(pressed.exitCode, 0) << pressed.output;
    ASSERT_TRUE(run.waitFor([&] { return server->client().fullscreen(window()); }));
    ASSERT_TRUE(caughtUp());
    ASSERT_EQ(terminate(run), 0) << run.err();
    EXPECT_EQ(storedGeometry(), PLACED_GEOMETRY);
}

using WindowGeometryRealWindow = RealWindowTest;

// Without a window manager F11 puts the window over the screen itself, and
// back: left fullscreen, or still fullscreen at the exit, the window's own
// place and size are saved. Each press is waited for in the window's size.
TEST_F(WindowGeometryRealWindow, FullscreenWithoutAWindowManagerSavesTheWindowsOwnSize)
{
    const ScreenArea windowed{0, 0, Screen::WIDTH, Screen::HEIGHT};
    const ScreenArea fullscreen{0, 0, VirtualDisplay::WIDTH, VirtualDisplay::HEIGHT};
    const std::vector<std::vector<ScreenArea>> presses = {{fullscreen, windowed}, {fullscreen}};
    for (const std::vector<ScreenArea>& sizes : presses) {
        SCOPED_TRACE(sizes.size());
        ASSERT_NO_FATAL_FAILURE(start({"-6128"}));
        X11Client& x11 = server->client();
        const unsigned long window = x11.findWindow("ZARVO CPC");
        ASSERT_NE(window, 0u);
        for (const ScreenArea& size : sizes) {
            press({"F11"});
            ASSERT_TRUE(run->waitFor([&] { return x11.area(window) == size; }))
                << x11.area(window).value_or(ScreenArea{});
        }
        EXPECT_EQ(run->terminate(), 0) << run->err();
        run.reset();
        EXPECT_EQ(storedGeometry(), "0,0 768x544");
    }
}
