#include "basic/program_saver.h"

#include "basic/basic_tokenizer.h"
#include "support/basic_corpus.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The tokens of a line after its number, and the text the saver gives it.
struct SaveCase {
    Bytes tokens;
    const char* text;
};

const SaveCase SAVE_CASES[] = {
    {{0xBF, 0x22, 0x48, 0x49, 0x22}, "PRINT\"HI\""},
    {{0xBF, 0x0D, 0x00, 0x00, 0xC1}, "PRINT A"},
    {{0xBF, 0x03, 0x00, 0x00, 0xC1}, "PRINT A$"},
    {{0xBF, 0x0F}, "PRINT 1"},
    {{0x0D, 0x00, 0x00, 0xC1, 0xEF, 0x0F}, "A=1"},
    {{0x9E, 0x0D, 0x00, 0x00, 0xC9, 0xEF, 0x0F, 0xEC, 0x19, 0x0A}, "FOR I=1 TO 10"},
    {{0xA1, 0x0D, 0x00, 0x00, 0xC1, 0xEB, 0x1E, 0x0A, 0x00, 0x01, 0x97, 0x1E, 0x14, 0x00}, "IF A THEN 10 ELSE 20"},
    {{0xBF, 0x28, 0x0F, 0x29}, "PRINT(1)"},
    {{0xBF, 0x23, 0x0F}, "PRINT#1"},
    {{0xBF, 0x2C}, "PRINT,"},
    {{0x01, 0xBF}, ":PRINT"},
    {{0xBF, 0x01, 0xBF}, "PRINT:PRINT"},
    {{0xC5, 0x20, 0x68, 0x69}, "REM hi"},
    {{0x8C, 0x20, 0x31, 0x2C, 0x32, 0x01, 0xBF}, "DATA 1,2:PRINT"},
    {{0x1C, 0xFF, 0x00}, "&FF"},
    {{0x1C, 0x00, 0x00}, "&0"},
    {{0x1B, 0x05, 0x00}, "&X101"},
    {{0x1B, 0x00, 0x00}, "&X0"},
    {{0x7C, 0x00, 0x44, 0x49, 0xD2}, "|DIR"},
    {{0x03, 0x00, 0x00, 0xC1, 0xEF, 0xFF, 0x03, 0x28, 0x19, 0x41, 0x29}, "A$=CHR$(65)"},
    {{0xBF, 0xFF, 0x43}, "PRINT INKEY$"},
    {{0x0F, 0xFF, 0x03}, "1CHR$"},
    {{0x22, 0x41, 0x42}, "\"AB"},
    {{0xBF, 0x20, 0x0D, 0x00, 0x00, 0xC1, 0x20, 0xEF, 0x20, 0x0F}, "PRINT A = 1"},
    // Tokens without a row print nothing and leave the spacing alone.
    {{0xBF, 0x7F, 0xE2, 0xFF, 0x1E, 0x05, 0x0F}, "PRINT 1"},
    // "}" and "~" have no token: BASIC stores and lists them as themselves.
    {{0xBF, 0x20, 0x7D, 0x7E, 0x7B, 0x20, 0x0F}, "PRINT }~{ 1"},
    // As BASIC's LIST shows them, and so that they read back.
    {{0x0D, 0x00, 0x00, 0xC1, 0x01, 0x97}, "A ELSE"},
    {{0xBF, 0x0F, 0x01, 0xC0, 0x78, 0x3A, 0x79}, "PRINT 1'x:y"},
    // After the apostrophe, with or without the separator BASIC puts before
    // it, the rest of the line stands as it is: bars, token bytes and all
    // (LIST itself decodes what follows an apostrophe stored without it).
    {{0xC0, 0x61, 0x7C, 0x62, 0x20, 0x50, 0x52}, "'a|b PR"},
    {{0x01, 0xC0, 0x61, 0x7C, 0x62, 0x20, 0x50, 0x52}, "'a|b PR"},
    {{0xC0, 0x7C, 0x80, 0x41}, "'|\x80" "A"},
    {{0xBF, 0x0F, 0xC0, 0xBF, 0x22, 0x7C, 0xFF, 0x43, 0x97, 0xC5}, "PRINT 1'\xBF\"|\xFF" "C\x97\xC5"},
    {{0x0D, 0x00, 0x00, 0xC1, 0x20, 0xC0, 0x78, 0x01, 0x97, 0x79, 0x8C, 0x3A}, "A 'x\x01\x97y\x8C:"},
    {{0xC0}, "'"},
    {{0xB4}, "ON ERROR GOTO 0"},
    {{0xB3, 0x9F, 0x1E, 0x0A, 0x00}, "ON BREAK GOSUB 10"},
    {{0x8D, 0xE4, 0x0D, 0x00, 0x00, 0xE1}, "DEF FNa"},
    {{0x7C, 0x80, 0x0D, 0x00, 0x00, 0xF8}, "| x"},
    {{0xBF, 0x0F, 0x0D, 0x00, 0x00, 0xC5}, "PRINT 1 E"},
    {{0xBF, 0x0D, 0x00, 0x00, 0xC1, 0x0F}, "PRINT A 1"},
    // Digits BASIC keeps as characters after a name stand as they are, with
    // nothing after them that would read back as one more of them.
    {{0x0D, 0x00, 0x00, 0x43, 0x55, 0x52, 0x53, 0x4F, 0xD2, 0x20, 0x31}, "CURSOR 1"},
    {{0x0D, 0x00, 0x00, 0xE1, 0x20, 0x31, 0x0D, 0x00, 0x00, 0x45, 0xB5, 0x01, 0x03, 0x00, 0x00, 0xE2, 0x32, 0x01, 0x97},
     "a 1E5:b$2ELSE"},
    {{0xBF, 0x0D, 0x00, 0x00, 0xC1, 0x0D, 0x00, 0x00, 0xC2}, "PRINT A B"},
    // A number too large to store stays as its characters, which must not
    // run into the name or number before them.
    {{0x0D, 0x00, 0x00, 0xC8, 0x37, 0x45, 0x39, 0x39, 0x39}, "H 7E999"},
    {{0x0D, 0x00, 0x00, 0xC8, 0x0E, 0x37, 0x45, 0x39, 0x39, 0x39}, "H 0 7E999"},
    {{0xBF, 0x1C, 0xFF, 0x00, 0x2E, 0x37}, "PRINT &FF .7"},
    {{0xBF, 0x0D, 0x00, 0x00, 0xC1, 0xFF, 0x43}, "PRINT A INKEY$"},
    {{0x1F, 0x00, 0x00, 0x00, 0x40, 0x81}, "1.5"},
    {{0x1F, 0xCD, 0xCC, 0xCC, 0x4C, 0x7D}, "0.1"},
    {{0x1F, 0x00, 0x00, 0x00, 0x00, 0x80}, "0.5"},
    {{0x1F, 0x00, 0x00, 0x50, 0x43, 0x91}, "100000"},
    {{0x1F, 0x3D, 0x0A, 0xD7, 0x23, 0x78}, "0.0025"},
    {{0x1F, 0x00, 0xF9, 0x02, 0x15, 0xA2}, "1E+10"},
    {{0x1F, 0x00, 0x28, 0x6B, 0x6E, 0x9E}, "1E+09"},
    {{0x1F, 0xA0, 0xA2, 0x79, 0x6B, 0x9B}, "123456789"},
    {{0x1F, 0x6D, 0x39, 0xD1, 0x21, 0x77}, "1.23456789E-03"},
    {{0x1F, 0x25, 0x06, 0x12, 0x46, 0x00}, "0.0"},
    {{0x1F, 0x00, 0x00, 0x00, 0x00, 0x81}, "1.0"},
    {{0x1F, 0x00, 0x00, 0x80, 0x3B, 0x8B}, "1500.0"},
    {{0x1F, 0x00, 0x00, 0xFE, 0x7F, 0x8F}, "32767.0"},
    {{0x1F, 0x00, 0x00, 0x00, 0x00, 0x90}, "32768"},
    {{0x1F, 0x00, 0x00, 0x00, 0xC0, 0x81}, "-1.5"},
};

