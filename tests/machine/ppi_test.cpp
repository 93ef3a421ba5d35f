/*
 * Drives the PPI through its ports the way firmware would, and checks what reaches the PSG, the
 * keyboard matrix, the tape deck and the PPI's own latches. PpiRig wires one of each together and
 * wraps every port access in a check that the PPI claimed it. readRegister and writeRegister
 * replay the sound chip handshake using port A and the top bits of port C. Control words go to
 * 0xF7xx: the tests show that 0x82 leaves port B as the only input, while 0x92 makes ports A and B
 * inputs. A new control word clears the latches, so the helpers end by writing 0x82 again.
 */
#include "machine/ppi.h"

#include "machine/keyboard_matrix.h"
#include "machine/psg.h"
#include "storage/tape_deck.h"

#include <gtest/gtest.h>

namespace {

struct PpiRig {
    uint8_t vsync = 0;
    KeyboardMatrix keyboard;
    PSG psg{&keyboard};
    TapeDeck deck;
    // Members are built in declaration order, so vsync, keyboard, psg and deck exist before the
    // PPI gets pointers to them. A copied rig would still point into the original.
    PPI ppi{&vsync, &psg, &deck};

    PpiRig() { ppi.reset(); }

    void out(uint16_t port, uint8_t value) { EXPECT_TRUE(ppi.out(port, value)); }
    uint8_t in(uint16_t port)
    {
        // Starting at 0x11 means a read that never stores a byte shows up as 0x11, and cannot pass
        // as an expected 0x00 or 0xFF.
        uint8_t value = 0x11;
        EXPECT_TRUE(ppi.in(port, value));
        return value;
    }

    // What the firmware does: port A out, select a register, then read it.
    uint8_t readRegister(uint8_t reg)
    {
        // Port A, as an output, holds the register number. The 0xC0 then 0x00 pulse on port C
        // latches it as the PSG address.
        out(0xF782, 0x82);
        out(0xF400, reg);
        out(0xF600, 0xC0);
        out(0xF600, 0x00);
        // Port A must become an input before the 0x40 read function, or the read returns the latch
        // instead of the chip's byte.
        out(0xF792, 0x92);
        out(0xF600, 0x40);
        const uint8_t value = in(0xF400);
        // This mode write also zeroes the latches, so every helper call starts from the same
        // state.
        out(0xF782, 0x82);
        return value;
    }

    void writeRegister(uint8_t reg, uint8_t value)
    {
        out(0xF782, 0x82);
        out(0xF400, reg);
        out(0xF600, 0xC0);
        out(0xF600, 0x00);
        // Unlike readRegister, port A stays an output here, and function 0x80 stores its latch
        // into the selected register.
        out(0xF400, value);
        out(0xF600, 0x80);
        out(0xF600, 0x00);
    }
};

} // namespace

// Bits 9 and 8 of the high byte pick the port, and bit 11 must be clear. 0xF5FF and 0x0100 both
// have 01 there and are port B, while 0xFB00 has bit 11 set and is refused. Reads of the control
// port at 0xF7xx are not claimed.
TEST(PPI, DecodesItsFourPortsOnlyWithAddressBit11Clear)
{
    const struct {
        uint16_t port;
        bool outClaimed;
        bool inClaimed;
    } cases[] = {
        {0xF400, true, true}, {0xF5FF, true, true}, {0xF612, true, true}, {0xF700, true, false},
        {0xF000, true, true}, {0x0100, true, true}, {0xFF00, false, false}, {0xF800, false, false},
        {0xFB00, false, false},
    };
    PpiRig rig;
    for (const auto& c : cases) {
        uint8_t value = 0;
        EXPECT_EQ(rig.ppi.in(c.port, value), c.inClaimed) << std::hex << c.port;
        EXPECT_EQ(rig.ppi.out(c.port, 0x82), c.outClaimed) << std::hex << c.port;
    }
}

TEST(PPI, ResetMakesEveryPortAnInputWithClearLatches)
{
    PpiRig rig;
    rig.out(0xF782, 0x82);
    rig.out(0xF400, 0x12);
    rig.out(0xF634, 0x34);
    // Resetting after writes shows that reset clears this state, rather than the test relying on a
    // fresh rig.
    rig.ppi.reset();
    EXPECT_EQ(rig.ppi.portAInput, 1);
    EXPECT_EQ(rig.ppi.portBInput, 1);
    EXPECT_EQ(rig.ppi.portCUpperInput, 1);
    EXPECT_EQ(rig.ppi.portCLowerInput, 1);
    EXPECT_EQ(rig.ppi.latchA, 0);
    EXPECT_EQ(rig.ppi.latchC, 0);
    EXPECT_EQ(rig.ppi.cassetteOut, 0);
}

