/*
 * Plays a TZX tape image as a sequence of signal edges timed in CPU cycles. open checks the
 * signature, indexes every block's offset and ID in one pass, and works out how much lead-in tone
 * to play before the first pilot. Playback is a state machine: parseBlock reads a block's
 * parameters into timing and a list of states. Each state has an enter operation, which schedules
 * the first edge or returns false to be skipped, and an edge operation, which toggles or sets
 * level and adds the next interval to cyclesToEdge. nextState walks through the list and on into
 * the next block. The wind and rewind calls move currentBlock, reposition the stream and restart
 * the machine.
 */
#include "storage/tape.h"

#include "machine/last_error.h"

#include "storage/tape_error.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <stdexcept>

namespace {

// Only the first seven bytes are compared, so the terminating zero plays no part.
constexpr char SIGNATURE[] = "ZXTape!";
constexpr int32_t CYCLES_PER_MILLISECOND = 4000;
// For example, a 1000 ms pause lasts 4,000,000 cycles.
constexpr uint64_t CYCLES_PER_SECOND = 4000000;
// Gaps the index steps over by reading instead of seeking.
constexpr uint64_t INDEX_SKIP_LIMIT = 4096;
// Longest pulse the countdown takes at once: far beyond any real pulse.
constexpr uint64_t MAX_PULSE_CYCLES = 0x40000000;
constexpr uint32_t MICROS_PER_MILLISECOND = 1000;
// Pause blocks whose lengths are read for the leader; the pauses past them
// are passed over as if they lasted nothing.
constexpr uint32_t LEADER_PAUSE_READS = 64;

} // namespace

// Lists the block IDs that produce a signal. parseBlock and measureLeader pass over every other ID
// by the ID alone.
bool playsSignal(uint8_t id)
{
    constexpr uint8_t PLAYED[] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x18, 0x20};
    return std::find(std::begin(PLAYED), std::end(PLAYED), id) != std::end(PLAYED);
}

// A linear search of the table. A null result makes readBlockEnd treat the block as having a
// four-byte length right after its ID.
const TapeBlockInfo* findTapeBlockInfo(uint8_t id)
{
    for (const TapeBlockRow& row : TAPE_BLOCK_INFO)
        if (row.id == id)
            return &row.info;
    return nullptr;
}

// Indexed by TapeState. The sync and pulse sequence states share pulseListEdge in the edge table.
const Tape::EnterOperation Tape::TAPE_STATE_ENTER[8] = {
    &Tape::enterPilot, &Tape::enterSync,      &Tape::enterData, &Tape::enterDirectRecording,
    &Tape::enterPause, &Tape::enterNextBlock, &Tape::enterCsw,  &Tape::enterPulseSequence,
};

const Tape::EdgeOperation Tape::TAPE_STATE_EDGE[8] = {
    &Tape::pilotEdge, &Tape::pulseListEdge, &Tape::dataEdge, &Tape::directRecordingEdge,
    &Tape::pauseEdge, &Tape::nextBlock,     &Tape::cswEdge,  &Tape::pulseListEdge,
};

// The file is first opened read and write. If that fails, it is opened read only and marked
// writeProtected. std::ios::ate makes tellg give the size. A file over 0xFFFFFFFF bytes or without
// the signature is closed and rejected.
bool Tape::open(const std::string& path)
{
    if (file.is_open())
        file.close();
    releaseBlockData();
    fileName = path;
    file.clear();
    file.open(path, std::ios::in | std::ios::out | std::ios::binary | std::ios::ate);
    if (!file.is_open()) {
        file.clear();
        errno = 0;
        file.open(path, std::ios::in | std::ios::binary | std::ios::ate);
        if (!file.is_open()) {
            openFailure = lastError();
            return false;
        }
        writeProtected = true;
    }
    const std::streamoff size = file.tellg();
    char signature[7] = {};
    file.seekg(0);
    if (size < 0 || static_cast<uint64_t>(size) > std::numeric_limits<uint32_t>::max() ||
        !file.read(signature, 7) || std::memcmp(signature, SIGNATURE, 7) != 0) {
        file.close();
        openFailure = TapeError::notATape;
        return false;
    }
    fileSize = static_cast<uint32_t>(size);

    // measureLeader reads pause fields and moves the stream, so the stream is set back to the
    // first block afterwards.
    indexBlocks();
    leaderMicros = measureLeader();

    file.clear();
    file.seekg(TAPE_HEADER_SIZE);
    currentBlock = 0;
    // With currentBlock at 0, restart gives the measured lead-in.
    restart(false);
    return true;
}

