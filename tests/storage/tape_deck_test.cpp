#include "storage/tape_deck.h"

#include "machine/keyboard_matrix.h"
#include "machine/ppi.h"
#include "machine/psg.h"
#include "storage/tape.h"
#include "storage/tape_error.h"
#include "support/csw_block.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/tape_builder.h"
#include "support/temp_folder.h"
#include "support/working_folder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <system_error>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// Files may grow to this size: room for a recording of RECORDED_RUNS on its
// own, not for a tape of more than 100 bytes with it.
constexpr rlim_t SMALL_FILE_LIMIT = 100;

Bytes readBytes(const fs::path& path) { return readFileBytes(path.string()); }

uint32_t littleEndian(const Bytes& bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<uint32_t>(bytes.at(at + i)) << (8 * i);
    return value;
}

struct LevelRun {
    uint8_t level;
    uint32_t samples;
};

// A run of 0s, then alternating levels; every length a pulse can have in RLE.
const std::vector<LevelRun> RECORDED_RUNS = {
    {0, 40}, {1, 300}, {0, 10}, {1, 5}, {0, 1000}, {1, 256}, {0, 255}, {1, 1}, {0, 70}, {1, 30},
};

// The deck behind a PPI, driven as the CPC drives it: port C is an output,
// bit 4 the motor, bit 5 the write signal, bit 7 of port B the read signal.
struct DeckRig {
    fs::path folder;
    fs::path tapePath;
    uint8_t vsync = 0;
    KeyboardMatrix keyboard;
    PSG psg{&keyboard};
    TapeDeck deck;
    PPI ppi{&vsync, &psg, &deck};

    explicit DeckRig(const std::string& name) : folder(makeTempFolder(name)), tapePath(folder / "tape.cdt")
    {
        ppi.reset();
        ppi.out(0xF782, 0x82);
    }

    Tape& insert(const Bytes& image)
    {
        writeFileBytes(tapePath.string(), image);
        EXPECT_TRUE(deck.insert(tapePath.string()));
        return *deck.tape;
    }

    void motor(bool on) { ppi.out(0xF700, on ? 0x09 : 0x08); }
    void writeBit(uint8_t level) { ppi.out(0xF700, level ? 0x0B : 0x0A); }
    void tick(uint32_t microseconds)
    {
        for (uint32_t i = 0; i < microseconds; ++i)
            ppi.tickMany(1);
    }
    uint8_t readBit()
    {
        uint8_t value = 0;
        ppi.in(0xF500, value);
        return value >> 7;
    }

    // Records the runs with the motor left running: the recording goes on.
    void recordWithoutStopping(const std::vector<LevelRun>& runs)
    {
        deck.play = false;
        deck.record = true;
        motor(true);
        for (const LevelRun& run : runs) {
            writeBit(run.level);
            tick(run.samples);
        }
    }
    void record(const std::vector<LevelRun>& runs)
    {
        recordWithoutStopping(runs);
        motor(false);
    }

    // Level changes seen on port B, microsecond by microsecond, while playing.
    int countChanges(uint32_t microseconds)
    {
        int changes = 0;
        uint8_t last = readBit();
        for (uint32_t i = 0; i < microseconds; ++i) {
            tick(1);
            const uint8_t now = readBit();
            changes += now != last;
            last = now;
        }
        return changes;
    }

    // The levels played until the tape ends, each with how long it lasted.
    std::vector<LevelRun> playToEnd()
    {
        deck.record = false;
        deck.play = true;
        motor(true);
        std::vector<LevelRun> played;
        uint8_t last = readBit();
        uint32_t since = 0;
        bool started = false;
        for (uint32_t i = 0; i < 10'000'000 && deck.play; ++i) {
            tick(1);
            ++since;
            const uint8_t now = readBit();
            if (now == last)
                continue;
            if (started)
                played.push_back({last, since});
            started = true;
            last = now;
            since = 0;
        }
        return played;
    }
};

bool holdsPlaceholder(const Bytes& bytes)
{
    for (size_t i = 0; i + 4 <= bytes.size(); ++i)
        if (littleEndian(bytes, i, 4) == 0xEEEEEEEE)
            return true;
    return false;
}

// The RLE bytes of the recorded block at offset.
Bytes inflateBlock(const Bytes& file, size_t offset)
{
    const uint32_t compressed = littleEndian(file, offset + 1, 4) - 10;
    Bytes out(1 << 16);
    uLongf outLength = out.size();
    EXPECT_EQ(uncompress(out.data(), &outLength, file.data() + offset + 15, compressed), Z_OK);
    out.resize(outLength);
    return out;
}

} // namespace

TEST(TapeDeck, PlaysWhileTheMotorRunsAndRunsDownAfterItStops)
{
    DeckRig rig("deck_run_down");
    rig.insert(TapeBuilder().pureTone(3500, 10000).bytes()); // 1,000 microseconds a pulse
    rig.deck.play = true;

    EXPECT_EQ(rig.countChanges(5000), 0);
    rig.motor(true);
    EXPECT_EQ(rig.countChanges(LEAD_IN_MICROS), 0) << "the leader tape passes first";
    EXPECT_EQ(rig.countChanges(10000), 10);
    rig.motor(false);
    EXPECT_EQ(rig.countChanges(100000), TAPE_RUN_DOWN_TICKS / 1000);
    EXPECT_EQ(rig.countChanges(20000), 0);
    EXPECT_TRUE(rig.deck.play);
    rig.motor(true);
    EXPECT_EQ(rig.countChanges(5000), 5);
}

