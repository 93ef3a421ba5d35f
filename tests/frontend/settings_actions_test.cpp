/*
 * Drives the settings and screenshot actions of the DialogFixture by pushing keys into the file
 * selector: F9 loads machine settings, F9 with AltGr saves them, and F10 saves a screenshot. Each
 * test points the selector at a temporary folder through FileKindFolder. It calls markRam before
 * the action and wasReset after it, so the test can tell whether a load rebooted the machine or
 * left the running program alone. Failures are forced with FileSizeLimit, removed permissions, a
 * FIFO, a huge file or RefusedFile cases. The tests then check the notice, the console line, the
 * old file, and that the folder holds no leftovers.
 */
#include "frontend/actions.h"

#include "frontend/key_actions.h"
#include "frontend/main_loop.h"
#include "frontend/program.h"
#include "machine/settings_file.h"
#include "support/access_rights_enforced.h"
#include "support/console_text.h"
#include "support/dialog_fixture.h"
#include "support/fifo_release.h"
#include "support/file_bytes.h"
#include "support/file_kind_folder.h"
#include "support/file_size_limit.h"
#include "support/hot_key.h"
#include "support/png_pixels.h"
#include "support/refused_file.h"
#include "support/temp_folder.h"
#include "support/working_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace {

using SettingsActionTest = DialogFixture;

// Return on the file row below "..": the first file of the folder.
void chooseFirstFile() { pushKeys({SDLK_DOWN, SDLK_RETURN}); }

// The first file chosen in a selector that writes over it, and Y to the
// question whether to replace it.
void replaceFirstFile() { pushKeys({SDLK_DOWN, SDLK_RETURN, SDLK_y}); }

// F2 and the name, typed once its editor runs; Return makes the file and
// selects it, the next Return chooses it.
ScriptStages createFile(const std::string& name)
{
    return {[] { pushKey(SDLK_F2); },
            [name] {
                pushTyped(name);
                pushKeys({SDLK_RETURN, SDLK_RETURN});
            }};
}

} // namespace

namespace {

// The configuration a machine of the ROM set saves, as a file in the folder.
std::string savedConfiguration(uint8_t romSet, const std::string& folder)
{
    Machine source;
    source.romFolder = sharedRomFolder();
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros only work in functions that
    // return void.
    EXPECT_TRUE(source.selectRomSet(romSet));
    const std::string path = folder + "/" + std::string(ROM_SETS[romSet].name) + ".cpc";
    EXPECT_TRUE(source.saveConfig(path));
    return path;
}

} // namespace

