/*
 * Builds the F1 menu from a flat table, MENU_TREE, whose rows carry their depth. The constructor
 * turns each row into an OSD item and hangs it under the last submenu seen one level up, so the
 * tree's shape comes from the table's order. Option rows find their KeyAction by handler; radio
 * rows bind to the Menu's joystickSetup and monitorType copies, and the Yes/No row binds to
 * runAfterLoad. onMenu runs one showing: refresh copies the settings in, show runs the menu,
 * writeBack copies them out, and only then does a chosen option's handler run.
 */
#include "frontend/menu.h"

#include "frontend/actions.h"
#include "frontend/key_actions.h"
#include "frontend/key_map.h"
#include "frontend/program.h"

#include <array>

std::unique_ptr<Menu> MENU;

namespace {

enum class RowKind { Submenu, Option, DisplayMode, Joystick, RunAfterLoad };

// One row of the tree: a submenu or the Yes/No row by its name, an option by
// the handler of its KEY_ACTIONS record, a radio row by its value.
struct MenuRow {
    // Depth: 0 is the top list, 1 a child of a level-0 submenu, and 2 a child of a level-1
    // submenu.
    uint8_t level;
    RowKind kind;
    const char* name = nullptr;
    ActionHandler handler = nullptr;
    // The radio value, either a monitor type or a joystick setup. It also indexes the matching
    // name table.
    int32_t value = 0;
};

constexpr MenuRow submenu(uint8_t level, const char* name) { return {level, RowKind::Submenu, name}; }
constexpr MenuRow option(uint8_t level, ActionHandler handler) { return {level, RowKind::Option, nullptr, handler}; }
// Display modes sit at level 2, under the "Display mode" submenu just before them.
constexpr MenuRow displayMode(int32_t type) { return {2, RowKind::DisplayMode, nullptr, nullptr, type}; }
constexpr MenuRow joystick(int32_t setup) { return {1, RowKind::Joystick, nullptr, nullptr, setup}; }

// Order matters: each row at level 1 or 2 is attached to the last submenu one level up that comes
// before it. A later submenu at that level takes over the rows that follow it.
constexpr MenuRow MENU_TREE[] = {
    submenu(0, "Drive A"),
    option(1, onInsertEjectDiskA),
    option(1, onFlipProtectionA),
    submenu(0, "Drive B"),
    option(1, onInsertEjectDiskB),
    option(1, onFlipProtectionB),
    submenu(0, "Tape"),
    option(1, onInsertEjectCassette),
    option(1, onFlipProtectionTape),
    option(1, onPlay),
    option(1, onRecord),
    option(1, onFlipPause),
    option(1, onStop),
    option(1, onRewindOneTrack),
    option(1, onRewind),
    option(1, onWindOneTrack),
    option(1, onWind),
    submenu(0, "Monitor"),
    submenu(1, "Display mode"),
    displayMode(0),
    displayMode(1),
    displayMode(2),
    displayMode(3),
    option(1, onFlipScanlines),
    option(1, onNextMode),
    option(1, onNextModeVariant),
    submenu(0, "Joystick"),
    joystick(JOYSTICK_NONE),
    joystick(JOYSTICK_QAOP),
    joystick(JOYSTICK_CURSOR),
    joystick(JOYSTICK_KEYPAD),
    option(1, onNextSetup),
    submenu(0, "Sound"),
    option(1, onVolumeUp),
    option(1, onVolumeDown),
    option(1, onFlipMuteUnmute),
    submenu(0, "CPC settings"),
    option(1, onLoadSettings),
    option(1, onSaveCurrent),
    option(1, onCpcModel),
    option(1, onRamSize),
    option(1, onSelectLowerRom),
    option(1, onSelectUpperRoms),
    submenu(0, "Emulation speed"),
    option(1, onFlipPauseRun),
    option(1, onFlipNormalFaster),
    option(1, onFlipShowHideFps),
    option(1, onFlipShowHideCpuLoad),
    submenu(0, "Snapshots"),
    option(1, onLoadSnapshot),
    option(1, onSaveSnapshot),
    submenu(0, "Screen"),
    option(1, onEnterExitFullscreen),
    option(1, onPixelPerfectSize),
    option(1, onSaveScreenshot),
    option(1, onCaptureText),
    submenu(0, "Basic"),
    option(1, onLoadProgram),
    option(1, onReloadProgram),
    {1, RowKind::RunAfterLoad, "Run after load"},
    option(1, onSaveProgram),
    option(0, onInsertPokes),
    option(0, onPaste),
    option(0, onReset),
    option(0, onQuit),
};

constexpr uint8_t MAX_DEPTH = 2;

// A linear search of KEY_ACTIONS. It gives nullptr when no record has this handler, a case onMenu
// checks before running anything.
const KeyAction* actionOf(ActionHandler handler)
{
    for (const KeyAction& action : KEY_ACTIONS)
        if (action.handler == handler)
            return &action;
    return nullptr;
}

} // namespace

