// Video ticks per second: the CRTC, the Gate Array's video side and the
// Monitor over whole frames of a mode-1 text screen, once with a still
// picture (the common case: only compares) and once with a picture that
// changes every frame (every pixel written).
#include "../tests/support/video_system.h"

#include <algorithm>
#include <chrono>
#include <cstdio>

namespace {

constexpr int FRAMES = 200;
constexpr int RUNS = 7;

struct Video : VideoSystem {
    Video()
    {
        const uint8_t inks[] = {1, 24, 20, 6};
        for (uint8_t pen = 0; pen < 4; ++pen)
            setInk(pen, inks[pen]);
        // Glyph-like bytes: mostly pen 0 with strokes of pens 1 and 3.
        for (int a = 0; a < 0x4000; ++a)
            memory.basePages[3][a] = static_cast<uint8_t>((a * 37 + (a >> 11)) % 5 == 0 ? 0 : (a * 13) & 0xF3);
    }
};

double ticksPerSecond(Video& video, bool changing)
{
    IO_Device& crtc = video.crtc;
    const auto start = std::chrono::steady_clock::now();
    for (int frame = 0; frame < FRAMES; ++frame) {
        if (changing)
            for (int a = 0; a < 0x4000; ++a)
                video.memory.basePages[3][a] ^= 0xFF;
        for (int t = 0; t < VideoSystem::FRAME_MICROS; ++t)
            crtc.tickMany(1);
    }
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - start;
    return FRAMES * double{VideoSystem::FRAME_MICROS} / seconds.count();
}

} // namespace

// The best of several runs, the least disturbed by other work on the machine.
double bestRate(Video& video, bool changing)
{
    double best = 0;
    for (int run = 0; run < RUNS; ++run)
        best = std::max(best, ticksPerSecond(video, changing));
    return best;
}

int main()
{
    Video still;
    const double stillRate = bestRate(still, false);
    Video changing;
    const double changingRate = bestRate(changing, true);
    std::printf("still picture:    %.1f M ticks/s (%.1f x real time, %.1f ns per microsecond)\n", stillRate / 1e6,
                stillRate / 1e6, 1e9 / stillRate);
    std::printf("changing picture: %.1f M ticks/s (%.1f x real time, %.1f ns per microsecond)\n", changingRate / 1e6,
                changingRate / 1e6, 1e9 / changingRate);
    return 0;
}
