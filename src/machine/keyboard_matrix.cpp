/*
 * Keeps one byte per key, reads the selected row back active low from those bytes, and counts the
 * CPU's reads per row so that scansSince can compare them with a mark taken earlier.
 */
#include "machine/keyboard_matrix.h"

#include <algorithm>
#include <iterator>

void KeyboardMatrix::setKey(uint8_t row, uint8_t bit, bool pressed)
{
    if (row >= ROWS || bit > 7)
        return;
    keys[row * 8 + bit] = pressed ? static_cast<uint8_t>(1u << bit) : 0;
}

void KeyboardMatrix::releaseAll()
{
    std::fill(std::begin(keys), std::end(keys), uint8_t{0});
}

uint8_t KeyboardMatrix::readSelectedRow() const
{
    const uint8_t row = selectedRow & 15;
    if (row >= ROWS)
        return 0xFF;
    uint8_t down = 0;
    for (uint8_t bit = 0; bit < 8; ++bit)
        down |= keys[row * 8 + bit];
    return static_cast<uint8_t>(~down);
}

uint8_t KeyboardMatrix::scanSelectedRow()
{
    const uint8_t row = selectedRow & 15;
    // Rows 10-15 have no counter, so their reads count as no scan.
    if (row < ROWS)
        ++rowReads[row];
    return readSelectedRow();
}

KeyboardMatrix::ScanMark KeyboardMatrix::scanMark() const
{
    ScanMark mark;
    std::copy(std::begin(rowReads), std::end(rowReads), mark.rowReads);
    return mark;
}

uint32_t KeyboardMatrix::scansSince(const ScanMark& mark) const
{
    uint32_t scans = UINT32_MAX;
    for (uint8_t row = 0; row < ROWS; ++row)
        scans = std::min(scans, rowReads[row] - mark.rowReads[row]);
    return scans;
}