// A pressed key pulls its bit low, so row 8 with bit 3 pressed reads 0xF7. Function 0xC0 latches
// register 14, 0x92 turns port A into an input while port C stays an output, and 0x48 reads
// register 14 with row 8 in the low nibble.
TEST(PPI, KeyboardRowIsReadThroughRegister14)
{
    PpiRig rig;
    rig.keyboard.setKey(8, 3, true);
    rig.out(0xF782, 0x82);
    rig.out(0xF40E, 0x0E);
    rig.out(0xF6C0, 0xC0);
    rig.out(0xF792, 0x92);
    EXPECT_EQ(rig.ppi.portCUpperInput, 0);
    rig.out(0xF648, 0x48);
    EXPECT_EQ(rig.keyboard.selectedRow, 8);
    EXPECT_EQ(rig.in(0xF400), 0xF7);
    // Row 0 has no key pressed, so the same read gives 0xFF.
    rig.out(0xF640, 0x40);
    EXPECT_EQ(rig.in(0xF400), 0xFF);
}

TEST(PPI, KeyboardRowsWithoutKeysReadReleased)
{
    PpiRig rig;
    for (uint8_t& key : rig.keyboard.keys)
        key = 0xFF;
    rig.out(0xF782, 0x82);
    rig.out(0xF40E, 0x0E);
    rig.out(0xF6C0, 0xC0);
    rig.out(0xF792, 0x92);
    // Every stored byte is 0xFF, yet rows 10 to 15 still read 0xFF while row 9 reads 0x00, so the
    // high rows take nothing from the stored bytes.
    for (uint8_t row = 10; row < 16; ++row) {
        rig.out(0xF600, static_cast<uint8_t>(0x40 | row));
        EXPECT_EQ(rig.in(0xF400), 0xFF) << "row " << int(row);
    }
    rig.out(0xF649, 0x49);
    EXPECT_EQ(rig.in(0xF400), 0x00);
}

// With port A an input, functions 0x00, 0x80 and 0xC0 read 0xFF even though register 3 holds 0x00.
// Once 0x82 makes port A an output, a read returns its latch, 0xA5.
TEST(PPI, PortAReadsFloatHighOutsideTheSoundChipReadFunction)
{
    const uint8_t functions[] = {0x00, 0x80, 0xC0};
    PpiRig rig;
    rig.writeRegister(3, 0x00);
    rig.out(0xF792, 0x92);
    for (uint8_t function : functions) {
        rig.out(0xF600, function);
        EXPECT_EQ(rig.in(0xF400), 0xFF) << std::hex << int(function);
    }
    rig.out(0xF782, 0x82);
    rig.out(0xF4A5, 0xA5);
    EXPECT_EQ(rig.in(0xF400), 0xA5);
}

TEST(PPI, SoundChipRegistersWrittenAndReadThroughPorts)
{
    PpiRig rig;
    rig.writeRegister(15, 0x3C);
    rig.writeRegister(7, 0x38);
    EXPECT_EQ(rig.psg.registers[15], 0x3C);
    // readRegister changes mode and clears the latches between calls, yet the PSG keeps both
    // values.
    EXPECT_EQ(rig.readRegister(15), 0x3C);
    EXPECT_EQ(rig.readRegister(7), 0x38);

    // Register 14 sets the row, but the low half of port C sets it again.
    rig.writeRegister(14, 0x05);
    EXPECT_EQ(rig.psg.registers[14], 0);
    EXPECT_EQ(rig.keyboard.selectedRow, 0);
}

TEST(PPI, SoundChipRegistersAboveFifteenChangeNothing)
{
    const uint8_t selections[] = {16, 20, 0x80, 0xFF};
    PpiRig rig;
    for (uint8_t selection : selections) {
        rig.writeRegister(selection, 0x77);
        // The PSG keeps the full selection, but writes are dropped and reads give 0xFF. The final
        // loop checks that none of registers 0 to 15 changed.
        EXPECT_EQ(rig.psg.selectedRegister, selection);
        EXPECT_EQ(rig.readRegister(selection), 0xFF);
    }
    for (uint8_t r : rig.psg.registers)
        EXPECT_EQ(r, 0);
}

TEST(PPI, PortBReadsStrapsVsyncAndCassette)
{
    PpiRig rig;
    // Bit 0 follows the vsync flag, turning 0x5E into 0x5F. As an output, port B reads back its
    // latch.
    EXPECT_EQ(rig.in(0xF500), 0x5E);
    rig.vsync = 1;
    EXPECT_EQ(rig.in(0xF500), 0x5F);

    rig.out(0xF780, 0x80);  // port B an output
    rig.out(0xF5AB, 0xAB);
    EXPECT_EQ(rig.in(0xF500), 0xAB);
}