// Another model's settings loaded into a running CPC boot that model: each
// answers at its prompt with the BASIC of its firmware.
TEST_F(SettingsActionTest, SettingsOfAnotherModelResetTheMachineIntoThatModel)
{
    // booted and loaded are ROM set indices: the case names show that 5 gives a CPC 6128 and 0
    // gives a CPC 464.
    const struct {
        const char* what;
        uint8_t booted;
        bool cpc464ByModelDialog;
        uint8_t loaded;
        const char* banner;
    } cases[] = {
        {"a CPC 6128 over a CPC 464 chosen with AltGr+W", 5, true, 5, "BASIC 1.1"},
        {"a CPC 6128 over a CPC 464 started as one", 0, false, 5, "BASIC 1.1"},
        {"a CPC 464 over a CPC 6128", 5, false, 0, "BASIC 1.0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        program.reset();
        boot(c.booted);
        // The first case turns the booted 6128 into a 464 through the model dialog, where Return
        // accepts. The load then starts from a 464 reached that way, not from one booted as a 464.
        if (c.cpc464ByModelDialog) {
            drive(SDLK_w, true, [] { pushKey(SDLK_RETURN); });
            ASSERT_EQ(machine->model, CPC464);
            ASSERT_TRUE(runUntilReady(*machine));
        }
        const std::string folder = makeTempFolder("settings-other-model");
        // The returned path is not needed: the saved file is the only configuration in the folder,
        // so chooseFirstFile picks it.
        savedConfiguration(c.loaded, folder);
        const FileKindFolder machines(MACHINE_FILE_KIND, folder);
        markRam();
        drive(SDLK_F9, false, chooseFirstFile);
        EXPECT_EQ(program->notice(), "Settings loaded");
        EXPECT_TRUE(wasReset());
        // The whole machine is the one booted as that model: its disk
        // controller, its ROM slots, its RAM, the configuration it saves.
        const std::unique_ptr<Machine> bootedAsOne = bootMachine(c.loaded, 0);
        EXPECT_EQ(machine->model, bootedAsOne->model);
        EXPECT_EQ(machine->fdc != nullptr, bootedAsOne->fdc != nullptr);
        EXPECT_EQ(machine->devices.count, bootedAsOne->devices.count);
        EXPECT_EQ(machine->memory.upperRoms[DISC_ROM_SLOT] != nullptr,
                  bootedAsOne->memory.upperRoms[DISC_ROM_SLOT] != nullptr);
        EXPECT_EQ(machine->configSettings().values, bootedAsOne->configSettings().values);
        ASSERT_TRUE(runUntilReady(*machine)) << screenText(*machine);
        EXPECT_NE(screenText(*machine).find(c.banner), std::string::npos) << screenText(*machine);
        // The printed answer shows that BASIC reads and runs input after the reset.
        EXPECT_EQ(enter(*machine, "print 6*7"), " 42\n");
    }
}

// The configuration the program saves for a CPC 464, loaded over a running
// CPC 6128 with a disk in drive A: the 464 it gives has no disc ROM and no
// disk drive, so CAT asks for the tape; the disk is ejected and that is
// said; and the configuration saved at the exit starts, the next time, a
// machine that answers at its prompt.
TEST_F(SettingsActionTest, ACpc464LoadedOverA6128IsA464ThroughTheNextStart)
{
    boot();
    const std::string folder = makeTempFolder("settings-464-over-6128");
    const std::string disk = folder + "/a.dsk";
    // The disk is a copy in the temporary folder, so the console line can name its exact path.
    std::filesystem::copy_file(ZARVO_SHARED_DIR "/software/backtro.dsk", disk);
    ASSERT_TRUE(machine->drives[0]->insert(disk));
    savedConfiguration(0, folder);
    const FileKindFolder machines(MACHINE_FILE_KIND, folder);
    markRam();
    // Console capture starts here so that it holds only what the load reports.
    const ConsoleText console;
    drive(SDLK_F9, false, chooseFirstFile);
    EXPECT_EQ(program->notice(), "Settings loaded. Disks ejected: the CPC 464 has no disk drive");
    // The console adds the drive letter and the path of the ejected disk, which the notice leaves
    // out.
    EXPECT_EQ(console.text.str(), "Disks ejected: the CPC 464 has no disk drive (A: " + disk + ")\n");
    EXPECT_TRUE(wasReset());
    EXPECT_EQ(machine->fdc, nullptr);
    EXPECT_EQ(machine->memory.upperRoms[DISC_ROM_SLOT], nullptr);
    EXPECT_EQ(machine->configSettings().values, bootMachine(0, 0)->configSettings().values);
    ASSERT_TRUE(runUntilReady(*machine)) << screenText(*machine);
    // Without a disc ROM, CAT goes to the tape, and the tape prompt shows it.
    typeText(*machine, "cat\n");
    EXPECT_TRUE(runUntilShown(*machine, "Press PLAY then any key:")) << screenText(*machine);

    // The exit saves the last configuration; the next start without options
    // sets the machine up from it.
    const FreshWorkingFolder working;
    std::string problem;
    ASSERT_TRUE(saveLastConfig(*machine, problem)) << problem;
    Machine next;
    next.reset();
    std::ostringstream err;
    // Empty LaunchOptions stand for a start without options; err must stay empty, meaning
    // configuring raised no problem.
    configureMachine(next, LaunchOptions{}, err);
    EXPECT_EQ(err.str(), "");
    // All but the scanlines, which follow -sl.
    SettingsFile started = next.configSettings();
    SettingsFile saved = machine->configSettings();
    started.values.erase("monitor_scanlines");
    saved.values.erase("monitor_scanlines");
    EXPECT_EQ(started.values, saved.values);
    EXPECT_EQ(next.fdc, nullptr);
    ASSERT_TRUE(runUntilReady(next)) << screenText(next);
    EXPECT_NE(screenText(next).find("BASIC 1.0"), std::string::npos) << screenText(next);
    EXPECT_EQ(enter(next, "print 6*7"), " 42\n");
    typeText(next, "cat\n");
    EXPECT_TRUE(runUntilShown(next, "Press PLAY then any key:")) << screenText(next);
}

TEST_F(SettingsActionTest, AnotherRamSizeLoadedResetsTheMachine)
{
    boot();
    const std::string folder = makeTempFolder("settings-ram");
    // A file that sets only the RAM is enough: three expansion blocks instead of the booted one
    // force a reset.
    writeFileText(folder + "/big.cpc", "ram=3\n");
    const FileKindFolder machines(MACHINE_FILE_KIND, folder);
    markRam();
    drive(SDLK_F9, false, chooseFirstFile);
    EXPECT_EQ(program->notice(), "Settings loaded");
    EXPECT_EQ(machine->memory.expansionBlockCount, 3);
    EXPECT_TRUE(wasReset());
    ASSERT_TRUE(runUntilReady(*machine)) << screenText(*machine);
    EXPECT_EQ(enter(*machine, "print 6*7"), " 42\n");
}

// Monitor settings, alone or in the machine's own configuration, leave the
// program running: it goes on counting where it was.
TEST_F(SettingsActionTest, MonitorSettingsTakeEffectOnTheRunningProgram)
{
    boot();
    // Starting from the machine's own configuration, only the monitor values differ, so nothing
    // but the monitor should change.
    SettingsFile own = machine->configSettings();
    own.setInt("monitor_palette1", 2);
    own.setInt("monitor_palette2", 0);
    own.setInt("monitor_scanlines", 0);
    SettingsFile alone;
    alone.setInt("monitor_palette1", 1);
    const struct {
        const char* what;
        const SettingsFile& file;
        int32_t paletteType;
    } cases[] = {
        {"monitor settings alone", alone, 1},
        {"the machine's own configuration with other monitor settings", own, 2},
    };
    // The BASIC program keeps writing a growing counter to address 0x8000. Reading that byte
    // before and after a run shows whether the program is still going.
    typeText(*machine, "10 poke &8000,i and 255:i=i+1:goto 10\nrun\n");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = makeTempFolder("settings-monitor");
        ASSERT_TRUE(c.file.save(folder + "/monitor.cpc"));
        const FileKindFolder machines(MACHINE_FILE_KIND, folder);
        // The program runs before each load so that it is counting when the settings arrive.
        machine->run(200'000);
        markRam();
        drive(SDLK_F9, false, chooseFirstFile);
        EXPECT_EQ(program->notice(), "Settings loaded");
        EXPECT_EQ(machine->monitor.paletteType, c.paletteType);
        EXPECT_FALSE(wasReset());
        const uint8_t counted = ram(*machine, 0x8000);
        machine->run(200'000);
        EXPECT_NE(ram(*machine, 0x8000), counted) << "the program goes on";
        // No Ready prompt means the program was neither stopped nor reset by the load.
        EXPECT_FALSE(showsReady(*machine)) << screenText(*machine);
    }
    // These match the palette2 and scanlines values set in the second case's file, which is the
    // last one loaded.
    EXPECT_EQ(machine->monitor.paletteVariant, 0);
    EXPECT_FALSE(machine->monitor.scanlines);
}

TEST_F(SettingsActionTest, ASettingsFileThatDoesNotLoadChangesNothing)
{
    boot();
    const std::string folder = makeTempFolder("settings-refused");
    // The palette line is valid and comes before the bad RAM line. The palette check below shows
    // that none of the file is applied when any line fails.
    writeFileText(folder + "/broken.cpc", "monitor_palette1=1\nram=lots\n");
    const FileKindFolder machines(MACHINE_FILE_KIND, folder);
    markRam();
    drive(SDLK_F9, false, chooseFirstFile);
    EXPECT_EQ(program->notice(), "Not valid file: not a number for ram");
    EXPECT_EQ(machine->memory.expansionBlockCount, 1);
    EXPECT_EQ(machine->monitor.paletteType, 0);
    EXPECT_FALSE(wasReset());

    // Escape closes the selector without choosing a file.
    drive(SDLK_F9, false, [] { pushKey(SDLK_ESCAPE); });
    EXPECT_EQ(program->notice(), "Not valid file: not a number for ram") << "Escape leaves the last notice alone";
}

TEST_F(SettingsActionTest, AFileThatIsNoConfigurationIsRefusedAndChangesNothing)
{
    // A fixed seed gives the same noise on every run, so a failure can be reproduced.
    std::mt19937 random(1);
    std::string noise(4096, '\0');
    for (char& byte : noise)
        byte = static_cast<char>(random());
    const struct {
        const char* what;
        std::string text;
        const char* notice;
    } cases[] = {
        {"an empty file", "", "Not valid file: no configuration key"},
        {"4 KB of random bytes", noise, "Not valid file: no configuration key"},
        {"a lower ROM given empty", "ram=3\nlower_rom=\n", "Not valid file: empty value for lower_rom"},
        {"RAM out of range", "ram=9\n", "Not valid file: value of ram out of range"},
        {"RAM with trailing garbage", "ram=2xyz\n", "Not valid file: not a number for ram"},
    };
    boot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = makeTempFolder("settings-not-a-configuration");
        writeFileText(folder + "/chosen.cpc", c.text);
        const FileKindFolder machines(MACHINE_FILE_KIND, folder);
        // The lower ROM file name is noted before each load to show that a refused file keeps it,
        // and the ROM stays loaded.
        const std::string lowerRom = machine->memory.lowerRomFile;
        markRam();
        drive(SDLK_F9, false, chooseFirstFile);
        EXPECT_EQ(program->notice(), c.notice);
        EXPECT_EQ(machine->memory.lowerRomFile, lowerRom);
        EXPECT_NE(machine->memory.lowerRom, nullptr);
        EXPECT_EQ(machine->memory.expansionBlockCount, 1);
        EXPECT_FALSE(wasReset());
    }
    // After every refused file the machine still answers at its prompt.
    EXPECT_EQ(enter(*machine, "print 6*7"), " 42\n");
}

// Every ROM image the file names is read before anything changes: one that
// cannot be read (no read permission, for root too) leaves the whole machine
// as it was, and the notice and the console say why.
TEST_F(SettingsActionTest, SettingsNamingAnUnreadableRomChangeNothing)
{
    boot(0);
    const std::string folder = makeTempFolder("settings-unreadable-rom");
    const std::string rom = folder + "/locked.rom";
    std::filesystem::copy_file(sharedRomFolder() + "/OS_6128_UK.rom", rom);
    std::filesystem::permissions(rom, std::filesystem::perms::none);
    SettingsFile settings;
    settings.setInt("cpc_type", CPC6128);
    settings.setInt("ram", 4);
    // The ROM paths are set as raw values because setInt takes only numbers.
    settings.values["lower_rom"] = rom;
    settings.values["upper_rom.0"] = sharedRomFolder() + "/BASIC_6128_UK.rom";
    ASSERT_TRUE(settings.save(folder + "/chosen.cpc"));
    const FileKindFolder machines(MACHINE_FILE_KIND, folder);
    // The configuration and the lower ROM pointer are kept to show later that the same ROM image
    // stays in place and nothing was swapped.
    const SettingsFile before = machine->configSettings();
    const uint8_t* lowerRom = machine->memory.lowerRom;
    const AccessRightsEnforced forRootToo;
    markRam();
    const ConsoleText console;
    drive(SDLK_F9, false, chooseFirstFile);
    // The notice gives only the file name; the console line gives full paths and the system's
    // reason.
    EXPECT_EQ(program->notice(), "Not valid file: cannot load ROM image locked.rom");
    EXPECT_EQ(console.text.str(), "Machine config not loaded: " + folder + "/chosen.cpc (cannot load ROM image " +
                                      rom + ": Permission denied)\n");
    EXPECT_EQ(machine->configSettings().values, before.values);
    EXPECT_EQ(machine->memory.lowerRom, lowerRom);
    // The booted 464 still has no disk controller, although the file asks for a CPC 6128.
    EXPECT_EQ(machine->fdc, nullptr);
    EXPECT_FALSE(wasReset());
    EXPECT_EQ(enter(*machine, "print 6*7"), " 42\n");
}

// Settings files that another program turned into a FIFO or a 1 GB file
// once the selector had listed them: refused at once, never read, by name.
TEST_F(SettingsActionTest, SettingsThatBecameAFifoOrAHugeFileAreRefusedAtOnce)
{
    const struct {
        const char* what;
        // change runs after the selector has listed the file and just before Return chooses it.
        std::function<void(const std::string&)> change;
        const char* reason;
    } cases[] = {
        {"a FIFO",
         [](const std::string& path) {
             std::filesystem::remove(path);
             mkfifo(path.c_str(), 0600);
         },
         "not a regular file"},
        {"a file of 1 GB", [](const std::string& path) { std::filesystem::resize_file(path, uint64_t{1} << 30); },
         "larger than 1 MB"},
    };
    boot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string folder = makeTempFolder("settings-changed");
        const std::string path = folder + "/chosen.cpc";
        writeFileText(path, "ram=3\n");
        const FileKindFolder machines(MACHINE_FILE_KIND, folder);
        const FifoRelease release(path);
        markRam();
        const ConsoleText console;
        driveStaged(SDLK_F9, false,
                    {[] { pushKeys({SDLK_HOME, SDLK_DOWN}); },
                     [&] {
                         c.change(path);
                         pushKey(SDLK_RETURN);
                     }});
        EXPECT_EQ(console.text.str(), "Machine config not loaded: " + path + " (" + c.reason + ")\n");
        EXPECT_EQ(program->notice(), std::string("Not valid file: ") + c.reason);
        EXPECT_EQ(machine->memory.expansionBlockCount, 1);
        EXPECT_FALSE(wasReset());
    }
}

