#include "basic/program_saver.h"

#include "basic/basic_keywords.h"
#include "basic/basic_tokenizer.h"
#include "frontend/startup_files.h"
#include "machine/whole_file.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <vector>

namespace {

constexpr uint32_t MEMORY_END = 0x10000;
constexpr std::size_t LINE_HEADER = 4;
constexpr uint8_t NAME_END = 0x80;
// The longest digit count any five-byte real needs to read back exactly.
constexpr int MAX_REAL_DIGITS = 12;
// BASIC's LIST writes a real without exponent while it needs at most nine
// digit positions on each side of the point.
constexpr int FIXED_DIGITS = 9;
constexpr int INTEGER_DIGITS = 5;

std::string realText(const uint8_t* bytes);

// What was printed last decides whether a blank goes before the next token.
enum class Spacing { Separated, AfterWord, AfterNumber, AfterTypedName, AfterName };

// The base 64 KB, as BASIC sees it under the usual RAM configuration.
class BaseMemory {
public:
    explicit BaseMemory(const Memory& memory) : memory(memory) {}
    uint8_t operator[](uint32_t address) const
    {
        const uint16_t at = static_cast<uint16_t>(address);
        return memory.basePages[at >> 14][at & 0x3FFF];
    }
    uint16_t word(uint32_t address) const { return static_cast<uint16_t>((*this)[address] | (*this)[address + 1] << 8); }

private:
    const Memory& memory;
};

// Decodes the tokens of one line, from after its number to its 00 or the
// end of its bytes, whichever comes first.
class LineDecoder {
public:
    LineDecoder(const BaseMemory& memory, uint32_t from, uint32_t end, std::string& text)
        : memory(memory), at(from), end(end), text(text)
    {
    }

    void decode()
    {
        while (at < end && memory[at] != TOKEN_END_OF_LINE)
            decodeToken();
    }

private:
    const BaseMemory& memory;
    uint32_t at;
    const uint32_t end;
    std::string& text;
    Spacing spacing = Spacing::Separated;
    // The last token was a variable without a type mark: a "$", "%" or "!"
    // right after it would read back as its type mark.
    bool afterPlainName = false;
    // The last token was a character kept as it stands: the next one joins it.
    bool afterCharacter = false;

    uint8_t next() const { return at + 1 < end ? memory[at + 1] : uint8_t{TOKEN_END_OF_LINE}; }
    bool has(uint32_t count) const { return at + count <= end; }

    void blankAfter(std::initializer_list<Spacing> states)
    {
        for (const Spacing state : states)
            if (spacing == state) {
                text += ' ';
                return;
            }
    }

    // Bytes as they stand up to the line's 00, or to a byte below stop.
    void verbatim(uint8_t stop = 1)
    {
        while (at < end && memory[at] >= stop)
            text += static_cast<char>(memory[at++]);
    }

    // Up to and including the byte with bit 7 set, printed without it.
    void name()
    {
        while (at < end && memory[at] != TOKEN_END_OF_LINE) {
            const uint8_t byte = memory[at++];
            if ((byte & 0x7F) != 0)
                text += static_cast<char>(byte & 0x7F);
            if (byte & NAME_END)
                return;
        }
    }

    void number(const std::string& digits)
    {
        blankAfter({Spacing::AfterWord, Spacing::AfterNumber, Spacing::AfterName});
        text += digits;
        spacing = Spacing::AfterNumber;
    }

    void digitsIn(uint16_t value, unsigned base, const char* prefix)
    {
        std::string digits;
        do {
            digits.insert(digits.begin(), "0123456789ABCDEF"[value % base]);
            value = static_cast<uint16_t>(value / base);
        } while (value);
        number(prefix + digits);
    }

    void keyword(const BasicKeyword& row)
    {
        const bool letter = isBasicLetter(row.text.front());
        if ((spacing == Spacing::AfterWord && letter) || (spacing == Spacing::AfterName && letter) ||
            (spacing == Spacing::AfterNumber && row.word))
            text += ' ';
        text += row.text;
        // FN runs into the function's name, as LIST shows it.
        spacing = row.word && row.token != TOKEN_FN ? Spacing::AfterWord : Spacing::Separated;
        // A comment's tail stands as it is, whatever its bytes would mean as tokens.
        if (row.token == TOKEN_REM || row.token == TOKEN_COMMENT)
            verbatim();
        else if (row.token == TOKEN_DATA)
            verbatim(TOKEN_INTEGER_VARIABLE);
    }