TEST(TapeDeck, TapeLevelIsBit7OfPortB)
{
    DeckRig rig("deck_port_b");
    rig.vsync = 1;
    uint8_t value = 0;
    rig.ppi.in(0xF500, value);
    EXPECT_EQ(value, 0x5F);
    Tape& tape = rig.insert(TapeBuilder().bytes());
    rig.ppi.in(0xF500, value);
    EXPECT_EQ(value, 0x5F);
    tape.level = 1;
    rig.ppi.in(0xF500, value);
    EXPECT_EQ(value, 0xDF);
}

TEST(TapeDeck, PauseHoldsPlaybackAndRecordingWithoutLosingThem)
{
    DeckRig rig("deck_pause");
    rig.insert(TapeBuilder().pureTone(3500, 10000).bytes());
    rig.deck.play = true;
    rig.motor(true);
    rig.tick(LEAD_IN_MICROS);
    EXPECT_EQ(rig.countChanges(3500), 3);
    rig.deck.paused = true;
    EXPECT_EQ(rig.countChanges(10000), 0);
    rig.deck.paused = false;
    EXPECT_EQ(rig.countChanges(600), 1); // the pulse goes on where it stopped
    rig.motor(false);
    rig.deck.play = false;

    DeckRig blank("deck_pause_record");
    blank.insert(TapeBuilder().bytes());
    blank.deck.record = true;
    blank.motor(true);
    blank.writeBit(1);
    blank.tick(100);
    blank.deck.paused = true;
    blank.writeBit(0);
    blank.tick(5000); // not recorded
    blank.deck.paused = false;
    blank.tick(20);
    blank.writeBit(1);
    blank.tick(10);
    blank.motor(false);
    EXPECT_EQ(inflateBlock(readBytes(blank.tapePath), 10), Bytes({100, 20}));
}

TEST(TapeDeck, RecordingOnABlankTapeWritesTheBlockInPlace)
{
    DeckRig rig("deck_record_blank");
    Tape& tape = rig.insert(TapeBuilder().bytes());
    rig.record(RECORDED_RUNS);

    const Bytes file = readBytes(rig.tapePath);
    ASSERT_GE(file.size(), 25u);
    const uint32_t compressed = static_cast<uint32_t>(file.size()) - 25;
    EXPECT_EQ(file[10], 0x18);
    EXPECT_EQ(littleEndian(file, 11, 4), compressed + 10);
    EXPECT_EQ(littleEndian(file, 15, 2), 0u);
    EXPECT_EQ(littleEndian(file, 17, 3), CSW_RECORD_SAMPLE_RATE);
    EXPECT_EQ(file[20], 2);
    EXPECT_FALSE(holdsPlaceholder(file));
    EXPECT_EQ(inflateBlock(file, 10), Bytes({40, 0, 0x2C, 1, 0, 0, 10, 5, 0, 0xE8, 3, 0, 0, 0, 0, 1, 0, 0, 0xFF, 1, 70}));
    // The header counts the pulses stored, not the last run, which is not.
    const std::optional<CswBlock> block = readCswBlock(file, 10);
    ASSERT_TRUE(block.has_value());
    EXPECT_TRUE(block->dataComplete);
    EXPECT_EQ(block->pulses.size(), RECORDED_RUNS.size() - 1);
    EXPECT_EQ(block->pulseCount, block->pulses.size());

    EXPECT_EQ(tape.blockOffsets, std::vector<uint64_t>({10}));
    EXPECT_EQ(tape.fileSize, file.size());
    EXPECT_EQ(tape.currentBlock, 1u);
    EXPECT_FALSE(rig.deck.recording);
    EXPECT_EQ(folderEntries(rig.folder.string()), std::vector<std::string>{"tape.cdt"});
}