TEST_F(SettingsActionTest, SavedSettingsLoadBackIntoAnotherMachine)
{
    boot();
    const std::string folder = makeTempFolder("settings-save");
    const FileKindFolder machines(MACHINE_FILE_KIND, folder);
    // Four expansion blocks make the saved file differ from the booted default, which the check on
    // the other machine relies on.
    machine->memory.setExpansionBlocks(4);
    // The name is typed without an extension; the saved file gets .cpc, as the folder check shows.
    driveStaged(SDLK_F9, true, createFile("mine"));
    EXPECT_EQ(program->notice(), "Settings saved");
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"mine.cpc"});

    Machine other;
    // A plain Machine loading the file directly shows that the saved settings stand on their own,
    // without the program.
    ASSERT_TRUE(other.loadConfig(folder + "/mine.cpc"));
    EXPECT_EQ(other.model, CPC6128);
    EXPECT_EQ(other.memory.expansionBlockCount, 4);
    EXPECT_EQ(other.memory.lowerRomFile, machine->memory.lowerRomFile);
    EXPECT_EQ(other.memory.upperRomFiles[7], machine->memory.upperRomFiles[7]);
}

TEST_F(SettingsActionTest, SettingsNotWrittenCompletelyAreNotSavedAndTheOldFileStays)
{
    boot();
    const std::string folder = makeTempFolder("settings-full-disk");
    writeFileText(folder + "/old.cpc", "cpc_type=0\n");
    const FileKindFolder machines(MACHINE_FILE_KIND, folder);
    {
        // 16 bytes is too little for a whole configuration, so the write is cut short. The limit
        // is lifted at the end of the block, before the checks.
        const FileSizeLimit fullDisk(16);
        drive(SDLK_F9, true, replaceFirstFile);
    }
    EXPECT_EQ(program->notice(), "Settings not saved");
    EXPECT_EQ(readFileText(folder + "/old.cpc"), "cpc_type=0\n");
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"old.cpc"});
}

