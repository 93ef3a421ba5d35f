#include "frontend/screenshot.h"

#include "frontend/program.h"
#include "support/booted_program.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

#include <SDL.h>
#include <SDL_image.h>
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// Pixels that differ between the PNG and the buffer (each made opaque); -1
// when the file is no 768 x 544 picture.
long differingPixels(const std::string& path, const uint32_t* buffer)
{
    SDL_Surface* loaded = IMG_Load(path.c_str());
    if (!loaded)
        return -1;
    SDL_Surface* argb = SDL_ConvertSurfaceFormat(loaded, SDL_PIXELFORMAT_ARGB8888, 0);
    SDL_FreeSurface(loaded);
    if (!argb)
        return -1;
    long differing = -1;
    if (argb->w == Screen::WIDTH && argb->h == Screen::HEIGHT) {
        differing = 0;
        for (int y = 0; y < Screen::HEIGHT; ++y) {
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                                y * argb->pitch);
            for (int x = 0; x < Screen::WIDTH; ++x)
                differing += row[x] != (0xFF000000u | buffer[y * Screen::WIDTH + x]);
        }
    }
    SDL_FreeSurface(argb);
    return differing;
}

// Writes beyond a few kilobytes fail in this process while it lives, as on a full disk.
struct FileSizeLimit {
    rlimit saved{};
    void (*savedHandler)(int) = nullptr;

    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
    }
};

std::vector<std::string> filesIn(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

} // namespace

TEST(Screenshot, PngHoldsTheBufferOfTheFrameWhateverTheWindowShows)
{
    BootedProgram program;
    ASSERT_TRUE(program.display.ready());
    Screen& screen = program.display.screen;
    program.machine->monitor.attach(&screen);
    program.machine->run(200'000);
    // A small fullscreen window that shows something else than the picture.
    SDL_SetWindowSize(program.display.window, 320, 200);
    SDL_SetWindowFullscreen(program.display.window, SDL_WINDOW_FULLSCREEN_DESKTOP);
    SDL_SetRenderDrawColor(program.display.renderer, 255, 0, 0, 255);
    SDL_RenderClear(program.display.renderer);
    SDL_RenderPresent(program.display.renderer);

    const std::string folder = makeTempFolder("screenshot");
    const std::string path = folder + "/shot.png";
    writeFileText(path, "an older file");
    EXPECT_STREQ(saveScreenshot(screen, path), "Screenshot saved");
    EXPECT_EQ(differingPixels(path, screen.pixels), 0);
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"shot.png"});
}

TEST(Screenshot, FailedWriteKeepsTheOldFileAndLeavesNothingBehind)
{
    std::vector<uint32_t> buffer(Screen::WIDTH * Screen::HEIGHT);
    uint32_t noise = 12345;
    for (uint32_t& pixel : buffer)
        pixel = (noise = noise * 1103515245 + 12345) >> 8; // no PNG squeezes this into 4 KB
    const Screen screen(nullptr, nullptr, buffer.data());
    const std::string folder = makeTempFolder("screenshot_full");
    const std::string path = folder + "/shot.png";
    writeFileText(path, "an older file");
    {
        const FileSizeLimit limit(4096);
        EXPECT_STREQ(saveScreenshot(screen, path), "Screenshot not saved");
    }
    EXPECT_EQ(readFileText(path), "an older file");
    EXPECT_EQ(filesIn(folder), std::vector<std::string>{"shot.png"});

    EXPECT_STREQ(saveScreenshot(screen, folder + "/missing/shot.png"), "Screenshot not saved");
    EXPECT_STREQ(saveScreenshot(screen, path), "Screenshot saved");
    EXPECT_EQ(differingPixels(path, buffer.data()), 0);
}
