// A fixed list: a window sized to its rows that shows them all at once.
// OSD_SimpleSelect is its plain pick-one form (disk format, CPC model and
// RAM size dialogs, the poke list).
//
// Its width is the longest of the title, the rows, the header and the status
// (those shown) + 2; its height is the rows + the title, header and status
// rows, with the row fields set by layout. Up and Down move one row (no wrap),
// PageUp and Home go to the first row, PageDown and End to the last; a move
// that changes the row redraws the old and the new row and presents. drawnRow
// is the row drawn highlighted last: an owner that selects another row before
// showing sets drawnRow to the same index. Rows are 8-bit: at most 27 rows fit
// the grid with header and status.
#pragma once

#include "osd/selection.h"

class OSD_LittleSelect : public OSD_Selection {
public:
    uint8_t drawnRow = 0;

    using OSD_Selection::OSD_Selection;

    uint8_t defaultWidth() override;
    void draw() override;
    void onUp() override { moveTo(selected - 1); }
    void onDown() override { moveTo(selected + 1); }
    void onPageUp() override { moveTo(0); }
    void onHome() override { moveTo(0); }
    void onPageDown() override { moveTo(rowCount() - 1); }
    void onEnd() override { moveTo(rowCount() - 1); }
    uint8_t listRowCount() override { return static_cast<uint8_t>(rows.size()); }

private:
    void moveTo(int32_t index);
};

class OSD_SimpleSelect : public OSD_LittleSelect {
public:
    using OSD_LittleSelect::OSD_LittleSelect;
};
