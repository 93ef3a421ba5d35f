#include "frontend/event_pump.h"

#include "basic/auto_typer.h"
#include "frontend/host_keys.h"
#include "frontend/key_actions.h"
#include "frontend/main_loop.h"
#include "frontend/program.h"
#include "support/action_fixture.h"
#include "support/booted_machine.h"
#include "support/booted_program.h"
#include "support/console_text.h"
#include "support/dsk_builder.h"
#include "support/headless_screen.h"
#include "support/hot_key.h"
#include "support/keyboard_scan.h"
#include "support/key_events.h"
#include "support/program_state.h"
#include "support/temp_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

class EventPumpTest : public ::testing::Test {
protected:
    KeyboardMatrix keyboard;
    Memory memory;
    bool ready = false;

    void SetUp() override
    {
        resetProgramState();
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        ready = SDL_Init(SDL_INIT_VIDEO) == 0;
        ASSERT_TRUE(ready) << SDL_GetError();
        SDL_SetModState(KMOD_NONE);
        memory.write(KEY_BUFFER_COUNT_ADDRESSES[2], 0);
    }
    void TearDown() override
    {
        SDL_SetModState(KMOD_NONE);
        SDL_Quit();
        resetProgramState();
    }

    bool anyKeyDown() const
    {
        for (const uint8_t key : keyboard.keys)
            if (key)
                return true;
        return false;
    }
};

} // namespace

TEST_F(EventPumpTest, HostKeyPressesAndReleasesItsMatrixKey)
{
    pushKey(SDLK_q, true);
    pollEmulatorEvents(keyboard);
    EXPECT_EQ(keyboard.keys[67], 0x08);
    pushKey(SDLK_q, false);
    pollEmulatorEvents(keyboard);
    EXPECT_EQ(keyboard.keys[67], 0);
}

TEST_F(EventPumpTest, HotKeyRunsItsActionOnEveryRepeatAndNeverReachesTheMatrix)
{
    // Pause flips at the press and at each repeat.
    pushKey(SDLK_PAUSE, true);
    pushKey(SDLK_PAUSE, true, true);
    pollEmulatorEvents(keyboard);
    EXPECT_FALSE(EMULATION_PAUSED);
    pushKey(SDLK_PAUSE, true, true);
    pollEmulatorEvents(keyboard);
    EXPECT_TRUE(EMULATION_PAUSED);
    EXPECT_FALSE(anyKeyDown());
}

TEST_F(EventPumpTest, WhilePausedHotKeysRunButKeysStayInTheirState)
{
    pushKey(SDLK_a, true);
    pollEmulatorEvents(keyboard);
    ASSERT_EQ(keyboard.keys[69], 0x20);

    EMULATION_PAUSED = true;
    pushKey(SDLK_a, false);
    pushKey(SDLK_s, true);
    pushKey(SDLK_PAUSE, true);
    pollEmulatorEvents(keyboard);
    EXPECT_FALSE(EMULATION_PAUSED);
    EXPECT_EQ(keyboard.keys[69], 0x20);
    EXPECT_EQ(keyboard.keys[60], 0);
}

