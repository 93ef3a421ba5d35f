/*
 * Tests the emulator's on-screen menu: its window layout, the expandable tree of submenus and
 * options, the cursor and paging keys, the write-back of radio and yes/no choices on closing, the
 * help line scrolled by the status worker, and the action behind every option row. The lower-level
 * tests build a Menu over a ROM-less Machine, queue keys with pushKey, end each run with Escape
 * and call show() directly. The higher-level tests press F1 through pollEmulatorEvents, so the
 * program's own MENU is made on the first F1 and reused afterwards. The fixtures publish the
 * machine, screen and window through MACHINE, SCREEN and WINDOW, and null them on teardown.
 * MenuWalk boots a machine and checks each option's effect against a table kept in tree order.
 */
#include "frontend/menu.h"

#include "basic/auto_typer.h"
#include "frontend/event_pump.h"
#include "frontend/key_actions.h"
#include "frontend/key_map.h"
#include "frontend/program.h"
#include "support/booted_machine.h"
#include "support/booted_program.h"
#include "support/file_bytes.h"
#include "support/menu_page.h"
#include "support/temp_folder.h"
#include "support/virtual_steps.h"
#include "support/window_script.h"
#include "support/working_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using Keys = std::vector<SDL_Keycode>;


// The whole tree expanded: each row's text and key label.
const struct {
    // Row text as drawn, with its indentation and its -, + or [*]/[ ] mark; label is the Keys
    // column text, which is empty for submenus and radio rows.
    const char* text;
    const char* label;
} EXPANDED_TREE[] = {
    {" - Drive A", ""},
    {"      Insert/Eject disk", "F2"},
    {"      Flip protection", "AltGr+F2"},
    {" - Drive B", ""},
    {"      Insert/Eject disk", "F3"},
    {"      Flip protection", "AltGr+F3"},
    {" - Tape", ""},
    {"      Insert/Eject cassette", "F5"},
    {"      Flip protection", "AltGr+F5"},
    {"      Play", "F6"},
    {"      Record", "AltGr+F6"},
    {"      Flip pause", "F7"},
    {"      Stop", "AltGr+F7"},
    {"      Rewind one track", "Home"},
    {"      Rewind", "AltGr+Home"},
    {"      Wind one track", "End"},
    {"      Wind", "AltGr+End"},
    {" - Monitor", ""},
    {"    - Display mode", ""},
    {"         Color  [*]", ""},
    {"         Green  [ ]", ""},
    {"         Gray   [ ]", ""},
    {"         Orange [ ]", ""},
    {"      Flip scanlines", "AltGr+F10"},
    {"      Next mode", "AltGr+M"},
    {"      Next mode variant", "AltGr+N"},
    {" - Joystick", ""},
    {"      None                   [*]", ""},
    {"      QAOP+SPACE+COPY        [ ]", ""},
    {"      Cursor keys+SPACE+COPY [ ]", ""},
    {"      Keypad+0+.             [ ]", ""},
    {"      Next setup", "AltGr+J"},
    {" - Sound", ""},
    {"      Volume Up", "PgUp"},
    {"      Volume down", "PgDn"},
    {"      Flip Mute/Unmute", "AltGr+PgDn"},
    {" - CPC settings", ""},
    {"      Load", "F9"},
    {"      Save current", "AltGr+F9"},
    {"      CPC model", "AltGr+W"},
    {"      RAM size", "AltGr+A"},
    {"      Select Lower ROM", "AltGr+O"},
    {"      Select Upper ROMs", "AltGr+H"},
    {" - Emulation speed", ""},
    {"      Flip Pause/Run", "Pause"},
    {"      Flip Normal/Faster", "AltGr+Pause"},
    {"      Flip show/hide FPS", "AltGr+F"},
    {"      Flip show/hide CPU load", "AltGr+U"},
    {" - Snapshots", ""},
    {"      Load", "F8"},
    {"      Save", "AltGr+F8"},
    {" - Screen", ""},
    {"      Enter/Exit Fullscreen", "F11"},
    {"      Pixel perfect size", "AltGr+F11"},
    {"      Save", "F10"},
    {"      Capture text", "AltGr+C"},
    {" - Basic", ""},
    {"      Load program", "AltGr+L"},
    {"      Reload program", "AltGr+R"},
    {"      Run after load : Yes", ""},
    {"      Save program", "AltGr+S"},
    {"   Insert pokes", "F4"},
    {"   Paste", "AltGr+V"},
    {"   Reset", "F12"},
    {"   Quit", "AltGr+F4"},
};

// Gives the key label of an option row that has an action; any other row, or an option without an
// action, gives an empty string, matching the empty labels in EXPANDED_TREE.
std::string labelOf(const OSD_MenuItem* row)
{
    const auto* option = dynamic_cast<const OSD_OptionItem*>(row);
    return option && option->action ? option->action->keyLabel : "";
}

// The menu over a machine without ROMs, published as the program's MACHINE,
// SCREEN and WINDOW.
class MenuFixture : public WindowScriptTest {
protected:
    // Owned by the fixture; MACHINE points at it only between SetUp and TearDown.
    std::unique_ptr<Machine> machine = std::make_unique<Machine>();

    void SetUp() override
    {
        WindowScriptTest::SetUp();
        // Clears the modifier state so a modifier left by an earlier test cannot turn a plain key
        // into an AltGr chord.
        SDL_SetModState(KMOD_NONE);
        machine->reset();
        // The menu and the actions it runs reach the machine, screen and window through these
        // globals, so they must be set before any menu is built.
        MACHINE = machine.get();
        SCREEN = &screen;
        WINDOW = host.window;
    }
    void TearDown() override
    {
        // Clears the modifiers again, so a chord pressed here cannot leak into the next test.
        SDL_SetModState(KMOD_NONE);
        // Nulled because the machine dies with the fixture, and a later test must not reach it
        // through a stale pointer.
        MACHINE = nullptr;
        SCREEN = nullptr;
        WINDOW = nullptr;
        WindowScriptTest::TearDown();
    }

