// A cassette: an open CDT/TZX tape file and the player that turns it into
// the signal on the CPC's cassette read line.
//
// The file is the 10-byte header "ZXTape!" 0x1A major minor, then blocks,
// each an id byte and a body whose length TAPE_BLOCK_INFO gives (ids it does
// not know carry a 4-byte length after the id, the TZX rule for extension
// blocks). Opening builds the index of block offsets and ids in one pass
// that reads short gaps instead of seeking over them; the parser reads one
// block when the player needs it and passes over blocks without signal by
// their indexed id, so a tape of a million tiny blocks costs no more than
// reading it once.
//
// Played: standard and turbo speed data, pure tone, pulse sequence, pure data,
// direct recording, CSW recording (RLE and Z-RLE) and pauses. Skipped: groups,
// loops, jumps, calls, generalized data, texts and the other info blocks.
//
// The player is a machine of eight states, each with an enter operation and
// an edge operation. Time runs in cycles of a 4 MHz clock in cyclesToEdge:
// the deck takes 4 off it every emulated microsecond and runs edgeOperation
// when it reaches 0 or less; the operations add the next pulse, so the part
// of a microsecond an edge overshot carries over. Pulses stored in 3.5 MHz
// T-states last floor(T x 8 / 7) cycles, a pause of N ms lasts N x 4,000
// cycles without a change of level, and a CSW sample lasts 4 MHz divided by
// the sample rate its block states.
//
// A cassette at its start has leader tape in front of the first recording.
// The firmware starts the motor and waits some 2.6 s before it listens, which
// the 2.4 s of silence its own SAVE leaves in front of a file covers; a tape
// whose first pilot comes sooner, at once or after a short pause, would lose
// that pilot (a 2000-baud one lasts 1.37 s), and with it the block. So with
// the head at the first block, when the first block that plays a signal
// opens with a pilot, at least LEAD_IN_MICROS of tape pass the head before
// it: the pauses in front of it count, leader tape before the first block
// makes up the rest. Tapes that open with any other signal play at once.
#pragma once

#include "machine/descriptor_stream.h"
#include "machine/temporary_file.h"
#include "storage/csw_stream.h"

#include <array>
#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

struct TapeBlockInfo {
    uint8_t fixedLength;
    uint8_t lengthOffset; // NO_LENGTH_FIELD: the body is fixedLength bytes
    uint8_t lengthSize;
    uint8_t multiplier;
};

struct TapeBlockRow {
    uint8_t id;
    TapeBlockInfo info;
};

constexpr uint8_t NO_LENGTH_FIELD = 255;

// "ZXTape!", 0x1A and the version: the first block follows.
constexpr uint64_t TAPE_HEADER_SIZE = 10;
// Zeros a recording at the end adds to reach the end of a cut-short tape.
constexpr uint64_t MAX_RECORD_GAP = 65535;

constexpr TapeBlockRow TAPE_BLOCK_INFO[] = {
    {0x10, {4, 2, 2, 1}},     // standard speed data
    {0x11, {18, 15, 3, 1}},   // turbo speed data
    {0x12, {4, 255, 255, 1}}, // pure tone
    {0x13, {1, 0, 1, 2}},     // pulse sequence
    {0x14, {10, 7, 3, 1}},    // pure data
    {0x15, {8, 5, 3, 1}},     // direct recording
    {0x18, {4, 0, 4, 1}},     // CSW recording
    {0x19, {4, 0, 4, 1}},     // generalized data
    {0x20, {2, 255, 255, 1}}, // pause or stop
    {0x21, {1, 0, 1, 1}},     // group start
    {0x22, {0, 255, 255, 1}}, // group end
    {0x23, {2, 255, 255, 1}}, // jump
    {0x24, {2, 255, 255, 1}}, // loop start
    {0x25, {0, 255, 255, 1}}, // loop end
    {0x26, {2, 0, 2, 2}},     // call sequence
    {0x27, {0, 255, 255, 1}}, // return from sequence
    {0x28, {2, 0, 2, 1}},     // select block
    {0x2A, {4, 0, 4, 1}},     // stop the tape if in 48K mode
    {0x2B, {4, 0, 4, 1}},     // set signal level
    {0x30, {1, 0, 1, 1}},     // text description
    {0x31, {2, 1, 1, 1}},     // message
    {0x32, {2, 0, 2, 1}},     // archive info
    {0x33, {1, 0, 1, 3}},     // hardware type
    {0x35, {20, 16, 4, 1}},   // custom info
    {0x5A, {9, 255, 255, 1}}, // glue
};

// The row of a block id, or nullptr for an id the table does not know.
const TapeBlockInfo* findTapeBlockInfo(uint8_t id);
// Whether the player plays blocks of this id; the others it passes over.
bool playsSignal(uint8_t id);

