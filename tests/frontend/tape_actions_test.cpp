/*
 * Tests the tape deck's hot-key actions: keys pressed with no tape, Play, Record and Pause set
 * from given starting states, write protection, moving by one block or to an end, ejecting, and
 * inserting or refusing files through the selector. The fixture writes tapes built from numbered
 * pause blocks into a selector folder and inserts them straight into the deck. It reads the deck's
 * three keys back as a three-character string, so each case states its before and after states
 * compactly. The last tests boot a CPC 464 program, or run the program in a real window, and load
 * a two-block program with run"" and Play.
 */
#include "frontend/actions.h"

#include "osd/file_kind.h"
#include "storage/tape.h"
#include "support/action_fixture.h"
#include "support/booted_machine.h"
#include "support/booted_program.h"
#include "support/cpc_tape.h"
#include "support/file_bytes.h"
#include "support/file_choice_script.h"
#include "support/hot_key.h"
#include "support/program_run.h"
#include "support/refused_file.h"
#include "support/tape_builder.h"
#include "support/temp_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

// One action's key: a name used only in failure traces, the SDL key, and whether AltGr is held.
// One key code serves two actions told apart by altGr alone, e.g. F6 is Play and AltGr+F6 is
// Record.
struct HotKey {
    const char* name;
    SDL_Keycode key;
    bool altGr;
};

const HotKey PLAY{"F6", SDLK_F6, false};
const HotKey RECORD{"AltGr+F6", SDLK_F6, true};
const HotKey PAUSE{"F7", SDLK_F7, false};
const HotKey STOP{"AltGr+F7", SDLK_F7, true};
const HotKey PROTECT{"AltGr+F5", SDLK_F5, true};
const HotKey REWIND_ONE{"Home", SDLK_HOME, false};
const HotKey REWIND{"AltGr+Home", SDLK_HOME, true};
const HotKey WIND_ONE{"End", SDLK_END, false};
const HotKey WIND{"AltGr+End", SDLK_END, true};

// All nine deck actions that need a tape. Plain F5 is left out because without a tape it opens the
// selector rather than reporting an empty deck.
const HotKey DECK_KEYS[] = {PROTECT, PLAY, RECORD, PAUSE, STOP, REWIND_ONE, REWIND, WIND_ONE, WIND};
const HotKey POSITION_KEYS[] = {REWIND_ONE, REWIND, WIND_ONE, WIND};

// The deck of MACHINE driven through its hot keys.
class TapeActionsTest : public ActionFixture {
protected:
    // Members initialise in declaration order, so tapes must stay above folder, which copies its
    // path.
    SelectorFolder tapes{TAPE_FILE_KIND};
    const std::string folder = tapes.path;

    TapeDeck& deck() { return machine->tapeDeck; }

    void press(const HotKey& key) { pressHotKey(key.key, key.altGr); }

    // A tape of the given number of blocks in the deck.
    Tape& insertTape(int blocks)
    {
        // One pause block per count, numbered 1 to blocks, so block positions and counts in the
        // notices match the argument.
        TapeBuilder builder;
        for (int i = 0; i < blocks; ++i)
            builder.pause(static_cast<uint16_t>(i + 1));
        writeFileBytes(folder + "/tape.cdt", builder.bytes());
        // The test cases below rely on this insertion succeeding.
        EXPECT_TRUE(deck().insert(folder + "/tape.cdt"));
        return *deck().tape;
    }

    void setKeys(bool play, bool record, bool paused)
    {
        deck().play = play;
        deck().record = record;
        deck().paused = paused;
    }
    // Encodes the keys as play, record, paused, e.g. play with pause held gives "P-=". setKeys
    // decodes the same letters in the table-driven tests.
    std::string keys() const
    {
        const TapeDeck& d = machine->tapeDeck;
        return std::string(d.play ? "P" : "-") + (d.record ? "R" : "-") + (d.paused ? "=" : "-");
    }
};

} // namespace

TEST_F(TapeActionsTest, EveryDeckKeyWithoutATapeOnlySaysSo)
{
    for (const HotKey& key : DECK_KEYS) {
        SCOPED_TRACE(key.name);
        // Clears the previous key's notice so each key must show its own message.
        screen->message.reset();
        press(key);
        EXPECT_EQ(notice(), "No cassette inserted");
        EXPECT_EQ(keys(), "---");
    }
}