// A key's press taken elsewhere (by a window, with AltGr, while paused)
// presses nothing in the matrix until the key is released and pressed
// again: the host's key repeats do not, nor does a key-up release what
// another key pressed.
TEST_F(EventPumpTest, AKeyWhosePressWentElsewherePressesNothingUntilPressedAgain)
{
    constexpr uint8_t Y_KEY = 43;
    constexpr uint8_t SHIFT_KEY = 21;
    const struct {
        const char* what;
        std::function<void()> before; // the press that went elsewhere
    } cases[] = {
        {"taken by a window", [] {}},
        {"pressed while paused",
         [this] {
             EMULATION_PAUSED = true;
             pushKey(SDLK_y, true);
             pollEmulatorEvents(keyboard);
             EMULATION_PAUSED = false;
         }},
        {"pressed with AltGr held",
         [this] {
             pushAltGrKey(SDLK_y, true);
             pollEmulatorEvents(keyboard);
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        resetProgramState();
        std::memset(keyboard.keys, 0, sizeof keyboard.keys);
        c.before();
        pushKey(SDLK_y, true, true);
        pushKey(SDLK_y, true, true);
        pollEmulatorEvents(keyboard);
        EXPECT_FALSE(anyKeyDown());
        pushKey(SDLK_LSHIFT, true);
        pushKey(SDLK_y, false);
        pushKey(SDLK_RSHIFT, false);
        pollEmulatorEvents(keyboard);
        EXPECT_EQ(keyboard.keys[SHIFT_KEY], 0x20);
        pushKey(SDLK_y, true);
        pushKey(SDLK_y, true, true);
        pollEmulatorEvents(keyboard);
        EXPECT_EQ(keyboard.keys[Y_KEY], 0x08);
        pushKey(SDLK_y, false);
        pushKey(SDLK_LSHIFT, false);
        pollEmulatorEvents(keyboard);
        EXPECT_FALSE(anyKeyDown());
    }
}

TEST_F(EventPumpTest, AltGrFormsAreHotKeysAndOtherAltGrKeysDoNothing)
{
    pushAltGrKey(SDLK_PAUSE);
    pushAltGrKey(SDLK_q);
    pollEmulatorEvents(keyboard);
    EXPECT_TRUE(TURBO_SPEED);
    EXPECT_FALSE(EMULATION_PAUSED);
    EXPECT_FALSE(anyKeyDown());

    pushKey(SDLK_q, true);
    pollEmulatorEvents(keyboard);
    pushAltGrKey(SDLK_q, false);
    pollEmulatorEvents(keyboard);
    EXPECT_EQ(keyboard.keys[67], 0x08);

    pushAltGrKey(SDLK_F4);
    pollEmulatorEvents(keyboard);
    EXPECT_TRUE(QUIT_REQUESTED);
}

TEST_F(EventPumpTest, KeyUnknownToSdlFindsTheKeylessRecordAndPressesNothing)
{
    pushKey(SDLK_UNKNOWN, true);
    pollEmulatorEvents(keyboard);
    EXPECT_FALSE(anyKeyDown());
    EXPECT_FALSE(QUIT_REQUESTED);
}

TEST_F(EventPumpTest, QuitEventSetsTheFlagAndTheRestIsStillDrained)
{
    pushQuit();
    pushKey(SDLK_q, true);
    pollEmulatorEvents(keyboard);
    EXPECT_TRUE(QUIT_REQUESTED);
    EXPECT_EQ(keyboard.keys[67], 0x08);
    SDL_Event event;
    EXPECT_EQ(SDL_PollEvent(&event), 0);
}

TEST_F(EventPumpTest, WhileTypingEachCallIsOneStepAndKeysWaitUntilTheLastCharacter)
{
    // "x" is at position 0 of an all-zero table beside it: found, typed in three calls.
    memory.write(KEY_TABLE_ADDRESSES[2], 'x');
    TURBO_SPEED = true;
    startAutoTyper("x", keyboard, memory, 2);
    pushKey(SDLK_q, true);
    pushKey(SDLK_PAUSE, true);
    const uint8_t EXPECTED_X_KEY[] = {0x01, 0x01, 0x00};
    for (int call = 0; call < 3; ++call) {
        scanKeyboard(keyboard);
        pollEmulatorEvents(keyboard);
        EXPECT_EQ(keyboard.keys[0], EXPECTED_X_KEY[call]) << call;
        EXPECT_EQ(keyboard.keys[67], 0) << call;
        EXPECT_FALSE(EMULATION_PAUSED) << call;
    }
    EXPECT_EQ(AUTO_TYPER, nullptr);
    EXPECT_FALSE(TURBO_SPEED);
    // Then they come at the pace of the CPC's scans: the first after two
    // scans (the typing released its keys), the next once Q has been seen.
    const struct {
        bool scanned;
        uint8_t qKey;
        bool paused;
    } calls[] = {{false, 0, false}, {true, 0, false}, {false, 0, false},
                 {true, 0x08, false}, {false, 0x08, false}, {true, 0x08, true}};
    for (const auto& call : calls) {
        if (call.scanned)
            scanKeyboard(keyboard);
        pollEmulatorEvents(keyboard);
        EXPECT_EQ(keyboard.keys[67], call.qKey) << &call - calls;
        EXPECT_EQ(EMULATION_PAUSED, call.paused) << &call - calls;
    }
}

TEST_F(EventPumpTest, WhileTypingOtherEventsAreTakenAndKeysStayQueued)
{
    memory.write(KEY_TABLE_ADDRESSES[2], 'x');
    startAutoTyper("xxxx", keyboard, memory, 2);
    SDL_Event motion{};
    motion.type = SDL_MOUSEMOTION;
    ASSERT_EQ(SDL_PushEvent(&motion), 1);
    SDL_Event user{};
    user.type = SDL_USEREVENT;
    ASSERT_EQ(SDL_PushEvent(&user), 1);
    pushKey(SDLK_a, true);
    pushKey(SDLK_a, false);
    pollEmulatorEvents(keyboard);
    ASSERT_NE(AUTO_TYPER, nullptr);
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_KEYDOWN - 1), 0);
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYUP + 1, SDL_LASTEVENT), 0);
    EXPECT_EQ(SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP), 2);
}

