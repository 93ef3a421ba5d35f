/*
 * Checks the controller's port decoding, its main status register through the phases of a command,
 * the motor port, the sense commands, seek limits, specify, and how status polls delay data bytes,
 * using FdcRig under the name Controller.
 */
#include "storage/fdc.h"

#include <gtest/gtest.h>

#include "storage/disk_drive.h"
#include "support/dsk_builder.h"
#include "support/fdc_port.h"
#include "support/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

using Controller = FdcRig;

// Writes a data-format image to disk.dsk in a fresh temporary folder named after the test and
// returns its path.
std::string diskPath(const std::string& test, bool extended, uint8_t tracks, uint8_t sides)
{
    return DskBuilder::dataFormat(extended, tracks, sides).write(makeTempFolder(test) + "/disk.dsk");
}

} // namespace

TEST(Fdc, StatusAfterResetShowsTheControllerReady)
{
    Controller c;
    // A command byte sent just before reset: reset must drop the partial command.
    c.fdc.out(0xFB7F, 0x03);
    c.fdc.reset();
    EXPECT_EQ(c.port.status(), 0x80);
}

TEST(Fdc, StatusFollowsThePhases)
{
    Controller c;
    ASSERT_TRUE(c.drives[0].insert(diskPath("fdc-phases", true, 2, 1)));
    // The first command byte sets the busy bit while the controller still asks for bytes.
    c.fdc.out(0xFB7F, 0x46);
    EXPECT_EQ(c.port.status(), 0x90);
    for (uint8_t b : {0x00, 0x00, 0x00, 0xC1, 0x02, 0xC1, 0x2A, 0xFF})
        c.fdc.out(0xFB7F, b);
    // After the last parameter the controller is executing and asks for nothing.
    EXPECT_EQ(c.port.status(), 0x70);
    c.port.wait(30);
    // After 30 ticks the first data byte waits to be read.
    EXPECT_EQ(c.port.status(), 0xF0);
    for (int i = 0; i < 512; ++i)
        c.port.readData();
    c.port.wait(1);
    // With the sector read, the result phase offers its bytes.
    EXPECT_EQ(c.port.status(), 0xD0);
}

TEST(Fdc, PortsDecodeOnlyAddressBitsTenEightSevenAndZero)
{
    struct Case {
        uint16_t port;
        bool answersIn;
        bool takesOut;
    };
    // Only address bits 10, 8, 7 and 0 count. Bit 10 or bit 7 set ignores the port; bit 8 clear is
    // the motor port, which takes writes only; bit 8 set with bit 0 clear is the status register,
    // which answers reads only.
    const Case cases[] = {
        {0xFB7E, true, false}, {0xFB7F, true, true}, {0xFA7E, false, true}, {0x0100, true, false},
        {0x0101, true, true},  {0x0000, false, true}, {0xFF7F, false, false}, {0xFBFF, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.port);
        FDC fdc;
        uint8_t value = 0;
        EXPECT_EQ(fdc.in(c.port, value), c.answersIn);
        EXPECT_EQ(fdc.out(c.port, 0x08), c.takesOut);
    }
}

TEST(Fdc, MotorPortSetsTheMotorFlag)
{
    FDC fdc;
    // 1 sets the flag; 3 clears it.
    fdc.out(0xFA7E, 1);
    EXPECT_TRUE(fdc.motorOn);
    fdc.out(0xFA7E, 3);
    EXPECT_FALSE(fdc.motorOn);
}

TEST(Fdc, InvalidCommandCodesAnswerOneResultByte)
{
    // Each rejected code answers 0x80 alone and leaves the controller idle.
    for (uint8_t code : {0x00, 0x01, 0x0B, 0x0E, 0x10, 0x12, 0x18, 0x1A, 0x1C, 0x1E, 0x1F, 0xFF}) {
        SCOPED_TRACE(int(code));
        Controller c;
        EXPECT_EQ(c.port.run({code}).results, Bytes{0x80});
        EXPECT_EQ(c.port.status(), 0x80);
    }
}

TEST(Fdc, SenseInterruptReportsSeekEndsThenReadyChangesThenNothing)
{
    Controller c;
    // The motor is turned on before the seek; the ready changes reported below follow it.
    c.fdc.out(0xFA7E, 1);
    EXPECT_TRUE(c.port.run({0x0F, 0x00, 0x11}).results.empty());
    // The seek end comes first, with drive 0's cylinder 0x11.
    EXPECT_EQ(c.port.run({0x08}).results, (Bytes{0x20, 0x11}));
    // Then one report each for drives 1, 2 and 3, then 0x80 once nothing is left.
    EXPECT_EQ(c.port.run({0x08}).results, (Bytes{0xC1, 0x00}));
    EXPECT_EQ(c.port.run({0x08}).results, (Bytes{0xC2, 0x00}));
    EXPECT_EQ(c.port.run({0x08}).results, (Bytes{0xC3, 0x00}));
    EXPECT_EQ(c.port.run({0x08}).results, Bytes{0x80});
}

