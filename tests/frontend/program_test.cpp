/*
 * Tests the program-level front end: reading and writing window geometry files, choosing the
 * starting machine from a configuration file, launch options or a snapshot, naming missing ROM
 * images, clamping extra RAM, checking whether a stored window lands on a display, and running the
 * whole program on SDL's dummy video driver. Each fixture test runs in its own temporary folder
 * with a "roms" link to the shared images, so relative paths such as window.cfg and
 * machines/last_config.cpc land there. Table-driven cases wrap each row in SCOPED_TRACE so a
 * failure names its row. Whole-program tests pass runProgram a callback that pushes hot keys or
 * sets QUIT_REQUESTED, then inspect the files and console text left behind.
 */
#include "frontend/program.h"
#include "frontend/snapshot.h"

#include "support/booted_machine.h"
#include "support/console_text.h"
#include "support/dsk_builder.h"
#include "support/fifo_release.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/hot_key.h"
#include "support/non_regular_files.h"
#include "support/program_state.h"
#include "support/tape_builder.h"
#include "support/temp_folder.h"
#include "support/window_geometry_text.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace {

using namespace std::string_view_literals;

// One window.cfg case: the file's text (nullopt means no file at all), the geometry expected with
// -1 for every field not read, and the exact console output.
struct GeometryCase {
    const char* what;
    std::optional<std::string_view> file;
    WindowGeometry expected;
    const char* out;
};

// Reading stops at the first bad line, so in "stops at a bad value" x=10 is kept while y, width
// and height stay -1 even though width=800 follows. The out-of-range x stops reading at once, so
// y=5 is never reached. The binary case is a string_view literal so its embedded \x00 is kept and
// not taken as the end of the text.
const GeometryCase GEOMETRY_CASES[] = {
    {"no file", std::nullopt, {-1, -1, -1, -1}, ""},
    {"all four", "window.x=10\nwindow.y=20\nwindow.width=800\nwindow.height=600\n", {10, 20, 800, 600}, ""},
    {"stops at a bad value", "window.x=10\nwindow.y=abc\nwindow.width=800\n", {10, -1, -1, -1},
     "Window config not loaded\n"},
    {"out of range", "window.x=99999999999\nwindow.y=5\n", {-1, -1, -1, -1}, "Window config not loaded\n"},
    {"binary garbage", "\x01\xFF=\x00\x7F\n=\n==\nwindow.height=\n"sv, {-1, -1, -1, -1}, "Window config not loaded\n"},
};

// Runs in a fresh working folder holding a "roms" link to the shared images.
class ProgramTest : public ::testing::Test {
protected:
    // Working folder before the test, restored in TearDown so the next test does not start inside
    // this one's temporary folder.
    fs::path previous;
    std::string folder;
    // Held by pointer so a test can swap in a fresh Machine between cases, leaving no state from
    // the previous case.
    std::unique_ptr<Machine> machine;
    LaunchOptions options;
    // Collects messages that the tests using it do not check.
    std::ostringstream err;

    // Program state is reset before anything else; the ROM link is made and the working folder
    // changed before the Machine is built and reset inside it.
    void SetUp() override
    {
        resetProgramState();
        previous = fs::current_path();
        folder = makeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
        // Linked rather than copied; fs::remove_all on this link removes only the link, never the
        // shared images, which the missing-ROM test relies on.
        fs::create_directory_symlink(sharedRomFolder(), fs::path(folder) / "roms");
        fs::current_path(folder);
        machine = std::make_unique<Machine>();
        machine->reset();
    }
    void TearDown() override
    {
        // Destroyed while still in the test folder, before the working folder is restored.
        machine.reset();
        fs::current_path(previous);
        resetProgramState();
    }

    // A bare file name has an empty parent_path, so "." is passed to create_directories in its
    // place.
    static void writeText(const std::string& path, const std::string& text)
    {
        fs::create_directories(fs::path(path).parent_path().empty() ? "." : fs::path(path).parent_path());
        writeFileText(path, text);
    }
    // The four traits that mark the CPC 6128 English set: model, one expansion block, a disk
    // controller, and the English OS as lower ROM.
    bool isDefaultSet() const
    {
        return machine->model == CPC6128 && machine->memory.expansionBlockCount == 1 && machine->fdc &&
               machine->memory.lowerRomFile == "roms/OS_6128_UK.rom";
    }
};

} // namespace

