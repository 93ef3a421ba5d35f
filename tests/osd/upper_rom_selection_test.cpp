/*
 * Tests OSD_UpperRomSelection through RomList: 32 slots with files only in slots 0, 3 and 7, and
 * 16 rows visible, so the list scrolls. The tests cover row texts, dark red for empty slots, the
 * status bar's key help and counter, F8 emptying a slot, acceptance only through F10, and the
 * clipping of long file names. rowShows maps a slot to its screen row through topRow and picks the
 * text colour from whether the slot holds a file.
 */
#include "osd/upper_rom_selection.h"

#include "support/window_script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr int SLOTS = 32;
constexpr uint32_t EMPTY = OSD_UpperRomSelection::EMPTY_SLOT_TEXT;

// The list as the AltGr+H dialog builds it: 50 x 18, rows from row 1, 16 shown.
class RomList : public OSD_UpperRomSelection {
public:
    // Slot 3's file can be replaced, here by a path longer than the row.
    explicit RomList(Screen* screen, const std::string& slot3File = "roms/EXTRA.rom") : OSD_UpperRomSelection(screen)
    {
        title = "Change Upper ROMs";
        for (int slot = 0; slot < SLOTS; ++slot) {
            const std::string file = slot == 0   ? "roms/BASIC.rom"
                                     : slot == 3 ? slot3File
                                     : slot == 7 ? "roms/AMSDOS.rom"
                                                 : "";
            // A slot counts as present exactly when it has a file name.
            rows.push_back(std::make_unique<OSD_UpperRomItem>(static_cast<uint8_t>(slot), file, !file.empty()));
        }
        width = 50;
        height = 18;
        firstItemRow = 1;
        visibleRows = 16;
        hasStatus = true;
        statusRow = 17;
    }
    OSD_UpperRomItem& item(int slot) { return static_cast<OSD_UpperRomItem&>(*rows[slot]); }
};

::testing::AssertionResult rowShows(const Screen& screen, RomList& list, int slot, bool highlighted)
{
    // An empty slot keeps its dark red text even when highlighted; only the background follows the
    // selection.
    const uint32_t text = !list.item(slot).present ? EMPTY
                          : highlighted            ? OSD_Selection::HIGHLIGHT_TEXT
                                                   : OSD_Selection::ROW_TEXT;
    // Subtracting topRow makes this valid only for slots inside the visible 16 rows.
    return cellsShowText(screen, list.x + 1, list.y + list.firstItemRow + slot - list.topRow, list.item(slot).text(),
                         text, highlighted ? OSD_Selection::HIGHLIGHT_BACKGROUND : OSD_Selection::ROW_BACKGROUND);
}

class OsdUpperRomSelection : public WindowScriptTest {};

} // namespace

TEST_F(OsdUpperRomSelection, RowTextsShowTheSlotAndItsFile)
{
    // The slot number is right-aligned in two characters, followed by ": " and the file. An empty
    // slot stops after the colon.
    EXPECT_EQ(OSD_UpperRomItem(7, "roms/AMSDOS.rom", true).text(), " 7: roms/AMSDOS.rom");
    EXPECT_EQ(OSD_UpperRomItem(12, "", false).text(), "12:");
    EXPECT_EQ(OSD_UpperRomItem(31, "/x/y.rom", true).text(), "31: /x/y.rom");
}

TEST_F(OsdUpperRomSelection, DrawsTheSlotsEmptyOnesInDarkRedWithKeyHelpAndCounter)
{
    pushKey(SDLK_ESCAPE);
    RomList list(&screen);
    list.show();
    EXPECT_FALSE(list.result());
    for (int slot = 0; slot < 16; ++slot)
        EXPECT_TRUE(rowShows(screen, list, slot, slot == 0)) << "slot " << slot;
    const int status = list.y + list.statusRow;
    EXPECT_TRUE(cellsShowText(screen, list.x, status, OSD_UpperRomSelection::KEY_HELP, OSD_TitledWindow::BAR_TEXT,
                              OSD_TitledWindow::BAR_BACKGROUND));
    // The counter shows the 1-based selection over 32 and ends one cell before the window's right
    // edge.
    EXPECT_TRUE(cellsShowText(screen, list.x + list.width - 10, status, "     1/32", OSD_TitledWindow::BAR_TEXT,
                              OSD_TitledWindow::BAR_BACKGROUND));
}

TEST_F(OsdUpperRomSelection, F8EmptiesTheSelectedSlotAndOnlyF10Accepts)
{
    // Seven Downs reach slot 7 and F8 empties it. End jumps to slot 31, scrolling topRow to 16 so
    // slots 16 to 31 fill the 16 rows. F10 accepts.
    pushKeyTimes(SDLK_DOWN, 7);
    pushKeys({SDLK_F8, SDLK_END, SDLK_F10});
    RomList list(&screen);
    list.show();
    EXPECT_TRUE(list.result());
    EXPECT_FALSE(list.item(7).present);
    EXPECT_EQ(list.item(7).fileName, "");
    EXPECT_TRUE(list.item(0).present);
    EXPECT_EQ(list.selected, 31);
    EXPECT_EQ(list.topRow, 16);

    // F8 followed by Escape, and a quit alone, both leave unaccepted.
    pushKeys({SDLK_F8, SDLK_ESCAPE});
    RomList escaped(&screen);
    escaped.show();
    EXPECT_FALSE(escaped.result());

    pushQuit();
    RomList quit(&screen);
    quit.show();
    EXPECT_FALSE(quit.result());
}

TEST_F(OsdUpperRomSelection, AnEmptiedSlotIsRedrawnHighlightedInDarkRed)
{
    // Slot 0 is emptied while selected, so its " 0:" turns dark red on the highlight background,
    // which fills the rest of the row.
    pushKeys({SDLK_F8, SDLK_ESCAPE});
    RomList list(&screen);
    list.show();
    EXPECT_TRUE(cellsShowText(screen, list.x + 1, list.y + 1, " 0:", EMPTY, OSD_Selection::HIGHLIGHT_BACKGROUND));
    EXPECT_TRUE(cellsHold(screen, list.x + 4, list.y + 1, list.width - 4, 1, OSD_Selection::HIGHLIGHT_BACKGROUND));
}

TEST_F(OsdUpperRomSelection, AFileNameTooLongForTheRowShowsItsEndInsideTheWindow)
{
    const std::string path = "/a/folder/with/a/name/much/longer/than/the/window/DISCOLOGY.rom";
    pushKey(SDLK_ESCAPE);
    RomList list(&screen, path);
    list.show();
    // 48 cells between the borders: " 3: ", "..." and the last 41 characters.
    const std::string shown = " 3: ..." + path.substr(path.size() - 41);
    EXPECT_TRUE(cellsShowText(screen, list.x + 1, list.y + 1 + 3, shown, OSD_Selection::ROW_TEXT,
                              OSD_Selection::ROW_BACKGROUND));
    // Beyond the border and its shadow the picture is untouched.
    EXPECT_TRUE(cellsHold(screen, list.x + list.width + 1, list.y + 1 + 3, 64 - list.x - list.width - 1, 1, 0));
}
