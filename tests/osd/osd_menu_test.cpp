/*
 * Drives OSD_Menu through scripted key presses and checks its row list, cursor, scroll position,
 * result flags and the drawn page. Each test builds a Tree that owns every row, adds root rows
 * with addItem and children with addChild, queues keys on the WindowScriptTest fixture, then calls
 * show, which handles the queued keys until Escape or a chosen option closes the menu. The menu's
 * rows hold pointers to the same objects the tree owns, so tree.items indices name the expected
 * row at each position. The expected numbers follow from the fixed TreeMenu layout.
 */
#include "osd/osd_menu.h"

#include "support/menu_page.h"
#include "support/window_script.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

// Options used by the trees below; UNBOUND has scancode 0 and is the option that buildSubmenus
// gives no key label.
const KeyAction RESET{"Reset", SDL_SCANCODE_F12, false, nullptr};
const KeyAction PASTE{"Paste", SDL_SCANCODE_V, true, nullptr};
const KeyAction UNBOUND{"Unbound", 0, false, nullptr};

// A row of a class the menu does not know.
class PlainRow : public OSD_MenuItem {
public:
    // Built as a LEAF, so it has no children; its text carries the three-space indent that root
    // rows use.
    PlainRow() : OSD_MenuItem(LEAF) {}
    std::string text() const override { return "   plain"; }
};

// The rows of a test tree, owned here as a concrete menu owns its rows.
struct Tree {
    // Every row of a test lives here and outlives the menu that points at it, which the last test
    // checks.
    std::vector<std::unique_ptr<OSD_MenuItem>> items;

    // Builds a row of the concrete type and returns it as that type, so a submenu can take
    // addChild at once. The reference stays valid after later pushes because growing the vector
    // moves only the unique_ptrs, not the rows.
    template <class Item, class... Arguments>
    Item& make(Arguments&&... arguments)
    {
        items.push_back(std::make_unique<Item>(std::forward<Arguments>(arguments)...));
        return static_cast<Item&>(*items.back());
    }
};

// 40 x 15 cells, 12 list rows from row 2, a short status (no worker).
class TreeMenu : public OSD_Menu {
public:
    // Fixed layout that the expected scroll numbers rely on: list rows 2 through 13 give 12 rows,
    // so the row at index i is on the page only while topRow <= i <= topRow + 11.
    explicit TreeMenu(Screen* screen) : OSD_Menu(screen)
    {
        title = "Tree";
        width = 40;
        height = 15;
        headerRow = 1;
        firstItemRow = 2;
        visibleRows = 12;
        statusRow = 14;
        hasHeader = true;
        header = " Name";
        hasStatus = true;
        status = " Keys";
    }
};

// Root submenus "S0".. with `children` options each, the options alternating
// a key label and none.
void buildSubmenus(Tree& tree, OSD_Menu& menu, int count, int children)
{
    // Each submenu is pushed before its children, so submenu s sits at tree index s * (children +
    // 1) and its last child at s * (children + 1) + children; with 10 children, submenu 3 is item
    // 33 and its last child item 43.
    for (int s = 0; s < count; ++s) {
        std::string name = "S";
        name += std::to_string(s);
        auto& submenu = tree.make<OSD_SubmenuItem>(name);
        menu.addItem(submenu);
        // Even c takes RESET and odd c UNBOUND, so of 3 children the last (c = 2) is a Reset
        // option.
        for (int c = 0; c < children; ++c)
            submenu.addChild(tree.make<OSD_OptionItem>(c % 2 ? &UNBOUND : &RESET));
    }
}

class OsdMenu : public WindowScriptTest {};

} // namespace

