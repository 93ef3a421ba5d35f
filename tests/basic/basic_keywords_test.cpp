/*
 * Tests the BASIC keyword table for its order, unique tokens, word flag and lookup by token, and
 * tests the five-byte real encoding, which must match the bytes BASIC stores, decode back to
 * nearly the same value and refuse values its exponent byte cannot hold.
 */
#include "basic/basic_keywords.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>

namespace {

// A value and the five bytes encodeReal must give for it.
struct RealCase {
    long double value;
    RealBytes bytes;
};

// The five bytes BASIC itself stores for these constants.
const RealCase REAL_CASES[] = {
    {1.5L, {0x00, 0x00, 0x00, 0x40, 0x81}},
    {2.5L, {0x00, 0x00, 0x00, 0x20, 0x82}},
    {0.1L, {0xCD, 0xCC, 0xCC, 0x4C, 0x7D}},
    {32768.0L, {0x00, 0x00, 0x00, 0x00, 0x90}},
    {100000.0L, {0x00, 0x00, 0x50, 0x43, 0x91}},
    {0.0025L, {0x3D, 0x0A, 0xD7, 0x23, 0x78}},
    {3.14159265L, {0x9E, 0xDA, 0x0F, 0x49, 0x82}},
    {0.001L, {0x98, 0x6E, 0x12, 0x03, 0x77}},
    {1e-5L, {0x47, 0xAC, 0xC5, 0x27, 0x70}},
    {1e10L, {0x00, 0xF9, 0x02, 0x15, 0xA2}},
    {1e38L, {0x51, 0x99, 0x76, 0x16, 0xFF}},
    {123456789.0L, {0xA0, 0xA2, 0x79, 0x6B, 0x9B}},
    {0.0L, {0, 0, 0, 0, 0}},
};

} // namespace

TEST(BasicKeywords, TableHoldsTheRowsInOrderWithTheWordRule)
{
    EXPECT_EQ(BASIC_KEYWORDS.front().text, ":");
    EXPECT_EQ(BASIC_KEYWORDS[5].text, "AFTER");
    EXPECT_EQ(BASIC_KEYWORDS[49].text, "MID$");
    EXPECT_EQ(BASIC_KEYWORDS[69].text, "'");
    EXPECT_EQ(BASIC_KEYWORDS[112].text, "<>");
    EXPECT_EQ(BASIC_KEYWORDS[139].token, 0xFF0A);
    EXPECT_EQ(BASIC_KEYWORDS[139].text, "INKEY");
    EXPECT_EQ(BASIC_KEYWORDS[162].text, "INKEY$");
    EXPECT_EQ(BASIC_KEYWORDS.back().token, 0xFF7F);
    EXPECT_EQ(BASIC_KEYWORDS.back().text, "VPOS");

    std::set<uint16_t> tokens;
    int words = 0;
    for (const BasicKeyword& row : BASIC_KEYWORDS) {
        SCOPED_TRACE(std::string(row.text));
        EXPECT_TRUE(tokens.insert(row.token).second) << "shared token";
        // The word rule is an uppercase start and no closing '$', so AFTER is a word but MID$ and
        // <> are not.
        const bool word = std::isupper(static_cast<unsigned char>(row.text.front())) && row.text.back() != '$';
        EXPECT_EQ(row.word, word);
        words += row.word;
        // Pointer equality: the lookup must return the table's own row for each token.
        EXPECT_EQ(findKeyword(row.token), &row);
    }
    EXPECT_EQ(words, 152);
}

TEST(BasicKeywords, TokensWithoutARowFindNone)
{
    // These tokens fall in gaps among both the one-byte tokens and the 0xFF-prefixed ones.
    for (const uint16_t token : {0x7D, 0x7E, 0x7F, 0xE2, 0xE8, 0xE9, 0xFF, 0xFF1E, 0xFF3F, 0xFF4A, 0xFF70, 0xFF80, 0xFFFF})
        EXPECT_EQ(findKeyword(token), nullptr) << std::hex << token;
}

TEST(BasicKeywords, RealsAreEncodedAsBasicStoresThemAndReadBack)
{
    for (const RealCase& real : REAL_CASES) {
        SCOPED_TRACE(static_cast<double>(real.value));
        const std::optional<RealBytes> bytes = encodeReal(real.value);
        ASSERT_TRUE(bytes);
        EXPECT_EQ(*bytes, real.bytes);
        // The tolerance is relative to the value, so for 0.0 it is zero and the decode must be
        // exact.
        EXPECT_NEAR(static_cast<double>(decodeReal(bytes->data())), static_cast<double>(real.value),
                    static_cast<double>(real.value) * 1e-9);
    }
}

TEST(BasicKeywords, RealsOutsideTheExponentByte)
{
    EXPECT_FALSE(encodeReal(std::ldexp(1.0L, 127)));
    EXPECT_FALSE(encodeReal(1e39L));
    // The encoder refuses negative values, though decodeReal reads a sign.
    EXPECT_FALSE(encodeReal(-1.0L));
    EXPECT_FALSE(encodeReal(NAN));
    // Just below 2^127, the mantissa rounds up into the next exponent.
    EXPECT_FALSE(encodeReal(std::ldexp(1.0L, 127) - std::ldexp(1.0L, 90)));
    EXPECT_TRUE(encodeReal(std::ldexp(1.0L, 126)));
    // 1e-40 is too small for the exponent byte and becomes all-zero bytes instead of failing.
    EXPECT_EQ(encodeReal(1e-40L), (RealBytes{0, 0, 0, 0, 0}));

    const RealBytes negative = {0x00, 0x00, 0x00, 0xC0, 0x81};
    EXPECT_EQ(decodeReal(negative.data()), -1.5L);
    // A zero exponent byte reads as zero whatever the mantissa bytes hold.
    const RealBytes zeroExponent = {0x25, 0x06, 0x12, 0x46, 0x00};
    EXPECT_EQ(decodeReal(zeroExponent.data()), 0.0L);
}