    // A menu of its own, shown directly, so that its pixels stay in the buffer.
    std::unique_ptr<Menu> quietMenu()
    {
        auto menu = std::make_unique<Menu>(&screen, *machine);
        // The status worker sleeps through parkUntilStopped instead of a clock, so the help line
        // keeps its first drawing while the test reads the cells.
        menu->statusSleep = parkUntilStopped;
        return menu;
    }
    std::string notice() const { return screen.message ? screen.message->text : ""; }
};

// These three share MenuFixture as it is; they only group the test names.
class MenuWindow : public MenuFixture {};
class MenuTree : public MenuFixture {};
class MenuSettings : public MenuFixture {};

} // namespace

TEST_F(MenuWindow, FirstShowingIsCentredWithFifteenCollapsedRootRowsAndTheHelpCutToTheWidth)
{
    // Fills the screen with one colour, so any cell the menu fails to draw or clear shows through
    // in the checks.
    std::fill_n(screen.pixels, Screen::WIDTH * Screen::HEIGHT, 0x0000FFu);
    auto menu = quietMenu();
    // Escape is queued before show(), so the loop draws the first page and then returns at once.
    pushKey(SDLK_ESCAPE);
    menu->show();
    EXPECT_EQ(menu->x, 9);
    EXPECT_EQ(menu->y, 4);
    EXPECT_EQ(menu->width, 46);
    EXPECT_EQ(menu->height, 21);
    const int x = 9, y = 4;
    // The title row is "Menu" with 21 spaces on each side, 21 + 4 + 21 = 46 cells, the full window
    // width.
    EXPECT_TRUE(cellsShowText(screen, x, y, std::string(21, ' ') + "Menu" + std::string(21, ' '),
                              OSD_TitledWindow::TITLE_TEXT, OSD_TitledWindow::TITLE_BACKGROUND));
    EXPECT_TRUE(cellsShowText(screen, x + 1, y + 1, Menu::HEADER, 0x000000, GREY));
    EXPECT_TRUE(cellsShowText(screen, x + 33, y + 1, "Keys", 0x000000, GREY)) << "over the key labels";
    // The help line takes the last of the 21 rows (y + 20) and is cut to the 46-cell width.
    EXPECT_TRUE(cellsShowText(screen, x, y + 20, std::string(Menu::HELP).substr(0, 46), 0x000000, GREY));
    // The border colour must appear just outside the top-left cell and just outside the
    // bottom-right cell.
    EXPECT_EQ(cellPixel(screen, x, y, -2, 0), OSD_TitledWindow::BORDER);
    EXPECT_EQ(cellPixel(screen, x + 46, y + 20, 1, 0), OSD_TitledWindow::BORDER);

    // A collapsed tree: eleven submenus marked " + " and four root options indented three spaces,
    // 15 rows in all.
    const std::vector<std::string> roots = {
        " + Drive A",         " + Drive B",    " + Tape",      " + Monitor",   " + Joystick",
        " + Sound",           " + CPC settings", " + Emulation speed", " + Snapshots", " + Screen",
        " + Basic",           "   Insert pokes", "   Paste",     "   Reset",     "   Quit"};
    ASSERT_EQ(menu->rows.size(), roots.size());
    for (size_t i = 0; i < roots.size(); ++i)
        EXPECT_EQ(menu->rows[i]->text(), roots[i]);
    EXPECT_EQ(menu->selected, 0) << "Drive A highlighted";
    EXPECT_TRUE(menuPageShown(*menu, screen)) << "the three rows below Quit cleared";
    // Quit is row 14; rows start two cells below the title, under the header, so its label sits at
    // y + 2 + 14.
    EXPECT_TRUE(cellsShowText(screen, x + 33, y + 2 + 14, "AltGr+F4", OSD_Menu::KEY_LABEL_COLOUR,
                              OSD_Selection::ROW_BACKGROUND));
}

// F2 expands the whole tree, as the F2 cases of the tree test also show.
TEST_F(MenuWindow, ExpandedTheTreeShows65RowsWithTheirKeyLabelsOnEveryPage)
{
    auto menu = quietMenu();
    pushKeys({SDLK_F2, SDLK_ESCAPE});
    menu->show();
    ASSERT_EQ(menu->rows.size(), std::size(EXPANDED_TREE));
    for (size_t i = 0; i < std::size(EXPANDED_TREE); ++i) {
        const auto* row = dynamic_cast<const OSD_MenuItem*>(menu->rows[i].get());
        EXPECT_EQ(row->text(), EXPANDED_TREE[i].text) << "row " << i;
        EXPECT_EQ(labelOf(row), EXPANDED_TREE[i].label) << "row " << i;
    }
    // The page holds 18 rows (21 minus the title, header and help rows). Each PageDown moves the
    // top by 18: 0, 18, 36. The last top is capped at 65 - 18 = 47, so the last page stays full.
    for (const int wantTop : {0, 18, 36, 47}) {
        EXPECT_EQ(menu->topRow, wantTop);
        EXPECT_TRUE(menuPageShown(*menu, screen)) << "page from " << wantTop;
        // show() again on the same menu, which keeps its tree, cursor and page between showings.
        pushKeys({SDLK_PAGEDOWN, SDLK_ESCAPE});
        menu->show();
    }
}

