/*
 * Carries out the list's moves and drawing. Each move works out a new selected row and top row and
 * hands them to moveTo, which redraws the page or only the two rows concerned, then the counter,
 * and presents. drawRow reads its row from selected, so drawing a page steps selected through it.
 */
#include "osd/big_select.h"

#include <algorithm>

void OSD_BigSelect::runLoop()
{
    OSD_Window::runLoop();
    const OsdDrawStep step;
    drawCounter();
}

void OSD_BigSelect::onUp()
{
    if (rows.empty() || selected == 0)
        return;
    // Scrolls when the selection is on the top visible row: selected 5 and topRow 5 become 4 and
    // 4, with the page redrawn.
    const bool scroll = selected <= topRow;
    moveTo(selected - 1, scroll ? topRow - 1 : topRow, scroll);
}

void OSD_BigSelect::onDown()
{
    if (rows.empty() || selected == rowCount() - 1)
        return;
    // Scrolls from the last visible row: with 25 visible, topRow 0 and selected 24, moving down
    // gives selected 25 and topRow 1.
    const bool scroll = selected - topRow >= visibleRows - 1;
    moveTo(selected + 1, scroll ? topRow + 1 : topRow, scroll);
}

void OSD_BigSelect::onPageUp()
{
    if (rows.empty())
        return;
    // On the first page only the selection jumps to row 0; otherwise both go back a page, floored
    // at 0.
    if (topRow == 0)
        moveTo(0, 0, false);
    else
        moveTo(std::max(0, selected - visibleRows), std::max(0, topRow - visibleRows), true);
}

void OSD_BigSelect::onPageDown()
{
    const int32_t count = rowCount();
    if (rows.empty() || selected == count - 1)
        return;
    // When all rows fit, only the selection moves. Otherwise the top is capped so the last page
    // stays full: 40 rows with 25 visible puts the top at 15 at most.
    if (count <= visibleRows)
        moveTo(count - 1, topRow, false);
    else
        moveTo(std::min(selected + visibleRows, count - 1), std::min(topRow + visibleRows, count - visibleRows), true);
}

void OSD_BigSelect::onHome()
{
    if (rows.empty() || (topRow == 0 && selected == 0))
        return;
    moveTo(0, 0, topRow != 0);
}

void OSD_BigSelect::onEnd()
{
    const int32_t count = rowCount();
    if (rows.empty() || selected == count - 1)
        return;
    const bool scroll = count > visibleRows;
    moveTo(count - 1, scroll ? count - visibleRows : topRow, scroll);
}

void OSD_BigSelect::drawRow(bool highlighted)
{
    if (hasRow(selected))
        drawListRow(static_cast<uint8_t>(y + firstItemRow + selected - topRow), rows[selected]->text(), highlighted);
}

void OSD_BigSelect::drawCounter()
{
    // An empty list has no row at position 1: "0/0".
    std::string text = std::to_string(rows.empty() ? 0 : selected + 1) + "/" + std::to_string(rows.size());
    // Pads on the left to 9 cells, or keeps the last 9 characters: "12345/67890" shows as
    // "345/67890".
    if (text.size() < COUNTER_CELLS)
        text.insert(0, COUNTER_CELLS - text.size(), ' ');
    else
        text.erase(0, text.size() - COUNTER_CELLS);
    // The 9 cells end one cell short of the right edge.
    const auto column = static_cast<uint8_t>(x + width - 10);
    const auto row = static_cast<uint8_t>(y + statusRow);
    screen->background = BAR_BACKGROUND;
    screen->fillCells(column, row, COUNTER_CELLS, 1);
    screen->foreground = BAR_TEXT;
    screen->drawText(static_cast<uint16_t>(column * Screen::CELL_WIDTH),
                     static_cast<uint16_t>(row * Screen::CELL_HEIGHT), text);
}

void OSD_BigSelect::drawRows()
{
    // Each row is highlighted when its index equals the one remembered here.
    const int32_t remembered = selected;
    selected = topRow;
    for (int drawn = 0; drawn < visibleRows && selected < rowCount(); ++drawn, ++selected)
        drawRow(selected == remembered);
    selected = remembered;
}

void OSD_BigSelect::clearUnusedRows() { clearRowsBelow(); }

void OSD_BigSelect::clearRowsBelow()
{
    if (rowCount() >= visibleRows)
        return;
    screen->background = ROW_BACKGROUND;
    screen->fillCells(x, static_cast<uint8_t>(y + firstItemRow + rowCount()), width,
                      static_cast<uint8_t>(visibleRows - rowCount()));
}

void OSD_BigSelect::drawList()
{
    {
        const OsdDrawStep step;
        drawRows();
    }
    {
        const OsdDrawStep step;
        clearUnusedRows();
    }
    const OsdDrawStep step;
    drawCounter();
}

void OSD_BigSelect::moveTo(int32_t row, int32_t top, bool scroll)
{
    if (scroll) {
        selected = row;
        topRow = top;
        const OsdDrawStep step;
        drawRows();
    } else {
        {
            const OsdDrawStep step;
            drawRow(false);
        }
        selected = row;
        const OsdDrawStep step;
        drawRow(true);
    }
    {
        const OsdDrawStep step;
        drawCounter();
    }
    presentScreen();
}
