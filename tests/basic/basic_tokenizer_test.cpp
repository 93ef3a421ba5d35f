/*
 * Checks BasicTokenizer against fixed tables and generated input. tokenizeLine turns one text line
 * into a BasicLine whose bytes are a little-endian length, a little-endian line number, the tokens
 * and a closing 0. It can take a model, and it can also report why a line is refused. The tables
 * pin exact token bytes for the default model and for each model that lacks a word. Other tests
 * cover refusals, the length limit, every keyword row, a line of many tokens, addLine's ordering
 * and random input.
 */
#include "basic/basic_tokenizer.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <random>
#include <string>
#include <string_view>
#include <utility>

namespace {

// The source line and its token bytes after the line number, before the 00.
struct TokenCase {
    // Source text with its line number, as tokenizeLine receives it.
    const char* line;
    // Expected bytes as hex() formats them, covering only what lies between the 4-byte header and
    // the closing 0; an empty string means no tokens.
    const char* tokens;
};

// Each row is tokenized alone with the default model and never added to a program, which is why
// rows can share a line number.
const TokenCase TOKEN_CASES[] = {
    {"10 PRINT \"HELLO\"", "BF 22 48 45 4C 4C 4F 22"},
    {"20 FOR I=1 TO 10", "9E 0D 00 00 C9 EF 0F EC 19 0A"},
    {"30 GOTO 100", "A0 1E 64 00"},
    {"40 ON X GOSUB 100,200", "B2 0D 00 00 D8 9F 1E 64 00 2C 1E C8 00"},
    {"50 IF A THEN 10 ELSE 20", "A1 0D 00 00 C1 EB 1E 0A 00 01 97 1E 14 00"},
    {"60 PRINT 1 2 3", "BF 19 7B"},
    {"70 A=40000", "0D 00 00 C1 EF 1F 00 00 40 1C 90"},
    {"80 REM  two  blanks", "C5 20 20 74 77 6F 20 20 62 6C 61 6E 6B 73"},
    {"90 DATA 1,2:PRINT", "8C 20 31 2C 32 01 BF"},
    {"100 |DIR", "7C 00 44 49 D2"},
    {"100 | x", "7C 80 0D 00 00 F8"},
    {"110 A$=CHR$(65)", "03 00 00 C1 EF FF 03 28 19 41 29"},
    {"120 PRINT:", "BF"},
    {"130", ""},
    {"130 ", ""},
    {"140 GOTO10", "0D 00 00 47 4F 54 4F 31 B0"},
    {"140 print", "BF"},
    {"140 abc", "0D 00 00 61 62 E3"},
    {"150 &HFF", "1C FF 00"},
    {"150 &FF", "1C FF 00"},
    {"150 &X101", "1B 05 00"},
    {"150 &H12345", "26 48 31 32 33 34 35"},
    {"160 INKEY$(0)", "FF 43 28 0E 29"},
    // Mended as BASIC stores them.
    {"170 A=INKEY(47)", "0D 00 00 C1 EF FF 0A 28 19 2F 29"},
    {"170 ON ERROR GOTO 0", "B4"},
    {"170 on  error  goto  0:ON ERROR GOTO 20", "B4 01 B2 9C A0 1E 14 00"},
    {"170 ON BREAK GOSUB 10:onbreak STOP", "B3 9F 1E 0A 00 01 B3 CE"},
    {"170 ON SQ(1) GOSUB 10", "B5 28 0F 29 9F 1E 0A 00"},
    {"180 GOTO 40000:GOSUB 65535:RUN 65536", "A0 1E 40 9C 01 9F 1E FF FF 01 CA 36 35 35 33 36"},
    {"180 LIST 10-20,#8:RENUM 100,10", "A7 1E 0A 00 F5 1E 14 00 2C 23 16 01 C6 1E 64 00 2C 1E 0A 00"},
    {"180 IF ERL=100 THEN RESUME", "A1 E3 EF 1E 64 00 EB C8"},
    {"190 DATA \"a:b\",c:PRINT", "8C 20 22 61 3A 62 22 2C 63 01 BF"},
    {"200 A=1E5:B=2.5E-3:C=1e", "0D 00 00 C1 EF 1F 00 00 50 43 91 01 0D 00 00 C2 EF 1F 3D 0A D7 23 78 01 0D 00 00 C3 EF 0F 0D 00 00 E5"},
    {"200 A=1E39", "0D 00 00 C1 EF 31 45 33 39"},
    {"210 PRINT 2.5 3:PRINT 1.5.5", "BF 1F 1F 85 EB 21 82 01 BF 1F 00 00 00 40 81 1F 00 00 00 00 80"},
    {"220 A=.:B=1.", "0D 00 00 C1 EF 2E 01 0D 00 00 C2 EF 1F 00 00 00 00 81"},
    {"230 DEF FNa(x)=x*2", "8D E4 0D 00 00 E1 28 0D 00 00 F8 29 EF 0D 00 00 F8 F6 10"},
    {"240 a.b=1:print.5", "0D 00 00 61 2E E2 EF 0F 01 0D 00 00 70 72 69 6E 74 2E B5"},
    {"250 a=len$", "0D 00 00 E1 EF FF 0E 24"},
    {"260 a=b< >c:a=b =< c:a=b=>c:a=b><c", "0D 00 00 E1 EF 0D 00 00 E2 F2 0D 00 00 E3 01 0D 00 00 E1 EF 0D 00 00 E2 F3 "
                                          "0D 00 00 E3 01 0D 00 00 E1 EF 0D 00 00 E2 F0 0D 00 00 E3 01 0D 00 00 E1 EF 0D 00 "
                                          "00 E2 EE F1 0D 00 00 E3"},
    {"270 ?5", "BF 13"},
    {"280 PRINT 5 'x:y", "BF 13 01 C0 78 3A 79"},
    {"290 PRINT&:PRINT&x:PRINT&hg", "BF 26 01 BF 26 78 01 BF 26 68 0D 00 00 E7"},
    {"300 PRINT\t1", "BF 0F"},
    {"310 DEFINT a-z:x=1", "8E 20 61 2D 7A 01 0D 00 00 F8 EF 0F"},
    // Digits after a name, with the blanks before and among them, stay characters.
    {"320 a 1:b$2,3:c 1 2 PRINT:d 1e3:&FF 4", "0D 00 00 E1 20 31 01 03 00 00 E2 32 2C 11 01 0D 00 00 E3 20 31 20 32 20 BF "
                                             "01 0D 00 00 E4 20 31 0D 00 00 65 B3 01 1C FF 00 12"},
    {"330 FNa .5:CURSOR 1 GOTO 10", "E4 0D 00 00 E1 20 2E 35 01 E1 0F A0 1E 0A 00"},
};

// Lines whose words the CPC 464's BASIC lacks: names there (their case
// kept, a type mark making them typed), keywords on the CPC 6128.
struct ModelCase {
    const char* line;
    // Expected tokens on the CPC 464.
    const char* onCpc464;
    // Expected tokens on the CPC 6128, which the test also expects of the CPC 664.
    const char* onCpc6128;
};

const ModelCase MODEL_CASES[] = {
    {"10 FRAME", "0D 00 00 46 52 41 4D C5", "E0"},
    {"20 CURSOR 1", "0D 00 00 43 55 52 53 4F D2 20 31", "E1 0F"},
    {"30 fill 3:GRAPHICS PEN 1:MASK 255", "0D 00 00 66 69 6C EC 20 33 01 0D 00 00 47 52 41 50 48 49 43 D3 BB 0F 01 0D 00 00 4D 41 53 CB 20 32 35 35",
     "DD 11 01 DE BB 0F 01 DF 19 FF"},
    {"40 a=DERR:b$=COPYCHR$(#0):c$=DEC$(1,\"#\")", "0D 00 00 E1 EF 0D 00 00 44 45 52 D2 01 03 00 00 E2 EF 03 00 00 43 4F 50 59 43 48 D2 28 23 0E 29 01 03 00 00 E3 EF FF 72 28 0F 2C 22 23 22 29",
     "0D 00 00 E1 EF FF 49 01 03 00 00 E2 EF FF 7E 28 23 0E 29 01 03 00 00 E3 EF FF 72 28 0F 2C 22 23 22 29"},
    {"50 frame$=\"x\":derr%=1:IF a THEN FRAME ELSE PRINT", "03 00 00 66 72 61 6D E5 EF 22 78 22 01 02 00 00 64 65 72 F2 EF 0F 01 A1 0D 00 00 E1 EB 0D 00 00 46 52 41 4D C5 01 97 BF",
     "E0 24 EF 22 78 22 01 FF 49 25 EF 0F 01 A1 0D 00 00 E1 EB E0 01 97 BF"},
};

// Formats bytes[from, to) as two-digit uppercase hex joined by single blanks, with none at either
// end, so {0x0A, 0x64} gives "0A 64" and an empty range gives "". The four-byte buffer holds two
// digits plus snprintf's terminator.
std::string hex(const std::vector<uint8_t>& bytes, std::size_t from, std::size_t to)
{
    std::string text;
    char byte[4];
    for (std::size_t i = from; i < to; ++i) {
        std::snprintf(byte, sizeof byte, "%02X", bytes[i]);
        if (!text.empty())
            text += ' ';
        text += byte;
    }
    return text;
}

} // namespace