TEST_F(MenuTree, KeysLeaveRowsCursorAndPageAsTheTableSays)
{
    // Each case starts a fresh menu, replays its keys plus a closing Escape, and checks the row
    // count, cursor, page top and the drawn page.
    const Keys D2(2, SDLK_DOWN), D3(3, SDLK_DOWN), D4(4, SDLK_DOWN), D5(5, SDLK_DOWN), D6(6, SDLK_DOWN);
    const auto join = [](std::initializer_list<Keys> parts) {
        Keys keys;
        for (const Keys& part : parts)
            keys.insert(keys.end(), part.begin(), part.end());
        return keys;
    };
    // Worked path: 3 Downs reach Monitor (row 3), whose 4 children take rows 4 to 7. 5 Downs reach
    // Joystick (8), whose 5 children make 24 rows. 6 Downs reach Sound (14), whose 3 children make
    // 27 rows. 4 Downs reach CPC settings at row 18, one past the page's 18 rows, so topRow
    // becomes 1.
    const Keys toCpcSettingsOnTheLastPageRow = join({D3, {SDLK_RIGHT}, D5, {SDLK_RIGHT}, D6, {SDLK_RIGHT}, D4});
    const struct {
        const char* what;
        Keys keys;
        size_t rows;
        int selected, topRow;
        const char* cursorText;
    } cases[] = {
        {"nothing", {}, 15, 0, 0, " + Drive A"},
        {"Right expands", {SDLK_RIGHT}, 17, 0, 0, " - Drive A"},
        {"Right on an expanded submenu", {SDLK_RIGHT, SDLK_RIGHT}, 17, 0, 0, " - Drive A"},
        {"Right on an option", {SDLK_RIGHT, SDLK_DOWN, SDLK_RIGHT}, 17, 1, 0, "      Insert/Eject disk"},
        {"Left on an option collapses its parent", join({{SDLK_RIGHT}, D2, {SDLK_LEFT}}), 15, 0, 0, " + Drive A"},
        {"Return expands", {SDLK_RETURN}, 17, 0, 0, " - Drive A"},
        {"Return collapses", {SDLK_RETURN, SDLK_RETURN}, 15, 0, 0, " + Drive A"},
        {"Left on a collapsed root submenu", {SDLK_LEFT}, 15, 0, 0, " + Drive A"},
        {"Left on a root option", {SDLK_END, SDLK_LEFT}, 15, 14, 0, "   Quit"},
        {"Monitor expanded", join({D3, {SDLK_RIGHT}}), 19, 3, 0, " - Monitor"},
        {"Display mode expanded", join({D3, {SDLK_RIGHT, SDLK_DOWN, SDLK_RIGHT}}), 23, 4, 0, "    - Display mode"},
        {"Return on a nested submenu", join({D3, {SDLK_RETURN, SDLK_DOWN, SDLK_RETURN}}), 23, 4, 0,
         "    - Display mode"},
        {"Left on a collapsed nested submenu", join({D3, {SDLK_RIGHT, SDLK_DOWN, SDLK_LEFT}}), 19, 4, 0,
         "    + Display mode"},
        {"Left after a collapsed sibling submenu collapses the parent", join({D3, {SDLK_RIGHT}, D2, {SDLK_LEFT}}), 15,
         3, 0, " + Monitor"},
        {"Left after an expanded sibling submenu collapses the parent",
         join({D3, {SDLK_RIGHT, SDLK_DOWN, SDLK_RIGHT}, D5, {SDLK_LEFT}}), 15, 3, 0, " + Monitor"},
        {"the child submenu comes back collapsed",
         join({D3, {SDLK_RIGHT, SDLK_DOWN, SDLK_RIGHT}, D5, {SDLK_LEFT, SDLK_RIGHT, SDLK_DOWN}}), 19, 4, 0,
         "    + Display mode"},
        {"Left on a radio row collapses Display mode", join({D3, {SDLK_RIGHT, SDLK_DOWN, SDLK_RIGHT, SDLK_DOWN, SDLK_LEFT}}),
         19, 4, 0, "    + Display mode"},
        {"scrolled to CPC settings on the last page row", toCpcSettingsOnTheLastPageRow, 27, 18, 1, " + CPC settings"},
        {"expanding on the last page row scrolls to its last child", join({toCpcSettingsOnTheLastPageRow, {SDLK_RIGHT}}),
         33, 18, 7, " - CPC settings"},
        {"expanding on the first page row scrolls nothing",
         join({toCpcSettingsOnTheLastPageRow, Keys(17, SDLK_UP), {SDLK_RIGHT}}), 29, 1, 1, " - Drive B"},
        {"F2 on the first row", {SDLK_F2}, 65, 0, 0, " - Drive A"},
        {"F2 keeps Tape on the page", join({D2, {SDLK_F2}}), 65, 6, 0, " - Tape"},
        {"F2 scrolls Joystick to the last page row", join({D4, {SDLK_F2}}), 65, 26, 9, " - Joystick"},
        {"F2 on Quit", {SDLK_END, SDLK_F2}, 65, 64, 47, "   Quit"},
        {"PageDown in the whole tree", {SDLK_F2, SDLK_PAGEDOWN}, 65, 18, 18, "    - Display mode"},
        {"F3 goes to the root ancestor", join({{SDLK_F2}, Keys(21, SDLK_DOWN), {SDLK_F3}}), 15, 3, 0, " + Monitor"},
        {"F3 on a root option", {SDLK_F2, SDLK_END, SDLK_F3}, 15, 14, 0, "   Quit"},
        {"F3 on a collapsed tree", join({D5, {SDLK_F3}}), 15, 5, 0, " + Sound"},
        {"Left brings a parent above the page back", join({{SDLK_F2, SDLK_END}, Keys(17, SDLK_UP), {SDLK_LEFT}}), 61, 43,
         43, " + Emulation speed"},
    };
    // Expected values come from the expanded indices in EXPANDED_TREE. For example, F2 on Quit
    // moves the cursor from 14 to 64 with topRow 64 - 17 = 47. From there, 17 Ups land on row 47
    // under Emulation speed (43); Left folds its 4 children away, leaving 61 rows, and scrolls up
    // to show the parent at 43.
    for (const auto& c : cases) {
        // A fresh fill for each case, so menuPageShown judges only what this case's menu drew.
        std::fill_n(screen.pixels, Screen::WIDTH * Screen::HEIGHT, 0x00FF00u);
        auto menu = quietMenu();
        for (const SDL_Keycode key : c.keys)
            pushKey(key);
        pushKey(SDLK_ESCAPE);
        menu->show();
        EXPECT_EQ(menu->rows.size(), c.rows) << c.what;
        EXPECT_EQ(menu->selected, c.selected) << c.what;
        EXPECT_EQ(menu->topRow, c.topRow) << c.what;
        ASSERT_NE(menu->cursorRow(), nullptr) << c.what;
        EXPECT_EQ(menu->cursorRow()->text(), c.cursorText) << c.what;
        EXPECT_TRUE(menuPageShown(*menu, screen)) << c.what;
    }
}

