// Measures what a window and a line editor cost the host while they wait for
// a key: each waits 2 s (a timer thread then posts a quit) on the dummy video
// driver with a software renderer, and the process CPU time spent meanwhile
// is printed as a share of one core. Waiting windows should stay well under
// a tenth of a core.
#include "frontend/key_actions.h"
#include "machine/screen.h"
#include "osd/line_editor.h"
#include "osd/plain_window.h"

#include <SDL.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr auto WAIT = std::chrono::seconds(2);

double processCpuSeconds()
{
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

// Runs the waiting part and prints its CPU time against the wall time.
void measure(const char* name, const std::function<void()>& wait)
{
    QUIT_REQUESTED = false;
    std::thread timer([] {
        std::this_thread::sleep_for(WAIT);
        SDL_Event event{};
        event.type = SDL_QUIT;
        SDL_PushEvent(&event);
    });
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = processCpuSeconds();
    wait();
    const double cpu = processCpuSeconds() - cpuStart;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    timer.join();
    std::printf("%-22s %7.1f ms CPU in %6.0f ms: %5.2f%% of a core\n", name, cpu * 1000, wall * 1000,
                100 * cpu / wall);
}

} // namespace

int main()
{
    setenv("SDL_VIDEODRIVER", "dummy", 1);
    setenv("SDL_RENDER_DRIVER", "software", 1);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::fprintf(stderr, "SDL_Init: %s\n", SDL_GetError());
        return 1;
    }
    SDL_Window* window = SDL_CreateWindow("bench", 0, 0, Screen::WIDTH, Screen::HEIGHT, SDL_WINDOW_HIDDEN);
    SDL_Renderer* renderer = window ? SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE) : nullptr;
    SDL_Texture* texture = renderer ? SDL_CreateTexture(renderer, SCREEN_TEXTURE_FORMAT,
                                                        SDL_TEXTUREACCESS_STREAMING, Screen::WIDTH, Screen::HEIGHT)
                                    : nullptr;
    if (!texture) {
        std::fprintf(stderr, "SDL: %s\n", SDL_GetError());
        return 1;
    }
    std::vector<uint32_t> pixels(Screen::WIDTH * Screen::HEIGHT, 0);
    Screen screen(renderer, texture, pixels.data());

    measure("waiting alert window", [&] {
        OSD_AlertWindow alert(&screen);
        alert.lines = {"Waiting for a key"};
        alert.show();
    });
    measure("waiting line editor", [&] {
        OSD_LineEditor editor(&screen, 10, 10, 20, "text", {0x20, 0x20, 0x80}, {0xFF, 0xFF, 0x00});
        std::string out;
        editor.run(out);
    });

    SDL_DestroyTexture(texture);
    SDL_DestroyRenderer(renderer);
    SDL_DestroyWindow(window);
    SDL_Quit();
    return 0;
}
