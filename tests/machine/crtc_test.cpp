/*
 * Tests the CRTC emulation inside a video-system harness that steps the chip, gate array, monitor
 * and memory together. It covers register masking and port reads, sync widths from R3 with the
 * monitor's hsync delay and lock, interrupts every 52 lines and their relation to VSYNC, and the
 * drawn picture in each mode against published bit orders. It also covers mid-frame changes to
 * mode and start address, edge values of R6, R7 and R8, reset, and a row-repeat effect made by
 * writing R1. Registers are set by out() to 0xBC00 to select and 0xBD00 to write, time advances
 * through tick() and runFrames(), and the results are read from CRTC fields or rendered pixels.
 */
#include "machine/crtc.h"

#include "support/video_system.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Bit n of byte, as 0 or 1.
uint8_t bit(uint8_t byte, int n) { return (byte >> n) & 1; }

// The pen of host pixel x (0-7) of a video byte, from the published bit orders.
uint8_t publishedPen(uint8_t mode, uint8_t byte, int x)
{
    switch (mode) {
    case 0:
        return x < 4 ? bit(byte, 7) | bit(byte, 3) << 1 | bit(byte, 5) << 2 | bit(byte, 1) << 3
                     : bit(byte, 6) | bit(byte, 2) << 1 | bit(byte, 4) << 2 | bit(byte, 0) << 3;
    case 1:
        return bit(byte, 7 - x / 2) | bit(byte, 3 - x / 2) << 1;
    default:
        return bit(byte, 7 - x);
    }
}

// Varies with the address so misplaced bytes show. The address >> 8 term keeps bytes 256 apart
// different, since address * 7 alone repeats every 256.
uint8_t patternByte(uint16_t address) { return static_cast<uint8_t>(address * 7 + (address >> 8) + 0x35); }

// 5 is odd, so pen * 5 is distinct modulo 32 and pens 0 to 15 get sixteen different inks, e.g. pen
// 7 gives 38 & 31 = 6.
uint8_t inkOf(uint8_t pen) { return static_cast<uint8_t>((pen * 5 + 3) & 31); }

// Ticks until the CRTC's character counter and raster are where asked, on display row 2.
void tickTo(VideoSystem& v, uint8_t character)
{
    // Steps one tick at a time until row 2, raster 3 and the requested character are all reached.
    while (!(v.crtc.rowCounter == 2 && v.crtc.rasterCounter == 3 && v.crtc.characterCounter == character))
        v.tick(1);
}

} // namespace

TEST(CRTC, RegistersAreStoredMasked)
{
    VideoSystem v;
    // Writing 0xFF to each of the 18 registers leaves exactly that register's mask stored.
    for (uint8_t r = 0; r < 18; ++r) {
        v.out(0xBC00, r);
        v.out(0xBD00, 0xFF);
        EXPECT_EQ(v.crtc.registers[r], CRTC_REGISTER_MASKS[r]) << "R" << int(r);
    }
}

TEST(CRTC, PortReadsAndOutOfRangeRegisters)
{
    VideoSystem v;
    uint8_t before[18];
    std::copy(std::begin(v.crtc.registers), std::end(v.crtc.registers), before);
    // Register 18 is out of range, so a write after selecting it must leave every register
    // unchanged.
    v.out(0xBC00, 18);
    v.out(0xBD00, 0x55);
    EXPECT_TRUE(std::equal(std::begin(before), std::end(before), v.crtc.registers));

    // Only 0xBF00 reads back. R12 gives 0x30, the high byte of the 0x3000 start address that reset
    // sets. R0, R9 and the nonexistent R200 read 0, and the other three ports read 0xFF.
    const struct {
        uint16_t port;
        uint8_t selected, expected;
    } cases[] = {
        {0xBF00, 12, 0x30}, {0xBF00, 0, 0x00}, {0xBF00, 9, 0x00}, {0xBF00, 200, 0x00},
        {0xBE00, 12, 0xFF}, {0xBC00, 12, 0xFF}, {0xBD00, 12, 0xFF},
    };
    for (const auto& c : cases) {
        v.out(0xBC00, c.selected);
        EXPECT_EQ(v.in(c.port), c.expected) << std::hex << c.port << " R" << std::dec << int(c.selected);
    }
}