namespace {

// F1 and the keys through the event pump: F1 opens the menu, whose loop
// takes the keys after it.
void pressInMenu(const Keys& keys)
{
    pushKey(SDLK_F1);
    for (const SDL_Keycode key : keys)
        pushKey(key);
    // F1 is taken here, and the menu's own loop consumes the keys queued after it until an Escape
    // or a chosen option closes it.
    pollEmulatorEvents();
}

// Concatenates key sequences in order, so the walks can be built from parts.
Keys joined(std::initializer_list<Keys> parts)
{
    Keys keys;
    for (const Keys& part : parts)
        keys.insert(keys.end(), part.begin(), part.end());
    return keys;
}

// True when KEY_MAP maps the scancode into JOYSTICK_ROW, which is how the active joystick setup
// routes host keys to the joystick.
bool joystickKey(SDL_Scancode key)
{
    const auto position = KEY_MAP.find(key);
    return position != KEY_MAP.end() && position->second.row == JOYSTICK_ROW;
}

// Builds a reference Monitor with the given type and the checked monitor's variant, then compares
// its palette table with the monitor's. This shows the palette was rebuilt, not just the type
// field set.
bool paletteOfType(const Monitor& monitor, int32_t type)
{
    Monitor expected;
    expected.paletteType = type;
    expected.paletteVariant = monitor.paletteVariant;
    expected.buildPalette();
    return std::equal(&expected.palette[0][0], &expected.palette[0][0] + sizeof expected.palette,
                      &monitor.palette[0][0]);
}

} // namespace

TEST_F(MenuSettings, EscapeWritesBackTheRadioAndYesNoChoices)
{
    // Four Downs reach Joystick (root row 4) and Right expands it, so its choices take rows 5 to
    // 9: None, QAOP, Cursor keys, Keypad, Next setup.
    const Keys toJoystick = {SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_RIGHT};
    const struct {
        const char* what;
        std::function<void()> prepare;
        Keys keys;
        std::function<void()> check;
    } cases[] = {
        {"Joystick > Keypad+0+.", nullptr, joined({toJoystick, Keys(4, SDLK_DOWN), {SDLK_RETURN}}),
         [] {
             EXPECT_EQ(RUNTIME_OPTIONS.joystickSetup, JOYSTICK_KEYPAD);
             EXPECT_TRUE(joystickKey(SDL_SCANCODE_KP_8));
         }},
        {"Joystick > None after QAOP",
         [] {
             RUNTIME_OPTIONS.joystickSetup = JOYSTICK_QAOP;
             mapJoystickKeys();
         },
         joined({toJoystick, {SDLK_DOWN, SDLK_RETURN}}),
         [] {
             EXPECT_EQ(RUNTIME_OPTIONS.joystickSetup, JOYSTICK_NONE);
             EXPECT_FALSE(joystickKey(SDL_SCANCODE_Q));
         }},
        {"Display mode > Orange", nullptr,
         joined({Keys(3, SDLK_DOWN), {SDLK_RIGHT, SDLK_DOWN, SDLK_RIGHT}, Keys(4, SDLK_DOWN), {SDLK_RETURN}}),
         [this] {
             EXPECT_EQ(machine->monitor.paletteType, 3);
             EXPECT_TRUE(paletteOfType(machine->monitor, 3));
         }},
        {"Basic > Run after load", nullptr, joined({Keys(10, SDLK_DOWN), {SDLK_RIGHT}, Keys(3, SDLK_DOWN), {SDLK_RETURN}}),
         [] { EXPECT_FALSE(RUNTIME_OPTIONS.runAfterLoad); }},
    };
    for (const auto& c : cases) {
        // Each case starts from the program's reset state and a Color palette, so one case's
        // write-back cannot satisfy the next.
        resetProgramState();
        machine->monitor.paletteType = 0;
        machine->monitor.buildPalette();
        if (c.prepare)
            c.prepare();
        pressInMenu(joined({c.keys, {SDLK_ESCAPE}}));
        SCOPED_TRACE(c.what);
        ASSERT_NE(MENU, nullptr);
        // Escape leaves result() false and chooses no action, yet the choices are still written
        // back, as each check shows.
        EXPECT_FALSE(MENU->result());
        EXPECT_FALSE(MENU->actionChosen);
        c.check();
    }
}

TEST_F(MenuSettings, ASetupChosenWithAltGrJBeforeTheMenuIsStarredAndKept)
{
    // AltGr+J steps the setup from None to QAOP before any menu exists, so the menu built on the
    // first F1 must read the live setting.
    pushAltGrKey(SDLK_j);
    pollEmulatorEvents();
    ASSERT_EQ(RUNTIME_OPTIONS.joystickSetup, JOYSTICK_QAOP);
    pressInMenu({SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_RIGHT, SDLK_ESCAPE});
    EXPECT_EQ(RUNTIME_OPTIONS.joystickSetup, JOYSTICK_QAOP);
    EXPECT_TRUE(joystickKey(SDL_SCANCODE_Q));
    ASSERT_NE(MENU, nullptr);
    // With Joystick expanded at row 4, None and QAOP are rows 5 and 6, and the star must follow
    // the setting, not the first choice.
    EXPECT_EQ(MENU->rows[5]->text(), "      None                   [ ]");
    EXPECT_EQ(MENU->rows[6]->text(), "      QAOP+SPACE+COPY        [*]");
}

