/*
 * Decodes each CPU I/O address into one of the four 8255 functions, stores written bytes in three
 * latches and builds each read from the latches or from live lines (VSYNC, tape level, PSG). Every
 * write to port C and every single-bit set goes through applyPortC, which drives the cassette, the
 * PSG bus and the keyboard row from the output halves only. The direction flags, where 1 means
 * input, gate both writes and reads. The CPU must put a value on port A before it sets the PSG
 * function in port C bits 7-6.
 */
#include "machine/ppi.h"

#include "machine/keyboard_matrix.h"
#include "machine/psg.h"
#include "storage/tape_deck.h"

#include <cstdio>

namespace {

enum PsgFunction : uint8_t { PSG_INACTIVE = 0, PSG_READ = 1, PSG_WRITE = 2, PSG_LATCH_ADDRESS = 3 };

// Fixed inputs of port B: distributor 7 (bits 3-1), 50 Hz (bit 4), printer busy (bit 6).
constexpr uint8_t PORT_B_STRAPS = 0x5E;

// Example: &F4xx gives 0x00 (port A), &F6xx gives 0x02 (port C), &F7xx gives 0x03 (control); an
// address with bit 11 set, such as &FCxx, gives 0x08 and falls to the default case.
uint8_t ppiFunction(uint16_t port) { return (port >> 8) & 0x0B; }

} // namespace

bool PPI::out(uint16_t port, uint8_t value)
{
    switch (ppiFunction(port)) {
    case 0:
        // A write to a port set as input is dropped, because reads of that port come from its
        // inputs, not the latch.
        if (!portAInput)
            latchA = value;
        return true;
    case 1:
        std::puts("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!! OUT F5");
        if (!portBInput)
            latchB = value;
        return true;
    case 2:
        // The latch is always stored; applyPortC ignores any half that is set as input.
        latchC = value;
        applyPortC();
        return true;
    case 3:
        writeControl(value);
        return true;
    default:
        return false;
    }
}

bool PPI::in(uint16_t port, uint8_t& value)
{
    switch (ppiFunction(port)) {
    case 0:
        value = readPortA();
        return true;
    case 1:
        value = readPortB();
        return true;
    case 2:
        value = readPortC();
        return true;
    case 3:
        std::puts("!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!! IN F7");
        // The control port is write only, so the read is not answered.
        return false;
    default:
        return false;
    }
}

void PPI::reset()
{
    // Every port starts as input, so the motor, PSG and keyboard stay untouched until a mode word
    // makes a half of C an output.
    portAInput = portBInput = portCUpperInput = portCLowerInput = 1;
    latchA = latchB = latchC = 0;
    cassetteOut = 0;
}

void PPI::tickMany(uint8_t count)
{
    for (uint8_t i = 0; i < count; ++i)
        tick();
}

void PPI::applyPortC()
{
    if (!portCUpperInput) {
        // cassetteOut is set before setMotor, so the next tick already records the new write bit;
        // for example latchC 0x30 turns the motor on and writes 1.
        cassetteOut = (latchC >> 5) & 1;
        tapeDeck->setMotor((latchC >> 4) & 1, cassetteOut);
        // Function 01 (read) does nothing here; readPortA serves it when port A is read.
        switch (latchC >> 6) {
        case PSG_WRITE:
            psg->writeSelected(latchA);
            break;
        case PSG_LATCH_ADDRESS:
            psg->latchAddress(latchA);
            break;
        default:
            break;
        }
    }
    if (!portCLowerInput)
        psg->keyboard->selectedRow = latchC & 15;
}

uint8_t PPI::readPortA()
{
    if (!portAInput)
        return latchA;
    // The PSG is read only while port A is an input and C bits 7-6 are 01; otherwise the bus
    // floats high.
    if ((latchC >> 6) == PSG_READ)
        return psg->readSelected();
    return 0xFF;
}

uint8_t PPI::readPortB() const
{
    if (!portBInput)
        return latchB;
    // Example: with VSYNC high and the tape level low this gives 0x5F; with a high tape level it
    // gives 0xDF.
    uint8_t value = PORT_B_STRAPS | (*vsync & 1);
    if (tapeDeck->inputLevel())
        value |= 0x80;
    return value;
}

uint8_t PPI::readPortC() const
{
    uint8_t value = latchC;
    if (portCUpperInput)
        value |= 0xF0;
    if (portCLowerInput)
        value |= 0x0F;
    return value;
}

void PPI::writeControl(uint8_t value)
{
    // Mode word: bit 0 sets the lower half of C, bit 1 port B, bit 3 the upper half of C and bit 4
    // port A, each 1 for input; the mode bits are ignored.
    if (value & 0x80) {
        latchA = latchB = latchC = 0;
        portCLowerInput = value & 1;
        portBInput = (value >> 1) & 1;
        portCUpperInput = (value >> 3) & 1;
        portAInput = (value >> 4) & 1;
        return;
    }
    // Bit set/reset: bits 3-1 choose the bit of C and bit 0 sets or clears it; 0x09 sets bit 4,
    // the motor.
    const uint8_t bit = (value >> 1) & 7;
    if (value & 1)
        latchC |= static_cast<uint8_t>(1u << bit);
    else
        latchC &= static_cast<uint8_t>(~(1u << bit));
    applyPortC();
}
