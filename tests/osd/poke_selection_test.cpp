/*
 * Tests OSD_PokeSelection through PokeList, a subclass set up like the poke dialog. The tests
 * cover row texts, the first drawing, editing a row's address and then its value in two line
 * editors, emptying a row with F8, and leaving without accepting. Input is SDL key and text events
 * queued before show() or by StagedScript stages. A stage runs when the next editor starts,
 * because an ending editor drops the text queued behind it. rowShows then compares the drawn cells
 * of a row with its item's text and colours.
 */
#include "osd/poke_selection.h"

#include "support/staged_script.h"
#include "support/window_script.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

// Also used as visibleRows, so all sixteen rows are on screen at once and row index maps straight
// to a screen row.
constexpr int ROWS = 16;

// The poke list as the F4 dialog builds it: 40 x 19, header row 1, rows from row 2.
class PokeList : public OSD_PokeSelection {
public:
    explicit PokeList(Screen* screen) : OSD_PokeSelection(screen)
    {
        title = "Pokes";
        // Row index i holds poke number i + 1, so index 0 shows " 1:".
        for (int number = 1; number <= ROWS; ++number)
            rows.push_back(std::make_unique<OSD_PokeItem>(static_cast<uint8_t>(number)));
        width = 40;
        height = 19;
        hasHeader = true;
        headerRow = 1;
        firstItemRow = 2;
        // With every row visible, no scroll offset enters rowShows' row arithmetic.
        visibleRows = ROWS;
        hasStatus = true;
        // The status bar takes the last row of the 19-row window, after the 16 item rows that
        // start at row 2.
        statusRow = 18;
    }
    // Casts the base row pointer back to the poke item; index must be 0 to 15.
    OSD_PokeItem& item(int index) { return static_cast<OSD_PokeItem&>(*rows[index]); }
};

// Types a field's text and Return.
void typeField(const std::string& text)
{
    // The Return closes the editor that received the text.
    pushTyped(text);
    pushKey(SDLK_RETURN);
}

// A line editor that ends turns text input off, dropping the text queued
// after it: the value is typed once its own editor runs.
using Stages = ScriptStages;

// Return on the selected row, the address, then the value and what follows.
Stages editRow(const std::string& address, const std::string& value, const std::function<void()>& then)
{
    // The first stage opens the address editor on the selected row and fills it. The second runs
    // only once the value editor has started. `then` queues whatever should happen after the
    // value, such as the accept.
    return {[=] {
                pushKey(SDLK_RETURN);
                typeField(address);
            },
            [=] {
                typeField(value);
                then();
            }};
}


// Runs the stages over the list's showing.
void showWith(OSD_PokeSelection& list, Stages stages)
{
    // Started before show() so the first stage's events are already queued when the list's loop
    // begins reading.
    StagedScript script(std::move(stages));
    script.start();
    list.show();
    // A stage left unrun means an expected editor never opened.
    EXPECT_TRUE(script.finished());
}

::testing::AssertionResult rowShows(const Screen& screen, PokeList& list, int index, bool highlighted)
{
    // Items are drawn one cell inside the left border, from row firstItemRow. The highlight
    // colours apply only to the selected row.
    return cellsShowText(screen, list.x + 1, list.y + list.firstItemRow + index, list.item(index).text(),
                         highlighted ? OSD_Selection::HIGHLIGHT_TEXT : OSD_Selection::ROW_TEXT,
                         highlighted ? OSD_Selection::HIGHLIGHT_BACKGROUND : OSD_Selection::ROW_BACKGROUND);
}

class OsdPokeSelection : public WindowScriptTest {};

} // namespace