TEST(CRTC, SyncWidthsAndMonitorHsyncDelayFollowR3)
{
    // R3's low nibble is the hsync width and its high nibble the vsync lines, with 0 meaning 16:
    // 0x2F gives 15 characters and 2 lines. The delay is the width minus 2, capped at 4, and width
    // 1 wraps to 255.
    const struct {
        uint8_t r3;
        int hsyncCharacters, vsyncLines;
        uint8_t delay;
    } cases[] = {
        {0x8E, 14, 8, 4}, {0x00, 16, 16, 4}, {0x81, 1, 8, 255}, {0x82, 2, 8, 0}, {0x83, 3, 8, 1},
        {0x84, 4, 8, 2},  {0x85, 5, 8, 3},  {0x86, 6, 8, 4},  {0x2F, 15, 2, 4},
    };
    for (const auto& c : cases) {
        VideoSystem v;
        v.out(0xBC00, 3);
        v.out(0xBD00, c.r3);
        EXPECT_EQ(v.monitor.hsyncDelay, c.delay) << std::hex << int(c.r3);
        int hsyncRun = 0, longestHsync = 0, vsyncMicros = 0;
        bool vsyncSeen = false;
        // One tick is one character, so the longest hsync run counts characters. VSYNC is only
        // counted in the second frame, at 64 ticks per line, so the start-up frame cannot cut it
        // short.
        for (int t = 0; t < 2 * VideoSystem::FRAME_MICROS; ++t) {
            v.tick(1);
            hsyncRun = v.crtc.hsync ? hsyncRun + 1 : 0;
            longestHsync = std::max(longestHsync, hsyncRun);
            if (v.crtc.vsync && t >= VideoSystem::FRAME_MICROS) {
                vsyncSeen = true;
                ++vsyncMicros;
            }
        }
        EXPECT_TRUE(vsyncSeen);
        EXPECT_EQ(longestHsync, c.hsyncCharacters) << std::hex << int(c.r3);
        EXPECT_EQ(vsyncMicros, c.vsyncLines * 64) << std::hex << int(c.r3);
    }
}

TEST(CRTC, R0LocksTheMonitorHsyncOnlyNearTheStandardTotal)
{
    const struct {
        uint8_t r0;
        bool locked;
    } cases[] = {{61, false}, {62, true}, {63, true}, {64, true}, {65, false}, {0, false}};
    VideoSystem v;
    for (const auto& c : cases) {
        v.out(0xBC00, 0);
        v.out(0xBD00, c.r0);
        EXPECT_EQ(v.monitor.hsyncLocked, c.locked) << int(c.r0);
    }
}

TEST(CRTC, StandardFrameRaisesAnInterruptEvery52Lines)
{
    VideoSystem v;
    // Two frames let the timing settle before interrupts are counted.
    v.runFrames(2);
    v.cpu.interruptRequest = 0;
    std::vector<int> at;
    int vsyncStart = -1;
    for (int t = 0; t < 3 * VideoSystem::FRAME_MICROS; ++t) {
        const uint8_t vsync = v.crtc.vsync;
        v.tick(1);
        // Only the first rising edge of VSYNC is kept as the reference.
        if (!vsync && v.crtc.vsync && vsyncStart < 0)
            vsyncStart = t;
        if (v.cpu.interruptRequest) {
            at.push_back(t);
            v.cpu.interruptRequest = 0;
        }
    }
    // 18 to 19 interrupts over three frames is six per frame, each 52 lines of 64 ticks after the
    // last.
    ASSERT_GE(at.size(), 18u);
    ASSERT_LE(at.size(), 19u);
    for (size_t i = 1; i < at.size(); ++i)
        EXPECT_EQ(at[i] - at[i - 1], 52 * 64);
    // One interrupt falls two lines into the VSYNC (the second HSYNC ends it).
    bool nearVsync = false;
    for (int t : at)
        nearVsync |= t > vsyncStart && t - vsyncStart < 3 * 64;
    EXPECT_TRUE(nearVsync);
}

