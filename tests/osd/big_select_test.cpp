/*
 * Tests the scrolling list selector by queuing key presses, opening a small subclass filled with
 * numbered rows, and then checking the selection, the scroll position, the result and the cells
 * painted on the screen. Keys are pushed before show(), and every queue ends with Escape or Return
 * so the window closes and show() returns. NumberList fixes the layout the checks depend on: list
 * rows start at grid row 2, and the counter sits ten cells in from the right edge of the status
 * row.
 */
#include "osd/big_select.h"

#include "support/window_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {


// A scrolling list of "Row n" laid out like the file selector: header row 1,
// rows from row 2, the status row last, 30 cells wide.
class NumberList : public OSD_BigSelect {
public:
    // Height counts row 0 above the header, the header row, the visible rows and the status row,
    // so 25 visible rows give a window 28 rows high with the status on row 27.
    NumberList(Screen* screen, int count, uint8_t visible, std::string rowText = "Row ") : OSD_BigSelect(screen)
    {
        width = 30;
        height = static_cast<uint8_t>(visible + 3);
        headerRow = 1;
        firstItemRow = 2;
        visibleRows = visible;
        statusRow = static_cast<uint8_t>(visible + 2);
        hasHeader = true;
        hasStatus = true;
        title = "Numbers";
        header = "Name";
        status = " Return picks";
        for (int i = 0; i < count; ++i)
            addOption(static_cast<uint8_t>(i), rowText + std::to_string(i));
    }
    // The titled frame is drawn first, so the list rows and the counter are painted over it.
    void draw() override
    {
        OSD_TitledWindow::draw();
        drawList();
    }

    // Reads back an option's text so the checks can compare it with the painted cells.
    std::string rowText(int index) const { return rows[index]->text(); }
};

// An empty list counts "0/0".
std::string counterText(int selected, int count)
{
    // The text is padded on the left to nine cells: the third of 40 rows gives "3/40", four
    // characters, so five blanks lead.
    std::string text = std::to_string(count == 0 ? 0 : selected + 1) + "/" + std::to_string(count);
    return std::string(9 - text.size(), ' ') + text;
}

class OsdBigSelect : public WindowScriptTest {};

} // namespace

TEST_F(OsdBigSelect, MovesSelectAndScrollAsTheTableSays)
{
    using Keys = std::vector<SDL_Keycode>;
    // Twenty-four downs from row 0 stop on the last row of a 25-row page; a twenty-fifth moves
    // past it and scrolls the page by one.
    const Keys downs24(24, SDLK_DOWN);
    const Keys downs25(25, SDLK_DOWN);
    // Each case starts a fresh list at the given selection and top row, presses the keys, and
    // expects the selection and top row after them. End on 30 rows selects 29 with top row 29 - 25
    // + 1 = 5, so the last row sits at the page bottom. With 10 rows the page never scrolls, and
    // the empty list ignores every key, Return included.
    const struct {
        int count, visible, selected, topRow;
        Keys keys;
        int wantSelected, wantTopRow;
    } cases[] = {
        {30, 25, 0, 0, downs24, 24, 0},
        {30, 25, 0, 0, downs25, 25, 1},
        {30, 25, 0, 0, {SDLK_END}, 29, 5},
        {30, 25, 0, 0, {SDLK_END, SDLK_PAGEUP}, 4, 0},
        {30, 25, 3, 0, {SDLK_PAGEDOWN}, 28, 5},
        {30, 25, 28, 5, {SDLK_PAGEDOWN}, 29, 5},
        {30, 25, 29, 5, {SDLK_DOWN, SDLK_END}, 29, 5},
        {30, 25, 29, 5, {SDLK_HOME}, 0, 0},
        {30, 25, 5, 5, {SDLK_UP}, 4, 4},
        {30, 25, 7, 5, {SDLK_UP}, 6, 5},
        {30, 25, 7, 0, {SDLK_PAGEUP}, 0, 0},
        {30, 25, 0, 0, {SDLK_UP, SDLK_HOME}, 0, 0},
        {40, 25, 2, 0, {}, 2, 0},
        {10, 25, 0, 0, {SDLK_END}, 9, 0},
        {10, 25, 0, 0, {SDLK_PAGEDOWN}, 9, 0},
        {10, 25, 9, 0, {SDLK_PAGEUP}, 0, 0},
        {10, 25, 4, 0, {SDLK_HOME}, 0, 0},
        {0, 25, 0, 0, {SDLK_UP, SDLK_DOWN, SDLK_PAGEUP, SDLK_PAGEDOWN, SDLK_HOME, SDLK_END, SDLK_RETURN}, 0, 0},
    };
    for (const auto& c : cases) {
        for (const SDL_Keycode key : c.keys)
            pushKey(key);
        // Escape closes the window after the case's keys, so the run ends without a pick.
        pushKey(SDLK_ESCAPE);
        NumberList list(&screen, c.count, static_cast<uint8_t>(c.visible));
        // Both are set directly, so a case can start mid-list without pressing keys to get there.
        list.selected = c.selected;
        list.topRow = c.topRow;
        list.show();
        const std::string name = std::to_string(c.count) + " rows from " + std::to_string(c.selected) + "/" +
                                 std::to_string(c.topRow) + ", " + std::to_string(c.keys.size()) + " keys";
        EXPECT_EQ(list.selected, c.wantSelected) << name;
        EXPECT_EQ(list.topRow, c.wantTopRow) << name;
        // Escape ends every run, so no case picks a row, not even the empty list that pressed
        // Return.
        EXPECT_FALSE(list.result()) << name;
        EXPECT_EQ(list.chosen, nullptr) << name;
        // Exactly the selected row of the page is highlighted, and the counter says so.
        for (int row = 0; row < std::min(c.count - c.wantTopRow, c.visible); ++row) {
            const int index = c.wantTopRow + row;
            const bool highlighted = index == c.wantSelected;
            // Row text starts one cell in from the left frame, and page row r sits on grid row 2 +
            // r.
            EXPECT_TRUE(cellsShowText(screen, list.x + 1, list.y + 2 + row, list.rowText(index),
                                      highlighted ? OSD_Selection::HIGHLIGHT_TEXT : OSD_Selection::ROW_TEXT,
                                      highlighted ? OSD_Selection::HIGHLIGHT_BACKGROUND : OSD_Selection::ROW_BACKGROUND))
                << name << ", row " << index;
        }
        // The counter starts at cell 20, ten in from the right edge of the 30-cell window, in
        // black on grey.
        EXPECT_TRUE(cellsShowText(screen, list.x + 20, list.y + list.statusRow, counterText(c.wantSelected, c.count),
                                  0x000000, GREY))
            << name;
    }
}

