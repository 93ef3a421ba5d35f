/*
 * Carries out the bus functions that PPI calls: register 14 is routed to the keyboard row, and
 * numbers 16 and up are ignored.
 */
#include "machine/psg.h"

#include "machine/keyboard_matrix.h"

void PSG::writeSelected(uint8_t value)
{
    if (selectedRegister >= REGISTER_COUNT)
        return;
    if (selectedRegister == KEYBOARD_REGISTER)
        keyboard->selectedRow = value & 15;
    else
        registers[selectedRegister] = value;
}

uint8_t PSG::readSelected()
{
    if (selectedRegister >= REGISTER_COUNT)
        return 0xFF;
    // Reading the keyboard register scans the selected row.
    if (selectedRegister == KEYBOARD_REGISTER)
        return keyboard->scanSelectedRow();
    return registers[selectedRegister];
}