TEST(CRTC, LineCounterPastFiftyOneDuringVsyncWaitsForTheSecondHsync)
{
    VideoSystem v;
    v.runFrames(1);
    while (!v.crtc.vsync)
        v.tick(1);
    // The first HSYNC of this VSYNC takes the counter past 51 without an interrupt.
    v.gateArray.lineCounter = 51;
    v.cpu.interruptRequest = 0;
    int firstInterrupt = -1;
    for (int t = 0; t < 4 * 64 && firstInterrupt < 0; ++t) {
        v.tick(1);
        if (v.cpu.interruptRequest)
            firstInterrupt = t;
        // During the first line and its HSYNC, a count of 52 must not request an interrupt.
        if (t < 64 + 3 && v.gateArray.lineCounter == 52) {
            EXPECT_EQ(v.cpu.interruptRequest, 0);
        }
    }
    // The interrupt comes only after the second HSYNC, more than one line in, and clears the
    // counter to 0.
    EXPECT_GT(firstInterrupt, 64);
    EXPECT_EQ(v.gateArray.lineCounter, 0);
}

TEST(CRTC, PictureShowsScreenMemoryInEachMode)
{
    for (uint8_t mode = 0; mode < 3; ++mode) {
        VideoSystem v;
        for (uint8_t pen = 0; pen < 16; ++pen)
            v.setInk(pen, inkOf(pen));
        // Pen 0x10 is the border; ink 20 distinguishes it from every pen ink.
        v.setInk(0x10, 20);
        // Writes the gate array's mode, with mode in the low bits.
        v.out(0x7F00, 0x8C | mode);
        for (int a = 0; a < 0x4000; ++a)
            v.memory.basePages[3][a] = patternByte(static_cast<uint16_t>(0xC000 | a));
        // Other pages must not show.
        for (int page = 0; page < 3; ++page)
            std::fill_n(v.memory.basePages[page], Memory::PAGE_SIZE, 0xFF);
        // Three frames, so the mode and inks are in force for a whole picture.
        v.runFrames(3);

        const uint32_t border = v.colourOf(20);
        int mismatches = 0;
        // Stops after five mismatching lines so a broken mode does not flood the output.
        for (int line = 0; line < 200 && mismatches < 5; ++line) {
            const int y = 2 * (VideoSystem::DISPLAY_TOP + line);
            for (int c = 0; c < 40; ++c)
                for (int b = 0; b < 2; ++b) {
                    const uint8_t byte = patternByte(static_cast<uint16_t>(VideoSystem::screenAddress(line, c) + b));
                    for (int x = 0; x < 8; ++x) {
                        const int px = VideoSystem::DISPLAY_LEFT + 16 * c + 8 * b + x;
                        const uint32_t want = v.colourOf(inkOf(publishedPen(mode, byte, x)));
                        // Each CPC line covers two host rows. The second is the first with every
                        // colour channel halved: (want >> 1) & 0x7F7F7F.
                        if (v.pixel(px, y) != want || v.pixel(px, y + 1) != ((want >> 1) & 0x7F7F7F)) {
                            ADD_FAILURE() << "mode " << int(mode) << " line " << line << " character " << c
                                          << " pixel " << 8 * b + x;
                            ++mismatches;
                        }
                    }
                }
            EXPECT_EQ(v.pixel(VideoSystem::DISPLAY_LEFT - 1, y), border);
            EXPECT_EQ(v.pixel(VideoSystem::DISPLAY_LEFT + 640, y), border);
        }
        // Samples the border every 37 host pixels on the rows just outside the display and on the
        // first and last host rows.
        for (int x = 0; x < 768; x += 37) {
            EXPECT_EQ(v.pixel(x, 2 * (VideoSystem::DISPLAY_TOP - 1)), border);
            EXPECT_EQ(v.pixel(x, 2 * (VideoSystem::DISPLAY_TOP + 200)), border);
            EXPECT_EQ(v.pixel(x, 0), border);
            EXPECT_EQ(v.pixel(x, 542), border);
        }
    }
}