TEST_F(OsdBigSelect, TheCounterOfTheThirdOfFortyRowsIsFiveBlanksAndThreeSlashForty)
{
    pushKey(SDLK_ESCAPE);
    NumberList list(&screen, 40, 25);
    list.selected = 2;
    list.show();
    // Cell width - 10 is cell 20, where the nine-cell counter starts, leaving the last cell of the
    // row free.
    EXPECT_TRUE(cellsShowText(screen, list.x + list.width - 10, list.y + list.statusRow, "     3/40", 0x000000, GREY));
    // The status text stands before it; the last cell of the row is still grey.
    EXPECT_TRUE(cellsShowText(screen, list.x, list.y + list.statusRow, " Return picks", 0x000000, GREY));
    EXPECT_TRUE(cellsHold(screen, list.x + list.width - 1, list.y + list.statusRow, 1, 1, GREY));
}

TEST_F(OsdBigSelect, AShortListClearsTheRowsBelowItsLast)
{
    // The whole screen is filled blue first, so rows that show the row background afterwards were
    // painted by the list and not left over.
    std::fill_n(screen.pixels, Screen::WIDTH * Screen::HEIGHT, 0x0000FFu);
    pushKeys({SDLK_END, SDLK_ESCAPE});
    NumberList list(&screen, 10, 25);
    list.show();
    // Ten rows fill grid rows 2 to 11; the other 15 page rows, 12 to 26, must be blanked.
    EXPECT_TRUE(cellsHold(screen, list.x, list.y + 2 + 10, list.width, 15, OSD_Selection::ROW_BACKGROUND));
}

TEST_F(OsdBigSelect, ReturnPicksTheHighlightedRowAndEscapeLeavesNone)
{
    for (const bool pick : {true, false}) {
        // Both runs move down twice to row 2; only the closing key differs.
        pushKeys({SDLK_DOWN, SDLK_DOWN, pick ? SDLK_RETURN : SDLK_ESCAPE});
        NumberList list(&screen, 30, 25);
        list.show();
        EXPECT_EQ(list.result(), pick);
        EXPECT_FALSE(list.open);
        EXPECT_EQ(list.selected, 2);
        if (pick) {
            // The pick is the row object itself, and its value is the index given at construction.
            ASSERT_EQ(list.chosen, list.rows[2].get());
            EXPECT_EQ(static_cast<OSD_IntStringOption*>(list.chosen)->value, 2);
        } else {
            EXPECT_EQ(list.chosen, nullptr);
        }
    }
}

TEST_F(OsdBigSelect, LongRowTextsInAListPastTheGridEdgeDrawInsideTheBuffer)
{
    // Drawing goes into a buffer with guard areas around it, which guardsIntact checks afterwards.
    GuardedPixels guarded;
    screen.pixels = guarded.pixels();
    pushKeys({SDLK_END, SDLK_HOME, SDLK_PAGEDOWN, SDLK_ESCAPE});
    // Rows of 300 characters drawn from column 50 reach far past the right edge of the grid.
    NumberList list(&screen, 12000, 25, std::string(300, 'R'));
    list.x = 50;
    list.y = 5;
    list.show();
    EXPECT_TRUE(guarded.guardsIntact());
    // End then Home returns to row 0, and Page Down from row 0 moves one page of 25 rows.
    EXPECT_EQ(list.selected, 25);
}