// One pass from the first block on. Short steps go forward through the
// stream's buffer; a seek, which drops the buffer, only for long ones, so
// that a tape of many tiny blocks is indexed at the speed of reading it.
void Tape::indexBlocks()
{
    // streamAt records how far readBlockEnd left the stream. The gap up to the next block is
    // skipped with ignore when it is at most 4096 bytes, and with a seek otherwise. For example, a
    // header of 5 bytes followed by a 300-byte body leaves a gap of 300, which is read through.
    // Each block moves the position on by at least one byte, so the loop ends. A block whose
    // length runs past the file is still indexed.
    blockOffsets.clear();
    blockIds.clear();
    file.clear();
    file.seekg(static_cast<std::streamoff>(TAPE_HEADER_SIZE));
    uint64_t streamAt = TAPE_HEADER_SIZE;
    for (uint64_t position = TAPE_HEADER_SIZE; position < fileSize;) {
        if (position - streamAt > INDEX_SKIP_LIMIT) {
            file.clear();
            file.seekg(static_cast<std::streamoff>(position));
        } else {
            file.ignore(static_cast<std::streamsize>(position - streamAt));
        }
        blockOffsets.push_back(position);
        // The ID is peeked, not taken, because readBlockEnd reads the same byte as its first.
        blockIds.push_back(static_cast<uint8_t>(file.peek()));
        const uint64_t end = readBlockEnd(position, streamAt);
        position = end;
    }
}

// Finds the end of one block on its own, used for the last block, which has no following offset.
uint64_t Tape::blockEnd(uint64_t start)
{
    file.clear();
    file.seekg(static_cast<std::streamoff>(start));
    uint64_t streamAt = start;
    return readBlockEnd(start, streamAt);
}

// Unknown IDs have a four-byte length after the ID. Fixed-size blocks have no length field. The
// rest skip lengthOffset bytes and read a little-endian length. For example, lengthOffset 2,
// lengthSize 2, fixedLength 4, multiplier 1 and a stored length of 100 give start + 105, with the
// stream left at start + 5.
uint64_t Tape::readBlockEnd(uint64_t start, uint64_t& streamAt)
{
    const uint8_t id = readByte();
    const TapeBlockInfo* info = findTapeBlockInfo(id);
    if (info == nullptr) {
        streamAt = start + 5;
        return start + 5 + readField(4);
    }
    if (info->lengthOffset == NO_LENGTH_FIELD) {
        streamAt = start + 1;
        return start + 1 + info->fixedLength;
    }
    file.ignore(info->lengthOffset);
    const uint64_t length = readField(info->lengthSize);
    streamAt = start + 1 + info->lengthOffset + info->lengthSize;
    return start + 1 + info->fixedLength + length * info->multiplier;
}

uint8_t Tape::readByte()
{
    // End of file reads as 0, so a field cut off by the end of the file comes out as zeros rather
    // than failing.
    const int byte = file.get();
    return byte == std::char_traits<char>::eof() ? 0 : static_cast<uint8_t>(byte);
}

uint32_t Tape::readField(uint8_t size)
{
    // Little endian, at most four bytes. For example, 0x34 then 0x12 give 0x1234.
    uint32_t value = 0;
    for (uint8_t i = 0; i < size && i < 4; ++i)
        value |= static_cast<uint32_t>(readByte()) << (8 * i);
    return value;
}

void Tape::releaseBlockData()
{
    pulseListEnd = 0;
    pulseCursor = 0;
    cswStream.reset();
}

// cyclesToEdge of 0 makes the next edge run nextBlock at once. The lead-in plays only when
// starting from the first block.
void Tape::restart(bool endReached)
{
    releaseBlockData();
    level = 0;
    cyclesToEdge = 0;
    edgeOperation = &Tape::nextBlock;
    state = TAPE_NEXT_BLOCK;
    atEnd = endReached;
    leadInMicros = currentBlock == 0 ? leaderMicros : 0;
}

