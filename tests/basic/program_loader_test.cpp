/*
 * Tests loading BASIC text files into the emulated RAM where the machine's BASIC keeps its
 * program. LoaderTest writes text into a temporary folder and calls loadProgram on a bare Memory,
 * then reads the stored lines and the pointer words at each model's BASIC_POINTERS.
 * ProgramFileTest goes through loadProgramFile and reloadProgramFile on a Machine; these also set
 * the shared LAST_PROGRAM_PATH and AUTO_TYPER and print skipped lines to the console. Shared state
 * is reset in SetUp and TearDown so each test starts with no remembered path and no pending
 * typing. The last test boots real firmware and checks that a loaded program lists, runs and saves
 * back unchanged.
 */
#include "basic/program_loader.h"

#include "basic/auto_typer.h"
#include "basic/basic_tokenizer.h"
#include "basic/program_saver.h"
#include "frontend/key_actions.h"
#include "support/booted_machine.h"
#include "support/console_text.h"
#include "support/fifo_release.h"
#include "support/file_bytes.h"
#include "support/program_state.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

using Bytes = std::vector<uint8_t>;

// The himem value that SetUp writes for the 464 and the 6128 so that ordinary programs fit; the
// himem tests overwrite it.
constexpr uint16_t HIMEM_6128 = 0xA67B;

// The bytes of a machine's base RAM, where BASIC keeps its program.
Bytes bytesAt(const Memory& memory, uint16_t from, uint16_t count)
{
    // Reads one byte at a time through Memory::read, with the address cast to 16 bits so it wraps
    // past 0xFFFF; a count of 0xFFFF covers every address except 0xFFFF itself.
    Bytes out;
    for (uint16_t i = 0; i < count; ++i) {
        uint8_t byte = 0;
        memory.read(static_cast<uint16_t>(from + i), byte);
        out.push_back(byte);
    }
    return out;
}

std::string repeated(const std::string& text, int count)
{
    // Concatenates text count times; a count of 0 or less gives "".
    std::string out;
    for (int i = 0; i < count; ++i)
        out += text;
    return out;
}

uint16_t wordAt(const Memory& memory, uint16_t address)
{
    // Words are stored low byte first, so the bytes 0x79, 0x01 give 0x0179.
    const Bytes bytes = bytesAt(memory, address, 2);
    return static_cast<uint16_t>(bytes[0] | bytes[1] << 8);
}

class LoaderTest : public ::testing::Test {
protected:
    // One Memory serves every load within a test, so a later load sees whatever an earlier load
    // left behind.
    Memory memory;
    std::string folder;

    void SetUp() override
    {
        // Global program state is cleared before anything else, and himem is written before any
        // load.
        resetProgramState();
        folder = makeTempFolder("basic-loader");
        for (const int32_t model : {CPC464, CPC6128})
            setHimem(model, HIMEM_6128);
    }
    void TearDown() override { resetProgramState(); }

    std::string file(const std::string& name, const std::string& text)
    {
        // Each call overwrites the file of that name, so a name can be reused within a test.
        writeFileText(folder + "/" + name, text);
        return folder + "/" + name;
    }

    void setHimem(int32_t model, uint16_t himem)
    {
        // Himem is stored low byte first at the model's himem address.
        memory.write(BASIC_POINTERS[model].himem, static_cast<uint8_t>(himem));
        memory.write(BASIC_POINTERS[model].himem + 1, static_cast<uint8_t>(himem >> 8));
    }

    bool load(const std::string& text, int32_t model = CPC6128)
    {
        // Each call makes a new tokenizer, so one load starts from a different tokenizer than the
        // load before it.
        BasicTokenizer tokenizer;
        return tokenizer.loadProgram(file("load.bas", text), memory, model);
    }

