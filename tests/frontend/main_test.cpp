// The zarvo program itself, run headless in a working folder of its own.
#include "frontend/snapshot.h"
#include "support/booted_machine.h"
#include "support/file_bytes.h"
#include "support/host_tools.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <iostream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* PROGRAM = ZARVO_BINARY_DIR "/zarvo";
constexpr const char* STARTED = "Type  'zarvo --help'  for options\n";
// Generous: a slow or loaded host must not fail these tests.
constexpr int WAIT_SECONDS = 240;

// One run of the program under `timeout`, its output in files of the folder.
class ProgramRun {
public:
    std::string folder;
    pid_t pid = -1;

    // Under a display wrapper (xvfb-run) the program runs in a real window;
    // the wrapper runs "sh -c" so that the pid of timeout and the display
    // (for xdotool) can be read back.
    ProgramRun(std::string folder, const std::vector<std::string>& arguments,
               const std::vector<std::string>& wrapper = {})
        : folder(std::move(folder))
    {
        const bool headless = wrapper.empty();
        std::vector<std::string> command = wrapper;
        if (!headless)
            command.insert(command.end(), {"sh", "-c",
                                            "echo $$ > timeout.pid; echo \"DISPLAY=$DISPLAY XAUTHORITY=$XAUTHORITY\" > "
                                            "display.txt; exec \"$@\"",
                                            "sh"});
        command.insert(command.end(),
                       {"timeout", "--preserve-status", "-k", "10", std::to_string(WAIT_SECONDS + 60), PROGRAM});
        command.insert(command.end(), arguments.begin(), arguments.end());
        pid = fork();
        if (pid != 0)
            return;
        if (chdir(this->folder.c_str()) != 0)
            _exit(127);
        const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(out, 1);
        dup2(err, 2);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        if (headless) {
            setenv("SDL_VIDEODRIVER", "dummy", 1);
        } else {
            // The X11 and D-Bus libraries keep memory to the end; in the
            // sanitizer build the headless runs check the program's leaks.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        }
        std::vector<char*> argv;
        for (auto& part : command)
            argv.push_back(part.data());
        argv.push_back(nullptr);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    ~ProgramRun()
    {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    std::string out() const { return readFileText(folder + "/stdout.txt"); }
    std::string err() const { return readFileText(folder + "/stderr.txt"); }

    bool waitFor(const std::function<bool()>& condition) const
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(WAIT_SECONDS);
        while (std::chrono::steady_clock::now() < end) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return false;
    }
    bool waitForStart() const
    {
        return waitFor([this] { return out().find(STARTED) != std::string::npos; });
    }
    // Exit code of the program, or -1 when it did not end by itself.
    int wait()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Runs xdotool on the program's display.
    ToolRun xdotool(const std::string& arguments) const
    {
        std::string display = readFileText(folder + "/display.txt");
        if (!display.empty() && display.back() == '\n')
            display.pop_back();
        return runTool(display + " xdotool " + arguments);
    }
    // Presses a key in the program's window as a user does, held 150 ms.
    bool pressKey(const std::string& key) const
    {
        const ToolRun window = xdotool("search --name \"ZARVO CPC\"");
        if (window.exitCode != 0)
            return false;
        const std::string id = window.output.substr(0, window.output.find('\n'));
        return xdotool("windowfocus --sync " + id + " keydown " + key + " sleep 0.15 keyup " + key).exitCode == 0;
    }
    int terminate()
    {
        const std::string timeoutPid = readFileText(folder + "/timeout.pid");
        kill(timeoutPid.empty() ? pid : static_cast<pid_t>(std::stol(timeoutPid)), SIGTERM);
        return wait();
    }
};

// The screen of an Xvfb server as its -fbdir file shows it (an XWD image).
struct ServerScreen {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB

    bool read(const std::string& path)
    {
        const std::string file = readFileText(path);
        if (file.size() < 100)
            return false;
        auto field = [&file](int index, bool bigEndian) {
            uint32_t value = 0;
            for (int i = 0; i < 4; ++i) {
                const uint32_t byte = static_cast<uint8_t>(file[index * 4 + i]);
                value |= bigEndian ? byte << (24 - 8 * i) : byte << (8 * i);
            }
            return value;
        };
        const bool bigEndian = field(1, true) == 7;
        const uint32_t headerSize = field(0, bigEndian), bitsPerPixel = field(11, bigEndian);
        const uint32_t bytesPerLine = field(12, bigEndian), colours = field(19, bigEndian);
        const bool lsbPixels = field(7, bigEndian) == 0;
        width = static_cast<int>(field(4, bigEndian));
        height = static_cast<int>(field(5, bigEndian));
        const std::size_t start = headerSize + colours * 12;
        if (bitsPerPixel != 32 || file.size() < start + std::size_t(bytesPerLine) * height)
            return false;
        pixels.assign(std::size_t(width) * height, 0);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                const char* p = file.data() + start + std::size_t(y) * bytesPerLine + x * 4;
                uint32_t value = 0;
                for (int i = 0; i < 4; ++i)
                    value |= uint32_t(uint8_t(p[i])) << (lsbPixels ? 8 * i : 24 - 8 * i);
                pixels[std::size_t(y) * width + x] = value & 0xFFFFFF;
            }
        return true;
    }

    uint32_t at(int x, int y) const { return x < width && y < height ? pixels[std::size_t(y) * width + x] : 0; }
    bool ink(int x, int y) const { return x < width && y < height && (pixels[std::size_t(y) * width + x] >> 16) >= 0x80; }

    // True when the word is drawn in mode 1 (a font pixel is 2 x 2 screen
    // pixels) in a light pen on a dark paper, anywhere on the screen.
    bool showsWord(const std::string& word, const std::string& font) const
    {
        const int wordWidth = static_cast<int>(word.size()) * 16;
        for (int y = 0; y + 16 <= height; ++y)
            for (int x = 0; x + wordWidth <= width; ++x)
                if (glyphsAt(word, font, x, y))
                    return true;
        return false;
    }

private:
    bool glyphsAt(const std::string& word, const std::string& font, int x, int y) const
    {
        for (std::size_t k = 0; k < word.size(); ++k)
            for (int row = 0; row < 8; ++row) {
                const uint8_t bits = static_cast<uint8_t>(font[static_cast<uint8_t>(word[k]) * 8 + row]);
                for (int column = 0; column < 8; ++column)
                    if (ink(x + int(k) * 16 + column * 2, y + row * 2) != (((bits << column) & 0x80) != 0))
                        return false;
            }
        return true;
    }
};

class ProgramEndToEnd : public ::testing::Test {
protected:
    std::string folder;