TEST_F(ProgramTest, WindowGeometryIsReadUpToTheFirstBadValue)
{
    for (const GeometryCase& geometry : GEOMETRY_CASES) {
        SCOPED_TRACE(geometry.what);
        // Removed before each case so an earlier case's file cannot be read by the "no file" case.
        fs::remove("window.cfg");
        if (geometry.file)
            writeText("window.cfg", std::string(*geometry.file));
        std::ostringstream out;
        // Reads from the working folder; the stream receives the console message checked below.
        const WindowGeometry read = readWindowGeometry("window.cfg", out);
        EXPECT_EQ(read.x, geometry.expected.x);
        EXPECT_EQ(read.y, geometry.expected.y);
        EXPECT_EQ(read.width, geometry.expected.width);
        EXPECT_EQ(read.height, geometry.expected.height);
        EXPECT_EQ(out.str(), geometry.out);
    }
}

// Neither read nor waited for: the defaults, and the console says why.
TEST_F(ProgramTest, AWindowGeometryThatIsNoRegularFileOrTooLargeIsRefused)
{
    // Each kind is made at the same name, so what the previous case left there is removed first.
    for (const NonRegularFile& file : NON_REGULAR_FILES) {
        SCOPED_TRACE(file.what);
        removeNonRegularFile(".", "window.cfg");
        ASSERT_TRUE(file.make(".", "window.cfg"));
        // A FifoRelease is given the FIFO's full path, and an empty path for every other kind.
        const FifoRelease release(fs::is_fifo("window.cfg") ? fs::canonical("window.cfg").string() : "");
        std::ostringstream out;
        const WindowGeometry read = readWindowGeometry("window.cfg", out);
        EXPECT_EQ(read.x, -1);
        EXPECT_EQ(read.y, -1);
        EXPECT_EQ(read.width, -1);
        EXPECT_EQ(read.height, -1);
        // The message names the file and the reason that kind gave.
        EXPECT_EQ(out.str(), "Window config not loaded: window.cfg (" + std::string(file.reason) + ")\n");
    }
    // Nor is one larger than any settings file read into memory.
    removeNonRegularFile(".", "window.cfg");
    writeText("window.cfg", "window.x=10\n");
    // 1 << 30 bytes is 1 GiB, far over the 1 MB limit; its first line is still valid, so only the
    // size refuses it.
    fs::resize_file("window.cfg", uint64_t{1} << 30);
    std::ostringstream out;
    EXPECT_EQ(readWindowGeometry("window.cfg", out).x, -1);
    EXPECT_EQ(out.str(), "Window config not loaded: window.cfg (larger than 1 MB)\n");
}

TEST_F(ProgramTest, WindowGeometryIsWrittenAndReadBack)
{
    // A negative x is written and read back unchanged; the write into a folder that does not exist
    // returns false rather than creating it.
    ASSERT_TRUE(writeWindowGeometry("window.cfg", {-5, 40, 1024, 768}));
    std::ostringstream out;
    const WindowGeometry read = readWindowGeometry("window.cfg", out);
    EXPECT_EQ(read.x, -5);
    EXPECT_EQ(read.height, 768);
    EXPECT_FALSE(writeWindowGeometry("no/such/folder/window.cfg", {}));
}

TEST_F(ProgramTest, WithoutConfigurationTheCpc6128EnglishSetStartsAndIsSavedAtExit)
{
    configureMachine(*machine, options, err);
    EXPECT_TRUE(isDefaultSet());
    std::string problem;
    // The default set is written to machines/last_config.cpc, which the second Machine below then
    // starts from.
    ASSERT_TRUE(saveLastConfig(*machine, problem)) << problem;
    EXPECT_TRUE(fs::exists("machines/last_config.cpc"));

    Machine next;
    configureMachine(next, options, err);
    EXPECT_EQ(next.model, CPC6128);
    // AMSDOS in upper slot 7 shows the saved file carried the full 6128 set.
    EXPECT_EQ(next.memory.upperRomFiles[7], "roms/AMSDOS.rom");
}

