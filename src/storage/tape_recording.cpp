#include "storage/tape.h"

#include "machine/last_error.h"
#include "machine/stream_utils.h"
#include "storage/tape_error.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <system_error>

namespace {

constexpr uint8_t CSW_BLOCK_ID = 0x18;
constexpr uint32_t PLACEHOLDER = 0xEEEEEEEE;
constexpr uint8_t CSW_COMPRESSION_ZRLE = 2;
constexpr uint32_t RECORD_HEADER_SIZE = 15;
// Offsets in the header of the fields patched when the recording ends.
constexpr uint32_t LENGTH_FIELD = 1;
constexpr uint32_t PULSE_COUNT_FIELD = 11;
// Pulses counted in a recording left unfinished before it is taken for
// somebody else's block: hours of signal, a fraction of a second to count.
constexpr uint32_t MOST_UNFINISHED_PULSES = 1u << 26;

uint32_t littleEndian(const uint8_t* bytes, int size)
{
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<uint32_t>(bytes[i]) << (8 * i);
    return value;
}

void putLittleEndian(std::ostream& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
}

bool copyRange(std::istream& in, uint64_t from, uint32_t count, std::ostream& out)
{
    in.clear();
    in.seekg(static_cast<std::streamoff>(from));
    return in.good() && copyStreamBytes(in, count, out);
}

} // namespace

Tape::~Tape()
{
    if (!isRecording())
        return;
    try {
        if (finishRecording())
            return;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "%s\n", error.what());
    }
    abandonRecording();
}

bool Tape::recordSample(uint8_t sample)
{
    if (!recordStream && !startRecording(sample))
        return false;
    recordStream->add(sample, 1);
    return true;
}

bool Tape::startRecording(uint8_t firstSample)
{
    recordError.clear();
    recordedNotReopened = false;
    if (writeProtected) {
        recordError = TapeError::writeProtected;
        return false;
    }
    recordBlockIndex = currentBlock;
    recordInPlace = currentBlock >= blockCount();
    if (fileChangedSize()) {
        recordError = TapeError::fileChanged;
        return false;
    }
    if (recordInPlace) {
        if (!openInPlaceTarget())
            return false;
    } else {
        recordBlockOffset = 0;
        recordTemporary = std::make_unique<TemporaryFile>(fileName);
        if (!recordTemporary->isOpen()) {
            recordError = recordTemporary->error();
            recordTemporary.reset();
            return false;
        }
        recordTarget = &recordTemporary->stream();
    }

    DescriptorStream& target = *recordTarget;
    target.seekp(static_cast<std::streamoff>(recordBlockOffset));
    target.put(static_cast<char>(CSW_BLOCK_ID));
    putLittleEndian(target, PLACEHOLDER, 4);
    putLittleEndian(target, 0, 2); // pause
    putLittleEndian(target, CSW_RECORD_SAMPLE_RATE, 3);
    target.put(static_cast<char>(CSW_COMPRESSION_ZRLE));
    putLittleEndian(target, PLACEHOLDER, 4);
    if (!target) {
        recordError = target.error();
        abandonRecording();
        return false;
    }
    recordStream = std::make_unique<ZRLEOutputStream>(target);
    // The firmware lets the motor run up to speed before it writes: the
    // silence in front of the leader is part of the recording.
    recordStream->startWith(firstSample);
    return true;
}

bool Tape::fileChangedSize() const
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(fileName, error);
    return !error && size != fileSize;
}

bool Tape::openInPlaceTarget()
{
    // A second handle on the tape file: whatever moves the player's
    // position, the block is written where it was opened, at the end.
    const bool unfinished = endsWithUnfinishedRecording();
    recordBlockOffset = blockOffsets.empty() ? TAPE_HEADER_SIZE
                        : unfinished         ? fileSize
                                             : blockEnd(blockOffsets.back());
    if (recordBlockOffset < fileSize) {
        recordError = TapeError::fileChanged;
        return false;
    }
    if (recordBlockOffset - fileSize > MAX_RECORD_GAP) {
        recordError = TapeError::lastBlockPastEnd;
        return false;
    }
    const int descriptor = ::open(fileName.c_str(), O_RDWR | O_CLOEXEC);
    if (descriptor < 0) {
        recordError = lastError();
        return false;
    }
    recordFile = std::make_unique<DescriptorStream>(descriptor);
    recordTarget = recordFile.get();
    if (unfinished && !finishUnfinishedRecording()) {
        // Nothing was written: the file stays as it is.
        recordTarget = nullptr;
        recordFile.reset();
        return false;
    }
    recordTarget->seekp(static_cast<std::streamoff>(fileSize));
    for (uint64_t gap = recordBlockOffset - fileSize; gap > 0; --gap)
        recordTarget->put(0);
    return true;
}

bool Tape::endsWithUnfinishedRecording()
{
    if (blockOffsets.empty() || blockIds.back() != CSW_BLOCK_ID)
        return false;
    const uint64_t start = blockOffsets.back();
    if (start + RECORD_HEADER_SIZE > fileSize || start + 5 + uint64_t{PLACEHOLDER} <= fileSize)
        return false;
    uint8_t header[RECORD_HEADER_SIZE];
    file.clear();
    file.seekg(static_cast<std::streamoff>(start));
    if (!file.read(reinterpret_cast<char*>(header), RECORD_HEADER_SIZE))
        return false;
    // The header as startRecording writes it, both placeholders still there.
    return littleEndian(header + LENGTH_FIELD, 4) == PLACEHOLDER && littleEndian(header + 5, 2) == 0 &&
           littleEndian(header + 7, 3) == CSW_RECORD_SAMPLE_RATE && header[10] == CSW_COMPRESSION_ZRLE &&
           littleEndian(header + PULSE_COUNT_FIELD, 4) == PLACEHOLDER;
}