TEST(PPI, PortBWriteIsLatchedOnlyAsAnOutput)
{
    PpiRig rig;
    rig.out(0xF782, 0x82);
    // Under 0x82 port B is an input, so this write is dropped; after 0x80 the same write is
    // latched.
    rig.out(0xF512, 0x12);
    EXPECT_EQ(rig.ppi.latchB, 0);
    rig.out(0xF780, 0x80);
    rig.out(0xF512, 0x12);
    EXPECT_EQ(rig.ppi.latchB, 0x12);
}

TEST(PPI, PortCWritesDriveMotorWriteBitAndRow)
{
    PpiRig rig;
    rig.out(0xF782, 0x82);
    // 0x36 takes effect at once: bit 4 starts the motor, bit 5 sets the cassette output, and the
    // low nibble selects row 6.
    rig.out(0xF636, 0x36);
    EXPECT_TRUE(rig.deck.motor);
    EXPECT_EQ(rig.ppi.cassetteOut, 1);
    EXPECT_EQ(rig.keyboard.selectedRow, 6);

    // A control write with bit 7 clear changes one port C bit, where bits 3 to 1 give its number
    // and bit 0 its new value.
    rig.out(0xF709, 0x09);  // bit set/reset: bit 4 set
    EXPECT_TRUE(rig.deck.motor);
    rig.out(0xF708, 0x08);
    EXPECT_FALSE(rig.deck.motor);
    rig.out(0xF70A, 0x0A);  // bit 5 clear
    EXPECT_EQ(rig.ppi.cassetteOut, 0);
    rig.out(0xF70B, 0x0B);
    EXPECT_EQ(rig.ppi.cassetteOut, 1);
    // Latch C traced: 0x36, then bit 4 cleared gives 0x26, bit 5 cleared gives 0x06, and bit 5 set
    // again gives 0x26.
    EXPECT_EQ(rig.ppi.latchC, 0x26);
}

TEST(PPI, PortCInputHalvesApplyNothing)
{
    PpiRig rig;
    rig.out(0xF799, 0x99);  // A, C upper and C lower inputs
    rig.out(0xF61B, 0x1B);
    EXPECT_FALSE(rig.deck.motor);
    EXPECT_EQ(rig.keyboard.selectedRow, 0);
    // Input halves neither drive the motor nor select a row, and they read as 0xFF.
    EXPECT_EQ(rig.in(0xF600), 0xFF);

    rig.out(0xF791, 0x91);  // C upper an output only
    rig.out(0xF61B, 0x1B);
    EXPECT_TRUE(rig.deck.motor);
    EXPECT_EQ(rig.keyboard.selectedRow, 0);
    // The upper nibble 1 comes from the latch of 0x1B, while the input lower nibble reads high.
    EXPECT_EQ(rig.in(0xF600), 0x1F);
    rig.out(0xF782, 0x82);
    rig.out(0xF63B, 0x3B);
    EXPECT_EQ(rig.in(0xF600), 0x3B);
}

TEST(PPI, ModeWordClearsLatchesButKeepsWhatPortCApplied)
{
    PpiRig rig;
    rig.writeRegister(2, 0x44);
    rig.out(0xF400, 0x99);
    rig.out(0xF615, 0x15);
    ASSERT_TRUE(rig.deck.motor);
    // The mode word zeroes latches A, B and C. The motor stays on, row 5 from 0x15 stays selected,
    // and PSG register 2 is kept.
    rig.out(0xF782, 0x82);
    EXPECT_EQ(rig.ppi.latchA, 0);
    EXPECT_EQ(rig.ppi.latchB, 0);
    EXPECT_EQ(rig.ppi.latchC, 0);
    EXPECT_TRUE(rig.deck.motor);
    EXPECT_EQ(rig.keyboard.selectedRow, 5);
    EXPECT_EQ(rig.psg.registers[2], 0x44);
}

TEST(PPI, ConsoleLinesOnPortBWriteAndControlRead)
{
    PpiRig rig;
    testing::internal::CaptureStdout();
    // The write to port B while it is an input and the refused control read each print one line.
    // The port A write and the port B read print nothing, and the refused read leaves value at
    // 0x42.
    rig.out(0xF500, 0);
    uint8_t value = 0x42;
    EXPECT_FALSE(rig.ppi.in(0xF700, value));
    EXPECT_EQ(value, 0x42);
    rig.out(0xF400, 0);
    rig.in(0xF500);
    std::fflush(stdout);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!! OUT F5\n"
              "!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!!! IN F7\n");
}