TEST(BasicTokenizer, ExampleLinesGiveTheTokensBasicStores)
{
    const BasicTokenizer tokenizer;
    for (const TokenCase& example : TOKEN_CASES) {
        // Every failure is tagged with the source line, since one test walks the whole table.
        SCOPED_TRACE(example.line);
        const std::optional<BasicLine> line = tokenizer.tokenizeLine(example.line);
        // ASSERT stops here so a refused line is never dereferenced below.
        ASSERT_TRUE(line);
        const std::vector<uint8_t>& bytes = line->bytes;
        // Five bytes is the smallest possible line, the header plus the closing 0, and the
        // indexing below relies on them.
        ASSERT_GE(bytes.size(), 5u);
        // The length is stored low byte first and counts the whole line, header and terminator
        // included; for "130" it is 5.
        EXPECT_EQ(bytes[0] | bytes[1] << 8, static_cast<int>(bytes.size()));
        EXPECT_EQ(bytes[2] | bytes[3] << 8, line->number);
        EXPECT_EQ(bytes.back(), 0);
        // Only the bytes between the header and the closing 0 are compared, so the table leaves
        // both out.
        EXPECT_EQ(hex(bytes, 4, bytes.size() - 1), example.tokens);
    }
}

TEST(BasicTokenizer, TheCpc464KeepsTheWordsItsBasicLacksAsNames)
{
    const BasicTokenizer tokenizer;
    for (const ModelCase& example : MODEL_CASES) {
        SCOPED_TRACE(example.line);
        // Each model is paired with its expected column; the 664 takes the 6128 column, so only
        // the 464 is expected to keep these words as names.
        for (const auto& [model, tokens] : {std::pair{CPC464, example.onCpc464}, std::pair{CPC664, example.onCpc6128},
                                            std::pair{CPC6128, example.onCpc6128}}) {
            const std::optional<BasicLine> line = tokenizer.tokenizeLine(example.line, model);
            ASSERT_TRUE(line);
            EXPECT_EQ(line->bytes[0] | line->bytes[1] << 8, static_cast<int>(line->bytes.size()));
            // int{model} makes the failure message print the model as a number.
            EXPECT_EQ(hex(line->bytes, 4, line->bytes.size() - 1), tokens) << "model " << int{model};
        }
    }
}