TEST(CRTC, ModeChangeTakesEffectAfterTheNextHsync)
{
    // 0xF0 is pen 1 everywhere in mode 1 and four pen-1 pixels then four
    // pen-0 pixels in mode 2.
    VideoSystem v;
    v.setInk(0, 0);
    v.setInk(1, 11);
    std::fill_n(v.memory.basePages[3], Memory::PAGE_SIZE, 0xF0);
    v.runFrames(2);
    tickTo(v, 20);
    v.out(0x7F00, 0x8E);
    // Two lines of 64 ticks draw the rest of the write's line and all of the next.
    v.tick(64 * 2);
    const int line = 2 * 8 + 3;
    const int y = 2 * (VideoSystem::DISPLAY_TOP + line);
    const uint32_t pen0 = v.colourOf(0), pen1 = v.colourOf(11);
    for (int x = 0; x < 640; ++x) {
        const int px = VideoSystem::DISPLAY_LEFT + x;
        // The whole line of the write stays in mode 1 even though the write came partway through
        // it.
        ASSERT_EQ(v.pixel(px, y), pen1) << "old mode on the line of the write, pixel " << x;
        ASSERT_EQ(v.pixel(px, y + 2), (x % 8) < 4 ? pen1 : pen0) << "new mode on the next line, pixel " << x;
    }
}

TEST(CRTC, R8DisplayOffShowsOnlyBorder)
{
    VideoSystem v;
    v.setInk(0x10, 20);
    std::fill_n(v.memory.basePages[3], Memory::PAGE_SIZE, 0xFF);
    v.out(0xBC00, 8);
    // This R8 value switches the display off, so even rows of the whole 768 by 544 frame must be
    // border.
    v.out(0xBD00, 0x30);
    v.runFrames(3);
    const uint32_t border = v.colourOf(20);
    for (int y = 0; y < 544; y += 2)
        for (int x = 0; x < 768; ++x)
            ASSERT_EQ(v.pixel(x, y), border) << x << ", " << y;
}

TEST(CRTC, StartAddressChangeWaitsForTheNextFrame)
{
    VideoSystem v;
    v.runFrames(1);
    // Waits until mid-frame so the new start address cannot be picked up at once.
    while (v.crtc.rowCounter != 10)
        v.tick(1);
    const uint16_t lineAddress = v.crtc.lineAddress;
    v.out(0xBC00, 12);
    v.out(0xBD00, 0x20);
    v.out(0xBC00, 13);
    v.out(0xBD00, 0x10);
    // startAddress combines R12 and R13 (0x20 and 0x10 give 0x2010) as soon as they are written.
    // lineAddress only takes it at row 0 of the next frame.
    EXPECT_EQ(v.crtc.startAddress, 0x2010);
    v.tick(64);
    EXPECT_EQ(v.crtc.lineAddress, lineAddress) << "same row, next raster line";
    while (v.crtc.rowCounter != 0)
        v.tick(1);
    EXPECT_EQ(v.crtc.lineAddress, 0x2010);
}

TEST(CRTC, R6ZeroNeverSwitchesTheVerticalDisplayOff)
{
    VideoSystem v;
    // With R6 at 0 the vertical display must stay on for two whole frames.
    v.out(0xBC00, 6);
    v.out(0xBD00, 0);
    v.runFrames(1);
    for (int t = 0; t < 2 * VideoSystem::FRAME_MICROS; ++t) {
        v.tick(1);
        ASSERT_EQ(v.crtc.verticalDisplay, 1) << t;
    }
}

TEST(CRTC, R7ZeroStartsTheVsyncWithTheFrame)
{
    VideoSystem v;
    v.out(0xBC00, 7);
    v.out(0xBD00, 0);
    int vsyncStarts = 0;
    for (int t = 0; t < 3 * VideoSystem::FRAME_MICROS; ++t) {
        const uint8_t vsync = v.crtc.vsync;
        v.tick(1);
        if (!vsync && v.crtc.vsync) {
            ++vsyncStarts;
            // With R7 at 0, VSYNC begins on row 0 with lineAddress just loaded from the start
            // address, once in each of three frames.
            EXPECT_EQ(v.crtc.rowCounter, 0);
            EXPECT_EQ(v.crtc.lineAddress, v.crtc.startAddress);
        }
    }
    EXPECT_EQ(vsyncStarts, 3);
}