    void SetUp() override
    {
        ASSERT_TRUE(fs::exists(PROGRAM)) << PROGRAM;
        ASSERT_TRUE(toolAvailable("timeout"));
        folder = makeTempFolder(std::string("e2e-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directory_symlink(sharedRomFolder(), fs::path(folder) / "roms");
    }

    void writeFile(const std::string& name, const std::string& bytes) const
    {
        fs::create_directories((fs::path(folder) / name).parent_path());
        writeFileText(folder + "/" + name, bytes);
    }

    // A formatted, empty CPC data disk, made by the host's own tool.
    bool makeBlankDisk(const std::string& name) const
    {
        return runTool("dskform -type dsk -format cpcdata " + shellQuoted(folder + "/" + name)).exitCode == 0;
    }
    std::string catalogue(const std::string& disk) const
    {
        return runTool("cpmls -f cpcdata -T dsk " + shellQuoted(folder + "/" + disk)).output;
    }
    bool diskToolsAvailable() const { return toolAvailable("dskform") && toolAvailable("cpmls"); }
};

} // namespace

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
    if (!toolAvailable("xvfb-run"))
        GTEST_SKIP() << "xvfb-run missing";
    const std::string screenFolder = folder + "/xvfb";
    fs::create_directories(screenFolder);
    writeFile("window.cfg", "window.x=0\nwindow.y=0\nwindow.width=768\nwindow.height=544\n");
    const std::string font = readFileText(sharedRomFolder() + "/OS_6128_UK.rom").substr(0x3800, 0x800);
    ASSERT_EQ(font.size(), 0x800u);

    const auto start = std::chrono::steady_clock::now();
    ProgramRun run(folder, {"-6128"},
                   {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -fbdir " + screenFolder});
    ServerScreen screen;
    auto windowOpened = start;
    const bool prompt = run.waitFor([&] {
        if (windowOpened == start && run.out().find(STARTED) != std::string::npos)
            windowOpened = std::chrono::steady_clock::now();
        return screen.read(screenFolder + "/Xvfb_screen0") && screen.showsWord("Ready", font);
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
    if (!toolAvailable("xvfb-run") || !toolAvailable("xdotool"))
        GTEST_SKIP() << "xvfb-run or xdotool missing";
    const std::string screenFolder = folder + "/xvfb";
    fs::create_directories(screenFolder);
    writeFile("window.cfg", "window.x=0\nwindow.y=0\nwindow.width=768\nwindow.height=544\n");
    const std::string font = readFileText(sharedRomFolder() + "/OS_6128_UK.rom").substr(0x3800, 0x800);
    ProgramRun run(folder, {"-6128"},
                   {"xvfb-run", "-a", "-s", "-screen 0 1024x768x24 -fbdir " + screenFolder});
    ServerScreen screen;
    const std::string framebuffer = screenFolder + "/Xvfb_screen0";
    ASSERT_TRUE(run.waitFor([&] { return screen.read(framebuffer) && screen.showsWord("Ready", font); }))
        << run.out() << run.err();
    ASSERT_TRUE(run.pressKey("F1"));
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
