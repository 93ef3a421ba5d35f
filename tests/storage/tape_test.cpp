/*
 * Tests for the `Tape` player. `TapeBuilder` writes tape files that `Tape::open` indexes block by
 * block, and the tests drive playback in two ways. `playEvents` jumps straight from one edge
 * operation to the next by consuming `cyclesToEdge` and calling `runEdge`. Other tests tick
 * `playMicrosecond` the way the deck does. Tape timings are given in T-states and checked as 4 MHz
 * cycles, scaled by 8/7 (700 T-states become 800 cycles). The cases cover block indexing,
 * per-block state lists, the leader that precedes a first pilot, winding, malformed files,
 * read-only files, and a cross-check against the external `tape2pulses` tool.
 */
#include "storage/tape.h"

#include "support/host_tools.h"
#include "support/tape_builder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace {

// One edge operation as seen after it ran: the absolute cycle it happened at, and the level, state
// and current block it left behind.
struct Event {
    int64_t cycle;
    uint8_t level;
    TapeState state;
    uint32_t block;
};

// Runs the player with exact timing: every edge operation at the cycle its
// countdown reaches 0. The first event is the parse of the first block at 0.
std::vector<Event> playEvents(Tape& tape, size_t limit = 2000000)
{
    std::vector<Event> events;
    int64_t now = 0;
    // The first `runEdge` happens at cycle 0 and only parses the first block, so `events[0]` marks
    // where the first pulse starts rather than an edge.
    tape.runEdge();
    events.push_back({now, tape.level, tape.state, tape.currentBlock});
    // The event limit keeps a player that never reaches `atEnd` from looping forever. It sits far
    // above the largest case here, which has about 19,000 events.
    while (!tape.atEnd && events.size() < limit) {
        // Setting the countdown to 0 before `runEdge` mimics the deck's counter running out. `now`
        // therefore advances by exactly the pulse the player asked for.
        now += tape.cyclesToEdge;
        tape.cyclesToEdge = 0;
        tape.runEdge();
        events.push_back({now, tape.level, tape.state, tape.currentBlock});
    }
    return events;
}

// A pulse as the tests compare it. Defaulted equality and the stream operator below let gtest
// compare whole vectors and print any mismatch as "cycles:level".
struct Pulse {
    int64_t cycles;
    uint8_t level; // the level after the edge
    bool operator==(const Pulse&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Pulse& pulse)
{
    return out << pulse.cycles << ":" << int(pulse.level);
}

// The time from each edge operation to the next one, with the level it leaves.
std::vector<Pulse> pulses(const std::vector<Event>& events)
{
    std::vector<Pulse> result;
    // The loop starts at 1 because each pulse is the gap between two events. Turning n events into
    // n-1 pulses drops the parse event at cycle 0.
    for (size_t i = 1; i < events.size(); ++i)
        result.push_back({events[i].cycle - events[i - 1].cycle, events[i].level});
    return result;
}

// A failed open is only an `EXPECT`, so the caller still receives a `Tape`. Its playback
// assertions then fail with their own messages instead of crashing on a null pointer.
std::unique_ptr<Tape> openTape(const TapeBuilder& builder, const std::string& name)
{
    auto tape = std::make_unique<Tape>();
    EXPECT_TRUE(tape->open(builder.write(name)));
    return tape;
}

// Builds equal-length pulses whose level flips each time. For example, `alternating(800, 3, 1)`
// gives 800:1, 800:0, 800:1.
std::vector<Pulse> alternating(int64_t cycles, int count, uint8_t firstLevel)
{
    std::vector<Pulse> result;
    for (int i = 0; i < count; ++i)
        result.push_back({cycles, static_cast<uint8_t>((firstLevel + i) & 1)});
    return result;
}

// Joins expected pulse runs in order, so a block's pilot, sync, data and pause parts can be
// written separately.
std::vector<Pulse> concat(std::initializer_list<std::vector<Pulse>> parts)
{
    std::vector<Pulse> result;
    for (const auto& part : parts)
        result.insert(result.end(), part.begin(), part.end());
    return result;
}

} // namespace

