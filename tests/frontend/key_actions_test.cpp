/*
 * Checks the key action table against an expected copy: each record's name, key label and key code
 * in order, which records have a handler, and the hotkey map built from the records' key codes.
 * The tests only read global tables and a fresh RuntimeOptions, so they need no set-up and may run
 * in any order. The last test pins the runtime options' starting values and the drive and model
 * name tables.
 */
#include "frontend/key_actions.h"

#include "frontend/actions.h"

#include <gtest/gtest.h>

#include <set>

namespace {

// One expected record with the same three fields the first test compares on each KeyAction.
struct ExpectedAction {
    const char* name;
    const char* keyLabel;
    uint16_t keyCode;
};

// The 47 records in table order; key codes are scancodes, + 0x1000 with AltGr.
constexpr ExpectedAction EXPECTED_ACTIONS[] = {
    {"", "F1", 58},
    {"Insert/Eject disk", "F2", 59},
    {"Flip protection", "AltGr+F2", 0x1000 + 59},
    {"Insert/Eject disk", "F3", 60},
    {"Flip protection", "AltGr+F3", 0x1000 + 60},
    {"Insert/Eject cassette", "F5", 62},
    {"Flip protection", "AltGr+F5", 0x1000 + 62},
    {"Play", "F6", 63},
    {"Record", "AltGr+F6", 0x1000 + 63},
    {"Flip pause", "F7", 64},
    {"Stop", "AltGr+F7", 0x1000 + 64},
    {"Rewind one track", "Home", 74},
    {"Rewind", "AltGr+Home", 0x1000 + 74},
    {"Wind one track", "End", 77},
    {"Wind", "AltGr+End", 0x1000 + 77},
    {"Load", "F8", 65},
    {"Save", "AltGr+F8", 0x1000 + 65},
    {"Load", "F9", 66},
    {"Save current", "AltGr+F9", 0x1000 + 66},
    {"CPC model", "AltGr+W", 0x1000 + 26},
    {"RAM size", "AltGr+A", 0x1000 + 4},
    {"Select Lower ROM", "AltGr+O", 0x1000 + 18},
    {"Select Upper ROMs", "AltGr+H", 0x1000 + 11},
    {"Enter/Exit Fullscreen", "F11", 68},
    {"Pixel perfect size", "AltGr+F11", 0x1000 + 68},
    {"Flip scanlines", "AltGr+F10", 0x1000 + 67},
    {"Save", "F10", 67},
    {"Next mode", "AltGr+M", 0x1000 + 16},
    {"Next mode variant", "AltGr+N", 0x1000 + 17},
    {"Capture text", "AltGr+C", 0x1000 + 6},
    {"Flip show/hide FPS", "AltGr+F", 0x1000 + 9},
    {"Flip show/hide CPU load", "AltGr+U", 0x1000 + 24},
    {"Volume Up", "PgUp", 75},
    {"Volume down", "PgDn", 78},
    {"Flip Mute/Unmute", "AltGr+PgDn", 0x1000 + 78},
    {"Load program", "AltGr+L", 0x1000 + 15},
    {"Reload program", "AltGr+R", 0x1000 + 21},
    {"Save program", "AltGr+S", 0x1000 + 22},
    {"Run after load", "", 0},
    {"Flip Pause/Run", "Pause", 72},
    {"Flip Normal/Faster", "AltGr+Pause", 0x1000 + 72},
    {"Insert pokes", "F4", 61},
    {"Next setup", "AltGr+J", 0x1000 + 13},
    {"Paste", "AltGr+V", 0x1000 + 25},
    {"Reset", "F12", 69},
    {"Quit", "AltGr+F4", 0x1000 + 61},
    {"Credits", "AltGr+F1", 0x1000 + 58},
};

} // namespace

