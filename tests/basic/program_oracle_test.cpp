// The machine's own BASIC as the oracle of the loader and the saver: lines
// typed on a booted CPC are stored by BASIC, and the loader must store the
// same tokens for the same text, tokenised for the model (BASIC keeps the
// blanks the user typed, the loader drops most: blanks are left out of the
// comparison); the saver's text
// of what BASIC stored must be what BASIC's own LIST writes, with SAVE"x",A
// on the disc models and on the screen of the CPC 464. Known differences are
// listed with the corpus, each with its reason, and pinned as differences.
#include "basic/basic_tokenizer.h"
#include "basic/program_saver.h"
#include "support/amsdos_disk.h"
#include "support/basic_corpus.h"
#include "support/booted_machine.h"
#include "support/dsk_builder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// The line without the blanks between its tokens.
Bytes withoutBlanks(const Bytes& line)
{
    Bytes out(line.begin(), line.begin() + 4);
    std::size_t at = 4;
    const std::size_t end = line.size();
    const auto nameEnd = [&](std::size_t from) {
        while (from < end && !(line[from] & 0x80) && line[from] != 0)
            ++from;
        return std::min(from + 1, end);
    };
    while (at < end) {
        const uint8_t byte = line[at];
        std::size_t next = at + 1;
        if (byte == 0x01 && at + 1 < end && line[at + 1] == 0xC0)
            next = end - 1;
        else if (byte == 0x01 && at + 1 < end && line[at + 1] == 0x97)
            next = at + 2;
        else if ((byte >= 0x02 && byte <= 0x04) || (byte >= 0x0B && byte <= 0x0D))
            next = nameEnd(at + 3);
        else if (byte == 0x19)
            next = at + 2;
        else if (byte >= 0x1A && byte <= 0x1E)
            next = at + 3;
        else if (byte == 0x1F)
            next = at + 6;
        else if (byte == 0x22) {
            while (next < end - 1 && line[next] != 0x22)
                ++next;
            next = std::min(next + 1, end - 1);
        } else if (byte == 0x7C)
            next = at + 1 < end && (line[at + 1] & 0x80) ? at + 2 : nameEnd(at + 2);
        else if (byte == 0xC5)
            next = end - 1;
        else if (byte == 0x8C || (byte >= 0x8E && byte <= 0x90))
            while (next < end && line[next] >= 2)
                ++next;
        else if (byte == 0xFF)
            next = at + 2;
        if (byte != 0x20)
            out.insert(out.end(), line.begin() + at, line.begin() + next);
        at = next;
    }
    out[0] = static_cast<uint8_t>(out.size());
    out[1] = static_cast<uint8_t>(out.size() >> 8);
    return out;
}

std::map<uint16_t, Bytes> programLines(Machine& machine)
{
    std::map<uint16_t, Bytes> lines;
    const Bytes program = basicProgram(machine);
    for (std::size_t at = 0; at + 4 < program.size();) {
        const std::size_t length = program[at] | program[at + 1] << 8;
        if (length == 0 || at + length > program.size())
            break;
        lines[static_cast<uint16_t>(program[at + 2] | program[at + 3] << 8)] =
            Bytes(program.begin() + at, program.begin() + at + length);
        at += length;
    }
    return lines;
}

std::string hex(const Bytes& bytes)
{
    std::string text;
    char byte[4];
    for (const uint8_t b : bytes) {
        std::snprintf(byte, sizeof byte, "%02X ", b);
        text += byte;
    }
    return text;
}

std::map<uint16_t, std::string> textLines(const std::string& text)
{
    std::map<uint16_t, std::string> lines;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find("\r\n", at);
        if (end == std::string::npos)
            end = text.size();
        const std::string line = text.substr(at, end - at);
        lines[static_cast<uint16_t>(std::stoul(line))] = line;
        at = end + 2;
    }
    return lines;
}

struct OracleModel {
    const char* name;
    uint8_t romSet;
    uint8_t bit;
    int32_t model;
};

const OracleModel ORACLE_MODELS[] = {
    {"CPC6128", 5, CPC6128_ON, CPC6128}, {"CPC664", 4, CPC664_ON, CPC664}, {"CPC464", 0, CPC464_ON, CPC464}};