// A program that does not scan the whole keyboard (it reads the rows of
// its own keys alone) never takes the keys that waited one at a time: after
// a second of waiting they come as they do without a typing before them.
TEST_F(EventPumpTest, KeysThatWaitedForATypingComeAtOnceWhenTheCpcScansNoKeyForASecond)
{
    memory.write(KEY_TABLE_ADDRESSES[2], 'x');
    startAutoTyper("x", keyboard, memory, 2);
    pushKey(SDLK_q, true);
    for (int call = 0; AUTO_TYPER && call < 10; ++call) {
        scanKeyboard(keyboard);
        pollEmulatorEvents(keyboard);
    }
    ASSERT_EQ(AUTO_TYPER, nullptr);
    for (int call = 0; call < HostKeys::PATIENCE_CALLS; ++call) {
        scanRow(keyboard, 8);
        pollEmulatorEvents(keyboard);
        ASSERT_EQ(keyboard.keys[67], 0) << call;
    }
    pollEmulatorEvents(keyboard);
    EXPECT_EQ(keyboard.keys[67], 0x08);
}

// A window close or SIGTERM reaches SDL as a quit event; AltGr+F4 is the
// Quit hot key. Either ends a typing of any length at the next call.
TEST_F(EventPumpTest, QuitWhileTypingEndsTheProgramAndDropsTheRestOfTheText)
{
    const std::string longText(100'000, 'x');
    memory.write(KEY_TABLE_ADDRESSES[2], 'x');
    for (const bool byHotKey : {false, true}) {
        SCOPED_TRACE(byHotKey ? "AltGr+F4" : "quit event");
        resetProgramState();
        TURBO_SPEED = true;
        startAutoTyper(longText, keyboard, memory, 2);
        scanKeyboard(keyboard);
        pollEmulatorEvents(keyboard);
        ASSERT_NE(keyboard.keys[0], 0);
        pushKey(SDLK_q, true);
        if (byHotKey)
            pushAltGrKey(SDLK_F4);
        else
            pushQuit();
        pollEmulatorEvents(keyboard);
        EXPECT_TRUE(QUIT_REQUESTED);
        EXPECT_EQ(AUTO_TYPER, nullptr);
        EXPECT_FALSE(TURBO_SPEED);
        EXPECT_FALSE(anyKeyDown());
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    }
}

TEST_F(EventPumpTest, OtherHotKeysWaitWhileTyping)
{
    memory.write(KEY_TABLE_ADDRESSES[2], 'x');
    startAutoTyper("xx", keyboard, memory, 2);
    pushAltGrKey(SDLK_PAUSE);
    pollEmulatorEvents(keyboard);
    EXPECT_FALSE(TURBO_SPEED);
    EXPECT_FALSE(QUIT_REQUESTED);
    EXPECT_NE(AUTO_TYPER, nullptr);
}

// A typer started while paused (AltGr+V in the pause) cannot type: the CPC
// stands still. Its keys would be pressed and released unseen, and the
// Pause that resumes would wait behind it.
TEST_F(EventPumpTest, WhilePausedATyperWaitsAndHotKeysAreHandled)
{
    memory.write(KEY_TABLE_ADDRESSES[2], 'x');
    EMULATION_PAUSED = true;
    startAutoTyper("x", keyboard, memory, 2);
    scanKeyboard(keyboard);
    pushKey(SDLK_PAUSE, true);
    pollEmulatorEvents(keyboard);
    EXPECT_FALSE(EMULATION_PAUSED);
    ASSERT_NE(AUTO_TYPER, nullptr);
    EXPECT_FALSE(anyKeyDown());
    pollEmulatorEvents(keyboard);
    EXPECT_EQ(keyboard.keys[0], 0x01);
}

TEST_F(EventPumpTest, AfterAHotKeyKeysTheHostNoLongerHoldsAreReleasedAndHeldOnesStay)
{
    // A window opened by the hot key takes the key-ups; the host's key state
    // tells which keys are still down: Q still is, A no longer.
    pushKey(SDLK_q, true);
    pushKey(SDLK_a, true);
    pollEmulatorEvents(keyboard);
    ASSERT_EQ(keyboard.keys[67], 0x08);
    ASSERT_EQ(keyboard.keys[69], 0x20);

    int count = 0;
    auto* held = const_cast<Uint8*>(SDL_GetKeyboardState(&count));
    held[SDL_SCANCODE_Q] = 1;
    pushKey(SDLK_F1, true);
    pollEmulatorEvents(keyboard);
    held[SDL_SCANCODE_Q] = 0;
    EXPECT_EQ(keyboard.keys[67], 0x08);
    EXPECT_EQ(keyboard.keys[69], 0);
}

namespace {

// A hot key pressed while a text is typed waits in the queue until the
// typing ends; by then the user may have let go of AltGr, or hold it for
// another key.
struct QueuedHotKeyCase {
    const char* what;
    SDL_Keycode key;
    bool altGr;          // held while the key went down and up
    SDL_Keymod readWith; // the keyboard's modifiers when the key is read
    bool diskIn;
    bool diskProtected;
    bool paused;
    bool turbo;
};

const QueuedHotKeyCase QUEUED_HOT_KEY_CASES[] = {
    {"AltGr+F2 flips the protection of drive A", SDLK_F2, true, KMOD_NONE, true, true, false, false},
    {"AltGr+Pause switches turbo on", SDLK_PAUSE, true, KMOD_NONE, true, false, false, true},
    {"F2 ejects the disk of drive A", SDLK_F2, false, KMOD_RALT, false, false, false, false},
    {"Pause pauses", SDLK_PAUSE, false, KMOD_RALT, true, false, true, false},
};

using QueuedHotKeyTest = ActionFixture;

} // namespace

TEST_F(QueuedHotKeyTest, KeysThatWaitedForTheTypingRunTheActionOfTheAltGrTheyCameWith)
{
    const std::string disk = DskBuilder::dataFormat(true, 2).write(makeTempFolder("queued_hot_keys") + "/a.dsk");
    machine->createDiskController();
    DiskDrive& drive = *machine->drives[0];
    machine->memory.write(KEY_TABLE_ADDRESSES[machine->model], 'x');
    machine->memory.write(KEY_BUFFER_COUNT_ADDRESSES[machine->model], 0);
    for (const QueuedHotKeyCase& queued : QUEUED_HOT_KEY_CASES) {
        SCOPED_TRACE(queued.what);
        resetProgramState();
        if (drive.image)
            drive.eject();
        ASSERT_TRUE(drive.insert(disk));
        TURBO_SPEED = true;
        startAutoTyper("x", machine->keyboard, machine->memory, machine->model);
        scanKeyboard(machine->keyboard);
        pollEmulatorEvents();
        pushHotKey(queued.key, queued.altGr);
        SDL_SetModState(queued.readWith);
        // The typing, then the key that waited for it.
        const auto keyWaits = [] { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN) > 0; };
        for (int call = 0; (AUTO_TYPER || keyWaits()) && call < 20; ++call) {
            scanKeyboard(machine->keyboard);
            pollEmulatorEvents();
        }
        ASSERT_EQ(AUTO_TYPER, nullptr);
        ASSERT_FALSE(keyWaits());
        SDL_SetModState(KMOD_NONE);
        ASSERT_EQ(drive.image != nullptr, queued.diskIn);
        EXPECT_EQ(drive.image && drive.image->writeProtected, queued.diskProtected);
        EXPECT_EQ(EMULATION_PAUSED, queued.paused);
        EXPECT_EQ(TURBO_SPEED, queued.turbo);
    }
}