TEST_F(ProgramTest, CorruptOrMissingConfigurationFallsBackToTheDefaultSet)
{
    // Each text is a different way a last configuration can be unusable; "" is an empty file, and
    // the \xFF text is a string_view literal so its \x00 is kept.
    const std::string_view CORRUPT[] = {"cpc_type=banana\n", "cpc_type=7\nram=2\n", "lower_rom=roms/missing.rom\n",
                                        "lower_rom=\n", "\xFF\xFE\x00garbage\n"sv, ""};
    for (const std::string_view text : CORRUPT) {
        SCOPED_TRACE(text);
        // A fresh Machine, so isDefaultSet cannot pass on what the previous case left.
        machine = std::make_unique<Machine>();
        writeText("machines/last_config.cpc", std::string(text));
        configureMachine(*machine, options, err);
        EXPECT_TRUE(isDefaultSet());
    }
    machine = std::make_unique<Machine>();
    // A -c file that does not exist falls back the same way.
    options.configFile = "machines/none.cpc";
    configureMachine(*machine, options, err);
    EXPECT_TRUE(isDefaultSet());
}

// The files named missing are those the next start needs: a saved
// configuration refused for its ROM files is tried again then, so its own
// files are named, whatever the default set standing in for it found.
TEST_F(ProgramTest, MissingRomsNamedAreThoseOfTheConfigurationAskedFor)
{
    const std::string cpc464 = "cpc_type=0\nram=0\nlower_rom=roms/OS_464_UK.rom\nupper_rom.0=roms/BASIC_464_UK.rom\n";
    // An absolute path outside the ROM folder: such a file is named with its full path after
    // "Missing:" instead of as a bare name after "Missing in roms/:".
    const std::string gone = (fs::path(folder) / "extra" / "gone.rom").string();
    const std::string where = (fs::path(folder) / "roms").string();
    const struct {
        const char* what;
        std::string config;
        std::vector<const char*> roms; // in the ROM folder
        std::string notice;
        std::string console;
    } cases[] = {
        {"a CPC 464 whose ROM images are gone, the default set's there", cpc464,
         {"OS_6128_UK.rom", "BASIC_6128_UK.rom", "AMSDOS.rom"}, "Missing in roms/: OS_464_UK.rom BASIC_464_UK.rom",
         "ROM images missing: OS_464_UK.rom, BASIC_464_UK.rom. Put them in the folder " + where +
             " (see README.md).\n"},
        {"a CPC 464 and the default set both without their ROM images", cpc464, {},
         "Missing in roms/: OS_464_UK.rom BASIC_464_UK.rom",
         "ROM images missing: OS_464_UK.rom, BASIC_464_UK.rom. Put them in the folder " + where +
             " (see README.md).\n"},
        {"an upper ROM outside the ROM folder gone",
         "cpc_type=2\nlower_rom=roms/OS_6128_UK.rom\nupper_rom.0=roms/BASIC_6128_UK.rom\nupper_rom.3=" + gone + "\n",
         {"OS_6128_UK.rom", "BASIC_6128_UK.rom", "AMSDOS.rom"}, "Missing: " + gone,
         "ROM images missing: " + gone + ".\n"},
        {"a configuration with a bad value, the default set without its ROM images", "cpc_type=banana\n", {},
         "Missing in roms/: OS_6128_UK.rom BASIC_6128_UK.rom AMSDOS.rom",
         "ROM images missing: OS_6128_UK.rom, BASIC_6128_UK.rom, AMSDOS.rom. Put them in the folder " + where +
             " (see README.md).\n"},
    };
    // The case's rows list which images the ROM folder holds. In the second row it holds none, so
    // both the CPC 464 images and the default set's are absent, yet only the 464 images are named
    // because the asked-for configuration is what the next start needs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Removes the fixture's link (not the shared images) and puts a real folder with per-image
        // links in its place.
        fs::remove_all("roms");
        fs::create_directory("roms");
        for (const char* rom : c.roms)
            fs::create_symlink(sharedRomFolder() + "/" + rom, fs::path("roms") / rom);
        writeText(LAST_CONFIG_FILE, c.config);
        machine = std::make_unique<Machine>();
        // A Screen with no window, renderer or texture, used only to receive the notice.
        Screen screen(nullptr, nullptr, nullptr);
        const StartingConfig start = configureMachine(*machine, options, err);
        std::ostringstream console;
        // True when something is missing; the notice goes to the screen and the longer text to the
        // console.
        ASSERT_TRUE(reportMissingRoms(*machine, start, screen, console));
        ASSERT_NE(screen.message, nullptr);
        EXPECT_EQ(screen.message->text, c.notice);
        EXPECT_EQ(console.str(), c.console);
    }
}

