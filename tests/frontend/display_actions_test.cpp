#include "frontend/actions.h"

#include "basic/auto_typer.h"
#include "basic/program_saver.h"
#include "frontend/event_pump.h"
#include "frontend/key_actions.h"
#include "frontend/program.h"
#include "osd/selection.h"
#include "support/action_fixture.h"
#include "support/booted_machine.h"
#include "support/booted_program.h"
#include "support/dsk_builder.h"
#include "support/hot_key.h"
#include "support/notice_text.h"
#include "support/program_run.h"
#include "support/temp_folder.h"
#include "support/x11_client.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <thread>

using ActionsTest = ActionFixture;

TEST_F(ActionsTest, VolumeStaysWithinZeroToTenAndMuteRestoresIt)
{
    RUNTIME_OPTIONS.volume = 10;
    onVolumeUp();
    EXPECT_EQ(RUNTIME_OPTIONS.volume, 10);
    RUNTIME_OPTIONS.volume = 0;
    onVolumeDown();
    EXPECT_EQ(RUNTIME_OPTIONS.volume, 0);

    RUNTIME_OPTIONS.volume = 5;
    onFlipMuteUnmute();
    EXPECT_TRUE(SOUND_MUTED);
    EXPECT_EQ(RUNTIME_OPTIONS.volume, 0);
    onVolumeUp();
    EXPECT_FALSE(SOUND_MUTED);
    EXPECT_EQ(RUNTIME_OPTIONS.volume, 6);

    onFlipMuteUnmute();
    onFlipMuteUnmute();
    EXPECT_FALSE(SOUND_MUTED);
    EXPECT_EQ(RUNTIME_OPTIONS.volume, 6);
}

// A held hot key comes as its press and then key repeats at the host's
// pace: the action runs on each of them, while paused too.
TEST_F(ActionsTest, AHeldVolumeKeyStepsOnItsPressAndOnEachKeyRepeat)
{
    const struct {
        const char* what;
        SDL_Keycode key;
        bool paused;
        int repeats;
        int volume; // from 5
    } held[] = {
        {"PgUp", SDLK_PAGEUP, false, 3, 9},
        {"PgDn", SDLK_PAGEDOWN, false, 2, 2},
        {"PgUp while paused", SDLK_PAGEUP, true, 2, 8},
        {"PgUp past the top", SDLK_PAGEUP, false, 7, 10},
    };
    for (const auto& key : held) {
        SCOPED_TRACE(key.what);
        RUNTIME_OPTIONS.volume = 5;
        EMULATION_PAUSED = key.paused;
        pushKey(key.key);
        for (int i = 0; i < key.repeats; ++i)
            pushKey(key.key, true, true);
        pushKey(key.key, false);
        runEventPump();
        EXPECT_EQ(RUNTIME_OPTIONS.volume, key.volume);
        EXPECT_EQ(notice(), "Volume  " + std::string(key.volume, '\x7F'));
        EXPECT_EQ(EMULATION_PAUSED, key.paused);
    }
}

TEST_F(ActionsTest, PauseTurboAndQuitFlipTheirFlags)
{
    onFlipPauseRun();
    EXPECT_TRUE(EMULATION_PAUSED);
    onFlipPauseRun();
    EXPECT_FALSE(EMULATION_PAUSED);
    onFlipNormalFaster();
    EXPECT_TRUE(TURBO_SPEED);
    onFlipNormalFaster();
    EXPECT_FALSE(TURBO_SPEED);
    onQuit();
    EXPECT_TRUE(QUIT_REQUESTED);
}

TEST_F(ActionsTest, NextSetupCyclesThroughTheFourJoystickSetups)
{
    constexpr int32_t EXPECTED_SETUPS[] = {0, 1, 2, 3, 0};
    for (const int32_t setup : EXPECTED_SETUPS) {
        onNextSetup();
        EXPECT_EQ(RUNTIME_OPTIONS.joystickSetup, setup);
    }
}

