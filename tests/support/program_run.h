// The zarvo program itself, run in a working folder of its own: headless on
// SDL's dummy driver, or in a real window on an X server of the test's own
// (a VirtualDisplay), whose screen is read back from the server's file and
// which xdotool types into.
#pragma once

#include "frontend/program.h"
#include "machine/screen.h"
#include "support/booted_machine.h"
#include "support/file_bytes.h"
#include "support/host_tools.h"
#include "support/notice_text.h"
#include "support/temp_folder.h"
#include "support/virtual_display.h"
#include "support/window_geometry_text.h"
#include "support/x11_client.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

inline constexpr const char* ZARVO_PROGRAM = ZARVO_BINARY_DIR "/zarvo";
inline constexpr const char* PROGRAM_STARTED = "Type  'zarvo --help'  for options\n";
// Generous: a slow or loaded host must not fail these tests.
inline constexpr int PROGRAM_WAIT_SECONDS = 240;
// A run ends by itself after this, should its test die without ending it:
// longer than a test waits for it.
inline constexpr int PROGRAM_LIFE_SECONDS = 600;
// How long a program asked to end may take before it is killed: beside
// dozens of busy processes an exit took longer than 10 s.
inline constexpr int PROGRAM_EXIT_SECONDS = 60;

// Waits until the condition holds; false when it has not held within
// PROGRAM_WAIT_SECONDS. It is checked again after a pause of 100 ms, or of
// three times the check's own time when that is longer: a costly check (a
// screen read) on a busy host then leaves most of the processor to the
// program waited for.
inline bool waitUntil(const std::function<bool()>& condition)
{
    using Clock = std::chrono::steady_clock;
    const auto end = Clock::now() + std::chrono::seconds(PROGRAM_WAIT_SECONDS);
    while (Clock::now() < end) {
        const auto checked = Clock::now();
        if (condition())
            return true;
        const Clock::duration took = Clock::now() - checked;
        std::this_thread::sleep_for(std::max<Clock::duration>(std::chrono::milliseconds(100), 3 * took));
    }
    return false;
}

// Runs the command line that follows it after writing, in the working
// folder, its pid (timeout.pid) and the display and authority file it runs
// on (display.txt, xauthority.txt).
inline std::vector<std::string> displayRecorder()
{
    return {"sh", "-c",
            "echo $$ > timeout.pid; echo \"$DISPLAY\" > display.txt; "
            "echo \"$XAUTHORITY\" > xauthority.txt; exec \"$@\"",
            "sh"};
}

