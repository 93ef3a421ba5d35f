/*
 * Runs the program as a child under timeout, its output in files of a working folder, optionally
 * inside a private Xvfb server that xdotool drives. ServerScreen decodes that server's XWD
 * framebuffer file so a test can find words drawn in the CPC font. ProgramFolderTest prepares a
 * temporary folder with a roms link and host disk tools; RealWindowTest adds the server, starts
 * the run, waits for "Ready" and focuses the window. TearDown ends the run before the server goes.
 */
#include "support/program_run.h"

#include "support/booted_machine.h"
#include "support/file_bytes.h"
#include "support/host_tools.h"
#include "support/temp_folder.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

ProgramRun::ProgramRun(std::string folder, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& wrapper)
    : folder(std::move(folder))
{
    // With a wrapper, the sh step writes its own pid to timeout.pid and execs timeout in place, so
    // that file names timeout and not the wrapper.
    const bool headless = wrapper.empty();
    std::vector<std::string> command = wrapper;
    if (!headless)
        command.insert(command.end(), {"sh", "-c", "echo $$ > timeout.pid; exec \"$@\"", "sh"});
    // --preserve-status returns the program's own status, -k 10 kills it 10 s after the first
    // signal, and the limit is 240 + 60 = 300 s, longer than any waitFor.
    command.insert(command.end(), {"timeout", "--preserve-status", "-k", "10",
                                   std::to_string(PROGRAM_WAIT_SECONDS + 60), ZARVO_PROGRAM});
    command.insert(command.end(), arguments.begin(), arguments.end());
    // The parent returns with the child's pid; only the child goes on to set itself up and exec.
    pid = fork();
    if (pid != 0)
        return;
    // The output files are opened relative to the folder, so the directory changes first; 127
    // marks a child that never ran the program.
    if (chdir(this->folder.c_str()) != 0)
        _exit(127);
    const int out = open("stdout.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int err = open("stderr.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // The program's stdout and stderr land in the folder, where out() and err() read them.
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
    // The pointers point into command's strings, which live until execvp replaces the process.
    std::vector<char*> argv;
    for (auto& part : command)
        argv.push_back(part.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    // Reached only when execvp fails.
    _exit(127);
}

ProgramRun::~ProgramRun()
{
    // wait() sets pid to -1, so a reaped child is never signalled again here.
    if (pid > 0) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}

std::string ProgramRun::out() const { return readFileText(folder + "/stdout.txt"); }
std::string ProgramRun::err() const { return readFileText(folder + "/stderr.txt"); }

bool ProgramRun::waitFor(const std::function<bool()>& condition) const
{
    // Polled every 100 ms for up to 240 s, so about 2400 checks at most.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(PROGRAM_WAIT_SECONDS);
    while (std::chrono::steady_clock::now() < end) {
        if (condition())
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    return false;
}

bool ProgramRun::waitForStart() const
{
    // The whole stdout file is read again on each check.
    return waitFor([this] { return out().find(PROGRAM_STARTED) != std::string::npos; });
}

int ProgramRun::wait()
{
    int status = 0;
    // Blocks until the child ends; a child ended by a signal gives -1.
    waitpid(pid, &status, 0);
    pid = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

int ProgramRun::terminate()
{
    const std::string timeoutPid = readFileText(folder + "/timeout.pid");
    // Headless, the child is timeout itself; under a wrapper the recorded pid of timeout is
    // signalled, and timeout passes SIGTERM to the program.
    kill(timeoutPid.empty() ? pid : static_cast<pid_t>(std::stol(timeoutPid)), SIGTERM);
    return wait();
}

XServer::XServer(const std::string& screenFolder) : screenFile(screenFolder + "/Xvfb_screen0")
{
    // Xvfb's -displayfd writes the display number it chose to this pipe.
    int fds[2];
    if (pipe(fds) != 0)
        return;
    pid = fork();
    if (pid == 0) {
        close(fds[0]);
        const int quiet = open("/dev/null", O_WRONLY);
        dup2(quiet, 2);
        const std::string fd = std::to_string(fds[1]);
        // -fbdir keeps screen 0 as the XWD file Xvfb_screen0 in screenFolder, the path stored in
        // screenFile.
        execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-fbdir",
               screenFolder.c_str(), "-nolisten", "tcp", static_cast<char*>(nullptr));
        _exit(127);
    }
    // With the write end closed here, the read below ends at end of file should the child die
    // before writing.
    close(fds[1]);
    if (pid < 0) {
        close(fds[0]);
        return;
    }
    // The server writes its display number once it accepts clients.
    std::string number;
    char ch;
    // Reads up to the newline; a server that fails leaves number empty and display unset.
    while (read(fds[0], &ch, 1) == 1 && ch != '\n')
        number += ch;
    close(fds[0]);
    if (!number.empty())
        display = ":" + number;
}

XServer::~XServer()
{
    if (pid > 0) {
        kill(pid, SIGTERM);
        waitpid(pid, nullptr, 0);
    }
}

bool XServer::pressKeys(const std::vector<std::string>& keys) const
{
    // Each key is held 150 ms, then 100 ms pass before the next.
    std::string command = "DISPLAY=" + display + " xdotool";
    for (const std::string& key : keys)
        command += " keydown " + key + " sleep 0.15 keyup " + key + " sleep 0.1";
    return runTool(command).exitCode == 0;
}

bool XServer::focusWindow(const std::string& title) const
{
    // --sync waits until a window with the title exists; %1 is its first match, and the pointer is
    // moved into it.
    return runTool("DISPLAY=" + display + " xdotool search --sync --name " + shellQuoted(title) +
                   " windowfocus --sync mousemove --window %1 100 100")
               .exitCode == 0;
}

bool ServerScreen::read(const std::string& path)
{
    const std::string file = readFileText(path);
    // An XWD header is 25 four-byte words, 100 bytes.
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
    // The file version is 7; read big-endian and equal to 7, every field is big-endian, else
    // little-endian.
    const bool bigEndian = field(1, true) == 7;
    const uint32_t headerSize = field(0, bigEndian), bitsPerPixel = field(11, bigEndian);
    const uint32_t bytesPerLine = field(12, bigEndian), colours = field(19, bigEndian);
    const bool lsbPixels = field(7, bigEndian) == 0;
    width = static_cast<int>(field(4, bigEndian));
    height = static_cast<int>(field(5, bigEndian));
    // Pixels follow the header and a colour map of 12-byte entries.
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

bool ServerScreen::ink(int x, int y) const
{
    // A pixel whose red part is 0x80 or more counts as pen colour.
    return x < width && y < height && (pixels[std::size_t(y) * width + x] >> 16) >= 0x80;
}

bool ServerScreen::showsWord(const std::string& word, const std::string& font) const
{
    // A font pixel covers 2 x 2 screen pixels, so a character is 16 x 16; "Ready" is 80 wide.
    const int wordWidth = static_cast<int>(word.size()) * 16;
    for (int y = 0; y + 16 <= height; ++y)
        for (int x = 0; x + wordWidth <= width; ++x)
            if (glyphsAt(word, font, x, y))
                return true;
    return false;
}

bool ServerScreen::glyphsAt(const std::string& word, const std::string& font, int x, int y) const
{
    for (std::size_t k = 0; k < word.size(); ++k)
        for (int row = 0; row < 8; ++row) {
            // Eight bytes a character, indexed by its code: 'R' (0x52) starts at 0x290; bit 7 is
            // the leftmost pixel.
            const uint8_t bits = static_cast<uint8_t>(font[static_cast<uint8_t>(word[k]) * 8 + row]);
            for (int column = 0; column < 8; ++column)
                if (ink(x + int(k) * 16 + column * 2, y + row * 2) != (((bits << column) & 0x80) != 0))
                    return false;
        }
    return true;
}

// 0x800 bytes from 0x3800 hold 256 characters of 8 bytes.
std::string cpcFont() { return readFileText(sharedRomFolder() + "/OS_6128_UK.rom").substr(0x3800, 0x800); }

void ProgramFolderTest::SetUp()
{
    ASSERT_TRUE(fs::exists(ZARVO_PROGRAM)) << ZARVO_PROGRAM;
    ASSERT_TRUE(toolAvailable("timeout"));
    folder = makeTempFolder(std::string("e2e-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // The program finds its ROMs through this link in its working folder.
    fs::create_directory_symlink(sharedRomFolder(), fs::path(folder) / "roms");
}

void ProgramFolderTest::writeFile(const std::string& name, const std::string& bytes) const
{
    // Parents are created so a name such as "sub/a.dsk" can be written.
    fs::create_directories((fs::path(folder) / name).parent_path());
    writeFileText(folder + "/" + name, bytes);
}

bool ProgramFolderTest::makeBlankDisk(const std::string& name) const
{
    return runTool("dskform -type dsk -format cpcdata " + shellQuoted(folder + "/" + name)).exitCode == 0;
}

std::string ProgramFolderTest::catalogue(const std::string& disk) const
{
    // The listing is returned even when cpmls fails.
    return runTool("cpmls -f cpcdata -T dsk " + shellQuoted(folder + "/" + disk)).output;
}

bool ProgramFolderTest::diskToolsAvailable() const { return toolAvailable("dskform") && toolAvailable("cpmls"); }

void RealWindowTest::SetUp()
{
    ProgramFolderTest::SetUp();
    // GTEST_SKIP only returns from SetUp; the test body is then skipped.
    if (!toolAvailable("Xvfb") || !toolAvailable("xdotool"))
        GTEST_SKIP() << "Xvfb or xdotool missing";
    const std::string screenFolder = folder + "/xvfb";
    fs::create_directories(screenFolder);
    // The window's place and size are written before the program starts and reads them.
    writeFile("window.cfg", "window.x=0\nwindow.y=0\nwindow.width=768\nwindow.height=544\n");
    font = cpcFont();
    // A full font of 256 characters shows the ROM was read.
    ASSERT_EQ(font.size(), 0x800u);
    server = std::make_unique<XServer>(screenFolder);
    ASSERT_TRUE(server->ready());
}

void RealWindowTest::TearDown()
{
    // The run ends before the server is reset, so the program never loses its display first.
    if (run) {
        EXPECT_EQ(run->terminate(), 0) << run->err();
    }
    run.reset();
    server.reset();
}

void RealWindowTest::start(const std::vector<std::string>& arguments)
{
    run = std::make_unique<ProgramRun>(folder, arguments, server->wrapper());
    // Polls the server's framebuffer until "Ready" is drawn; a failure prints the program's
    // output.
    ASSERT_TRUE(waitForWord("Ready")) << run->out() << run->err();
    // Focus sends the keys xdotool presses into the program's window.
    ASSERT_TRUE(server->focusWindow("ZARVO CPC"));
}

bool RealWindowTest::waitForWord(const std::string& word)
{
    // Each check reads the framebuffer file again; a short or partly written file just fails that
    // check.
    return run->waitFor([&] { return screen.read(server->screenFile) && screen.showsWord(word, font); });
}

void RealWindowTest::press(const std::vector<std::string>& keys) { ASSERT_TRUE(server->pressKeys(keys)); }