// The index must step over each block by the length rule of its own id. A single wrong length
// would misplace the pure tone that follows, which is expected at offset 10 plus the block's size.
TEST(Tape, BlockIndexFollowsTheLengthOfEveryBlockId)
{
    struct Case {
        const char* name;
        std::vector<uint8_t> block;
    };
    // Each block is followed by a pure tone, which must be indexed right after it.
    const Case cases[] = {
        {"standard data", {0x10, 0, 0, 3, 0, 1, 2, 3}},
        {"turbo data", {0x11, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 8, 0, 0, 2, 0, 0, 0xAA, 0xBB}},
        {"pure tone", {0x12, 1, 2, 3, 4}},
        {"pulse sequence", {0x13, 2, 1, 1, 2, 2}},
        {"pure data", {0x14, 1, 1, 1, 1, 8, 0, 0, 1, 0, 0, 0x55}},
        {"direct recording", {0x15, 1, 1, 0, 0, 8, 2, 0, 0, 1, 2}},
        {"csw recording", {0x18, 11, 0, 0, 0, 0, 0, 0x44, 0xAC, 0, 1, 0, 0, 0, 0, 9}},
        {"generalized data", {0x19, 2, 0, 0, 0, 7, 7}},
        {"pause", {0x20, 0, 0}},
        {"group start", {0x21, 3, 'a', 'b', 'c'}},
        {"group end", {0x22}},
        {"jump", {0x23, 1, 0}},
        {"loop start", {0x24, 2, 0}},
        {"loop end", {0x25}},
        {"call sequence", {0x26, 2, 0, 1, 0, 2, 0}},
        {"return from sequence", {0x27}},
        {"select block", {0x28, 3, 0, 1, 2, 3}},
        {"stop in 48K mode", {0x2A, 0, 0, 0, 0}},
        {"set signal level", {0x2B, 1, 0, 0, 0, 1}},
        {"text description", {0x30, 2, 'h', 'i'}},
        {"message", {0x31, 5, 2, 'o', 'k'}},
        {"archive info",
         {0x32, 20, 0, 1, 0, 17, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h', 'i', 'j', 'k', 'l', 'm', 'n', 'o', 'p',
          'q'}},
        {"hardware type", {0x33, 2, 0, 1, 2, 0, 3, 4}},
        {"custom info", {0x35, 'P', 'O', 'K', 'E', 'S', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 2, 0,
                         0, 0, 9, 9}},
        {"glue", {0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}},
        {"unknown id 0x4B", {0x4B, 3, 0, 0, 0, 0x10, 0x11, 0x12}},
        {"unknown id 0x16", {0x16, 0, 0, 0, 0}},
        {"unknown id with a body the index seeks over", [] {
             // The four bytes after the id give a length of 5000 (little-endian 0x1388), matching
             // the 5000 filler bytes. The filler is 0x12, the pure-tone id, so an index that
             // scanned the body as blocks would find false tones.
             std::vector<uint8_t> block = {0x4C, 0x88, 0x13, 0, 0};
             block.resize(block.size() + 5000, 0x12);
             return block;
         }()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TapeBuilder builder;
        builder.raw(c.block).pureTone(700, 1);
        Tape tape;
        ASSERT_TRUE(tape.open(builder.write("index.cdt")));
        // Offsets start at 10 because the tape header takes the first 10 bytes. The second offset
        // is the first block's size plus 10, for example 18 after the 8-byte standard data block.
        const std::vector<uint64_t> expected = {10, 10 + c.block.size()};
        EXPECT_EQ(tape.blockOffsets, expected);
        EXPECT_EQ(tape.blockIds, std::vector<uint8_t>({c.block[0], 0x12}));
        EXPECT_EQ(tape.currentBlock, 0u);
    }
}

TEST(Tape, BlocksWithoutSignalArePassedOverAndTheNextBlockPlays)
{
    // Info, control and generalized-data blocks put no signal on the tape. Each one is followed by
    // a two-pulse tone that must play exactly as if the block were absent.
    const std::vector<std::vector<uint8_t>> silent = {
        {0x19, 2, 0, 0, 0, 7, 7}, {0x21, 1, 'g'},       {0x22},          {0x23, 1, 0},
        {0x24, 2, 0},             {0x25},               {0x26, 1, 0, 1, 0}, {0x27},
        {0x28, 1, 0, 0},          {0x2A, 0, 0, 0, 0},   {0x2B, 1, 0, 0, 0, 1}, {0x30, 1, 'x'},
        {0x31, 5, 1, 'm'},        {0x32, 1, 0, 0},      {0x33, 1, 0, 1, 2}, {0x35, 'I', 'D', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', ' ', 0, 0, 0, 0},
        {0x5A, 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20}, {0x4B, 1, 0, 0, 0, 0x12},
    };
    for (const auto& block : silent) {
        SCOPED_TRACE(testing::Message() << "block id " << std::hex << int(block[0]));
        TapeBuilder builder;
        builder.raw(block).pureTone(700, 2);
        auto tape = openTape(builder, "silent.cdt");
        // The two 700 T-state tone pulses scale to 800 cycles each. The first leaves level 1 and
        // the second level 0.
        const std::vector<Pulse> expected = {{800, 1}, {800, 0}};
        EXPECT_EQ(pulses(playEvents(*tape)), expected);
        // `currentBlock` 2 shows that the silent block was passed over and counted, not skipped by
        // the index.
        EXPECT_EQ(tape->currentBlock, 2u);
        EXPECT_TRUE(tape->atEnd);
    }
}

// A hostile tape of a hundred thousand blocks of one to three bytes, silent
// ones and empty pauses, between two tones: all are indexed in one pass and
// passed over in one, and both tones play.
TEST(Tape, RunsOfTinyBlocksAreIndexedAndPassedOver)
{
    TapeBuilder builder;
    builder.pureTone(700, 2);
    for (int i = 0; i < 50000; ++i)
        builder.raw({0x22}).pause(0);
    builder.pureTone(700, 2);
    auto tape = openTape(builder, "tiny_blocks.cdt");
    // 50,000 pairs of a group end and a zero pause make 100,000 blocks, plus the two tones.
    ASSERT_EQ(tape->blockCount(), 100002u);
    // The first tone runs from 10 to 15 (id, 2-byte pulse length, 2-byte count). The first group
    // end is one byte, so the pause starts at 16. Each pair takes 4 bytes, which puts the last
    // tone at 15 + 50,000 × 4.
    EXPECT_EQ(tape->blockOffsets[1], 15u);
    EXPECT_EQ(tape->blockOffsets[2], 16u);
    EXPECT_EQ(tape->blockOffsets.back(), 15u + 50000 * 4);
    const std::vector<Pulse> expected = {{800, 1}, {800, 0}, {800, 1}, {800, 0}};
    EXPECT_EQ(pulses(playEvents(*tape)), expected);
    EXPECT_TRUE(tape->atEnd);
}

TEST(Tape, EveryPlayedBlockSetsItsStateList)
{
    struct Case {
        const char* name;
        TapeBuilder tape;
        std::array<TapeState, 5> states;
    };
    using S = TapeState;
    // `N` fills the unused slots of the five-entry state list, so a short block such as a pure
    // tone reads as one state followed by `TAPE_NEXT_BLOCK`.
    const S N = TAPE_NEXT_BLOCK;
    Case cases[] = {
        {"standard data", TapeBuilder().standardData(1, {0xFF}), {S::TAPE_PILOT, S::TAPE_SYNC, S::TAPE_DATA, S::TAPE_PAUSE, N}},
        {"turbo data", TapeBuilder().turboData({}, {0xFF}), {S::TAPE_PILOT, S::TAPE_SYNC, S::TAPE_DATA, S::TAPE_PAUSE, N}},
        {"pure tone", TapeBuilder().pureTone(700, 3), {S::TAPE_PILOT, N, N, N, N}},
        {"pulse sequence", TapeBuilder().pulseSequence({700}), {S::TAPE_PULSE_SEQUENCE, N, N, N, N}},
        {"pure data", TapeBuilder().pureData(855, 1710, 8, 1, {1}), {S::TAPE_DATA, S::TAPE_PAUSE, N, N, N}},
        {"direct recording", TapeBuilder().directRecording(79, 1, 8, {1}), {S::TAPE_DIRECT_RECORDING, S::TAPE_PAUSE, N, N, N}},
        {"csw raw", TapeBuilder().csw(1, 44100, 1, {5, 6}), {S::TAPE_CSW, S::TAPE_PAUSE, N, N, N}},
        {"csw zlib", TapeBuilder().csw(2, 44100, 1, {5, 6}), {S::TAPE_CSW, S::TAPE_PAUSE, N, N, N}},
        {"pause", TapeBuilder().pause(5), {S::TAPE_PAUSE, N, N, N, N}},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tape = openTape(c.tape, "states.cdt");
        // One `runEdge` on a freshly opened tape parses block 0 and enters its first state. That
        // is why `stateIndex` is already 1 and `currentBlock` already points past the block.
        tape->runEdge();
        EXPECT_EQ(tape->states, c.states);
        EXPECT_EQ(tape->state, c.states[0]);
        EXPECT_EQ(tape->stateIndex, 1);
        EXPECT_EQ(tape->currentBlock, 1u);
    }
}

TEST(Tape, PlayerStatesProduceTheirPulsesInFourMegahertzCycles)
{
    // T-states chosen as multiples of 7 where the case is about structure,
    // so that 8/7 scales them exactly: 700 -> 800, 350 -> 400, 420 -> 480,
    // 875 -> 1000, 1750 -> 2000, 77 -> 88.
    TurboTiming turbo;
    // T-states that are multiples of 7 make each scaled pulse an exact number of cycles, so the
    // expected lists below can be written without rounding.
    turbo.pilotPulse = 700;
    turbo.pilotCount = 4;
    turbo.sync1Pulse = 350;
    turbo.sync2Pulse = 420;
    turbo.zeroBitPulse = 875;
    turbo.oneBitPulse = 1750;
    turbo.usedBits = 8;
    turbo.pause = 1;

    struct Case {
        const char* name;
        TapeBuilder tape;
        std::vector<Pulse> expected;
    };
    Case cases[] = {
        {"pilot pulse of 2168 T-states lasts 2477 cycles", TapeBuilder().pureTone(2168, 3),
         alternating(2477, 3, 1)},
        {"turbo block: 4 pilot, 2 sync, bit 1 then seven bits 0, pause",
         TapeBuilder().turboData(turbo, {0x80}),
         concat({alternating(800, 4, 1), {{400, 1}, {480, 0}}, alternating(2000, 2, 1), alternating(1000, 14, 1),
                 {{4000, 0}}})},
        {"used bits 3 play only the top 3 bits of the last byte", TapeBuilder().pureData(875, 1750, 3, 0, {0xFF, 0xA0}),
         concat({alternating(2000, 16, 1), alternating(2000, 2, 1), alternating(1000, 2, 1), alternating(2000, 2, 1)})},
        {"a pause of 1 ms lasts 4000 cycles, a pause of 0 nothing, neither changes the level",
         TapeBuilder().pureTone(700, 1).pause(1).pause(0).pureTone(700, 1), {{800, 1}, {4000, 1}, {800, 0}}},
        {"pulse sequence", TapeBuilder().pulseSequence({100, 200, 300}), {{114, 1}, {228, 0}, {342, 1}}},
        {"direct recording sets the level of every sample", TapeBuilder().directRecording(77, 0, 4, {0xB0}),
         {{88, 0}, {88, 1}, {88, 1}, {88, 1}}},
        {"raw CSW at one sample per microsecond, every pulse ends with an edge",
         TapeBuilder().csw(1, 1000000, 0, {10, 300, 10}), {{40, 0}, {1200, 1}, {40, 0}}},
        {"zlib CSW at one sample per microsecond", TapeBuilder().csw(2, 1000000, 0, {10, 300, 10}),
         {{40, 0}, {1200, 1}, {40, 0}}},
        {"CSW at 50 kHz: a sample lasts 80 cycles", TapeBuilder().csw(1, 50000, 2, {10, 1}),
         {{800, 0}, {80, 1}, {8000, 1}}},
        {"CSW compression 3 plays no pulses but its pause", TapeBuilder().cswCoded(3, 44100, 1, {1, 2, 3}),
         {{4000, 1}}},
        {"empty data block goes straight to its pause", TapeBuilder().pureData(875, 1750, 8, 2, {}), {{8000, 0}}},
        {"pure tone of no pulses plays nothing", TapeBuilder().pureTone(700, 0).pureTone(350, 1), {{400, 1}}},
    };
    // Each case must also run to `atEnd`, so a block that played its pulses but never let go of
    // the tape fails here.
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tape = openTape(c.tape, "timing.cdt");
        EXPECT_EQ(pulses(playEvents(*tape)), c.expected);
        EXPECT_TRUE(tape->atEnd);
    }
}

TEST(Tape, StandardSpeedBlocksUseTheStandardTimingsEveryTime)
{
    // A turbo block first: its timings must not leak into the standard blocks,
    // and playing a standard block twice must not rescale its bit pulses again.
    TurboTiming turbo;
    // `pilotPulse` is left at its default, which these expectations take to be 2477 cycles. The
    // sync and bit pulses are all 100 T-states, giving 114 cycles each, so the turbo part is one
    // pilot pulse plus 2 sync and 16 data pulses.
    turbo.pilotCount = 1;
    turbo.sync1Pulse = turbo.sync2Pulse = 100;
    turbo.zeroBitPulse = turbo.oneBitPulse = 100;
    turbo.pause = 0;
    TapeBuilder builder;
    builder.turboData(turbo, {0}).standardData(0, {0x80}).standardData(1, {0x80});
    auto tape = openTape(builder, "standard.cdt");
    const std::vector<Pulse> all = pulses(playEvents(*tape));

    const std::vector<Pulse> turboPart = concat({alternating(2477, 1, 1), alternating(114, 18, 0)});
    auto standardPart = [](uint8_t firstLevel) {
        return concat({alternating(2477, STANDARD_PILOT_COUNT, firstLevel),
                       alternating(762, 1, firstLevel), alternating(840, 1, firstLevel ^ 1),
                       alternating(1954, 2, firstLevel), alternating(977, 14, firstLevel)});
    };
    // Only the second standard block ends with a pause entry (1 ms, 4000 cycles). The first has a
    // pause of 0, which adds no pulse.
    const std::vector<Pulse> expected =
        concat({turboPart, standardPart(0), standardPart(0), {{4000, 1}}});
    // The sizes are checked first so the loop below cannot index past either list. The loop's
    // `ASSERT` stops at the first wrong pulse and prints its index.
    ASSERT_EQ(all.size(), expected.size());
    for (size_t i = 0; i < all.size(); ++i)
        ASSERT_EQ(all[i], expected[i]) << i;
}

TEST(Tape, PulsesOfEveryStateFollowEachOtherInTheExpectedStates)
{
    TurboTiming turbo;
    turbo.pilotCount = 2;
    turbo.pause = 1;
    TapeBuilder builder;
    builder.turboData(turbo, {0x00}).pulseSequence({500, 600}).directRecording(77, 0, 2, {0x40}).csw(1, 1000000, 0,
                                                                                                        {3, 4});
    auto tape = openTape(builder, "sequence.cdt");
    std::vector<TapeState> states;
    for (const Event& event : playEvents(*tape))
        states.push_back(event.state);
    using S = TapeState;
    // The first pilot entry is the parse event at cycle 0, so a `pilotCount` of 2 still yields
    // only two `TAPE_PILOT` events.
    std::vector<S> expected = {S::TAPE_PILOT, S::TAPE_PILOT, S::TAPE_SYNC, S::TAPE_SYNC};
    // One data byte is 8 bits of two pulses each, which makes 16 data events.
    expected.insert(expected.end(), 16, S::TAPE_DATA);
    // The direct recording plays 2 used bits, so it has two events. The CSW block has two pulses,
    // so it has two events. The closing `TAPE_NEXT_BLOCK` is the operation that finds no fifth
    // block.
    expected.insert(expected.end(), {S::TAPE_PAUSE, S::TAPE_PULSE_SEQUENCE, S::TAPE_PULSE_SEQUENCE,
                                     S::TAPE_DIRECT_RECORDING, S::TAPE_DIRECT_RECORDING, S::TAPE_CSW, S::TAPE_CSW,
                                     S::TAPE_NEXT_BLOCK});
    // The first event is the parse of the first block, which starts its pilot.
    EXPECT_EQ(states, expected);
    EXPECT_EQ(tape->currentBlock, 4u);
}

TEST(Tape, MicrosecondTicksCarryTheOvershootToTheNextPulse)
{
    TapeBuilder builder;
    builder.pureTone(2168, 3);
    auto tape = openTape(builder, "carry.cdt");
    // The leader before a first pilot is ticked away first, so the microsecond count below starts
    // with the first pilot pulse.
    for (uint32_t microsecond = 0; microsecond < LEAD_IN_MICROS; ++microsecond)
        tape->playMicrosecond();
    std::vector<int> edgeMicroseconds;
    uint8_t level = tape->level;
    // Edges are recorded by the microsecond in which the level flips. A pulse that ends partway
    // through a microsecond must hand the remaining cycles on to the next pulse, not round them
    // away.
    for (int microsecond = 1; microsecond <= 3000 && !tape->atEnd; ++microsecond) {
        tape->playMicrosecond();
        if (tape->level != level)
            edgeMicroseconds.push_back(microsecond);
        level = tape->level;
    }
    // Edges at 2477, 4954 and 7431 cycles fall in microseconds 620, 1239 and 1858.
    EXPECT_EQ(edgeMicroseconds, (std::vector<int>{620, 1239, 1858}));
}

TEST(Tape, CswPlaysAtTheSampleRateOfItsHeader)
{
    // 44.1 kHz: a sample is 90.7 cycles; the fractions must add up exactly.
    std::vector<uint32_t> samples(200);
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = 1 + static_cast<uint32_t>(i * 37 % 300);
    TapeBuilder builder;
    builder.csw(2, 44100, 0, samples);
    auto tape = openTape(builder, "csw44100.cdt");
    const std::vector<Event> events = playEvents(*tape);
    ASSERT_EQ(events.size(), samples.size() + 1);
    uint64_t total = 0;
    for (size_t i = 0; i < samples.size(); ++i) {
        total += samples[i];
        // Each edge must fall at the exact cumulative time, truncated. Sample 1 gives
        // 4,000,000/44,100 ≈ 90.7, so 90 cycles. Adding 38 more samples gives 39 × 4,000,000 /
        // 44,100 ≈ 3537.4, so 3537 cycles.
        EXPECT_EQ(events[i + 1].cycle, static_cast<int64_t>(total * 4000000 / 44100)) << i;
    }
}

TEST(Tape, RecordedCswPlaysBackEveryEdgeAtItsMicrosecond)
{
    // Levels sampled once per microsecond and stored at the recorder's rate.
    std::vector<int> changes = {5, 17, 18, 300, 301, 1000, 1290, 70000, 70001};
    std::ostringstream coded;
    ZRLEOutputStream recorder(coded);
    uint8_t level = 0;
    size_t next = 0;
    // Sampling runs 100 microseconds past the last change so that the final level is stored too.
    for (int microsecond = 0; microsecond < 70100; ++microsecond) {
        if (next < changes.size() && microsecond == changes[next]) {
            level ^= 1;
            ++next;
        }
        // One sample per microsecond, matching what the deck's recorder stores.
        recorder.add(level, 1);
    }
    // `finish` must run before the stream is read, or the last run of equal samples would be
    // missing from the coded bytes.
    recorder.finish();
    const std::string bytes = coded.str();
    TapeBuilder builder;
    builder.cswCoded(2, CSW_RECORD_SAMPLE_RATE, 0, std::vector<uint8_t>(bytes.begin(), bytes.end()));
    auto tape = openTape(builder, "recorded.cdt");

    // Play with the deck's microsecond ticks: the first stored edge starts the block.
    std::vector<int> played;
    uint8_t previous = tape->level;
    // `runEdge` parses the CSW block at microsecond 0. That tick is skipped in the loop, so
    // playback and the recorded microseconds share a time base.
    tape->runEdge();
    for (int microsecond = 0; microsecond < 80000; ++microsecond) {
        if (microsecond > 0)
            tape->playMicrosecond();
        if (tape->level != previous)
            played.push_back(microsecond);
        previous = tape->level;
        if (tape->atEnd)
            break;
    }
    std::vector<int> expected;
    for (int change : changes)
        expected.push_back(change - changes[0]);
    EXPECT_EQ(played, expected);
}

TEST(Tape, OpenRefusesFilesThatAreNotTapes)
{
    // An empty file, a signature cut to five bytes, and a signature with the wrong letter case
    // must all be refused.
    const std::vector<std::vector<uint8_t>> bad = {{}, {'Z', 'X', 'T', 'a', 'p'}, {'Z', 'X', 'T', 'A', 'P', 'E', '!', 0x1A, 1, 20}};
    for (const auto& bytes : bad) {
        const std::string path = writeTempFile("not_a_tape.cdt", bytes);
        Tape tape;
        EXPECT_FALSE(tape.open(path));
        // A refused file is closed again, not left open on the `Tape`.
        EXPECT_FALSE(tape.file.is_open());
    }
    Tape tape;
    // A path whose folder does not exist fails to open instead of throwing.
    EXPECT_FALSE(tape.open(::testing::TempDir() + "no_such_folder/none.cdt"));
}

TEST(Tape, BlankTapeEndsAtOnce)
{
    auto tape = openTape(TapeBuilder(), "blank.cdt");
    EXPECT_TRUE(tape->blockOffsets.empty());
    // A blank tape is the 10-byte header alone, with no block offsets.
    EXPECT_EQ(tape->fileSize, 10u);
    tape->runEdge();
    EXPECT_TRUE(tape->atEnd);
    EXPECT_EQ(tape->currentBlock, 0u);
}

TEST(Tape, TurboBlockOfThousandBytesEndsTheTapeAfterPlaying)
{
    TapeBuilder builder;
    builder.turboData({}, std::vector<uint8_t>(1000, 0x5A));
    auto tape = openTape(builder, "thousand.cdt");
    EXPECT_EQ(tape->blockOffsets, std::vector<uint64_t>{10});
    const std::vector<Event> events = playEvents(*tape);
    // One parse event, 3223 pilot pulses from the default `TurboTiming`, 2 sync pulses, 16,000
    // data pulses (1000 bytes × 8 bits × 2) and one pause event.
    EXPECT_EQ(events.size(), 1u + 3223 + 2 + 16000 + 1);
    EXPECT_EQ(tape->currentBlock, 1u);
    EXPECT_TRUE(tape->atEnd);
}

TEST(Tape, WindingAndRewindingMoveTheHeadByBlocks)
{
    TapeBuilder builder;
    builder.pureTone(700, 1).pureTone(350, 1).pureTone(70, 1);
    auto tape = openTape(builder, "wind.cdt");
    // Parses the block under the head and returns the length of its first pulse. This identifies
    // the block: 700, 350 and 70 T-states give 800, 400 and 80 cycles.
    auto firstPulse = [&]() {
        tape->runEdge();
        return tape->cyclesToEdge;
    };
    EXPECT_EQ(firstPulse(), 800);
    playEvents(*tape);
    ASSERT_TRUE(tape->atEnd);
    EXPECT_EQ(tape->currentBlock, 3u);

    // Rewinding one block from the end clears `atEnd` and puts the head in front of the third
    // block again, whose 80-cycle pulse then plays.
    tape->rewindOneBlock();
    EXPECT_FALSE(tape->atEnd);
    EXPECT_EQ(tape->currentBlock, 2u);
    EXPECT_EQ(firstPulse(), 80);

    tape->rewind();
    // Winding one block from the start passes over the 800-cycle tone. The parse after it plays
    // the 400-cycle tone and moves `currentBlock` on to 2.
    tape->windOneBlock();
    EXPECT_EQ(tape->currentBlock, 1u);
    EXPECT_EQ(firstPulse(), 400);
    EXPECT_EQ(tape->currentBlock, 2u);

    // Winding from the last block puts the head at the end; winding again ends the tape.
    tape->windOneBlock();
    EXPECT_EQ(tape->currentBlock, 3u);
    EXPECT_FALSE(tape->atEnd);
    tape->windOneBlock();
    EXPECT_TRUE(tape->atEnd);

    tape->wind();
    EXPECT_EQ(tape->currentBlock, 3u);
    tape->runEdge();
    EXPECT_TRUE(tape->atEnd);

    // A full rewind also resets the level to 0 and plays the first block again.
    tape->rewind();
    EXPECT_EQ(tape->currentBlock, 0u);
    EXPECT_EQ(tape->level, 0);
    EXPECT_EQ(firstPulse(), 800);
}

// Microseconds of playback until the parser has set up a block (or the tape
// ended): 1 when the tape moves on at once.
uint32_t microsUntilABlockPlays(Tape& tape)
{
    uint32_t micros = 0;
    // The loop is bounded just past the leader length, so a leader that never ends shows up as a
    // count above `LEAD_IN_MICROS + 1`.
    while (tape.state == TAPE_NEXT_BLOCK && !tape.atEnd && micros <= LEAD_IN_MICROS + 1) {
        tape.playMicrosecond();
        ++micros;
    }
    return micros;
}

TEST(Tape, LeaderTapePassesBeforeAFirstBlockThatOpensWithAPilot)
{
    struct Case {
        const char* name;
        TapeBuilder tape;
        uint32_t leader;
    };
    // Only a first block that opens with a pilot gets the leader, even when an info block comes
    // before it. A pulse sequence or recording that comes first plays at once, and so do tapes of
    // pauses alone.
    const Case cases[] = {
        {"turbo data", TapeBuilder().turboData({}, {0x55}), LEAD_IN_MICROS},
        {"standard data", TapeBuilder().standardData(100, {0x55}), LEAD_IN_MICROS},
        {"pure tone after a text block", TapeBuilder().raw({0x30, 2, 'h', 'i'}).pureTone(2168, 10), LEAD_IN_MICROS},
        {"pause first", TapeBuilder().pause(1).turboData({}, {0x55}), LEAD_IN_MICROS - 1000},
        {"pulse sequence first", TapeBuilder().pulseSequence({1000, 1000}).turboData({}, {0x55}), 0},
        {"recording first", TapeBuilder().csw(1, 1000000, 0, {100, 100}).turboData({}, {0x55}), 0},
        {"pauses alone", TapeBuilder().pause(1).pause(2), 0},
        {"blank", TapeBuilder(), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tape = openTape(c.tape, "leader.cdt");
        // The `+ 1` is the tick that finds the block once the leader has passed. With no leader
        // the count is 1.
        EXPECT_EQ(microsUntilABlockPlays(*tape), c.leader + 1);
    }
}

// Microseconds of playback until the level first changes; 0 when it does not
// within the limit.
uint32_t microsUntilTheFirstEdge(Tape& tape, uint32_t limit)
{
    // Returns the microsecond in which the level first leaves 0. It relies on a fresh or rewound
    // tape starting at level 0, as the winding test checks.
    for (uint32_t micros = 1; micros <= limit && !tape.atEnd; ++micros) {
        tape.playMicrosecond();
        if (tape.level != 0)
            return micros;
    }
    return 0;
}

TapeBuilder manyPauses(int count, uint16_t milliseconds)
{
    TapeBuilder builder;
    for (int i = 0; i < count; ++i)
        builder.pause(milliseconds);
    return builder;
}

// The pauses in front of a first pilot are part of its silence: the leader
// makes up what they lack, and the pilot comes when it would without them.
TEST(Tape, PausesInFrontOfTheFirstPilotCountTowardsTheLeader)
{
    // A 2168 T-state pulse ends in the 620th microsecond.
    constexpr uint32_t PULSE_MICROS = 620;
    // For example, with no pauses the first edge comes after the whole leader plus the 620
    // microseconds of the first 2168 T-state pulse.
    constexpr uint32_t AFTER_LEADER = LEAD_IN_MICROS + PULSE_MICROS;
    struct Case {
        const char* name;
        TapeBuilder tape;
        uint32_t firstEdge;
    };
    const Case cases[] = {
        {"no pause", TapeBuilder().pureTone(2168, 2), AFTER_LEADER},
        {"0.1 s", TapeBuilder().pause(100).pureTone(2168, 2), AFTER_LEADER},
        {"0.5 s before turbo data", TapeBuilder().pause(500).turboData({}, {0x55}), AFTER_LEADER},
        {"1 s before standard data", TapeBuilder().pause(1000).standardData(0, {0x55}), AFTER_LEADER},
        {"pauses among info blocks, one of 0 ms",
         TapeBuilder().pause(1000).raw({0x30, 2, 'h', 'i'}).pause(0).raw({0x21, 1, 'g'}).pause(1499).pureTone(2168, 2),
         AFTER_LEADER},
        {"just short of the leader", TapeBuilder().pause(2499).pureTone(2168, 2), AFTER_LEADER},
        {"longer than the leader", TapeBuilder().pause(2000).pause(1000).pureTone(2168, 2), 3'000'000 + PULSE_MICROS},
        {"in front of a pulse sequence", TapeBuilder().pause(100).pulseSequence({2168}).pureTone(2168, 2),
         100'000 + PULSE_MICROS},
        // Only the first 64 pauses' lengths are read: the leader makes up
        // what they lack, and the pauses after them come on top.
        {"64 pauses of 10 ms", manyPauses(64, 10).pureTone(2168, 2), AFTER_LEADER},
        {"65 pauses of 10 ms", manyPauses(65, 10).pureTone(2168, 2), AFTER_LEADER + 10'000},
        {"1000 pauses of 1 ms", manyPauses(1000, 1).pureTone(2168, 2), AFTER_LEADER + 936'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tape = openTape(c.tape, "pauses_first.cdt");
        EXPECT_EQ(microsUntilTheFirstEdge(*tape, 4'000'000), c.firstEdge);
        // Winding one block and rewinding must restore the same leader and pause accounting as a
        // fresh open.
        tape->windOneBlock();
        tape->rewind();
        EXPECT_EQ(microsUntilTheFirstEdge(*tape, 4'000'000), c.firstEdge) << "after a rewind";
    }
}

TEST(Tape, TheLeaderComesBackOnlyWithTheHeadAtTheFirstBlock)
{
    auto tape = openTape(TapeBuilder().pureTone(700, 1).pureTone(350, 1), "leader_wind.cdt");
    // Once the head has left the first block there is no leader. After winding, the next block is
    // set up on the first tick.
    tape->windOneBlock();
    EXPECT_EQ(microsUntilABlockPlays(*tape), 1u);
    tape->rewindOneBlock(); // in front of the second block again
    EXPECT_EQ(microsUntilABlockPlays(*tape), 1u);
    tape->rewindOneBlock();
    tape->rewindOneBlock();
    // Back at block 0 the leader is due again, whether the head got there by single-block rewinds,
    // by a full rewind after playing to the end, or by winding then rewinding one block.
    EXPECT_EQ(microsUntilABlockPlays(*tape), LEAD_IN_MICROS + 1);
    playEvents(*tape);
    tape->rewind();
    EXPECT_EQ(microsUntilABlockPlays(*tape), LEAD_IN_MICROS + 1);
    tape->rewind();
    tape->windOneBlock();
    tape->rewindOneBlock();
    EXPECT_EQ(microsUntilABlockPlays(*tape), LEAD_IN_MICROS + 1);
}

TEST(Tape, HostileTapesEndWithoutReadingOutOfBounds)
{
    // 70,000 one-byte group ends, which is more than a 16-bit counter can hold.
    std::vector<uint8_t> manyGroupEnds(70000, 0x22);
    std::vector<uint8_t> manyEmptyDataBlocks;
    for (int i = 0; i < 30000; ++i)
        manyEmptyDataBlocks.insert(manyEmptyDataBlocks.end(), {0x14, 1, 0, 1, 0, 8, 0, 0, 0, 0, 0});
    std::vector<uint8_t> damagedZlib = TapeBuilder::zlibCompress(TapeBuilder::rle(std::vector<uint32_t>(5000, 7)));
    // Every third byte from offset 20 onward is flipped, damaging the zlib stream after its start.
    for (size_t i = 20; i < damagedZlib.size(); i += 3)
        damagedZlib[i] ^= 0x5A;
    std::vector<uint8_t> truncatedZlib = TapeBuilder::zlibCompress(TapeBuilder::rle(std::vector<uint32_t>(5000, 7)));
    truncatedZlib.resize(truncatedZlib.size() / 2);

    struct Case {
        const char* name;
        TapeBuilder tape;
        uint32_t blocks;
    };
    // `blocks` is the count the index should reach. Blocks whose lengths point past the end still
    // count as one block and end the tape, and damaged CSW blocks do not stop the tone that
    // follows.
    Case cases[] = {
        {"data length beyond the end of the file", TapeBuilder().raw({0x11, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 8, 0, 0, 0xFF, 0xFF, 0xFF, 1, 2, 3}), 1},
        {"truncated block header", TapeBuilder().pureTone(700, 1).raw({0x11, 0x20, 0x03}), 2},
        {"csw block shorter than its header", TapeBuilder().raw({0x18, 4, 0, 0, 0, 1, 2, 3, 4}).pureTone(700, 1), 2},
        {"csw length below 10 inside a longer file", TapeBuilder().raw({0x18, 9, 0, 0, 0, 0, 0, 0x44, 0xAC, 0, 1, 0, 0}).pureTone(700, 1), 2},
        {"csw length beyond the end of the file", TapeBuilder().raw({0x18, 0xFF, 0xFF, 0xFF, 0x7F, 0, 0, 0x44, 0xAC, 0, 1, 0, 0, 0, 0, 5, 0, 1, 2}), 1},
        {"csw rle cut inside a long pulse", TapeBuilder().cswCoded(1, 44100, 0, {5, 0, 1, 2}).pureTone(700, 1), 2},
        {"csw sample rate 0", TapeBuilder().csw(1, 0, 0, {5, 6}), 1},
        {"csw of unknown compression", TapeBuilder().cswCoded(7, 44100, 0, {1, 2, 3}), 1},
        {"damaged zlib csw", TapeBuilder().cswCoded(2, 44100, 0, damagedZlib).pureTone(700, 1), 2},
        {"truncated zlib csw", TapeBuilder().cswCoded(2, 44100, 0, truncatedZlib).pureTone(700, 1), 2},
        {"zlib csw of garbage", TapeBuilder().cswCoded(2, 44100, 0, {1, 2, 3, 4, 5, 6, 7, 8}).pureTone(700, 1), 2},
        {"zlib csw of nothing", TapeBuilder().cswCoded(2, 44100, 0, {}).pureTone(700, 1), 2},
        {"pulse sequence with no pulses", TapeBuilder().pulseSequence({}).pureTone(700, 1), 2},
        {"pulse sequence cut short", TapeBuilder().raw({0x13, 200, 1, 2, 3}), 1},
        {"used bits 0 and 255", TapeBuilder().pureData(10, 20, 0, 0, {1}).pureData(10, 20, 255, 0, {0xFF}), 2},
        {"zero-length pulses", TapeBuilder().pureTone(0, 1000).directRecording(0, 0, 8, {0xF0, 0x0F}), 2},
        {"call sequence count beyond the end", TapeBuilder().raw({0x26, 0xFF, 0xFF, 1, 0}), 1},
        {"unknown id with a huge length", TapeBuilder().raw({0x7E, 0xFF, 0xFF, 0xFF, 0xFF, 0x12, 0, 1}), 1},
        {"more blocks than 16 bits count", TapeBuilder().raw(manyGroupEnds).pureTone(700, 1), 70001},
        {"a long run of empty data blocks", TapeBuilder().raw(manyEmptyDataBlocks), 30000},
        {"header only, no version bytes", TapeBuilder().raw({}), 0},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto tape = openTape(c.tape, "hostile.cdt");
        EXPECT_EQ(tape->blockCount(), c.blocks);
        playEvents(*tape);
        EXPECT_TRUE(tape->atEnd);
        // After playing, the head sits past every indexed block, whether each block played, failed
        // or was passed over.
        EXPECT_EQ(tape->currentBlock, c.blocks);
        // Played again from the start, the tape ends the same way.
        tape->rewind();
        playEvents(*tape);
        EXPECT_TRUE(tape->atEnd);
    }

    // The full 7-byte signature with no version bytes still opens, unlike the 5-byte prefix
    // refused earlier. It holds no blocks and ends on the first `runEdge`.
    const std::vector<uint8_t> signatureOnly = {'Z', 'X', 'T', 'a', 'p', 'e', '!'};
    const std::string path = writeTempFile("signature_only.cdt", signatureOnly);
    Tape tape;
    ASSERT_TRUE(tape.open(path));
    EXPECT_TRUE(tape.blockOffsets.empty());
    tape.runEdge();
    EXPECT_TRUE(tape.atEnd);
}

TEST(Tape, DamagedZlibCswEndsItsBlockAndTheTapePlaysOn)
{
    // 20,000 CSW pulses of 9 samples each, with the compressed stream cut in half.
    std::vector<uint8_t> coded = TapeBuilder::zlibCompress(TapeBuilder::rle(std::vector<uint32_t>(20000, 9)));
    coded.resize(coded.size() / 2);
    TapeBuilder builder;
    builder.cswCoded(2, CSW_RECORD_SAMPLE_RATE, 0, coded).pureTone(700, 1);
    auto tape = openTape(builder, "damaged.cdt");
    const std::vector<Event> events = playEvents(*tape);
    // Some pulses decode before the cut, and fewer than all 20,000 appear.
    ASSERT_GE(events.size(), 2u);
    EXPECT_LT(events.size(), 20000u);
    // Every decoded pulse is real; then the pure tone after the block plays.
    for (size_t i = 1; i + 1 < events.size(); ++i)
        EXPECT_EQ(events[i].cycle - events[i - 1].cycle, 36) << i;
    // The last gap is the 700 T-state tone (800 cycles), so the tone plays after the damaged block
    // ends.
    EXPECT_EQ(events.back().cycle - events[events.size() - 2].cycle, 800);
    EXPECT_EQ(tape->currentBlock, 2u);
}

namespace {

// A linear congruential sequence. Each byte takes bits 16 to 23 of the state, so the same seed
// always gives the same bytes.
std::vector<uint8_t> pseudoRandomBytes(size_t count, uint32_t seed)
{
    std::vector<uint8_t> bytes(count);
    for (uint8_t& byte : bytes) {
        seed = seed * 1103515245 + 12345;
        byte = static_cast<uint8_t>(seed >> 16);
    }
    return bytes;
}

// Durations between the player's events: every change of level, and every end
// of a state or block (pauses, and runs of equal direct-recording samples).
std::vector<int64_t> playerDurations(Tape& tape)
{
    const std::vector<Event> events = playEvents(tape);
    std::vector<int64_t> durations;
    int64_t last = 0;
    for (size_t i = 1; i < events.size(); ++i) {
        const Event& before = events[i - 1];
        const Event& now = events[i];
        // Events that change neither level, state nor block are merged into the following
        // duration. A run of equal direct-recording samples therefore counts as one pulse, as it
        // does for `tape2pulses`.
        if (now.level != before.level || now.state != before.state || now.block != before.block) {
            durations.push_back(now.cycle - last);
            last = now.cycle;
        }
    }
    return durations;
}

// tape2pulses lists "T-states : level" per pulse; scaled to 4 MHz cycles,
// without the empty pulses it gives for pauses of 0.
std::vector<int64_t> oracleDurations(const std::string& path)
{
    std::vector<int64_t> durations;
    // The tool runs in a subshell with its stderr discarded. Only its stdout and exit code are
    // used.
    const ToolRun run = runTool("(tape2pulses " + shellQuoted(path) + " - 2>/dev/null)");
    EXPECT_EQ(run.exitCode, 0);
    std::istringstream lines(run.output);
    unsigned tStates = 0;
    char colon = 0;
    unsigned level = 0;
    // Reading stops at the first line that does not parse as "number, character, number".
    while (lines >> tStates >> colon >> level)
        if (tStates > 0)
            durations.push_back(scaleTStates(tStates));
    return durations;
}

// The standard blocks' pilot here is always STANDARD_PILOT_COUNT pulses long;
// tape2pulses gives the TZX format's 8063 (header) or 3223 (data).
void shortenStandardPilots(std::vector<int64_t>& durations)
{
    const int64_t pilot = scaleTStates(STANDARD_PILOT_PULSE);
    std::vector<int64_t> result;
    for (size_t i = 0; i < durations.size();) {
        size_t run = 0;
        // Counts the run of consecutive pilot-length pulses starting at `i`.
        while (i + run < durations.size() && durations[i + run] == pilot)
            ++run;
        // Only runs of exactly 8063 or 3223 pulses are replaced. A run of any other length keeps
        // its first pulse and is measured again from the next one, so a run of 8064 becomes one
        // kept pulse followed by `STANDARD_PILOT_COUNT` pulses.
        if (run == 8063 || run == 3223) {
            result.insert(result.end(), STANDARD_PILOT_COUNT, pilot);
            i += run;
        } else {
            result.push_back(durations[i]);
            ++i;
        }
    }
    durations = result;
}

} // namespace

TEST(Tape, PulsesMatchTape2pulsesOnTapesWithoutCsw)
{
    // The test is skipped, not failed, where the tool is missing.
    if (!toolAvailable("tape2pulses"))
        GTEST_SKIP() << "tape2pulses (fuse-emulator-utils) is not installed";

    // A 19-byte standard header block whose first byte is 0. This pilot is one of the runs the
    // shortening step expects at 8063 pulses.
    std::vector<uint8_t> header = {0x00, 0x03, 'P', 'R', 'O', 'G', ' ', ' ', ' ', ' ', ' ', ' ', 0x10, 0, 0, 0x80, 0, 0, 0x55};
    TurboTiming turbo;
    // Most of these T-state values are not multiples of 7. Every pulse's truncated cycle count
    // must therefore match `scaleTStates` exactly, with no rounding carried between pulses.
    turbo.pilotPulse = 1000;
    turbo.pilotCount = 301;
    turbo.sync1Pulse = 400;
    turbo.sync2Pulse = 500;
    turbo.zeroBitPulse = 600;
    turbo.oneBitPulse = 1201;
    turbo.usedBits = 5;
    turbo.pause = 100;
    TurboTiming cpcTurbo;
    // A 1333 T-state pilot differs from the standard pilot pulse, so the shortening step leaves
    // these 4096 pulses alone.
    cpcTurbo.pilotPulse = 1333;
    cpcTurbo.pilotCount = 4096;
    cpcTurbo.sync1Pulse = cpcTurbo.sync2Pulse = 1333;
    cpcTurbo.zeroBitPulse = 667;
    cpcTurbo.oneBitPulse = 1333;
    cpcTurbo.pause = 0;

    TapeBuilder builder;
    builder.raw({0x30, 5, 'h', 'e', 'l', 'l', 'o', 0x21, 2, 'g', '1'})
        .standardData(1000, header)
        .standardData(500, pseudoRandomBytes(50, 1))
        .raw({0x22})
        .turboData(turbo, pseudoRandomBytes(64, 2))
        .pureTone(1234, 11)
        .pulseSequence({100, 2000, 333, 65535, 1})
        .pureData(500, 999, 3, 7, pseudoRandomBytes(20, 3))
        .directRecording(77, 20, 6, pseudoRandomBytes(30, 4))
        .pause(250)
        .raw({0x32, 5, 0, 1, 0, 2, 'a', 'b'})
        .turboData(cpcTurbo, pseudoRandomBytes(300, 5))
        .pause(0)
        .directRecording(154, 0, 8, {0xF0, 0x0F, 0xAA, 0x00})
        .pureData(700, 1400, 8, 3, pseudoRandomBytes(5, 6));
    const std::string path = builder.write("oracle.tzx");
    std::vector<int64_t> expected = oracleDurations(path);
    ASSERT_FALSE(expected.empty());
    shortenStandardPilots(expected);

    Tape tape;
    ASSERT_TRUE(tape.open(path));
    const std::vector<int64_t> played = playerDurations(tape);
    // Pulses are compared up to the shorter length first, so the first mismatch is named by index
    // before the counts are compared.
    for (size_t i = 0; i < std::min(played.size(), expected.size()); ++i)
        ASSERT_EQ(played[i], expected[i]) << "pulse " << i;
    EXPECT_EQ(played.size(), expected.size());
}

TEST(Tape, ReadOnlyFileOpensWriteProtected)
{
    TapeBuilder builder;
    builder.pureTone(700, 2);
    const std::string path = builder.write("read_only.cdt");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read | std::filesystem::perms::group_read);
    // Some users, such as root, can still open a read-only file for writing. In that case write
    // access is restored and the test is skipped.
    if (std::ofstream(path, std::ios::in | std::ios::out).is_open()) {
        std::filesystem::permissions(path, std::filesystem::perms::owner_all);
        GTEST_SKIP() << "read-only files are writable for this user";
    }
    Tape tape;
    ASSERT_TRUE(tape.open(path));
    EXPECT_TRUE(tape.writeProtected);
    // A write-protected tape still plays normally: two 800-cycle pulses.
    EXPECT_EQ(pulses(playEvents(tape)), (std::vector<Pulse>{{800, 1}, {800, 0}}));
    // With write permission restored, a fresh `open` of the same file must clear `writeProtected`,
    // so the flag comes from the file at each open.
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);

    Tape writable;
    ASSERT_TRUE(writable.open(path));
    EXPECT_FALSE(writable.writeProtected);
}
