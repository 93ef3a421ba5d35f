// The zarvo program itself, run headless in a working folder of its own.
#include "frontend/snapshot.h"
#include "support/booted_machine.h"
#include "support/file_bytes.h"
#include "support/host_tools.h"
#include "support/program_run.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <iostream>
#include <string>
#include <thread>

namespace fs = std::filesystem;

using ProgramEndToEnd = ProgramFolderTest;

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
    writeFile("machines/last_config.cpc", std::string("cpc_type=9\nram=\x01\n\0\0lower_rom=\n", 26));
    ProgramRun run(folder, {});
    ASSERT_TRUE(run.waitForStart()) << run.err();
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_NE(run.out().find("Window config not loaded\n"), std::string::npos);
    EXPECT_NE(readFileText(folder + "/machines/last_config.cpc").find("cpc_type=2"), std::string::npos);
    EXPECT_NE(readFileText(folder + "/window.cfg").find("window.height=544"), std::string::npos);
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
}

TEST_F(ProgramEndToEnd, StartUpTextIsTypedIntoBasicAndSavedOnTheInsertedDisk)
{
    if (!diskToolsAvailable())
        GTEST_SKIP() << "dskform or cpmls missing";
    ASSERT_TRUE(makeBlankDisk("blank.dsk"));
    ProgramRun run(folder, {"-6128", "-da", "blank.dsk", "-p", "10 PRINT \"TYPED\"\n20 GOTO 10\nSAVE \"TYPED\""});
    const bool saved = run.waitFor([this] { return catalogue("blank.dsk").find("typed.bas") != std::string::npos; });
    EXPECT_TRUE(saved) << catalogue("blank.dsk");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(run.terminate(), 0);
    const ToolRun copy = runTool("cpmcp -f cpcdata -T dsk " + shellQuoted(folder + "/blank.dsk") +
                                 " 0:TYPED.BAS " + shellQuoted(folder + "/typed.bas"));
    ASSERT_EQ(copy.exitCode, 0) << copy.output;
    // The tokenised line 10: PRINT is token 0xBF, followed by the string.
    const std::string program = readFileText(folder + "/typed.bas");
    EXPECT_NE(program.find("\xBF \"TYPED\""), std::string::npos);
}

TEST_F(ProgramEndToEnd, BinaryLoadLandsInRamAndBasicSavesItFromThere)
{
    if (!diskToolsAvailable())
        GTEST_SKIP() << "dskform or cpmls missing";
    ASSERT_TRUE(makeBlankDisk("blank.dsk"));
    const std::string bytes = "ZARVO loads -b!!";
    writeFile("data.bin", bytes);
    ProgramRun run(folder, {"-da", "blank.dsk", "-b", "data.bin:4000", "-p", "SAVE \"DATA\",B,&4000,16"});
    const bool saved = run.waitFor([this] { return catalogue("blank.dsk").find("data.bin") != std::string::npos; });
    EXPECT_TRUE(saved) << catalogue("blank.dsk");
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_NE(run.out().find("data.bin : 4000\n"), std::string::npos);
    const ToolRun copy = runTool("cpmcp -f cpcdata -T dsk " + shellQuoted(folder + "/blank.dsk") + " 0:DATA.BIN " +
                                 shellQuoted(folder + "/saved.bin"));
    ASSERT_EQ(copy.exitCode, 0) << copy.output;
    // After the 128-byte AMSDOS header come the 16 bytes from &4000.
    const std::string saved_file = readFileText(folder + "/saved.bin");
    ASSERT_GE(saved_file.size(), 144u);
    EXPECT_EQ(saved_file.substr(128, 16), bytes);
}

TEST_F(ProgramEndToEnd, ExtraMemoryIsCappedAtEightBlocksInTheSavedMachine)
{
    ProgramRun run(folder, {"-6128", "-m", "31"});
    ASSERT_TRUE(run.waitForStart()) << run.err();
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_NE(readFileText(folder + "/machines/last_config.cpc").find("ram=8\n"), std::string::npos);
}

TEST_F(ProgramEndToEnd, RealWindowShowsTheBasicPrompt)
{
    if (!toolAvailable("Xvfb"))
        GTEST_SKIP() << "Xvfb missing";
    const std::string screenFolder = folder + "/xvfb";
    fs::create_directories(screenFolder);
    writeFile("window.cfg", "window.x=0\nwindow.y=0\nwindow.width=768\nwindow.height=544\n");
    const std::string font = cpcFont();
    ASSERT_EQ(font.size(), 0x800u);
    XServer server(screenFolder);
    ASSERT_TRUE(server.ready());

    const auto start = std::chrono::steady_clock::now();
    ProgramRun run(folder, {"-6128"}, server.wrapper());
    ServerScreen screen;
    auto windowOpened = start;
    const bool prompt = run.waitFor([&] {
        if (windowOpened == start && run.out().find(PROGRAM_STARTED) != std::string::npos)
            windowOpened = std::chrono::steady_clock::now();
        return screen.read(server.screenFile) && screen.showsWord("Ready", font);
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
    const bool saved = run.waitFor([this] { return catalogue("blank.dsk").find("p.bas") != std::string::npos; });
    EXPECT_TRUE(saved) << catalogue("blank.dsk") << run.err();
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_EQ(run.err(), "");
    const ToolRun copy = runTool("cpmcp -f cpcdata -T dsk " + shellQuoted(folder + "/blank.dsk") + " 0:P.BAS " +
                                 shellQuoted(folder + "/p.bas"));
    ASSERT_EQ(copy.exitCode, 0) << copy.output;
    EXPECT_NE(readFileText(folder + "/p.bas").find("\xBF \"from snapshot\""), std::string::npos);
}

TEST_F(ProgramEndToEnd, RefusedSnapshotIsNamedAndTheStartGoesOn)
{
    writeFile("broken.sna", "MV - SNA but far too short");
    ProgramRun run(folder, {"-s", "broken.sna"});
    ASSERT_TRUE(run.waitForStart()) << run.err();
    EXPECT_EQ(run.terminate(), 0);
    EXPECT_EQ(run.err(), "Snapshot not loaded: broken.sna\n");
    EXPECT_NE(readFileText(folder + "/machines/last_config.cpc").find("cpc_type=2"), std::string::npos);
}