TEST_F(MenuSettings, AWindowCloseInTheMenuRunsNothingAndStillWritesBack)
{
    // Keypad chosen, then the cursor on "Next setup" when the host window closes.
    pushKey(SDLK_F1);
    // Joystick, Right, four Downs to Keypad (row 8), Return to choose it, one more Down to "Next
    // setup" (row 9); pushQuit then closes the window.
    pushKeys({SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_RIGHT, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN, SDLK_DOWN,
              SDLK_RETURN, SDLK_DOWN});
    pushQuit();
    pollEmulatorEvents();
    EXPECT_TRUE(QUIT_REQUESTED);
    ASSERT_NE(MENU, nullptr);
    // A window close makes result() true without choosing the row under the cursor.
    EXPECT_TRUE(MENU->result());
    EXPECT_FALSE(MENU->actionChosen);
    EXPECT_FALSE(MENU->open);
    EXPECT_EQ(MENU->cursorRow()->text(), "      Next setup");
    // Next setup would have stepped the setup further, so Keypad shows the radio choice was
    // written back and the row did not run.
    EXPECT_EQ(RUNTIME_OPTIONS.joystickSetup, JOYSTICK_KEYPAD) << "written back, and Next setup did not run";
    EXPECT_TRUE(joystickKey(SDL_SCANCODE_KP_8));
    EXPECT_EQ(notice(), "");
    // The status worker is gone once the menu closes on a quit, as it is after Escape.
    EXPECT_EQ(MENU->statusThread, nullptr);
}

