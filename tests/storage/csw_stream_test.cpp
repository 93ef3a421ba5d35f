/*
 * Tests the CSW pulse streams. RLEInputStream and ZRLEInputStream read pulses from a block of a
 * given byte length in an istream, the second inflating it with zlib. ZRLEOutputStream turns level
 * samples into runs and writes them compressed. In the test data a pulse is one byte from 1 to
 * 255, or a 0 followed by a four-byte little-endian count. Once data runs out, nextPulse returns 0
 * and hasMore is false. TapeBuilder builds the packed inputs.
 */
#include "storage/csw_stream.h"

#include "support/tape_builder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <sstream>
#include <stdexcept>

namespace {

// Keeps every byte, zeros included, since the streams read from a std::string.
std::string asString(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::vector<uint32_t> readAll(I_RLEInputStream& stream, size_t limit = 10000000)
{
    std::vector<uint32_t> result;
    // The limit ends the loop if a stream never reports its end.
    while (stream.hasMore() && result.size() < limit)
        result.push_back(stream.nextPulse());
    return result;
}

std::vector<uint8_t> inflateAll(const std::string& packed)
{
    // A 16 MiB buffer; uncompress then shrinks size to the bytes actually produced, and a larger
    // output fails the EXPECT.
    std::vector<uint8_t> bytes(1 << 24);
    uLongf size = static_cast<uLongf>(bytes.size());
    EXPECT_EQ(uncompress(bytes.data(), &size, reinterpret_cast<const Bytef*>(packed.data()),
                         static_cast<uLong>(packed.size())),
              Z_OK);
    bytes.resize(size);
    return bytes;
}

} // namespace

TEST(CswStream, RleReadsShortAndLongPulsesAndStopsAtTheBlockEnd)
{
    // 0x05 gives 5, 0x00 2C 01 00 00 gives 300, and 0x0A gives 10. The block is 7 bytes, so 0x77
    // is never read and the source stops at offset 7.
    std::istringstream source(asString({0x05, 0x00, 0x2C, 0x01, 0x00, 0x00, 0x0A, 0x77}));
    RLEInputStream stream(source, 7);
    EXPECT_EQ(readAll(stream), (std::vector<uint32_t>{5, 300, 10}));
    EXPECT_EQ(source.tellg(), 7);
}

TEST(CswStream, RleLongPulseCutByTheBlockEndEndsTheStream)
{
    // The 4-byte block ends inside the long pulse's count, so the second pulse comes back as 0 and
    // the stream ends. Below, a 100-byte block in a 1-byte source gives 5 and then 0.
    std::istringstream source(asString({0x05, 0x00, 0x2C, 0x01, 0x09, 0x09}));
    RLEInputStream stream(source, 4);
    EXPECT_EQ(stream.nextPulse(), 5u);
    EXPECT_EQ(stream.nextPulse(), 0u);
    EXPECT_FALSE(stream.hasMore());

    std::istringstream shortFile(asString({0x05}));
    RLEInputStream beyondFile(shortFile, 100);
    EXPECT_EQ(readAll(beyondFile), (std::vector<uint32_t>{5, 0}));
}

TEST(CswStream, ZrleReadsPulsesAcrossManyChunks)
{
    std::vector<uint32_t> pulses;
    for (uint32_t i = 0; i < 150000; ++i)
        pulses.push_back(i % 7 == 0 ? 256 + i : 1 + i % 255);
    const std::vector<uint8_t> packed = TapeBuilder::zlibCompress(TapeBuilder::rle(pulses));
    // The "tail" past the block end must not be read as pulses.
    std::istringstream source(asString(packed) + "tail");
    ZRLEInputStream stream(source, static_cast<int64_t>(packed.size()));
    EXPECT_EQ(readAll(stream), pulses);
    EXPECT_EQ(stream.nextPulse(), 0u);
}

// About 67 MB of pulse bytes in a block of some 65 KB: the stream holds one
// chunk of them at a time, never the whole expansion.
TEST(CswStream, ZrleHoldsOneChunkOfDecodedBytesHoweverFarTheDataExpands)
{
    const std::vector<uint8_t> LONG_PULSE = {0x00, 0x2C, 0x01, 0x00, 0x00};
    constexpr uint64_t PULSES = 13'421'773; // 5 bytes each: 67,108,865 bytes
    const std::vector<uint8_t> packed = TapeBuilder::zlibRepeated(LONG_PULSE, PULSES);
    ASSERT_LT(packed.size(), 100'000u);
    std::istringstream source(asString(packed));
    ZRLEInputStream stream(source, static_cast<int64_t>(packed.size()));
    uint64_t pulses = 0, wrong = 0;
    std::size_t mostHeld = 0;
    while (stream.hasMore()) {
        wrong += stream.nextPulse() != 300;
        ++pulses;
        mostHeld = std::max(mostHeld, stream.bufferedBytes());
    }
    EXPECT_EQ(pulses, PULSES);
    EXPECT_EQ(wrong, 0u);
    // The bytes held never exceed one chunk, however large the expansion.
    EXPECT_LE(mostHeld, ZRLEInputStream::CHUNK_SIZE);
    EXPECT_GT(mostHeld, 0u);
}

// A few hundred compressed bytes that inflate to many output chunks: they are
// decoded one chunk at a time, from input already read, and none is lost.
TEST(CswStream, ZrleHighlyCompressedInputDecodesChunkByChunk)
{
    // 400,000 equal pulses pack into a few hundred bytes. The final 7 and 70000 show that the last
    // chunk, including a long pulse, is delivered.
    std::vector<uint32_t> pulses(400000, 1);
    pulses.push_back(7);
    pulses.push_back(70000);
    const std::vector<uint8_t> packed = TapeBuilder::zlibCompress(TapeBuilder::rle(pulses));
    ASSERT_LT(packed.size(), 2000u);
    std::istringstream source(asString(packed));
    ZRLEInputStream stream(source, static_cast<int64_t>(packed.size()));
    EXPECT_EQ(readAll(stream), pulses);
}

TEST(CswStream, ZrleStreamEndingBeforeItsBlockEnds)
{
    const std::vector<uint8_t> packed = TapeBuilder::zlibCompress(TapeBuilder::rle({3, 4, 1000}));
    // The zlib data ends 50 bytes before the block does; those bytes yield no pulses.
    std::istringstream source(asString(packed) + std::string(50, '\x11'));
    ZRLEInputStream stream(source, static_cast<int64_t>(packed.size() + 50));
    EXPECT_EQ(readAll(stream), (std::vector<uint32_t>{3, 4, 1000}));
    EXPECT_FALSE(stream.hasMore());
    EXPECT_EQ(stream.nextPulse(), 0u);
}

TEST(CswStream, DamagedOrShortZrleDeliversWhatDecodedAndEnds)
{
    // Truncated at half, the stream must give only 9s and fewer than all 100,000. Flipping every
    // fifth byte from offset 10, non-zlib bytes and an empty block must also end with fewer pulses
    // and no exception.
    const std::vector<uint8_t> packed = TapeBuilder::zlibCompress(TapeBuilder::rle(std::vector<uint32_t>(100000, 9)));
    std::vector<uint8_t> truncated(packed.begin(), packed.begin() + static_cast<long>(packed.size() / 2));
    std::vector<uint8_t> corrupted = packed;
    for (size_t i = 10; i < corrupted.size(); i += 5)
        corrupted[i] ^= 0xA5;
    const std::vector<std::pair<const char*, std::vector<uint8_t>>> cases = {
        {"truncated", truncated}, {"corrupted", corrupted}, {"not zlib", {1, 2, 3, 4, 5}}, {"empty", {}}};
    for (const auto& [name, coded] : cases) {
        SCOPED_TRACE(name);
        std::istringstream source(asString(coded));
        ZRLEInputStream stream(source, static_cast<int64_t>(coded.size()));
        const std::vector<uint32_t> read = readAll(stream);
        EXPECT_LT(read.size(), 100000u);
        if (std::string(name) == "truncated") {
            EXPECT_GT(read.size(), 0u);
            for (uint32_t pulse : read)
                EXPECT_EQ(pulse, 9u);
        }
        EXPECT_FALSE(stream.hasMore());
    }
}

TEST(CswStream, OutputDropsTheRunsBeforeTheFirstAndAfterTheLastChange)
{
    std::ostringstream target;
    ZRLEOutputStream stream(target);
    // 10 samples at 0, 5 at 1, 3 at 0. Only the middle run is bounded by changes on both sides, so
    // the output is the single pulse 5.
    const std::pair<uint8_t, int> runs[] = {{0, 10}, {1, 5}, {0, 3}};
    for (const auto& [level, count] : runs)
        for (int i = 0; i < count; ++i)
            stream.add(level, 1);
    stream.finish();
    EXPECT_EQ(inflateAll(target.str()), std::vector<uint8_t>{5});
    EXPECT_EQ(stream.pulseCount(), 1u);
    EXPECT_EQ(stream.compressedSize(), target.str().size());
    // Level 9 with the zlib header.
    EXPECT_EQ(static_cast<uint8_t>(target.str()[0]), 0x78);
    EXPECT_EQ(static_cast<uint8_t>(target.str()[1]), 0xDA);
}

TEST(CswStream, OutputWritesLongRunsInFiveBytes)
{
    std::ostringstream target;
    ZRLEOutputStream stream(target);
    // One sample at 1, 300 at 0, one at 1 gives the pulse 1, then 300 as 0 plus four count bytes;
    // the run of the closing sample is not written.
    stream.add(1, 1);
    for (int i = 0; i < 300; ++i)
        stream.add(0, 1);
    stream.add(1, 1);
    stream.finish();
    // The single sample at level 1 is a complete run, then the 300 follow.
    EXPECT_EQ(inflateAll(target.str()), (std::vector<uint8_t>{0x01, 0x00, 0x2C, 0x01, 0x00, 0x00}));
}

TEST(CswStream, ZrleRoundTripGivesBackTheRecordedRuns)
{
    // Enough runs to fill the 65,535-byte buffer several times.
    std::vector<uint32_t> runs;
    // Every thousandth run is 700 and needs the long form; the rest lie between 1 and 200.
    for (uint32_t i = 0; i < 400000; ++i)
        runs.push_back(i % 1000 == 0 ? 700 : 1 + (i * 31) % 200);
    std::ostringstream target;
    ZRLEOutputStream output(target);
    uint8_t level = 0;
    // The leading sample and the opposite-level sample at the end bound the first and last runs,
    // so exactly the listed runs are written.
    output.add(level, 1);
    for (uint32_t run : runs) {
        level ^= 1;
        for (uint32_t i = 0; i < run; ++i)
            output.add(level, 1);
    }
    output.add(level ^ 1, 1);
    output.finish();
    EXPECT_EQ(output.pulseCount(), runs.size());

    std::istringstream source(target.str());
    ZRLEInputStream input(source, static_cast<int64_t>(target.str().size()));
    EXPECT_EQ(readAll(input), runs);
}

TEST(CswStream, AddingAfterFinishThrows)
{
    std::ostringstream target;
    ZRLEOutputStream stream(target);
    stream.add(1, 1);
    stream.finish();
    const std::string written = target.str();
    // A second finish writes nothing more.
    stream.finish();
    EXPECT_EQ(target.str(), written);
    // This add after finish returns normally; the next one, at level 0, must throw with exactly
    // the message checked.
    stream.add(1, 1);
    try {
        stream.add(0, 1);
        FAIL() << "no exception";
    } catch (const std::runtime_error& error) {
        EXPECT_STREQ(error.what(), "No se pueden añadir bytes a un flujo cerrado.");
    }
}