TEST_F(ActionsTest, NoticesTellTheNewState)
{
    onFlipPauseRun();
    EXPECT_EQ(notice(), "Emulation paused");
    onFlipPauseRun();
    EXPECT_EQ(notice(), "Emulation running");
    onFlipNormalFaster();
    EXPECT_EQ(notice(), "Turbo speed");
    RUNTIME_OPTIONS.volume = 2;
    onVolumeUp();
    EXPECT_EQ(notice(), "Volume  \x7F\x7F\x7F");
    onNextSetup();
    EXPECT_EQ(notice(), "Joystick: QAOP + SPACE + COPY");
    onReset();
    EXPECT_EQ(notice(), "Reset");
}

TEST_F(ActionsTest, MonitorActionsStepTypeAndVariant)
{
    machine->monitor.paletteType = 0;
    machine->monitor.paletteVariant = 3;
    onNextMode();
    EXPECT_EQ(notice(), "Palette Green-4");
    onNextModeVariant();
    EXPECT_EQ(notice(), "Palette Green-1");
    const bool scanlines = machine->monitor.scanlines;
    onFlipScanlines();
    EXPECT_NE(machine->monitor.scanlines, scanlines);
    EXPECT_EQ(machine->monitor.repaintCountdown, 768 * 272);
}

TEST_F(ActionsTest, PasteTypesTheClipboardInTurboAndAnEmptyOneEndsAtOnce)
{
    SDL_SetClipboardText("");
    onPaste();
    EXPECT_TRUE(TURBO_SPEED);
    ASSERT_NE(AUTO_TYPER, nullptr);
    pollEmulatorEvents();
    EXPECT_EQ(AUTO_TYPER, nullptr);
    EXPECT_FALSE(TURBO_SPEED);

    ASSERT_EQ(SDL_SetClipboardText("run"), 0);
    onPaste();
    ASSERT_NE(AUTO_TYPER, nullptr);
    EXPECT_EQ(AUTO_TYPER->text, "run");
    EXPECT_TRUE(TURBO_SPEED);
}

