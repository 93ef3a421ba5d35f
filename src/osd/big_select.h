// A scrolling list: more rows than it shows, with a "selected/count" counter
// at the right end of the status row ("0/0" when empty). The base of the
// file selector, the upper-ROM list and the menu.
//
// Build one with its geometry set, for its default height sets no row fields:
// width and height (54 x 24 when left at 0), headerRow, firstItemRow,
// visibleRows and statusRow (the file selector: 54 x 28, header row 1, rows
// from row 2, 25 visible, status row 27). topRow is the row shown first.
//
// This class draws only the titled parts in draw(); a subclass's draw() calls
// the titled draw and then drawList(). The moves (Up, Down, PageUp, PageDown,
// Home, End) redraw the two rows concerned, or the page when it scrolls, then
// the counter, and present; an empty list ignores them and Return. After the
// loop ends the counter is drawn once more.
//
// drawRow() draws the row at index `selected` (a subclass that replaces it
// keeps that convention); drawRow, drawRows, drawCounter and clearUnusedRows
// draw only: the caller holds an OsdDrawStep, as drawList() and the moves do.
// The counter has 9 cells, so it shows up to 9,999 rows in full; beyond that it
// shows the last 9 characters.
#pragma once

#include "osd/selection.h"

class OSD_BigSelect : public OSD_Selection {
public:
    static constexpr uint8_t DEFAULT_WIDTH = 54;
    static constexpr uint8_t DEFAULT_HEIGHT = 24;
    static constexpr uint8_t COUNTER_CELLS = 9;

    int32_t topRow = 0;

    using OSD_Selection::OSD_Selection;

    uint8_t defaultWidth() override { return width ? width : DEFAULT_WIDTH; }
    uint8_t defaultHeight() override { return height ? height : DEFAULT_HEIGHT; }
    void runLoop() override;
    void onUp() override;
    void onDown() override;
    void onPageUp() override;
    void onPageDown() override;
    void onHome() override;
    void onEnd() override;

    virtual void drawRow(bool highlighted);
    virtual void drawCounter();
    // The page from topRow, the selected row highlighted.
    virtual void drawRows();
    virtual void clearUnusedRows();

    // The list rows below the last row, in the normal row background, when
    // the list has fewer rows than it shows.
    void clearRowsBelow();
    // The page, the cleared rows below it and the counter, each under the lock.
    void drawList();

private:
    // Selects the row with the page from top: redraws the page when it
    // scrolls, else the old and the new row; then the counter, and presents.
    void moveTo(int32_t row, int32_t top, bool scroll);
};
