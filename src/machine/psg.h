// The sound chip (AY-3-8912) as the CPU sees it: a file of 16 registers.
//
// The CPU never reaches the chip directly. It puts a value on PPI port A and
// then drives the chip's bus lines BDIR/BC1 with port C bits 7-6:
//   00 inactive, 01 read the selected register onto port A,
//   10 write port A into the selected register, 11 latch port A as the
//   register number.
// No sound is generated; registers are only stored and read back. The one
// register with an effect is 14, the chip's I/O port A, which on the CPC is
// wired to the keyboard: writing it selects a keyboard row, reading it gives
// that row's keys, active low. The latched register number keeps all 8 bits,
// so numbers above 15 can be selected: writes to them are dropped and reads
// give 0xFF (the data bus floats high).
#pragma once

#include <cstdint>

class KeyboardMatrix;

class PSG {
public:
    static constexpr uint8_t REGISTER_COUNT = 16;
    static constexpr uint8_t KEYBOARD_REGISTER = 14;

    explicit PSG(KeyboardMatrix* keyboard) : keyboard(keyboard) {}

    KeyboardMatrix* keyboard;
    uint8_t registers[REGISTER_COUNT] = {};
    uint8_t selectedRegister = 0;

    void latchAddress(uint8_t value) { selectedRegister = value; }
    void writeSelected(uint8_t value);
    // A CPU read: a keyboard row read counts as scanned.
    uint8_t readSelected();
};
