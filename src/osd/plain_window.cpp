/*
 * Sizes a message box to its text and draws it under one draw step: fill, lines, then the border
 * drawn last over the fill's edge.
 */
#include "osd/plain_window.h"

#include "osd/status_bar_thread.h"

#include <algorithm>

uint8_t OSD_PlainWindow::defaultWidth()
{
    size_t longest = 0;
    for (const std::string& line : lines)
        longest = std::max(longest, line.size());
    // Adds one cell on each side for the border; a longest line of 10 gives 12.
    return static_cast<uint8_t>(longest + 2);
}

uint8_t OSD_PlainWindow::defaultHeight() { return static_cast<uint8_t>(lines.size() + 2); }

void OSD_PlainWindow::draw()
{
    const OsdDrawStep step;
    screen->background = background.value();
    screen->foreground = foreground.value();
    screen->fillCells(x, y, width, height);
    const auto left = static_cast<uint16_t>(static_cast<uint8_t>(x + 1) * Screen::CELL_WIDTH);
    for (size_t i = 0; i < lines.size(); ++i) {
        const auto row = static_cast<uint8_t>(y + 1 + i);
        screen->drawText(left, static_cast<uint16_t>(row * Screen::CELL_HEIGHT), lines[i]);
    }
    screen->drawFrame(x, y, width, height, BORDER);
}