class SaverTest : public ::testing::Test {
protected:
    Memory memory;

    // Lines of (number, tokens) from &0170, with the end marker.
    void putProgram(const std::vector<std::pair<uint16_t, Bytes>>& lines)
    {
        uint16_t at = PROGRAM_START;
        for (const auto& [number, tokens] : lines) {
            const uint16_t length = static_cast<uint16_t>(tokens.size() + 5);
            for (const uint8_t byte : {static_cast<uint8_t>(length), static_cast<uint8_t>(length >> 8),
                                       static_cast<uint8_t>(number), static_cast<uint8_t>(number >> 8)})
                memory.write(at++, byte);
            for (const uint8_t byte : tokens)
                memory.write(at++, byte);
            memory.write(at++, 0);
        }
        memory.write(at, 0);
        memory.write(static_cast<uint16_t>(at + 1), 0);
    }

    std::string listed()
    {
        std::string text;
        EXPECT_TRUE(listProgram(memory, text));
        return text;
    }
};

// A BASIC program of random statements, blanks put at random between tokens
// (none at all included, so that some words run into names).
class RandomProgram {
public:
    explicit RandomProgram(uint32_t seed) : random(seed) {}

    std::string program(int lineCount)
    {
        std::string text;
        for (int line = 1; line <= lineCount; ++line) {
            text += std::to_string(line * 10) + " ";
            for (int i = pick(1, 3); i > 0; --i)
                text += statement() + (i > 1 ? blanks() + ":" + blanks() : "");
            text += TAILS[pick(0, std::size(TAILS) - 1)];
            text += "\n";
        }
        return text;
    }

private:
    static constexpr const char* OPERANDS[] = {
        "a", "b$", "c%", "d!", "x.y", "1", "12", "300", "40000", "1.5", ".25", "1E5", "2.5E-3", "&FF", "&X101",
        "\"str\"", "\"a:b\"", "CHR$(65)", "INKEY$", "INKEY(2)", "LEFT$(a$,1)", "FNf(2)", "PI", "(a+1)", "-b", "NOT c",
    };
    static constexpr const char* OPERATORS[] = {"=", "<>", "<=", ">=", "<", ">", "+", "-", "*", "/",
                                                "AND", "OR", "MOD", "XOR", "\\", "^"};
    // Tokens apart by blanks; e stands for an expression, n for a line number.
    static constexpr const char* STATEMENTS[] = {
        "PRINT e", "PRINT e ; e , TAB(2)", "? e", "a = e", "b$ = e", "IF e THEN n ELSE n",
        "IF e THEN PRINT e ELSE a = e", "GOTO n", "GOSUB n", "ON a GOTO n , n", "FOR i = e TO e STEP e", "NEXT i",
        "DEF FNf(x) = e", "|DIR", "|ERA , e", "PRINT #1 , e", "ON BREAK GOSUB n", "ON ERROR GOTO 0",
        "ON ERROR GOTO n", "ON SQ(1) GOSUB n", "LIST n - n", "RESTORE n", "PRINT USING \"##\" ; e", "WHILE e", "WEND",
        "DIM a( e )", "INPUT \"q\" ; a$", "RUN n", "RESUME NEXT", "IF ERL = n THEN RESUME",
        // Names on the CPC 464.
        "FRAME", "CURSOR e", "FILL e", "GRAPHICS PEN e", "MASK e , e", "a = DERR", "b$ = COPYCHR$(#0)",
    };
    static constexpr const char* TAILS[] = {"", "", "", ":REM the end", "'note", ":DATA 1,\"x:y\",z"};

