/*
 * Turns one line of BASIC text into the bytes of a stored tokenised line. tokenizeLine reads the
 * line number, and cutTokens scans the rest left to right into BasicToken entries, each with a
 * kind, value, text and bytes. Blank tokens and trailing separators are then removed.
 * markLineReferences turns numbers after GOTO-like keywords into line references, and joinNumbers
 * merges adjacent numbers. Finally the bytes are concatenated and the total length is patched into
 * the header. The constructor compiles the number and name regexes, and buildKeywordIndex splits
 * BASIC_KEYWORDS into case-insensitive patterns for named keywords and a longest-first list of
 * symbol rows, which the const methods only read.
 */
#include "basic/basic_tokenizer.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>

namespace {

using std::regex_constants::ECMAScript;
using std::regex_constants::icase;

// No keyword runs into a letter, a digit or a point: those continue a name.
constexpr const char* WORD_END = "(?![A-Za-z0-9.])";
// Blanks that may stand between the words of ON BREAK, ON SQ, ON ERROR GOTO 0.
constexpr const char* WORD_GAP = "[ \\t]*";
// The 0 of ON ERROR GOTO 0 ends like a number: "ON ERROR GOTO 0ELSE" holds ELSE.
constexpr const char* NUMBER_END = "(?![0-9.])";
// A '#' character switches off line-number reading in markLineReferences: in "LIST #8" the 8 stays
// a number.
constexpr uint8_t HASH = '#';

// Operators that BASIC reads as one even with blanks inside, "=<" and "=>"
// included.
struct OperatorPair {
    char first;
    char second;
    uint8_t token;
};
// These are tried before the single symbols, so "< =" becomes one F3 rather than '<' and '='.
constexpr OperatorPair OPERATOR_PAIRS[] = {
    {'<', '>', 0xF2}, {'<', '=', 0xF3}, {'=', '<', 0xF3}, {'>', '=', 0xF0}, {'=', '>', 0xF0},
};

// Keywords after which numbers are line numbers.
constexpr uint8_t LINE_NUMBER_KEYWORDS[] = {
    TOKEN_SEPARATOR, // ELSE, stored 01 97
    0x81,            // AUTO
    0x92,            // DELETE
    0x96,            // EDIT
    0x9F,            // GOSUB
    0xA0,            // GOTO
    0xA7,            // LIST
    0xC6,            // RENUM
    0xC7,            // RESTORE
    0xC8,            // RESUME
    0xCA,            // RUN
    0xE3,            // ERL
    0xEB,            // THEN
};

constexpr uint64_t MAX_LINE_NUMBER = 65535;

// The messages are string literals, so the string_view left in dropped stays valid after the call.
constexpr std::string_view NO_LINE_NUMBER = "no line number";
constexpr std::string_view LINE_NUMBER_TOO_LARGE = "line number above 65535";
constexpr std::string_view LINE_TOO_LONG = "longer than 255 characters";

bool isSpaceOrTab(char c) { return c == ' ' || c == '\t'; }

std::vector<uint8_t> bytesOf(std::string_view text) { return {text.begin(), text.end()}; }

// The name's characters with bit 7 set in the last, after the type byte and
// the two bytes BASIC fills when the program runs.
std::vector<uint8_t> variableBytes(uint8_t type, std::string_view name)
{
    // "n%" gives 02 00 00 EE. The name is never empty, because both variable patterns start with a
    // letter.
    std::vector<uint8_t> bytes = {type, 0, 0};
    bytes.insert(bytes.end(), name.begin(), name.end());
    bytes.back() |= 0x80;
    return bytes;
}

// Saturates instead of wrapping, so that a long run of digits stays large.
uint64_t parseUnsigned(std::string_view digits, unsigned base)
{
    uint64_t value = 0;
    for (const char c : digits) {
        // Letters count from 10 upwards, and the first character outside the base stops the parse,
        // so "1e5" gives 1.
        const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::toupper(c) - 'A' + 10;
        if (digit < 0 || digit >= static_cast<int>(base))
            break;
        // Capping at 2^32 keeps value * base within 64 bits (at most 2^36 for base 16), and a
        // capped value is still above every limit the callers test.
        value = std::min<uint64_t>(value * base + static_cast<unsigned>(digit), UINT32_MAX + uint64_t{1});
    }
    return value;
}

// The digits after a name, with the blanks before them and the points and
// blanks among them, as characters: BASIC keeps "a 1" so, and lists the
// name and the digits as they were typed.
void keepDigitsAfterName(std::string_view line, std::size_t& position, BasicTokenLine& tokens)
{
    // Only spaces are skipped, not tabs. For "a 1 2:" the name a is followed by RawNumber " 1 2".
    // A RawNumber is not a number kind, so it is never joined or made a line reference, and its
    // blanks survive the Space erase because they sit inside its bytes.
    std::size_t end = line.find_first_not_of(' ', position);
    if (end == std::string_view::npos || !startsBasicNumber(line[end]))
        return;
    while (end < line.size() && (startsBasicNumber(line[end]) || line[end] == ' '))
        ++end;
    const std::string_view digits = line.substr(position, end - position);
    tokens.tokens.push_back({BasicTokenKind::RawNumber, 0, std::string(digits), bytesOf(digits)});
    position = end;
}

std::vector<uint8_t> wordBytes(uint8_t first, uint64_t value)
{
    // Little endian; only the low 16 bits are kept, and callers check the range first.
    return {first, static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
}

bool isNumberKind(BasicTokenKind kind)
{
    return kind == BasicTokenKind::SmallInteger || kind == BasicTokenKind::Integer8 ||
           kind == BasicTokenKind::Integer16 || kind == BasicTokenKind::Real;
}

bool isVariableKind(BasicTokenKind kind)
{
    return kind == BasicTokenKind::IntegerVariable || kind == BasicTokenKind::StringVariable ||
           kind == BasicTokenKind::RealVariable || kind == BasicTokenKind::Variable;
}

bool isLineNumberKeyword(uint8_t token)
{
    return std::find(std::begin(LINE_NUMBER_KEYWORDS), std::end(LINE_NUMBER_KEYWORDS), token) !=
           std::end(LINE_NUMBER_KEYWORDS);
}

// The end of verbatim text that a colon ends, a colon inside quotes aside.
std::size_t statementEnd(std::string_view line, std::size_t from, std::size_t limit)
{
    bool quoted = false;
    for (std::size_t i = from; i < limit; ++i) {
        // Each '"' toggles quoting, so in DATA 1,"a:b",2:PRINT the tail ends at the colon before
        // PRINT; without a colon it runs to limit.
        if (line[i] == '"')
            quoted = !quoted;
        else if (line[i] == ':' && !quoted)
            return i;
    }
    return limit;
}

std::string keywordPatternText(const BasicKeyword& keyword)
{
    std::string pattern = "\\b";
    for (const char c : keyword.text) {
        // A space becomes WORD_GAP, so "ON  BREAK" and "ON<tab>SQ" match; '$' is escaped because
        // it would otherwise anchor the regex.
        if (c == ' ')
            pattern += WORD_GAP;
        else if (c == '$')
            pattern += "\\$";
        else
            pattern += c;
    }
    // FN gets no lookahead, so "FNarea" reads as FN and the name area. Texts ending in "$" are not
    // words and get no lookahead either.
    if (keyword.token == TOKEN_ON_ERROR_GOTO_0)
        pattern += NUMBER_END;
    else if (keyword.word && keyword.token != TOKEN_FN)
        pattern += WORD_END;
    return pattern;
}

} // namespace

bool matchAt(const std::regex& pattern, std::string_view line, std::size_t position, std::string& text)
{
    // match_continuous anchors the match at position. A zero-length match counts as no match.
    if (position >= line.size())
        return false;
    std::match_results<std::string_view::const_iterator> match;
    if (!std::regex_search(line.begin() + static_cast<std::ptrdiff_t>(position), line.end(), match, pattern,
                           std::regex_constants::match_continuous) ||
        match.length(0) == 0)
        return false;
    text = match.str(0);
    return true;
}

void BasicTokenLine::addInteger(const std::string& text)
{
    const uint64_t value = parseUnsigned(text, 10);
    BasicToken token{BasicTokenKind::SmallInteger, value, text, {}};
    // "7" gives 15 (0x0E + 7), "200" gives 19 C8, "300" gives 1A 2C 01; above BASIC_MAX_INTEGER
    // the text becomes a real.
    if (value <= 9) {
        token.bytes = {static_cast<uint8_t>(TOKEN_SMALL_INTEGER + value)};
    } else if (value <= 0xFF) {
        token.kind = BasicTokenKind::Integer8;
        token.bytes = {TOKEN_INTEGER8, static_cast<uint8_t>(value)};
    } else if (value <= BASIC_MAX_INTEGER) {
        token.kind = BasicTokenKind::Integer16;
        token.bytes = wordBytes(TOKEN_INTEGER16, value);
    } else {
        addReal(text);
        return;
    }
    tokens.push_back(std::move(token));
}

void BasicTokenLine::addReal(const std::string& text)
{
    // The text never carries a sign, because '-' is its own symbol token. "1.5" gives 1F 00 00 00
    // 40 81.
    const std::optional<RealBytes> real = encodeReal(std::strtold(text.c_str(), nullptr));
    if (!real) {
        // As BASIC does when a constant overflows: the text stays as it stands.
        tokens.push_back({BasicTokenKind::RawNumber, 0, text, bytesOf(text)});
        return;
    }
    const RealBytes& r = *real;
    tokens.push_back({BasicTokenKind::Real, 0, text, {TOKEN_REAL, r[0], r[1], r[2], r[3], r[4]}});
}

void BasicTokenLine::addByte(uint8_t byte) { tokens.push_back({BasicTokenKind::Symbol, 0, {}, {byte}}); }

void BasicTokenLine::eraseToken(std::size_t index)
{
    // An index past the end is ignored.
    if (index < tokens.size())
        tokens.erase(tokens.begin() + static_cast<std::ptrdiff_t>(index));
}

// realPattern requires a point or an exponent, so plain digits are left to integerPattern.
// lineNumberPattern allows whitespace before the line number.
BasicTokenizer::BasicTokenizer()
    : realPattern("(?:[0-9]+\\.[0-9]*|\\.[0-9]+)(?:[Ee][+-]?[0-9]+)?|[0-9]+[Ee][+-]?[0-9]+", ECMAScript),
      hexPattern("&[Hh]?[A-Fa-f0-9]+", ECMAScript), binaryPattern("&[Xx][01]+", ECMAScript),
      integerPattern("[0-9]+", ECMAScript), lineNumberPattern("\\s*[0-9]+", ECMAScript),
      rsxNamePattern("[A-Za-z0-9]+", ECMAScript),
      typedVariablePattern("[A-Za-z][A-Za-z0-9.]*[\\$%\\!]", ECMAScript),
      variablePattern("[A-Za-z][A-Za-z0-9.]*", ECMAScript)
{
    buildKeywordIndex();
}

void BasicTokenizer::buildKeywordIndex()
{
    for (const BasicKeyword& keyword : BASIC_KEYWORDS) {
        // Words and "$" texts become regexes; the rest (":", " ", "'", "|", operators) go to the
        // symbols list.
        const bool named = keyword.word || keyword.text.back() == '$';
        if (named) {
            keywordPatterns.push_back(
                {std::regex(keywordPatternText(keyword), ECMAScript | icase), &keyword, keyword.text.front()});
            continue;
        }
        // Each symbol is inserted before the first shorter one, so the list runs longest first
        // with equal lengths in table order, and "<>" is tried before "<".
        const auto shorter = std::find_if(symbols.begin(), symbols.end(), [&](const BasicKeyword* other) {
            return other->text.size() < keyword.text.size();
        });
        symbols.insert(shorter, &keyword);
    }
    // Longest first: a keyword that begins another is tried after it.
    std::stable_sort(keywordPatterns.begin(), keywordPatterns.end(),
                     [](const KeywordPattern& a, const KeywordPattern& b) {
                         // INKEY$ must come before INKEY, whose WORD_END does not stop at '$'.
                         // Likewise ON ERROR GOTO 0 and ON BREAK come before ON.
                         return a.keyword->text.size() > b.keyword->text.size();
                     });
}

std::optional<BasicLine> BasicTokenizer::tokenizeLine(std::string_view line, int32_t model) const
{
    std::string_view dropped;
    return tokenizeLine(line, model, dropped);
}

std::optional<BasicLine> BasicTokenizer::tokenizeLine(std::string_view line, int32_t model,
                                                      std::string_view& dropped) const
{
    // The length is checked on the raw text, before the line number is read.
    if (line.size() > MAX_LINE_CHARACTERS) {
        dropped = LINE_TOO_LONG;
        return std::nullopt;
    }
    BasicTokenLine tokens;
    // These two placeholder bytes receive the line's total byte count at the end.
    tokens.tokens.push_back({BasicTokenKind::LineHeader, 0, {}, {0, 0}});

    std::string numberText;
    if (!matchAt(lineNumberPattern, line, 0, numberText)) {
        dropped = NO_LINE_NUMBER;
        return std::nullopt;
    }
    // The match may start with whitespace, so the parse starts at the first digit. Because the
    // parse saturates, "99999999999" is rejected here too.
    const uint64_t number = parseUnsigned(numberText.substr(numberText.find_first_of("0123456789")), 10);
    if (number > MAX_LINE_NUMBER) {
        dropped = LINE_NUMBER_TOO_LARGE;
        return std::nullopt;
    }
    tokens.number = static_cast<uint16_t>(number);
    tokens.tokens.push_back({BasicTokenKind::LineNumber, number, {}, {static_cast<uint8_t>(number),
                                                                      static_cast<uint8_t>(number >> 8)}});
    // numberText includes any leading whitespace, so its size is the offset of what follows; one
    // space after the number is skipped.
    std::size_t position = numberText.size();
    if (position < line.size() && line[position] == ' ')
        ++position;

    cutTokens(line, position, tokens, model);

    // Blanks only separate tokens while cutting. Once they are dropped, "1 0" leaves two adjacent
    // numbers that joinNumbers merges into 10.
    std::erase_if(tokens.tokens, [](const BasicToken& token) { return token.kind == BasicTokenKind::Space; });
    // "10 PRINT:" loses its final separator. The loop stops at the LineNumber token at the latest.
    while (tokens.tokens.back().kind == BasicTokenKind::Separator)
        tokens.tokens.pop_back();
    // The passes run only when a token follows the header and the line number.
    if (tokens.tokens.size() >= 3) {
        markLineReferences(tokens, model);
        joinNumbers(tokens);
    }
    tokens.tokens.push_back({BasicTokenKind::EndOfLine, 0, {}, {TOKEN_END_OF_LINE}});

    BasicLine result{tokens.number, {}};
    for (const BasicToken& token : tokens.tokens)
        result.bytes.insert(result.bytes.end(), token.bytes.begin(), token.bytes.end());
    // "10 END" gives 06 00 0A 00 98 00: the count includes the header itself and the end byte.
    result.bytes[0] = static_cast<uint8_t>(result.bytes.size());
    result.bytes[1] = static_cast<uint8_t>(result.bytes.size() >> 8);
    return result;
}

void BasicTokenizer::cutTokens(std::string_view line, std::size_t position, BasicTokenLine& tokens,
                               int32_t model) const
{
    const std::size_t limit = line.size();
    std::string text;
    // The number and name patterns are tried only where one can start.
    while (position < limit) {
        const char c = line[position];
        // An unclosed quote runs to the end of the line; the text is kept as raw bytes.
        if (c == '"') {
            const std::size_t close = line.find('"', position + 1);
            const std::size_t end = close == std::string_view::npos ? limit : close + 1;
            text = line.substr(position, end - position);
            tokens.tokens.push_back({BasicTokenKind::StringLiteral, 0, text, bytesOf(text)});
            position = end;
        } else if (c == '\t') {
            tokens.tokens.push_back({BasicTokenKind::Space, 0, {}, {TOKEN_BLANK}});
            ++position;
        } else if (c == '&') {
            addAmpersandConstant(line, position, tokens);
        } else if (startsBasicNumber(c) && matchAt(realPattern, line, position, text)) {
            // Reals are tried before integers, so "1.5" is not cut at "1". A lone "." matches
            // neither pattern and ends as a Character.
            tokens.addReal(text);
            position += text.size();
        } else if (startsBasicNumber(c) && matchAt(integerPattern, line, position, text)) {
            tokens.addInteger(text);
            position += text.size();
        } else if (addKeyword(line, position, tokens, model) || addSymbol(line, position, tokens)) {
        } else if (isBasicLetter(c) && matchAt(typedVariablePattern, line, position, text)) {
            // This is reached only when no keyword or symbol matched: "PRINTER" fails PRINT's
            // WORD_END and becomes a name.
            const char suffix = text.back();
            // '$', '%' and '!' give types 03, 02 and 04. The suffix is not stored in the name
            // bytes.
            const uint8_t type = suffix == '$' ? TOKEN_STRING_VARIABLE
                                 : suffix == '%' ? TOKEN_INTEGER_VARIABLE
                                                 : TOKEN_REAL_VARIABLE;
            const BasicTokenKind kind = suffix == '$' ? BasicTokenKind::StringVariable
                                        : suffix == '%' ? BasicTokenKind::IntegerVariable
                                                        : BasicTokenKind::RealVariable;
            tokens.tokens.push_back({kind, 0, text, variableBytes(type, std::string_view(text).substr(0, text.size() - 1))});
            position += text.size();
            keepDigitsAfterName(line, position, tokens);
        } else if (isBasicLetter(c) && matchAt(variablePattern, line, position, text)) {
            tokens.tokens.push_back({BasicTokenKind::Variable, 0, text, variableBytes(TOKEN_VARIABLE, text)});
            position += text.size();
            keepDigitsAfterName(line, position, tokens);
        } else {
            tokens.tokens.push_back({BasicTokenKind::Character, 0, {}, {static_cast<uint8_t>(c)}});
            ++position;
        }
    }
}

void BasicTokenizer::addAmpersandConstant(std::string_view line, std::size_t& position, BasicTokenLine& tokens) const
{
    std::string text;
    const bool binary = matchAt(binaryPattern, line, position, text);
    if (binary || matchAt(hexPattern, line, position, text)) {
        // The prefix is 2 for &X and &H and 1 for a bare &. "&FF" gives 1C FF 00 and "&X101" gives
        // 1B 05 00; a value above 0xFFFF stays as text.
        const std::size_t prefix = binary || std::toupper(text[1]) == 'H' ? 2 : 1;
        const uint64_t value = parseUnsigned(std::string_view(text).substr(prefix), binary ? 2 : 16);
        if (value <= 0xFFFF) {
            tokens.tokens.push_back({binary ? BasicTokenKind::Binary : BasicTokenKind::Hex, value, text,
                                     wordBytes(binary ? TOKEN_BINARY : TOKEN_HEX, value)});
        } else {
            tokens.tokens.push_back({BasicTokenKind::RawNumber, 0, text, bytesOf(text)});
        }
        position += text.size();
        return;
    }
    // No digits: BASIC keeps the ampersand and a base letter as characters.
    tokens.tokens.push_back({BasicTokenKind::Character, 0, {}, {'&'}});
    ++position;
    // Taking the base letter here keeps it from starting a name.
    if (position < line.size() && std::strchr("HhXx", line[position])) {
        tokens.tokens.push_back({BasicTokenKind::Character, 0, {}, {static_cast<uint8_t>(line[position])}});
        ++position;
    }
}

bool BasicTokenizer::addKeyword(std::string_view line, std::size_t& position, BasicTokenLine& tokens,
                                int32_t model) const
{
    const char first = static_cast<char>(std::toupper(static_cast<unsigned char>(line[position])));
    if (first == '?') {
        // BASIC's short form of PRINT.
        tokens.tokens.push_back({BasicTokenKind::Keyword, 0, {}, {TOKEN_PRINT}});
        ++position;
        return true;
    }
    if (first < 'A' || first > 'Z')
        return false;
    std::string text;
    for (const KeywordPattern& entry : keywordPatterns) {
        // The first-letter test spares most regex runs, and the rows' texts are uppercase, so case
        // is ignored. A keyword the model lacks is skipped and the rest are still tried: on a CPC
        // 464, "FILL" matches none and becomes the variable FILL.
        if (entry.firstLetter != first || !matchAt(entry.pattern, line, position, text))
            continue;
        const uint16_t token = entry.keyword->token;
        // A word the model's BASIC does not know is a name.
        if (!basicHasKeyword(model, token))
            continue;
        BasicToken keyword{BasicTokenKind::Keyword, 0, {}, {}};
        if (token >= 0xFF00)
            keyword.bytes = {TOKEN_FUNCTION, static_cast<uint8_t>(token)};
        else if (token == TOKEN_ELSE)
            keyword.bytes = {TOKEN_SEPARATOR, TOKEN_ELSE};
        else
            keyword.bytes = {static_cast<uint8_t>(token)};
        position += text.size();
        std::size_t tailEnd = position;
        // The tail is copied raw into the keyword's bytes, blanks included, and is never
        // tokenised: for REM it runs to the end of the line, and for DATA and the DEF types to the
        // statement's end.
        if (token == TOKEN_REM)
            tailEnd = line.size();
        else if (token == TOKEN_DATA || token == TOKEN_DEFINT || token == TOKEN_DEFREAL || token == TOKEN_DEFSTR)
            tailEnd = statementEnd(line, position, line.size());
        keyword.bytes.insert(keyword.bytes.end(), line.begin() + static_cast<std::ptrdiff_t>(position),
                             line.begin() + static_cast<std::ptrdiff_t>(tailEnd));
        position = tailEnd;
        tokens.tokens.push_back(std::move(keyword));
        return true;
    }
    return false;
}

bool BasicTokenizer::addSymbol(std::string_view line, std::size_t& position, BasicTokenLine& tokens) const
{
    const char c = line[position];
    // Blanks and tabs between the two characters are skipped, so "< >" becomes F2.
    for (const OperatorPair& pair : OPERATOR_PAIRS) {
        if (c != pair.first)
            continue;
        std::size_t next = position + 1;
        while (next < line.size() && isSpaceOrTab(line[next]))
            ++next;
        if (next < line.size() && line[next] == pair.second) {
            tokens.addByte(pair.token);
            position = next + 1;
            return true;
        }
    }
    for (const BasicKeyword* symbol : symbols) {
        // The comparison is exact, which is enough because no symbol contains a letter.
        if (line.substr(position, symbol->text.size()) != symbol->text)
            continue;
        switch (symbol->token) {
        case TOKEN_BLANK:
            tokens.tokens.push_back({BasicTokenKind::Space, 0, {}, {TOKEN_BLANK}});
            ++position;
            break;
        case TOKEN_SEPARATOR:
            tokens.tokens.push_back({BasicTokenKind::Separator, 0, {}, {TOKEN_SEPARATOR}});
            ++position;
            break;
        // This stores 7C 00 and the name with bit 7 set on its last character, or 7C 80 when no
        // name follows.
        case TOKEN_BAR: {
            ++position;
            tokens.addByte(TOKEN_BAR);
            std::vector<uint8_t>& bytes = tokens.tokens.back().bytes;
            std::string name;
            if (matchAt(rsxNamePattern, line, position, name)) {
                bytes.push_back(0);
                bytes.insert(bytes.end(), name.begin(), name.end());
                bytes.back() |= 0x80;
                position += name.size();
            } else {
                bytes.push_back(0x80);
            }
            break;
        }
        case TOKEN_COMMENT:
            // Stored after a separator, as ELSE is.
            tokens.addByte(TOKEN_SEPARATOR);
            // The rest of the line after the apostrophe is stored raw after 01 C0.
            tokens.tokens.back().bytes.push_back(TOKEN_COMMENT);
            tokens.tokens.back().bytes.insert(tokens.tokens.back().bytes.end(),
                                              line.begin() + static_cast<std::ptrdiff_t>(position) + 1, line.end());
            position = line.size();
            break;
        // Operators and marks take their one-byte token.
        default:
            tokens.addByte(static_cast<uint8_t>(symbol->token));
            position += symbol->text.size();
        }
        return true;
    }
    return false;
}

void BasicTokenizer::markLineReferences(BasicTokenLine& line, int32_t model) const
{
    bool lineNumbers = false;
    // Index 2 skips the header and the line number. A variable, a separator or a '#' switches
    // reading off, and a keyword switches it on or off by the list; other tokens keep the state.
    // In ON n GOTO 10,20 both numbers become references, because ',' is a Character.
    for (std::size_t i = 2; i < line.tokens.size(); ++i) {
        BasicToken& token = line.tokens[i];
        if (token.kind == BasicTokenKind::Separator || isVariableKind(token.kind) ||
            (token.kind == BasicTokenKind::Character && token.bytes[0] == HASH)) {
            lineNumbers = false;
        } else if (token.kind == BasicTokenKind::Keyword) {
            lineNumbers = isLineNumberKeyword(token.bytes[0]);
        } else if (lineNumbers && isNumberKind(token.kind)) {
            // This counts the number's leading digits; npos, for an all-digit text, becomes its
            // full size.
            const std::size_t digits = std::min(token.text.find_first_not_of("0123456789"), token.text.size());
            // "10.5" stays a number; "10." is line 10 and a point, as "10 ." is.
            const bool fraction = digits + 1 < token.text.size() && token.text[digits] == '.';
            if (digits == 0 || fraction)
                continue;
            // BASIC reads only the digits of a line number: "1e5" is line 1 and the variable e5.
            BasicTokenLine rest;
            // The tokens cut from the tail are inserted after i and visited next by this loop, so
            // a name among them switches line-number reading off.
            cutTokens(token.text, digits, rest, model);
            token.text.resize(digits);
            const uint64_t value = parseUnsigned(token.text, 10);
            // A value above 65535 stays as its digit characters.
            if (value > MAX_LINE_NUMBER) {
                // BASIC keeps a line number it cannot hold as it stands.
                token = {BasicTokenKind::RawNumber, 0, token.text, bytesOf(token.text)};
            } else {
                token.kind = BasicTokenKind::LineReference;
                token.value = value;
                token.bytes = wordBytes(TOKEN_LINE_REFERENCE, value);
            }
            line.tokens.insert(line.tokens.begin() + static_cast<std::ptrdiff_t>(i) + 1, rest.tokens.begin(),
                               rest.tokens.end());
        }
    }
}

bool BasicTokenizer::isNumberText(const std::string& text) const
{
    return std::regex_match(text, realPattern) || std::regex_match(text, integerPattern);
}

void BasicTokenizer::joinNumbers(BasicTokenLine& line) const
{
    // i does not advance after a join, so "1 2 3" becomes 12 and then 123. LineReference and
    // RawNumber are not number kinds and are never joined.
    for (std::size_t i = 2; i + 1 < line.tokens.size();) {
        if (!isNumberKind(line.tokens[i].kind) || !isNumberKind(line.tokens[i + 1].kind)) {
            ++i;
            continue;
        }
        const std::string joined = line.tokens[i].text + line.tokens[i + 1].text;
        // "1.5.5" is two numbers that no blank split.
        if (!isNumberText(joined)) {
            ++i;
            continue;
        }
        BasicTokenLine number;
        // A joined text of digits only goes through addInteger, and any other goes through
        // addReal, which may leave it as raw text if it overflows.
        if (joined.find_first_not_of("0123456789") == std::string::npos)
            number.addInteger(joined);
        else
            number.addReal(joined);
        line.tokens[i] = std::move(number.tokens.front());
        line.eraseToken(i + 1);
    }
}