// Adds up the pause milliseconds before the first block that plays a signal. If that block is a
// pilot (0x10 to 0x12), the result is LEAD_IN_MICROS less that silence; any other first sound
// gives 0. For example, two 500 ms pauses count 1,000,000 us. Silence that reaches LEAD_IN_MICROS
// leaves no lead-in at all.
uint32_t Tape::measureLeader()
{
    uint32_t pausesRead = 0;
    uint64_t silence = 0;
    for (uint32_t block = 0; block < blockCount(); ++block) {
        const uint8_t id = blockIds[block];
        if (!playsSignal(id))
            continue;
        if (id != 0x20) {
            const bool pilot = id == 0x10 || id == 0x11 || id == 0x12;
            // silence is below LEAD_IN_MICROS here, since reaching it returned 0 earlier, so the
            // subtraction cannot go negative.
            return pilot ? static_cast<uint32_t>(LEAD_IN_MICROS - silence) : 0;
        }
        // A pause, silent for its milliseconds unless the end of the file
        // cuts its length field off.
        if (++pausesRead > LEADER_PAUSE_READS)
            continue;
        const uint64_t field = blockOffsets[block] + 1;
        if (field + 2 > fileSize)
            continue;
        file.clear();
        file.seekg(static_cast<std::streamoff>(field));
        silence += uint64_t{readField(2)} * MICROS_PER_MILLISECOND;
        if (silence >= LEAD_IN_MICROS)
            return 0;
    }
    return 0;
}

void Tape::seekToBlock(uint32_t block)
{
    // A block number past the last one places both the get and put positions at the end of the
    // file.
    const uint64_t position = block < blockCount() ? blockOffsets[block] : fileSize;
    file.clear();
    file.seekg(static_cast<std::streamoff>(position));
    file.seekp(static_cast<std::streamoff>(position));
}

void Tape::rewind()
{
    currentBlock = 0;
    file.clear();
    file.seekg(TAPE_HEADER_SIZE);
    file.seekp(TAPE_HEADER_SIZE);
    restart(false);
}

void Tape::rewindOneBlock()
{
    // At block 0, this replays the first block from its start.
    if (currentBlock > 0)
        --currentBlock;
    seekToBlock(currentBlock);
    restart(false);
}

void Tape::windOneBlock()
{
    // Winding when already past the last block restarts with atEnd set. Otherwise atEnd stays
    // false until parseBlock finds nothing more.
    const bool alreadyAtEnd = currentBlock >= blockCount();
    if (!alreadyAtEnd)
        ++currentBlock;
    seekToBlock(currentBlock);
    restart(alreadyAtEnd);
}

void Tape::wind()
{
    currentBlock = blockCount();
    seekToBlock(currentBlock);
    restart(false);
}

void Tape::nextBlock()
{
    // A stateIndex past the list makes nextState pick TAPE_NEXT_BLOCK, whose enter parses the next
    // block.
    stateIndex = STATE_LIST_SIZE;
    nextState();
}

void Tape::nextState()
{
    // A loop, not a recursion: a run of empty blocks must not grow the stack.
    for (;;) {
        // When enter returns false, no edge was scheduled, and the loop goes straight on to the
        // following state. enterNextBlock returns true once the tape has ended, so the loop always
        // stops.
        state = stateIndex < STATE_LIST_SIZE ? states[stateIndex++] : TAPE_NEXT_BLOCK;
        edgeOperation = TAPE_STATE_EDGE[state];
        const EnterOperation enter = TAPE_STATE_ENTER[state];
        if ((this->*enter)())
            return;
    }
}

void Tape::setStates(std::initializer_list<TapeState> list)
{
    // Unused slots become TAPE_NEXT_BLOCK, and a list longer than STATE_LIST_SIZE is cut.
    states.fill(TAPE_NEXT_BLOCK);
    std::copy_n(list.begin(), std::min<size_t>(list.size(), STATE_LIST_SIZE), states.begin());
    stateIndex = 0;
}