    std::mt19937 random;

    int pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); }
    std::string blanks() { return std::string(static_cast<std::size_t>(pick(0, 2)), ' '); }

    std::string expression()
    {
        std::string text = OPERANDS[pick(0, std::size(OPERANDS) - 1)];
        for (int i = pick(0, 2); i > 0; --i)
            text += blanks() + OPERATORS[pick(0, std::size(OPERATORS) - 1)] + blanks() +
                    OPERANDS[pick(0, std::size(OPERANDS) - 1)];
        return text;
    }

    std::string statement()
    {
        std::string text;
        const std::string pattern = STATEMENTS[pick(0, std::size(STATEMENTS) - 1)];
        for (std::size_t at = 0; at < pattern.size();) {
            const std::size_t end = std::min(pattern.find(' ', at), pattern.size());
            const std::string token = pattern.substr(at, end - at);
            if (!text.empty())
                text += blanks();
            text += token == "e" ? expression() : token == "n" ? std::to_string(pick(1, 6) * 10) : token;
            at = end + 1;
        }
        return text;
    }
};

// The line of the text that begins with the number.
std::string lineOf(const std::string& text, uint16_t number, const std::string& end)
{
    const std::string start = std::to_string(number) + " ";
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t stop = std::min(text.find(end, at), text.size());
        if (text.compare(at, start.size(), start) == 0)
            return text.substr(at, stop - at);
        at = stop + end.size();
    }
    return {};
}

} // namespace