    void decodeToken()
    {
        const uint8_t byte = memory[at];
        const bool typeMarkWouldJoin = afterPlainName;
        const bool continuesCharacters = afterCharacter;
        afterPlainName = false;
        afterCharacter = false;
        if (byte == TOKEN_SEPARATOR) {
            separator();
        } else if (byte >= TOKEN_INTEGER_VARIABLE && byte <= TOKEN_REAL_VARIABLE) {
            blankAfter({Spacing::AfterWord, Spacing::AfterNumber, Spacing::AfterName});
            at += 3;
            name();
            text += byte == TOKEN_INTEGER_VARIABLE ? '%' : byte == TOKEN_STRING_VARIABLE ? '$' : '!';
            spacing = Spacing::AfterTypedName;
            if (at < end && isDigitOfName(memory[at]))
                digitsAfterName();
        } else if (byte >= 0x0B && byte <= TOKEN_VARIABLE) {
            blankAfter({Spacing::AfterWord, Spacing::AfterNumber, Spacing::AfterName});
            at += 3;
            name();
            spacing = Spacing::AfterName;
            afterPlainName = true;
            if (at < end && isDigitOfName(memory[at]))
                digitsAfterName();
        } else if (byte >= TOKEN_SMALL_INTEGER && byte <= TOKEN_LAST_SMALL_INTEGER) {
            number(std::to_string(byte - TOKEN_SMALL_INTEGER));
            ++at;
        } else if (byte >= TOKEN_INTEGER8 && byte <= TOKEN_REAL) {
            constant(byte);
        } else if (byte == TOKEN_BLANK || byte == '!') {
            if (byte == '!' && typeMarkWouldJoin)
                text += ' ';
            text += static_cast<char>(byte);
            spacing = Spacing::Separated;
            ++at;
        } else if (byte == TOKEN_QUOTE) {
            text += '"';
            ++at;
            while (at < end && memory[at] != TOKEN_END_OF_LINE) {
                const uint8_t c = memory[at++];
                text += static_cast<char>(c);
                if (c == TOKEN_QUOTE)
                    break;
            }
            spacing = Spacing::Separated;
        } else if (byte == TOKEN_BAR) {
            // The byte after the bar has bit 7 set when no name follows.
            text += '|';
            const bool named = !(next() & NAME_END);
            at += 2;
            if (named)
                name();
            spacing = Spacing::AfterName;
        } else if ((byte > TOKEN_QUOTE && byte < TOKEN_BAR) || byte == '}' || byte == '~') {
            // "}" and "~" have no token of their own: they stand for themselves.
            if (typeMarkWouldJoin && (byte == '$' || byte == '%'))
                text += ' ';
            character(static_cast<char>(byte), continuesCharacters);
        } else if (byte == TOKEN_FUNCTION) {
            if (const BasicKeyword* row = has(2) ? findKeyword(static_cast<uint16_t>(0xFF00 | next())) : nullptr) {
                at += 2;
                keyword(*row);
            } else {
                at += 2;
            }
        } else if (const BasicKeyword* row = byte >= 0x80 ? findKeyword(byte) : nullptr) {
            ++at;
            keyword(*row);
        } else {
            // No token: 05-0A, 7F and the unused keyword bytes print nothing.
            ++at;
        }
    }

    // What BASIC keeps as a character after a name: a digit, a point or a
    // blank ("a 1").
    static bool isDigitOfName(uint8_t byte) { return byte == TOKEN_BLANK || startsBasicNumber(static_cast<char>(byte)); }

    // Those characters stand as they are, with no blank after them, which
    // would read back as one more of them. Rare: kept out of the token loop.
    [[gnu::noinline]] void digitsAfterName()
    {
        // Right after a name without type mark, a digit would read back as part of the name.
        if (afterPlainName && memory[at] != TOKEN_BLANK)
            text += ' ';
        for (; at < end && isDigitOfName(memory[at]); ++at)
            text += static_cast<char>(memory[at]);
        spacing = Spacing::Separated;
        afterPlainName = false;
    }

    void separator()
    {
        const uint8_t following = next();
        if (following == TOKEN_ELSE) {
            blankAfter({Spacing::AfterWord, Spacing::AfterNumber, Spacing::AfterTypedName, Spacing::AfterName});
            text += "ELSE";
            spacing = Spacing::AfterWord;
            at += 2;
        } else if (following == TOKEN_COMMENT) {
            // The separator belongs to the comment: only the apostrophe shows.
            ++at;
        } else {
            text += ':';
            spacing = Spacing::Separated;
            ++at;
        }
    }

    void character(char c, bool continuesCharacters)
    {
        const bool closes = std::strchr("#(),;", c) != nullptr;
        // A letter, digit or point right after a number or a name (a number
        // too large to store is kept as its characters) would read back as
        // part of it.
        const bool wouldJoin = (isBasicLetter(c) || startsBasicNumber(c)) &&
                               (spacing == Spacing::AfterNumber || (spacing == Spacing::AfterName && !continuesCharacters));
        if ((spacing == Spacing::AfterWord && !closes) || wouldJoin)
            text += ' ';
        text += c;
        spacing = closes ? Spacing::Separated : Spacing::AfterName;
        afterCharacter = true;
        ++at;
    }