Menu::Menu(Screen* screen, const Machine& machine) : OSD_Menu(screen)
{
    title = "Menu";
    width = WIDTH;
    height = HEIGHT;
    headerRow = 1;
    firstItemRow = 2;
    visibleRows = VISIBLE_ROWS;
    statusRow = 20;
    hasHeader = true;
    header = HEADER;
    setStatus(HELP);

    // parents[n] is the latest submenu at level n. It starts empty, so every row at level 1 or 2
    // needs such a submenu before it in the table.
    std::array<OSD_SubmenuItem*, MAX_DEPTH> parents{};
    for (const MenuRow& row : MENU_TREE) {
        switch (row.kind) {
        case RowKind::Submenu:
            items.push_back(std::make_unique<OSD_SubmenuItem>(row.name));
            break;
        case RowKind::Option:
            items.push_back(std::make_unique<OSD_OptionItem>(actionOf(row.handler)));
            break;
        case RowKind::DisplayMode:
            // Bound to the Menu's monitorType copy rather than to the monitor; writeBack carries
            // the choice over.
            items.push_back(std::make_unique<OSD_MemberGroupItem>(row.value, MONITOR_NAMES[row.value], displayModes,
                                                                  &monitorType));
            break;
        case RowKind::Joystick:
            items.push_back(std::make_unique<OSD_MemberGroupItem>(row.value, JOYSTICK_NAMES[row.value],
                                                                  joystickSetups, &joystickSetup));
            break;
        case RowKind::RunAfterLoad:
            items.push_back(std::make_unique<OSD_BoolOptionItem>(row.name, "Yes", "No", &runAfterLoad));
            break;
        }
        OSD_MenuItem& item = *items.back();
        if (row.level == 0)
            addItem(item);
        else
            parents[row.level - 1]->addChild(item);
        if (row.kind == RowKind::Submenu && row.level < MAX_DEPTH)
            parents[row.level] = static_cast<OSD_SubmenuItem*>(&item);
    }
    refresh(machine);
}

// The rows go before the list that points at them, which only lets go of them.
Menu::~Menu() = default;

void Menu::refresh(const Machine& machine)
{
    joystickSetup = RUNTIME_OPTIONS.joystickSetup;
    monitorType = machine.monitor.paletteType;
    runAfterLoad = RUNTIME_OPTIONS.runAfterLoad;
    // Cleared each time so that an action chosen in an earlier showing cannot run again.
    actionChosen = false;
}

void Menu::writeBack(Machine& machine) const
{
    // The keys of every joystick setup go back to their defaults before the new setup's keys are
    // moved, so no key of the old setup stays on the joystick row. This runs on every close,
    // whether or not the setup changed.
    restoreJoystickKeys();
    RUNTIME_OPTIONS.joystickSetup = joystickSetup;
    mapJoystickKeys();
    machine.monitor.paletteType = monitorType;
    // The palette is rebuilt from paletteType, so the chosen display mode shows at once.
    machine.monitor.buildPalette();
    RUNTIME_OPTIONS.runAfterLoad = runAfterLoad;
}

void onMenu()
{
    if (!SCREEN || !MACHINE)
        return;
    if (!MENU)
        MENU = std::make_unique<Menu>(SCREEN, *MACHINE);
    Menu& menu = *MENU;
    menu.refresh(*MACHINE);
    // The picture under the window is saved before the menu shows and restored after, so the
    // emulated screen comes back as it was.
    SCREEN->saveUnder(menu);
    // The menu draws on whatever SCREEN is now, set again on every showing.
    menu.screen = SCREEN;
    menu.show();
    SCREEN->restoreUnder();
    menu.writeBack(*MACHINE);
    // A false result, or a showing with no action chosen, ends here. Otherwise the row under the
    // cursor is the one picked.
    if (!menu.result() || !menu.actionChosen)
        return;
    // Only option rows run a handler. A submenu, radio or Yes/No row under the cursor does
    // nothing, and so does an option whose action record was not found.
    if (const auto* option = dynamic_cast<const OSD_OptionItem*>(menu.cursorRow()))
        if (option->action && option->action->handler)
            option->action->handler();
}