bool Tape::parseBlock()
{
    releaseBlockData();
    while (currentBlock < blockCount()) {
        // Blocks without signal are passed over by their id alone.
        if (!playsSignal(blockIds[currentBlock])) {
            ++currentBlock;
            continue;
        }
        // Each indexed block ends where the next one starts.
        const uint64_t start = blockOffsets[currentBlock];
        // The last block's end is found by reading its header, clamped to the file size.
        const uint64_t end = currentBlock + 1 < blockCount() ? blockOffsets[currentBlock + 1]
                                                             : std::min<uint64_t>(blockEnd(start), fileSize);
        ++currentBlock;
        // A block whose fixed part is short or whose ID has no case is passed over, and the loop
        // goes on to the next one.
        if (parseBlockAt(start, end))
            return true;
    }
    file.clear();
    // Once every block is used, the stream stands at the end of the file and atEnd is set.
    file.seekg(fileSize);
    atEnd = true;
    return false;
}

bool Tape::parseBlockAt(uint64_t start, uint64_t end)
{
    // A seek drops the stream's buffer: none when a run of short blocks
    // has left the stream at this one.
    file.clear();
    if (file.tellg() != static_cast<std::streamoff>(start))
        file.seekg(static_cast<std::streamoff>(start));
    blockId = readByte();
    // body counts the bytes after the ID. Each case checks it covers the fixed part before
    // reading, so body - header cannot go below zero.
    const uint64_t body = end - start - 1;
    // The fixed part must be there; data beyond the end of the file is cut off.
    auto dataAfter = [&](uint64_t header, uint32_t length) {
        // For example, a body of 104 bytes with a 4-byte header and a stored length of 200 gives
        // 100 bytes of data.
        return static_cast<uint32_t>(std::min<uint64_t>(length, body - header));
    };
    switch (blockId) {
    case 0x10:
        if (body < 4)
            return false;
        timing.pause = static_cast<uint16_t>(readField(2));
        dataLength = dataAfter(4, readField(2));
        timing.pilotPulse = STANDARD_PILOT_PULSE;
        timing.pilotCount = STANDARD_PILOT_COUNT;
        timing.sync1Pulse = STANDARD_SYNC1_PULSE;
        timing.sync2Pulse = STANDARD_SYNC2_PULSE;
        timing.zeroBitPulse = STANDARD_ZERO_PULSE;
        timing.oneBitPulse = STANDARD_ONE_PULSE;
        timing.usedBits = 8;
        setStates({TAPE_PILOT, TAPE_SYNC, TAPE_DATA, TAPE_PAUSE, TAPE_NEXT_BLOCK});
        return true;
    case 0x11:
        if (body < 18)
            return false;
        timing.pilotPulse = static_cast<uint16_t>(readField(2));
        timing.sync1Pulse = static_cast<uint16_t>(readField(2));
        timing.sync2Pulse = static_cast<uint16_t>(readField(2));
        timing.zeroBitPulse = static_cast<uint16_t>(readField(2));
        timing.oneBitPulse = static_cast<uint16_t>(readField(2));
        timing.pilotCount = static_cast<uint16_t>(readField(2));
        timing.usedBits = readByte();
        timing.pause = static_cast<uint16_t>(readField(2));
        dataLength = dataAfter(18, readField(3));
        setStates({TAPE_PILOT, TAPE_SYNC, TAPE_DATA, TAPE_PAUSE, TAPE_NEXT_BLOCK});
        return true;
    case 0x12:
        if (body < 4)
            return false;
        timing.pilotPulse = static_cast<uint16_t>(readField(2));
        timing.pilotCount = static_cast<uint16_t>(readField(2));
        setStates({TAPE_PILOT, TAPE_NEXT_BLOCK});
        return true;
    case 0x13: {
        if (body < 1)
            return false;
        // The count is limited to the pulses the body holds. For example, a count byte of 5 with a
        // body of 7 gives 3 pulses.
        const auto count = static_cast<uint8_t>(std::min<uint64_t>(readByte(), (body - 1) / 2));
        for (uint8_t i = 0; i < count; ++i)
            pulseList[i] = static_cast<uint16_t>(readField(2));
        timing.pulseCount = count;
        pulseListEnd = count;
        setStates({TAPE_PULSE_SEQUENCE, TAPE_NEXT_BLOCK});
        return true;
    }
    case 0x14:
        if (body < 10)
            return false;
        timing.zeroBitPulse = static_cast<uint16_t>(readField(2));
        timing.oneBitPulse = static_cast<uint16_t>(readField(2));
        timing.usedBits = readByte();
        timing.pause = static_cast<uint16_t>(readField(2));
        dataLength = dataAfter(10, readField(3));
        setStates({TAPE_DATA, TAPE_PAUSE, TAPE_NEXT_BLOCK});
        return true;
    case 0x15:
        if (body < 8)
            return false;
        timing.sampleLength = static_cast<uint16_t>(readField(2));
        timing.pause = static_cast<uint16_t>(readField(2));
        timing.usedBits = readByte();
        dataLength = dataAfter(8, readField(3));
        setStates({TAPE_DIRECT_RECORDING, TAPE_PAUSE, TAPE_NEXT_BLOCK});
        return true;
    case 0x18: {
        if (body < 14)
            return false;
        // This length covers the 10 parameter bytes that follow it plus the coded data, so a value
        // below 10 is rejected.
        dataLength = readField(4);
        if (dataLength < 10)
            return false;
        timing.pause = static_cast<uint16_t>(readField(2));
        const uint32_t sampleRate = readField(3);
        const uint8_t compression = readByte();
        readField(4); // stored pulse count, not needed
        cswSampleRate = sampleRate != 0 ? sampleRate : CSW_RECORD_SAMPLE_RATE;
        cswCycleRemainder = 0;
        const uint32_t codedBytes = dataAfter(14, dataLength - 10);
        // Compression 1 is RLE and 2 is Z-RLE. Any other value, or a Z-RLE stream whose
        // constructor throws, leaves no stream, and enterCsw then skips straight to the pause.
        if (compression == 1) {
            cswStream = std::make_unique<RLEInputStream>(file, codedBytes);
        } else if (compression == 2) {
            try {
                cswStream = std::make_unique<ZRLEInputStream>(file, codedBytes);
            } catch (const std::runtime_error&) {
                cswStream.reset();
            }
        }
        // The level flips once as the block begins.
        level ^= 1;
        setStates({TAPE_CSW, TAPE_PAUSE, TAPE_NEXT_BLOCK});
        return true;
    }
    case 0x20:
        if (body < 2)
            return false;
        timing.pause = static_cast<uint16_t>(readField(2));
        setStates({TAPE_PAUSE, TAPE_NEXT_BLOCK});
        return true;
    default:
        return false;
    }
}

