/*
 * Holds the shared behaviour of list windows: picking a row on Return and drawing a row from its
 * index.
 */
#include "osd/selection.h"

void OSD_Selection::onEnter()
{
    if (!hasRow(selected))
        return;
    // Points into rows, which keeps ownership.
    chosen = rows[selected].get();
    done = true;
    close();
}

void OSD_Selection::addOption(uint8_t value, const std::string& text)
{
    rows.push_back(std::make_unique<OSD_IntStringOption>(value, text));
}

void OSD_Selection::drawRowAt(int32_t index, bool highlighted)
{
    // The list row equals the index, with no scrolling offset.
    if (hasRow(index))
        drawListRow(static_cast<uint8_t>(y + firstItemRow + index), rows[index]->text(), highlighted);
}

void OSD_Selection::drawListRow(uint8_t screenRow, const std::string& text, bool highlighted)
{
    screen->background = highlighted ? HIGHLIGHT_BACKGROUND : ROW_BACKGROUND;
    screen->foreground = highlighted ? HIGHLIGHT_TEXT : ROW_TEXT;
    // Fills the whole width first, so a shorter text leaves no trace of the text before it.
    screen->fillCells(x, screenRow, width, 1);
    screen->drawText(static_cast<uint16_t>(static_cast<uint8_t>(x + 1) * Screen::CELL_WIDTH),
                     static_cast<uint16_t>(screenRow * Screen::CELL_HEIGHT), text);
}