// Loading such settings would be refused: no file is written for them.
TEST_F(SettingsActionTest, AMachineWithoutItsOsRomIsNotSavedAsSettings)
{
    boot();
    const std::string folder = makeTempFolder("settings-no-os");
    writeFileText(folder + "/old.cpc", "cpc_type=0\n");
    const FileKindFolder machines(MACHINE_FILE_KIND, folder);
    setRomSlot(machine->memory.lowerRom, machine->memory.lowerRomFile, "");
    // The old file is still chosen and replaced with Y, yet it must stay as it was.
    drive(SDLK_F9, true, replaceFirstFile);
    EXPECT_EQ(program->notice(), "Settings not saved");
    EXPECT_EQ(readFileText(folder + "/old.cpc"), "cpc_type=0\n");
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"old.cpc"});
}

TEST_F(SettingsActionTest, F10SavesThePictureOfTheFrameWithoutTheSelector)
{
    boot();
    const std::string folder = makeTempFolder("screenshot-action");
    const FileKindFolder shots(SCREENSHOT_FILE_KIND, folder);
    // The window is set smaller than the picture and shown fullscreen, so a copy of the window
    // would differ from the frame buffer.
    SDL_SetWindowSize(program->display.window, 320, 200);
    SDL_SetWindowFullscreen(program->display.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    // The frame is copied before F10, so it can be compared with both the PNG and the buffer
    // afterwards.
    const std::vector<uint32_t> frame = pixelsOf(*screen);
    driveStaged(SDLK_F10, false, createFile("shot"));
    EXPECT_EQ(program->notice(), "Screenshot saved");
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"shot.png"});
    EXPECT_EQ(differingPixels(folder + "/shot.png", frame.data()), 0);
    // The buffer is unchanged after the action, so the selector drawn during it is not left in the
    // frame.
    EXPECT_EQ(pixelsOf(*screen), frame);
}