TEST(CRTC, ResetLoadsTheStandardRegistersAndKeepsR14ToR17)
{
    VideoSystem v;
    v.out(0xBC00, 14);
    v.out(0xBD00, 0x2A);
    v.out(0xBC00, 1);
    v.out(0xBD00, 0x20);
    v.out(0xBC00, 8);
    v.out(0xBD00, 0x30);
    // R0 to R13 return to their reset values, while R14, written just before, keeps 0x2A. The
    // derived fields follow: start address 0x3000, hsync width 14 and 8 vsync lines, as R3 0x8E
    // gives.
    v.crtc.reset();
    for (uint8_t r = 0; r < 14; ++r)
        EXPECT_EQ(v.crtc.registers[r], CRTC_RESET_VALUES[r]) << "R" << int(r);
    EXPECT_EQ(v.crtc.registers[14], 0x2A);
    EXPECT_EQ(v.crtc.skewDisplay, 1);
    EXPECT_EQ(v.crtc.startAddress, 0x3000);
    EXPECT_EQ(v.crtc.hsyncWidth, 14);
    EXPECT_EQ(v.crtc.vsyncHeight, 8);
}

TEST(CRTC, RowWhoseLastLineNeverReachesR1RepeatsItsAddresses)
{
    // As the backtro tunnel does: on the last line of every even row R1 is
    // 40 until its display ends, then set above R0 at the line's end, so
    // each odd row never reaches R1 and the row after it shows the same
    // addresses: blocks of two rows.
    VideoSystem v;
    // Fills all 16K of the screen page, so every address a row can reach has its own byte.
    for (uint32_t a = 0xC000; a <= 0xFFFF; ++a)
        v.memory.basePages[3][a & 0x3FFF] = patternByte(static_cast<uint16_t>(a));
    for (uint8_t pen = 0; pen < 4; ++pen)
        v.setInk(pen, inkOf(pen));
    v.runFrames(1);
    // Starts at the very beginning of a frame so the writes below land on the planned rows.
    while (!(v.crtc.rowCounter == 0 && v.crtc.rasterCounter == 0 && v.crtc.characterCounter == 0))
        v.tick(1);
    auto writeR1 = [&](uint8_t value) {
        v.out(0xBC00, 1);
        v.out(0xBD00, value);
    };
    while (v.crtc.rowCounter < 26) {
        // On the last raster of each even row, R1 goes to 40 at character 20 and to 200 at
        // character 63.
        const bool lastLineOfEvenRow = v.crtc.rowCounter % 2 == 0 && v.crtc.rasterCounter == 7;
        if (lastLineOfEvenRow && v.crtc.characterCounter == 20)
            writeR1(40);
        if (lastLineOfEvenRow && v.crtc.characterCounter == 63)
            writeR1(200);
        v.tick(1);
    }
    // Puts R1 back to 40 so later frames draw normally.
    writeR1(40);
    auto sameLine = [&](int first, int second) {
        for (int x = VideoSystem::DISPLAY_LEFT; x < VideoSystem::DISPLAY_LEFT + 640; ++x)
            if (v.pixel(x, 2 * (VideoSystem::DISPLAY_TOP + first)) !=
                v.pixel(x, 2 * (VideoSystem::DISPLAY_TOP + second)))
                return false;
        return true;
    };
    // Odd rows 1 to 21 each repeat the next row's addresses; that row and the one after must
    // differ.
    for (int row = 1; row + 2 < 25; row += 2)
        for (int line = 0; line < 8; ++line) {
            EXPECT_TRUE(sameLine(8 * row + line, 8 * (row + 1) + line)) << "rows " << row << ", " << row + 1;
            EXPECT_FALSE(sameLine(8 * (row + 1) + line, 8 * (row + 2) + line)) << "rows " << row + 1 << ", " << row + 2;
        }
}