// Record releases Play and Play releases Record, while the pause key survives both. Pause toggles:
// from "-R=" it is released with "Pause not pressed". Stop clears all three keys.
TEST_F(TapeActionsTest, DeckKeysSetPlayRecordAndPauseAsTheDeckHasThem)
{
    insertTape(3);
    const struct {
        HotKey key;
        const char* before;
        const char* after;
        const char* notice;
    } cases[] = {
        {PLAY, "---", "P--", "Play pressed"},
        {PLAY, "-R=", "P-=", "Play pressed"},
        {RECORD, "P--", "-R-", "Record pressed"},
        {RECORD, "P-=", "-R=", "Record pressed"},
        {PAUSE, "P--", "P-=", "Pause pressed"},
        {PAUSE, "-R=", "-R-", "Pause not pressed"},
        {STOP, "P-=", "---", "Cassette stopped"},
        {STOP, "-R-", "---", "Cassette stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.key.name) + " from " + c.before);
        // Turns the "before" string back into the three flags, character by character.
        setKeys(c.before[0] == 'P', c.before[1] == 'R', c.before[2] == '=');
        press(c.key);
        EXPECT_EQ(keys(), c.after);
        EXPECT_EQ(notice(), c.notice);
    }
}

TEST_F(TapeActionsTest, RecordOnAProtectedTapeLeavesTheKeysAsTheyWere)
{
    Tape& tape = insertTape(1);
    press(PROTECT);
    EXPECT_TRUE(tape.writeProtected);
    EXPECT_EQ(notice(), "Cassette protected");
    // Play with pause held, so the refused Record can be seen leaving both keys untouched.
    setKeys(true, false, true);
    press(RECORD);
    EXPECT_EQ(notice(), "Cassette protected");
    EXPECT_EQ(keys(), "P-=");
    // PROTECT toggles, so a second press removes the protection and Record is accepted again.
    press(PROTECT);
    EXPECT_FALSE(tape.writeProtected);
    EXPECT_EQ(notice(), "Cassette unprotected");
    press(RECORD);
    EXPECT_EQ(notice(), "Record pressed");
}

// The track shown is currentBlock + 1 over the block count, so the position past the last block
// reads 13/12. Winding two blocks first gives REWIND somewhere to move from. REWIND_ONE at block 0
// stays at block 0. atEnd only turns true on a WIND_ONE pressed while already past the last block,
// which leaves the block unchanged.
TEST_F(TapeActionsTest, PositionKeysMoveByOneBlockOrToAnEndAndShowTheTrack)
{
    Tape& tape = insertTape(12);
    tape.windOneBlock();
    tape.windOneBlock();
    const struct {
        HotKey key;
        const char* notice;
        uint32_t block;
        bool atEnd;
    } steps[] = {
        {REWIND, "Cassette track 1/12", 0, false},
        {REWIND_ONE, "Cassette track 1/12", 0, false},
        {WIND_ONE, "Cassette track 2/12", 1, false},
        {WIND, "Cassette track 13/12", 12, false},
        {REWIND_ONE, "Cassette track 12/12", 11, false},
        {WIND_ONE, "Cassette track 13/12", 12, false},
        {WIND_ONE, "Cassette track 13/12", 12, true},
        {REWIND, "Cassette track 1/12", 0, false},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(std::string(step.key.name) + " to " + step.notice);
        press(step.key);
        EXPECT_EQ(notice(), step.notice);
        EXPECT_EQ(tape.currentBlock, step.block);
        EXPECT_EQ(tape.atEnd, step.atEnd);
    }
}

// After 256 winds currentBlock is 256; WIND_ONE makes it 257 and shows 258, so a track number kept
// in one byte would fail here.
TEST_F(TapeActionsTest, TrackNumbersPastTwoHundredAndFiftyFiveAreShownWhole)
{
    Tape& tape = insertTape(300);
    for (int i = 0; i < 256; ++i)
        tape.windOneBlock();
    press(WIND_ONE);
    EXPECT_EQ(notice(), "Cassette track 258/300");
    press(WIND);
    EXPECT_EQ(notice(), "Cassette track 301/300");
}

// Four keys from each of four states, sixteen cases, and every one must leave "---".
TEST_F(TapeActionsTest, EveryPositionKeyReleasesPlayRecordAndPause)
{
    insertTape(4);
    const char* const states[] = {"P-=", "-R-", "P--", "--="};
    for (const HotKey& key : POSITION_KEYS)
        for (const char* state : states) {
            SCOPED_TRACE(std::string(key.name) + " from " + state);
            setKeys(state[0] == 'P', state[1] == 'R', state[2] == '=');
            press(key);
            EXPECT_EQ(keys(), "---");
        }
}

TEST_F(TapeActionsTest, F5EjectsTheTapeAndReleasesTheKeys)
{
    insertTape(2);
    setKeys(true, false, true);
    // The same key code as PROTECT without AltGr; with a tape in the deck it ejects rather than
    // opening the selector.
    press({"F5", SDLK_F5, false});
    EXPECT_EQ(notice(), "Cassette ejected");
    EXPECT_EQ(deck().tape, nullptr);
    EXPECT_EQ(keys(), "---");
}

// Index 1 of the listing is expected to be b.cdt; its two blocks distinguish it from a.cdt.
TEST_F(TapeActionsTest, F5InsertsTheTapeChosenInTheSelector)
{
    writeFileBytes(folder + "/a.cdt", TapeBuilder().pause(1).bytes());
    writeFileBytes(folder + "/b.cdt", TapeBuilder().pause(1).pause(2).bytes());
    pushHotKey(SDLK_F5);
    pushChooseFile(1);
    runEventPump();
    EXPECT_EQ(notice(), "Cassette inserted");
    ASSERT_NE(deck().tape, nullptr);
    EXPECT_EQ(deck().tape->fileName, folder + "/b.cdt");
    EXPECT_EQ(deck().tape->blockCount(), 2u);
}

// Escape cancels the selector: no notice at all, and the deck stays empty.
TEST_F(TapeActionsTest, EscapeInTheTapeSelectorShowsNothingAndInsertsNothing)
{
    writeFileBytes(folder + "/a.cdt", TapeBuilder().pause(1).bytes());
    pushHotKey(SDLK_F5);
    pushKey(SDLK_ESCAPE);
    runEventPump();
    EXPECT_EQ(notice(), "");
    EXPECT_EQ(deck().tape, nullptr);
}

TEST_F(TapeActionsTest, AFileThatIsNoTapeIsRefusedAndTheDeckStaysEmpty)
{
    const std::string text = "not a tape, whatever its name says\n";
    writeFileText(folder + "/notes.cdt", text);
    pushHotKey(SDLK_F5);
    pushChooseFile(0);
    runEventPump();
    EXPECT_EQ(notice(), "Not valid file");
    EXPECT_EQ(deck().tape, nullptr);
    // Refusing the file leaves its contents unchanged.
    EXPECT_EQ(readFileText(folder + "/notes.cdt"), text);
}

// The notice stays as it is; the console names the file and the reason.
TEST_F(TapeActionsTest, ATapeNotInsertedIsNamedOnTheConsoleWithTheReason)
{
    // A valid one-block tape, used where the refusal comes from the file vanishing or turning into
    // a folder after the listing rather than from its bytes.
    const std::vector<uint8_t> bytes = TapeBuilder().pause(1).bytes();
    const std::string tape(bytes.begin(), bytes.end());
    const RefusedFile cases[] = {
        {"a text file", Refusal::asMade, "not a tape\n", "not a valid tape image"},
        {"a tape gone before it is inserted", Refusal::goneAfterListing, tape, "no such file"},
        {"a folder put in the tape's place", Refusal::folderAfterListing, tape, "a folder, not a file"},
    };
    const std::string path = folder + "/chosen.cdt";
    for (const RefusedFile& c : cases) {
        SCOPED_TRACE(c.what);
        screen->message.reset();
        // Returns what went to the console while the lambda presses F5 and answers the selector
        // with the staged refusal. The line names the path and the case's reason.
        const std::string told = consoleOfRefusal(
            c, path, [&] { EXPECT_TRUE(pressHotKeyStaged(SDLK_F5, false, chooseRefusedFile(c, path, false))); });
        EXPECT_EQ(told, "Tape image not loaded: " + path + " (" + c.reason + ")\n");
        EXPECT_EQ(notice(), "Not valid file");
        EXPECT_EQ(deck().tape, nullptr);
    }
}

// A new file named in the selector becomes an empty, unprotected tape, so Record is accepted
// straight away.
TEST_F(TapeActionsTest, BlankTapeMadeInTheSelectorIsInsertedAndTakesARecording)
{
    pushHotKey(SDLK_F5);
    pushNewFile("blank");
    runEventPump();
    EXPECT_EQ(notice(), "Cassette inserted");
    ASSERT_NE(deck().tape, nullptr);
    EXPECT_EQ(deck().tape->fileName, folder + "/blank.cdt");
    EXPECT_EQ(deck().tape->blockCount(), 0u);
    EXPECT_FALSE(deck().tape->writeProtected);
    press(RECORD);
    EXPECT_EQ(notice(), "Record pressed");
}

TEST(TapeActionsEndToEnd, TapeChosenWithF5LoadsWithRunQuoteAndPlay)
{
    constexpr uint8_t CPC464_ENGLISH = 0;
    BootedProgram program(CPC464_ENGLISH);
    Machine& machine = *program.machine;
    const TwoBlockProgram tapeProgram = twoBlockProgram("DATASUM");
    // The program must exceed one tape block, so loading it needs the second block, checked by the
    // "block 2" message below.
    ASSERT_GT(tapeProgram.file.contents.size(), CPC_TAPE_BLOCK_SIZE);
    const SelectorFolder tapes(TAPE_FILE_KIND);
    writeFileBytes(tapes.path + "/datasum.cdt", cpcTape(tapeProgram.file, CPC_2000_BAUD));
    pushHotKey(SDLK_F5);
    pushChooseFile(0);
    runEventPump();
    EXPECT_EQ(program.notice(), "Cassette inserted");

    // run"" loads the first program on the tape, and the firmware then waits for Play and a key.
    typeText(machine, "run\"\"\n");
    ASSERT_TRUE(runUntilShown(machine, "Press PLAY then any key:")) << screenText(machine);
    program.pressKey(SDLK_F6, false);
    EXPECT_EQ(program.notice(), "Play pressed");
    typeText(machine, " ");
    ASSERT_TRUE(runUntilShown(machine, tapeProgram.printed, 60'000'000)) << screenText(machine);
    EXPECT_NE(screenText(machine).find("Loading DATASUM block 2"), std::string::npos) << screenText(machine);
}

using TapeActionsRealWindow = RealWindowTest;

// The tape comes from the -t command-line option instead of the selector.
TEST_F(TapeActionsRealWindow, TapeGivenWithMinusTLoadsWithRunQuoteAndF6)
{
    const TwoBlockProgram tapeProgram = twoBlockProgram("DATASUM");
    writeFileBytes(folder + "/datasum.cdt", cpcTape(tapeProgram.file, CPC_2000_BAUD));
    ASSERT_NO_FATAL_FAILURE(start({"-464", "-t", "datasum.cdt"}));
    // The CPC's quote is Shift and 2, wherever the host has it.
    press({"r", "u", "n", "shift+2", "shift+2", "Return"});
    ASSERT_TRUE(shows("PLAY"));
    press({"F6"});
    EXPECT_TRUE(showsNotice("Play pressed"));
    press({"space"});
    EXPECT_TRUE(shows(tapeProgram.printed)) << run->err();
}

// The command typed at start-up (in turbo), a tape whose first pilot comes
// at once, and a user who takes a second between Play and the key.
TEST_F(TapeActionsRealWindow, TapeWithoutSilenceInFrontLoadsAfterTheTypedRunQuote)
{
    const TwoBlockProgram tapeProgram = twoBlockProgram("DATASUM");
    // The trailing 0 builds the tape with no silence in front of the first pilot.
    writeFileBytes(folder + "/datasum.cdt", cpcTape(tapeProgram.file, CPC_2000_BAUD, 0));
    ASSERT_NO_FATAL_FAILURE(start({"-464", "-t", "datasum.cdt", "-p", "run\"\"\r"}));
    ASSERT_TRUE(shows("PLAY"));
    press({"F6"});
    EXPECT_TRUE(showsNotice("Play pressed"));
    // The pause between Play and the key is the delay the test is about.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    press({"space"});
    EXPECT_TRUE(shows(tapeProgram.printed)) << run->err();
}

TEST_F(TapeActionsRealWindow, F5InsertsTheTapeChosenInTheSelector)
{
    std::filesystem::create_directories(folder + "/tapes");
    writeFileBytes(folder + "/tapes/three.cdt", TapeBuilder().pause(1).pause(2).pause(3).bytes());
    ASSERT_NO_FATAL_FAILURE(start({"-464"}));
    // The selector's first row is "..", so Down moves to three.cdt before Return chooses it.
    press({"F5", "Down", "Return"});
    EXPECT_TRUE(showsNotice("Cassette inserted"));
    // End winds one block, from track 1 to 2 of 3.
    press({"End"});
    EXPECT_TRUE(showsNotice("Cassette track 2/3"));
}
