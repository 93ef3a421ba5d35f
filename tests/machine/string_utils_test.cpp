/*
 * Checks trim and trimmed on all six ASCII blanks, toHexString's lowercase zero padding, and the
 * letter range that asciiLowered touches.
 */
#include "machine/string_utils.h"

#include <gtest/gtest.h>

TEST(StringUtils, TrimRemovesEveryKindOfBlankAtBothEnds)
{
    const std::pair<const char*, const char*> cases[] = {
        {" \t\n\v\f\rword \t\n\v\f\r", "word"}, {"in side", "in side"}, {"   ", ""}, {"", ""}, {"x", "x"}};
    for (const auto& [input, expected] : cases) {
        std::string text = input;
        trim(text);
        EXPECT_EQ(text, expected);
        EXPECT_EQ(trimmed(input), expected);
    }
}

TEST(StringUtils, HexStringPadsButNeverCuts)
{
    EXPECT_EQ(toHexString(0x3A, 4), "003a");
    // The width is only a minimum: 0x12345 keeps all five digits, and width 0 still gives one
    // digit for zero.
    EXPECT_EQ(toHexString(0x12345, 2), "12345");
    EXPECT_EQ(toHexString(0, 0), "0");
    EXPECT_EQ(toHexString(0, 2), "00");
    EXPECT_EQ(toHexString(0xABCDEF, 6), "abcdef");
}

TEST(StringUtils, AsciiLoweredLowersOnlyTheLettersAToZ)
{
    EXPECT_EQ(asciiLowered("Game.DSK @[`{ 09"), "game.dsk @[`{ 09");
    // None of these bytes is in A to Z, so the UTF-8 capital and small e-acute pass through
    // unchanged.
    EXPECT_EQ(asciiLowered("\xC3\x89t\xC3\xA9"), "\xC3\x89t\xC3\xA9");
}