// The least tape in front of a first pilot: its pauses and leader together.
constexpr uint32_t LEAD_IN_MICROS = 2'500'000;

// Recordings take one sample per emulated microsecond.
constexpr uint32_t CSW_RECORD_SAMPLE_RATE = 1000000;

// Standard speed blocks use the TZX standard timings (T-states).
constexpr uint16_t STANDARD_PILOT_PULSE = 2168;
constexpr uint16_t STANDARD_PILOT_COUNT = 3220;
constexpr uint16_t STANDARD_SYNC1_PULSE = 667;
constexpr uint16_t STANDARD_SYNC2_PULSE = 735;
constexpr uint16_t STANDARD_ZERO_PULSE = 855;
constexpr uint16_t STANDARD_ONE_PULSE = 1710;

// Fields of the block being played, as stored in the file.
struct TapeTiming {
    uint16_t pilotPulse = 0;
    uint16_t pilotCount = 0;
    uint16_t sync1Pulse = 0;
    uint16_t sync2Pulse = 0;
    uint16_t pause = 0;
    uint16_t oneBitPulse = 0;
    uint16_t zeroBitPulse = 0;
    uint16_t sampleLength = 0;
    uint8_t usedBits = 0;
    uint8_t pulseCount = 0;
};

enum TapeState : uint8_t {
    TAPE_PILOT,
    TAPE_SYNC,
    TAPE_DATA,
    TAPE_DIRECT_RECORDING,
    TAPE_PAUSE,
    TAPE_NEXT_BLOCK,
    TAPE_CSW,
    TAPE_PULSE_SEQUENCE,
};

// 3.5 MHz T-states to 4 MHz cycles, rounded down.
constexpr int32_t scaleTStates(uint32_t tStates) { return static_cast<int32_t>(tStates * 40 / 35); }

class Tape {
public:
    using EdgeOperation = void (Tape::*)();
    static constexpr uint8_t STATE_LIST_SIZE = 5;

    Tape() = default;
    // A recording still in progress is finished first.
    ~Tape();
    Tape(const Tape&) = delete;
    Tape& operator=(const Tape&) = delete;

    // Opens and indexes a tape file; false when it is not a tape file. A file
    // that cannot be written is opened write protected.
    bool open(const std::string& path);

    // One microsecond of playback.
    void playMicrosecond()
    {
        if (leadInMicros > 0) {
            --leadInMicros;
            return;
        }
        cyclesToEdge -= 4;
        if (cyclesToEdge <= 0)
            runEdge();
    }
    void runEdge() { (this->*edgeOperation)(); }

    // Parses the next block that plays and starts its first state, or marks
    // the end of the tape.
    void nextBlock();
    // Ends the current state and starts the following ones of the block.
    void nextState();
    // Back to the next-block state: the next edge parses the block at the
    // file's present position, after the leader tape when that is the first.
    void restart(bool endReached);

    uint32_t blockCount() const { return static_cast<uint32_t>(blockOffsets.size()); }

    // Positioning; the next edge parses the block in front of the head.
    void rewind();
    void rewindOneBlock();
    void windOneBlock();
    void wind();

    // Recording, one sample per microsecond. The first sample opens a new
    // CSW block: at the end of the file when the head is past the last block,
    // otherwise in a temporary file beside the tape, to be spliced in front
    // of the next block. At the end the block goes where the index ends, so
    // that the file read afresh finds it: a file cut short inside its header
    // or its last block is first filled up with zeros, up to MAX_RECORD_GAP
    // of them; a recording of this program's left unfinished at the end is
    // finished first, and the block goes behind it. False when the block
    // cannot be opened (write protected, a larger gap, a file that changed
    // size since it was opened, file errors); compression errors throw
    // std::runtime_error.
    bool recordSample(uint8_t sample);
    bool isRecording() const { return recordStream != nullptr; }
    // Completes the block: lengths patched and the block indexed, or spliced
    // in. False, with the tape as it was before the recording, on failure.
    bool finishRecording();
    // Drops the recording in progress and leaves the file as it was.
    void abandonRecording();

    // File and index.
    std::string fileName;
    std::fstream file;
    bool writeProtected = false;
    uint32_t fileSize = 0;
    bool atEnd = false;
    std::vector<uint64_t> blockOffsets;
    std::vector<uint8_t> blockIds; // the id byte of every indexed block
    uint32_t currentBlock = 0; // blocks read by the parser: the index of the next block

    // Block being played.
    uint8_t blockId = 0;
    uint32_t dataLength = 0;
    TapeTiming timing;
    std::array<TapeState, STATE_LIST_SIZE> states = {TAPE_NEXT_BLOCK, TAPE_NEXT_BLOCK, TAPE_NEXT_BLOCK,
                                                     TAPE_NEXT_BLOCK, TAPE_NEXT_BLOCK};
    uint8_t stateIndex = 0;
    TapeState state = TAPE_NEXT_BLOCK; // the state playing now

