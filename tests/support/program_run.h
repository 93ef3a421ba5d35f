// The zarvo program itself, run in a working folder of its own: headless on
// SDL's dummy driver, or in a real window on an X server of its own (Xvfb)
// that xdotool types into and whose screen is read back from its -fbdir file.
#pragma once

#include <gtest/gtest.h>
#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

inline constexpr const char* ZARVO_PROGRAM = ZARVO_BINARY_DIR "/zarvo";
inline constexpr const char* PROGRAM_STARTED = "Type  'zarvo --help'  for options\n";
// Generous: a slow or loaded host must not fail these tests.
inline constexpr int PROGRAM_WAIT_SECONDS = 240;

// One run of the program under `timeout`, its output in files of the folder.
class ProgramRun {
public:
    std::string folder;
    pid_t pid = -1;

    // Under a wrapper (xvfb-run, env DISPLAY=...) the program runs in a real
    // window; the wrapper runs "sh -c" so that the pid of timeout can be read back.
    ProgramRun(std::string folder, const std::vector<std::string>& arguments,
               const std::vector<std::string>& wrapper = {});
    ~ProgramRun();
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    std::string out() const;
    std::string err() const;

    // Polls the condition every 100 ms; false after PROGRAM_WAIT_SECONDS.
    bool waitFor(const std::function<bool()>& condition) const;
    bool waitForStart() const;
    // Exit code of the program, or -1 when it did not end by itself.
    int wait();
    int terminate();
};

// A private Xvfb server (1024 x 768 x 24) whose screen is written to a file
// in screenFolder; its display number is the one it chose itself, so runs in
// parallel do not race for one.
class XServer {
public:
    explicit XServer(const std::string& screenFolder);
    ~XServer();
    XServer(const XServer&) = delete;
    XServer& operator=(const XServer&) = delete;

    bool ready() const { return !display.empty(); }
    // The ProgramRun wrapper that puts the program on this server.
    std::vector<std::string> wrapper() const { return {"env", "DISPLAY=" + display}; }
    std::string display; // ":N", empty when the server did not start
    std::string screenFile;

    // xdotool on this server, each key held 150 ms so that the CPC's keyboard
    // scan sees it; keys in xdotool's names ("r", "shift+2", "Return", "F6").
    bool pressKeys(const std::vector<std::string>& keys) const;
    // Moves the pointer onto the window named title and gives it the focus.
    bool focusWindow(const std::string& title) const;

private:
    pid_t pid = -1;
};

// The screen of an Xvfb server as its -fbdir file shows it (an XWD image).
struct ServerScreen {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels; // 0x00RRGGBB

    bool read(const std::string& path);
    bool ink(int x, int y) const;
    // True when the word is drawn in mode 1 (a font pixel is 2 x 2 screen
    // pixels) in a light pen on a dark paper, anywhere on the screen.
    bool showsWord(const std::string& word, const std::string& font) const;

private:
    bool glyphsAt(const std::string& word, const std::string& font, int x, int y) const;
};

// The CPC character font of the shared 6128 firmware, 8 bytes a character.
std::string cpcFont();

// A fresh working folder per test with the shared ROMs linked as "roms".
class ProgramFolderTest : public ::testing::Test {
protected:
    std::string folder;

    void SetUp() override;

    void writeFile(const std::string& name, const std::string& bytes) const;
    // A formatted, empty CPC data disk, made by the host's own tool.
    bool makeBlankDisk(const std::string& name) const;
    std::string catalogue(const std::string& disk) const;
    bool diskToolsAvailable() const;
};

// The program in a real window at (0, 0) on a private X server, typed into
// with xdotool: skipped where Xvfb or xdotool is missing.
class RealWindowTest : public ProgramFolderTest {
protected:
    std::unique_ptr<XServer> server;
    std::unique_ptr<ProgramRun> run;
    std::string font;
    ServerScreen screen;

    void SetUp() override;
    void TearDown() override;

    // Starts the program and waits until BASIC's "Ready" shows in its window,
    // which then has the keyboard focus.
    void start(const std::vector<std::string>& arguments);
    // Waits until the text shows in the window (mode 1 characters).
    bool waitForWord(const std::string& word);
    // Each key held 150 ms.
    void press(const std::vector<std::string>& keys);
};