// A tape cut short inside its header or its last block: the recording goes
// where the index ends, the gap filled with zeros, so that the file opened
// again still finds it after the blocks it had.
TEST(TapeDeck, RecordingAtTheEndOfACutShortTapeIsFoundWhenTheTapeIsOpenedAgain)
{
    struct Case {
        const char* name;
        Bytes image;
        uint64_t blockAt;
    };
    Bytes cutBlock = TapeBuilder().pureTone(1000, 2).standardData(0, Bytes(20, 0x55)).bytes();
    cutBlock.resize(cutBlock.size() - 8);
    const Case cases[] = {
        {"signature only", {'Z', 'X', 'T', 'a', 'p', 'e', '!'}, 10},
        {"last block cut by 8 bytes", cutBlock, cutBlock.size() + 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRig rig("deck_record_cut_short");
        Tape& tape = rig.insert(c.image);
        const size_t blocksBefore = tape.blockCount();
        tape.wind();
        rig.record(RECORDED_RUNS);

        ASSERT_EQ(tape.blockCount(), blocksBefore + 1);
        EXPECT_EQ(tape.blockOffsets.back(), c.blockAt);
        const Bytes file = readBytes(rig.tapePath);
        EXPECT_EQ(tape.fileSize, file.size());
        EXPECT_EQ(Bytes(file.begin() + c.image.size(), file.begin() + c.blockAt), Bytes(c.blockAt - c.image.size(), 0));
        Tape reopened;
        ASSERT_TRUE(reopened.open(rig.tapePath.string()));
        EXPECT_EQ(reopened.blockOffsets, tape.blockOffsets);
    }
}

// Recordings that cannot go where the index says the tape ends: behind a
// last block that claims far more bytes than the file has (no recording
// could be found behind it), or onto a file that changed behind the
// program's back since the tape went in (its index no longer describes it).
// Record pops up at the first sample, the file stays as it is, and the
// deck tells why.
TEST(TapeDeck, RecordingWhereTheIndexNoLongerFitsTheFileIsRefusedAndReported)
{
    const Bytes twoBlocks = TapeBuilder().pureTone(1000, 2).pureData(855, 1710, 8, 0, Bytes(300, 0x5A)).bytes();
    const Bytes cutRecording = tapeCutInALongRecording();
    ASSERT_GT(littleEndian(cutRecording, 16, 4) + 20 - cutRecording.size(), MAX_RECORD_GAP);
    const struct {
        const char* name;
        Bytes image;
        bool atEnd;
        std::function<void(const fs::path&)> change; // what happens to the file once inserted
        TapeError reason;
    } cases[] = {
        {"an unknown block claiming 16 MB", TapeBuilder().raw({0x7F, 0x00, 0x00, 0x00, 0x01}).bytes(), true, nullptr,
         TapeError::lastBlockPastEnd},
        {"a copy cut short in a long recording", cutRecording, true, nullptr, TapeError::lastBlockPastEnd},
        {"cut short since it went in", twoBlocks, true,
         [](const fs::path& tape) { fs::resize_file(tape, fs::file_size(tape) - 100); }, TapeError::fileChanged},
        {"grown since it went in", twoBlocks, true,
         [](const fs::path& tape) { fs::resize_file(tape, fs::file_size(tape) + 7); }, TapeError::fileChanged},
        {"grown since it went in, head at the first block", twoBlocks, false,
         [](const fs::path& tape) { fs::resize_file(tape, fs::file_size(tape) + 7); }, TapeError::fileChanged},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRig rig("deck_record_index_off");
        Tape& tape = rig.insert(c.image);
        const size_t blocks = tape.blockCount();
        if (c.change)
            c.change(rig.tapePath);
        const Bytes before = readBytes(rig.tapePath);
        if (c.atEnd)
            tape.wind();
        rig.deck.record = true;
        rig.motor(true);
        rig.writeBit(1);
        rig.tick(10);

        EXPECT_FALSE(rig.deck.record);
        EXPECT_FALSE(tape.isRecording());
        rig.motor(false);
        EXPECT_EQ(readBytes(rig.tapePath), before);
        EXPECT_EQ(tape.blockCount(), blocks);
        EXPECT_EQ(folderEntries(rig.folder.string()), std::vector<std::string>{"tape.cdt"});
        const std::optional<TapeRecordingFailure> failure = rig.deck.takeRecordingFailure();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->tape, rig.tapePath.string());
        EXPECT_EQ(failure->reason, make_error_code(c.reason).message());
        EXPECT_FALSE(failure->recorded);
    }
}

// Record pressed again and again while the motor runs on (AltGr+F6 held
// down repeats every few frames) onto a tape that refuses the recording:
// each press is refused, but only the first refusal of its kind in a run of
// the motor is new; another reason, or the next run, is new again.
TEST(TapeDeck, TheSameRefusalMetAgainWhileTheMotorRunsIsMarkedTold)
{
    DeckRig rig("deck_refused_again");
    Tape& tape = rig.insert(tapeCutInALongRecording());
    tape.wind();
    const auto pressRecord = [&] {
        rig.deck.record = true;
        rig.tick(10);
        EXPECT_FALSE(rig.deck.record);
        return rig.deck.takeRecordingFailure();
    };
    const std::string pastEnd = make_error_code(TapeError::lastBlockPastEnd).message();
    rig.motor(true);
    rig.writeBit(1);

    std::optional<TapeRecordingFailure> failure = pressRecord();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->reason, pastEnd);
    EXPECT_FALSE(failure->told);
    for (int press = 0; press < 15; ++press) {
        failure = pressRecord();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->reason, pastEnd);
        EXPECT_TRUE(failure->told);
    }
    tape.writeProtected = true;
    failure = pressRecord();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->reason, make_error_code(TapeError::writeProtected).message());
    EXPECT_FALSE(failure->told);
    tape.writeProtected = false;
    EXPECT_FALSE(pressRecord()->told);

    // The next run: two refusals before the front end takes one, which is new.
    rig.motor(false);
    rig.motor(true);
    rig.deck.record = true;
    rig.tick(10);
    failure = pressRecord();
    ASSERT_TRUE(failure.has_value());
    EXPECT_FALSE(failure->told);
    EXPECT_TRUE(pressRecord()->told);
}

// A tape protected while Record is down (AltGr+F5 during a SAVE): the SAVE
// records nothing, and the user is told so.
TEST(TapeDeck, RecordingOntoATapeProtectedSinceRecordWentDownIsReported)
{
    DeckRig rig("deck_record_protected");
    Tape& tape = rig.insert(TapeBuilder().pureTone(1000, 2).bytes());
    const Bytes before = readBytes(rig.tapePath);
    rig.deck.record = true;
    tape.writeProtected = true;
    rig.record(RECORDED_RUNS);

    EXPECT_FALSE(rig.deck.record);
    EXPECT_EQ(readBytes(rig.tapePath), before);
    const std::optional<TapeRecordingFailure> failure = rig.deck.takeRecordingFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->reason, "the tape is write protected");
}

