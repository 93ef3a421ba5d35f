/*
 * Holds the map from SDL scancode to CPC keyboard matrix position, and uses it to press and
 * release matrix keys. KEY_MAP starts from the default table. A joystick setup overwrites the
 * entries of its six host keys with positions in JOYSTICK_ROW, and restoreJoystickKeys puts the
 * defaults back. Every matrix write goes through KEY_MAP, so a scancode missing from it never
 * touches the matrix. Each matrix key has a byte of its own at row * 8 + bit, holding the key's
 * mask when pressed and 0 otherwise.
 */
#include "frontend/key_map.h"

#include "frontend/key_actions.h"

#include <SDL.h>

namespace {

// This is one default mapping: row and bit give the position in the CPC matrix.
struct DefaultKey {
    SDL_Scancode scancode;
    uint8_t row;
    uint8_t bit;
};

// Host key, matrix row, bit; the CPC key is in the comment where it differs.
constexpr DefaultKey DEFAULT_KEYS[] = {
    {SDL_SCANCODE_GRAVE, 8, 2}, // Esc
    {SDL_SCANCODE_1, 8, 0},
    {SDL_SCANCODE_2, 8, 1},
    {SDL_SCANCODE_3, 7, 1},
    {SDL_SCANCODE_4, 7, 0},
    {SDL_SCANCODE_5, 6, 1},
    {SDL_SCANCODE_6, 6, 0},
    {SDL_SCANCODE_7, 5, 1},
    {SDL_SCANCODE_8, 5, 0},
    {SDL_SCANCODE_9, 4, 1},
    {SDL_SCANCODE_0, 4, 0},
    {SDL_SCANCODE_MINUS, 3, 1},
    {SDL_SCANCODE_EQUALS, 2, 0},    // Clr
    {SDL_SCANCODE_BACKSPACE, 9, 7}, // Del
    {SDL_SCANCODE_TAB, 8, 4},
    {SDL_SCANCODE_Q, 8, 3},
    {SDL_SCANCODE_W, 7, 3},
    {SDL_SCANCODE_E, 7, 2},
    {SDL_SCANCODE_R, 6, 2},
    {SDL_SCANCODE_T, 6, 3},
    {SDL_SCANCODE_Y, 5, 3},
    {SDL_SCANCODE_U, 5, 2},
    {SDL_SCANCODE_I, 4, 3},
    {SDL_SCANCODE_O, 4, 2},
    {SDL_SCANCODE_P, 3, 3},
    {SDL_SCANCODE_LEFTBRACKET, 3, 2},  // @
    {SDL_SCANCODE_RIGHTBRACKET, 2, 1}, // [
    {SDL_SCANCODE_RETURN, 2, 2},
    {SDL_SCANCODE_DELETE, 3, 0}, // ^
    {SDL_SCANCODE_CAPSLOCK, 8, 6},
    {SDL_SCANCODE_A, 8, 5},
    {SDL_SCANCODE_S, 7, 4},
    {SDL_SCANCODE_D, 7, 5},
    {SDL_SCANCODE_F, 6, 5},
    {SDL_SCANCODE_G, 6, 4},
    {SDL_SCANCODE_H, 5, 4},
    {SDL_SCANCODE_J, 5, 5},
    {SDL_SCANCODE_K, 4, 5},
    {SDL_SCANCODE_L, 4, 4},
    {SDL_SCANCODE_SEMICOLON, 3, 5},  // :
    {SDL_SCANCODE_APOSTROPHE, 3, 4}, // ;
    {SDL_SCANCODE_BACKSLASH, 2, 3},  // ]
    {SDL_SCANCODE_LSHIFT, 2, 5},
    {SDL_SCANCODE_APPLICATION, 2, 6}, // backslash
    {SDL_SCANCODE_Z, 8, 7},
    {SDL_SCANCODE_X, 7, 7},
    {SDL_SCANCODE_C, 7, 6},
    {SDL_SCANCODE_V, 6, 7},
    {SDL_SCANCODE_B, 6, 6},
    {SDL_SCANCODE_N, 5, 6},
    {SDL_SCANCODE_M, 4, 6},
    {SDL_SCANCODE_COMMA, 4, 7},
    {SDL_SCANCODE_PERIOD, 3, 7},
    {SDL_SCANCODE_SLASH, 3, 6},
    {SDL_SCANCODE_RSHIFT, 2, 5},
    {SDL_SCANCODE_LCTRL, 2, 7},
    {SDL_SCANCODE_LALT, 1, 1}, // Copy
    {SDL_SCANCODE_SPACE, 5, 7},
    {SDL_SCANCODE_RCTRL, 0, 6}, // keypad Enter
    {SDL_SCANCODE_UP, 0, 0},
    {SDL_SCANCODE_DOWN, 0, 2},
    {SDL_SCANCODE_LEFT, 1, 0},
    {SDL_SCANCODE_RIGHT, 0, 1},
    {SDL_SCANCODE_KP_0, 1, 7}, // f0
    {SDL_SCANCODE_KP_1, 1, 5},
    {SDL_SCANCODE_KP_2, 1, 6},
    {SDL_SCANCODE_KP_3, 0, 5},
    {SDL_SCANCODE_KP_4, 2, 4},
    {SDL_SCANCODE_KP_5, 1, 4},
    {SDL_SCANCODE_KP_6, 0, 4},
    {SDL_SCANCODE_KP_7, 1, 2},
    {SDL_SCANCODE_KP_8, 1, 3},
    {SDL_SCANCODE_KP_9, 0, 3},
    {SDL_SCANCODE_KP_PERIOD, 0, 7}, // f.
};

// Up, down, left, right, fire 2, fire 1 of setups 0 to 2.
constexpr SDL_Scancode JOYSTICK_KEYS[3][JOYSTICK_KEY_COUNT] = {
    {SDL_SCANCODE_Q, SDL_SCANCODE_A, SDL_SCANCODE_O, SDL_SCANCODE_P, SDL_SCANCODE_SPACE, SDL_SCANCODE_LALT},
    {SDL_SCANCODE_UP, SDL_SCANCODE_DOWN, SDL_SCANCODE_LEFT, SDL_SCANCODE_RIGHT, SDL_SCANCODE_SPACE,
     SDL_SCANCODE_LALT},
    {SDL_SCANCODE_KP_8, SDL_SCANCODE_KP_2, SDL_SCANCODE_KP_4, SDL_SCANCODE_KP_6, SDL_SCANCODE_KP_0,
     SDL_SCANCODE_KP_PERIOD},
};

// The mask is the bit's value within its row; for example, bit 5 gives 0x20.
constexpr KeyPosition positionOf(uint8_t row, uint8_t bit)
{
    return {row, bit, static_cast<uint8_t>(1u << bit)};
}

// The key gets back its position from the default table. A scancode that has no default entry
// keeps its current mapping.
void restoreKey(SDL_Scancode scancode)
{
    for (const DefaultKey& key : DEFAULT_KEYS)
        if (key.scancode == scancode)
            KEY_MAP[scancode] = positionOf(key.row, key.bit);
}

// A scancode listed twice keeps its last row. Both shift keys share row 2, bit 5.
std::unordered_map<uint16_t, KeyPosition> defaultKeyMap()
{
    std::unordered_map<uint16_t, KeyPosition> map;
    for (const DefaultKey& key : DEFAULT_KEYS)
        map[key.scancode] = positionOf(key.row, key.bit);
    return map;
}

} // namespace