namespace {

using TypingGivenUpTest = ActionFixture;

} // namespace

// The CPC scans no key (a program with interrupts off for good): the typer
// gives up, which the user is told, and the keys that waited are read again.
TEST_F(TypingGivenUpTest, TyperThatGivesUpIsToldOnTheConsoleAndByTheNotice)
{
    machine->memory.write(KEY_TABLE_ADDRESSES[machine->model], 'x');
    TURBO_SPEED = true;
    startAutoTyper("xyz", machine->keyboard, machine->memory, machine->model);
    pushKey(SDLK_q, true);
    const ConsoleText console;
    for (int call = 0; AUTO_TYPER && call < KeyTranslationTables::PATIENCE_STEPS; ++call)
        pollEmulatorEvents();
    EXPECT_EQ(AUTO_TYPER, nullptr);
    EXPECT_FALSE(TURBO_SPEED);
    EXPECT_EQ(console.text.str(),
              "Typing stopped (the CPC took no key for 30 seconds, the rest of the text is not typed)\n");
    EXPECT_EQ(notice(), "Typing stopped");
    pollEmulatorEvents();
    EXPECT_EQ(machine->keyboard.keys[67], 0x08);
}

// While paused nothing else presents the picture: a window that has changed
// size (F11) or has been uncovered shows it again. Running, the next frame
// does it.
TEST_F(EventPumpTest, WhilePausedAResizedOrUncoveredWindowShowsThePictureAgain)
{
    HeadlessScreen window;
    ASSERT_TRUE(window.ready());
    SCREEN = &window.screen;
    uint32_t colour = 0x102030;
    for (const bool paused : {false, true})
        for (const Uint8 change : {SDL_WINDOWEVENT_SIZE_CHANGED, SDL_WINDOWEVENT_EXPOSED}) {
            SCOPED_TRACE(std::string(paused ? "paused, " : "running, ") + std::to_string(change));
            EMULATION_PAUSED = paused;
            window.buffer[0] = ++colour;
            SDL_Event event{};
            event.type = SDL_WINDOWEVENT;
            event.window.event = change;
            ASSERT_EQ(SDL_PushEvent(&event), 1);
            pollEmulatorEvents(keyboard);
            EXPECT_EQ(window.presentedPixel(0, 0) == colour, paused);
        }
    SCREEN = nullptr;
}