// A recording at the end of a tape whose last block is the program's own,
// left unfinished by a kill (or a crash, or a power cut) before it patched
// the block's lengths, or while it was still writing. That block runs to
// the end of the file: the recording finishes it with the pulses it holds
// and goes after it, so that both are found when the tape is read afresh.
TEST(TapeDeck, RecordingAfterAnUnfinishedRecordingFinishesItAndLandsBehindIt)
{
    DeckRig made("deck_unfinished_made");
    made.insert(TapeBuilder().pureTone(1000, 2).bytes());
    made.deck.tape->wind();
    made.record(RECORDED_RUNS);
    const Bytes finished = readBytes(made.tapePath);
    const uint64_t killedAt = made.deck.tape->blockOffsets.back();
    const size_t data = finished.size() - killedAt - 15;
    const struct {
        const char* name;
        size_t dataKept;
    } cases[] = {
        {"killed before the patch", data},
        {"killed while writing its data", data / 2},
        {"killed after writing its header", 0},
    };
    const std::vector<LevelRun> second = {{1, 50}, {0, 120}, {1, 70}, {0, 30}, {1, 10}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRig rig("deck_unfinished");
        const Bytes killed = killedBeforeThePatch(finished, killedAt, c.dataKept);
        Tape& tape = rig.insert(killed);
        ASSERT_EQ(tape.blockCount(), 2u);
        tape.wind();
        rig.record(second);

        EXPECT_FALSE(rig.deck.takeRecordingFailure().has_value());
        const Bytes after = readBytes(rig.tapePath);
        EXPECT_FALSE(holdsPlaceholder(after));
        EXPECT_TRUE(std::equal(killed.begin(), killed.begin() + static_cast<long>(killedAt + 1), after.begin()));
        const std::optional<CswBlock> unfinished = readCswBlock(after, killedAt);
        ASSERT_TRUE(unfinished.has_value());
        EXPECT_EQ(unfinished->length, killed.size() - killedAt - 5);
        EXPECT_EQ(unfinished->pulseCount, unfinished->pulses.size());
        if (c.dataKept == data) {
            EXPECT_EQ(unfinished->pulses.size(), RECORDED_RUNS.size() - 1);
        }
        const std::optional<CswBlock> recorded = readCswBlock(after, killed.size());
        ASSERT_TRUE(recorded.has_value());
        EXPECT_EQ(recorded->pulses, (std::vector<uint32_t>{50, 120, 70, 30}));
        EXPECT_EQ(after.size(), killed.size() + 5 + recorded->length);
        EXPECT_EQ(tape.blockOffsets, (std::vector<uint64_t>{10, killedAt, killed.size()}));
        Tape reopened;
        ASSERT_TRUE(reopened.open(rig.tapePath.string()));
        EXPECT_EQ(reopened.blockOffsets, tape.blockOffsets);
    }
}