// Paused through the main loop, the picture keeps the pause notice and the
// meter text over it; the screenshot holds the CPC's picture alone.
TEST_F(SettingsActionTest, AScreenshotTakenWhilePausedHoldsNeitherTheNoticeNorTheMeters)
{
    boot();
    const std::string folder = makeTempFolder("screenshot-paused");
    const FileKindFolder shots(SCREENSHOT_FILE_KIND, folder);
    const std::vector<uint32_t> picture = pixelsOf(*screen);
    // The picture must stand still, so any difference after the pause comes from the notice and
    // the meter alone.
    machine->run(100'000);
    ASSERT_EQ(pixelsOf(*screen), picture) << "BASIC's prompt stands still";
    CPU_LOAD_DISPLAY.shown = true;
    screen->statusText = "CPU 42%";
    {
        int64_t now = 0;
        // The clock moves on by a fixed step at each call, so the loop never depends on real time.
        MainLoop loop(*machine, screen, [&now] { return now += 1'000'000; });
        pushHotKey(SDLK_PAUSE);
        // The cap on passes ends the loop even if the pause never takes hold; the ASSERT below
        // then fails.
        for (int passes = 0; !EMULATION_PAUSED && passes < 1'000'000; ++passes)
            loop.pass();
    }
    ASSERT_TRUE(EMULATION_PAUSED);
    const std::vector<uint32_t> paused = pixelsOf(*screen);
    ASSERT_NE(paused, picture) << "the notice and the meter are on the paused picture";

    driveStaged(SDLK_F10, false, createFile("paused"));
    EXPECT_EQ(program->notice(), "Screenshot saved");
    // The PNG matches the picture taken before the pause, not the paused buffer with its overlay.
    EXPECT_EQ(differingPixels(folder + "/paused.png", picture.data()), 0);
    EXPECT_EQ(pixelsOf(*screen), paused) << "the window still shows them";
}

TEST_F(SettingsActionTest, AScreenshotThatCannotBeWrittenKeepsTheOldFile)
{
    boot();
    const std::string folder = makeTempFolder("screenshot-full-disk");
    writeFileText(folder + "/old.png", "an older file");
    const FileKindFolder shots(SCREENSHOT_FILE_KIND, folder);
    {
        // 100 bytes is too small for a PNG of the whole picture, so the replacing write fails.
        const FileSizeLimit fullDisk(100);
        drive(SDLK_F10, false, replaceFirstFile);
    }
    EXPECT_EQ(program->notice(), "Screenshot not saved");
    EXPECT_EQ(readFileText(folder + "/old.png"), "an older file");
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"old.png"});

    // Escape in a selector that writes creates no file.
    drive(SDLK_F10, false, [] { pushKey(SDLK_ESCAPE); });
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"old.png"});
}