void compareTokens(Machine& machine, const std::vector<const OracleLine*>& corpus)
{
    const std::map<uint16_t, Bytes> stored = programLines(machine);
    const BasicTokenizer tokenizer;
    for (const OracleLine* line : corpus) {
        SCOPED_TRACE(line->text);
        const BasicLine loaded = *tokenizer.tokenizeLine(line->text, machine.model);
        const auto basic = stored.find(loaded.number);
        ASSERT_NE(basic, stored.end()) << "BASIC did not store the line";
        if (line->loaderDiffers)
            EXPECT_NE(hex(withoutBlanks(loaded.bytes)), hex(withoutBlanks(basic->second))) << line->loaderDiffers;
        else
            EXPECT_EQ(hex(withoutBlanks(loaded.bytes)), hex(withoutBlanks(basic->second)));
    }
}

// Types the lines on a booted machine of the model and runs until BASIC has
// stored the last.
std::unique_ptr<Machine> typedOn(const OracleModel& model, const std::vector<const OracleLine*>& corpus)
{
    auto machine = bootMachine(model.romSet);
    EXPECT_TRUE(runUntilReady(*machine));
    std::string typed;
    for (const OracleLine* line : corpus)
        typed += std::string(line->text) + "\n";
    typeVerbatim(*machine, typed);
    // Program lines get no "Ready": give BASIC time to store the last.
    machine->run(200'000);
    return machine;
}

// The path of a blank data disk put in drive A.
std::string insertBlankDisk(Machine& machine)
{
    const std::string disk = writeBlankDataDisk(makeTempFolder("basic-oracle") + "/oracle.dsk");
    EXPECT_TRUE(machine.drives[0]->insert(disk));
    return disk;
}

// LIST's text as SAVE"x",A writes it to the disk in drive A.
std::string listedOnDisc(Machine& machine, const std::string& disk)
{
    EXPECT_EQ(enter(machine, "save\"listed.txt\",a"), "");
    Bytes file;
    EXPECT_TRUE(readDataFormatFile(disk, "LISTED.TXT", file));
    return std::string(file.begin(), std::find(file.begin(), file.end(), 0x1A));
}

// LIST's text read off the 80-column screen a few lines at a time; a row
// filled to its last column goes on in the next.
std::string listedOnScreen(Machine& machine, const std::vector<const OracleLine*>& corpus)
{
    constexpr std::size_t COLUMNS = 80;
    constexpr std::size_t LINES_PER_SCREEN = 8;
    typeText(machine, "mode 2\n");
    std::string listed;
    for (std::size_t first = 0; first < corpus.size(); first += LINES_PER_SCREEN) {
        const std::size_t last = std::min(first + LINES_PER_SCREEN, corpus.size()) - 1;
        typeText(machine, "cls:list " + std::to_string(std::stoul(corpus[first]->text)) + "-" +
                              std::to_string(std::stoul(corpus[last]->text)) + "\n");
        EXPECT_TRUE(runUntilReady(machine));
        const std::string screen = screenText(machine);
        std::string line;
        for (std::size_t at = 0; at < screen.size(); at += COLUMNS + 1) {
            const std::string row = screen.substr(at, COLUMNS);
            if (row.starts_with("Ready"))
                break;
            line += row;
            if (row.back() != ' ')
                continue;
            listed += line.substr(0, line.find_last_not_of(' ') + 1) + "\r\n";
            line.clear();
        }
    }
    return listed;
}

// Blanks that end a line do not show on the screen: trimmed says to leave
// them out of the comparison.
void compareText(const std::string& saved, const std::string& listed, const std::vector<const OracleLine*>& corpus,
                 bool trimmed)
{
    std::map<uint16_t, std::string> savedLines = textLines(saved);
    if (trimmed)
        for (auto& [number, line] : savedLines)
            line.erase(line.find_last_not_of(' ') + 1);
    const std::map<uint16_t, std::string> listedLines = textLines(listed);
    for (const OracleLine* line : corpus) {
        SCOPED_TRACE(line->text);
        const uint16_t number = static_cast<uint16_t>(std::stoul(line->text));
        ASSERT_TRUE(savedLines.contains(number) && listedLines.contains(number)) << listed;
        if (line->saverDiffers)
            EXPECT_NE(savedLines.at(number), listedLines.at(number)) << line->saverDiffers;
        else
            EXPECT_EQ(savedLines.at(number), listedLines.at(number));
    }
}

// Types the lines on the model, then compares BASIC's tokens with the
// loader's and LIST's text with the saver's.
void checkAgainstBasic(const OracleModel& model, const std::vector<const OracleLine*>& corpus)
{
    SCOPED_TRACE(model.name);
    auto machine = typedOn(model, corpus);
    const bool disc = machine->fdc != nullptr;
    const std::string disk = disc ? insertBlankDisk(*machine) : "";

    compareTokens(*machine, corpus);
    std::string saved;
    ASSERT_TRUE(listProgram(machine->memory, saved));
    compareText(saved, disc ? listedOnDisc(*machine, disk) : listedOnScreen(*machine, corpus), corpus, !disc);
}

// Lines of the given tokens, as BASIC keeps them: each typed as a comment of
// its size, which then gets the tokens in place of its own.
void storeLines(Machine& machine, const std::vector<std::pair<uint16_t, Bytes>>& lines)
{
    std::string typed;
    for (const auto& [number, tokens] : lines) {
        // REM, then a blank and filler for the rest.
        typed += std::to_string(number) + " REM";
        if (tokens.size() > 1)
            typed.append(" ").append(tokens.size() - 2, 'x');
        typed += "\n";
    }
    typeVerbatim(machine, typed);
    machine.run(200'000);
    uint16_t at = BASIC_START;
    for (const auto& [number, tokens] : lines) {
        const uint16_t length = static_cast<uint16_t>(ram(machine, at) | ram(machine, at + 1) << 8);
        ASSERT_EQ(length, tokens.size() + 5) << "line " << number;
        fillRam(machine, static_cast<uint16_t>(at + 4), tokens);
        at = static_cast<uint16_t>(at + length);
    }
}

std::vector<const OracleLine*> linesFor(const OracleModel& model)
{
    std::vector<const OracleLine*> lines;
    for (const OracleLine& line : CORPUS)
        if (line.models & model.bit)
            lines.push_back(&line);
    return lines;
}

} // namespace

TEST(SlowBasicOracle, LoaderStoresWhatBasicStoresAndSaverWritesWhatListWrites)
{
    for (const OracleModel& model : ORACLE_MODELS)
        checkAgainstBasic(model, linesFor(model));
}

// Every row of the keyword table typed on each model: a word in capitals
// before a number and in lower case, a mark between a name and a number.
// The loader must store what BASIC stores, and BASIC stores a word as a name
// exactly where basicHasKeyword says the model's BASIC lacks it.
TEST(SlowBasicOracle, EveryKeywordIsStoredAsTheBasicOfEachModelStoresIt)
{
    struct KeywordLine {
        std::string text;
        const BasicKeyword* word;
    };
    std::vector<KeywordLine> typed;
    for (const BasicKeyword& row : BASIC_KEYWORDS) {
        const std::string text(row.text);
        const std::string number = std::to_string(typed.size() + 1) + " ";
        if (!isBasicLetter(text.front())) {
            typed.push_back({number + "a" + text + "1", nullptr});
            continue;
        }
        std::string lower = text;
        std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return static_cast<char>(std::tolower(c)); });
        typed.push_back({number + text + " 1", &row});
        typed.push_back({std::to_string(typed.size() + 1) + " " + lower, &row});
    }
    std::vector<OracleLine> lines;
    for (const KeywordLine& line : typed)
        lines.push_back({line.text.c_str()});
    std::vector<const OracleLine*> corpus;
    for (const OracleLine& line : lines)
        corpus.push_back(&line);

    for (const OracleModel& model : ORACLE_MODELS) {
        SCOPED_TRACE(model.name);
        auto machine = typedOn(model, corpus);
        compareTokens(*machine, corpus);
        const std::map<uint16_t, Bytes> stored = programLines(*machine);
        for (std::size_t i = 0; i < typed.size(); ++i) {
            if (!typed[i].word)
                continue;
            SCOPED_TRACE(typed[i].text);
            const auto basic = stored.find(static_cast<uint16_t>(i + 1));
            ASSERT_NE(basic, stored.end());
            const uint8_t first = basic->second[4];
            const bool name = first >= TOKEN_INTEGER_VARIABLE && first <= TOKEN_VARIABLE;
            EXPECT_EQ(name, !basicHasKeyword(model.model, typed[i].word->token));
        }
    }
}

