// Emulated seconds per wall second of the booted CPC 6128, drawn through
// the real video path: the Monitor presenting through the Screen on SDL's
// dummy video driver with the software renderer. Every frame is drawn into
// the Screen's buffer; the window is presented every frame, and then at most
// 50 times a wall second, as the program does in turbo.
//
//   machine_bench [emulated seconds per run, default 20]
#include "../tests/support/headless_screen.h"
#include "basic/screen_text.h"
#include "frontend/speed_regulator.h"
#include "machine/machine.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>

namespace {

constexpr uint64_t MICROS_PER_SECOND = 1'000'000;
constexpr uint64_t KEY_HOLD_MICROS = 60'000;

struct Key {
    char c;
    uint8_t row, bit;
    bool shift;
};

// The keys of RUN"-DTC and Return on the CPC keyboard matrix.
constexpr Key DEMO_KEYS[] = {
    {'R', 6, 2, false}, {'U', 5, 2, false}, {'N', 5, 6, false}, {'"', 8, 1, true}, {'-', 3, 1, false},
    {'D', 7, 5, false}, {'T', 6, 3, false}, {'C', 7, 6, false}, {'\n', 2, 2, false},
};

void typeKey(Machine& machine, const Key& key)
{
    machine.keyboard.setKey(2, 5, key.shift);
    machine.keyboard.setKey(key.row, key.bit, true);
    machine.run(KEY_HOLD_MICROS);
    machine.keyboard.setKey(key.row, key.bit, false);
    machine.keyboard.setKey(2, 5, false);
    machine.run(KEY_HOLD_MICROS);
}

std::unique_ptr<Machine> bootedMachine(Screen* screen)
{
    auto machine = std::make_unique<Machine>();
    machine->romFolder = ZARVO_SHARED_DIR "/roms";
    if (screen)
        machine->monitor.attach(screen);
    if (!machine->selectRomSet(DEFAULT_ROM_SET))
        return nullptr;
    machine->reset();
    machine->run(3 * MICROS_PER_SECOND);
    return machine;
}

double measure(Machine& machine, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    machine.run(static_cast<uint64_t>(seconds * MICROS_PER_SECOND));
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    return seconds / wall.count();
}

// A booted machine that has loaded and started the DTC demo, or null.
std::unique_ptr<Machine> demoMachine(Screen* screen)
{
    auto machine = bootedMachine(screen);
    const std::string demo = ZARVO_SHARED_DIR "/software/dtc_cpc.dsk";
    if (!machine || !machine->drives[0]->insert(demo)) {
        std::printf("demo: %s not inserted\n", demo.c_str());
        return nullptr;
    }
    for (const Key& key : DEMO_KEYS)
        typeKey(*machine, key);
    // Let the demo load before timing it; once it runs, BASIC's text is gone.
    machine->run(15 * MICROS_PER_SECOND);
    std::string text;
    if (readScreenText(*machine, text) && text.find("Ready") != std::string::npos) {
        std::printf("demo did not start: BASIC still shows Ready\n");
        return nullptr;
    }
    return machine;
}

// Prints the emulated speed of a pair of machines made alike: one with
// every frame presented, one presented as in turbo. Both run the same
// emulated stretch, as a demo's load changes from one stretch to the next.
bool measurePair(const char* what, const std::function<std::unique_ptr<Machine>()>& make, double seconds)
{
    SpeedRegulator presents;
    for (const bool turbo : {false, true}) {
        const auto machine = make();
        if (!machine)
            return false;
        if (turbo)
            machine->monitor.presentGate = [&presents] { return presents.framePresentable(true); };
        std::printf("%s%s: %.1f emulated seconds per wall second\n", what, turbo ? ", presented as in turbo" : "",
                    measure(*machine, seconds));
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    HeadlessScreen video;
    if (!video.ready()) {
        std::fprintf(stderr, "SDL set-up failed: %s\n", SDL_GetError());
        return 1;
    }
    // For comparison: the same machine with no picture drawn or presented.
    if (auto unseen = bootedMachine(nullptr))
        std::printf("idle BASIC, no picture: %.1f emulated seconds per wall second\n", measure(*unseen, seconds));
    if (!measurePair("idle BASIC", [&] { return bootedMachine(&video.screen); }, seconds))
        return 1;
    measurePair("demo dtc_cpc.dsk", [&] { return demoMachine(&video.screen); }, seconds);
    return 0;
}
