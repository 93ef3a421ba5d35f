/*
 * Checks the BASIC program hot keys through synthetic SDL events and the event pump. AltGr+R
 * reloads LAST_PROGRAM_PATH, AltGr+L loads the file chosen in a selector, and AltGr+S saves the
 * program in memory to a file. Each sets a notice, and a load puts "run\n" in AUTO_TYPER when
 * runAfterLoad is on. Refused files must name the path and the reason on the console while leaving
 * LAST_PROGRAM_PATH and AUTO_TYPER untouched. End-to-end tests boot a machine, run what was loaded
 * and compare the saved text. The last two compare a CPC 464 and a CPC 6128 on keywords that only
 * the newer BASIC has.
 */
#include "frontend/actions.h"

#include "basic/auto_typer.h"
#include "basic/basic_tokenizer.h"
#include "basic/program_loader.h"
#include "frontend/event_pump.h"
#include "osd/file_kind.h"
#include "support/action_fixture.h"
#include "support/booted_machine.h"
#include "support/booted_program.h"
#include "support/console_text.h"
#include "support/file_bytes.h"
#include "support/file_choice_script.h"
#include "support/hot_key.h"
#include "support/program_run.h"
#include "support/refused_file.h"
#include "support/temp_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <filesystem>

namespace {

// AltGr+R through the event pump, over a machine whose BASIC has HIMEM set.
class ReloadActionTest : public ActionFixture {
protected:
    void SetUp() override
    {
        ActionFixture::SetUp();
        // The loader needs BASIC's HIMEM pointer set for this model to know how much memory a
        // program may fill. The too-large case depends on this limit.
        const uint16_t himem = BASIC_POINTERS[machine->model].himem;
        machine->memory.write(himem, 0x7B);
        machine->memory.write(himem + 1, 0xA6);
    }

    void pressAltGrR()
    {
        pushAltGrKey(SDLK_r);
        // Polling once right after the push makes the action run before the test's checks.
        pollEmulatorEvents(machine->keyboard);
    }

    // Offset 4 skips the line's two-byte length and two-byte number, so it is the first token;
    // 0xBF is PRINT.
    uint8_t programByte(uint16_t offset) const { return machine->memory.basePages[0][PROGRAM_START + offset]; }
};

} // namespace

TEST_F(ReloadActionTest, AltGrRBeforeAnyLoadDoesNothing)
{
    // A marker that any load would overwrite; if it survives, nothing was loaded.
    machine->memory.write(PROGRAM_START, 0x55);
    pressAltGrR();
    EXPECT_EQ(notice(), "");
    EXPECT_EQ(programByte(0), 0x55);
    EXPECT_EQ(AUTO_TYPER, nullptr);
}

TEST_F(ReloadActionTest, AltGrRLoadsTheLastProgramAgainAndTypesRun)
{
    // Setting the path directly stands in for an earlier successful load, which is what AltGr+R
    // repeats.
    LAST_PROGRAM_PATH = makeTempFolder("reload-action") + "/reload.bas";
    writeFileText(LAST_PROGRAM_PATH, "10 PRINT 1\n");
    pressAltGrR();
    EXPECT_EQ(notice(), "Program reloaded");
    EXPECT_EQ(programByte(4), 0xBF);
    ASSERT_NE(AUTO_TYPER, nullptr);
    EXPECT_EQ(AUTO_TYPER->text, "run\n");
    EXPECT_FALSE(machine->keyboard.keys[0]);
}

TEST_F(ReloadActionTest, AltGrRAfterTheFileWentAwayReportsIt)
{
    const std::string path = makeTempFolder("reload-vanished") + "/vanished.bas";
    LAST_PROGRAM_PATH = path;
    // Captures what the action prints to the console, for the message checked below.
    const ConsoleText console;
    pressAltGrR();
    EXPECT_EQ(notice(), "Program not loaded");
    EXPECT_EQ(console.text.str(), "BASIC program not loaded: " + path + " (no such file)\n");
    EXPECT_EQ(AUTO_TYPER, nullptr);
    // The path stays set after the failed reload.
    EXPECT_EQ(LAST_PROGRAM_PATH, path);
}