TEST(BasicTokenizer, EmptyLineIsItsHeaderNumberAndEnd)
{
    // "130" has no statement, so the line is only its header and its end.
    const std::optional<BasicLine> line = BasicTokenizer().tokenizeLine("130");
    ASSERT_TRUE(line);
    // 05 00 is the length 5, 82 00 is 130 (0x82) low byte first, and the last 00 ends the line.
    EXPECT_EQ(line->bytes, (std::vector<uint8_t>{0x05, 0x00, 0x82, 0x00, 0x00}));
}

TEST(BasicTokenizer, LinesWithoutAUsableNumberAreDroppedWithTheReason)
{
    const BasicTokenizer tokenizer;
    // Each refused text is paired with the exact reason tokenizeLine writes into its string_view
    // out-parameter.
    const std::pair<const char*, std::string_view> dropped[] = {
        {"PRINT 1", "no line number"},
        {"", "no line number"},
        {" ", "no line number"},
        {"x10 PRINT", "no line number"},
        {"70000 PRINT", "line number above 65535"},
        {"99999999999999999999999 PRINT", "line number above 65535"},
    };
    for (const auto& [line, reason] : dropped) {
        std::string_view why;
        EXPECT_FALSE(tokenizer.tokenizeLine(line, CPC6128, why)) << line;
        EXPECT_EQ(why, reason) << line;
    }
    // Blanks before the number are accepted, and 65535 is the highest number kept.
    const std::optional<BasicLine> indented = tokenizer.tokenizeLine("  65535 END");
    ASSERT_TRUE(indented);
    EXPECT_EQ(indented->number, 65535);
    // BASIC takes no line of more than 255 characters; none is cut short.
    EXPECT_TRUE(tokenizer.tokenizeLine("1 REM" + std::string(250, 'x')));
    std::string_view why;
    // "1 REM" plus 250 x's is 255 characters and passes; one more x makes 256, which is refused
    // with a reason rather than truncated.
    EXPECT_FALSE(tokenizer.tokenizeLine("1 REM" + std::string(251, 'x'), CPC6128, why));
    EXPECT_EQ(why, "longer than 255 characters");
}

