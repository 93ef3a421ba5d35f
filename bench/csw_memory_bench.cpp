// Plays a tape whose CSW block of some 65 KB inflates to 67 MB of pulse data,
// one microsecond at a time as the cassette deck does, and prints how far the
// resident memory of the process rose above its level before the tape.
#include "storage/tape.h"
#include "support/tape_builder.h"

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

// Pulses of one sample at 4 MHz: one cycle of the player each, so that the
// whole block plays in seconds.
constexpr uint32_t SAMPLE_RATE = 4'000'000;
constexpr uint64_t PULSE_BYTES = 67'108'864;

long peakResidentKilobytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

} // namespace

int main()
{
    TapeBuilder builder;
    builder.cswCoded(2, SAMPLE_RATE, 0, TapeBuilder::zlibRepeated({0x01}, PULSE_BYTES));
    const std::string path = (std::filesystem::temp_directory_path() / "zarvo_csw_memory_bench.cdt").string();
    {
        std::ofstream file(path, std::ios::binary);
        file.write(reinterpret_cast<const char*>(builder.bytes().data()),
                   static_cast<std::streamsize>(builder.bytes().size()));
    }
    const std::size_t tapeBytes = builder.bytes().size();
    builder = TapeBuilder();

    Tape tape;
    if (!tape.open(path)) {
        std::printf("tape not opened\n");
        return 1;
    }
    const long before = peakResidentKilobytes();
    const auto start = std::chrono::steady_clock::now();
    uint64_t microseconds = 0;
    while (!tape.atEnd) {
        tape.playMicrosecond();
        ++microseconds;
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const long after = peakResidentKilobytes();
    std::printf("tape of %zu bytes, %llu bytes of pulse data: %llu emulated microseconds in %.2f s\n", tapeBytes,
                static_cast<unsigned long long>(PULSE_BYTES), static_cast<unsigned long long>(microseconds), seconds);
    std::printf("peak resident memory %.1f MB before playing, %.1f MB after: %.1f MB more\n", before / 1024.0,
                after / 1024.0, (after - before) / 1024.0);
    std::filesystem::remove(path);
    return 0;
}