namespace {

// AltGr+L and AltGr+S over a folder of BASIC files of the test's own.
class ProgramFileActionTest : public ReloadActionTest {
protected:
    SelectorFolder programs{BASIC_FILE_KIND};
    const std::string folder = programs.path;
};

} // namespace

TEST_F(ProgramFileActionTest, AltGrLLoadsTheChosenFileAndTypesRun)
{
    writeFileText(folder + "/a.bas", "10 CLS\n");
    writeFileText(folder + "/b.bas", "10 PRINT 1\n");
    pushHotKey(SDLK_l, true);
    // Entry 1 is b.bas, which comes after a.bas in the listing; the remembered path confirms the
    // choice.
    pushChooseFile(1);
    runEventPump();
    EXPECT_EQ(notice(), "Program loaded");
    EXPECT_EQ(programByte(4), 0xBF);
    EXPECT_EQ(LAST_PROGRAM_PATH, folder + "/b.bas");
    ASSERT_NE(AUTO_TYPER, nullptr);
    EXPECT_EQ(AUTO_TYPER->text, "run\n");
}

TEST_F(ProgramFileActionTest, WithRunAfterLoadOffNothingIsTyped)
{
    RUNTIME_OPTIONS.runAfterLoad = false;
    writeFileText(folder + "/b.bas", "10 PRINT 1\n");
    pushHotKey(SDLK_l, true);
    pushChooseFile(0);
    runEventPump();
    EXPECT_EQ(notice(), "Program loaded");
    EXPECT_EQ(AUTO_TYPER, nullptr);
}

TEST_F(ProgramFileActionTest, EscapeInEitherSelectorDoesNothing)
{
    writeFileText(folder + "/b.bas", "10 PRINT 1\n");
    machine->memory.write(PROGRAM_START, 0x55);
    pushHotKey(SDLK_l, true);
    // Escape cancels each selector, so nothing is loaded, written, typed or remembered.
    pushKey(SDLK_ESCAPE);
    runEventPump();
    pushHotKey(SDLK_s, true);
    pushKey(SDLK_ESCAPE);
    runEventPump();
    EXPECT_EQ(notice(), "");
    EXPECT_EQ(programByte(0), 0x55);
    EXPECT_EQ(AUTO_TYPER, nullptr);
    EXPECT_EQ(LAST_PROGRAM_PATH, "");
    EXPECT_EQ(readFileText(folder + "/b.bas"), "10 PRINT 1\n");
}

