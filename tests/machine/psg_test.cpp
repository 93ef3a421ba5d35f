/*
 * Exercises the PSG's address latch and register file on their own. latchAddress picks a register,
 * and writeSelected and readSelected act on it. Register 14 is routed to the keyboard matrix row
 * instead of being stored, and selections above 15 touch nothing.
 */
#include "machine/psg.h"

#include "machine/keyboard_matrix.h"

#include <gtest/gtest.h>

TEST(PSG, RegistersStoreAndReadBackExceptTheKeyboardPort)
{
    KeyboardMatrix keyboard;
    PSG psg(&keyboard);
    for (uint8_t r = 0; r < 16; ++r) {
        psg.latchAddress(r);
        psg.writeSelected(static_cast<uint8_t>(0xA0 + r));
    }
    for (uint8_t r = 0; r < 16; ++r) {
        if (r == 14)
            continue;
        psg.latchAddress(r);
        EXPECT_EQ(psg.readSelected(), 0xA0 + r) << "register " << int(r);
    }
    EXPECT_EQ(psg.registers[14], 0);
    // Register 14 was written 0xAE (0xA0 + 14), and only its low four bits, 14, became the row.
    EXPECT_EQ(keyboard.selectedRow, 0xAE & 15);
}

TEST(PSG, KeyboardRegisterSelectsAndReadsRow)
{
    KeyboardMatrix keyboard;
    PSG psg(&keyboard);
    keyboard.setKey(5, 7, true);
    psg.latchAddress(14);
    psg.writeSelected(0xF5);  // only the low four bits select the row
    EXPECT_EQ(keyboard.selectedRow, 5);
    // The pressed key pulls bit 7 of row 5 low, giving 0x7F. Row 12 has no key set and reads 0xFF.
    EXPECT_EQ(psg.readSelected(), 0x7F);
    psg.writeSelected(12);
    EXPECT_EQ(psg.readSelected(), 0xFF);
}

TEST(PSG, RegistersAboveFifteenAreNeitherWrittenNorReadOutside)
{
    const uint8_t selections[] = {16, 20, 0x7F, 0xFF};
    KeyboardMatrix keyboard;
    PSG psg(&keyboard);
    for (uint8_t selection : selections) {
        psg.latchAddress(selection);
        EXPECT_EQ(psg.selectedRegister, selection);
        psg.writeSelected(0x55);
        EXPECT_EQ(psg.readSelected(), 0xFF) << "register " << int(selection);
    }
    for (uint8_t r : psg.registers)
        EXPECT_EQ(r, 0);
    // The dropped writes leave the keyboard row unselected as well.
    EXPECT_EQ(keyboard.selectedRow, 0);
}