TEST(Fdc, SeekStopsAtTheLastCylinderOfTheImage)
{
    Controller c;
    ASSERT_TRUE(c.drives[0].insert(diskPath("fdc-seek", true, 40, 1)));
    // Seeking cylinder 40 on a 40-track image stops at 39.
    c.port.run({0x0F, 0x00, 40});
    EXPECT_EQ(c.port.run({0x08}).results, (Bytes{0x20, 39}));
    // Drive 1 holds no disk, yet its seek reaches cylinder 20.
    c.port.run({0x0F, 0x01, 20});
    EXPECT_EQ(c.port.run({0x08}).results, (Bytes{0x21, 20}));
    c.port.run({0x07, 0x01});
    // Drive 1 shows as seeking until a sense interrupt takes its report.
    EXPECT_EQ(c.port.status(), 0x82);
    EXPECT_EQ(c.port.run({0x08}).results, (Bytes{0x21, 0}));
    EXPECT_EQ(c.port.status(), 0x80);
}

TEST(Fdc, SenseDriveStatusReportsTheDrive)
{
    struct Case {
        const char* name;
        bool image;
        uint8_t sides;
        bool protect;
        uint8_t cylinder;
        uint8_t unitByte;
        uint8_t st3;
    };
    const Case cases[] = {
        {"protected single-sided on cylinder 0", true, 1, true, 0, 0x01, 0x71},
        {"double-sided head 1 away from cylinder 0", true, 2, false, 5, 0x04, 0x2C},
        {"no disk", false, 1, false, 0, 0x03, 0x83},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        Controller c;
        // The drive is the unit byte's low two bits; bit 2 may select head 1.
        const uint8_t u = t.unitByte & 3;
        if (t.image) {
            ASSERT_TRUE(c.drives[u].insert(diskPath("fdc-st3", false, 10, t.sides)));
            c.drives[u].image->writeProtected = t.protect;
        }
        // Seeks the case's cylinder, then clears the seek report before asking for ST3.
        c.port.run({0x0F, u, t.cylinder});
        c.port.run({0x08});
        EXPECT_EQ(c.port.run({0x04, t.unitByte}).results, Bytes{t.st3});
    }
}

TEST(Fdc, SpecifyTakesItsParametersAndAnswersNothing)
{
    Controller c;
    const FdcCommandResult result = c.port.run({0x03, 0xA1, 0x03});
    EXPECT_TRUE(result.results.empty());
    EXPECT_EQ(c.port.status(), 0x80);
}

TEST(Fdc, StatusPolledWhileReadyDelaysTheNextByte)
{
    Controller c;
    ASSERT_TRUE(c.drives[0].insert(diskPath("fdc-poll", true, 2, 1)));
    for (uint8_t b : {0x46, 0x00, 0x00, 0x00, 0xC1, 0x02, 0xC1, 0x2A, 0xFF})
        c.fdc.out(0xFB7F, b);
    // Counts ticks until bit 7 of the status register is set.
    auto waitForRqm = [&] {
        uint32_t waited = 0;
        uint8_t value = 0;
        while (c.fdc.in(0xFB7E, value), (value & 0x80) == 0) {
            c.fdc.tickMany(1);
            ++waited;
        }
        return waited;
    };
    // The IN that reads the byte takes a microsecond before the next poll.
    auto readByte = [&] {
        c.port.readData();
        c.fdc.tickMany(1);
        return 1u;
    };
    EXPECT_EQ(waitForRqm(), 26u);
    EXPECT_EQ(readByte() + waitForRqm(), 26u);
    uint8_t value = 0;
    c.fdc.in(0xFB7E, value);
    c.fdc.in(0xFB7E, value);
    // Each of the two extra polls made while a byte was ready delays the next byte by 26 ticks.
    EXPECT_EQ(readByte() + waitForRqm(), 26u + 52u);
}

TEST(Fdc, DataRegisterReadsFFOutsideResultsAndReadTransfers)
{
    Controller c;
    EXPECT_EQ(c.port.readData(), 0xFF);
    // Mid-command, with only the seek's code sent, the data register still reads 0xFF.
    c.fdc.out(0xFB7F, 0x0F);
    EXPECT_EQ(c.port.readData(), 0xFF);
}
