/*
 * Builds the keyword tables at compile time from ROWS. BASIC_KEYWORDS copies each row and adds its
 * word flag, and TOKEN_INDEX maps each token to its row so that findKeyword is one array lookup.
 * encodeReal and decodeReal convert between a value and the five-byte real, with a 32-bit mantissa
 * and an exponent biased by 128.
 */
#include "basic/basic_keywords.h"

#include <cmath>

namespace {

// Needs a non-empty text, which every row has. "LOG10" and "ON BREAK" are words; "MID$", "'" and
// "<>" are not.
constexpr bool isWordText(std::string_view text)
{
    const char first = text.front();
    return first >= 'A' && first <= 'Z' && text.back() != '$';
}

struct Row {
    uint16_t token;
    std::string_view text;
};

// In the order the tokeniser tries them.
constexpr Row ROWS[BASIC_KEYWORD_COUNT] = {
    {0x01, ":"}, {0x20, " "}, {0x21, "!"}, {0x22, "\""}, {0x7C, "|"},
    {0x80, "AFTER"}, {0x81, "AUTO"}, {0x82, "BORDER"}, {0x83, "CALL"}, {0x84, "CAT"}, {0x85, "CHAIN"},
    {0x86, "CLEAR"}, {0x87, "CLG"}, {0x88, "CLOSEIN"}, {0x89, "CLOSEOUT"}, {0x8A, "CLS"}, {0x8B, "CONT"},
    {0x8C, "DATA"}, {0x8D, "DEF"}, {0x8E, "DEFINT"}, {0x8F, "DEFREAL"}, {0x90, "DEFSTR"}, {0x91, "DEG"},
    {0x92, "DELETE"}, {0x93, "DIM"}, {0x94, "DRAW"}, {0x95, "DRAWR"}, {0x96, "EDIT"}, {0x97, "ELSE"},
    {0x98, "END"}, {0x99, "ENT"}, {0x9A, "ENV"}, {0x9B, "ERASE"}, {0x9C, "ERROR"}, {0x9D, "EVERY"},
    {0x9E, "FOR"}, {0x9F, "GOSUB"}, {0xA0, "GOTO"}, {0xA1, "IF"}, {0xA2, "INK"}, {0xA3, "INPUT"},
    {0xA4, "KEY"}, {0xA5, "LET"}, {0xA6, "LINE"}, {0xA7, "LIST"}, {0xA8, "LOAD"}, {0xA9, "LOCATE"},
    {0xAA, "MEMORY"}, {0xAB, "MERGE"},
    {0xAC, "MID$"},
    {0xAD, "MODE"}, {0xAE, "MOVE"}, {0xAF, "MOVER"}, {0xB0, "NEXT"}, {0xB1, "NEW"}, {0xB2, "ON"},
    {0xB3, "ON BREAK"}, {0xB4, "ON ERROR GOTO 0"}, {0xB5, "ON SQ"}, {0xB6, "OPENIN"}, {0xB7, "OPENOUT"},
    {0xB8, "ORIGIN"}, {0xB9, "OUT"}, {0xBA, "PAPER"}, {0xBB, "PEN"}, {0xBC, "PLOT"}, {0xBD, "PLOTR"},
    {0xBE, "POKE"}, {0xBF, "PRINT"},
    {0xC0, "'"},
    {0xC1, "RAD"}, {0xC2, "RANDOMIZE"}, {0xC3, "READ"}, {0xC4, "RELEASE"}, {0xC5, "REM"}, {0xC6, "RENUM"},
    {0xC7, "RESTORE"}, {0xC8, "RESUME"}, {0xC9, "RETURN"}, {0xCA, "RUN"}, {0xCB, "SAVE"}, {0xCC, "SOUND"},
    {0xCD, "SPEED"}, {0xCE, "STOP"}, {0xCF, "SYMBOL"}, {0xD0, "TAG"}, {0xD1, "TAGOFF"}, {0xD2, "TROFF"},
    {0xD3, "TRON"}, {0xD4, "WAIT"}, {0xD5, "WEND"}, {0xD6, "WHILE"}, {0xD7, "WIDTH"}, {0xD8, "WINDOW"},
    {0xD9, "WRITE"}, {0xDA, "ZONE"}, {0xDB, "DI"}, {0xDC, "EI"}, {0xDD, "FILL"}, {0xDE, "GRAPHICS"},
    {0xDF, "MASK"}, {0xE0, "FRAME"}, {0xE1, "CURSOR"},
    {0xE3, "ERL"}, {0xE4, "FN"}, {0xE5, "SPC"}, {0xE6, "STEP"}, {0xE7, "SWAP"}, {0xEA, "TAB"},
    {0xEB, "THEN"}, {0xEC, "TO"}, {0xED, "USING"},
    {0xF2, "<>"}, {0xEE, ">"}, {0xEF, "="}, {0xF0, ">="}, {0xF1, "<"}, {0xF3, "<="}, {0xF4, "+"},
    {0xF5, "-"}, {0xF6, "*"}, {0xF7, "/"}, {0xF8, "^"}, {0xF9, "\\"},
    {0xFA, "AND"}, {0xFB, "MOD"}, {0xFC, "OR"}, {0xFD, "XOR"}, {0xFE, "NOT"},
    {0xFF00, "ABS"}, {0xFF01, "ASC"}, {0xFF02, "ATN"}, {0xFF03, "CHR$"}, {0xFF04, "CINT"}, {0xFF05, "COS"},
    {0xFF06, "CREAL"}, {0xFF07, "EXP"}, {0xFF08, "FIX"}, {0xFF09, "FRE"}, {0xFF0A, "INKEY"},
    {0xFF0B, "INP"}, {0xFF0C, "INT"}, {0xFF0D, "JOY"}, {0xFF0E, "LEN"}, {0xFF0F, "LOG"}, {0xFF10, "LOG10"},
    {0xFF11, "LOWER$"}, {0xFF12, "PEEK"}, {0xFF13, "REMAIN"}, {0xFF14, "SGN"}, {0xFF15, "SIN"},
    {0xFF16, "SPACE$"}, {0xFF17, "SQ"}, {0xFF18, "SQR"}, {0xFF19, "STR$"}, {0xFF1A, "TAN"},
    {0xFF1B, "UNT"}, {0xFF1C, "UPPER$"}, {0xFF1D, "VAL"},
    {0xFF40, "EOF"}, {0xFF41, "ERR"}, {0xFF42, "HIMEM"}, {0xFF43, "INKEY$"}, {0xFF44, "PI"}, {0xFF45, "RND"},
    {0xFF46, "TIME"}, {0xFF47, "XPOS"}, {0xFF48, "YPOS"}, {0xFF49, "DERR"},
    {0xFF71, "BIN$"}, {0xFF72, "DEC$"}, {0xFF73, "HEX$"}, {0xFF74, "INSTR"}, {0xFF75, "LEFT$"},
    {0xFF76, "MAX"}, {0xFF77, "MIN"}, {0xFF78, "POS"}, {0xFF79, "RIGHT$"}, {0xFF7A, "ROUND"},
    {0xFF7B, "STRING$"}, {0xFF7C, "TEST"}, {0xFF7D, "TESTR"}, {0xFF7E, "COPYCHR$"}, {0xFF7F, "VPOS"},
};

constexpr std::array<BasicKeyword, BASIC_KEYWORD_COUNT> buildKeywords()
{
    std::array<BasicKeyword, BASIC_KEYWORD_COUNT> keywords{};
    for (std::size_t i = 0; i < BASIC_KEYWORD_COUNT; ++i)
        keywords[i] = {ROWS[i].token, ROWS[i].text, isWordText(ROWS[i].text)};
    return keywords;
}

// Row index by token: one-byte tokens at their value, functions at 0x100 + nn.
constexpr std::array<uint8_t, 0x200> buildTokenIndex()
{
    // 0xFF marks an empty slot. Row indices run from 0 to 183, so they can never be mistaken for
    // it. Each token appears in ROWS once, so no row overwrites another.
    std::array<uint8_t, 0x200> index{};
    for (auto& entry : index)
        entry = 0xFF;
    for (std::size_t i = 0; i < BASIC_KEYWORD_COUNT; ++i) {
        const uint16_t token = ROWS[i].token;
        // PRINT, 0xBF, goes to slot 0xBF; INKEY$, 0xFF43, goes to slot 0x143.
        index[token >= 0xFF00 ? 0x100 + (token & 0xFF) : token] = static_cast<uint8_t>(i);
    }
    return index;
}

constexpr std::array<uint8_t, 0x200> TOKEN_INDEX = buildTokenIndex();

constexpr unsigned MANTISSA_BITS = 32;
constexpr int EXPONENT_BIAS = 128;

} // namespace

