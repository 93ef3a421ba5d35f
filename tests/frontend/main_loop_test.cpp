#include "frontend/main_loop.h"

#include "basic/auto_typer.h"
#include "basic/program_saver.h"
#include "frontend/actions.h"
#include "frontend/event_pump.h"
#include "frontend/key_actions.h"
#include "frontend/program.h"
#include "storage/tape.h"
#include "support/booted_machine.h"
#include "support/booted_program.h"
#include "support/console_text.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/headless_screen.h"
#include "support/hot_key.h"
#include "support/key_events.h"
#include "support/notice_text.h"
#include "support/program_state.h"
#include "support/tape_builder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

struct FakeClock {
    int64_t now = 0;
    int64_t step = 100;
    int64_t readings = 0;
    std::vector<int64_t> sleeps;
};

// A machine without ROMs: its zeroed RAM is a run of one-microsecond NOPs.
class MainLoopTest : public ::testing::Test {
protected:
    Machine machine;
    Screen screen{nullptr, nullptr, nullptr};
    FakeClock clock;
    int polls = 0;
    int frameEnds = 0;
    int presents = 0;
    std::unique_ptr<MainLoop> loop;

    void SetUp() override
    {
        resetProgramState();
        machine.reset();
        loop = std::make_unique<MainLoop>(
            machine, &screen,
            [this] {
                ++clock.readings;
                return clock.now += clock.step;
            },
            [this](int64_t nanoseconds) {
                clock.sleeps.push_back(nanoseconds);
                clock.now += nanoseconds;
            });
        loop->pollEvents = [this] { ++polls; };
        loop->regulator.start();
        LAUNCH_OPTIONS.reset();
    }
    void TearDown() override
    {
        resetProgramState();
        LAUNCH_OPTIONS.reset();
        MACHINE = nullptr;
        SCREEN = nullptr;
    }

    // The loop draws and presents on the window, which the actions reach as
    // SCREEN, and they reach the machine as MACHINE.
    void presentOn(Screen& window)
    {
        machine.monitor.attach(&window);
        loop->screen = &window;
        MACHINE = &machine;
        SCREEN = &window;
    }
    // Each frame end costs that much wall time, and counts the frames that
    // end and those that are presented.
    void costFrames(int64_t nanoseconds)
    {
        const std::function<bool()> gate = machine.monitor.presentGate;
        machine.monitor.presentGate = [this, gate, nanoseconds] {
            clock.now += nanoseconds;
            ++frameEnds;
            const bool shown = gate();
            presents += shown;
            return shown;
        };
    }

    void runPasses(int passes)
    {
        for (int i = 0; i < passes; ++i)
            loop->pass();
    }

    static std::string writeFile(const std::string& folder, const std::string& name, const std::string& bytes)
    {
        const std::string path = folder + "/" + name;
        writeFileText(path, bytes);
        return path;
    }
    uint8_t ram(uint16_t address) const
    {
        uint8_t value;
        machine.memory.read(address, value);
        return value;
    }
};

struct PacingCase {
    const char* what;
    bool turbo;
    int frames;
    int64_t minimumNanos; // wall time that must pass
    int64_t maximumNanos;
};

const PacingCase PACING_CASES[] = {
    {"one regulated frame lasts 20 ms", false, 1, 20'000'000, 20'100'000},
    {"three regulated frames last 60 ms", false, 3, 60'000'000, 60'100'000},
    {"turbo does not wait (the clock is read only at the frames' presents)", true, 3, 0, 1'000},
};

} // namespace

TEST_F(MainLoopTest, PacesFramesUnlessTurboAndPollsOncePerEmulatedFrame)
{
    for (const PacingCase& pacing : PACING_CASES) {
        SCOPED_TRACE(pacing.what);
        TURBO_SPEED = pacing.turbo;
        polls = 0;
        loop->pollCountdown = SpeedRegulator::FRAME_MICROS;
        loop->regulator.start();
        const int64_t start = clock.now;
        const uint64_t micros = machine.cpu.elapsedMicros;
        runPasses(pacing.frames * SpeedRegulator::FRAME_MICROS);
        EXPECT_EQ(machine.cpu.elapsedMicros - micros, uint64_t(pacing.frames) * SpeedRegulator::FRAME_MICROS);
        EXPECT_GE(clock.now - start, pacing.minimumNanos);
        EXPECT_LE(clock.now - start, pacing.maximumNanos);
        EXPECT_EQ(polls, pacing.frames - 1);
        loop->pass();
        EXPECT_EQ(polls, pacing.frames);
    }
}