    // The lines from &0170 up to the end marker.
    Bytes program()
    {
        // The end pointer is read from the CPC6128 slot, which also matches the 664, since both
        // share the same programEnd address.
        const uint16_t end = wordAt(memory, BASIC_POINTERS[CPC6128].programEnd);
        // The length is end minus PROGRAM_START: after "10 PRINT 1" that is 0x0179 - 0x0170 = 9
        // bytes, the line plus its two-byte end marker.
        return bytesAt(memory, PROGRAM_START, static_cast<uint16_t>(end - PROGRAM_START));
    }
};

} // namespace

TEST_F(LoaderTest, OneLineProgramLandsAtItsPlaceWithItsPointersOnEachModel)
{
    for (const int32_t model : {CPC6128, CPC464}) {
        SCOPED_TRACE(model);
        // Both models load into the same fixture memory, and each load rewrites the first line.
        ASSERT_TRUE(load("10 PRINT 1\n", model));
        // 07 00 is the 7-byte line, 0A 00 is the number 10, then come the tokens and the line's
        // closing 00; the final 00 00 is the zero-length marker that ends the program.
        EXPECT_EQ(bytesAt(memory, PROGRAM_START, 9), (Bytes{0x07, 0x00, 0x0A, 0x00, 0xBF, 0x0F, 0x00, 0x00, 0x00}));
        // End of the program, then the variables, arrays and free memory after it.
        for (uint16_t pointer = 0; pointer < 4; ++pointer)
            EXPECT_EQ(wordAt(memory, static_cast<uint16_t>(BASIC_POINTERS[model].programEnd + 2 * pointer)), 0x0179);
    }
    // These pin the pointer addresses; the 664 and the 6128 share one.
    EXPECT_EQ(BASIC_POINTERS[CPC464].programEnd, 0xAE83);
    EXPECT_EQ(BASIC_POINTERS[CPC664].programEnd, 0xAE66);
    EXPECT_EQ(BASIC_POINTERS[CPC6128].programEnd, 0xAE66);
}

TEST_F(LoaderTest, LinesAreStoredInOrderAndTheLastOfOneNumberWins)
{
    ASSERT_TRUE(load("20 END\n10 PRINT 1\n20 STOP\n"));
    EXPECT_EQ(program(), (Bytes{0x07, 0x00, 0x0A, 0x00, 0xBF, 0x0F, 0x00, 0x06, 0x00, 0x14, 0x00, 0xCE, 0x00, 0x00, 0x00}));
}

TEST_F(LoaderTest, LineEndsAndByteOrderMarkReadAsAUserExpects)
{
    ASSERT_TRUE(load("10 PRINT 1\n20 END\n"));
    // The LF-only load is the reference that every variant must match.
    const Bytes expected = program();
    for (const char* text : {"10 PRINT 1\r\n20 END\r\n", "10 PRINT 1\r20 END\r", "10 PRINT 1\n20 END",
                             "\xEF\xBB\xBF" "10 PRINT 1\n20 END\n", "10 PRINT 1\r\n\r\n\n20 END\r\n"}) {
        SCOPED_TRACE(text);
        ASSERT_TRUE(load(text));
        EXPECT_EQ(program(), expected);
    }
}

TEST_F(LoaderTest, FileWithoutNumberedLinesStoresAnEmptyProgram)
{
    for (const char* text : {"", "PRINT 1\nhello\n"}) {
        // A real program is loaded first, so an empty result proves the next load overwrote it.
        ASSERT_TRUE(load("10 PRINT 1\n"));
        ASSERT_TRUE(load(text));
        EXPECT_EQ(bytesAt(memory, PROGRAM_START, 2), (Bytes{0, 0}));
        // 0x0172 is PROGRAM_START + 2, just past the zero-length marker at the start.
        EXPECT_EQ(wordAt(memory, BASIC_POINTERS[CPC6128].programEnd), 0x0172);
    }
}

