/*
 * Checks that the matrix stores one mask per key at row times eight plus column. Reading the
 * selected row gives an active-low byte of only that row's keys; keys outside the matrix and the
 * high bits of the row number are ignored.
 */
#include "machine/keyboard_matrix.h"

#include <gtest/gtest.h>

TEST(KeyboardMatrix, RowReadsActiveLowKeysOfThatRowOnly)
{
    KeyboardMatrix keyboard;
    keyboard.setKey(8, 3, true);  // Q
    keyboard.setKey(2, 2, true);  // Return
    keyboard.setKey(8, 5, true);

    EXPECT_EQ(keyboard.keys[67], 0x08);
    keyboard.selectedRow = 8;
    // Row 8 has bits 3 and 5 pressed, so 0xFF with 0x28 cleared gives 0xD7.
    EXPECT_EQ(keyboard.readSelectedRow(), 0xD7);
    keyboard.selectedRow = 2;
    EXPECT_EQ(keyboard.readSelectedRow(), 0xFB);
    keyboard.selectedRow = 0;
    EXPECT_EQ(keyboard.readSelectedRow(), 0xFF);

    keyboard.setKey(8, 3, false);
    keyboard.selectedRow = 8;
    EXPECT_EQ(keyboard.readSelectedRow(), 0xDF);
    keyboard.releaseAll();
    EXPECT_EQ(keyboard.readSelectedRow(), 0xFF);
}

TEST(KeyboardMatrix, RowsWithoutKeysReadReleasedAndStayInsideTheMatrix)
{
    KeyboardMatrix keyboard;
    for (uint8_t i = 0; i < KeyboardMatrix::KEY_COUNT; ++i)
        keyboard.keys[i] = 0xFF;
    for (uint8_t row = 10; row < 16; ++row) {
        keyboard.selectedRow = row;
        EXPECT_EQ(keyboard.readSelectedRow(), 0xFF) << "row " << int(row);
    }
    keyboard.selectedRow = 0xF9;  // only the low four bits select
    // 0xF9 selects row 9, whose keys were all forced to 0xFF, so every bit reads pressed.
    EXPECT_EQ(keyboard.readSelectedRow(), 0x00);

    KeyboardMatrix untouched;
    untouched.setKey(10, 0, true);
    untouched.setKey(3, 8, true);
    for (uint8_t key : untouched.keys)
        EXPECT_EQ(key, 0);
}