TEST(PasteOnFirmware, AltGrVTypesTheCharactersOfTheClipboardThatTheKeyboardHas)
{
    BootedProgram program;
    ASSERT_EQ(SDL_SetClipboardText("A\xC3\xA9\xE2\x82\xAC" "b"), 0); // "Aé€b"
    program.pressKey(SDLK_v, true);
    ASSERT_TRUE(program.runWhileTyping());
    program.machine->run(100'000);
    const std::string shown = screenText(*program.machine);
    EXPECT_NE(shown.find("Ready" + std::string(35, ' ') + "\nAb" + std::string(38, ' ') + "\n"), std::string::npos)
        << shown;
}

namespace {

// Lines of 121 characters, a string each: every line is longer than the
// firmware's key buffer.
std::string longLines(int count)
{
    std::string text;
    for (int line = 1; line <= count; ++line) {
        std::string row = std::to_string(line * 10) + " PRINT \"";
        for (int letter = line; row.size() < 120; letter += 7)
            row += static_cast<char>('a' + letter % 26);
        text += row + "\"\n";
    }
    return text;
}

} // namespace

// AltGr+V pressed again while a paste types waits for the typing to end and
// types the same program again: its first keys come while BASIC still runs
// the SAVE and CAT that end the first one, with the disk's interrupts off
// and the firmware's key buffer full, yet every line must arrive whole.
TEST(PasteOnFirmware, PasteQueuedBehindOneEndingInSaveAndCatTypesTheSameProgramAgain)
{
    BootedProgram program;
    Machine& machine = *program.machine;
    ASSERT_TRUE(machine.drives[0]->insert(writeBlankDataDisk(makeTempFolder("paste-twice") + "/blank.dsk")));
    const std::string lines = longLines(6);
    ASSERT_EQ(SDL_SetClipboardText((lines + "SAVE\"W\"\nCAT\n").c_str()), 0);
    program.pressKey(SDLK_v, true);
    ASSERT_FALSE(program.runWhileTyping(50));
    pushHotKey(SDLK_v, true);
    ASSERT_TRUE(program.runWhileTyping(100'000));
    machine.run(19'968);
    runEventPump();
    ASSERT_NE(AUTO_TYPER, nullptr);
    ASSERT_TRUE(program.runWhileTyping(100'000));
    ASSERT_TRUE(runUntilReady(machine, 30'000'000));
    std::string listed;
    ASSERT_TRUE(listProgram(machine.memory, listed));
    std::string expected;
    for (const char c : lines)
        expected += c == '\n' ? std::string("\r\n") : std::string(1, c);
    EXPECT_EQ(listed, expected);
    EXPECT_NE(screenText(machine).find("W       .BAK"), std::string::npos) << screenText(machine);
}

// A second AltGr+V that the event pump takes while a paste waits to be
// typed, in a pause or among the events of one call, is typed after it:
// the line that counts is entered twice.
TEST(PasteOnFirmware, ASecondPasteTakenWhileOneWaitsIsTypedAfterIt)
{
    for (const bool paused : {true, false}) {
        SCOPED_TRACE(paused ? "while paused" : "in one call of the event pump");
        BootedProgram program;
        Machine& machine = *program.machine;
        ASSERT_EQ(SDL_SetClipboardText("a=a+1\n"), 0);
        if (paused)
            program.pressKey(SDLK_PAUSE, false);
        pushHotKey(SDLK_v, true);
        if (paused)
            runEventPump();
        pushHotKey(SDLK_v, true);
        runEventPump();
        if (paused)
            program.pressKey(SDLK_PAUSE, false);
        ASSERT_FALSE(EMULATION_PAUSED);
        ASSERT_TRUE(program.runWhileTyping());
        ASSERT_TRUE(runUntilReady(machine));
        EXPECT_EQ(enter(machine, "print a"), " 2\n");
    }
}

TEST_F(ActionsTest, CpuLoadMeterRestartsWhenShownAndOnResume)
{
    CPU_LOAD_DISPLAY.busyNanoseconds = 5;
    CPU_LOAD_DISPLAY.framesUntilUpdate = 3;
    onFlipShowHideCpuLoad();
    EXPECT_TRUE(CPU_LOAD_DISPLAY.shown);
    EXPECT_EQ(CPU_LOAD_DISPLAY.busyNanoseconds, 0);
    EXPECT_EQ(CPU_LOAD_DISPLAY.framesUntilUpdate, 50);
    onFlipShowHideCpuLoad();
    EXPECT_FALSE(CPU_LOAD_DISPLAY.shown);
}

TEST_F(ActionsTest, CreditsPanelWaitsForEscapeOrQuit)
{
    SDL_Event escape{};
    escape.type = SDL_KEYUP;
    escape.key.keysym.sym = SDLK_ESCAPE;
    ASSERT_EQ(SDL_PushEvent(&escape), 1);
    onCredits();
    EXPECT_EQ(pixels[162 * Screen::WIDTH + 180], 0xFAFAFAu);
    EXPECT_EQ(pixels[198 * Screen::WIDTH + 288], 0x101010u);
    EXPECT_FALSE(QUIT_REQUESTED);

    SDL_Event quit{};
    quit.type = SDL_QUIT;
    ASSERT_EQ(SDL_PushEvent(&quit), 1);
    onCredits();
    EXPECT_TRUE(QUIT_REQUESTED);
}

using DisplayActionsRealWindow = RealWindowTest;

// In turbo the emulated time races far ahead of the frames the window
// shows; the notice stays on them all the same.
TEST_F(DisplayActionsRealWindow, AltGrPauseShowsTheTurboNoticeInTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(start({"-6128"}));
    press({"AltGr+Pause"});
    EXPECT_TRUE(showsNotice("Turbo speed"));
    press({"AltGr+Pause"});
    EXPECT_TRUE(showsNotice("Normal speed"));
}

// The test's X server sends no key repeats: a hot key acts on its key's
// press, not for as long as it is held (1.5 s, 75 frames).
TEST_F(DisplayActionsRealWindow, VolumeUpHeldWithoutKeyRepeatsStepsOnce)
{
    ASSERT_NO_FATAL_FAILURE(start({"-6128"}));
    const ToolRun held = run->xdotool("mousemove 100 100 keydown Page_Up sleep 1.5 keyup Page_Up");
    ASSERT_EQ(held.exitCode, 0) << held.output;
    EXPECT_TRUE(showsNoticeAlone("Volume  " + std::string(6, '\x7F')));
}

// The pause notice shows on the picture the emulation stopped at, when the
// Pause key pauses it and when the menu's row does (F1, down to "Emulation
// speed", into it, its first row). Each pause waits for the notice before
// it to go, which was drawn over the picture.
TEST_F(DisplayActionsRealWindow, PauseShowsItsNoticeInTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(start({"-6128"}));
    const auto noticeGone = [this](const std::string& text) {
        return run->waitFor([&] { return readScreen() && !screen.showsNotice(text, NOTICE_X, NOTICE_Y); });
    };
    ASSERT_TRUE(noticeGone("Press F1 for HELP and MENU"));
    press({"Pause"});
    EXPECT_TRUE(showsNotice("Emulation paused"));
    press({"Pause"});
    EXPECT_TRUE(showsNotice("Emulation running"));
    ASSERT_TRUE(noticeGone("Emulation running"));
    press({"F1", "Down", "Down", "Down", "Down", "Down", "Down", "Down", "Right", "Down", "Return"});
    EXPECT_TRUE(showsNotice("Emulation paused"));
}

// Over a running program (a demo, never at the BASIC prompt) the beam may
// stand anywhere when the pause comes, while the notice before it (the
// start-up one, then "Emulation running") is still shown: every paused
// picture holds "Emulation paused" alone in the notice row, and no notice
// pixel beside its glyphs. The pauses come at different moments within 2 s
// of the resume before, counted from the first frame the resume ran.
TEST_F(DisplayActionsRealWindow, PauseOverARunningProgramShowsOnlyItsNotice)
{
    const std::string paused = "Emulation paused";
    const auto noticeRowHolds = [this](const std::function<bool(int, int)>& holds) {
        for (int y = NOTICE_Y; y < NOTICE_Y + Screen::CELL_HEIGHT; ++y)
            for (int x = 0; x < Screen::WIDTH; ++x)
                if (!holds(x, y))
                    return false;
        return true;
    };
    // Every font pixel of the pause notice is drawn: the pause is shown.
    const auto pauseShown = [&] {
        return run->waitFor([&] {
            return readScreen() && noticeRowHolds([&](int x, int y) {
                       return !noticeTextCovers(paused, NOTICE_X, NOTICE_Y, x, y) || screen.at(x, y) == NOTICE_COLOUR;
                   });
        });
    };
    ASSERT_NO_FATAL_FAILURE(startUntil({"-s", ZARVO_SHARED_DIR "/software/backtro.sna"},
                                       [this] { return showsNotice("Press F1 for HELP and MENU"); }));
    constexpr int RESUMED_MILLISECONDS[] = {-1, 0, 150, 400, 650, 900, 1150, 1400, 1700};
    for (const int resumed : RESUMED_MILLISECONDS) {
        SCOPED_TRACE(resumed < 0 ? std::string("over the start-up notice")
                                 : std::to_string(resumed) + " ms after the resume");
        if (resumed >= 0) {
            press({"Pause"});
            ASSERT_TRUE(showsNotice("Emulation running"));
            std::this_thread::sleep_for(std::chrono::milliseconds(resumed));
        }
        press({"Pause"});
        ASSERT_TRUE(pauseShown());
        // Paused, the picture is presented once: it comes to hold the notice
        // alone, or never does.
        EXPECT_TRUE(showsNoticeAlone(paused));
    }
}

// Without a window manager nobody carries SDL's fullscreen out. F11 puts
// the window over the whole screen, the picture fitted to it at its own
// aspect (bars above and below) and the menu with it; F11 again puts the
// window back where it was, the picture one to one; running and paused.
// Sampled at the corners of the picture's border and at the ends of the
// menu's rows.
TEST_F(DisplayActionsRealWindow, F11WithoutAWindowManagerFitsThePictureToTheWindow)
{
    ASSERT_NO_FATAL_FAILURE(start({"-6128"}));
    X11Client& x11 = server->client();
    ASSERT_FALSE(x11.windowManagerRunning());
    const unsigned long window = x11.findWindow("ZARVO CPC");
    ASSERT_NE(window, 0u);
    const ScreenArea windowed{0, 0, Screen::WIDTH, Screen::HEIGHT};
    ASSERT_EQ(x11.area(window), windowed);
    ASSERT_TRUE(readScreen());
    const uint32_t border = screen.at(4, 4);

    // Where the window shows a pixel of the picture, fitted to the window's inside.
    const auto shownAt = [](const ScreenArea& area, int x, int y) {
        const double scale = std::min(double(area.width) / Screen::WIDTH, double(area.height) / Screen::HEIGHT);
        const double left = (area.width - Screen::WIDTH * scale) / 2, top = (area.height - Screen::HEIGHT * scale) / 2;
        return ScreenPoint{area.x + int(left + (x + 0.5) * scale), area.y + int(top + (y + 0.5) * scale)};
    };
    const auto holds = [this](const ScreenPoint& point, uint32_t colour) { return screen.at(point.x, point.y) == colour; };
    const auto borderFits = [&](const ScreenArea& area) {
        return run->waitFor([&] {
            if (!readScreen())
                return false;
            for (const ScreenPoint corner : {ScreenPoint{8, 8}, {759, 8}, {8, 535}, {759, 535}})
                if (!holds(shownAt(area, corner.x, corner.y), border))
                    return false;
            return true;
        });
    };
    // The last cell of each of the menu's rows below the cursor's, row background.
    constexpr int MENU_LAST_COLUMN = 54, MENU_FIRST_ROW = 7, MENU_LAST_ROW = 23;
    const auto menuFits = [&](const ScreenArea& area) {
        return run->waitFor([&] {
            if (!readScreen())
                return false;
            for (int row = MENU_FIRST_ROW; row <= MENU_LAST_ROW; ++row)
                if (!holds(shownAt(area, MENU_LAST_COLUMN * Screen::CELL_WIDTH + 6, row * Screen::CELL_HEIGHT + 9),
                           OSD_Selection::ROW_BACKGROUND))
                    return false;
            return true;
        });
    };
    const auto fitsAfter = [&](const std::string& what, const ScreenArea& expected) {
        SCOPED_TRACE("after " + what);
        press({"F11"});
        ASSERT_TRUE(run->waitFor([&] { return x11.area(window) == expected; })) << *x11.area(window);
        EXPECT_TRUE(borderFits(expected));
        press({"F1"});
        EXPECT_TRUE(menuFits(expected));
        press({"Escape"});
    };

    fitsAfter("F11", ScreenArea{0, 0, 1024, 768});
    fitsAfter("F11", windowed);
    EXPECT_TRUE(shows("Ready"));
    // Paused, where only the resize presents the picture again.
    press({"Pause"});
    fitsAfter("F11 while paused", ScreenArea{0, 0, 1024, 768});
    fitsAfter("F11 while paused", windowed);
    EXPECT_TRUE(showsNotice("Emulation paused"));
}