TEST(BasicOracle, AFewLinesMatchOnTheCpc6128)
{
    std::vector<const OracleLine*> lines;
    for (const OracleLine& line : CORPUS)
        if (std::string_view(line.text).starts_with("80 ") || std::string_view(line.text).starts_with("330 ") ||
            std::string_view(line.text).starts_with("350 ") || std::string_view(line.text).starts_with("430 "))
            lines.push_back(&line);
    ASSERT_EQ(lines.size(), 4u);
    checkAgainstBasic(ORACLE_MODELS[0], lines);
}

// Apostrophes as another program may store them, without the separator that
// BASIC puts before its own, their tails holding a bar and token bytes. LIST
// writes the tail of 01 C0 as it stands but decodes that of a bare C0 as
// tokens ("'a| PR" for C0 "a|b PR": the bar takes the b for the byte before
// its name). The saver writes both as LIST writes the first, losing nothing.
TEST(BasicOracle, CommentTailsStandAsInTheCommentsBasicStores)
{
    struct Comment {
        Bytes before;
        Bytes tail;
    };
    const Comment COMMENTS[] = {
        {{}, {0x61, 0x7C, 0x62, 0x20, 0x50, 0x52}},
        {{}, {0x7C, 0x80, 0x41}},
        {{0xBF, 0x0F}, {0xBF, 0x22, 0x7C, 0xFF, 0x43, 0x97, 0xC5}},
        {{0x0D, 0x00, 0x00, 0xC1, 0x20}, {0x78, 0x01, 0x97, 0x79, 0x8C, 0x3A}},
    };
    // Line 10n holds BASIC's form of comment n, line 10n+5 the bare one.
    std::vector<std::pair<uint16_t, Bytes>> lines;
    for (std::size_t i = 0; i < std::size(COMMENTS); ++i) {
        for (const bool separated : {true, false}) {
            Bytes tokens = COMMENTS[i].before;
            if (separated)
                tokens.push_back(0x01);
            tokens.push_back(0xC0);
            tokens.insert(tokens.end(), COMMENTS[i].tail.begin(), COMMENTS[i].tail.end());
            lines.emplace_back(static_cast<uint16_t>(10 * (i + 1) + (separated ? 0 : 5)), tokens);
        }
    }
    auto machine = bootMachine(ORACLE_MODELS[0].romSet);
    ASSERT_TRUE(runUntilReady(*machine));
    const std::string disk = insertBlankDisk(*machine);
    storeLines(*machine, lines);
    std::string saved;
    ASSERT_TRUE(listProgram(machine->memory, saved));
    const std::map<uint16_t, std::string> savedLines = textLines(saved);
    const std::map<uint16_t, std::string> listedLines = textLines(listedOnDisc(*machine, disk));
    const auto afterNumber = [](const std::string& line) { return line.substr(line.find(' ')); };
    for (std::size_t i = 0; i < std::size(COMMENTS); ++i) {
        const uint16_t number = static_cast<uint16_t>(10 * (i + 1));
        SCOPED_TRACE(number);
        ASSERT_TRUE(listedLines.contains(number) && listedLines.contains(number + 5));
        EXPECT_EQ(savedLines.at(number), listedLines.at(number));
        EXPECT_EQ(afterNumber(savedLines.at(number + 5)), afterNumber(listedLines.at(number)));
        EXPECT_NE(savedLines.at(number + 5), listedLines.at(number + 5)) << "LIST decodes a bare C0's tail";
    }
}
