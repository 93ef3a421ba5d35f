// A Screen over a real SDL software renderer on the dummy video driver, so
// that presents run their SDL calls without a display.
#pragma once

#include "machine/screen.h"

#include <SDL.h>

#include <cstdint>
#include <cstdlib>
#include <vector>

struct HeadlessScreen {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    std::vector<uint32_t> buffer = std::vector<uint32_t>(Screen::WIDTH * Screen::HEIGHT, 0);
    Screen screen{nullptr, nullptr, buffer.data()};

    HeadlessScreen()
    {
        setenv("SDL_VIDEODRIVER", "dummy", 1);
        setenv("SDL_RENDER_DRIVER", "software", 1);
        if (SDL_Init(SDL_INIT_VIDEO) != 0)
            return;
        window = SDL_CreateWindow("test", 0, 0, Screen::WIDTH, Screen::HEIGHT, SDL_WINDOW_HIDDEN);
        if (window)
            renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
        if (renderer)
            texture = SDL_CreateTexture(renderer, SCREEN_TEXTURE_FORMAT, SDL_TEXTUREACCESS_STREAMING,
                                        Screen::WIDTH, Screen::HEIGHT);
        screen.renderer = renderer;
        screen.texture = texture;
    }
    ~HeadlessScreen()
    {
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
    }
    HeadlessScreen(const HeadlessScreen&) = delete;
    HeadlessScreen& operator=(const HeadlessScreen&) = delete;

    bool ready() const { return texture != nullptr; }

    // The pixel at (x, y) of what the renderer last presented, 0x00RRGGBB.
    uint32_t presentedPixel(int x, int y) const { return presentedPixels({x, y, 1, 1})[0]; }
    // The pixels of the rectangle in what the renderer last presented,
    // 0x00RRGGBB row by row.
    std::vector<uint32_t> presentedPixels(const SDL_Rect& rect) const
    {
        std::vector<uint32_t> pixels(std::size_t(rect.w) * rect.h, 0);
        SDL_RenderReadPixels(renderer, &rect, SDL_PIXELFORMAT_ARGB8888, pixels.data(), rect.w * 4);
        for (uint32_t& pixel : pixels)
            pixel &= 0xFFFFFF;
        return pixels;
    }
};