// This is the live map, read by setMatrixKey, releaseUnheldKeys and HostKeys::press. It starts as
// the default table.
std::unordered_map<uint16_t, KeyPosition> KEY_MAP = defaultKeyMap();

// The names are indexed by JoystickSetup, so index 0 is QAOP and index 3 is none; both arrays must
// keep that order.
const std::array<const char*, JOYSTICK_SETUP_COUNT> JOYSTICK_NAMES = {
    "QAOP+SPACE+COPY", "Cursor keys+SPACE+COPY", "Keypad+0+.", "None"};
const std::array<const char*, JOYSTICK_SETUP_COUNT> JOYSTICK_LONG_NAMES = {
    "Joystick: QAOP + SPACE + COPY", "Joystick: Cursor keys + SPACE + COPY", "Joystick: Keypad + 0 + .",
    "No joystick"};

// This drops any joystick mapping and returns every key to its default position.
void initKeyboardTables() { KEY_MAP = defaultKeyMap(); }

// An unmapped scancode changes nothing.
void setMatrixKey(KeyboardMatrix& keyboard, uint16_t scancode, bool pressed)
{
    const auto entry = KEY_MAP.find(scancode);
    if (entry == KEY_MAP.end())
        return;
    const KeyPosition& position = entry->second;
    // For example, left Shift at row 2, bit 5 writes keys[21] = 0x20 when pressed, and 0 when
    // released.
    keyboard.keys[position.row * 8 + position.bit] = pressed ? position.mask : 0;
}

// This rebuilds the matrix from SDL's current keyboard state. A matrix key stays pressed only if
// some held host key maps to it, so a position shared by two keys survives while either of them is
// held.
void releaseUnheldKeys(KeyboardMatrix& keyboard)
{
    int count = 0;
    const Uint8* held = SDL_GetKeyboardState(&count);
    uint8_t pressed[KeyboardMatrix::KEY_COUNT] = {};
    // Scancodes beyond SDL's state array count as not held.
    for (const auto& [scancode, position] : KEY_MAP)
        if (scancode < count && held[scancode])
            pressed[position.row * 8 + position.bit] = position.mask;
    // The AND only clears keys; it never presses a key that was up.
    for (uint8_t key = 0; key < KeyboardMatrix::KEY_COUNT; ++key)
        keyboard.keys[key] &= pressed[key];
}

// Every key of every setup gets its default back, not just the keys of the active setup.
void restoreJoystickKeys()
{
    for (const auto& setup : JOYSTICK_KEYS)
        for (const SDL_Scancode scancode : setup)
            restoreKey(scancode);
}

// This maps only the keys of the current setup. Keys left over from a previous setup keep their
// joystick positions unless restoreJoystickKeys ran first.
void mapJoystickKeys()
{
    const int32_t setup = RUNTIME_OPTIONS.joystickSetup;
    // JOYSTICK_NONE and out-of-range values leave KEY_MAP as it is.
    if (setup < JOYSTICK_QAOP || setup > JOYSTICK_KEYPAD)
        return;
    // The key order in the setup gives the bit. For example, in setup 0 Q becomes up at bit 0 with
    // mask 0x01, and LAlt becomes fire 1 at bit 5.
    for (uint8_t bit = 0; bit < JOYSTICK_KEY_COUNT; ++bit)
        KEY_MAP[JOYSTICK_KEYS[setup][bit]] = positionOf(JOYSTICK_ROW, bit);
}
