// The keyboard scan the CPC's firmware makes once per frame, for tests that
// drive the auto-typer without the firmware: rows selected and read through
// the sound chip's register, as the CPU reads them.
#pragma once

#include "machine/keyboard_matrix.h"

// A read of one row alone.
inline void scanRow(KeyboardMatrix& keyboard, uint8_t row)
{
    const uint8_t selected = keyboard.selectedRow;
    keyboard.selectedRow = row;
    keyboard.scanSelectedRow();
    keyboard.selectedRow = selected;
}

// Every row read once.
inline void scanKeyboard(KeyboardMatrix& keyboard)
{
    for (uint8_t row = 0; row < KeyboardMatrix::ROWS; ++row)
        scanRow(keyboard, row);
}
