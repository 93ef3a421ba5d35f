// Where each host key sits in the CPC keyboard matrix, and the joystick
// setups that move six host keys onto the joystick row (row 9, bits 0-5:
// up, down, left, right, fire 2, fire 1).
//
// Host keys are SDL scancodes. The right Alt key has no position: it is
// AltGr, the hot-key modifier. KEY_MAP starts with the default positions at
// every run and changes only through restoreJoystickKeys/mapJoystickKeys.
#pragma once

#include "machine/keyboard_matrix.h"

#include <array>
#include <cstdint>
#include <unordered_map>

struct KeyPosition {
    uint8_t row;
    uint8_t bit;
    uint8_t mask;
};

inline constexpr uint8_t JOYSTICK_ROW = 9;
inline constexpr std::size_t JOYSTICK_SETUP_COUNT = 4;
inline constexpr std::size_t JOYSTICK_KEY_COUNT = 6;

extern std::unordered_map<uint16_t, KeyPosition> KEY_MAP;
extern const std::array<const char*, JOYSTICK_SETUP_COUNT> JOYSTICK_NAMES;
extern const std::array<const char*, JOYSTICK_SETUP_COUNT> JOYSTICK_LONG_NAMES;

// KEY_MAP with its default positions, no joystick.
void initKeyboardTables();
// Presses or releases the matrix key of a host key; keys without a position do nothing.
void setMatrixKey(KeyboardMatrix& keyboard, uint16_t scancode, bool pressed);
// Releases every matrix key that no host key held down at the moment presses:
// after a hot key's action, whose window may have taken the key-ups.
void releaseUnheldKeys(KeyboardMatrix& keyboard);
// Puts the default positions of every key a joystick setup uses back.
void restoreJoystickKeys();
// Moves the keys of RUNTIME_OPTIONS.joystickSetup onto the joystick row.
void mapJoystickKeys();
