/*
 * Tests saveScreenshot on a Screen. The PNG it writes must hold the Screen's pixel buffer rather
 * than what the window presents, and a write that fails must leave the earlier file at that path
 * untouched. The first test boots a program so the buffer holds a real frame, then paints the
 * window red at another size. The second test builds a Screen over a local noise buffer and caps
 * the file size with FileSizeLimit to force the failure.
 */
#include "frontend/screenshot.h"

#include "frontend/program.h"
#include "support/booted_program.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/png_pixels.h"
#include "support/temp_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>

TEST(Screenshot, PngHoldsTheBufferOfTheFrameWhateverTheWindowShows)
{
    BootedProgram program;
    ASSERT_TRUE(program.display.ready());
    Screen& screen = program.display.screen;
    // The screen is attached before the run so that the frame the machine draws ends up in
    // screen.pixels.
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
    // An earlier file at the path shows that a save replaces it, and the folder check below shows
    // that nothing else is left beside it.
    writeFileText(path, "an older file");
    EXPECT_STREQ(saveScreenshot(screen, path), "Screenshot saved");
    EXPECT_EQ(differingPixels(path, screen.pixels), 0);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"shot.png"});
}

TEST(Screenshot, FailedWriteKeepsTheOldFileAndLeavesNothingBehind)
{
    std::vector<uint32_t> buffer(Screen::WIDTH * Screen::HEIGHT);
    uint32_t noise = 12345;
    for (uint32_t& pixel : buffer)
        pixel = (noise = noise * 1103515245 + 12345) >> 8; // no PNG squeezes this into 4 KB
    // No window or renderer is given: saving reads only the pixel buffer, as the success at the
    // end of this test shows.
    const Screen screen(nullptr, nullptr, buffer.data());
    const std::string folder = makeTempFolder("screenshot_full");
    const std::string path = folder + "/shot.png";
    writeFileText(path, "an older file");
    {
        // The limit lives only in this block, so it is lifted before the later saves, which must
        // succeed.
        const FileSizeLimit limit(4096);
        EXPECT_STREQ(saveScreenshot(screen, path), "Screenshot not saved");
    }
    EXPECT_EQ(readFileText(path), "an older file");
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"shot.png"});

    // A folder that does not exist fails as well, and the later save to the real path still works
    // after both failures.
    EXPECT_STREQ(saveScreenshot(screen, folder + "/missing/shot.png"), "Screenshot not saved");
    EXPECT_STREQ(saveScreenshot(screen, path), "Screenshot saved");
    EXPECT_EQ(differingPixels(path, buffer.data()), 0);
}