TEST_F(OsdMenu, ExpandingTenChildrenScrollsOnlyWhenTheLastChildWouldLeaveThePage)
{
    // The expected topRow is the larger of the old topRow and selected + 10 - 11, the scroll that
    // puts the last new child on the last page row. From 8/5 the last child lands on row 18, past
    // page rows 5 to 16, so topRow becomes 7; from 6/5 it lands on 16 and nothing moves.
    const struct {
        int selected, topRow;
        int wantTopRow;
    } cases[] = {
        {11, 0, 10}, // the last page row: the last child becomes the last page row
        {2, 0, 1},
        {1, 0, 0}, // the last child just fits
        {0, 0, 0},
        {5, 5, 5}, // the first page row: no scroll, redrawn from the cursor
        {6, 5, 5},
        {8, 5, 7},
    };
    for (const auto& c : cases) {
        // Each case starts from a green screen, so any part of the page it fails to draw shows
        // green and not the previous case's picture.
        std::fill_n(screen.pixels, Screen::WIDTH * Screen::HEIGHT, 0x00FF00u);
        Tree tree;
        TreeMenu menu(&screen);
        buildSubmenus(tree, menu, 20, 10);
        menu.selected = c.selected;
        menu.topRow = c.topRow;
        // Right expands the selected submenu, and Escape then closes show.
        pushKeys({SDLK_RIGHT, SDLK_ESCAPE});
        menu.show();
        const std::string name = "from " + std::to_string(c.selected) + "/" + std::to_string(c.topRow);
        // 20 root rows plus the 10 children of the expanded submenu.
        EXPECT_EQ(menu.rows.size(), 30u) << name;
        EXPECT_EQ(menu.selected, c.selected) << name;
        EXPECT_EQ(menu.topRow, c.wantTopRow) << name;
        // The last child sits 10 rows below its parent; in the tree it is item selected * 11 + 10,
        // e.g. 43 for selected 3.
        EXPECT_EQ(menu.rows[c.selected + 10].get(), tree.items[c.selected * 11 + 10].get()) << name;
        EXPECT_TRUE(menuPageShown(menu, screen)) << name;
    }
}

TEST_F(OsdMenu, ReturnOnARadioRowMovesTheStarAndOnTheChosenRowKeepsIt)
{
    const struct {
        int downs;
        int32_t wantValue;
    } cases[] = {
        {3, 30}, // from the chosen sibling above
        {1, 10}, // from the chosen sibling below
        {2, 20}, // the row already chosen
    };
    for (const auto& c : cases) {
        Tree tree;
        TreeMenu menu(&screen);
        int32_t variable = 20;
        // The three radio rows share this group and point at variable.
        OSD_MemberGroup group;
        auto& colours = tree.make<OSD_SubmenuItem>("Colours");
        menu.addItem(colours);
        for (const int32_t value : {10, 20, 30})
            colours.addChild(tree.make<OSD_MemberGroupItem>(value, "C" + std::to_string(value), group, &variable));
        menu.addItem(tree.make<OSD_OptionItem>(&RESET));
        pushKey(SDLK_RIGHT);
        pushKeyTimes(SDLK_DOWN, c.downs);
        pushKeys({SDLK_RETURN, SDLK_ESCAPE});
        menu.show();
        EXPECT_EQ(variable, c.wantValue) << c.downs;
        // A radio row sets the variable but does not choose an action.
        EXPECT_FALSE(menu.actionChosen);
        // Six spaces indent a child row; the row now chosen must show the star.
        EXPECT_EQ(menu.rows[c.downs]->text(), "      C" + std::to_string(c.wantValue) + " [*]");
        EXPECT_TRUE(menuPageShown(menu, screen)) << c.downs;
    }
}

TEST_F(OsdMenu, ReturnOnAYesNoRowFlipsItAndKeepsTheMenuOpen)
{
    // One Return turns the starting true to false, and a second turns it back.
    for (const int presses : {1, 2}) {
        Tree tree;
        TreeMenu menu(&screen);
        bool value = true;
        menu.addItem(tree.make<OSD_BoolOptionItem>("Run after load", "Yes", "No", &value));
        pushKeyTimes(SDLK_RETURN, presses);
        pushKey(SDLK_ESCAPE);
        menu.show();
        EXPECT_EQ(value, presses == 2);
        EXPECT_FALSE(menu.result()) << "only the Escape closed it";
        EXPECT_FALSE(menu.actionChosen);
        EXPECT_EQ(menu.rows[0]->text(), presses == 2 ? "   Run after load : Yes" : "   Run after load : No");
        EXPECT_TRUE(menuPageShown(menu, screen));
    }
}

TEST_F(OsdMenu, ReturnOnAnOptionChoosesItAndEscapeLeavesActionChosenAlone)
{
    // Down moves to Paste before the key in each case. Return closes with result true and sets
    // actionChosen; Escape closes with result false and leaves actionChosen as it was before show.
    const struct {
        SDL_Keycode key;
        bool chosenBefore;
        bool wantResult, wantChosen;
    } cases[] = {
        {SDLK_RETURN, false, true, true},
        {SDLK_ESCAPE, false, false, false},
        {SDLK_ESCAPE, true, false, true},
    };
    for (const auto& c : cases) {
        Tree tree;
        TreeMenu menu(&screen);
        menu.addItem(tree.make<OSD_OptionItem>(&RESET));
        menu.addItem(tree.make<OSD_OptionItem>(&PASTE));
        menu.actionChosen = c.chosenBefore;
        pushKeys({SDLK_DOWN, c.key});
        menu.show();
        EXPECT_EQ(menu.result(), c.wantResult);
        EXPECT_EQ(menu.actionChosen, c.wantChosen);
        EXPECT_FALSE(menu.open);
        EXPECT_EQ(menu.cursorRow(), tree.items[1].get());
        // Both the Down and the closing key were read, and nothing was queued after them.
        EXPECT_EQ(pendingEvents(SDL_KEYDOWN), 0);
    }
}

