// The table of user actions with their hot keys, and the program-wide state
// that the actions, the event pump and the main loop share.
//
// A hot key is an SDL scancode, plus KEY_ALTGR when the right Alt key is
// held: F4 and AltGr+F4 are two different keys. HOTKEY_MAP answers the event
// pump; the menu reads KEY_ACTIONS by reference. Everything here is built at
// static initialisation and lives until the program ends; none of it is saved.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <unordered_map>

using ActionHandler = void (*)();

inline constexpr uint16_t KEY_ALTGR = 0x1000;

struct KeyAction {
    std::string name;
    std::string keyLabel;
    ActionHandler handler;
    uint16_t keyCode;

    KeyAction(const char* name, int scancode, bool altGr, ActionHandler handler);
};

inline constexpr std::size_t KEY_ACTION_COUNT = 47;

extern const std::array<KeyAction, KEY_ACTION_COUNT> KEY_ACTIONS;
// Key code to handler; the entry of a record without handler holds null.
extern const std::unordered_map<uint16_t, ActionHandler> HOTKEY_MAP;

enum JoystickSetup : int32_t { JOYSTICK_QAOP = 0, JOYSTICK_CURSOR = 1, JOYSTICK_KEYPAD = 2, JOYSTICK_NONE = 3 };

struct RuntimeOptions {
    int32_t joystickSetup = JOYSTICK_NONE;
    bool runAfterLoad = true;
    uint8_t volume = 5;
};

inline constexpr uint8_t MAX_VOLUME = 10;

extern RuntimeOptions RUNTIME_OPTIONS;

extern bool QUIT_REQUESTED;
extern bool EMULATION_PAUSED;
extern bool TURBO_SPEED;
extern bool FULLSCREEN;
extern bool SOUND_MUTED;
extern uint8_t VOLUME_BEFORE_MUTE;

extern const std::array<const char*, 2> DRIVE_NAMES;
extern const std::array<const char*, 3> MODEL_NAMES;
