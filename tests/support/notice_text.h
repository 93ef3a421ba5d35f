// The notices as the Monitor draws them over the picture: text in the
// program's own font from cell (1, 1), every font pixel a 2 x 2 block of the
// notice colour.
#pragma once

#include "machine/screen.h"

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint32_t NOTICE_COLOUR = 0xFAFAFA;
constexpr int NOTICE_X = 12, NOTICE_Y = 18;

// Whether a set font pixel of the text drawn from (left, top) covers pixel (x, y).
inline bool noticeTextCovers(const std::string& text, int left, int top, int x, int y)
{
    if (x < left || y < top || y >= top + Screen::CELL_HEIGHT)
        return false;
    const std::size_t k = static_cast<std::size_t>((x - left) / Screen::CELL_WIDTH);
    if (k >= text.size())
        return false;
    const int column = (x - left) % Screen::CELL_WIDTH / 2, row = (y - top) / 2;
    return SCREEN_FONT[static_cast<uint8_t>(text[k]) - 32][row * 6 + column] != 0;
}

// Whether pixel(x, y) shows the text drawn from (left, top) as a notice is:
// the set font pixels of its cells in the notice colour, the others not.
template <class Pixel>
bool showsNoticeText(const std::string& text, int left, int top, const Pixel& pixel)
{
    for (std::size_t k = 0; k < text.size(); ++k) {
        const ScreenGlyph& glyph = SCREEN_FONT[static_cast<uint8_t>(text[k]) - 32];
        for (int row = 0; row < Screen::CELL_HEIGHT; ++row)
            for (int column = 0; column < Screen::CELL_WIDTH; ++column) {
                const bool set = glyph[(row / 2) * 6 + column / 2] != 0;
                if ((pixel(left + int(k) * Screen::CELL_WIDTH + column, top + row) == NOTICE_COLOUR) != set)
                    return false;
            }
    }
    return true;
}
