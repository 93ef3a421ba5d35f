// Plays a turbo data block and a Z-RLE CSW block one microsecond at a time,
// as the cassette deck does, and prints the emulated microseconds per second.
#include "storage/csw_stream.h"
#include "storage/tape.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace {

// Writes the value lowest byte first, keeping only the low `bytes` bytes: 1000 with 2 bytes gives
// 0xE8, 0x03.
void put(std::string& out, uint32_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out.push_back(static_cast<char>(value >> (8 * i)));
}

std::string buildTape()
{
    // The ZXTape! signature and end-of-text byte, then version bytes 1 and 20.
    std::string image = "ZXTape!\x1a\x01\x14";
    // A turbo data block: six 16-bit pulse and pilot fields, the bits used in the last byte, a
    // 1000 ms pause and a 3-byte data length.
    image.push_back(0x11);
    for (uint16_t field : {2168, 667, 735, 855, 1710, 3223})
        put(image, field, 2);
    image.push_back(8);
    put(image, 1000, 2);
    const uint32_t dataLength = 48 * 1024;
    put(image, dataLength, 3);
    // Multiplying by 37 and keeping the low byte gives varied bit patterns across the 49,152
    // bytes.
    for (uint32_t i = 0; i < dataLength; ++i)
        image.push_back(static_cast<char>(i * 37));

    std::ostringstream coded;
    ZRLEOutputStream recorder(coded);
    // 400,000 runs of alternating level, each 200 to 499 samples long, since run % 300 ranges from
    // 0 to 299.
    for (uint32_t run = 0; run < 400000; ++run)
        for (uint32_t sample = 0; sample < 200 + run % 300; ++sample)
            recorder.add(run & 1, 1);
    recorder.finish();
    image.push_back(0x18);
    // The block length counts the coded data plus the 10 header bytes written after it: 2 for the
    // pause, 3 for the rate, 1 for the compression and 4 for the pulse count.
    put(image, static_cast<uint32_t>(coded.str().size() + 10), 4);
    put(image, 0, 2);
    put(image, CSW_RECORD_SAMPLE_RATE, 3);
    image.push_back(2);
    put(image, recorder.pulseCount(), 4);
    return image + coded.str();
}

} // namespace

int main()
{
    const std::string path = (std::filesystem::temp_directory_path() / "zarvo_tape_bench.cdt").string();
    std::ofstream(path, std::ios::binary) << buildTape();
    Tape tape;
    if (!tape.open(path)) {
        std::printf("tape not opened\n");
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    uint64_t microseconds = 0;
    uint64_t edges = 0;
    uint8_t level = tape.level;
    // An edge is counted whenever the level differs from its value one microsecond earlier.
    while (!tape.atEnd) {
        tape.playMicrosecond();
        ++microseconds;
        edges += tape.level != level;
        level = tape.level;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // Dividing by 1e6 gives the speed against real time, since one emulated microsecond is taken
    // per microsecond of the real machine.
    std::printf("%llu emulated microseconds, %llu edges in %.3f s: %.0f emulated microseconds per second (%.1fx real time)\n",
                static_cast<unsigned long long>(microseconds), static_cast<unsigned long long>(edges), seconds,
                microseconds / seconds, microseconds / seconds / 1e6);
    std::filesystem::remove(path);
    return 0;
}