TEST_F(MenuSettings, EscapePutsThePictureBackAndRunsNothing)
{
    // A picture whose pixels differ from their neighbours, so any cell the menu leaves drawn shows
    // up in the comparison.
    for (int i = 0; i < Screen::WIDTH * Screen::HEIGHT; ++i)
        screen.pixels[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    const std::vector<uint32_t> picture(screen.pixels, screen.pixels + Screen::WIDTH * Screen::HEIGHT);
    ASSERT_EQ(MENU, nullptr) << "no menu before the first F1";
    pressInMenu({SDLK_DOWN, SDLK_F2, SDLK_ESCAPE});
    ASSERT_NE(MENU, nullptr);
    // After Escape, every pixel under the menu is back as it was before F1, even though F2 grew
    // the tree.
    EXPECT_TRUE(std::equal(picture.begin(), picture.end(), screen.pixels));
    EXPECT_EQ(host.presentedPixel(9 * 12 + 30, 4 * 18 + 5), picture[(4 * 18 + 5) * Screen::WIDTH + 9 * 12 + 30])
        << "the picture under the menu is presented again";
    EXPECT_EQ(notice(), "");
    EXPECT_FALSE(MENU->actionChosen);
    EXPECT_FALSE(MENU->open);
}

TEST_F(MenuSettings, TheTreeCursorAndPageAreKeptBetweenShowings)
{
    // F2 expands the tree and 20 Downs move the cursor to row 20. That is past the page's last row
    // 17, so the top becomes 20 - 17 = 3.
    pressInMenu(joined({{SDLK_F2}, Keys(20, SDLK_DOWN), {SDLK_ESCAPE}}));
    const Menu* first = MENU.get();
    ASSERT_NE(first, nullptr);
    pressInMenu({SDLK_ESCAPE});
    EXPECT_EQ(MENU.get(), first) << "one menu for the whole run";
    EXPECT_EQ(MENU->rows.size(), 65u);
    EXPECT_EQ(MENU->selected, 20);
    EXPECT_EQ(MENU->topRow, 3);
    // Row 20 lies under Display mode under Monitor; F3 collapses the tree to Monitor's root row 3,
    // with the page back at 0.
    pressInMenu({SDLK_F3, SDLK_ESCAPE});
    pressInMenu({SDLK_ESCAPE});
    EXPECT_EQ(MENU->rows.size(), 15u);
    EXPECT_EQ(MENU->selected, 3);
    EXPECT_EQ(MENU->topRow, 0);
}

namespace {

class MenuHelp : public MenuFixture {};

} // namespace

// The worker scrolls the help line on its virtual clock while another thread
// keeps the menu busy with keys, so that its rows are drawn during the slices.
// The next key goes in once the menu has taken the last one: a menu slower
// than the keys (ThreadSanitizer, a busy machine) gets no backlog to work
// through before the Escape, and keeps leaving the worker room to draw. The
// worker pauses after each slice, as long as a slice wait's 8 steps at 1 ms;
// the watchdog is set again at each key the menu takes, so it ends a menu
// that stopped taking keys, however slow the host.
TEST_F(MenuHelp, TheHelpLineScrollsOneCharacterEverySliceWhileTheMenuHandlesKeys)
{
    const std::string help = Menu::HELP;
    // HELP has 94 characters; the ring repeats it after " | ", so a 46-character window starting
    // at any offset up to 93 stays inside the ring (93 + 46 = 139, within 191).
    ASSERT_EQ(help.size(), 94u);
    const std::string ring = help + " | " + help;
    constexpr int SLICES = 100; // past the wrap after 94
    // The virtual clock runs the first wait plus one slice wait for each of the 100 slices, then
    // parks.
    VirtualSteps steps(StatusBarThread::FIRST_WAIT_STEPS + StatusBarThread::SLICE_WAIT_STEPS * SLICES);
    std::vector<std::string> failures;
    int checks = 0;
    steps.check = [&](int ms) {
        ++checks;
        {
            const OsdDrawStep step;
            ::testing::AssertionResult shown =
                ms < 2400 ? cellsShowText(screen, 9, 24, help.substr(0, 46), 0x000000, GREY)
                          : cellsShowText(screen, 9, 24, ring.substr((ms - 2400) / 400 % 94, 46), 0x000000, GREY);
            // Only the first five mismatches are kept, so a broken scroll does not flood the log.
            // They are recorded here on the worker's callback and reported from the test thread
            // after the join.
            if (!shown && failures.size() < 5)
                failures.push_back("at " + std::to_string(ms) + " ms: " + shown.message());
        }
        if (ms >= 2400 && ms % 400 == 0) // a slice was drawn
            std::this_thread::sleep_for(std::chrono::milliseconds(StatusBarThread::SLICE_WAIT_STEPS));
    };
    // MENU is set before F1, so the F1 uses this menu and its virtual sleep instead of building
    // one with a real clock.
    MENU = std::make_unique<Menu>(&screen, *machine);
    MENU->statusSleep = steps.sleep();

    pushKey(SDLK_F1);
    std::thread user([this, &steps] {
        const Keys round = {SDLK_F2,   SDLK_DOWN, SDLK_DOWN, SDLK_PAGEDOWN, SDLK_END, SDLK_UP,
                            SDLK_LEFT, SDLK_HOME, SDLK_F3,   SDLK_RIGHT,    SDLK_DOWN, SDLK_LEFT};
        // Peeks for a queued key-down without removing it, so the menu is never handed a backlog
        // of keys.
        const auto keyWaiting = [] { return SDL_PeepEvents(nullptr, 0, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN) > 0; };
        // The rounds of keys run until the virtual clock parks, so the menu is busy for every
        // slice; only then does Escape close it.
        while (!steps.parked)
            for (const SDL_Keycode key : round) {
                while (keyWaiting() && !steps.parked)
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                watchdog.rearm(std::chrono::seconds(30));
                pushKey(key);
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        pushKey(SDLK_ESCAPE);
    });
    // Runs the menu loop on the test thread while the user thread feeds it keys.
    pollEmulatorEvents();
    user.join();

    for (const std::string& failure : failures)
        ADD_FAILURE() << failure;
    // The check runs at every virtual step, so it runs at least as many times as the steps
    // scheduled.
    EXPECT_GE(checks, StatusBarThread::FIRST_WAIT_STEPS + StatusBarThread::SLICE_WAIT_STEPS * SLICES);
    EXPECT_FALSE(MENU->open);
    EXPECT_EQ(MENU->statusThread, nullptr);
    EXPECT_FALSE(QUIT_REQUESTED);
}

namespace {

// The program as it runs: a booted CPC 6128 with its Screen and window, in a
// working folder of its own (the saving selectors make their folders there).
class MenuWalk : public ::testing::Test {
protected:
    BootedProgram program;
    const FreshWorkingFolder working;
    // Gives each window two minutes to finish on its own, and is rearmed for every row of the
    // walk.
    Watchdog watchdog{std::chrono::seconds(120)};

    void SetUp() override
    {
        // Drops events left by earlier tests, so no stray key reaches the first menu.
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        WINDOW = program.display.window;
    }
    void TearDown() override
    {
        WINDOW = nullptr;
        // A fired watchdog means some window kept waiting for keys that never came.
        EXPECT_FALSE(watchdog.fired()) << "a window did not end by itself";
    }
    Machine& machine() { return *program.machine; }
};

// The keys from a fresh menu's first row to the option: Down to its root
// row, then Right and Down to it; none when the tree has no such option.
std::optional<Keys> walkTo(const Menu& menu, const std::string& submenu, const std::string& option)
{
    const auto isOption = [&option](const OSD_MenuItem* item) {
        const auto* row = dynamic_cast<const OSD_OptionItem*>(item);
        return row && row->action && row->action->name == option;
    };
    for (size_t root = 0; root < menu.rootItems.size(); ++root) {
        const OSD_MenuItem* item = menu.rootItems[root];
        // A root option needs only Downs, one per root row above it, since the walk starts with
        // the tree collapsed.
        if (submenu.empty()) {
            if (isOption(item))
                return Keys(root, SDLK_DOWN);
            continue;
        }
        const auto* parent = dynamic_cast<const OSD_SubmenuItem*>(item);
        if (!parent || parent->name != submenu)
            continue;
        // The first Down after Right lands on the first child, hence child + 1.
        for (size_t child = 0; child < parent->children.size(); ++child)
            if (isOption(parent->children[child]))
                return joined({Keys(root, SDLK_DOWN), {SDLK_RIGHT}, Keys(child + 1, SDLK_DOWN)});
    }
    return std::nullopt;
}

// Every option of the tree as "submenu > name" (" > name" at the root).
void collectOptions(const OSD_MenuItem* item, const std::string& parent, std::vector<std::string>& options)
{
    // Root options get an empty parent and read " > name", matching the table rows whose submenu
    // is "".
    if (const auto* option = dynamic_cast<const OSD_OptionItem*>(item))
        options.push_back(parent + " > " + option->action->name);
    if (const auto* submenu = dynamic_cast<const OSD_SubmenuItem*>(item))
        for (const OSD_MenuItem* child : submenu->children)
            collectOptions(child, submenu->name, options);
}

} // namespace

// Each option row in turn: F1, the walk to the row, Return, then the keys
// that answer the window its action opens. The menu must close on the row of
// the expected KEY_ACTIONS record, and the action must leave its effect; a
// window escaped must have taken its Escape.
TEST_F(MenuWalk, EveryOptionRowRunsItsActionFromTheMenu)
{
    // Captured by the row's prepare step, so the check can see the action flipped it.
    bool scanlinesBefore = false;
    // Without disks and tape the media actions only give their notices.
    const auto expectNoMedia = [&](const std::string& notice) {
        EXPECT_EQ(program.notice(), notice);
        EXPECT_EQ(machine().drives[0]->image, nullptr);
        EXPECT_EQ(machine().drives[1]->image, nullptr);
        EXPECT_EQ(machine().tapeDeck.tape, nullptr);
    };
    // An escaped dialog or selector applies nothing: no notice, and no reset
    // (which would clear the marked PC). The running PC is put back after.
    uint16_t runningPc = 0;
    // Marks the PC so that a reset, which would clear it, shows up in expectUntouched.
    const auto untouched = [&] {
        runningPc = machine().cpu.PC;
        machine().cpu.PC = 0x1234;
    };
    const auto expectUntouched = [&] {
        EXPECT_EQ(program.notice(), "");
        EXPECT_EQ(machine().cpu.PC, 0x1234);
        machine().cpu.PC = runningPc;
    };
    // A BASIC file for the Reload row, written in a temporary folder just before that row runs.
    const std::string programFile = makeTempFolder("menu-walk") + "/reload.bas";
    const struct {
        const char* submenu;
        const char* option;
        size_t record;
        std::function<void()> prepare;
        std::function<void()> expectEffect;
        Keys answer;
    } rows[] = {
        // The selectors of the media actions are closed with Escape: nothing is chosen.
        {"Drive A", "Insert/Eject disk", 1, nullptr, [&] { expectNoMedia(""); }, {SDLK_ESCAPE}},
        {"Drive A", "Flip protection", 2, nullptr, [&] { expectNoMedia("Disk A unprotected"); }, {}},
        {"Drive B", "Insert/Eject disk", 3, nullptr, [&] { expectNoMedia(""); }, {SDLK_ESCAPE}},
        {"Drive B", "Flip protection", 4, nullptr, [&] { expectNoMedia("Disk B unprotected"); }, {}},
        {"Tape", "Insert/Eject cassette", 5, nullptr, [&] { expectNoMedia(""); }, {SDLK_ESCAPE}},
        {"Tape", "Flip protection", 6, nullptr, [&] { expectNoMedia("No cassette inserted"); }, {}},
        {"Tape", "Play", 7, nullptr, [&] { expectNoMedia("No cassette inserted"); }, {}},
        {"Tape", "Record", 8, nullptr, [&] { expectNoMedia("No cassette inserted"); }, {}},
        {"Tape", "Flip pause", 9, nullptr, [&] { expectNoMedia("No cassette inserted"); }, {}},
        {"Tape", "Stop", 10, nullptr, [&] { expectNoMedia("No cassette inserted"); }, {}},
        {"Tape", "Rewind one track", 11, nullptr, [&] { expectNoMedia("No cassette inserted"); }, {}},
        {"Tape", "Rewind", 12, nullptr, [&] { expectNoMedia("No cassette inserted"); }, {}},
        {"Tape", "Wind one track", 13, nullptr, [&] { expectNoMedia("No cassette inserted"); }, {}},
        {"Tape", "Wind", 14, nullptr, [&] { expectNoMedia("No cassette inserted"); }, {}},
        {"Monitor", "Flip scanlines", 25, [&] { scanlinesBefore = machine().monitor.scanlines; },
         [&] {
             EXPECT_NE(machine().monitor.scanlines, scanlinesBefore);
             EXPECT_EQ(machine().monitor.repaintCountdown, Monitor::FULL_REPAINT);
         },
         {}},
        // The menu writes its copy of the type back before the action steps it.
        {"Monitor", "Next mode", 27, [&] { machine().monitor.paletteVariant = 3; },
         [&] {
             EXPECT_EQ(machine().monitor.paletteType, 1);
             EXPECT_EQ(program.notice(), "Palette Green-4");
         },
         {}},
        {"Monitor", "Next mode variant", 28, [&] { machine().monitor.paletteType = 0; },
         [&] {
             EXPECT_EQ(machine().monitor.paletteVariant, 0);
             EXPECT_EQ(program.notice(), "Palette Color-1");
         },
         {}},
        {"Joystick", "Next setup", 42, nullptr,
         [&] {
             EXPECT_EQ(RUNTIME_OPTIONS.joystickSetup, JOYSTICK_QAOP);
             EXPECT_TRUE(joystickKey(SDL_SCANCODE_Q));
             EXPECT_EQ(program.notice(), "Joystick: QAOP + SPACE + COPY");
         },
         {}},
        {"Sound", "Volume Up", 32, nullptr,
         [&] {
             // Up and Down are each checked from the reset state, landing one level on either side
             // (6 and 4); the notice draws one '\x7F' block per level.
             EXPECT_EQ(RUNTIME_OPTIONS.volume, 6);
             EXPECT_EQ(program.notice(), "Volume  " + std::string(6, '\x7F'));
         },
         {}},
        {"Sound", "Volume down", 33, nullptr,
         [&] {
             EXPECT_EQ(RUNTIME_OPTIONS.volume, 4);
             EXPECT_EQ(program.notice(), "Volume  " + std::string(4, '\x7F'));
         },
         {}},
        {"Sound", "Flip Mute/Unmute", 34, nullptr,
         [&] {
             EXPECT_TRUE(SOUND_MUTED);
             EXPECT_EQ(RUNTIME_OPTIONS.volume, 0);
             EXPECT_EQ(program.notice(), "Sound muted");
         },
         {}},
        {"CPC settings", "Load", 17, untouched, expectUntouched, {SDLK_ESCAPE}},
        {"CPC settings", "Save current", 18, untouched, expectUntouched, {SDLK_ESCAPE}},
        {"CPC settings", "CPC model", 19, untouched, expectUntouched, {SDLK_ESCAPE}},
        {"CPC settings", "RAM size", 20, untouched, expectUntouched, {SDLK_ESCAPE}},
        {"CPC settings", "Select Lower ROM", 21, untouched, expectUntouched, {SDLK_ESCAPE}},
        {"CPC settings", "Select Upper ROMs", 22, untouched, expectUntouched, {SDLK_ESCAPE}},
        {"Emulation speed", "Flip Pause/Run", 39, nullptr,
         [&] {
             EXPECT_TRUE(EMULATION_PAUSED);
             EXPECT_EQ(program.notice(), "Emulation paused");
         },
         {}},
        {"Emulation speed", "Flip Normal/Faster", 40, nullptr,
         [&] {
             EXPECT_TRUE(TURBO_SPEED);
             EXPECT_EQ(program.notice(), "Turbo speed");
         },
         {}},
        {"Emulation speed", "Flip show/hide FPS", 30, nullptr, [] { EXPECT_TRUE(FPS_DISPLAY.shown); }, {}},
        {"Emulation speed", "Flip show/hide CPU load", 31, nullptr, [] { EXPECT_TRUE(CPU_LOAD_DISPLAY.shown); }, {}},
        {"Snapshots", "Load", 15, nullptr, [&] { expectNoMedia(""); }, {SDLK_ESCAPE}},
        {"Snapshots", "Save", 16, nullptr, [&] { expectNoMedia(""); }, {SDLK_ESCAPE}},
        {"Screen", "Enter/Exit Fullscreen", 23, nullptr, [] { EXPECT_TRUE(FULLSCREEN); }, {}},
        {"Screen", "Pixel perfect size", 24,
         [] {
             SDL_SetWindowSize(WINDOW, 320, 200);
             FULLSCREEN = true;
         },
         [] {
             int width = 0, height = 0;
             SDL_GetWindowSize(WINDOW, &width, &height);
             EXPECT_EQ(width, 768);
             EXPECT_EQ(height, 544);
             EXPECT_FALSE(FULLSCREEN);
         },
         {}},
        {"Screen", "Save", 26, untouched, expectUntouched, {SDLK_ESCAPE}},
        {"Screen", "Capture text", 29, nullptr,
         [&] {
             EXPECT_EQ(program.notice(), "Screenshot copied to clipboard as text");
             EXPECT_NE(clipboardText().find("Ready"), std::string::npos) << clipboardText();
         },
         {}},
        {"Basic", "Load program", 35, nullptr, [&] { EXPECT_EQ(program.notice(), ""); }, {SDLK_ESCAPE}},
        {"Basic", "Reload program", 36,
         [&] {
             writeFileText(programFile, "10 PRINT \"RELOADED\"\n");
             LAST_PROGRAM_PATH = programFile;
         },
         [&] {
             EXPECT_EQ(program.notice(), "Program reloaded");
             EXPECT_TRUE(program.runWhileTyping());
             EXPECT_TRUE(runUntilShown(machine(), "RELOADED")) << screenText(machine());
         },
         {}},
        {"Basic", "Save program", 37, nullptr, [&] { EXPECT_EQ(program.notice(), ""); }, {SDLK_ESCAPE}},
        {"", "Insert pokes", 41, untouched, expectUntouched, {SDLK_ESCAPE}},
        {"", "Paste", 43, [] { SDL_SetClipboardText("print 6*7\n"); },
         [&] {
             EXPECT_TRUE(TURBO_SPEED);
             EXPECT_TRUE(program.runWhileTyping());
             EXPECT_FALSE(TURBO_SPEED);
             EXPECT_TRUE(runUntilShown(machine(), "42")) << screenText(machine());
         },
         {}},
        {"", "Reset", 44, [&] { machine().cpu.PC = 0x1234; },
         [&] {
             EXPECT_EQ(program.notice(), "Reset");
             EXPECT_EQ(machine().cpu.PC, 0);
         },
         {}},
        {"", "Quit", 45, nullptr, [] { EXPECT_TRUE(QUIT_REQUESTED); }, {}},
    };

    // A separate Menu built only to read its tree; walkTo and the order check use it, while the
    // keys go to the program's MENU.
    const Menu layout(SCREEN, machine());
    std::vector<std::string> inTree, inTable;
    for (const OSD_MenuItem* root : layout.rootItems)
        collectOptions(root, "", inTree);
    for (const auto& row : rows)
        inTable.push_back(std::string(row.submenu) + " > " + row.option);
    // Every option of the tree needs a table row in the same order, so an option added to the tree
    // fails here until the table names it.
    EXPECT_EQ(inTable, inTree) << "one table row per option row, in tree order";

    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.submenu) + " > " + row.option);
        const std::optional<Keys> walk = walkTo(layout, row.submenu, row.option);
        ASSERT_TRUE(walk);
        // Each row starts from the reset program with no notice, no queued events and a fresh
        // watchdog, so effects cannot carry over between rows.
        resetProgramState();
        program.display.screen.message.reset();
        SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
        watchdog.rearm(std::chrono::seconds(120));
        if (row.prepare)
            row.prepare();
        // The walk, Return on the option, then any keys that answer the window the action opens.
        pressInMenu(joined({*walk, {SDLK_RETURN}, row.answer}));
        ASSERT_NE(MENU, nullptr);
        EXPECT_FALSE(MENU->open);
        // Both must be true: the menu closed by choosing the row under the cursor, not by Escape
        // or a window close.
        EXPECT_TRUE(MENU->result());
        EXPECT_TRUE(MENU->actionChosen);
        const auto* option = dynamic_cast<const OSD_OptionItem*>(MENU->cursorRow());
        ASSERT_NE(option, nullptr);
        // On a mismatch the message gives the index of the KEY_ACTIONS record that was actually
        // reached.
        EXPECT_EQ(option->action, &KEY_ACTIONS[row.record])
            << "record " << option->action - KEY_ACTIONS.data() << " instead";
        if (row.expectEffect)
            row.expectEffect();
        // No key may be left over, which shows that each escaped window took its Escape.
        EXPECT_EQ(pendingEvents(SDL_KEYDOWN), 0) << "every key was taken";
    }
}