// The number is right-aligned in two characters. An empty item stops after the number. A filled
// one adds four lowercase address digits and two value digits.
TEST_F(OsdPokeSelection, RowTextsShowNumberAddressAndValue)
{
    const struct {
        int number;
        bool filled;
        uint16_t address;
        uint8_t value;
        const char* text;
    } cases[] = {
        {1, false, 0, 0, " 1:  "},
        {16, true, 0xC000, 0x3F, "16:  c000    : 3f"},
        {5, true, 0x0000, 0x00, " 5:  0000    : 00"},
        {9, true, 0xFFFF, 0xFF, " 9:  ffff    : ff"},
    };
    for (const auto& c : cases) {
        OSD_PokeItem item(static_cast<uint8_t>(c.number));
        if (c.filled)
            item.set(c.address, c.value);
        EXPECT_EQ(item.text(), c.text);
    }
    OSD_PokeItem item(3);
    item.set(0xAB12, 0x9C);
    // The two offsets must point at the digits inside the text; distinct digits show which part
    // lands where.
    EXPECT_EQ(item.text().substr(OSD_PokeSelection::ADDRESS_OFFSET, 4), "ab12");
    EXPECT_EQ(item.text().substr(OSD_PokeSelection::VALUE_OFFSET, 2), "9c");
}

TEST_F(OsdPokeSelection, ANewListShowsSixteenRowsHoldingOnlyTheirNumbers)
{
    // Escape is queued before show(), so the list closes on its first key, unaccepted.
    pushKey(SDLK_ESCAPE);
    PokeList list(&screen);
    list.show();
    EXPECT_FALSE(list.result());
    for (int i = 0; i < ROWS; ++i) {
        EXPECT_TRUE(list.item(i).empty);
        // The selection starts on row 0, so only that row is highlighted.
        EXPECT_TRUE(rowShows(screen, list, i, i == 0)) << "row " << i;
    }
    // The last item sits at screen row y + 17, just above the status row 18.
    EXPECT_TRUE(cellsShowText(screen, list.x + 1, list.y + 2 + 15, "16:  ", OSD_Selection::ROW_TEXT,
                              OSD_Selection::ROW_BACKGROUND));
}

// Each case starts `start` rows down. An accepted value moves the selection one row down, except
// on the last row (15 stays 15). Characters that are not hex digits are dropped, so "xg4z" leaves
// 0x0004 and "q1" leaves 0x01. An empty value stores 0. An escaped or empty address, or an escaped
// value, leaves the row empty. F10 then accepts the list, so every case ends accepted.
TEST_F(OsdPokeSelection, ReturnEditsTheAddressThenTheValueOfTheSelectedRow)
{
    const struct {
        const char* name;
        int start;
        Stages script;
        bool filled;
        uint16_t address;
        uint8_t value;
        int selectedAfter;
    } cases[] = {
        {"row 3", 2, editRow("C000", "3F", pushAccept), true, 0xC000, 0x3F, 3},
        {"last row", 15, editRow("c000", "3f", pushAccept), true, 0xC000, 0x3F, 15},
        {"address 0", 4, editRow("0000", "12", pushAccept), true, 0x0000, 0x12, 5},
        {"short texts", 4, editRow("7", "a", pushAccept), true, 0x0007, 0x0A, 5},
        {"empty value", 0, editRow("ffff", "", pushAccept), true, 0xFFFF, 0x00, 1},
        {"no hex digits refused", 0, editRow("xg4z", "q1", pushAccept), true, 0x0004, 0x01, 1},
        {"escaped address", 1, {[] { pushKeys({SDLK_RETURN, SDLK_ESCAPE, SDLK_F10}); }}, false, 0, 0, 1},
        {"empty address", 1, {[] { pushKeys({SDLK_RETURN, SDLK_RETURN, SDLK_F10}); }}, false, 0, 0, 1},
        {"escaped value", 1,
         {[] {
              pushKey(SDLK_RETURN);
              typeField("4000");
          },
          [] { pushKeys({SDLK_ESCAPE, SDLK_F10}); }},
         false, 0, 0, 1},
    };
    for (const auto& c : cases) {
        Stages stages = c.script;
        // The original first stage is captured by copy before it is replaced, so the wrapper adds
        // the Down presses in front of it rather than calling itself.
        stages.front() = [start = c.start, first = stages.front()] {
            pushKeyTimes(SDLK_DOWN, start);
            first();
        };
        PokeList list(&screen);
        showWith(list, stages);
        EXPECT_TRUE(list.result()) << c.name;
        const OSD_PokeItem& item = list.item(c.start);
        EXPECT_EQ(item.empty, !c.filled) << c.name;
        EXPECT_EQ(item.address, c.address) << c.name;
        EXPECT_EQ(item.value, c.value) << c.name;
        EXPECT_EQ(list.selected, c.selectedAfter) << c.name;
        // The edited row is highlighted only when the selection stayed on it.
        EXPECT_TRUE(rowShows(screen, list, c.start, c.start == c.selectedAfter)) << c.name;
        EXPECT_TRUE(rowShows(screen, list, c.selectedAfter, true)) << c.name;
        // An edit must touch only the selected row.
        for (int i = 0; i < ROWS; ++i) {
            if (i != c.start) {
                EXPECT_TRUE(list.item(i).empty) << c.name << ", row " << i;
            }
        }
    }
}

