/*
 * Sizes the fixed list to its longest text, draws every row, and moves the highlight by redrawing
 * only the old and new rows.
 */
#include "osd/little_select.h"

#include <algorithm>

uint8_t OSD_LittleSelect::defaultWidth()
{
    size_t longest = title.size();
    for (const auto& row : rows)
        longest = std::max(longest, row->text().size());
    if (hasStatus)
        longest = std::max(longest, status.size());
    if (hasHeader)
        longest = std::max(longest, header.size());
    // A title of 18 characters with rows of at most 12 gives a width of 20.
    return static_cast<uint8_t>(longest + 2);
}

void OSD_LittleSelect::draw()
{
    OSD_TitledWindow::draw();
    for (int32_t i = 0; i < rowCount(); ++i) {
        const OsdDrawStep step;
        drawRowAt(i, i == selected);
    }
}

void OSD_LittleSelect::moveTo(int32_t index)
{
    // Moves past either end are ignored, so Up on row 0 stays put.
    if (!hasRow(index))
        return;
    selected = index;
    if (selected == drawnRow)
        return;
    {
        const OsdDrawStep step;
        drawRowAt(drawnRow, false);
    }
    {
        const OsdDrawStep step;
        drawRowAt(selected, true);
    }
    presentScreen();
    drawnRow = static_cast<uint8_t>(selected);
}
