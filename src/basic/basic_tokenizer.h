// Turns BASIC text into the CPC's tokenised program, line by line, and
// writes a whole file into emulated memory as BASIC keeps it.
//
// A line is cut with patterns compiled once per tokeniser, tried at the
// current position in a fixed order: string, binary and hexadecimal
// constants, decimal numbers (with a point or an exponent they are reals),
// keywords (longest text first, so "INKEY$" wins over "INKEY" and "ON BREAK"
// over "ON"), operators and marks, variables with and without a type suffix,
// and any other character as itself. Then blanks are dropped, numbers after
// a line-number keyword (GOTO, GOSUB, THEN, ELSE, LIST, RENUM, ERL, ...)
// become line references and numbers that blanks had split are joined.
// REM, the apostrophe, DATA and DEFINT/DEFREAL/DEFSTR are followed by
// verbatim text; DATA's ends at the first colon outside quotes. The digits
// that follow a name stay characters, as BASIC keeps them: "a 1" is the name
// a, a blank and the character 1.
//
// Each model's BASIC has its own keywords: on the CPC 464 the words that its
// BASIC 1.0 has no token for are names, as its editor stores them.
//
// The program goes to &0170, lines in ascending order, a zero length word
// after the last; BASIC's end-of-program pointer and the starts of its
// variables, arrays and free memory are set after it. A program that would reach above HIMEM is
// refused with memory unchanged.
#pragma once

#include "basic/basic_keywords.h"
#include "machine/memory.h"

#include <cstdint>
#include <optional>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

enum class BasicTokenKind : uint32_t {
    LineHeader = 0xFB000000,
    LineNumber = 0xFA000000,
    StringLiteral = 0xF3000000,
    Keyword = 0xF0000000,
    Separator = 0xFE000000,
    Symbol = 0xF9000000,
    Character = 0xFD000000,
    SmallInteger = 0xF7000000,
    Integer8 = 0x19,
    Integer16 = 0x1A,
    Binary = 0x1B,
    Hex = 0x1C,
    LineReference = 0x1E,
    Real = 0x1F,
    Space = 0x20,
    IntegerVariable = 0x20000,
    StringVariable = 0x30000,
    RealVariable = 0x40000,
    Variable = 0xD0000,
    RawNumber = 0xF8000000,
    EndOfLine = 0xFC000000,
};

// The largest integer that has a 16-bit integer token; integral reals up to
// it are stored as integers.
inline constexpr uint16_t BASIC_MAX_INTEGER = 32767;

struct BasicToken {
    BasicTokenKind kind;
    uint64_t value = 0;
    std::string text;
    std::vector<uint8_t> bytes;
};

struct BasicTokenLine {
    uint16_t number = 0;
    std::vector<BasicToken> tokens;

    // A number from its decimal text: 0-9, 10-255 and 256-32767 get the
    // integer tokens, anything larger a real.
    void addInteger(const std::string& text);
    // A real; a value too large for the exponent keeps its source text.
    void addReal(const std::string& text);
    void addByte(uint8_t byte);
    void eraseToken(std::size_t index);
};

struct BasicLine {
    uint16_t number = 0;
    // From the length word to the closing 00.
    std::vector<uint8_t> bytes;
};

// The first test that succeeds at the position: the pattern must match
// there, empty matches excepted; the text before the position is not seen.
bool matchAt(const std::regex& pattern, std::string_view line, std::size_t position, std::string& text);

// Where BASIC keeps its program and the pointers that frame it.
inline constexpr uint16_t PROGRAM_START = 0x0170;
// BASIC refuses longer lines: typed text, and the tokens with their 00.
inline constexpr std::size_t MAX_LINE_CHARACTERS = 255;
inline constexpr std::size_t MAX_LINE_TOKEN_BYTES = 300;

// BASIC's system variables of each model (CPC 464, 664, 6128): HIMEM, and
// the end of the program, followed by the starts of the variables, the
// arrays and the free memory.
struct BasicPointers {
    uint16_t himem;
    uint16_t programEnd;
};
inline constexpr uint16_t BASIC_POINTER_COUNT = 4;
inline constexpr BasicPointers BASIC_POINTERS[3] = {{0xAE7B, 0xAE83}, {0xAE5E, 0xAE66}, {0xAE5E, 0xAE66}};

class BasicTokenizer {
public:
    struct KeywordPattern {
        std::regex pattern;
        const BasicKeyword* keyword;
        char firstLetter;
    };

    std::regex realPattern;
    std::regex hexPattern;
    std::regex binaryPattern;
    std::regex integerPattern;
    std::regex lineNumberPattern;
    std::regex rsxNamePattern;
    std::regex typedVariablePattern;
    std::regex variablePattern;
    std::vector<KeywordPattern> keywordPatterns;
    std::vector<const BasicKeyword*> symbols;
    // Ascending by number, one line per number.
    std::vector<BasicLine> lines;
    // The lines of the file loadProgram passed over, by their place in the
    // file (from 1), with the reason; lines of blanks alone are not listed.
    struct SkippedLine {
        std::size_t lineInFile;
        std::string_view reason;
    };
    std::vector<SkippedLine> skipped;

    BasicTokenizer();

    // One source line without its line end, tokenised as the BASIC of the
    // model does; none for a line without a number, with a number above
    // 65535, or of more than 255 characters. The second form says which.
    std::optional<BasicLine> tokenizeLine(std::string_view line, int32_t model = CPC6128) const;
    std::optional<BasicLine> tokenizeLine(std::string_view line, int32_t model, std::string_view& dropped) const;
    // Puts the line in order; a line of the same number is replaced.
    void addLine(BasicLine line);

    // Reads the text file (line feeds, CR LF or lone CRs end lines; a
    // UTF-8 byte-order mark is skipped) and stores it as the BASIC of the
    // model keeps it, listing the lines it passes over. False, with memory
    // unchanged, when the file is no regular file (a FIFO or a device is
    // never opened) or cannot be read whole, holds a NUL byte or a
    // line BASIC would refuse as too long, or when the program does not fit.
    // The second form says why.
    bool loadProgram(const std::string& path, Memory& memory, int32_t model);
    bool loadProgram(const std::string& path, Memory& memory, int32_t model, std::string& problem);
    // Writes the lines from PROGRAM_START with the end marker and BASIC's
    // pointers; false, writing nothing, when the program would pass HIMEM.
    bool storeProgram(Memory& memory, int32_t model) const;

private:
    void buildKeywordIndex();
    void cutTokens(std::string_view line, std::size_t position, BasicTokenLine& tokens, int32_t model) const;
    bool addKeyword(std::string_view line, std::size_t& position, BasicTokenLine& tokens, int32_t model) const;
    bool addSymbol(std::string_view line, std::size_t& position, BasicTokenLine& tokens) const;
    void addAmpersandConstant(std::string_view line, std::size_t& position, BasicTokenLine& tokens) const;
    void markLineReferences(BasicTokenLine& tokens, int32_t model) const;
    void joinNumbers(BasicTokenLine& tokens) const;
    bool isNumberText(const std::string& text) const;
};