bool Tape::finishUnfinishedRecording()
{
    // Its data runs to the end of the file; the pulses are those it holds.
    DescriptorStream& target = *recordTarget;
    const uint64_t start = blockOffsets.back();
    const uint64_t dataSize = fileSize - start - RECORD_HEADER_SIZE;
    target.clear();
    target.seekg(static_cast<std::streamoff>(start + RECORD_HEADER_SIZE));
    uint32_t pulses = 0;
    {
        // A pulse cut off by the end of what was written is not counted.
        ZRLEInputStream data(target, static_cast<int64_t>(dataSize));
        while (data.hasMore()) {
            data.nextPulse();
            if (!data.lastPulseWhole())
                break;
            if (++pulses > MOST_UNFINISHED_PULSES) {
                recordError = TapeError::lastBlockPastEnd;
                return false;
            }
        }
    }
    target.clear();
    target.seekp(static_cast<std::streamoff>(start + LENGTH_FIELD));
    putLittleEndian(target, static_cast<uint32_t>(dataSize + RECORD_HEADER_SIZE - 5), 4);
    target.seekp(static_cast<std::streamoff>(start + PULSE_COUNT_FIELD));
    putLittleEndian(target, pulses, 4);
    if (!target.flush()) {
        recordError = target.error();
        return false;
    }
    return true;
}

bool Tape::finishRecording()
{
    if (!recordStream)
        return true;
    recordStream->finish();
    recordBlockLength = recordStream->compressedSize() + RECORD_HEADER_SIZE;
    const uint32_t pulses = recordStream->pulseCount();
    recordStream.reset();

    DescriptorStream& target = *recordTarget;
    target.seekp(static_cast<std::streamoff>(recordBlockOffset + LENGTH_FIELD));
    putLittleEndian(target, recordBlockLength - 5, 4);
    target.seekp(static_cast<std::streamoff>(recordBlockOffset + PULSE_COUNT_FIELD));
    putLittleEndian(target, pulses, 4);
    target.flush();
    if (!target || (recordInPlace && !target.close())) {
        recordError = target.error();
        abandonRecording();
        return false;
    }
    if (!recordInPlace)
        return commitRecording();

    recordFile.reset();
    recordTarget = nullptr;
    fileSize = static_cast<uint32_t>(recordBlockOffset + recordBlockLength);
    blockOffsets.push_back(recordBlockOffset);
    blockIds.push_back(CSW_BLOCK_ID);
    currentBlock = blockCount();
    restart(false);
    file.clear();
    file.seekg(0, std::ios::end);
    file.seekp(0, std::ios::end);
    return true;
}

void Tape::abandonRecording()
{
    recordStream.reset();
    recordTarget = nullptr;
    // The block written at the end is cut off again; the temporary file
    // goes with its object.
    if (recordFile) {
        recordFile->close();
        recordFile.reset();
        std::error_code ignored;
        std::filesystem::resize_file(fileName, fileSize, ignored);
    }
    recordTemporary.reset();
    file.clear();
}

bool Tape::commitRecording()
{
    const uint32_t block = recordBlockIndex;
    if (fileChangedSize()) {
        recordError = TapeError::fileChanged;
        recordTarget = nullptr;
        recordTemporary.reset();
        return false;
    }
    TemporaryFile spliced(fileName);
    const bool written = spliced.isOpen() && writeSplicedTape(spliced.stream()) && spliced.close();
    recordTarget = nullptr;
    recordTemporary.reset();
    if (!written) {
        // Nothing failed on the new file: reading the tape or the recording did.
        recordError = spliced.error() ? spliced.error() : std::make_error_code(std::errc::io_error);
        file.clear();
        return false;
    }

    // The tape is replaced only by a complete new file, never deleted first.
    const bool wasProtected = writeProtected;
    const uint32_t head = currentBlock;
    file.close();
    if (!spliced.renameOverTarget()) {
        recordError = spliced.error();
        if (open(fileName)) {
            currentBlock = std::min(head, blockCount());
            seekToBlock(currentBlock);
            restart(false);
        }
        writeProtected = wasProtected;
        return false;
    }
    if (!open(fileName)) {
        // The recording is in the file; the tape can be neither played nor
        // recorded on any more.
        recordError = openFailure;
        recordedNotReopened = true;
        return false;
    }
    writeProtected = wasProtected;
    currentBlock = std::min(block + 1, blockCount());
    seekToBlock(currentBlock);
    restart(currentBlock == blockCount());
    return true;
}

bool Tape::writeSplicedTape(std::ostream& out)
{
    const uint64_t splitAt = blockOffsets[recordBlockIndex];
    return copyRange(file, 0, static_cast<uint32_t>(splitAt), out) &&
           copyRange(*recordTarget, 0, recordBlockLength, out) &&
           copyRange(file, splitAt, static_cast<uint32_t>(fileSize - splitAt), out);
}
