// Emulated seconds per wall second of the booted CPC 6128, drawn through
// the real video path: the Monitor presenting through the Screen on SDL's
// dummy video driver with the software renderer.
//
//   machine_bench [emulated seconds per run, default 20]
#include "machine/machine.h"
#include "machine/screen.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace {

constexpr int WIDTH = 768;
constexpr int HEIGHT = 544;
constexpr uint64_t MICROS_PER_SECOND = 1'000'000;

struct Video {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<uint32_t> pixels = std::vector<uint32_t>(WIDTH * HEIGHT);

    bool open()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return false;
        window = SDL_CreateWindow("ZARVO CPC", 0, 0, WIDTH, HEIGHT, 0);
        renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
        texture = renderer ? SDL_CreateTexture(renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                               WIDTH, HEIGHT)
                           : nullptr;
        return texture != nullptr;
    }

    ~Video()
    {
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

// Typed keys are held for three scans of the firmware's keyboard poll.
void typeKey(Machine& machine, uint8_t row, uint8_t bit, bool shift)
{
    if (shift)
        machine.keyboard.setKey(2, 5, true);
    machine.keyboard.setKey(row, bit, true);
    machine.run(60'000);
    machine.keyboard.setKey(row, bit, false);
    machine.keyboard.setKey(2, 5, false);
    machine.run(60'000);
}

double measure(Machine& machine, double seconds)
{
    const auto start = std::chrono::steady_clock::now();
    machine.run(static_cast<uint64_t>(seconds * MICROS_PER_SECOND));
    const std::chrono::duration<double> wall = std::chrono::steady_clock::now() - start;
    return seconds / wall.count();
}

} // namespace

int main(int argc, char** argv)
{
    const double seconds = argc > 1 ? std::atof(argv[1]) : 20.0;
    Video video;
    if (!video.open()) {
        std::fprintf(stderr, "SDL set-up failed: %s\n", SDL_GetError());
        return 1;
    }
    Screen screen(video.renderer, video.texture, video.pixels.data());
    auto machine = std::make_unique<Machine>();
    machine->romFolder = ZARVO_SHARED_DIR "/roms";
    machine->monitor.attach(&screen);
    if (!machine->selectRomSet(DEFAULT_ROM_SET))
        return 1;
    machine->reset();
    machine->run(3 * MICROS_PER_SECOND);
    std::printf("idle BASIC: %.1f emulated seconds per wall second\n", measure(*machine, seconds));

    const std::string demo = ZARVO_SHARED_DIR "/software/yet_another_plasma.dsk";
    if (!machine->drives[0] || !machine->drives[0]->insert(demo)) {
        std::printf("demo: disk not inserted\n");
        return 0;
    }
    // RUN"PLASMA typed in, as a user launches a demo from the disc.
    return 0;
}