// In a child process: runs the command line in its place, else ends with 127.
[[noreturn]] inline void execCommand(std::vector<std::string> command)
{
    std::vector<char*> argv;
    for (auto& part : command)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

inline std::string firstLineOf(const std::string& path)
{
    const std::string text = readFileText(path);
    return text.substr(0, text.find('\n'));
}

// One run of the program under `timeout`, its output in files of the folder.
class ProgramRun {
public:
    std::string folder;
    pid_t pid = -1;

    // Under a display wrapper (a VirtualDisplay's) the program runs in a
    // real window; the wrapper runs "sh -c" so that the pid of timeout and
    // the display can be read back. Each entry of environment is
    // NAME=value, or NAME alone to remove it, applied last.
    ProgramRun(std::string folder, const std::vector<std::string>& arguments,
               const std::vector<std::string>& wrapper = {}, const std::vector<std::string>& environment = {})
        : folder(std::move(folder))
    {
        const bool headless = wrapper.empty();
        std::vector<std::string> command = wrapper;
        if (!headless) {
            const std::vector<std::string> recorder = displayRecorder();
            command.insert(command.end(), recorder.begin(), recorder.end());
        }
        command.insert(command.end(), {"timeout", "--preserve-status", "-k", std::to_string(PROGRAM_EXIT_SECONDS),
                                       std::to_string(PROGRAM_LIFE_SECONDS), ZARVO_PROGRAM});
        command.insert(command.end(), arguments.begin(), arguments.end());
        // Nothing an earlier run in the folder left may pass for this run's.
        for (const char* file : {"stdout.txt", "stderr.txt", "timeout.pid", "display.txt", "xauthority.txt"})
            std::filesystem::remove(std::filesystem::path(this->folder) / file);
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
            // Tests in this process may have chosen the dummy driver for themselves.
            unsetenv("SDL_VIDEODRIVER");
            // The X11 and D-Bus libraries keep memory to the end; in the
            // sanitizer build the headless runs check the program's leaks.
            setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
        }
        for (const std::string& entry : environment) {
            const std::size_t equals = entry.find('=');
            if (equals == std::string::npos)
                unsetenv(entry.c_str());
            else
                setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1);
        }
        execCommand(std::move(command));
    }
    // timeout runs the program in a process group of its own: a run that
    // did not end is killed with its whole group.
    ~ProgramRun()
    {
        if (pid > 0) {
            const std::string timeoutPid = readFileText(folder + "/timeout.pid");
            if (timeoutPid.empty()) {
                kill(-pid, SIGKILL);
                kill(pid, SIGKILL);
            } else {
                kill(-static_cast<pid_t>(std::stol(timeoutPid)), SIGKILL);
            }
            waitpid(pid, nullptr, 0);
        }
    }

    std::string out() const { return readFileText(folder + "/stdout.txt"); }
    // The display and authority file of the wrapper's X server.
    std::string display() const { return firstLineOf(folder + "/display.txt"); }
    std::string xauthority() const { return firstLineOf(folder + "/xauthority.txt"); }
    std::string err() const { return readFileText(folder + "/stderr.txt"); }

    bool waitFor(const std::function<bool()>& condition) const { return waitUntil(condition); }
    bool waitForStart() const
    {
        return waitFor([this] { return out().find(PROGRAM_STARTED) != std::string::npos; });
    }
    // Exit code of the program, or 128 plus the signal that ended it.
    int wait()
    {
        int status = 0;
        waitpid(pid, &status, 0);
        pid = -1;
        return exitCodeOf(status);
    }
    // Runs xdotool on the program's display.
    ToolRun xdotool(const std::string& arguments) const
    {
        return runTool("DISPLAY=" + shellQuoted(display()) + " XAUTHORITY=" + shellQuoted(xauthority()) +
                       " xdotool " + arguments);
    }
    // Presses a key in the program's window as a user does, held 150 ms.
    ToolRun pressKey(const std::string& key) const
    {
        const ToolRun window = xdotool("search --name \"ZARVO CPC\"");
        if (window.exitCode != 0)
            return window;
        const std::string id = window.output.substr(0, window.output.find('\n'));
        return xdotool("windowfocus --sync " + id + " keydown " + key + " sleep 0.15 keyup " + key);
    }
    // As wait(), or -1 when the program has not ended within the seconds.
    int waitWithin(double seconds)
    {
        const auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(pid, &status, WNOHANG) == pid) {
                pid = -1;
                return exitCodeOf(status);
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return -1;
    }
    // A run stopped by suspend() goes on to take the signal.
    void signalTerminate() const
    {
        const std::string timeoutPid = readFileText(folder + "/timeout.pid");
        kill(timeoutPid.empty() ? pid : static_cast<pid_t>(std::stol(timeoutPid)), SIGTERM);
        resume();
    }
    // Stops the program where it is, and lets it go on: while it stands,
    // what is sent to it waits unread.
    void suspend() const { signalGroup(SIGSTOP); }
    void resume() const { signalGroup(SIGCONT); }
    int terminate()
    {
        signalTerminate();
        return wait();
    }

private:
    static int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status); }
    void signalGroup(int signal) const
    {
        const std::string timeoutPid = readFileText(folder + "/timeout.pid");
        kill(timeoutPid.empty() ? pid : -static_cast<pid_t>(std::stol(timeoutPid)), signal);
    }
};

// The screen of an Xvfb server as its -fbdir file shows it (an XWD image).
// The file is read into the buffer of the read before, and a pixel is
// decoded when it is looked at: a check of a few cells (a notice) takes
// about a millisecond even in the sanitizer build, and is repeated often
// enough to see a notice that shows for two seconds on a busy host.
struct ServerScreen {
    int width = 0, height = 0;

