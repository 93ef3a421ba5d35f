#include "storage/tape.h"

#include "machine/stream_utils.h"

#include <algorithm>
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
    if (writeProtected)
        return false;
    recordBlockIndex = currentBlock;
    recordInPlace = currentBlock >= blockCount();
    recordFile.clear();
    if (recordInPlace) {
        // A second handle on the tape file: whatever moves the player's
        // position, the block is written where it was opened, at the end.
        recordBlockOffset = blockOffsets.empty() ? TAPE_HEADER_SIZE : blockEnd(blockOffsets.back());
        if (recordBlockOffset < fileSize || recordBlockOffset - fileSize > MAX_RECORD_GAP)
            return false;
        recordFile.open(fileName, std::ios::in | std::ios::out | std::ios::binary);
        if (recordFile.is_open()) {
            recordFile.seekp(static_cast<std::streamoff>(fileSize));
            for (uint64_t gap = recordBlockOffset - fileSize; gap > 0; --gap)
                recordFile.put(0);
        }
    } else {
        recordBlockOffset = 0;
        std::error_code ignored;
        const std::filesystem::path folder = std::filesystem::path(recordTempPath).parent_path();
        if (!folder.empty())
            std::filesystem::create_directories(folder, ignored);
        recordFile.open(recordTempPath, std::ios::in | std::ios::out | std::ios::binary | std::ios::trunc);
    }
    if (!recordFile.is_open())
        return false;

    recordFile.seekp(static_cast<std::streamoff>(recordBlockOffset));
    recordFile.put(static_cast<char>(CSW_BLOCK_ID));
    putLittleEndian(recordFile, PLACEHOLDER, 4);
    putLittleEndian(recordFile, 0, 2); // pause
    putLittleEndian(recordFile, CSW_RECORD_SAMPLE_RATE, 3);
    recordFile.put(static_cast<char>(CSW_COMPRESSION_ZRLE));
    putLittleEndian(recordFile, PLACEHOLDER, 4);
    if (!recordFile) {
        abandonRecording();
        return false;
    }
    recordTarget = &recordFile;
    recordStream = std::make_unique<ZRLEOutputStream>(recordFile);
    // The firmware lets the motor run up to speed before it writes: the
    // silence in front of the leader is part of the recording.
    recordStream->startWith(firstSample);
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
    recordTarget = nullptr;

    recordFile.seekp(static_cast<std::streamoff>(recordBlockOffset + LENGTH_FIELD));
    putLittleEndian(recordFile, recordBlockLength - 5, 4);
    recordFile.seekp(static_cast<std::streamoff>(recordBlockOffset + PULSE_COUNT_FIELD));
    putLittleEndian(recordFile, pulses, 4);
    recordFile.flush();
    if (!recordFile) {
        abandonRecording();
        return false;
    }

    if (!recordInPlace)
        return commitRecording();

    recordFile.close();
    if (recordFile.fail()) {
        discardRecordedBlock();
        return false;
    }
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
    if (!recordFile.is_open())
        return;
    recordFile.close();
    discardRecordedBlock();
}

void Tape::discardRecordedBlock()
{
    recordFile.clear();
    std::error_code ignored;
    if (recordInPlace)
        std::filesystem::resize_file(fileName, fileSize, ignored);
    else
        std::filesystem::remove(recordTempPath, ignored);
    file.clear();
}

bool Tape::commitRecording()
{
    const std::string newPath = fileName + ".new";
    const uint32_t block = recordBlockIndex;
    const bool written = writeSplicedTape(newPath);
    recordFile.close();
    std::error_code ignored;
    std::filesystem::remove(recordTempPath, ignored);
    if (!written) {
        std::filesystem::remove(newPath, ignored);
        file.clear();
        return false;
    }

    // The tape is replaced only by a complete new file, never deleted first.
    const bool wasProtected = writeProtected;
    const uint32_t head = currentBlock;
    file.close();
    std::error_code renameError;
    std::filesystem::rename(newPath, fileName, renameError);
    if (renameError) {
        std::filesystem::remove(newPath, ignored);
        if (open(fileName)) {
            currentBlock = std::min(head, blockCount());
            seekToBlock(currentBlock);
            restart(false);
        }
        writeProtected = wasProtected;
        return false;
    }
    if (!open(fileName))
        return false;
    writeProtected = wasProtected;
    currentBlock = std::min(block + 1, blockCount());
    seekToBlock(currentBlock);
    restart(currentBlock == blockCount());
    return true;
}

bool Tape::writeSplicedTape(const std::string& path)
{
    const uint64_t splitAt = blockOffsets[recordBlockIndex];
    std::ofstream out(path, std::ios::out | std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return false;
    const bool copied = copyRange(file, 0, static_cast<uint32_t>(splitAt), out) &&
                        copyRange(recordFile, 0, recordBlockLength, out) &&
                        copyRange(file, splitAt, static_cast<uint32_t>(fileSize - splitAt), out);
    out.close();
    return copied && !out.fail();
}