// The notices stay as they are; the console names the file and the reason.
TEST_F(SettingsActionTest, SettingsAndScreenshotsNotLoadedOrNotSavedAreNamedOnTheConsoleWithTheReason)
{
    const struct {
        RefusedFile file;
        SDL_Keycode key;
        bool altGr;
        FileKind& kind;
        const char* name;
        const char* line;
        const char* notice;
    } cases[] = {
        {{"settings holding a value that is no number", Refusal::asMade, "ram=lots\n", "not a number for ram"},
         SDLK_F9, false, MACHINE_FILE_KIND, "chosen.cpc", "Machine config not loaded: ",
         "Not valid file: not a number for ram"},
        {{"settings gone before F9 loads them", Refusal::goneAfterListing, "ram=3\n", "no such file"}, SDLK_F9,
         false, MACHINE_FILE_KIND, "chosen.cpc", "Machine config not loaded: ", "Not valid file: no such file"},
        {{"settings put in a folder's place before F9 loads them", Refusal::folderAfterListing, "ram=3\n",
          "a folder, not a file"},
         SDLK_F9, false, MACHINE_FILE_KIND, "chosen.cpc", "Machine config not loaded: ",
         "Not valid file: a folder, not a file"},
        {{"settings saved over a file without write permission", Refusal::readOnly, "", "Permission denied"},
         SDLK_F9, true, MACHINE_FILE_KIND, "chosen.cpc", "Machine config not saved: ", "Settings not saved"},
        {{"settings saved over a folder put in the file's place", Refusal::folderAfterListing, "", "Is a directory"},
         SDLK_F9, true, MACHINE_FILE_KIND, "chosen.cpc", "Machine config not saved: ", "Settings not saved"},
        {{"settings saved onto a full disk", Refusal::fullDisk, "", "File too large"}, SDLK_F9, true,
         MACHINE_FILE_KIND, "chosen.cpc", "Machine config not saved: ", "Settings not saved"},
        {{"a screenshot saved over a file without write permission", Refusal::readOnly, "", "Permission denied"},
         SDLK_F10, false, SCREENSHOT_FILE_KIND, "chosen.png", "Screenshot not saved: ", "Screenshot not saved"},
        {{"a screenshot saved over a folder put in the file's place", Refusal::folderAfterListing, "",
          "Is a directory"},
         SDLK_F10, false, SCREENSHOT_FILE_KIND, "chosen.png", "Screenshot not saved: ", "Screenshot not saved"},
        {{"a screenshot saved onto a full disk", Refusal::fullDisk, "", "File too large"}, SDLK_F10, false,
         SCREENSHOT_FILE_KIND, "chosen.png", "Screenshot not saved: ", "Screenshot not saved"},
    };
    boot();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.what);
        const std::string folder = makeTempFolder("refused-settings");
        const std::string path = folder + "/" + c.name;
        const FileKindFolder chosen(c.kind, folder);
        // AltGr with F9, and F10 alone, open a selector that writes; plain F9 opens one that
        // reads. chooseRefusedFile is told which kind it is driving.
        const bool writing = c.altGr || c.key == SDLK_F10;
        // The previous case's message is cleared so that each notice check sees only this case's
        // outcome.
        screen->message.reset();
        // The text that consoleOfRefusal returns is what the console was told while the action
        // ran, and it must name the path and the reason.
        const std::string told = consoleOfRefusal(
            c.file, path, [&] { driveStaged(c.key, c.altGr, chooseRefusedFile(c.file, path, writing)); });
        EXPECT_EQ(told, c.line + path + " (" + c.file.reason + ")\n");
        EXPECT_EQ(program->notice(), c.notice);
    }
}
