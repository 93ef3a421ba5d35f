// Times the PPI's tick, the cassette deck's clock, over 40 emulated seconds of
// playing a pilot tone and 40 of recording a square wave, and prints the wall
// time per emulated microsecond (the CPC runs one per microsecond).
// Usage: tape_deck_bench [folder for the scratch tape]
#include "machine/keyboard_matrix.h"
#include "machine/ppi.h"
#include "machine/psg.h"
#include "storage/tape_deck.h"
#include "storage/tape.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace {

constexpr uint32_t MICROSECONDS = 40'000'000;

double nanosecondsPerTick(PPI& ppi, uint32_t ticks)
{
    const auto start = std::chrono::steady_clock::now();
    for (uint32_t i = 0; i < ticks; ++i)
        ppi.tickMany(1);
    return std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - start).count() / ticks;
}

} // namespace

int main(int argc, char** argv)
{
    const std::filesystem::path folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path();
    const std::filesystem::path tapePath = folder / "tape_deck_bench.cdt";
    {
        // A pure tone of 65,535 pulses of 2168 T-states: about 40 seconds.
        const unsigned char image[] = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20, 0x12, 0x78, 0x08, 0xFF, 0xFF};
        std::ofstream out(tapePath, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(image), sizeof image);
    }

    uint8_t vsync = 0;
    KeyboardMatrix keyboard;
    PSG psg(&keyboard);
    TapeDeck deck;
    PPI ppi(&vsync, &psg, &deck);
    ppi.reset();
    ppi.out(0xF782, 0x82);
    if (!deck.insert(tapePath.string())) {
        std::fprintf(stderr, "cannot open %s\n", tapePath.string().c_str());
        return 1;
    }

    deck.play = true;
    ppi.out(0xF700, 0x09);
    const double playing = nanosecondsPerTick(ppi, MICROSECONDS);

    deck.play = false;
    deck.record = true;
    deck.tape->wind();
    double recording = 0;
    for (uint32_t half = 0; half < MICROSECONDS / 250; ++half) {
        ppi.out(0xF700, half & 1 ? 0x0B : 0x0A);
        recording += nanosecondsPerTick(ppi, 250);
    }
    recording /= MICROSECONDS / 250;
    ppi.out(0xF700, 0x08);
    deck.eject();

    std::printf("playing:   %.2f ns per emulated microsecond\n", playing);
    std::printf("recording: %.2f ns per emulated microsecond\n", recording);
    std::filesystem::remove(tapePath);
    return 0;
}