namespace {

// A last or -c configuration text that must be refused, with the reason expected after UNUSABLE.
struct RefusedConfig {
    const char* what;
    std::string_view text;
    const char* reason;
};

constexpr const char* UNUSABLE = "not a usable machine configuration: ";

const RefusedConfig REFUSED_CONFIGS[] = {
    {"no lower_rom", "cpc_type=0\nmonitor_palette1=1\nram=2\n", "no lower_rom"},
    {"an empty lower_rom", "cpc_type=0\nmonitor_palette1=1\nlower_rom=\n", "empty value for lower_rom"},
    {"none of the keys", "window.x=5\n\xFF\xFE\n"sv, "no configuration key"},
    {"a value that is no number", "monitor_palette1=1\ncpc_type=banana\nlower_rom=roms/OS_464_UK.rom\n",
     "not a number for cpc_type"},
    {"a model out of range", "cpc_type=3\nlower_rom=roms/OS_464_UK.rom\n", "value of cpc_type out of range"},
    {"a monitor type out of range", "monitor_palette1=4\nlower_rom=roms/OS_464_UK.rom\n",
     "value of monitor_palette1 out of range"},
    {"a lower ROM that is not there", "monitor_palette1=1\nlower_rom=roms/missing.rom\n",
     "cannot load ROM image roms/missing.rom: no such file"},
    {"two upper ROMs that are not there",
     "lower_rom=roms/OS_464_UK.rom\nupper_rom.7=roms/b.rom\nupper_rom.0=roms/a.rom\nmonitor_palette1=1\n",
     "cannot load ROM images roms/a.rom: no such file, roms/b.rom: no such file"},
};

} // namespace

// Each refusal says what is wrong, nothing of the file is taken over, and
// the CPC 6128 English set stands in for it.
TEST_F(ProgramTest, ARefusedConfigurationFileIsNamedWithWhatIsWrongInIt)
{
    // Each refusal is tried both as a -c file and as the last configuration, with the same message
    // apart from the path.
    for (const bool given : {true, false}) {
        const std::string path = given ? "machines/chosen.cpc" : LAST_CONFIG_FILE;
        // Empty configFile means no -c option, so the last configuration is read.
        options.configFile = given ? path : "";
        for (const RefusedConfig& refused : REFUSED_CONFIGS) {
            SCOPED_TRACE(path + ": " + refused.what);
            machine = std::make_unique<Machine>();
            writeText(path, std::string(refused.text));
            std::ostringstream messages;
            // refused is reported back so later code can tell a refusal from a plain default
            // start.
            EXPECT_TRUE(configureMachine(*machine, options, messages).refused);
            EXPECT_TRUE(isDefaultSet());
            EXPECT_EQ(machine->monitor.paletteType, 0);
            EXPECT_EQ(messages.str(),
                      "Configuration file not loaded: " + path + " (" + UNUSABLE + refused.reason + ")\n");
        }
    }
    // A -c file that is not there is named; a last configuration not there is none to refuse.
    fs::remove_all("machines");
    // A folder named like a configuration file, so the "a folder, not a file" reason can be
    // produced.
    fs::create_directories("machines/folder.cpc");
    const struct {
        const char* configFile;
        const char* err;
        bool refused;
    } UNREAD[] = {
        {"machines/none.cpc", "Configuration file not loaded: machines/none.cpc (no such file)\n", true},
        {"machines/folder.cpc", "Configuration file not loaded: machines/folder.cpc (a folder, not a file)\n", true},
        {"", "", false},
    };
    for (const auto& unread : UNREAD) {
        SCOPED_TRACE(unread.configFile);
        machine = std::make_unique<Machine>();
        options.configFile = unread.configFile;
        std::ostringstream messages;
        EXPECT_EQ(configureMachine(*machine, options, messages).refused, unread.refused);
        EXPECT_TRUE(isDefaultSet());
        EXPECT_EQ(messages.str(), unread.err);
    }
}