TEST_F(OsdMenu, RowsOfOtherClassesAreDrawnAsTextAndIgnoreReturnLeftAndRight)
{
    Tree tree;
    TreeMenu menu(&screen);
    auto& top = tree.make<OSD_SubmenuItem>("Top");
    menu.addItem(top);
    top.addChild(tree.make<PlainRow>());
    menu.addItem(tree.make<PlainRow>());
    // Down reaches the root PlainRow at row 1, since Top is collapsed; Return, Left and Right
    // there neither close the menu nor change the rows, so only Escape ends show.
    pushKeys({SDLK_DOWN, SDLK_RETURN, SDLK_LEFT, SDLK_RIGHT, SDLK_ESCAPE});
    menu.show();
    EXPECT_FALSE(menu.result()) << "Return did not close the menu";
    EXPECT_EQ(menu.selected, 1);
    EXPECT_EQ(menu.rows.size(), 2u);
    EXPECT_TRUE(menuPageShown(menu, screen));
}

TEST_F(OsdMenu, AnEmptyMenuIgnoresEveryKeyButEscape)
{
    TreeMenu menu(&screen);
    // Expand, collapse and movement keys are tried too, and none may move selected or topRow off
    // an empty row list.
    pushKeys({SDLK_RIGHT, SDLK_LEFT, SDLK_RETURN, SDLK_F2, SDLK_F3, SDLK_DOWN, SDLK_END, SDLK_PAGEDOWN, SDLK_ESCAPE});
    menu.show();
    EXPECT_FALSE(menu.result());
    EXPECT_EQ(menu.selected, 0);
    EXPECT_EQ(menu.topRow, 0);
    EXPECT_TRUE(menu.rows.empty());
    EXPECT_TRUE(menuPageShown(menu, screen));
}

TEST_F(OsdMenu, CollapseAllClearsTheRowsBelowTheRootRowsAndExpandAllRedrawsThem)
{
    Tree tree;
    TreeMenu menu(&screen);
    buildSubmenus(tree, menu, 3, 4);
    // F2 expands all three submenus to 15 rows, End moves to row 14, the last child of S2, and F3
    // collapses back to the 3 root rows with the cursor on S2, row 2.
    pushKeys({SDLK_F2, SDLK_END, SDLK_F3, SDLK_ESCAPE});
    menu.show();
    EXPECT_EQ(menu.rows.size(), 3u);
    EXPECT_EQ(menu.selected, 2);
    EXPECT_EQ(menu.topRow, 0);
    EXPECT_TRUE(menuPageShown(menu, screen));
    // The 9 list rows below the 3 root rows, from screen row y + 5, must be painted back to row
    // background rather than keep the collapsed children.
    EXPECT_TRUE(cellsHold(screen, menu.x, menu.y + 2 + 3, menu.width, 9, OSD_Selection::ROW_BACKGROUND));

    // A second show on the collapsed menu: F2 expands again, and S2, still selected, is now row 10
    // because each submenu takes 5 rows.
    pushKeys({SDLK_F2, SDLK_ESCAPE});
    menu.show();
    EXPECT_EQ(menu.rows.size(), 15u);
    EXPECT_EQ(menu.selected, 10);
    EXPECT_EQ(menu.topRow, 0);
    EXPECT_TRUE(menuPageShown(menu, screen));
}

TEST_F(OsdMenu, DestroyingTheMenuLeavesItsRowsToTheirOwner)
{
    Tree tree;
    {
        TreeMenu menu(&screen);
        buildSubmenus(tree, menu, 4, 3);
        // F2 expands to 16 rows, Down moves to the first child of S0, and Left collapses S0,
        // dropping its 3 children to leave 13 rows.
        pushKeys({SDLK_F2, SDLK_DOWN, SDLK_LEFT, SDLK_ESCAPE});
        menu.show();
        EXPECT_EQ(menu.rows.size(), 13u);
    }
    // The tree still holds all 4 submenus and 12 options after the menu is gone: S0 reads as
    // collapsed, and item 15, the third child of S3, is Reset.
    ASSERT_EQ(tree.items.size(), 16u);
    EXPECT_EQ(tree.items[0]->text(), " + S0");
    EXPECT_EQ(tree.items[15]->text(), "      Reset");
}