// The notices stay as they are; the console names the file and the reason.
TEST_F(ProgramFileActionTest, AProgramNotLoadedOrNotSavedIsNamedOnTheConsoleWithTheReason)
{
    std::string tooLarge;
    // 200 lines of up to 248 characters each stay under the 255-character line limit, but together
    // they exceed what fits below the HIMEM set in SetUp.
    for (int line = 1; line <= 200; ++line)
        tooLarge += std::to_string(line) + " REM " + std::string(240, 'x') + "\n";
    const struct {
        RefusedFile file;
        bool save;
        bool programWithoutEnd;
        const char* line;
        const char* notice;
    } cases[] = {
        {{"a file holding a NUL byte", Refusal::asMade, std::string("10 PRINT 1\n\0", 12),
          "holds a NUL byte: not a text file"},
         false, false, "BASIC program not loaded: ", "Program not loaded"},
        {{"a line longer than BASIC's", Refusal::asMade, "10 REM " + std::string(300, 'x') + "\n",
          "a line is longer than 255 characters"},
         false, false, "BASIC program not loaded: ", "Program not loaded"},
        {{"a program larger than BASIC's memory", Refusal::asMade, tooLarge, "the program does not fit below HIMEM"},
         false, false, "BASIC program not loaded: ", "Program not loaded"},
        {{"a folder in place of the file loaded", Refusal::folderAfterListing, "10 CLS\n", "a folder, not a file"},
         false, false, "BASIC program not loaded: ", "Program not loaded"},
        {{"a file without write permission saved over", Refusal::readOnly, "", "Permission denied"}, true, false,
         "BASIC program not saved: ", "Program not saved"},
        {{"a folder in place of the file saved over", Refusal::folderAfterListing, "", "Is a directory"}, true, false,
         "BASIC program not saved: ", "Program not saved"},
        {{"a save onto a full disk", Refusal::fullDisk, "", "File too large"}, true, false,
         "BASIC program not saved: ", "Program not saved"},
        {{"a program in memory without its end", Refusal::asMade, "",
          "the program in memory has no end: only the lines before it were written"},
         true, true, "BASIC program not saved: ", "Program not saved"},
    };
    BasicTokenizer tokenizer;
    // A stored program whose saved text is long enough that the full-disk limit stops the write.
    tokenizer.addLine(*tokenizer.tokenizeLine("10 PRINT \"longer than a full disk takes\""));
    ASSERT_TRUE(tokenizer.storeProgram(machine->memory, machine->model));
    const std::string path = folder + "/chosen.bas";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file.what);
        // A first line that would run past the top of memory.
        if (c.programWithoutEnd)
            machine->memory.basePages[0][PROGRAM_START + 1] = 0xFF;
        // Clears the previous case's notice, so each case checks only the notice it produced.
        screen->message.reset();
        const std::string told = consoleOfRefusal(c.file, path, [&] {
            EXPECT_TRUE(pressHotKeyStaged(c.save ? SDLK_s : SDLK_l, true, chooseRefusedFile(c.file, path, c.save)));
        });
        // For example: "BASIC program not loaded: <path> (a line is longer than 255 characters)"
        // followed by a newline.
        EXPECT_EQ(told, c.line + path + " (" + c.file.reason + ")\n");
        EXPECT_EQ(notice(), c.notice);
    }
    // No refusal, whether of a load or a save, may set the remembered path or queue a run.
    EXPECT_EQ(LAST_PROGRAM_PATH, "");
    EXPECT_EQ(AUTO_TYPER, nullptr);
}

TEST(ProgramFileActionsEndToEnd, AltGrLRunsTheLoadedProgramAndAltGrSSavesItBack)
{
    BootedProgram program;
    const SelectorFolder programs(BASIC_FILE_KIND);
    const std::string& folder = programs.path;
    writeFileText(folder + "/demo.bas", "10 A=6*7\n20 PRINT \"loaded\";A\n");
    Machine& machine = *program.machine;
    pushHotKey(SDLK_l, true);
    pushChooseFile(0);
    runEventPump();
    EXPECT_EQ(program.notice(), "Program loaded");
    ASSERT_TRUE(program.runWhileTyping());
    ASSERT_TRUE(runUntilReady(machine));
    // The loaded program prints "loaded" and then A, which is 6*7, so the screen must show "loaded
    // 42".
    EXPECT_NE(screenText(machine).find("loaded 42"), std::string::npos) << screenText(machine);

    // Typed with a blank, which BASIC keeps and the saver prints as it is.
    typeText(machine, "30 print \"typed\"\n");
    pushHotKey(SDLK_s, true);
    pushNewFile("saved");
    runEventPump();
    EXPECT_EQ(program.notice(), "Program saved");
    // The file's lines come back without a blank after PRINT, as LIST shows them, while the typed
    // line keeps its blank. Every line ends in CR LF.
    EXPECT_EQ(readFileText(folder + "/saved.bas"), "10 A=6*7\r\n20 PRINT\"loaded\";A\r\n30 PRINT \"typed\"\r\n");
}

using ProgramFileActionsRealWindow = RealWindowTest;

TEST_F(ProgramFileActionsRealWindow, AltGrLLoadsAndRunsAndAltGrSSaves)
{
    writeFile("bas/demo.bas", "10 PRINT \"LOADED\";6*7\n");
    ASSERT_NO_FATAL_FAILURE(start({"-6128"}));
    press({"AltGr+l", "Down", "Return"});
    EXPECT_TRUE(showsNotice("Program loaded"));
    EXPECT_TRUE(shows("LOADED 42"));
    press({"AltGr+s", "F2", "c", "o", "p", "y", "Return", "Return"});
    EXPECT_TRUE(showsNotice("Program saved"));
    // The save lands beside the loaded file in the bas folder, with the file name typed as "copy".
    EXPECT_EQ(readFileText(folder + "/bas/copy.bas"), "10 PRINT\"LOADED\";6*7\r\n");
}