TEST_F(MainLoopTest, RegulatedTimeIsSpreadAt940NanosecondsPerMicrosecondBySleeping)
{
    const int64_t start = clock.now;
    runPasses(3 * SpeedRegulator::SLICE_MICROS);
    EXPECT_EQ(clock.sleeps.size(), 3u);
    EXPECT_GE(clock.now - start, 3 * SpeedRegulator::SLICE_MICROS * 940);
    EXPECT_LE(clock.now - start, 3 * SpeedRegulator::SLICE_MICROS * 940 + 8 * clock.step);
}

// Each emulated frame takes 5 ms of wall time: four times real speed.
TEST_F(MainLoopTest, TurboDrawsEveryFrameButPresentsAtMostOncePer20MillisecondsAndShowsTheLastOne)
{
    machine.monitor.attach(&screen);
    costFrames(0);
    loop->pollEvents = [this] { clock.now += 5'000'000; };
    TURBO_SPEED = true;
    const int64_t start = clock.now;
    runPasses(40 * SpeedRegulator::FRAME_MICROS);
    EXPECT_GE(frameEnds, 30);
    EXPECT_LE(presents, (clock.now - start) / 20'000'000 + 1);
    EXPECT_GE(presents, (clock.now - start) / 20'000'000 - 1);
    EXPECT_TRUE(clock.sleeps.empty());

    // Held back until the event pump finds turbo off, which shows it.
    while (!machine.monitor.framePending)
        loop->pass();
    TURBO_SPEED = false;
    const int ended = frameEnds;
    loop->pollCountdown = 0;
    loop->pass();
    EXPECT_FALSE(machine.monitor.framePending);
    EXPECT_EQ(frameEnds, ended);
    // At normal speed every frame is presented.
    const int presented = presents;
    runPasses(10 * SpeedRegulator::FRAME_MICROS);
    EXPECT_FALSE(machine.monitor.framePending);
    EXPECT_GE(frameEnds - ended, 9);
    EXPECT_EQ(presents - presented, frameEnds - ended);
}

struct NoticeCase {
    const char* what;
    int64_t windowNanos; // a modal window kept open that long, 1 s into the notice's life
    int64_t pauseNanos;  // or the emulation paused that long then
};

