/*
 * Binary stream helpers for the image readers: a 24-bit little-endian read and a bounded copy
 * between streams.
 */
#include "machine/stream_utils.h"

#include <algorithm>

void readUint24(std::istream& in, uint32_t& out)
{
    unsigned char bytes[3] = {};
    in.read(reinterpret_cast<char*>(bytes), 3);
    // Example: bytes 01 02 03 give 0x030201; the top byte is widened before its shift.
    out = bytes[0] | bytes[1] << 8 | static_cast<uint32_t>(bytes[2]) << 16;
}

bool copyStreamBytes(std::istream& in, uint32_t count, std::ostream& out)
{
    constexpr uint32_t CHUNK = 8192;
    char buffer[CHUNK];
    while (count > 0) {
        const uint32_t size = std::min(count, CHUNK);
        // A short read or a failed write stops the copy at once; chunks already written stay in
        // the output.
        if (!in.read(buffer, size) || !out.write(buffer, size))
            return false;
        count -= size;
    }
    return true;
}