namespace {

// Words of the CPC 6128's BASIC that the CPC 464's lacks, a number after one,
// and a line that mixes them with BASIC 1.0's own, in the form LIST gives.
const std::string NEWER_KEYWORDS = "10 FRAME\r\n20 CURSOR 1\r\n30 GRAPHICS PEN 1:MASK 9:PRINT\"ok\";DERR\r\n";

// How often the text stands on the CPC's screen.
int timesShown(const Machine& machine, const std::string& text)
{
    const std::string screen = screenText(machine);
    int count = 0;
    // Searching again from at + 1 counts every occurrence, including ones that overlap.
    for (std::size_t at = screen.find(text); at != std::string::npos; at = screen.find(text, at + 1))
        ++count;
    return count;
}

// AltGr+L of the file, run after load; then AltGr+S of the program.
std::string loadRunAndSave(BootedProgram& program, const std::string& folder)
{
    writeFileText(folder + "/newer.bas", NEWER_KEYWORDS);
    pushHotKey(SDLK_l, true);
    pushChooseFile(0);
    runEventPump();
    EXPECT_EQ(program.notice(), "Program loaded");
    EXPECT_TRUE(program.runWhileTyping());
    pushHotKey(SDLK_s, true);
    pushNewFile("saved");
    runEventPump();
    EXPECT_EQ(program.notice(), "Program saved");
    return readFileText(folder + "/saved.bas");
}

} // namespace

// The CPC 464 stores the words its BASIC lacks as names: LIST shows them as
// they were typed, and RUN stops at the first with one "Syntax error", after
// which BASIC answers again. The CPC 6128 runs the same file.
TEST(ProgramFileActionsEndToEnd, OnACpc464TheWordsItsBasicLacksListAsTypedAndARunStopsOnce)
{
    BootedProgram program(0);
    const SelectorFolder programs(BASIC_FILE_KIND);
    Machine& machine = *program.machine;
    // The CPC 464 keeps the words its BASIC lacks as names and lists them as typed, so saving
    // writes back the same text.
    EXPECT_EQ(loadRunAndSave(program, programs.path), NEWER_KEYWORDS);
    ASSERT_TRUE(runUntilShown(machine, "Syntax error in 10"));
    // BASIC offers the line for editing; Return stores it as it stands.
    typeText(machine, "\n");
    EXPECT_EQ(enter(machine, "list"), "10 FRAME\n20 CURSOR 1\n30 GRAPHICS PEN 1:MASK 9:PRINT\"ok\";DERR\n");
    EXPECT_EQ(timesShown(machine, "Syntax error"), 1) << screenText(machine);
    EXPECT_EQ(enter(machine, "print 6*7"), " 42\n");
}

TEST(ProgramFileActionsEndToEnd, OnACpc6128TheSameFileHoldsItsKeywordsAndRuns)
{
    BootedProgram program(5);
    const SelectorFolder programs(BASIC_FILE_KIND);
    Machine& machine = *program.machine;
    EXPECT_EQ(loadRunAndSave(program, programs.path), NEWER_KEYWORDS);
    ASSERT_TRUE(runUntilReady(machine));
    EXPECT_NE(screenText(machine).find("ok 0"), std::string::npos) << screenText(machine);
    // No error message of any kind appears on the 6128's screen.
    EXPECT_EQ(timesShown(machine, "error"), 0) << screenText(machine);
    // FRAME and CURSOR as their tokens.
    EXPECT_EQ(ramBytes(machine, BASIC_START + 4, 2), (std::vector<uint8_t>{0xE0, 0x00}));
    EXPECT_EQ(ramBytes(machine, BASIC_START + 10, 3), (std::vector<uint8_t>{0xE1, 0x0F, 0x00}));
    EXPECT_EQ(enter(machine, "list"), "10 FRAME\n20 CURSOR 1\n30 GRAPHICS PEN 1:MASK 9:PRINT\"ok\";DERR\n");
}