namespace {

// The keys of a text of lower-case letters, digits, blanks and line feeds,
// each pressed and released, as the user types them.
void pushTypingKeys(const std::string& text)
{
    for (const char c : text) {
        const SDL_Keycode key = c == '\n' ? SDLK_RETURN : static_cast<SDL_Keycode>(c);
        pushKey(key, true);
        pushKey(key, false);
    }
}

// The rows of the CPC's screen that hold text, without their trailing blanks.
std::vector<std::string> rowsWithText(const Machine& machine)
{
    std::istringstream text(screenText(machine));
    std::vector<std::string> rows;
    for (std::string row; std::getline(text, row);)
        if (const size_t end = row.find_last_not_of(' '); end != std::string::npos)
            rows.push_back(row.substr(0, end + 1));
    return rows;
}

} // namespace

// The keys wait in the queue until the paste has been typed, and then come
// at the pace the firmware takes them; all at once, they would each be
// pressed and released before the CPC looked.
TEST(KeysDuringTypingFirmware, KeysPressedWhileAPasteIsTypedReachBasicAfterItInTheirOrder)
{
    BootedProgram program;
    Machine& machine = *program.machine;
    int64_t now = 0;
    // The loop keeps the CPC's pace on a clock that runs as fast as the test.
    MainLoop loop(machine, &program.display.screen, [&now] { return now += 1'000'000; }, [&now](int64_t nanoseconds) {
        now += nanoseconds;
    });
    ASSERT_EQ(SDL_SetClipboardText("10 a=1\n20 b=2\n30 c=3\n"), 0);
    pushHotKey(SDLK_v, true);
    const uint64_t end = machine.cpu.elapsedMicros + 60'000'000;
    while ((!AUTO_TYPER || AUTO_TYPER->index < 3) && machine.cpu.elapsedMicros < end)
        loop.pass();
    ASSERT_NE(AUTO_TYPER, nullptr);
    pushTypingKeys("print 123\nlist\n");
    // The queue is looked at between stretches of passes: a look costs more than an instruction.
    while ((AUTO_TYPER || SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYUP) > 0) &&
           machine.cpu.elapsedMicros < end)
        for (int pass = 0; pass < 1000; ++pass)
            loop.pass();
    ASSERT_EQ(AUTO_TYPER, nullptr);
    machine.run(500'000);
    const std::vector<std::string> rows = rowsWithText(machine);
    const std::vector<std::string> typedAfter{"print 123", " 123",   "Ready",  "list",
                                              "10 a=1",    "20 b=2", "30 c=3", "Ready"};
    ASSERT_GE(rows.size(), typedAfter.size()) << screenText(machine);
    EXPECT_EQ(std::vector<std::string>(rows.end() - static_cast<std::ptrdiff_t>(typedAfter.size()), rows.end()),
              typedAfter)
        << screenText(machine);
}
