// The CSW recording blocks (id 0x18) of a tape image as a reader of the
// file sees them: the header's fields, and the pulses its data holds,
// inflated with zlib and decoded from RLE here, apart from the program's
// own streams.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

struct CswBlock {
    uint32_t length = 0; // the bytes after the length field
    uint16_t pause = 0;
    uint32_t sampleRate = 0;
    uint8_t compression = 0;
    uint32_t pulseCount = 0; // as the header says
    std::vector<uint32_t> pulses; // as the data holds them
    bool dataComplete = false; // the coded data ends where the block does
};

// The block at offset; none when it is no CSW block, its header does not
// fit in the image or its length runs past the image's end.
std::optional<CswBlock> readCswBlock(const std::vector<uint8_t>& tape, size_t offset);

// What a recording killed before it patched its header leaves of the
// finished tape: the block at offset with the placeholders 0xEEEEEEEE back
// in its length and pulse count, and of its data the first dataKept bytes.
std::vector<uint8_t> killedBeforeThePatch(std::vector<uint8_t> tape, size_t offset, size_t dataKept);