TEST_F(SaverTest, ExampleLinesSaveAsBasicListsThem)
{
    for (const SaveCase& example : SAVE_CASES) {
        SCOPED_TRACE(example.text);
        putProgram({{10, example.tokens}});
        EXPECT_EQ(listed(), "10 " + std::string(example.text) + "\r\n");
    }
}

TEST_F(SaverTest, BareCommentLoadsBackWithEveryByteOfItsTail)
{
    // Another program's apostrophe without the separator before it: the
    // loader stores it after one, its tail as it was.
    const Bytes tail = {0x61, 0x7C, 0x62, 0x20, 0xBF, 0x22, 0x7C, 0xFF, 0x43, 0x01, 0x97, 0xC5};
    Bytes bare = {0xBF, 0x0F, 0xC0};
    bare.insert(bare.end(), tail.begin(), tail.end());
    putProgram({{10, bare}});
    const std::string text = listed();

    const std::optional<BasicLine> loaded = BasicTokenizer().tokenizeLine(text.substr(0, text.size() - 2));
    ASSERT_TRUE(loaded);
    Bytes expected = {static_cast<uint8_t>(tail.size() + 9), 0x00, 0x0A, 0x00, 0xBF, 0x0F, 0x01, 0xC0};
    expected.insert(expected.end(), tail.begin(), tail.end());
    expected.push_back(0x00);
    EXPECT_EQ(loaded->bytes, expected);
}

TEST_F(SaverTest, UnterminatedStringEndsItsLineAndTheNextIsReadNormally)
{
    putProgram({{10, {0x22, 0x41, 0x42}}, {20, {0xBF, 0x0F}}});
    EXPECT_EQ(listed(), "10 \"AB\r\n20 PRINT 1\r\n");
}

TEST_F(SaverTest, LinePointerPrintsTheNumberOfItsLine)
{
    // 10 GOTO 20, after RUN: the reference is a pointer to the byte before line 20.
    putProgram({{10, {0xA0, 0x1D, 0x78, 0x01}}, {20, {0x98}}});
    EXPECT_EQ(listed(), "10 GOTO 20\r\n20 END\r\n");
}

TEST_F(SaverTest, EmptyProgramGivesAnEmptyFile)
{
    putProgram({});
    const std::string path = makeTempFolder("saver-empty") + "/empty.bas";
    EXPECT_TRUE(saveProgram(memory, path));
    EXPECT_EQ(readFileText(path), "");
}

TEST_F(SaverTest, ProgramWithoutEndWritesWhatItReadAndFails)
{
    // Line lengths that never reach a zero word, then wrap past &FFFF.
    for (uint32_t at = PROGRAM_START; at < 0x10000; ++at)
        memory.write(static_cast<uint16_t>(at), 0x41);
    std::string text;
    EXPECT_FALSE(listProgram(memory, text));
    EXPECT_EQ(text.substr(0, 6), "16705 ");

    const std::string path = makeTempFolder("saver-endless") + "/endless.bas";
    EXPECT_FALSE(saveProgram(memory, path));
    EXPECT_EQ(readFileText(path), text);
    EXPECT_LT(text.size(), 0x10000u);

    // A length too short for a line's header is no line either.
    putProgram({});
    memory.write(PROGRAM_START, 3);
    EXPECT_FALSE(listProgram(memory, text));
}

