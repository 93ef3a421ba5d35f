/*
 * Tests the map from scancodes to keyboard matrix positions and the bytes that pressing keys
 * changes in a KeyboardMatrix. Joystick setups move six keys onto row 9, bits 0 to 5, and leaving
 * a setup must give the keys back their own positions. KEY_MAP and RUNTIME_OPTIONS are globals
 * that these tests change, so the fixture resets program state before and after each test.
 * changeSetup undoes the current mapping before storing the new setup number and mapping its keys.
 */
#include "frontend/key_map.h"

#include "support/program_state.h"

#include <SDL.h>
#include <gtest/gtest.h>

namespace {

// One key from the default map with its expected row and bit; the mask is derived from the bit.
struct Placement {
    uint16_t scancode;
    uint8_t row;
    uint8_t bit;
};

// A sample of the default map, one per keyboard area.
constexpr Placement DEFAULT_PLACEMENTS[] = {
    {53, 8, 2},  {30, 8, 0},  {46, 2, 0},  {42, 9, 7},  {20, 8, 3},  {47, 3, 2}, {40, 2, 2},
    {76, 3, 0},  {57, 8, 6},  {52, 3, 4},  {49, 2, 3},  {225, 2, 5}, {101, 2, 6}, {229, 2, 5},
    {224, 2, 7}, {226, 1, 1}, {44, 5, 7},  {228, 0, 6}, {82, 0, 0},  {80, 1, 0},  {79, 0, 1},
    {98, 1, 7},  {92, 2, 4},  {99, 0, 7},  {97, 0, 3},
};

// Setup, the keys of up, down, left, right, fire 2, fire 1.
struct JoystickCase {
    int32_t setup;
    // Indexed by the bit the key must take on row 9: index 0 is up with bit 0, index 5 is fire 1
    // with bit 5.
    uint16_t keys[6];
};
// Setup 3 is not listed: the last test uses it as a setup that leaves these keys at their own
// rows.
constexpr JoystickCase JOYSTICK_CASES[] = {
    {0, {20, 4, 18, 19, 44, 226}},
    {1, {82, 81, 80, 79, 44, 226}},
    {2, {96, 90, 92, 94, 98, 99}},
};

class KeyMapTest : public ::testing::Test {
protected:
    void SetUp() override { resetProgramState(); }
    void TearDown() override { resetProgramState(); }
    KeyboardMatrix keyboard;

    void changeSetup(int32_t setup)
    {
        // Restoring first returns the keys moved by the previous setup before the new one moves
        // its own; the last test checks that no key keeps an old joystick position.
        restoreJoystickKeys();
        RUNTIME_OPTIONS.joystickSetup = setup;
        mapJoystickKeys();
    }
};

} // namespace

TEST_F(KeyMapTest, DefaultMapHasSeventyFourKeysWithTheirMatrixPositions)
{
    EXPECT_EQ(KEY_MAP.size(), 74u);
    for (const Placement& placement : DEFAULT_PLACEMENTS) {
        SCOPED_TRACE(placement.scancode);
        const KeyPosition& position = KEY_MAP.at(placement.scancode);
        EXPECT_EQ(position.row, placement.row);
        EXPECT_EQ(position.bit, placement.bit);
        // The mask is the bit as a value: bit 2 gives 0x04, bit 7 gives 0x80.
        EXPECT_EQ(position.mask, 1 << placement.bit);
    }
    EXPECT_EQ(KEY_MAP.count(SDL_SCANCODE_RALT), 0u);
    EXPECT_EQ(KEY_MAP.count(SDL_SCANCODE_KP_ENTER), 0u);
    // In the default map row 9 uses only bit 7, which leaves bits 0 to 6 free for the joystick
    // keys.
    for (const auto& [scancode, position] : KEY_MAP)
        EXPECT_FALSE(position.row == 9 && position.bit < 7) << scancode;
}

TEST_F(KeyMapTest, KeysPressAndReleaseTheirMatrixByte)
{
    setMatrixKey(keyboard, SDL_SCANCODE_Q, true);
    EXPECT_EQ(keyboard.keys[67], 0x08);
    setMatrixKey(keyboard, SDL_SCANCODE_Q, false);
    EXPECT_EQ(keyboard.keys[67], 0);

    setMatrixKey(keyboard, SDL_SCANCODE_LSHIFT, true);
    EXPECT_EQ(keyboard.keys[21], 0x20);
    // Both shift keys sit at row 2, bit 5, so releasing the right one clears the bit that the left
    // one set.
    setMatrixKey(keyboard, SDL_SCANCODE_RSHIFT, false);
    EXPECT_EQ(keyboard.keys[21], 0);

    // F13 has no entry in the map, so pressing it leaves every byte at zero.
    setMatrixKey(keyboard, SDL_SCANCODE_F13, true);
    for (const uint8_t key : keyboard.keys)
        EXPECT_EQ(key, 0);
}

TEST_F(KeyMapTest, JoystickSetupsMoveSixKeysOntoRowNine)
{
    for (const JoystickCase& joystick : JOYSTICK_CASES) {
        SCOPED_TRACE(joystick.setup);
        changeSetup(joystick.setup);
        for (uint8_t bit = 0; bit < 6; ++bit) {
            const KeyPosition& position = KEY_MAP.at(joystick.keys[bit]);
            EXPECT_EQ(position.row, 9);
            EXPECT_EQ(position.bit, bit);
            EXPECT_EQ(position.mask, 1 << bit);
        }
    }
}

TEST_F(KeyMapTest, LeavingASetupGivesTheKeysBackTheirOwnPositions)
{
    changeSetup(1);
    // With setup 1 the up arrow is joystick up at row 9, bit 0, so only that byte changes and the
    // arrow's own byte stays zero.
    setMatrixKey(keyboard, SDL_SCANCODE_UP, true);
    EXPECT_EQ(keyboard.keys[72], 0x01);
    EXPECT_EQ(keyboard.keys[0], 0);
    setMatrixKey(keyboard, SDL_SCANCODE_UP, false);

    // Setup 0 gives the arrow back its row 0 and moves space, its fire 2 key, onto row 9.
    changeSetup(0);
    EXPECT_EQ(KEY_MAP.at(SDL_SCANCODE_UP).row, 0);
    EXPECT_EQ(KEY_MAP.at(SDL_SCANCODE_SPACE).row, 9);

    // Setup 3 moves none of these keys: space returns to row 5 and Q to row 8, and the size check
    // shows that switching setups neither adds nor drops entries.
    changeSetup(3);
    setMatrixKey(keyboard, SDL_SCANCODE_UP, true);
    EXPECT_EQ(keyboard.keys[0], 0x01);
    EXPECT_EQ(keyboard.keys[72], 0);
    EXPECT_EQ(KEY_MAP.at(SDL_SCANCODE_SPACE).row, 5);
    EXPECT_EQ(KEY_MAP.at(SDL_SCANCODE_Q).row, 8);
    EXPECT_EQ(KEY_MAP.size(), 74u);
}