TEST_F(ProgramTest, ConfigFileWinsAndAModelOptionAppliesItsSet)
{
    writeText("machines/my.cpc", "cpc_type=0\nram=0\nlower_rom=roms/OS_464_UK.rom\nupper_rom.0=roms/BASIC_464_UK.rom\n");
    options.configFile = "machines/my.cpc";
    // A -c file takes precedence over the last configuration.
    configureMachine(*machine, options, err);
    EXPECT_EQ(machine->model, CPC464);
    EXPECT_EQ(machine->memory.lowerRomFile, "roms/OS_464_UK.rom");

    machine = std::make_unique<Machine>();
    LaunchOptions model;
    // The set at index 3 gives, as the checks below show, a CPC 464 with the French OS and no disk
    // controller.
    model.romSet = ROM_SETS[3];
    model.modelGiven = true;
    configureMachine(*machine, model, err);
    EXPECT_EQ(machine->model, CPC464);
    EXPECT_EQ(machine->fdc, nullptr);
    EXPECT_EQ(machine->memory.lowerRomFile, "roms/OS_464_FR.rom");
}

// The -s snapshot makes its machine before the disks go in and the extra
// RAM is added on top; the ROM set of the model option is then no longer
// what the start-up checks for missing files.
TEST_F(ProgramTest, StartupSnapshotMakesItsMachineBeforeTheDisksAndTheExtraRam)
{
    // Each case gives a model option and a snapshot of the other model. 6128 → 2 blocks and 464 →
    // 1 block show the extra block is added to the snapshot model's own count (1 for a CPC 6128, 0
    // for a CPC 464) rather than to the option model's.
    const struct {
        const char* what;
        uint8_t optionSet, savedSet;
        int32_t model;
        bool diskInserted;
        uint8_t blocks;
        std::string console;
    } cases[] = {
        {"-464 with a CPC 6128 snapshot", 0, DEFAULT_ROM_SET, CPC6128, true, 2,
         "Snapshot of a CPC 6128: model changed\nSnapshot of 128 KB: RAM changed from 64 KB to 128 KB\n"},
        {"-6128 with a CPC 464 snapshot", DEFAULT_ROM_SET, 0, CPC464, false, 1,
         "Snapshot of a CPC 464: model changed\nSnapshot of 64 KB: RAM changed from 128 KB to 64 KB\n"
         "Disk image for drive A not loaded: disks/a.dsk (CPC464 has no disk drive)\n"},
    };
    fs::create_directories("disks");
    fs::copy_file(ZARVO_SHARED_DIR "/software/backtro.dsk", "disks/a.dsk");
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The snapshot comes from a machine booted with the saved set, the other model from the
        // one the option names.
        ASSERT_TRUE(writeSnapshot(*bootMachine(c.savedSet), "start.sna"));
        machine = std::make_unique<Machine>();
        machine->reset();
        LaunchOptions given;
        given.romSet = ROM_SETS[c.optionSet];
        given.modelGiven = true;
        given.snapshot = "start.sna";
        given.diskA = "disks/a.dsk";
        given.extraMemoryBlocks = 1;
        std::ostringstream messages;
        const StartingConfig start = configureMachine(*machine, given, messages);
        EXPECT_EQ(messages.str(), c.console);
        EXPECT_EQ(machine->model, c.model);
        // The drive is looked at only when a controller exists; without one the && yields false.
        EXPECT_EQ(machine->fdc && machine->drives[0]->image, c.diskInserted);
        EXPECT_EQ(machine->memory.expansionBlockCount, c.blocks);
        Screen screen(nullptr, nullptr, nullptr);
        std::ostringstream missing;
        // False: the option's ROM set, replaced by the snapshot's machine, is not checked for
        // missing files.
        EXPECT_FALSE(reportMissingRoms(*machine, start, screen, missing)) << missing.str();
    }
}

TEST_F(ProgramTest, ExtraMemoryNeverTakesTheTotalAboveEightBlocksAndSaysWhenClamped)
{
    // The message printed only when the request is cut down.
    const char* CLAMPED = "max mem pages = 8: the RAM expansion is clamped to 8 blocks of 64k\n";
    struct Case {
        const char* config;
        int16_t extra;
        uint8_t blocks;
        bool clamped;
    };
    // Total blocks are 1 + extra for the default CPC 6128, capped at 8. So 2 → 3, and 7 → 8 with
    // no message because nothing is cut. 8 → 8 prints the message because 9 was asked for. 0 and
    // -1 both give 1 with no message. The configuration row's ram=8 plus 5 extra is also clamped.
    const Case CASES[] = {
        {nullptr, 2, 3, false},  {nullptr, 7, 8, false}, {nullptr, 8, 8, true},
        {nullptr, 31, 8, true},  {nullptr, 32767, 8, true}, {nullptr, 0, 1, false},
        {nullptr, -1, 1, false},
        {"cpc_type=2\nram=8\nlower_rom=roms/OS_6128_UK.rom\nupper_rom.0=roms/BASIC_6128_UK.rom\n", 5, 8, true},
    };
    for (const Case& memory : CASES) {
        SCOPED_TRACE(memory.extra);
        machine = std::make_unique<Machine>();
        // Removed so only rows that give a configuration have one.
        fs::remove("machines/last_config.cpc");
        if (memory.config)
            writeText("machines/last_config.cpc", memory.config);
        options.extraMemoryBlocks = memory.extra;
        std::ostringstream messages;
        configureMachine(*machine, options, messages);
        EXPECT_EQ(machine->memory.expansionBlockCount, memory.blocks);
        EXPECT_EQ(messages.str(), memory.clamped ? CLAMPED : "");
    }
}