// On the CPC 464 a row its BASIC lacks is a name: a string variable when it
// ends in "$".
TEST(BasicTokenizer, EveryKeywordRowTokenisesToItsOwnTokenWhereTheModelHasIt)
{
    const BasicTokenizer tokenizer;
    int names = 0;
    // The same keyword table is checked on all three models, so names accumulates across them.
    for (const int32_t model : {CPC6128, CPC664, CPC464}) {
        for (const BasicKeyword& row : BASIC_KEYWORDS) {
            // Rows that are not words are skipped unless their text ends in '$'.
            if (!row.word && row.text.back() != '$')
                continue;
            SCOPED_TRACE(std::string(row.text));
            const std::optional<BasicLine> line = tokenizer.tokenizeLine("1 " + std::string(row.text), model);
            ASSERT_TRUE(line);
            std::vector<uint8_t> expected;
            if (!basicHasKeyword(model, row.token)) {
                ++names;
                const bool typed = row.text.back() == '$';
                // A name is a variable token, then two zero bytes, then its text without the '$',
                // with bit 7 set on the last character to mark where it ends.
                expected = {typed ? TOKEN_STRING_VARIABLE : TOKEN_VARIABLE, 0, 0};
                expected.insert(expected.end(), row.text.begin(), row.text.end() - (typed ? 1 : 0));
                expected.back() |= 0x80;
            } else if (row.token >= 0xFF00) {
                expected = {0xFF, static_cast<uint8_t>(row.token)};
            } else if (row.token == TOKEN_ELSE) {
                // ELSE is expected with the separator token before it, as in the table's IF...ELSE
                // rows.
                expected = {TOKEN_SEPARATOR, TOKEN_ELSE};
            } else {
                expected = {static_cast<uint8_t>(row.token)};
            }
            EXPECT_EQ(std::vector<uint8_t>(line->bytes.begin() + 4, line->bytes.end() - 1), expected) << model;
        }
    }
    // names is summed over all three models and must equal the size of TOKENS_NOT_IN_BASIC_1_0.
    EXPECT_EQ(names, static_cast<int>(std::size(TOKENS_NOT_IN_BASIC_1_0)));
}

TEST(BasicTokenizer, ALineOfManyOneCharacterTokensEnds)
{
    // 255 characters give more tokens than an 8-bit index counts.
    const std::string line = "1 " + std::string(253, ',');
    const std::optional<BasicLine> tokenized = BasicTokenizer().tokenizeLine(line);
    ASSERT_TRUE(tokenized);
    // "1 " plus 253 commas is 255 characters, and each comma stays a single byte, giving 4 + 253 +
    // 1 = 258 bytes; the line must still end properly.
    EXPECT_EQ(tokenized->bytes.size(), 4u + 253u + 1u);
}

TEST(BasicTokenizer, LaterLineOfTheSameNumberReplacesTheEarlierAndOrderIsByNumber)
{
    // Not const, because addLine changes lines.
    BasicTokenizer tokenizer;
    for (const char* line : {"20 PRINT 2", "10 PRINT 1", "20 PRINT 3", "15 END"})
        tokenizer.addLine(*tokenizer.tokenizeLine(line));
    ASSERT_EQ(tokenizer.lines.size(), 3u);
    EXPECT_EQ(tokenizer.lines[0].number, 10);
    EXPECT_EQ(tokenizer.lines[1].number, 15);
    EXPECT_EQ(tokenizer.lines[2].number, 20);
    // Index 5 is the byte just after the PRINT token, and it differs between the two line-20
    // texts, so this checks that the later line won.
    EXPECT_EQ(tokenizer.lines[2].bytes[5], 0x11);
}

TEST(BasicTokenizer, ArbitraryBytesGiveWellFormedLines)
{
    const BasicTokenizer tokenizer;
    // The fixed seed 5 makes the same 3000 lines on every run.
    std::mt19937 random(5);
    std::uniform_int_distribution<int> byte(0, 255), length(0, 260);
    const std::string alphabet = "0123456789 .&HhXxEe+-\"':|?<>=$%!ONonERRORGOTObreaksq";
    std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
    for (int i = 0; i < 3000; ++i) {
        std::string line = std::to_string(i) + " ";
        // A body of up to 260 characters plus the number prefix can pass 255 characters, so some
        // lines are refused.
        for (int n = length(random); n > 0; --n)
            line += i % 2 ? static_cast<char>(byte(random)) : alphabet[pick(random)];
        const std::optional<BasicLine> tokenized = tokenizer.tokenizeLine(line);
        // Refused lines are skipped; only accepted lines must be well formed.
        if (!tokenized)
            continue;
        const std::vector<uint8_t>& bytes = tokenized->bytes;
        // ASSERT stops at the first malformed line instead of reporting every later one.
        ASSERT_EQ(bytes[0] | bytes[1] << 8, static_cast<int>(bytes.size()));
        ASSERT_EQ(bytes.back(), 0);
    }
}