TEST(KeyActions, HoldsTheFortySevenRecordsInOrderWithTheirLabelsAndKeys)
{
    // Fails the build if the table and the expected list differ in length, so the index loop below
    // can never run past either array.
    static_assert(std::size(EXPECTED_ACTIONS) == KEY_ACTION_COUNT);
    for (std::size_t i = 0; i < KEY_ACTION_COUNT; ++i) {
        // Failures report the 1-based record number, the same counting as the 47 in the test name.
        SCOPED_TRACE(i + 1);
        EXPECT_EQ(KEY_ACTIONS[i].name, EXPECTED_ACTIONS[i].name);
        EXPECT_EQ(KEY_ACTIONS[i].keyLabel, EXPECTED_ACTIONS[i].keyLabel);
        EXPECT_EQ(KEY_ACTIONS[i].keyCode, EXPECTED_ACTIONS[i].keyCode);
    }
}

TEST(KeyActions, OnlyRunAfterLoadIsWithoutHandler)
{
    // A handler is null exactly when the name is "Run after load": every other record has one, and
    // that one has none.
    for (const KeyAction& action : KEY_ACTIONS)
        EXPECT_EQ(action.handler == nullptr, action.name == "Run after load") << action.name;
    EXPECT_EQ(KEY_ACTIONS[0].handler, &onMenu);
    EXPECT_EQ(KEY_ACTIONS[45].handler, &onQuit);
    EXPECT_EQ(KEY_ACTIONS[46].handler, &onCredits);
}

TEST(KeyActions, HotkeyMapHasOneEntryPerRecordAndAltGrFormsAreOtherKeys)
{
    std::set<uint16_t> codes;
    for (const KeyAction& action : KEY_ACTIONS)
        codes.insert(action.keyCode);
    // The set drops duplicates, so an equal size shows that no two records share a key code, the
    // handlerless record's 0 included.
    EXPECT_EQ(codes.size(), KEY_ACTION_COUNT);
    // Stops the test if the sizes differ, so the lookups below cannot pass while the map holds
    // codes that no record has.
    ASSERT_EQ(HOTKEY_MAP.size(), KEY_ACTION_COUNT);
    for (const KeyAction& action : KEY_ACTIONS)
        EXPECT_EQ(HOTKEY_MAP.at(action.keyCode), action.handler) << action.name;

    // Code 0 belongs to "Run after load", which has no key, so its entry maps to a null handler.
    EXPECT_EQ(HOTKEY_MAP.at(0), nullptr);
    EXPECT_EQ(HOTKEY_MAP.at(58), &onMenu);
    // KEY_ALTGR added to a scancode reaches the AltGr form of the same key, which gets a different
    // handler: 58 gives onMenu, KEY_ALTGR + 58 gives onCredits.
    EXPECT_EQ(HOTKEY_MAP.at(KEY_ALTGR + 58), &onCredits);
    EXPECT_EQ(HOTKEY_MAP.at(67), &onSaveScreenshot);
    EXPECT_EQ(HOTKEY_MAP.at(KEY_ALTGR + 67), &onFlipScanlines);
    EXPECT_EQ(HOTKEY_MAP.at(61), &onInsertPokes);
    EXPECT_EQ(HOTKEY_MAP.at(KEY_ALTGR + 61), &onQuit);
}

TEST(KeyActions, ProgramStateStartsWithItsInitialValues)
{
    // Default-constructed, so it shows the member initialisers and not any global state.
    const RuntimeOptions fresh;
    EXPECT_EQ(fresh.joystickSetup, 3);
    EXPECT_TRUE(fresh.runAfterLoad);
    EXPECT_EQ(fresh.volume, 5);
    EXPECT_STREQ(DRIVE_NAMES[0], "A");
    EXPECT_STREQ(DRIVE_NAMES[1], "B");
    EXPECT_STREQ(MODEL_NAMES[0], "CPC464");
    EXPECT_STREQ(MODEL_NAMES[1], "CPC664");
    EXPECT_STREQ(MODEL_NAMES[2], "CPC6128");
}
