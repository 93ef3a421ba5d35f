// The CPC keyboard matrix: 10 rows of 8 keys (joystick included).
//
// The PPI selects a row through the low four bits of port C (or through a
// write of sound-chip register 14) and the CPU reads it back through sound-chip
// register 14, one bit per key, active low: 0xFF with no key down.
//
// Each key is one byte, keys[row * 8 + bit]: a pressed key holds its bit mask
// (1 << bit), a released key 0, so a row reads back as the NOT of the OR of
// its eight bytes. The host key handling and the auto-typer write the bytes
// directly. Rows 10 to 15 can be selected, as on the real machine, but no key
// lives there: they read 0xFF (nothing pressed).
//
// Every read of a row through the sound chip counts in rowReads, so that the
// auto-typer and the host keys can tell how often the CPC has scanned its
// keys since they pressed or released them.
#pragma once

#include <cstdint>

class KeyboardMatrix {
public:
    static constexpr uint8_t ROWS = 10;
    static constexpr uint8_t KEY_COUNT = ROWS * 8;

    uint8_t selectedRow = 0;
    uint8_t keys[KEY_COUNT] = {};
    // Reads of each row by the CPU; wraps around.
    uint32_t rowReads[ROWS] = {};

    // The row reads of a moment, to count the scans made since.
    struct ScanMark {
        uint32_t rowReads[ROWS] = {};
    };
    ScanMark scanMark() const;
    // Whole scans of the matrix since the mark: the fewest reads of a row.
    uint32_t scansSince(const ScanMark& mark) const;

    // Presses or releases the key at (row, bit); positions outside the
    // matrix are ignored.
    void setKey(uint8_t row, uint8_t bit, bool pressed);
    void releaseAll();

    // The selected row as register 14 reads it: active low, 0xFF for the
    // rows without keys.
    uint8_t readSelectedRow() const;
    // The same read made by the CPU, counted in rowReads.
    uint8_t scanSelectedRow();
};