    // Pulse player.
    EdgeOperation edgeOperation = &Tape::nextBlock;
    int32_t cyclesToEdge = 0;
    int32_t pulseLength = 0;
    int32_t pulsesLeft = 0;
    int32_t bitsLeft = 0;
    uint8_t currentByte = 0;
    uint8_t currentBit = 0;
    uint8_t bitsInByte = 0;
    uint8_t level = 0;
    uint32_t leaderMicros = 0; // leader tape this tape has in front of its first block
    uint32_t leadInMicros = 0; // leader tape still to pass before the first block
    int32_t zeroBitCycles = 0;
    int32_t oneBitCycles = 0;
    std::array<uint16_t, 255> pulseList{};
    uint8_t pulseCursor = 0;
    uint8_t pulseListEnd = 0;
    std::unique_ptr<I_RLEInputStream> cswStream;
    uint32_t cswSampleRate = CSW_RECORD_SAMPLE_RATE;
    uint64_t cswCycleRemainder = 0; // 4 MHz cycles x sample rate not yet played

    // Recording: in place through a second handle on the tape file, or
    // into a temporary file beside the tape; recordTarget is the one in use.
    std::unique_ptr<ZRLEOutputStream> recordStream;
    uint64_t recordBlockOffset = 0;
    uint32_t recordBlockLength = 0;
    bool recordInPlace = false;
    std::unique_ptr<DescriptorStream> recordFile;
    std::unique_ptr<TemporaryFile> recordTemporary;
    DescriptorStream* recordTarget = nullptr;
    uint32_t recordBlockIndex = 0; // the block the recording goes in front of
    // Why the last recording could not be opened or written; none when it worked.
    std::error_code recordError;
    // The last recording was spliced into the file, which then could not be
    // opened again: the file holds it, and the tape is closed.
    bool recordedNotReopened = false;

private:
    using EnterOperation = bool (Tape::*)(); // false: the state ended at once
    static const EnterOperation TAPE_STATE_ENTER[8];
    static const EdgeOperation TAPE_STATE_EDGE[8];

    // Reads blocks until one that plays has been set up; false at the end.
    bool parseBlock();
    // Sets up the block in [start, end); false when it does not play.
    bool parseBlockAt(uint64_t start, uint64_t end);
    void indexBlocks();
    // Where a block ends by its length fields (may lie past the end of the file).
    uint64_t blockEnd(uint64_t start);
    // The same with the stream at the block's start; streamAt becomes the
    // position the stream was left at.
    uint64_t readBlockEnd(uint64_t start, uint64_t& streamAt);
    void setStates(std::initializer_list<TapeState> list);
    void releaseBlockData();
    // LEAD_IN_MICROS less the pauses in front of the first block that plays
    // a signal when that block opens with a pilot, otherwise 0. It reads the
    // lengths of the first few pauses only, the others count as none, so a
    // pilot behind many short pauses still gets a leader; a recording in
    // place, which goes at the end, never changes it.
    uint32_t measureLeader();
    void seekToBlock(uint32_t block);
    uint8_t readByte();
    // A little-endian field of 1 to 4 bytes; missing bytes read as 0.
    uint32_t readField(uint8_t size);

    bool enterPilot();
    bool enterSync();
    bool enterData();
    bool enterDirectRecording();
    bool enterPause();
    bool enterNextBlock();
    bool enterCsw();
    bool enterPulseSequence();
    void pilotEdge();
    void pulseListEdge();
    void dataEdge();
    void directRecordingEdge();
    void pauseEdge();
    void cswEdge();

    // Data bits of the block: all bytes but the last in full, then its used bits.
    int32_t dataBitCount() const;
    void takeBit();
    void startDataBit();
    void addCswPulse(uint32_t samples);

    // Why the last open failed.
    std::error_code openFailure;

    bool startRecording(uint8_t firstSample);
    // The index no longer describes a file whose size changed behind the
    // program's back since it was opened.
    bool fileChangedSize() const;
    // Opens the tape file to write the block at the end, where the index
    // ends; false with recordError set when it cannot go there.
    bool openInPlaceTarget();
    // Whether the last block is this program's recording left unfinished, a
    // recording killed before it patched the placeholders in its header.
    // It runs to the end of the file.
    bool endsWithUnfinishedRecording();
    // Patches that block's length and pulse count through recordTarget.
    bool finishUnfinishedRecording();
    // Writes the tape with the recording in front of recordBlockIndex to a
    // temporary file beside it and renames that over the tape.
    bool commitRecording();
    bool writeSplicedTape(std::ostream& out);
};