// Editors open holding the row's current text. Return, Return keeps "c000". The value stage keeps
// "3f", which moves the selection to row 1. Up goes back to row 0 and reopens the address,
// Backspace leaves "c00", and "1" makes it c001. The last stage clears "3f" and types 7. After
// that it queues only key presses, which survive the editor's end: an escaped address and then an
// emptied one both leave c001 : 07 in place.
TEST_F(OsdPokeSelection, AFilledRowIsEditedFromItsOwnText)
{
    PokeList list(&screen);
    list.item(0).set(0xC000, 0x3F);
    showWith(list, {
                       [] { pushKeys({SDLK_RETURN, SDLK_RETURN}); }, // the address as it is
                       [] {
                           pushKey(SDLK_RETURN); // the value as it is: down to row 2
                           pushKeys({SDLK_UP, SDLK_RETURN, SDLK_BACKSPACE});
                       },
                       [] { typeField("1"); },
                       [] {
                           pushKeys({SDLK_BACKSPACE, SDLK_BACKSPACE});
                           typeField("7"); // c001 : 07
                           pushKeys({SDLK_UP, SDLK_RETURN, SDLK_ESCAPE}); // address escaped: kept
                           pushKey(SDLK_RETURN);
                           pushKeyTimes(SDLK_BACKSPACE, 4);
                           pushKeys({SDLK_RETURN, SDLK_F10}); // address emptied: kept
                       },
                   });
    EXPECT_FALSE(list.item(0).empty);
    EXPECT_EQ(list.item(0).address, 0xC001);
    EXPECT_EQ(list.item(0).value, 0x07);
    // Each later edit began with Up from row 1, and the two cancelled address edits did not move
    // the selection, so it ends on row 0.
    EXPECT_EQ(list.selected, 0);
    EXPECT_TRUE(rowShows(screen, list, 0, true));
    EXPECT_TRUE(rowShows(screen, list, 1, false));
}

TEST_F(OsdPokeSelection, F8EmptiesTheSelectedRowAndF10Accepts)
{
    // Down selects row 1, F8 empties it, and F10 accepts the list with row 0 untouched.
    pushKeys({SDLK_DOWN, SDLK_F8, SDLK_F10});
    PokeList list(&screen);
    list.item(0).set(0x4000, 0x11);
    list.item(1).set(0x4001, 0x22);
    list.show();
    EXPECT_TRUE(list.result());
    EXPECT_FALSE(list.open);
    EXPECT_FALSE(list.item(0).empty);
    EXPECT_TRUE(list.item(1).empty);
    // Emptying also resets the stored address to 0.
    EXPECT_EQ(list.item(1).address, 0);
    EXPECT_TRUE(rowShows(screen, list, 1, true));
}

TEST_F(OsdPokeSelection, EscapeAndQuitLeaveTheListNotAccepted)
{
    // The scripts leave at different points: Escape after a full edit, quit after a full edit,
    // quit in an empty address editor, and quit after an address is typed. None of them is
    // accepted.
    const Stages scripts[] = {
        editRow("4000", "11", [] { pushKey(SDLK_ESCAPE); }),
        editRow("4000", "11", pushQuit),
        {[] { pushKey(SDLK_RETURN), pushQuit(); }},
        {[] { pushKey(SDLK_RETURN), typeField("4000"), pushQuit(); }},
    };
    for (const Stages& script : scripts) {
        // Reset on each run so a quit requested by the previous script cannot end this list at
        // once.
        QUIT_REQUESTED = false;
        PokeList list(&screen);
        showWith(list, script);
        EXPECT_FALSE(list.result());
        EXPECT_FALSE(list.open);
    }
}