TEST_F(SaverTest, ArbitraryMemoryListsToABoundedText)
{
    std::mt19937 random(3);
    std::uniform_int_distribution<int> byte(0, 255), length(5, 60);
    for (int pass = 0; pass < 200; ++pass) {
        // Lines of random bytes, most of them short enough to chain.
        uint32_t at = PROGRAM_START;
        while (at < 0xFF00) {
            const int size = pass % 4 ? length(random) : byte(random) | byte(random) << 8;
            memory.write(static_cast<uint16_t>(at), static_cast<uint8_t>(size));
            memory.write(static_cast<uint16_t>(at + 1), static_cast<uint8_t>(size >> 8));
            for (int i = 2; i < std::max(size, 2); ++i)
                memory.write(static_cast<uint16_t>(at + i), static_cast<uint8_t>(byte(random)));
            at += static_cast<uint32_t>(std::max(size, 2));
        }
        std::string text;
        listProgram(memory, text);
        EXPECT_LT(text.size(), 0x10000u * 16);
    }
}

TEST_F(SaverTest, NameWithoutItsLastByteStopsAtTheEndOfTheLine)
{
    putProgram({{10, {0x0D, 0x00, 0x00, 0x41, 0x42}}, {20, {0xBF}}});
    EXPECT_EQ(listed(), "10 AB\r\n20 PRINT\r\n");
}

TEST_F(SaverTest, FailedWriteLeavesTheExistingFileAndReportsIt)
{
    putProgram({{10, {0xBF}}});
    const std::string folder = makeTempFolder("saver-fail");
    const std::string path = folder + "/kept.bas";
    writeFileText(path, "10 REM old\r\n");
    {
        const FileSizeLimit fullDisk(0);
        EXPECT_FALSE(saveProgram(memory, path));
    }
    EXPECT_EQ(readFileText(path), "10 REM old\r\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);

    EXPECT_FALSE(saveProgram(memory, folder + "/missing/x.bas"));
    EXPECT_FALSE(std::filesystem::exists(folder + "/missing"));

    std::filesystem::remove(path + ".new");
    EXPECT_TRUE(saveProgram(memory, path));
    EXPECT_EQ(readFileText(path), "10 PRINT\r\n");
    EXPECT_FALSE(std::filesystem::exists(path + ".new"));
}

TEST_F(SaverTest, SavedNoticeOnlyWhenTheFileWasWritten)
{
    Machine machine;
    machine.memory.write(PROGRAM_START, 0);
    machine.memory.write(PROGRAM_START + 1, 0);
    const std::string folder = makeTempFolder("saver-notice");
    EXPECT_EQ(saveProgramFile(machine, folder + "/ok.bas"), "Program saved");
    EXPECT_EQ(saveProgramFile(machine, folder + "/no/such/folder.bas"), "Program not saved");
}

// For the corpus and random programs, as each BASIC keeps them: load, save
// and load give the same bytes, and saving what was saved gives the same text.
TEST_F(SaverTest, LoadSaveLoadKeepsTheBytesAndSavingIsIdempotent)
{
    RandomProgram random(17);
    std::vector<std::string> programs;
    std::string corpus;
    for (const OracleLine& line : CORPUS)
        corpus += std::string(line.text) + "\n";
    programs.push_back(corpus);
    for (int i = 0; i < 40; ++i)
        programs.push_back(random.program(50));

    const std::string path = makeTempFolder("saver-round") + "/round.bas";
    for (const int32_t model : {CPC6128, CPC464}) {
        SCOPED_TRACE(model);
        memory.write(BASIC_POINTERS[model].himem, 0x7B);
        memory.write(BASIC_POINTERS[model].himem + 1, 0xA6);
        for (const std::string& source : programs) {
            writeFileText(path, source);
            BasicTokenizer first;
            ASSERT_TRUE(first.loadProgram(path, memory, model)) << source;
            ASSERT_TRUE(saveProgram(memory, path));
            const std::string saved = readFileText(path);

            BasicTokenizer second;
            ASSERT_TRUE(second.loadProgram(path, memory, model));
            ASSERT_EQ(first.lines.size(), second.lines.size());
            for (std::size_t i = 0; i < first.lines.size(); ++i)
                EXPECT_EQ(first.lines[i].bytes, second.lines[i].bytes)
                    << "source: " << lineOf(source, first.lines[i].number, "\n")
                    << "\nsaved:  " << lineOf(saved, first.lines[i].number, "\r\n");
            ASSERT_TRUE(saveProgram(memory, path));
            EXPECT_EQ(readFileText(path), saved);
        }
    }
}
