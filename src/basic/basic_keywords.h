// The vocabulary of the CPC's tokenised BASIC, shared by the program loader
// (text to tokens) and the program saver (tokens to text).
//
// BASIC_KEYWORDS holds the 184 keywords, functions, operators and marks with
// their tokens: one byte 0x01-0xFE, or 0xFF and a second byte for the
// functions (stored 0xFFnn). A row is a word when its text begins with a
// letter and does not end in "$": a word is matched only where no letter,
// digit or "." follows it, and the saver spaces it as a word. No two rows
// share a token.
//
// Odd corners, as the machine's own BASIC has them:
// - FF 0A is INKEY (a function of a key number), FF 43 is INKEY$.
// - B4 is the whole statement "ON ERROR GOTO 0"; "ON ERROR GOTO 100" is ON,
//   ERROR, GOTO and a line number.
// - ELSE and the apostrophe comment are stored after a statement separator
//   (01 97, 01 C0); that separator belongs to them and is never shown.
//
// The CPC 464's BASIC 1.0 has all of them but seven, which its editor keeps
// as names, as it keeps a user's variables: FILL, GRAPHICS, MASK, FRAME,
// CURSOR, DERR and COPYCHR$ ("COPYCHR$" is the string variable COPYCHR$).
//
// Numbers that are not small integers are five-byte reals: four mantissa
// bytes, little endian, with the sign in bit 7 of the last (the mantissa's
// top bit, always set, is not stored), then the exponent plus 128; an
// exponent byte of 0 is the value zero.
#pragma once

#include "machine/rom_set.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

// The characters that start BASIC's names and numbers (ASCII only).
constexpr bool isBasicLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
constexpr bool startsBasicNumber(char c) { return (c >= '0' && c <= '9') || c == '.'; }

struct BasicKeyword {
    uint16_t token;
    std::string_view text;
    bool word;
};

inline constexpr std::size_t BASIC_KEYWORD_COUNT = 184;
extern const std::array<BasicKeyword, BASIC_KEYWORD_COUNT> BASIC_KEYWORDS;

// The row of a token (0xFFnn for the functions), or none.
const BasicKeyword* findKeyword(uint16_t token);

// The tokens the CPC 464's BASIC 1.0 has no keyword for.
inline constexpr uint16_t TOKENS_NOT_IN_BASIC_1_0[] = {
    0xDD,   // FILL
    0xDE,   // GRAPHICS
    0xDF,   // MASK
    0xE0,   // FRAME
    0xE1,   // CURSOR
    0xFF49, // DERR
    0xFF7E, // COPYCHR$
};

// Whether the BASIC of the model (CPC464, CPC664, CPC6128) has the keyword.
constexpr bool basicHasKeyword(int32_t model, uint16_t token)
{
    return model != CPC464 || std::find(std::begin(TOKENS_NOT_IN_BASIC_1_0), std::end(TOKENS_NOT_IN_BASIC_1_0),
                                        token) == std::end(TOKENS_NOT_IN_BASIC_1_0);
}

// First bytes of the token classes of a tokenised line.
enum TokenByte : uint8_t {
    TOKEN_END_OF_LINE = 0x00,
    TOKEN_SEPARATOR = 0x01,
    TOKEN_INTEGER_VARIABLE = 0x02,
    TOKEN_STRING_VARIABLE = 0x03,
    TOKEN_REAL_VARIABLE = 0x04,
    TOKEN_VARIABLE = 0x0D,
    TOKEN_SMALL_INTEGER = 0x0E, // 0x0E-0x18 hold 0 to 10
    TOKEN_LAST_SMALL_INTEGER = 0x18,
    TOKEN_INTEGER8 = 0x19,
    TOKEN_INTEGER16 = 0x1A,
    TOKEN_BINARY = 0x1B,
    TOKEN_HEX = 0x1C,
    TOKEN_LINE_POINTER = 0x1D,
    TOKEN_LINE_REFERENCE = 0x1E,
    TOKEN_REAL = 0x1F,
    TOKEN_BLANK = 0x20,
    TOKEN_QUOTE = 0x22,
    TOKEN_BAR = 0x7C,
    TOKEN_DATA = 0x8C,
    TOKEN_DEFINT = 0x8E,
    TOKEN_DEFREAL = 0x8F,
    TOKEN_DEFSTR = 0x90,
    TOKEN_ELSE = 0x97,
    TOKEN_ON_ERROR_GOTO_0 = 0xB4,
    TOKEN_PRINT = 0xBF,
    TOKEN_COMMENT = 0xC0,
    TOKEN_REM = 0xC5,
    TOKEN_FN = 0xE4,
    TOKEN_FUNCTION = 0xFF,
};

inline constexpr std::size_t REAL_SIZE = 5;
using RealBytes = std::array<uint8_t, REAL_SIZE>;

// The five bytes of a value, its mantissa rounded to the nearest as BASIC
// rounds the numbers it reads; values below 2^-128 become zero. None when the
// value is too large for the exponent byte (2^127 and above), negative or
// not a number.
std::optional<RealBytes> encodeReal(long double value);
long double decodeReal(const uint8_t* bytes);