namespace {

// A stored window geometry and whether geometryFits accepts it on DISPLAYS.
struct FitCase {
    WindowGeometry geometry;
    bool fits;
};

// Two displays side by side, the second one higher.
const std::vector<SDL_Rect> DISPLAYS = {{0, 0, 1920, 1080}, {1920, -200, 1280, 1024}};

// Size must be at least a quarter of 768x544 each way: 192x136 fits, 191 wide or 135 high does
// not, and 0x0 does not. 3000,100 lies on the second display (x 1920 to 3200, y -200 to 824);
// 3300,900 is off both. 1900,1070 has its corner on the first display; 0,1080 is one row below it,
// left of the second.
const FitCase FIT_CASES[] = {
    {{-1, -1, -1, -1}, true},      {{100, 100, 768, 544}, true},   {{-1, -1, 192, 136}, true},
    {{-1, -1, 191, 544}, false},   {{-1, -1, 768, 135}, false},    {{5, 5, 0, 0}, false},
    {{3000, 100, 768, 544}, true}, {{3300, 900, 768, 544}, false}, {{1900, 1070, 768, 544}, true},
    {{0, 1080, 768, 544}, false},  {{50000, 50000, -1, -1}, false}, {{-5, 50000, -1, -1}, true},
};

} // namespace

TEST(WindowGeometry, FitsWhenAQuarterOfThePictureEachWayAndOnADisplay)
{
    for (const FitCase& fit : FIT_CASES) {
        const WindowGeometry& g = fit.geometry;
        SCOPED_TRACE(std::to_string(g.x) + "," + std::to_string(g.y) + " " + std::to_string(g.width) + "x" +
                     std::to_string(g.height));
        EXPECT_EQ(geometryFits(g, DISPLAYS), fit.fits);
    }
    // Without the displays' bounds the stored position is kept.
    EXPECT_TRUE(geometryFits({50000, 50000, 768, 544}, {}));
}

TEST_F(ProgramTest, DisksGoIntoTheDrivesOnlyWithADiskController)
{
    const std::string image = DskBuilder::dataFormat(false).write(folder + "/a.dsk");
    options.diskA = image;
    // A missing image for B leaves drive B empty while A is still loaded.
    options.diskB = folder + "/missing.dsk";
    configureMachine(*machine, options, err);
    ASSERT_NE(machine->fdc, nullptr);
    EXPECT_NE(machine->drives[0]->image, nullptr);
    EXPECT_EQ(machine->drives[1]->image, nullptr);

    machine = std::make_unique<Machine>();
    // Set 0 gives a machine with no disk controller, so the disk options go nowhere.
    options.romSet = ROM_SETS[0];
    options.modelGiven = true;
    configureMachine(*machine, options, err);
    EXPECT_EQ(machine->fdc, nullptr);
}