TEST_F(LoaderTest, RefusedFilesLeaveMemoryAsItWas)
{
    ASSERT_TRUE(load("10 PRINT \"old\"\n"));
    // A snapshot of addresses 0 to 0xFFFE, compared after each refusal.
    const Bytes before = bytesAt(memory, 0, 0xFFFF);

    // This line is exactly MAX_LINE_CHARACTERS long; the final load accepts it, while one extra
    // 'x' is refused.
    const std::string longest = "10 REM" + std::string(MAX_LINE_CHARACTERS - 6, 'x');
    const std::vector<std::string> refused = {
        longest + "x\n20 END\n", // one character more than BASIC takes
        "10 b=" + repeated("a+", 70) + "a\n", // fine as text, too many tokens
        "10 PRINT 1\n20 PRINT \"a" + std::string(1, '\0') + "b\"\n",
    };
    for (const std::string& text : refused) {
        BasicTokenizer tokenizer;
        // Each refused file goes through a new tokenizer and must fail without writing anything.
        const std::string path = file("refused.bas", text);
        EXPECT_FALSE(tokenizer.loadProgram(path, memory, CPC6128)) << text;
        EXPECT_EQ(bytesAt(memory, 0, 0xFFFF), before);
    }
    BasicTokenizer tokenizer;
    // A missing file, an empty path and a directory are all refused, and memory stays the same.
    EXPECT_FALSE(tokenizer.loadProgram(folder + "/no-such-file.bas", memory, CPC6128));
    EXPECT_FALSE(tokenizer.loadProgram("", memory, CPC6128));
    EXPECT_FALSE(tokenizer.loadProgram(folder, memory, CPC6128));
    EXPECT_EQ(bytesAt(memory, 0, 0xFFFF), before);

    // The longest line alone is accepted, so the first refusal came from its one extra character.
    EXPECT_TRUE(load(longest + "\n"));
}

TEST_F(LoaderTest, ProgramAboveHimemIsRefused)
{
    // 10 PRINT 1 ends with its marker at &0177 and &0178.
    setHimem(CPC6128, 0x0177);
    // "5 END" gives memory a known state that the refused load must leave untouched.
    ASSERT_TRUE(load("5 END\n"));
    const Bytes before = bytesAt(memory, 0, 0xFFFF);
    // With himem at 0x0177, the marker's second byte at 0x0178 lies above it, so the load is
    // refused.
    EXPECT_FALSE(load("10 PRINT 1\n"));
    EXPECT_EQ(bytesAt(memory, 0, 0xFFFF), before);
    // At 0x0178 the whole program, marker included, fits.
    setHimem(CPC6128, 0x0178);
    EXPECT_TRUE(load("10 PRINT 1\n"));

    // A program as large as memory never wraps to &0000.
    setHimem(CPC6128, 0xFFFF);
    std::string huge;
    // 400 lines of over 200 characters each come to more than 65536 bytes, so an unchecked end
    // address would wrap.
    for (int line = 1; line <= 400; ++line)
        huge += std::to_string(line) + " REM" + std::string(200, 'x') + "\n";
    EXPECT_FALSE(load(huge));
}

class ProgramFileTest : public LoaderTest {
protected:
    // The Machine has memory separate from the fixture's, so SetUp writes its himem directly,
    // since setHimem only touches the fixture's memory.
    Machine machine;

    void SetUp() override
    {
        LoaderTest::SetUp();
        machine.model = CPC6128;
        machine.memory.write(BASIC_POINTERS[CPC6128].himem, static_cast<uint8_t>(HIMEM_6128));
        machine.memory.write(BASIC_POINTERS[CPC6128].himem + 1, static_cast<uint8_t>(HIMEM_6128 >> 8));
    }
};

TEST_F(ProgramFileTest, LoadRemembersThePathAndTypesRunWhenTheOptionIsOn)
{
    const std::string path = file("typed.bas", "10 PRINT 1\n");
    // A successful load returns "Program loaded" and remembers the path.
    EXPECT_EQ(loadProgramFile(machine, path), "Program loaded");
    EXPECT_EQ(LAST_PROGRAM_PATH, path);
    ASSERT_NE(AUTO_TYPER, nullptr);
    // With the options reset, a load queues "run\n" on AUTO_TYPER.
    EXPECT_EQ(AUTO_TYPER->text, "run\n");

    // The typer is cleared so the reload's effect on it can be seen.
    AUTO_TYPER.reset();
    RUNTIME_OPTIONS.runAfterLoad = false;
    TURBO_SPEED = true;
    // Reload uses LAST_PROGRAM_PATH; with runAfterLoad off it types nothing and leaves TURBO_SPEED
    // as it was set.
    EXPECT_EQ(reloadProgramFile(machine), "Program reloaded");
    EXPECT_EQ(AUTO_TYPER, nullptr);
    EXPECT_TRUE(TURBO_SPEED);
}

