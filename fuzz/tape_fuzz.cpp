// A CDT/TZX tape inserted in the cassette deck and played through the pulse
// player for a bounded number of edges, wound and rewound block by block,
// then recorded onto in front of a block the input chooses, and played again.
// The tape file read afresh after the recording must give the deck's index.
//
// Time jumps straight to each edge, as if the deck had run the microseconds
// in between, so a long pause costs one edge. The edges played grow with the
// input's size up to 8,192; the recording takes a fixed number of samples.
#include "fuzz_support.h"

#include "storage/tape.h"
#include "storage/tape_deck.h"
#include "support/tape_builder.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint32_t RECORDED_SAMPLES = 1000;
constexpr size_t EDGES_AFTER_RECORDING = 256;
constexpr size_t MAX_EDGES = 8192;

// As many microseconds as the deck would run until the next edge, then the edge.
void playEdges(Tape& tape, size_t edges)
{
    for (size_t i = 0; i < edges && !tape.atEnd; ++i) {
        const int32_t micros = tape.cyclesToEdge > 0 ? tape.cyclesToEdge / 4 + (tape.cyclesToEdge % 4 != 0) : 1;
        tape.cyclesToEdge -= 4 * micros;
        tape.runEdge();
    }
}

void record(TapeDeck& deck, uint8_t halfPeriod)
{
    deck.record = true;
    deck.setMotor(1, 0);
    for (uint32_t i = 0; i < RECORDED_SAMPLES; ++i)
        deck.tick(static_cast<uint8_t>(i / (halfPeriod % 64 + 1) & 1));
    deck.setMotor(0, 0);
}

// The tape file read afresh must hold the blocks the deck's index holds,
// the recorded block among them.
void checkIndexKept(const Tape& recorded)
{
    Tape reopened;
    if (!reopened.open(recorded.fileName) || reopened.blockOffsets != recorded.blockOffsets)
        std::abort();
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds()
{
    const std::vector<uint8_t> bytes = {0x2C, 0x00, 0xFF, 0x55, 0xAA, 0x81};
    TurboTiming shortPilot;
    shortPilot.pilotCount = 16;
    shortPilot.usedBits = 5;
    shortPilot.pause = 3;
    const std::vector<uint32_t> pulses = {300, 5, 1, 0, 70000, 255, 256};
    // A recording of this program's left unfinished, its placeholders still
    // in the header: a recording at the end finishes it.
    std::vector<uint8_t> unfinished = {0x18, 0xEE, 0xEE, 0xEE, 0xEE, 0, 0, 0x40, 0x42, 0x0F, 2, 0xEE, 0xEE, 0xEE, 0xEE};
    const std::vector<uint8_t> coded = TapeBuilder::zlibCompress(TapeBuilder::rle(pulses));
    unfinished.insert(unfinished.end(), coded.begin(), coded.end());
    return {
        {"standard.cdt", TapeBuilder().standardData(10, bytes).bytes()},
        {"turbo.cdt", TapeBuilder().turboData(shortPilot, bytes).pause(0).turboData(shortPilot, {}).bytes()},
        {"tones.cdt", TapeBuilder().pureTone(2000, 8).pulseSequence({667, 735, 0, 1}).pureData(855, 1710, 3, 1, bytes).bytes()},
        {"direct.cdt", TapeBuilder().directRecording(79, 2, 4, bytes).pause(5).bytes()},
        {"csw.cdt", TapeBuilder().csw(1, 44100, 1, pulses).csw(2, 0, 2, pulses).bytes()},
        {"unfinished.cdt", TapeBuilder().pureTone(2000, 8).raw(unfinished).bytes()},
        {"info.cdt", TapeBuilder()
                         .raw({0x30, 3, 'a', 'b', 'c', 0x21, 1, 'g', 0x22, 0x32, 4, 0, 1, 0, 1, 'x', 0x5A})
                         .raw({'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 0, 0x7F, 2, 0, 0, 0, 9, 9})
                         .pureTone(100, 2)
                         .raw({0x24, 2, 0, 0x25, 0x2B, 1, 0, 0, 0, 1, 0x19, 0, 0, 0, 0})
                         .bytes()},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = writeScratchFile("tape.cdt", data, size);
    TapeDeck deck;
    if (!deck.insert(path))
        return 0;
    Tape& tape = *deck.tape;
    playEdges(tape, std::min<size_t>(2 * size + 1024, MAX_EDGES));
    tape.rewindOneBlock();
    playEdges(tape, 16);
    tape.wind();
    tape.windOneBlock();
    tape.rewind();
    const uint8_t choice = data[size - 1];
    for (uint32_t block = choice % (tape.blockCount() + 1); block > 0; --block)
        tape.windOneBlock();
    record(deck, data[size / 2]);
    if (deck.tape == nullptr)
        return 0;
    checkIndexKept(*deck.tape);
    deck.tape->rewind();
    playEdges(*deck.tape, EDGES_AFTER_RECORDING);
    return 0;
}