TEST_F(ProgramTest, ScanlinesFollowTheOptionAndMonitorNamesChooseTheType)
{
    // The file asks for scanlines, yet the checks below expect none: scanlines follow only the
    // option.
    writeText("machines/last_config.cpc",
              "cpc_type=2\nmonitor_scanlines=1\nmonitor_palette1=0\nlower_rom=roms/OS_6128_UK.rom\n"
              "upper_rom.0=roms/BASIC_6128_UK.rom\n");
    struct Case {
        const char* name;
        int32_t type;
        const char* err;
    };
    // Names match whatever their case ("Green", "orange"); an unknown name is echoed in lower case
    // and leaves the palette at 0.
    const Case CASES[] = {{"BW", 2, ""}, {"Green", 1, ""}, {"orange", 3, ""}, {"color", 0, ""},
                          {"Blue", 0, "Invalid value: blue\n"}};
    for (const Case& palette : CASES) {
        SCOPED_TRACE(palette.name);
        machine = std::make_unique<Machine>();
        std::ostringstream messages;
        options.paletteName = palette.name;
        configureMachine(*machine, options, messages);
        EXPECT_FALSE(machine->monitor.scanlines);
        EXPECT_EQ(machine->monitor.paletteType, palette.type);
        EXPECT_EQ(messages.str(), palette.err);
    }
    options.scanlines = true;
    machine = std::make_unique<Machine>();
    configureMachine(*machine, options, err);
    EXPECT_TRUE(machine->monitor.scanlines);
}

namespace {

struct PressedKey {
    SDL_Keycode key;
    // Defaults to false so {SDLK_F11} means a plain key.
    bool altGr = false;
};

// The whole program on SDL's dummy driver in the working folder, without
// arguments: the keys pressed, then AltGr+F4. Returns its exit code.
int runWholeProgram(const std::vector<PressedKey>& keys)
{
    // Dummy video and a software renderer let the program run with no display.
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    // A writable array because argv holds non-const char pointers.
    char program[] = "zarvo";
    char* argv[] = {program, nullptr};
    resetProgramState();
    // Fresh launch options before and after the run so no other test sees this run's options.
    LAUNCH_OPTIONS = std::make_unique<LaunchOptions>();
    // The callback gets the main loop; the keys are queued in order and AltGr+F4 last ends the
    // program.
    const int code = runProgram(1, argv, [&keys](MainLoop&) {
        for (const PressedKey& key : keys)
            pushHotKey(key.key, key.altGr);
        pushHotKey(SDLK_F4, true);
    });
    LAUNCH_OPTIONS = std::make_unique<LaunchOptions>();
    return code;
}

struct FullscreenExitCase {
    const char* what;
    std::vector<PressedKey> keys; // pressed before AltGr+F4
    // In the form geometryText gives, e.g. "10,20 800x600".
    const char* saved;            // "x,y widthxheight"
};

// F11 toggles fullscreen. In each case the window's stored geometry must be the 800x600 from
// before fullscreen, or 768x544 after AltGr+F11 sets the pixel-perfect size; it must never be the
// fullscreen size, and that includes leaving while fullscreen.
const FullscreenExitCase FULLSCREEN_EXIT_CASES[] = {
    {"F11 twice", {{SDLK_F11}, {SDLK_F11}}, "10,20 800x600"},
    {"F11 four times", {{SDLK_F11}, {SDLK_F11}, {SDLK_F11}, {SDLK_F11}}, "10,20 800x600"},
    {"F11 twice, then the pixel perfect size", {{SDLK_F11}, {SDLK_F11}, {SDLK_F11, true}}, "10,20 768x544"},
    {"F11: fullscreen at exit", {{SDLK_F11}}, "10,20 800x600"},
};

} // namespace

// The whole program on SDL's dummy driver, which, as X11 without a window
// manager, goes on reporting the fullscreen size for a window that has left
// fullscreen.
TEST_F(ProgramTest, WindowLeftFullscreenIsSavedWithItsSizeInAWindow)
{
    for (const FullscreenExitCase& exit : FULLSCREEN_EXIT_CASES) {
        SCOPED_TRACE(exit.what);
        // Rewritten each case because every run saves over it at exit.
        writeText("window.cfg", "window.x=10\nwindow.y=20\nwindow.width=800\nwindow.height=600\n");
        EXPECT_EQ(runWholeProgram(exit.keys), 0);
        std::ostringstream out;
        EXPECT_EQ(geometryText(readWindowGeometry("window.cfg", out)), exit.saved);
    }
}

namespace {

// A CPC 464 whose user's upper ROM in slot 6 is no longer there.
constexpr const char* CONFIG_WITH_ROM_GONE = "cpc_type=0\nram=0\nlower_rom=roms/OS_464_UK.rom\n"
                                             "upper_rom.0=roms/BASIC_464_UK.rom\nupper_rom.6=roms/gone.rom\n";

// Keys pressed in one run, and whether the user's last configuration must still be there unchanged
// afterwards.
struct RefusedAtExitCase {
    const char* what;
    std::vector<PressedKey> keys; // pressed before AltGr+F4
    bool kept;
};

// AltGr+M changes the monitor type, which counts as changing the machine.
const RefusedAtExitCase REFUSED_AT_EXIT_CASES[] = {
    {"the stand-in left as it started", {}, true},
    {"the monitor type changed", {{SDLK_m, true}}, false},
};

} // namespace