bool Tape::enterNextBlock()
{
    // Returning false makes nextState enter state 0 of the block just parsed, which setStates has
    // selected.
    if (parseBlock())
        return false; // go on with the first state of the new block
    edgeOperation = &Tape::nextBlock;
    return true;
}

bool Tape::enterPilot()
{
    // A pilot count of zero produces no tone, and the next state follows at once.
    if (timing.pilotCount == 0)
        return false;
    pulsesLeft = timing.pilotCount;
    pulseLength = scaleTStates(timing.pilotPulse);
    cyclesToEdge += pulseLength;
    return true;
}

void Tape::pilotEdge()
{
    level ^= 1;
    // Each edge toggles the level and ends one pulse, so pilotCount pulses give pilotCount edges.
    if (--pulsesLeft <= 0) {
        nextState();
        return;
    }
    cyclesToEdge += pulseLength;
}

bool Tape::enterSync()
{
    // Sync is played as a list of two pulses through the pulse-sequence path.
    pulseList[0] = timing.sync1Pulse;
    pulseList[1] = timing.sync2Pulse;
    pulseListEnd = 2;
    return enterPulseSequence();
}

bool Tape::enterPulseSequence()
{
    if (pulseListEnd == 0)
        return false;
    pulsesLeft = pulseListEnd;
    pulseLength = scaleTStates(pulseList[0]);
    // pulseCursor points at the pulse after the one scheduled. A one-pulse list leaves it at 0.
    pulseCursor = pulseListEnd > 1 ? 1 : 0;
    cyclesToEdge += pulseLength;
    return true;
}

void Tape::pulseListEdge()
{
    level ^= 1;
    if (--pulsesLeft <= 0) {
        nextState();
        return;
    }
    // The cursor wraps to the start of the list, but pulsesLeft ends the sequence after
    // pulseListEnd pulses.
    pulseLength = scaleTStates(pulseList[pulseCursor]);
    if (++pulseCursor >= pulseListEnd)
        pulseCursor = 0;
    cyclesToEdge += pulseLength;
}

