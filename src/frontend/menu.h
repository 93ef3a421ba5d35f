// The F1 menu: every user action grouped by topic under submenus, each with
// its hot key beside its name, plus three settings edited in the menu itself:
// the monitor type and the joystick setup as radio choices and "Run after
// load" as a Yes/No row.
//
// onMenu (the F1 action) builds the one Menu on its first call and keeps it
// in MENU for the rest of the run, so the tree, the cursor and the page are
// as the user left them. Each showing starts from the current settings (the
// menu's three copies are refreshed), saves the picture under the window and
// puts it back afterwards, then writes the copies back, whatever closed the
// menu: a radio or Yes/No change takes effect when the menu closes, and
// before the chosen action runs. An option picked with Return runs its
// action's handler once the menu is gone; Escape or a window close (a quit
// request) runs nothing.
//
// The window is 46 x 21 cells, centred at column 9, row 4, with 18 list rows
// and a help line too long for its status row, which therefore scrolls.
#pragma once

#include "machine/machine.h"
#include "machine/screen.h"
#include "osd/osd_menu.h"

#include <cstdint>
#include <memory>
#include <vector>

class Menu : public OSD_Menu {
public:
    static constexpr uint8_t WIDTH = 46;
    static constexpr uint8_t HEIGHT = 21;
    static constexpr uint8_t VISIBLE_ROWS = 18;
    static constexpr const char* HEADER = " Submenu/Option                 Keys";
    static constexpr const char* HELP =
        " F2 Expand all | F3 Collapse all | LEFT Collapse | RIGHT Expand | ENTER Expand/Collapse/Select";

    // The menu's copies of the settings its radio and Yes/No rows edit.
    int32_t joystickSetup = 0;
    int32_t monitorType = 0;
    bool runAfterLoad = false;

    Menu(Screen* screen, const Machine& machine);
    ~Menu() override;

    // The copies from the current settings, and no action chosen.
    void refresh(const Machine& machine);
    // The copies into the settings (joystick keys remapped, palette rebuilt).
    void writeBack(Machine& machine) const;

private:
    // Every row, in tree order, and the two radio groups.
    std::vector<std::unique_ptr<OSD_MenuItem>> items;
    OSD_MemberGroup displayModes;
    OSD_MemberGroup joystickSetups;
};

// None until the first F1.
extern std::unique_ptr<Menu> MENU;