TEST_F(ProgramFileTest, FailedLoadsChangeNeitherThePathNorTheMachine)
{
    // Before any load there is no path, so reload returns an empty string.
    EXPECT_EQ(reloadProgramFile(machine), "");
    EXPECT_EQ(loadProgramFile(machine, folder + "/missing.bas"), "Program not loaded");
    EXPECT_EQ(LAST_PROGRAM_PATH, "");
    EXPECT_EQ(AUTO_TYPER, nullptr);

    const std::string path = file("gone.bas", "10 END\n");
    ASSERT_EQ(loadProgramFile(machine, path), "Program loaded");
    AUTO_TYPER.reset();
    // Deleting the file after a load makes reload fail, but the remembered path is kept.
    std::filesystem::remove(path);
    EXPECT_EQ(reloadProgramFile(machine), "Program not loaded");
    EXPECT_EQ(LAST_PROGRAM_PATH, path);
    EXPECT_EQ(AUTO_TYPER, nullptr);
}

// The lines a load passes over are named by their place in the file (line
// feeds, CR LF and lone CRs each end one); lines of blanks are not named.
TEST_F(ProgramFileTest, LinesTheLoadPassesOverAreNamedOnTheConsole)
{
    // The file's lines are: 1 "PRINT 1", 2 empty, 3 blanks and a tab, 4 "70000 END" ended by a
    // lone CR, 5 "10 PRINT 2", 6 "  hello", 7 "20 END" with no newline.
    const std::string path = file("skips.bas", "PRINT 1\r\n\r\n \t \n70000 END\r10 PRINT 2\n  hello\n20 END");
    {
        // The ConsoleText in this inner scope captures only this load's output.
        const ConsoleText console;
        EXPECT_EQ(loadProgramFile(machine, path), "Program loaded");
        EXPECT_EQ(console.text.str(), "BASIC line skipped: " + path + ":1 (no line number)\n"
                                      "BASIC line skipped: " + path + ":4 (line number above 65535)\n"
                                      "BASIC line skipped: " + path + ":6 (no line number)\n");
    }
    EXPECT_EQ(wordAt(machine.memory, PROGRAM_START + 2), 10);
    AUTO_TYPER.reset();
    {
        // The same when reloaded.
        const ConsoleText console;
        EXPECT_EQ(reloadProgramFile(machine), "Program reloaded");
        EXPECT_NE(console.text.str().find(path + ":6 (no line number)\n"), std::string::npos);
    }
    AUTO_TYPER.reset();
    const ConsoleText console;
    // A trailing blank line is passed over without any message.
    EXPECT_EQ(loadProgramFile(machine, file("whole.bas", "10 END\n\n")), "Program loaded");
    EXPECT_EQ(console.text.str(), "");
}

TEST_F(ProgramFileTest, ManyLinesPassedOverAreNamedUpToTenAndCounted)
{
    const std::string path = file("text.bas", "10 END\n" + repeated("a line of text\n", 25));
    const ConsoleText console;
    EXPECT_EQ(loadProgramFile(machine, path), "Program loaded");
    std::string expected;
    for (int line = 2; line <= 11; ++line)
        expected += "BASIC line skipped: " + path + ":" + std::to_string(line) + " (no line number)\n";
    EXPECT_EQ(console.text.str(), expected + "BASIC lines skipped: " + path + " (15 more)\n");
}