int32_t Tape::dataBitCount() const
{
    if (dataLength == 0)
        return 0;
    // Only usedBits of the last byte are played, at most 8. For example, 3 bytes with usedBits 6
    // give 22 bits, and usedBits 0 leaves the last byte silent.
    return static_cast<int32_t>((dataLength - 1) * 8 + std::min<uint8_t>(timing.usedBits, 8));
}

void Tape::takeBit()
{
    if (bitsInByte == 0) {
        currentByte = readByte();
        bitsInByte = 8;
    }
    // Bits are taken most significant first, and a new byte is read after every 8.
    currentBit = currentByte >> 7;
    currentByte = static_cast<uint8_t>(currentByte << 1);
    --bitsInByte;
    --bitsLeft;
}

bool Tape::enterData()
{
    // Scaled apart from the stored values, which stay as the block gave them.
    zeroBitCycles = scaleTStates(timing.zeroBitPulse);
    oneBitCycles = scaleTStates(timing.oneBitPulse);
    bitsInByte = 0;
    // No data bits means the state is skipped.
    bitsLeft = dataBitCount();
    if (bitsLeft <= 0)
        return false;
    startDataBit();
    return true;
}

void Tape::dataEdge()
{
    level ^= 1;
    // Each bit is two equal pulses, so the second edge of a bit either starts the next bit or,
    // when none are left, ends the state.
    if (--pulsesLeft > 0) {
        cyclesToEdge += pulseLength;
        return;
    }
    if (bitsLeft <= 0) {
        nextState();
        return;
    }
    startDataBit();
}

void Tape::startDataBit()
{
    takeBit();
    pulsesLeft = 2;
    pulseLength = currentBit ? oneBitCycles : zeroBitCycles;
    cyclesToEdge += pulseLength;
}

bool Tape::enterDirectRecording()
{
    bitsInByte = 0;
    bitsLeft = dataBitCount();
    pulseLength = scaleTStates(timing.sampleLength);
    if (bitsLeft <= 0)
        return false;
    takeBit();
    // Direct recording sets the level to each sample's bit instead of toggling it, one sample
    // every sampleLength cycles.
    level = currentBit;
    cyclesToEdge += pulseLength;
    return true;
}

void Tape::directRecordingEdge()
{
    // bitsLeft is lowered by takeBit, so the sample taken last is still held for one full interval
    // before the state ends.
    if (bitsLeft < 1) {
        nextState();
        return;
    }
    takeBit();
    level = currentBit;
    cyclesToEdge += pulseLength;
}

bool Tape::enterPause()
{
    if (timing.pause == 0)
        return false;
    // For example, the largest pause of 65535 ms gives 262,140,000 cycles, which fits in 32 bits.
    pulseLength = timing.pause * CYCLES_PER_MILLISECOND;
    cyclesToEdge += pulseLength;
    return true;
}

// A pause ends without changing the level.
void Tape::pauseEdge() { nextState(); }

bool Tape::enterCsw()
{
    if (!cswStream || !cswStream->hasMore())
        return false;
    addCswPulse(cswStream->nextPulse());
    return true;
}

void Tape::cswEdge()
{
    // Every pulse ends with an edge, the last one too.
    level ^= 1;
    // The edge ending the last pulse is still made before the state ends.
    if (!cswStream || !cswStream->hasMore()) {
        nextState();
        return;
    }
    addCswPulse(cswStream->nextPulse());
}

void Tape::addCswPulse(uint32_t samples)
{
    // Exact over the whole block: the fraction of a cycle left over carries on.
    pulseLength = static_cast<int32_t>(std::min<uint64_t>(samples, MAX_PULSE_CYCLES));
    // Samples are converted at 4,000,000 cycles per second, with the remainder carried to the next
    // pulse. For example, 10 samples at 44100 Hz give 907 cycles and carry 1300 into the next
    // pulse.
    const uint64_t scaled = samples * CYCLES_PER_SECOND + cswCycleRemainder;
    cswCycleRemainder = scaled % cswSampleRate;
    cyclesToEdge += static_cast<int32_t>(std::min(scaled / cswSampleRate, MAX_PULSE_CYCLES));
}
