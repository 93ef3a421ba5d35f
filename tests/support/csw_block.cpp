/*
 * Parses a CSW recording block of a tape image and decodes its pulses, for tests that check what
 * was written. readCswBlock reads the 15-byte header, inflates zlib data with inflateAll and
 * expands the RLE with decodeRle. killedBeforeThePatch makes the image that an interrupted
 * recording would leave.
 */
#include "support/csw_block.h"

#include <zlib.h>

#include <algorithm>

namespace {

// The id byte, then 4 length, 2 pause, 3 sample-rate, 1 compression and 4 pulse-count bytes; the
// length counts all but the first 5.
constexpr size_t HEADER_SIZE = 15;

uint32_t littleEndian(const std::vector<uint8_t>& bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<uint32_t>(bytes[at + i]) << (8 * i);
    return value;
}

// The whole zlib stream; false when it is damaged or ends early.
bool inflateAll(const uint8_t* packed, size_t size, std::vector<uint8_t>& out)
{
    z_stream inflater{};
    if (inflateInit(&inflater) != Z_OK)
        return false;
    inflater.next_in = const_cast<uint8_t*>(packed);
    inflater.avail_in = static_cast<uInt>(size);
    uint8_t chunk[65536];
    int result = Z_OK;
    while (result == Z_OK) {
        inflater.next_out = chunk;
        inflater.avail_out = sizeof chunk;
        result = inflate(&inflater, Z_NO_FLUSH);
        out.insert(out.end(), chunk, chunk + (sizeof chunk - inflater.avail_out));
    }
    // True only at the stream's end with no input left over, so trailing bytes and a cut stream
    // both give false.
    const bool ended = result == Z_STREAM_END && inflater.avail_in == 0;
    inflateEnd(&inflater);
    return ended;
}

// RLE: a byte per pulse, or a zero and four bytes; false when cut inside a pulse.
bool decodeRle(const std::vector<uint8_t>& coded, std::vector<uint32_t>& pulses)
{
    for (size_t at = 0; at < coded.size();) {
        // A nonzero byte is a pulse of that length; a zero is followed by a 4-byte little-endian
        // length, so 05 00 10 27 00 00 gives pulses 5 and 10000.
        if (coded[at] != 0) {
            pulses.push_back(coded[at++]);
            continue;
        }
        if (at + 5 > coded.size())
            return false;
        pulses.push_back(littleEndian(coded, at + 1, 4));
        at += 5;
    }
    return true;
}

} // namespace

std::optional<CswBlock> readCswBlock(const std::vector<uint8_t>& tape, size_t offset)
{
    if (offset + HEADER_SIZE > tape.size() || tape[offset] != 0x18)
        return std::nullopt;
    CswBlock block;
    block.length = littleEndian(tape, offset + 1, 4);
    // The length must cover at least the 10 header bytes after it.
    if (block.length < HEADER_SIZE - 5 || offset + 5 + uint64_t{block.length} > tape.size())
        return std::nullopt;
    block.pause = static_cast<uint16_t>(littleEndian(tape, offset + 5, 2));
    block.sampleRate = littleEndian(tape, offset + 7, 3);
    block.compression = tape[offset + 10];
    block.pulseCount = littleEndian(tape, offset + 11, 4);
    const uint8_t* data = tape.data() + offset + HEADER_SIZE;
    const size_t size = block.length - (HEADER_SIZE - 5);
    std::vector<uint8_t> coded;
    bool whole = true;
    if (block.compression == 2)
        whole = inflateAll(data, size, coded);
    else
        coded.assign(data, data + size);
    // Pulses decoded from partly inflated data are kept even when dataComplete is false.
    block.dataComplete = decodeRle(coded, block.pulses) && whole;
    return block;
}

std::vector<uint8_t> killedBeforeThePatch(std::vector<uint8_t> tape, size_t offset, size_t dataKept)
{
    for (const size_t field : {offset + 1, offset + 11})
        std::fill_n(tape.begin() + static_cast<long>(field), 4, 0xEE);
    // min keeps a shorter image from growing.
    tape.resize(std::min(tape.size(), offset + HEADER_SIZE + dataKept));
    return tape;
}