// A file that is refused names only its refusal.
TEST_F(ProgramFileTest, ARefusedFileNamesNoLineItPassedOver)
{
    // "PRINT 1" alone would be skipped, but the NUL byte refuses the whole file, so only that
    // refusal is printed.
    const std::string path = file("refused.bas", "PRINT 1\n10 PRINT \"a" + std::string(1, '\0') + "\"\n");
    const ConsoleText console;
    EXPECT_EQ(loadProgramFile(machine, path), "Program not loaded");
    EXPECT_EQ(console.text.str(), "BASIC program not loaded: " + path + " (holds a NUL byte: not a text file)\n");
}

// A file that became a FIFO since it was loaded is refused at once, never
// opened (the open would wait for a writer).
TEST_F(ProgramFileTest, AReloadOfAFileThatIsNoLongerARegularFileIsRefusedAtOnce)
{
    const std::string path = file("pipe.bas", "10 END\n");
    ASSERT_EQ(loadProgramFile(machine, path), "Program loaded");
    AUTO_TYPER.reset();
    std::filesystem::remove(path);
    // A named pipe replaces the file at the same path; mkfifo returns 0 on success.
    ASSERT_EQ(mkfifo(path.c_str(), 0600), 0);
    const FifoRelease release(path);
    // Reload must fail at once, since a blocking open would hang the test.
    EXPECT_EQ(reloadProgramFile(machine), "Program not loaded");
    EXPECT_EQ(AUTO_TYPER, nullptr);
}

// The program loaded into a running CPC is BASIC's own: it lists, keeps
// variables made before RUN apart, runs, and after the run (when BASIC has
// turned its line numbers into pointers) saves back as it was.
TEST(LoadedProgram, ListsRunsAndSavesBackAfterRunningOnTheRealFirmware)
{
    // State is reset once here; each pass clears AUTO_TYPER itself after loading.
    resetProgramState();
    const std::string source = "10 PRINT \"sum\";a+b\n20 FOR i=1 TO 3:GOSUB 100:NEXT\n30 GOTO 50\n40 END\n"
                               "50 IF i>3 THEN PRINT \"done\" ELSE 40\n60 END\n100 PRINT i*2;:RETURN\n";
    for (const uint8_t romSet : {uint8_t{5}, uint8_t{0}}) {
        // Each ROM set gets a freshly booted machine and its own temporary folder.
        auto machine = bootMachine(romSet);
        ASSERT_TRUE(runUntilReady(*machine));
        const std::string folder = makeTempFolder("loaded-program");
        writeFileText(folder + "/run.bas", source);
        EXPECT_EQ(loadProgramFile(*machine, folder + "/run.bas"), "Program loaded");
        // The queued "run" is cleared so the test drives the machine itself through enter.
        AUTO_TYPER.reset();
        // This save, made before any run, is the reference for the save made after the run.
        ASSERT_TRUE(saveProgram(machine->memory, folder + "/before.bas"));

        // Scalars, a string and an array are made before RUN, and no output is expected.
        EXPECT_EQ(enter(*machine, "a=5:b=7:c$=\"text\":dim d(20)"), "");
        EXPECT_EQ(enter(*machine, "list 10-30"),
                  "10 PRINT\"sum\";a+b\n20 FOR i=1 TO 3:GOSUB 100:NEXT\n30 GOTO 50\n");
        // a+b prints 0, so the values set before RUN do not reach the program.
        EXPECT_EQ(enter(*machine, "run"), "sum 0\n 2  4  6 done\n");
        ASSERT_TRUE(saveProgram(machine->memory, folder + "/after.bas"));
        EXPECT_EQ(readFileText(folder + "/after.bas"), readFileText(folder + "/before.bas"));
        // Finding TOKEN_LINE_POINTER between PROGRAM_START and 0x200 shows the run had turned line
        // numbers into pointers, so the matching save came from converted lines.
        EXPECT_NE(std::find(machine->memory.basePages[0] + PROGRAM_START, machine->memory.basePages[0] + 0x200,
                            TOKEN_LINE_POINTER),
                  machine->memory.basePages[0] + 0x200);
    }
}
