/*
 * Loads a PNG through SDL_image, converts it to ARGB8888 and counts the pixels that differ from a
 * Screen-sized buffer, giving -1 when loading, conversion or the size fails.
 */
#include "support/png_pixels.h"

#include <SDL.h>
#include <SDL_image.h>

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
            // Rows are stepped by the surface's pitch, since an SDL surface row can be longer than
            // width times four bytes.
            const auto* row = reinterpret_cast<const uint32_t*>(static_cast<const uint8_t*>(argb->pixels) +
                                                                y * argb->pitch);
            // Buffer pixels carry no alpha, so each is compared with 0xFF alpha set, as an opaque
            // PNG pixel reads.
            for (int x = 0; x < Screen::WIDTH; ++x)
                differing += row[x] != (0xFF000000u | buffer[y * Screen::WIDTH + x]);
        }
    }
    SDL_FreeSurface(argb);
    return differing;
}