const std::array<BasicKeyword, BASIC_KEYWORD_COUNT> BASIC_KEYWORDS = buildKeywords();

const BasicKeyword* findKeyword(uint16_t token)
{
    const unsigned slot = token >= 0xFF00 ? 0x100 + (token & 0xFF) : token;
    // Tokens from 0x200 to 0xFEFF fall outside the index, and a lone function prefix 0xFF is
    // refused even though its slot exists.
    if (slot >= TOKEN_INDEX.size() || token == TOKEN_FUNCTION || TOKEN_INDEX[slot] == 0xFF)
        return nullptr;
    return &BASIC_KEYWORDS[TOKEN_INDEX[slot]];
}

std::optional<RealBytes> encodeReal(long double value)
{
    // !(value >= 0) rejects negative values and NaN in one test.
    if (!(value >= 0) || std::isinf(value))
        return std::nullopt;
    RealBytes bytes{};
    if (value == 0)
        return bytes;
    int exponent = 0;
    // frexp gives a fraction in [0.5, 1) with value = fraction * 2^exponent, so the rounded
    // mantissa lies in [2^31, 2^32].
    const long double fraction = std::frexp(value, &exponent);
    uint64_t mantissa = static_cast<uint64_t>(std::round(std::ldexp(fraction, MANTISSA_BITS)));
    // A fraction close enough to 1 rounds up to exactly 2^32. Halving it and raising the exponent
    // keeps the mantissa within 32 bits.
    if (mantissa >> MANTISSA_BITS) {
        mantissa >>= 1;
        ++exponent;
    }
    const int biased = exponent + EXPONENT_BIAS;
    if (biased > 0xFF)
        return std::nullopt;
    if (biased <= 0)
        return bytes;
    for (std::size_t i = 0; i < 4; ++i)
        bytes[i] = static_cast<uint8_t>(mantissa >> (8 * i));
    // The mantissa's top bit is always set here, so clearing it stores a positive sign. For 10,
    // frexp gives 0.625 and 4, the mantissa is A0000000 and the bytes are 00 00 00 20 84.
    bytes[3] &= 0x7F;
    bytes[4] = static_cast<uint8_t>(biased);
    return bytes;
}

long double decodeReal(const uint8_t* bytes)
{
    if (bytes[4] == 0)
        return 0;
    // OR-ing 0x80 restores the unstored top bit, so 00 00 00 20 84 gives the mantissa A0000000.
    const uint32_t mantissa = bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3] | 0x80) << 24;
    // The mantissa is read as a 32-bit integer, hence the extra -32: 0xA0000000 * 2^(132 - 128 -
    // 32) = 10.
    const long double magnitude = std::ldexp(static_cast<long double>(mantissa), bytes[4] - EXPONENT_BIAS - 32);
    return bytes[3] & 0x80 ? -magnitude : magnitude;
}