// Tapes whose last block looks like a recording of the program's left
// unfinished, but is not one, or not all of it: inserted, played, wound and
// ejected, they stay as they were; recorded on at the end, the block is
// finished only when it is the program's in every field and holds a
// stream of pulses the program could have recorded.
TEST(TapeDeck, LookAlikesOfAnUnfinishedRecordingAreNeverChangedUnlessRecordedOn)
{
    const auto header = [](uint32_t rate, uint8_t compression) {
        Bytes bytes = {0x18, 0xEE, 0xEE, 0xEE, 0xEE, 0, 0};
        for (int i = 0; i < 3; ++i)
            bytes.push_back(static_cast<uint8_t>(rate >> (8 * i)));
        bytes.insert(bytes.end(), {compression, 0xEE, 0xEE, 0xEE, 0xEE});
        return bytes;
    };
    const Bytes someData = TapeBuilder::zlibCompress(TapeBuilder::rle({5, 300, 7}));
    Bytes garbage(5000);
    for (size_t i = 0; i < garbage.size(); ++i)
        garbage[i] = static_cast<uint8_t>(i * 131 + 7);
    // More pulses than any recording holds, in some 65 KB.
    const Bytes flood = TapeBuilder::zlibRepeated({1}, (1ull << 26) + 1);
    auto tapeOf = [](const Bytes& head, const Bytes& data) {
        return TapeBuilder().pureTone(1000, 2).raw(head).raw(data).bytes();
    };
    const struct {
        const char* name;
        Bytes image;
        bool finished; // by a recording at the end
    } cases[] = {
        {"the header cut short", TapeBuilder().pureTone(1000, 2).raw({0x18, 0xEE, 0xEE, 0xEE, 0xEE, 0, 0}).bytes(),
         false},
        {"another sample rate", tapeOf(header(44100, 2), someData), false},
        {"RLE, not Z-RLE", tapeOf(header(CSW_RECORD_SAMPLE_RATE, 1), {5, 6, 7}), false},
        {"garbage for data", tapeOf(header(CSW_RECORD_SAMPLE_RATE, 2), garbage), true},
        {"a flood of pulses", tapeOf(header(CSW_RECORD_SAMPLE_RATE, 2), flood), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRig rig("deck_unfinished_look_alike");
        Tape& tape = rig.insert(c.image);
        rig.deck.play = true;
        rig.motor(true);
        rig.tick(LEAD_IN_MICROS + 100'000);
        rig.motor(false);
        tape.windOneBlock();
        tape.rewindOneBlock();
        rig.deck.eject();
        EXPECT_EQ(readBytes(rig.tapePath), c.image);

        Tape& again = rig.insert(c.image);
        again.wind();
        rig.record(RECORDED_RUNS);
        const Bytes after = readBytes(rig.tapePath);
        const std::optional<TapeRecordingFailure> failure = rig.deck.takeRecordingFailure();
        if (!c.finished) {
            EXPECT_EQ(after, c.image);
            ASSERT_TRUE(failure.has_value());
            EXPECT_EQ(failure->reason, make_error_code(TapeError::lastBlockPastEnd).message());
            continue;
        }
        EXPECT_FALSE(failure.has_value());
        EXPECT_FALSE(holdsPlaceholder(after));
        ASSERT_EQ(again.blockCount(), 3u);
        const std::optional<CswBlock> lookAlike = readCswBlock(after, again.blockOffsets[1]);
        ASSERT_TRUE(lookAlike.has_value());
        EXPECT_EQ(lookAlike->length, c.image.size() - again.blockOffsets[1] - 5);
        EXPECT_EQ(again.blockOffsets[2], c.image.size());
    }
}

TEST(TapeDeck, RecordedLevelsPlayBackAsTheSameLevelChanges)
{
    DeckRig rig("deck_round_trip");
    Tape& tape = rig.insert(TapeBuilder().bytes());
    rig.record(RECORDED_RUNS);
    tape.rewind();

    // The last run is not stored. The block's first level is set in the
    // microsecond its header is read, one microsecond into its first pulse;
    // the player starts a block with an edge, so the levels may come out
    // inverted, but every change is where it was recorded.
    const std::vector<LevelRun> expected(RECORDED_RUNS.begin(), RECORDED_RUNS.end() - 1);
    const std::vector<LevelRun> played = rig.playToEnd();
    ASSERT_EQ(played.size(), expected.size());
    const uint8_t polarity = played[0].level ^ expected[0].level;
    for (size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(played[i].level, expected[i].level ^ polarity) << "run " << i;
        EXPECT_EQ(played[i].samples + (i == 0 ? 1 : 0), expected[i].samples) << "run " << i;
    }
    EXPECT_TRUE(tape.atEnd);
}

TEST(TapeDeck, RecordingInFrontOfABlockSplicesItIntoTheTape)
{
    DeckRig rig("deck_splice");
    Tape& tape = rig.insert(TapeBuilder().pureTone(1000, 2).pause(1).pureTone(2000, 3).pause(2).bytes());
    const Bytes before = readBytes(rig.tapePath);
    const std::vector<uint64_t> offsets = tape.blockOffsets;
    tape.windOneBlock();
    tape.windOneBlock();
    ASSERT_EQ(tape.currentBlock, 2u);

    rig.record(RECORDED_RUNS);

    const Bytes after = readBytes(rig.tapePath);
    ASSERT_EQ(tape.blockCount(), 5u);
    EXPECT_EQ(tape.blockOffsets[2], offsets[2]);
    const uint64_t recorded = tape.blockOffsets[3] - tape.blockOffsets[2];
    EXPECT_EQ(after.size(), before.size() + recorded);
    EXPECT_EQ(after[offsets[2]], 0x18);
    EXPECT_EQ(littleEndian(after, offsets[2] + 1, 4), recorded - 5);
    const std::optional<CswBlock> block = readCswBlock(after, offsets[2]);
    ASSERT_TRUE(block.has_value());
    EXPECT_EQ(block->pulseCount, block->pulses.size());
    EXPECT_TRUE(std::equal(before.begin(), before.begin() + offsets[2], after.begin()));
    EXPECT_TRUE(std::equal(before.begin() + offsets[2], before.end(), after.begin() + offsets[2] + recorded));
    EXPECT_FALSE(holdsPlaceholder(after));

    EXPECT_EQ(tape.currentBlock, 3u); // in front of the old block 2
    EXPECT_EQ(folderEntries(rig.folder.string()), std::vector<std::string>{"tape.cdt"});

    // The head plays the old block 2 next: a tone of three 2000 T-state pulses.
    const std::vector<LevelRun> played = rig.playToEnd();
    ASSERT_GE(played.size(), 2u);
    EXPECT_EQ(played[0].samples, 571u);
}

// A recording spliced into a tape, or put at its end, replaces or writes
// the file the user keeps: a tape of restricted rights keeps them, a tape
// reached through a link stays a link and the file it leads to gets the
// recording, and a tape whose name leaves no room for a temporary file's
// ending is recorded on as any other.
TEST(TapeDeck, RecordingKeepsTheTapesRightsItsLinkAndItsLongName)
{
    const Bytes image = TapeBuilder().pureTone(1000, 2).pause(1).bytes();
    const std::string longName = std::string(236, 'n') + ".cdt";
    const struct {
        const char* name;
        const char* tape;      // the path inserted, in the rig's folder
        const char* file;      // the file it leads to, in the rig's folder
        fs::perms rights;
        bool atEnd;
    } cases[] = {
        {"a 0600 tape, spliced", "tape.cdt", "tape.cdt", fs::perms::owner_read | fs::perms::owner_write, false},
        {"a 0640 tape, spliced", "tape.cdt", "tape.cdt",
         fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read, false},
        {"a linked tape, spliced", "link.cdt", "elsewhere/real.cdt", fs::perms::owner_read | fs::perms::owner_write,
         false},
        {"a linked tape, at the end", "link.cdt", "elsewhere/real.cdt", fs::perms::owner_read | fs::perms::owner_write,
         true},
        {"a 240-byte name, spliced", longName.c_str(), longName.c_str(), fs::perms::owner_read | fs::perms::owner_write,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRig rig("deck_record_rights_link_name");
        const fs::path tapePath = rig.folder / c.tape;
        const fs::path filePath = rig.folder / c.file;
        fs::create_directories(filePath.parent_path());
        writeFileBytes(filePath.string(), image);
        fs::permissions(filePath, c.rights);
        if (tapePath != filePath)
            fs::create_symlink(fs::relative(filePath, rig.folder), tapePath);
        ASSERT_TRUE(rig.deck.insert(tapePath.string()));
        Tape& tape = *rig.deck.tape;
        if (c.atEnd)
            tape.wind();
        else
            tape.windOneBlock();
        rig.record(RECORDED_RUNS);

        EXPECT_FALSE(rig.deck.takeRecordingFailure().has_value());
        ASSERT_EQ(rig.deck.tape, &tape);
        EXPECT_EQ(tape.fileName, tapePath.string());
        ASSERT_EQ(tape.blockCount(), 3u);
        const Bytes after = readBytes(filePath);
        EXPECT_EQ(after[tape.blockOffsets[c.atEnd ? 2 : 1]], 0x18);
        EXPECT_EQ(after.size(), image.size() + 5 + littleEndian(after, tape.blockOffsets[c.atEnd ? 2 : 1] + 1, 4));
        EXPECT_EQ(fs::status(filePath).permissions(), c.rights);
        if (tapePath != filePath) {
            EXPECT_TRUE(fs::is_symlink(tapePath));
            EXPECT_EQ(fs::read_symlink(tapePath), fs::relative(filePath, rig.folder));
            EXPECT_EQ(folderEntries(filePath.parent_path().string()), std::vector<std::string>{filePath.filename()});
        }
        std::vector<std::string> entries = {tapePath.filename()};
        if (tapePath != filePath)
            entries.insert(entries.begin(), filePath.parent_path().filename());
        EXPECT_EQ(folderEntries(rig.folder.string()), entries);
    }
}

TEST(TapeDeck, FailedSpliceLeavesTheTapeAsItWas)
{
    DeckRig rig("deck_splice_fails");
    Tape& tape = rig.insert(TapeBuilder().pureTone(1000, 2).pause(1).pureData(855, 1710, 8, 0, Bytes(300, 0x5A)).bytes());
    const Bytes before = readBytes(rig.tapePath);
    tape.windOneBlock();
    {
        const FileSizeLimit full(SMALL_FILE_LIMIT);
        rig.record(RECORDED_RUNS);
    }

    EXPECT_EQ(readBytes(rig.tapePath), before);
    EXPECT_EQ(tape.blockCount(), 3u);
    EXPECT_EQ(tape.currentBlock, 1u);
    EXPECT_EQ(folderEntries(rig.folder.string()), std::vector<std::string>{"tape.cdt"});
    EXPECT_TRUE(tape.file.is_open());
}

// A full file system (here: files limited in size) at a write of a
// recording: at the end of the tape, into the temporary file, or into the
// spliced tape. Record pops up, so that the rest of a SAVE is not recorded
// in fragments, the tape keeps what it held, and the deck reports the
// failure once, naming the tape and the reason.
TEST(TapeDeck, FailedWriteOfARecordingPopsRecordUpLeavesTheTapeAndIsReportedOnce)
{
    const Bytes image = TapeBuilder().pureTone(1000, 2).pureData(855, 1710, 8, 0, Bytes(300, 0x5A)).bytes();
    const struct {
        const char* name;
        bool atEnd;
        rlim_t limit;
    } cases[] = {
        {"at the end", true, image.size()},
        {"into the temporary file", false, 20},
        {"into the spliced tape", false, SMALL_FILE_LIMIT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeckRig rig("deck_record_full");
        Tape& tape = rig.insert(image);
        if (c.atEnd)
            tape.wind();
        {
            const FileSizeLimit full(c.limit);
            rig.record(RECORDED_RUNS);
            EXPECT_FALSE(rig.deck.record);
            // The next block of a SAVE finds Record up.
            rig.motor(true);
            rig.writeBit(1);
            rig.tick(100);
            EXPECT_FALSE(tape.isRecording());
            rig.motor(false);
        }

        EXPECT_EQ(readBytes(rig.tapePath), image);
        EXPECT_EQ(tape.blockCount(), 2u);
        EXPECT_EQ(folderEntries(rig.folder.string()), std::vector<std::string>{"tape.cdt"});
        const std::optional<TapeRecordingFailure> failure = rig.deck.takeRecordingFailure();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->tape, rig.tapePath.string());
        EXPECT_EQ(failure->reason, std::make_error_code(std::errc::file_too_large).message());
        EXPECT_FALSE(rig.deck.takeRecordingFailure().has_value());
    }
}

// A splice of a tape whose file was cut short behind the program's back
// while it recorded: the index no longer fits the file, so the splice is
// refused and reported.
TEST(TapeDeck, SpliceThatCannotReadTheTapeIsReported)
{
    const Bytes image = TapeBuilder().pureTone(1000, 2).pureData(855, 1710, 8, 0, Bytes(300, 0x5A)).bytes();
    DeckRig rig("deck_splice_unreadable");
    Tape& tape = rig.insert(image);
    rig.recordWithoutStopping(RECORDED_RUNS);
    fs::resize_file(rig.tapePath, 12);
    rig.motor(false);

    EXPECT_FALSE(rig.deck.record);
    EXPECT_FALSE(tape.isRecording());
    EXPECT_EQ(folderEntries(rig.folder.string()), std::vector<std::string>{"tape.cdt"});
    const std::optional<TapeRecordingFailure> failure = rig.deck.takeRecordingFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->reason, make_error_code(TapeError::fileChanged).message());
}

// A spliced tape renamed into place that cannot be opened again (here its
// file no longer starts as a tape, changed behind the program's back while
// it recorded): the file holds the recording, and the deck says so, lets go
// of the tape, which it could neither play nor record on, and leaves no
// file behind.
TEST(TapeDeck, SplicedTapeThatCannotBeOpenedAgainIsReportedRecordedAndGoes)
{
    const Bytes image = TapeBuilder().pureTone(1000, 2).pureData(855, 1710, 8, 0, Bytes(300, 0x5A)).bytes();
    DeckRig rig("deck_splice_not_reopened");
    Tape& tape = rig.insert(image);
    const uint64_t spliceAt = tape.blockOffsets[1];
    tape.windOneBlock();
    rig.recordWithoutStopping(RECORDED_RUNS);
    Bytes changed = image;
    std::copy_n("NoTape!", 7, changed.begin());
    writeFileBytes(rig.tapePath.string(), changed);
    rig.motor(false);

    EXPECT_EQ(rig.deck.tape, nullptr);
    EXPECT_FALSE(rig.deck.record);
    EXPECT_FALSE(rig.deck.recording);
    const std::optional<TapeRecordingFailure> failure = rig.deck.takeRecordingFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_TRUE(failure->recorded);
    EXPECT_EQ(failure->tape, rig.tapePath.string());
    EXPECT_EQ(failure->reason, make_error_code(TapeError::notATape).message());
    const Bytes after = readBytes(rig.tapePath);
    const std::optional<CswBlock> recorded = readCswBlock(after, spliceAt);
    ASSERT_TRUE(recorded.has_value());
    EXPECT_EQ(recorded->pulses.size(), RECORDED_RUNS.size() - 1);
    EXPECT_TRUE(std::equal(changed.begin() + static_cast<long>(spliceAt), changed.end(),
                           after.begin() + static_cast<long>(spliceAt + 5 + recorded->length)));
    EXPECT_EQ(folderEntries(rig.folder.string()), std::vector<std::string>{"tape.cdt"});
    // Nothing of the deck reaches the file any more.
    rig.deck.record = true;
    rig.motor(true);
    rig.tick(100);
    rig.motor(false);
    EXPECT_EQ(readBytes(rig.tapePath), after);
}

// The old fixed temporary files, "tapes/csw.tmp" for the recording and the
// tape's name plus ".new" for the spliced tape, as a user's own file or as a
// link to a file outside the working folder: none of them is followed,
// emptied or taken over, and the splice still works.
TEST(TapeDeck, RecordingLeavesFilesNamedLikeItsOldTemporariesAsTheyWere)
{
    const std::string outside = makeTempFolder("deck_outside");
    const struct {
        const char* name;
        bool recordingTemporaryIsLink;
    } cases[] = {
        {"csw.tmp a link, .new a file", true},
        {"csw.tmp a file, .new a link", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FreshWorkingFolder working;
        fs::create_directory("tapes");
        const std::string tapePath = "tapes/x.cdt";
        writeFileBytes(tapePath, TapeBuilder().pureTone(1000, 2).pause(1).bytes());
        const std::string victim = outside + "/victim.bin";
        writeFileText(victim, "the user's data");
        const std::string linked = c.recordingTemporaryIsLink ? "tapes/csw.tmp" : tapePath + ".new";
        const std::string plain = c.recordingTemporaryIsLink ? tapePath + ".new" : "tapes/csw.tmp";
        fs::create_symlink(victim, linked);
        writeFileText(plain, "somebody's file");

        TapeDeck deck;
        ASSERT_TRUE(deck.insert(tapePath));
        Tape& tape = *deck.tape;
        const uint64_t spliceAt = tape.blockOffsets[1];
        tape.windOneBlock();
        deck.record = true;
        deck.setMotor(1, 0);
        for (uint32_t i = 0; i < 5000; ++i)
            deck.tick(static_cast<uint8_t>(i / 50 & 1));
        deck.setMotor(0, 0);

        EXPECT_EQ(readFileText(victim), "the user's data");
        EXPECT_TRUE(fs::is_symlink(linked));
        EXPECT_EQ(fs::read_symlink(linked), victim);
        EXPECT_EQ(readFileText(plain), "somebody's file");
        EXPECT_FALSE(fs::is_symlink(tapePath));
        ASSERT_EQ(tape.blockCount(), 3u);
        EXPECT_EQ(tape.currentBlock, 2u);
        EXPECT_EQ(readFileBytes(tapePath)[spliceAt], 0x18);
        EXPECT_EQ(folderEntries("tapes"), (std::vector<std::string>{"csw.tmp", "x.cdt", "x.cdt.new"}));
    }
}

TEST(TapeDeck, RecordThatCannotOpenItsBlockReleasesRecordAndKeepsTheTape)
{
    DeckRig rig("deck_record_cannot_open");
    Tape& tape = rig.insert(TapeBuilder().pureTone(1000, 2).pause(1).bytes());
    const Bytes before = readBytes(rig.tapePath);
    // The folder goes away under the open tape: no file can be made beside it.
    const fs::path moved = rig.folder.string() + "-moved";
    fs::remove_all(moved);
    fs::rename(rig.folder, moved);
    ASSERT_EQ(tape.currentBlock, 0u);

    rig.deck.record = true;
    rig.motor(true);
    rig.writeBit(1);
    rig.tick(10);

    EXPECT_FALSE(rig.deck.record);
    EXPECT_FALSE(rig.deck.recording);
    rig.motor(false);
    EXPECT_EQ(readBytes(moved / "tape.cdt"), before);
    EXPECT_EQ(folderEntries(moved.string()), std::vector<std::string>{"tape.cdt"});
    const std::optional<TapeRecordingFailure> failure = rig.deck.takeRecordingFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->reason, std::make_error_code(std::errc::no_such_file_or_directory).message());
    fs::remove_all(moved);
}

TEST(TapeDeck, RecordingAtTheEndStaysAtItsBlockWhateverMovesTheHead)
{
    DeckRig rig("deck_record_end_moved");
    Tape& tape = rig.insert(TapeBuilder().pureTone(3500, 1000).pause(1).bytes());
    const Bytes before = readBytes(rig.tapePath);
    tape.wind();

    rig.recordWithoutStopping(RECORDED_RUNS);
    // Rewound and played while the motor still runs: the head reads block 0.
    rig.deck.record = false;
    tape.rewind();
    rig.deck.play = true;
    rig.tick(5000);
    tape.windOneBlock();
    rig.motor(false);

    const Bytes after = readBytes(rig.tapePath);
    ASSERT_GT(after.size(), before.size());
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_EQ(after[before.size()], 0x18);
    EXPECT_EQ(littleEndian(after, before.size() + 1, 4), after.size() - before.size() - 5);
    EXPECT_FALSE(holdsPlaceholder(after));
    EXPECT_EQ(tape.blockOffsets.back(), before.size());
    EXPECT_EQ(tape.blockCount(), 3u);
}

TEST(TapeDeck, RecordingAfterTheLastBlockBeganToPlayGoesAfterIt)
{
    Bytes data(64);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<uint8_t>(i * 37);
    DeckRig rig("deck_record_after_playing");
    Tape& tape = rig.insert(TapeBuilder().pureData(855, 1710, 8, 0, data).bytes());
    const Bytes before = readBytes(rig.tapePath);
    rig.deck.play = true;
    rig.motor(true);
    rig.tick(20000); // part of the data has played
    ASSERT_EQ(tape.currentBlock, 1u);
    ASSERT_FALSE(tape.atEnd);

    rig.deck.play = false;
    rig.record(RECORDED_RUNS);

    const Bytes after = readBytes(rig.tapePath);
    EXPECT_TRUE(std::equal(before.begin(), before.end(), after.begin()));
    EXPECT_EQ(after[before.size()], 0x18);
    EXPECT_EQ(tape.blockOffsets, std::vector<uint64_t>({10, before.size()}));
    EXPECT_FALSE(holdsPlaceholder(after));
}

TEST(TapeDeck, RecordingInProgressIsFinishedWhenTheTapeGoes)
{
    const struct {
        const char* name;
        bool splice;
        bool destroyDeck;
    } cases[] = {
        {"deck_eject_in_place", false, false},
        {"deck_eject_splice", true, false},
        {"deck_destroy_in_place", false, true},
        {"deck_destroy_splice", true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rig = std::make_unique<DeckRig>(c.name);
        Tape& tape = rig->insert(TapeBuilder().pureTone(1000, 2).pause(1).bytes());
        const size_t sizeBefore = readBytes(rig->tapePath).size();
        if (c.splice)
            tape.windOneBlock();
        else
            tape.wind();
        rig->recordWithoutStopping(RECORDED_RUNS);
        ASSERT_TRUE(rig->deck.recording);
        const fs::path tapePath = rig->tapePath;
        const std::string folder = rig->folder.string();
        if (c.destroyDeck)
            rig.reset();
        else
            rig->deck.eject();

        const Bytes after = readBytes(tapePath);
        EXPECT_FALSE(holdsPlaceholder(after));
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"tape.cdt"});
        Tape reopened;
        ASSERT_TRUE(reopened.open(tapePath.string()));
        ASSERT_EQ(reopened.blockCount(), 3u);
        const uint64_t recordedAt = reopened.blockOffsets[c.splice ? 1 : 2];
        EXPECT_EQ(after[recordedAt], 0x18);
        EXPECT_EQ(after.size(), sizeBefore + littleEndian(after, recordedAt + 1, 4) + 5);
    }
}

// The recording's stream refusing its bytes: the deck catches it, Record
// pops up, the tape stays as it was, and the user is told.
TEST(TapeDeck, CompressionErrorsStayInsideTheDeckAndLeaveTheTape)
{
    DeckRig rig("deck_compression_error");
    Tape& tape = rig.insert(TapeBuilder().pause(1).bytes());
    const Bytes before = readBytes(rig.tapePath);
    tape.wind();
    rig.deck.record = true;
    rig.motor(true);
    rig.writeBit(1);
    rig.tick(10);
    ASSERT_TRUE(tape.isRecording());
    tape.recordStream->finish(); // every further byte is refused with an exception

    rig.writeBit(0);
    rig.tick(10);
    EXPECT_NO_THROW(rig.writeBit(1));
    EXPECT_NO_THROW(rig.tick(10));
    EXPECT_FALSE(rig.deck.record);
    EXPECT_FALSE(tape.isRecording());
    rig.motor(false);
    EXPECT_EQ(readBytes(rig.tapePath), before);
    EXPECT_EQ(tape.blockCount(), 1u);
    const std::optional<TapeRecordingFailure> failure = rig.deck.takeRecordingFailure();
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(failure->reason, "the recording could not be compressed");
}

TEST(TapeDeck, RefusedInsertKeepsTheTapeItsPlaceAndTheKeys)
{
    DeckRig rig("deck_refused_insert");
    Tape& tape = rig.insert(TapeBuilder().pause(1).pause(2).pause(3).bytes());
    tape.windOneBlock();
    rig.deck.play = true;
    rig.deck.paused = true;
    writeFileText((rig.folder / "notes.cdt").string(), "ZXTape? no, a note");
    const fs::path refused[] = {rig.folder / "missing.cdt", rig.folder / "notes.cdt", rig.folder};
    for (const fs::path& path : refused) {
        SCOPED_TRACE(path.string());
        EXPECT_FALSE(rig.deck.insert(path.string()));
        EXPECT_EQ(rig.deck.tape, &tape);
        EXPECT_EQ(tape.currentBlock, 1u);
        EXPECT_TRUE(rig.deck.play);
        EXPECT_TRUE(rig.deck.paused);
    }
}

TEST(TapeDeck, InsertingTheTapeBeingRecordedOnIndexesTheFinishedBlock)
{
    DeckRig rig("deck_reinsert_recording");
    rig.insert(TapeBuilder().bytes());
    rig.deck.record = true;
    rig.motor(true);
    rig.writeBit(1);
    rig.tick(200);
    ASSERT_TRUE(rig.deck.recording);
    ASSERT_TRUE(rig.deck.insert(rig.tapePath.string()));
    EXPECT_FALSE(rig.deck.recording);
    EXPECT_EQ(rig.deck.tape->blockCount(), 1u);
    EXPECT_EQ(rig.deck.tape->fileSize, readBytes(rig.tapePath).size());
    rig.motor(false);
}