    bool read(const std::string& path)
    {
        width = height = 0;
        std::ifstream in(path, std::ios::binary | std::ios::ate);
        file.resize(static_cast<std::size_t>(std::max<std::streamoff>(in.tellg(), 0)));
        in.seekg(0);
        in.read(file.data(), static_cast<std::streamsize>(file.size()));
        file.resize(static_cast<std::size_t>(in.gcount()));
        if (file.size() < 100)
            return false;
        const bool bigEndian = field(1, true) == 7;
        const uint32_t headerSize = field(0, bigEndian), bitsPerPixel = field(11, bigEndian);
        const uint32_t colours = field(19, bigEndian);
        bytesPerLine = field(12, bigEndian);
        lsbPixels = field(7, bigEndian) == 0;
        start = std::size_t(headerSize) + std::size_t(colours) * 12;
        const int fileWidth = static_cast<int>(field(4, bigEndian)), fileHeight = static_cast<int>(field(5, bigEndian));
        if (bitsPerPixel != 32 || std::size_t(fileWidth) * 4 > bytesPerLine ||
            file.size() < start + std::size_t(bytesPerLine) * fileHeight)
            return false;
        width = fileWidth;
        height = fileHeight;
        return true;
    }

    // 0x00RRGGBB, or 0 outside the screen.
    uint32_t at(int x, int y) const
    {
        if (x < 0 || y < 0 || x >= width || y >= height)
            return 0;
        const char* p = file.data() + start + std::size_t(y) * bytesPerLine + std::size_t(x) * 4;
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i)
            value |= uint32_t(uint8_t(p[i])) << (lsbPixels ? 8 * i : 24 - 8 * i);
        return value & 0xFFFFFF;
    }
    bool ink(int x, int y) const { return (at(x, y) >> 16) >= 0x80; }

    // True when the text is drawn at (x, y) in the program's own font, as its
    // notices are.
    bool showsNotice(const std::string& text, int x, int y) const
    {
        if (x + int(text.size()) * Screen::CELL_WIDTH > width || y + Screen::CELL_HEIGHT > height)
            return false;
        return showsNoticeText(text, x, y, [this](int px, int py) { return at(px, py); });
    }

    // True when the notice row from y, across the program's picture, holds
    // the text drawn from x alone: its font pixels in the notice colour and
    // no other pixel of the row.
    bool showsNoticeAlone(const std::string& text, int x, int y) const
    {
        for (int row = y; row < y + Screen::CELL_HEIGHT; ++row)
            for (int column = 0; column < Screen::WIDTH; ++column)
                if ((at(column, row) == NOTICE_COLOUR) != noticeTextCovers(text, x, y, column, row))
                    return false;
        return true;
    }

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
    std::string file;
    bool lsbPixels = false;
    uint32_t bytesPerLine = 0;
    std::size_t start = 0;

    uint32_t field(int index, bool bigEndian) const
    {
        uint32_t value = 0;
        for (int i = 0; i < 4; ++i) {
            const uint32_t byte = static_cast<uint8_t>(file[std::size_t(index) * 4 + i]);
            value |= bigEndian ? byte << (24 - 8 * i) : byte << (8 * i);
        }
        return value;
    }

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
        ASSERT_TRUE(std::filesystem::exists(ZARVO_PROGRAM)) << ZARVO_PROGRAM;
        ASSERT_TRUE(toolAvailable("timeout"));
        folder = makeTempFolder(std::string("e2e-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
        std::filesystem::create_directory_symlink(sharedRomFolder(), std::filesystem::path(folder) / "roms");
    }

    void writeFile(const std::string& name, const std::string& bytes) const
    {
        std::filesystem::create_directories((std::filesystem::path(folder) / name).parent_path());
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
    // The file of user 0 on the disk (NAME.EXT), copied out by the host's
    // tool; empty when it is not there.
    std::string fileOnDisk(const std::string& disk, const std::string& name) const
    {
        const std::string copy = folder + "/copied-" + name;
        std::filesystem::remove(copy);
        if (runTool("cpmcp -f cpcdata -T dsk " + shellQuoted(folder + "/" + disk) + " 0:" + name + " " +
                    shellQuoted(copy))
                .exitCode != 0)
            return "";
        return readFileText(copy);
    }
    bool diskToolsAvailable() const { return toolAvailable("dskform") && toolAvailable("cpmls"); }

    // The window geometry the program saved at its exit.
    WindowGeometry stored() const
    {
        std::ostringstream out;
        return readWindowGeometry(folder + "/window.cfg", out);
    }
    std::string storedGeometry() const { return geometryText(stored()); }
};

// The CPC character font of the shared 6128 firmware, 8 bytes a character.
inline std::string cpcFont() { return readFileText(sharedRomFolder() + "/OS_6128_UK.rom").substr(0x3800, 0x800); }

// The program in a real window at (0, 0) on an X server of the test's own,
// a new one for each start, typed into with xdotool; skipped where Xvfb or
// xdotool is missing.
class RealWindowTest : public ProgramEndToEnd {
protected:
    std::string screenFolder;
    std::string font;
    // Declared before the run, which ends first.
    std::unique_ptr<VirtualDisplay> server;
    std::unique_ptr<ProgramRun> run;
    ServerScreen screen;
    // xdotool's name for the right Alt key: its key code, as "Alt_R" would
    // press the left Alt key with it.
    std::string altGrKey;

    void SetUp() override
    {
        ProgramEndToEnd::SetUp();
        if (!toolAvailable("Xvfb") || !toolAvailable("xdotool"))
            GTEST_SKIP() << "Xvfb or xdotool missing";
        screenFolder = folder + "/xvfb";
        writeFile("window.cfg", "window.x=0\nwindow.y=0\nwindow.width=768\nwindow.height=544\n");
        font = cpcFont();
        ASSERT_EQ(font.size(), 0x800u);
    }
    void TearDown() override
    {
        if (run) {
            EXPECT_EQ(run->terminate(), 0) << run->err();
        }
    }

    // Starts the program and waits until BASIC's "Ready" shows in its window.
    void start(const std::vector<std::string>& arguments)
    {
        startUntil(arguments, [this] { return shows("Ready"); });
    }
    // Starts the program and waits until `shown` (a wait of its own) says
    // its window shows what it should. A run before, and its server, end first.
    void startUntil(const std::vector<std::string>& arguments, const std::function<bool()>& shown)
    {
        run.reset();
        server.reset();
        server = std::make_unique<VirtualDisplay>(screenFolder);
        ASSERT_TRUE(server->ready()) << server->console();
        run = std::make_unique<ProgramRun>(folder, arguments, server->wrapper());
        ASSERT_TRUE(shown()) << run->out() << run->err();
        const unsigned altGr = server->client().keyCodeOf("Alt_R");
        ASSERT_NE(altGr, 0u);
        altGrKey = std::to_string(altGr);
    }
    bool readScreen() { return screen.read(server->screenFile()); }
    // Waits until the text shows in the emulated picture (mode 1 characters).
    bool shows(const std::string& text)
    {
        return run->waitFor([&] { return readScreen() && screen.showsWord(text, font); });
    }
    // Waits until the program's notice shows the text.
    bool showsNotice(const std::string& text)
    {
        return run->waitFor([&] { return readScreen() && screen.showsNotice(text, NOTICE_X, NOTICE_Y); });
    }
    // Waits until the program's notice row shows the text and nothing more.
    bool showsNoticeAlone(const std::string& text)
    {
        return run->waitFor([&] { return readScreen() && screen.showsNoticeAlone(text, NOTICE_X, NOTICE_Y); });
    }
    // Keys in xdotool's names ("r", "shift+2", "Return", "F6"), each held
    // 150 ms so that the CPC's keyboard scan sees it; "AltGr+" before a name
    // holds the right Alt key around it. A hold stretched by a busy host
    // never repeats the key.
    void press(const std::vector<std::string>& keys)
    {
        std::string actions = "mousemove 100 100";
        for (std::string key : keys) {
            const bool altGr = key.rfind("AltGr+", 0) == 0;
            if (altGr)
                key = key.substr(6);
            actions += (altGr ? " keydown " + altGrKey + " sleep 0.1" : "") + " keydown " + key + " sleep 0.15 keyup " +
                       key + (altGr ? " keyup " + altGrKey : "") + " sleep 0.1";
        }
        const ToolRun xdotool = run->xdotool(actions);
        ASSERT_EQ(xdotool.exitCode, 0) << xdotool.output;
    }
};