// The whole program: the start-up refuses the last configuration and a
// CPC 6128 stands in for it. The exit leaves the user's file for the next
// start (the ROM image may be back then), unless the run changed the machine.
TEST_F(ProgramTest, ALastConfigurationRefusedAtTheStartStaysUnlessTheRunChangesTheMachine)
{
    for (const RefusedAtExitCase& exit : REFUSED_AT_EXIT_CASES) {
        SCOPED_TRACE(exit.what);
        writeText(LAST_CONFIG_FILE, CONFIG_WITH_ROM_GONE);
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(runWholeProgram(exit.keys), 0);
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  std::string("Configuration file not loaded: machines/last_config.cpc (") + UNUSABLE +
                      "cannot load ROM image roms/gone.rom: no such file)\nROM images missing: gone.rom. Put them in "
                      "the folder " +
                      (fs::path(folder) / "roms").string() + " (see README.md).\n");
        // An exact match shows the refused file was left untouched, not rewritten with the same
        // text.
        const std::string saved = readFileText(LAST_CONFIG_FILE);
        if (exit.kept) {
            EXPECT_EQ(saved, CONFIG_WITH_ROM_GONE);
        } else {
            EXPECT_NE(saved.find("cpc_type=2\n"), std::string::npos) << saved;
            EXPECT_NE(saved.find("monitor_palette1=1\n"), std::string::npos) << saved;
        }
    }
}

// A recording still running when the program quits (the window closed in
// the middle of a SAVE) is finished as the program ends, on SDL's dummy
// driver here. When that fails (a full file system), the console says so,
// as it does for the window's and the machine's configurations, and the
// tape keeps its bytes.
TEST_F(ProgramTest, RecordingThatFailsAsTheProgramQuitsIsReportedOnTheConsole)
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    // The tape is given with -t; these bytes are what it must still hold after the failed
    // recording.
    const std::vector<uint8_t> blank = TapeBuilder().bytes();
    fs::create_directories("tapes");
    writeFileBytes("tapes/blank.cdt", blank);
    char program[] = "zarvo";
    char option[] = "-t";
    char tape[] = "tapes/blank.cdt";
    char* argv[] = {program, option, tape, nullptr};
    // Catches the console text for the whole run, including what is printed as the program ends.
    const ConsoleText console;
    {
        // Room for the configurations, not for the recording.
        const FileSizeLimit full(4096);
        // The limit is lifted at the end of this block, before the files are checked.
        LAUNCH_OPTIONS = std::make_unique<LaunchOptions>();
        const int code = runProgram(3, argv, [](MainLoop& loop) {
            TapeDeck& deck = loop.machine.tapeDeck;
            ASSERT_NE(deck.tape, nullptr);
            // Recording with the motor on, so the samples below go to the tape.
            deck.record = true;
            deck.setMotor(1, 0);
            // Some 20 KB of runs that do not compress.
            uint32_t noise = 1;
            uint8_t level = 0;
            for (int run = 0; run < 20000; ++run) {
                // A linear congruential step, wrapping mod 2^32; each run is 1 + (noise >> 16) %
                // 255 samples, 1 to 255, and the level flips at every run.
                noise = noise * 1103515245u + 12345u;
                level ^= 1;
                for (uint32_t sample = 0; sample < 1 + (noise >> 16) % 255; ++sample)
                    deck.tick(level);
            }
            ASSERT_TRUE(deck.recording);
            // Ends the main loop with the recording still running, so it is finished as the
            // program ends.
            QUIT_REQUESTED = true;
        });
        EXPECT_EQ(code, 0);
    }
    EXPECT_EQ(console.text.str(), "Tape not recorded: tapes/blank.cdt (File too large)\n");
    // The failed recording leaves the tape's bytes as they were.
    EXPECT_EQ(readFileBytes("tapes/blank.cdt"), blank);
    // Only the tape itself remains in the folder: no partial file is left beside it.
    EXPECT_EQ(folderEntries("tapes"), std::vector<std::string>{"blank.cdt"});
    LAUNCH_OPTIONS = std::make_unique<LaunchOptions>();
}
