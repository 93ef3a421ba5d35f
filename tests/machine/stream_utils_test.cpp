/*
 * Checks readUint24's byte order and its handling of short input, and copyStreamBytes over 17000
 * bytes followed by a request longer than what is left.
 */
#include "machine/stream_utils.h"

#include <gtest/gtest.h>

#include <sstream>

TEST(StreamUtils, ReadUint24IsLittleEndianAndMissingBytesReadAsZero)
{
    std::istringstream full(std::string("\x01\x02\x83\x04", 4));
    uint32_t value = 0;
    readUint24(full, value);
    // The bytes 01 02 83 combine least significant first into 0x830201, and the fourth byte stays
    // unread.
    EXPECT_EQ(value, 0x830201u);
    EXPECT_EQ(full.get(), 0x04);

    std::istringstream shortStream(std::string("\xFF", 1));
    readUint24(shortStream, value);
    EXPECT_EQ(value, 0xFFu);
}

TEST(StreamUtils, CopyStreamBytesCopiesAcrossChunksAndReportsShortInput)
{
    std::string data(20000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    std::istringstream in(data);
    std::ostringstream out;
    EXPECT_TRUE(copyStreamBytes(in, 17000, out));
    EXPECT_EQ(out.str(), data.substr(0, 17000));

    std::ostringstream rest;
    // Only 3000 of the 20000 bytes remain, so asking for 5000 returns false.
    EXPECT_FALSE(copyStreamBytes(in, 5000, rest));
}