const NoticeCase NOTICE_CASES[] = {
    {"the notice alone", 0, 0},
    {"a modal window kept open for 3 s", 3'000'000'000, 0},
    {"the emulation paused for 3 s", 0, 3'000'000'000},
};

// AltGr+Pause from normal speed into turbo, where each emulated frame takes
// 10 ms of wall time: the notice's 2,000,000 microseconds go by as wall time
// of the emulation running, whatever the emulated time does meanwhile.
TEST_F(MainLoopTest, TurboNoticeShowsOnThePresentedFramesForItsWallTimeOfRunning)
{
    HeadlessScreen window;
    ASSERT_TRUE(window.ready());
    presentOn(window.screen);
    costFrames(10'000'000);
    const std::string notice = "Turbo speed";
    const SDL_Rect cells{NOTICE_X, NOTICE_Y, int(notice.size()) * Screen::CELL_WIDTH, Screen::CELL_HEIGHT};
    for (const NoticeCase& stall : NOTICE_CASES) {
        SCOPED_TRACE(stall.what);
        TURBO_SPEED = false;
        int64_t setAt = -1;    // when the event pump returned from AltGr+Pause
        bool stallDone = false;
        int64_t stalled = 0;   // wall time in the window or paused
        int64_t pausedAt = -1;
        loop->pollEvents = [&] {
            if (setAt < 0) {
                onFlipNormalFaster();
                setAt = clock.now;
            } else if (pausedAt >= 0) {
                if (clock.now - pausedAt >= stall.pauseNanos) {
                    EMULATION_PAUSED = false;
                    stalled = clock.now - pausedAt;
                    pausedAt = -1;
                }
            } else if (!stallDone && clock.now - setAt >= 1'000'000'000) {
                stallDone = true;
                clock.now += stall.windowNanos;
                stalled = stall.windowNanos;
                if (stall.pauseNanos > 0) {
                    EMULATION_PAUSED = true;
                    pausedAt = clock.now;
                }
            }
        };
        int shownOnPresents = 0, goneFromPresents = 0;
        int64_t life = 0;
        while (setAt < 0 || life < 2'500'000'000) {
            const int before = presents;
            loop->pass();
            if (setAt < 0 || presents == before || pausedAt >= 0)
                continue;
            life = clock.now - setAt - stalled;
            const std::vector<uint32_t> shown = window.presentedPixels(cells);
            const auto pixel = [&](int x, int y) { return shown[(y - cells.y) * cells.w + x - cells.x]; };
            if (life < 1'980'000'000) {
                EXPECT_TRUE(showsNoticeText(notice, cells.x, cells.y, pixel)) << life;
                ++shownOnPresents;
            } else if (life > 2'020'000'000) {
                EXPECT_EQ(std::count(shown.begin(), shown.end(), NOTICE_COLOUR), 0) << life;
                ++goneFromPresents;
            }
        }
        EXPECT_TRUE(TURBO_SPEED);
        EXPECT_GE(shownOnPresents, 90);
        EXPECT_GE(goneFromPresents, 20);
    }
}

struct FpsCase {
    const char* what;
    bool turbo;
    int64_t frameNanos; // wall time each frame end costs
    const char* text;
};

const FpsCase FPS_CASES[] = {
    {"normal speed: a frame every 20 ms", false, 0, "50.0 fps"},
    {"turbo at 5 ms per frame", true, 5'000'000, "200.0 fps"},
    {"turbo at 1 ms per frame", true, 1'000'000, "1000.0 fps"},
};

// AltGr+F from the event pump; the rate of the 50 frames up to the 100th
// frame end after it.
TEST_F(MainLoopTest, FpsMeterTellsTheEmulatedFramesPerWallSecond)
{
    HeadlessScreen window;
    ASSERT_TRUE(window.ready());
    presentOn(window.screen);
    clock.step = 0;
    const std::function<bool()> gate = machine.monitor.presentGate;
    loop->pollEvents = [this] {
        if (!FPS_DISPLAY.shown) {
            onFlipShowHideFps();
            frameEnds = 0;
        }
    };
    for (const FpsCase& rate : FPS_CASES) {
        SCOPED_TRACE(rate.what);
        FPS_DISPLAY = FpsDisplay{};
        TURBO_SPEED = rate.turbo;
        machine.monitor.presentGate = gate;
        costFrames(rate.frameNanos);
        while (!FPS_DISPLAY.shown || frameEnds < 100)
            loop->pass();
        EXPECT_EQ(FPS_DISPLAY.text, rate.text);
        EXPECT_EQ(window.screen.statusText, rate.text);
    }
}

// AltGr+F and AltGr+U from the event pump show both meters; hiding either
// takes its text off the next pictures, where the other's figure stays,
// right-aligned as before.
TEST_F(MainLoopTest, AMeterHiddenTakesItsTextOffThePictureAndTheOtherStays)
{
    HeadlessScreen window;
    ASSERT_TRUE(window.ready());
    presentOn(window.screen);
    loop->pollEvents = [this] { pollEmulatorEvents(machine.keyboard); };
    std::string drawn; // the meter text of the last present
    const std::function<bool()> gate = machine.monitor.presentGate;
    machine.monitor.presentGate = [&] {
        drawn = window.screen.statusText;
        ++presents;
        return gate();
    };
    const auto presentUntil = [&](const std::function<bool()>& done) {
        for (const int start = presents; !done() && presents - start < 500;)
            loop->pass();
        return done();
    };
    const struct {
        const char* what;
        SDL_Keycode hidden;
        const std::string* staying;
    } cases[] = {
        {"the FPS meter hidden", SDLK_f, &CPU_LOAD_DISPLAY.text},
        {"the CPU meter hidden", SDLK_u, &FPS_DISPLAY.text},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        CPU_LOAD_DISPLAY = CpuLoadDisplay{};
        FPS_DISPLAY = FpsDisplay{};
        pushHotKey(SDLK_f, true);
        pushHotKey(SDLK_u, true);
        ASSERT_TRUE(presentUntil([&] {
            return drawn.find("CPU ") != std::string::npos && drawn.find(" fps") != std::string::npos;
        })) << drawn;
        pushHotKey(c.hidden, true);
        const int hiddenAt = presents;
        ASSERT_TRUE(presentUntil([&] { return presents > hiddenAt + 1; }));
        EXPECT_EQ(drawn, *c.staying);
        const SDL_Rect row{0, NOTICE_Y, Screen::WIDTH, Screen::CELL_HEIGHT};
        const std::vector<uint32_t> shown = window.presentedPixels(row);
        const int left = (62 - static_cast<int>(drawn.size())) * Screen::CELL_WIDTH;
        int wrong = 0;
        for (int y = 0; y < row.h; ++y)
            for (int x = 0; x < row.w; ++x)
                wrong += (shown[y * row.w + x] == NOTICE_COLOUR) != noticeTextCovers(drawn, left, 0, x, y);
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(MainLoopTest, WhilePausedOnlyTheEventPumpRuns)
{
    screen.showMessage("note", 4);
    const int32_t remaining = screen.message->remainingMicros;
    EMULATION_PAUSED = true;
    const uint64_t micros = machine.cpu.elapsedMicros;
    const int64_t readings = clock.readings;
    runPasses(100);
    EXPECT_EQ(polls, 100);
    EXPECT_EQ(machine.cpu.elapsedMicros, micros);
    EXPECT_EQ(screen.message->remainingMicros, remaining);
    EXPECT_EQ(clock.readings, readings);
    // It sleeps between two calls rather than spinning on the event pump.
    EXPECT_EQ(clock.sleeps, std::vector<int64_t>(100, MainLoop::PAUSED_POLL_NANOSECONDS));
}

// Pause from the event pump, where its key and the menu's row run it: the
// picture is presented once, as it stands, with the notice on it; while
// paused nothing else is presented, not even a new notice, the notice
// does not age, and the buffer keeps the picture presented.
TEST_F(MainLoopTest, PausingPresentsThePictureOnceWithThePauseNotice)
{
    HeadlessScreen window;
    ASSERT_TRUE(window.ready());
    presentOn(window.screen);
    costFrames(0);
    const SDL_Rect whole{0, 0, Screen::WIDTH, Screen::HEIGHT};
    const auto showsNotice = [&window](const std::string& text) {
        const SDL_Rect cells{NOTICE_X, NOTICE_Y, int(text.size()) * Screen::CELL_WIDTH, Screen::CELL_HEIGHT};
        const std::vector<uint32_t> shown = window.presentedPixels(cells);
        return showsNoticeText(text, cells.x, cells.y,
                               [&](int x, int y) { return shown[(y - cells.y) * cells.w + x - cells.x]; });
    };
    constexpr int AGEING_PUMPS = 50, NEW_NOTICE_PUMP = 60, RESUMING_PUMP = 100;
    loop->pollEvents = [this] {
        ++polls;
        if (polls == 1 || polls == RESUMING_PUMP)
            onFlipPauseRun();
        else if (polls == NEW_NOTICE_PUMP)
            onNextMode();
    };
    while (!EMULATION_PAUSED)
        loop->pass();
    EXPECT_TRUE(showsNotice("Emulation paused"));
    const std::vector<uint32_t> paused = window.presentedPixels(whole);
    const int32_t remaining = window.screen.message->remainingMicros;
    while (polls < AGEING_PUMPS)
        loop->pass();
    EXPECT_EQ(window.screen.message->remainingMicros, remaining);
    while (polls < RESUMING_PUMP - 1)
        loop->pass();
    EXPECT_EQ(window.presentedPixels(whole), paused);
    // The buffer, which windows and a resized window present again, holds it too.
    EXPECT_TRUE(showsNoticeText("Emulation paused", NOTICE_X, NOTICE_Y,
                                [&window](int x, int y) { return window.buffer[y * Screen::WIDTH + x]; }));

    loop->pass();
    ASSERT_FALSE(EMULATION_PAUSED);
    // On the first frame drawn whole after the pause.
    const int presented = presents;
    while (presents < presented + 2)
        loop->pass();
    EXPECT_TRUE(showsNotice("Emulation running"));
}

TEST_F(MainLoopTest, MessageIsDroppedOnlyOnceItsTimeIsBelowZero)
{
    screen.showMessage("note", 4);
    screen.message->remainingMicros = 2;
    runPasses(2);
    ASSERT_NE(screen.message, nullptr);
    EXPECT_EQ(screen.message->remainingMicros, 0);
    runPasses(1);
    EXPECT_EQ(screen.message, nullptr);
}

TEST_F(MainLoopTest, QuitRequestedBeforeTheFirstPassRunsNothing)
{
    QUIT_REQUESTED = true;
    loop->run();
    EXPECT_EQ(machine.cpu.elapsedMicros, 0u);
}

TEST_F(MainLoopTest, LaunchWorkWaitsFor1100000MicrosecondsAndRunsOnce)
{
    const std::string folder = makeTempFolder("launch_work");
    LAUNCH_OPTIONS = std::make_unique<LaunchOptions>();
    LAUNCH_OPTIONS->binaries.push_back({writeFile(folder, "a.bin", "\x11\x22\x33"), 0x4000});
    LAUNCH_OPTIONS->pasteText = "cat\r";
    TURBO_SPEED = true;
    loop->pollEvents = [] {};
    while (machine.cpu.elapsedMicros < MainLoop::LAUNCH_WORK_MICROS)
        loop->pass();
    loop->pass();
    EXPECT_EQ(ram(0x4000), 0);
    ASSERT_NE(LAUNCH_OPTIONS, nullptr);
    loop->pass();
    EXPECT_EQ(LAUNCH_OPTIONS, nullptr);
    EXPECT_EQ(ram(0x4000), 0x11);
    EXPECT_EQ(ram(0x4002), 0x33);
    ASSERT_NE(AUTO_TYPER, nullptr);
    EXPECT_EQ(AUTO_TYPER->text, "cat\r");
    EXPECT_TRUE(TURBO_SPEED);
}

TEST_F(MainLoopTest, BinariesAreCopiedInOrderThroughTheMapAndStopAtTheTop)
{
    const std::string folder = makeTempFolder("binaries");
    writeFileBytes(folder + "/os.rom", std::vector<uint8_t>(16384, 0xEE));
    ASSERT_TRUE(setRomSlot(machine.memory.lowerRom, machine.memory.lowerRomFile, folder + "/os.rom"));
    machine.memory.refreshReadMap();

    const std::vector<BinaryLoad> binaries = {
        {writeFile(folder, "top.bin", "\xAA\xBB"), 0xFFFF},
        {writeFile(folder, "low.bin", "\x44\x55"), 0x0000},
        {writeFile(folder, "one.bin", "\x01\x02\x03"), 0x8000},
        {folder + "/missing.bin", 0x0100},
        {writeFile(folder, "two.bin", "\x09"), 0x8001},
    };
    std::ostringstream out, err;
    loadBinaries(machine.memory, binaries, out, err);

    EXPECT_EQ(ram(0xFFFF), 0xAA);
    EXPECT_EQ(ram(0x0000), 0xEE); // the ROM still covers the RAM written under it
    EXPECT_EQ(machine.memory.basePages[0][0], 0x44); // not overwritten by the end of top.bin
    EXPECT_EQ(ram(0x8000), 0x01);
    EXPECT_EQ(ram(0x8001), 0x09);
    EXPECT_EQ(ram(0x8002), 0x03);
    EXPECT_EQ(out.str(), folder + "/top.bin : FFFF\n" + folder + "/low.bin : 0000\n" + folder + "/one.bin : 8000\n" +
                             folder + "/two.bin : 8001\n");
    EXPECT_EQ(err.str(), folder + "/top.bin : the rest after &FFFF is not loaded\n" + "File for -b not loaded: " +
                             folder + "/missing.bin (no such file)\n");
}

// Files that never end or block when opened, and folders, are refused before
// anything is read; a file longer than the address space is read only as far
// as &FFFF.
TEST_F(MainLoopTest, BinariesThatAreNoRegularFilesAreRefusedAndLongOnesStopAtFFFF)
{
    const std::string folder = makeTempFolder("binaries_refused");
    const std::string fifo = folder + "/pipe";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    std::string big(0x30000, '\0');
    for (std::size_t i = 0; i < big.size(); ++i)
        big[i] = static_cast<char>(i >> 16 | 0x10);
    const std::vector<BinaryLoad> binaries = {
        {"/dev/zero", 0x4000}, {fifo, 0x4000}, {folder, 0x4000}, {writeFile(folder, "big.bin", big), 0x0000}};
    std::ostringstream out, err;
    loadBinaries(machine.memory, binaries, out, err);
    EXPECT_EQ(out.str(), folder + "/big.bin : 0000\n");
    EXPECT_EQ(err.str(), "File for -b not loaded: /dev/zero (not a regular file)\n"
                         "File for -b not loaded: " + fifo + " (not a regular file)\n"
                         "File for -b not loaded: " + folder + " (a folder, not a file)\n" +
                         folder + "/big.bin : the rest after &FFFF is not loaded\n");
    EXPECT_EQ(ram(0x0000), 0x10);
    EXPECT_EQ(ram(0xFFFF), 0x10);
}

TEST_F(MainLoopTest, CpuLoadIsRecomputedEvery50FramesOnlyWhileShown)
{
    // Each frame's work is 9,384,960 ns, half its 940 ns per microsecond budget.
    loop->pollEvents = [this] { clock.now += 19968 * 940 / 2; };
    runPasses(60 * SpeedRegulator::FRAME_MICROS);
    EXPECT_EQ(CPU_LOAD_DISPLAY.text, "");

    CPU_LOAD_DISPLAY.shown = true;
    loop->pollCountdown = 0; // a frame's work in the first pass of each of the 50 frames
    runPasses(49 * SpeedRegulator::FRAME_MICROS);
    EXPECT_EQ(CPU_LOAD_DISPLAY.text, "");
    runPasses(SpeedRegulator::FRAME_MICROS);
    EXPECT_EQ(CPU_LOAD_DISPLAY.text, "CPU 50%");
    EXPECT_EQ(CPU_LOAD_DISPLAY.framesUntilUpdate, 50);
    EXPECT_EQ(CPU_LOAD_DISPLAY.busyNanoseconds, 0);
    EXPECT_EQ(CPU_LOAD_DISPLAY.previousLoad, 0);
    EXPECT_NEAR(CPU_LOAD_DISPLAY.currentLoad, 50.0f, 0.1f);
}

// A spliced recording whose tape could not be opened again (its file no
// longer starts as a tape): the file holds the recording, and the report
// says so rather than that nothing was recorded.
TEST_F(MainLoopTest, SplicedTapeNotOpenedAgainIsReportedAsRecorded)
{
    const std::string folder = makeTempFolder("loop_not_reopened");
    const std::string tapePath = folder + "/tape.cdt";
    const std::vector<uint8_t> image = TapeBuilder().pureTone(1000, 2).pause(1).bytes();
    writeFileBytes(tapePath, image);
    TapeDeck& deck = machine.tapeDeck;
    ASSERT_TRUE(deck.insert(tapePath));
    deck.tape->windOneBlock();
    deck.record = true;
    deck.setMotor(1, 0);
    for (uint32_t i = 0; i < 5000; ++i)
        deck.tick(static_cast<uint8_t>(i / 50 & 1));
    std::vector<uint8_t> changed = image;
    std::copy_n("NoTape!", 7, changed.begin());
    writeFileBytes(tapePath, changed);
    deck.setMotor(0, 0);

    const ConsoleText console;
    runPasses(SpeedRegulator::FRAME_MICROS + 1); // to the event pump's turn
    ASSERT_NE(screen.message, nullptr);
    EXPECT_EQ(screen.message->text, "Tape recorded but not reopened: tape.cdt (not a tape file)");
    EXPECT_EQ(console.text.str(), "Tape recorded but not reopened: " + tapePath + " (not a tape file)\n");
    EXPECT_EQ(deck.tape, nullptr);
    EXPECT_GT(readFileBytes(tapePath).size(), image.size());
}

// AltGr+F6 held down while the CPC 464 saves onto the end of a tape cut
// short in its last block, where nothing can be recorded: the key repeats
// every frame, and each repeat presses Record again and meets the same
// refusal. The console says so once; the notice keeps saying why Record is
// up, not that it is down; the tape keeps its bytes.
TEST(MainLoopFirmware, RecordHeldDownDuringASaveOntoAnUnrecordableTapeIsReportedOnce)
{
    resetProgramState();
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    const std::string folder = makeTempFolder("firmware_record_held");
    const std::string tapePath = folder + "/tape.cdt";
    const std::vector<uint8_t> tape = tapeCutInALongRecording();
    writeFileBytes(tapePath, tape);
    auto machine = bootMachine(0);
    ASSERT_TRUE(machine->tapeDeck.insert(tapePath));
    machine->tapeDeck.tape->wind();
    Screen screen{nullptr, nullptr, nullptr};
    MACHINE = machine.get();
    SCREEN = &screen;
    int64_t now = 0;
    MainLoop loop(*machine, &screen, [&now] { return now += 1'000; });
    constexpr int REPEATS = 15;
    int pumps = 0;
    loop.pollEvents = [&] {
        if (pumps <= REPEATS)
            pushAltGrKey(SDLK_F6, true, pumps > 0);
        else if (pumps == REPEATS + 1)
            pushAltGrKey(SDLK_F6, false);
        ++pumps;
        pollEmulatorEvents(machine->keyboard);
    };
    EXPECT_EQ(enter(*machine, "speed write 1"), "");
    typeText(*machine, "save\"data\",b,&4000,&1000\n");
    ASSERT_TRUE(runUntilShown(*machine, "Press REC and PLAY then any key:"));
    typeText(*machine, " ");
    ASSERT_TRUE(machine->tapeDeck.motor);
    TURBO_SPEED = true;

    const ConsoleText console;
    const auto runFrames = [&](int frames) {
        for (int32_t micros = 0; micros < frames * SpeedRegulator::FRAME_MICROS; micros += machine->cpu.instructionMicros)
            loop.pass();
    };
    while (pumps < REPEATS + 4)
        loop.pass();
    const std::string refusal = "its last block runs past the end of the file";
    ASSERT_NE(screen.message, nullptr);
    EXPECT_EQ(screen.message->text, "Tape not recorded: tape.cdt (" + refusal + ")");
    EXPECT_FALSE(machine->tapeDeck.record);
    const uint64_t end = machine->cpu.elapsedMicros + 60'000'000;
    while (!showsReady(*machine) && machine->cpu.elapsedMicros < end)
        runFrames(1);

    EXPECT_TRUE(showsReady(*machine)) << screenText(*machine);
    EXPECT_EQ(console.text.str(), "Tape not recorded: " + tapePath + " (" + refusal + ")\n");
    EXPECT_EQ(readFileBytes(tapePath), tape);
    MACHINE = nullptr;
    SCREEN = nullptr;
    SDL_Quit();
    resetProgramState();
}

TEST(MainLoopFirmware, BinaryLoadAndStartUpTextReachTheBootedBasic)
{
    resetProgramState();
    const std::string folder = makeTempFolder("firmware_launch");
    const std::string code = folder + "/code.bin";
    writeFileText(code, "\x3E\x2A\xC9");
    auto machine = bootMachine();
    Screen screen{nullptr, nullptr, nullptr};
    int64_t now = 0;
    MainLoop loop(*machine, &screen, [&now] { return now += 1'000'000; });
    LAUNCH_OPTIONS = std::make_unique<LaunchOptions>();
    LAUNCH_OPTIONS->binaries.push_back({code, 0x4000});
    LAUNCH_OPTIONS->pasteText = "PRINT PEEK(&4001)\r";

    loop.pass();
    EXPECT_EQ(LAUNCH_OPTIONS, nullptr);
    EXPECT_TRUE(TURBO_SPEED);
    while (AUTO_TYPER && machine->cpu.elapsedMicros < 60'000'000)
        loop.pass();
    EXPECT_FALSE(TURBO_SPEED);
    machine->run(200'000);
    EXPECT_NE(screenText(*machine).find("PRINT PEEK(&4001)"), std::string::npos) << screenText(*machine);
    EXPECT_NE(screenText(*machine).find("\n 42 "), std::string::npos) << screenText(*machine);
    resetProgramState();
}

// AltGr+V pressed while the -p text types waits for it to end; the -p text
// leaves BASIC busy in a loop, so the pasted keys find the firmware's key
// buffer full, yet the pasted line must keep every key up to its Return.
TEST(MainLoopFirmware, PastePressedDuringTheStartUpTextKeepsEveryLine)
{
    BootedProgram program;
    Machine& machine = *program.machine;
    int64_t now = 0;
    MainLoop loop(machine, &program.display.screen, [&now] { return now += 1'000'000; });
    LAUNCH_OPTIONS = std::make_unique<LaunchOptions>();
    LAUNCH_OPTIONS->pasteText = "10 REM typed at the start\nFOR i=1 TO 3000:NEXT\n";
    const std::string pasted = "20 PRINT \"pasted while the start-up text was typed\"";
    ASSERT_EQ(SDL_SetClipboardText((pasted + "\n").c_str()), 0);
    pushHotKey(SDLK_v, true);

    const uint64_t end = machine.cpu.elapsedMicros + 120'000'000;
    while ((AUTO_TYPER || LAUNCH_OPTIONS || SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP) > 0)
           && machine.cpu.elapsedMicros < end)
        loop.pass();
    ASSERT_EQ(AUTO_TYPER, nullptr);
    machine.run(200'000);
    std::string listed;
    ASSERT_TRUE(listProgram(machine.memory, listed));
    EXPECT_EQ(listed, "10 REM typed at the start\r\n" + pasted + "\r\n");
}

// The CPC 464's SAVE of a two-block file onto a tape it cannot record on: on
// a full file system, or at the end of a copy cut short in its last block,
// where no recording could be found again. The first block cannot be
// written, so Record pops up and the second block is not recorded; the main
// loop reports the failure once, on the console in the start-up's shape and
// as the notice, and the tape keeps its bytes.
TEST(MainLoopFirmware, SaveOntoATapeThatCannotBeRecordedOnIsReportedOnceAndLeavesTheTape)
{
    const struct {
        const char* name;
        std::vector<uint8_t> tape;
        rlim_t sizeLimit; // 0: none
        const char* reason;
    } cases[] = {
        {"a full file system", TapeBuilder().bytes(), 10, "File too large"},
        {"a tape cut short in its last block", tapeCutInALongRecording(), 0,
         "its last block runs past the end of the file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        resetProgramState();
        const std::string folder = makeTempFolder("firmware_unrecordable_tape");
        const std::string tapePath = folder + "/tape.cdt";
        writeFileBytes(tapePath, c.tape);
        auto machine = bootMachine(0);
        ASSERT_TRUE(machine->tapeDeck.insert(tapePath));
        machine->tapeDeck.tape->wind();
        Screen screen{nullptr, nullptr, nullptr};
        int64_t now = 0;
        MainLoop loop(*machine, &screen, [&now] { return now += 1'000'000; });
        loop.pollEvents = [] {};
        EXPECT_EQ(enter(*machine, "speed write 1"), "");
        typeText(*machine, "save\"data\",b,&4000,&1000\n");
        ASSERT_TRUE(runUntilShown(*machine, "Press REC and PLAY then any key:"));
        machine->tapeDeck.record = true;
        TURBO_SPEED = true;

        // The console is read from the stream: the limit holds for every file.
        const ConsoleText console;
        {
            std::optional<FileSizeLimit> full;
            if (c.sizeLimit != 0)
                full.emplace(c.sizeLimit);
            typeText(*machine, " ");
            const uint64_t end = machine->cpu.elapsedMicros + 60'000'000;
            while (!screen.message && machine->cpu.elapsedMicros < end)
                loop.pass();
            ASSERT_NE(screen.message, nullptr);
            EXPECT_EQ(screen.message->text, std::string("Tape not recorded: tape.cdt (") + c.reason + ")");
            EXPECT_FALSE(machine->tapeDeck.record);
            // The rest of the SAVE, through the loop.
            while (!showsReady(*machine) && machine->cpu.elapsedMicros < end) {
                for (int32_t micros = 0; micros < SpeedRegulator::FRAME_MICROS;
                     micros += machine->cpu.instructionMicros)
                    loop.pass();
            }
        }
        EXPECT_TRUE(showsReady(*machine)) << screenText(*machine);
        EXPECT_NE(screenText(*machine).find("Saving DATA block 2"), std::string::npos) << screenText(*machine);
        EXPECT_EQ(console.text.str(), "Tape not recorded: " + tapePath + " (" + c.reason + ")\n");
        EXPECT_EQ(readFileBytes(tapePath), c.tape);
    }
    resetProgramState();
}