    void constant(uint8_t byte)
    {
        const uint32_t size = byte == TOKEN_INTEGER8 ? 2 : byte == TOKEN_REAL ? 1 + REAL_SIZE : 3;
        if (!has(size)) {
            at = end;
            return;
        }
        const uint16_t value = byte == TOKEN_INTEGER8 ? memory[at + 1] : memory.word(at + 1);
        if (byte == TOKEN_INTEGER8 || byte == TOKEN_INTEGER16 || byte == TOKEN_LINE_REFERENCE) {
            number(std::to_string(value));
        } else if (byte == TOKEN_LINE_POINTER) {
            // BASIC points at the byte before the line; its number follows the length.
            number(std::to_string(memory.word(value + 3u)));
        } else if (byte == TOKEN_BINARY) {
            digitsIn(value, 2, "&X");
        } else if (byte == TOKEN_HEX) {
            digitsIn(value, 16, "&");
            // A letter after it would read as one more digit.
            spacing = Spacing::AfterName;
        } else {
            uint8_t real[REAL_SIZE];
            for (uint32_t i = 0; i < REAL_SIZE; ++i)
                real[i] = memory[at + 1 + i];
            number(realText(real));
        }
        at += size;
    }
};

// Digits and decimal exponent (value = 0.digits x 10^exponent) of the
// shortest text that reads back to the same bytes.
void shortestDigits(const uint8_t* bytes, long double magnitude, std::string& digits, int& exponent)
{
    RealBytes positive;
    std::memcpy(positive.data(), bytes, REAL_SIZE);
    positive[3] &= 0x7F;
    char buffer[64];
    for (int count = 1; count <= MAX_REAL_DIGITS; ++count) {
        std::snprintf(buffer, sizeof buffer, "%.*Le", count - 1, magnitude);
        if (count == MAX_REAL_DIGITS || encodeReal(std::strtold(buffer, nullptr)) == positive)
            break;
    }
    const char* e = std::strchr(buffer, 'e');
    exponent = std::atoi(e + 1) + 1;
    for (const char* c = buffer; c < e; ++c)
        if (*c != '.')
            digits += *c;
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
}

// The shortest digits that read back to the same bytes, laid out as LIST
// lays them out.
std::string realText(const uint8_t* bytes)
{
    // Zero as a real: bare, it would read back as the integer 0.
    if (bytes[4] == 0)
        return "0.0";
    const long double value = decodeReal(bytes);
    std::string digits;
    int exponent = 0;
    shortestDigits(bytes, std::fabs(value), digits, exponent);
    const int count = static_cast<int>(digits.size());
    std::string text = value < 0 ? "-" : "";
    if (exponent > 0 && exponent <= INTEGER_DIGITS && count <= exponent && std::fabs(value) <= BASIC_MAX_INTEGER) {
        // Written bare, it would read back as an integer.
        return text + digits + std::string(static_cast<std::size_t>(exponent - count), '0') + ".0";
    }
    if (exponent <= FIXED_DIGITS && count - exponent <= FIXED_DIGITS) {
        if (exponent <= 0)
            text.append("0.").append(static_cast<std::size_t>(-exponent), '0').append(digits);
        else if (exponent >= count)
            text += digits + std::string(static_cast<std::size_t>(exponent - count), '0');
        else
            text.append(digits, 0, static_cast<std::size_t>(exponent)).append(".").append(digits, static_cast<std::size_t>(exponent));
        return text;
    }
    char power[16];
    std::snprintf(power, sizeof power, "E%c%02d", exponent - 1 < 0 ? '-' : '+', std::abs(exponent - 1));
    text += digits.front();
    if (count > 1)
        text.append(".").append(digits, 1);
    return text + power;
}

} // namespace

bool listProgram(const Memory& memory, std::string& text)
{
    const BaseMemory base(memory);
    text.clear();
    uint32_t address = PROGRAM_START;
    while (address + 1 < MEMORY_END) {
        const uint16_t length = base.word(address);
        if (length == 0)
            return true;
        if (length <= LINE_HEADER || address + length > MEMORY_END)
            return false;
        text += std::to_string(base.word(address + 2)) + " ";
        LineDecoder(base, address + LINE_HEADER, address + length, text).decode();
        text += "\r\n";
        address += length;
    }
    return false;
}

bool saveProgram(const Memory& memory, const std::string& path)
{
    std::string problem;
    return saveProgram(memory, path, problem);
}

bool saveProgram(const Memory& memory, const std::string& path, std::string& problem)
{
    std::string text;
    const bool complete = listProgram(memory, text);
    std::error_code error;
    if (!replaceFile(path, std::vector<uint8_t>(text.begin(), text.end()), error)) {
        problem = error.message();
        return false;
    }
    if (!complete) {
        problem = "the program in memory has no end: only the lines before it were written";
        return false;
    }
    return true;
}

std::string saveProgramFile(const Machine& machine, const std::string& path)
{
    std::string problem;
    if (saveProgram(machine.memory, path, problem))
        return "Program saved";
    reportNotSaved(std::cerr, BASIC_PROGRAM_WHAT, path, problem);
    return "Program not saved";
}
