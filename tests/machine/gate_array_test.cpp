/*
 * Exercises the Gate Array through a small VideoSystem of CPU, memory, CRTC and monitor, mostly by
 * port writes, then checks its fields, the memory map it sets, the CPU's interrupt state and the
 * picture it draws. Writes to 0x7F00 are sorted by their top two bits into pen select, ink, mode
 * with ROM enables, and RAM configuration, while 0xDF00 selects the upper ROM. Most table cases
 * build a fresh VideoSystem so no state carries from one case to the next. The interrupt tests
 * load tiny Z80 programs into RAM page 0 and step the CPU, so line-counter and VSYNC timing are
 * seen as a running program sees them.
 */
#include "machine/gate_array.h"

#include "support/video_system.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

// A one-page ROM image built with value as its first byte; the tests read only that byte, at
// 0x0000 or 0xC000.
uint8_t* filledImage(uint8_t value) { return new uint8_t[Memory::PAGE_SIZE]{value}; }

} // namespace

TEST(GateArray, PenSelectAndInkWrites)
{
    const struct {
        uint8_t select, ink;
        int pen;
        uint8_t colour;
    } cases[] = {
        {0x00, 0x44, 0, 4}, {0x0F, 0x5F, 15, 31}, {0x10, 0x54, 16, 20}, {0x1F, 0x4B, 16, 11}, {0x23, 0x7F, 3, 31},
    };
    // Top bits 00 select a pen: bit 4 picks the border, pen 16, whatever bits 0-3 hold, so 0x1F
    // gives 16, and bit 5 is ignored, so 0x23 gives pen 3. Top bits 01 set the selected pen's ink
    // from the low five bits, so 0x5F and 0x7F both give 31.
    for (const auto& c : cases) {
        VideoSystem v;
        v.out(0x7F00, c.select);
        v.out(0x7F00, c.ink);
        EXPECT_EQ(v.gateArray.selectedPen, c.pen) << std::hex << int(c.select);
        EXPECT_EQ(v.gateArray.inks[c.pen], c.colour) << std::hex << int(c.ink);
    }
}

TEST(GateArray, ModeWriteSetsPendingModeRomEnablesAndLineCounterReset)
{
    const struct {
        uint8_t value;
        uint8_t pendingMode, lowerDisabled, upperDisabled, lineCounter, interruptRequest;
    } cases[] = {
        {0x89, 1, 0, 1, 40, 1}, {0x8D, 1, 1, 1, 40, 1}, {0x9D, 1, 1, 1, 0, 0}, {0x80, 0, 0, 0, 40, 1},
        {0x92, 2, 0, 0, 0, 0},
    };
    // Top bits 10: bits 1-0 give the mode, bit 2 disables the lower ROM, bit 3 the upper, and bit
    // 4 zeroes the line counter and drops the CPU's pending request. So 0x9D gives mode 1, both
    // ROMs off and the reset, while 0x8D does the same but keeps counter 40 and the request.
    for (const auto& c : cases) {
        VideoSystem v;
        v.memory.lowerRom = filledImage(0xAA);
        v.memory.upperRoms[0] = filledImage(0xBB);
        v.memory.setCurrentUpperRom(v.memory.upperRoms[0]);
        v.memory.basePages[0][0] = 0x11;
        v.memory.basePages[3][0] = 0x33;
        v.gateArray.lineCounter = 40;
        v.cpu.interruptRequest = 1;
        v.out(0x7F00, c.value);
        EXPECT_EQ(v.gateArray.pendingMode, c.pendingMode);
        EXPECT_EQ(v.gateArray.mode, 1) << "the mode waits for the next HSYNC";
        EXPECT_EQ(v.gateArray.lowerRomDisabled, c.lowerDisabled);
        EXPECT_EQ(v.gateArray.upperRomDisabled, c.upperDisabled);
        EXPECT_EQ(v.gateArray.lineCounter, c.lineCounter);
        EXPECT_EQ(v.cpu.interruptRequest, c.interruptRequest) << "bit 4 withdraws the request not yet taken";
        // The marker bytes show what is mapped: 0xAA or 0xBB from the ROM images when enabled,
        // 0x11 or 0x33 from RAM pages 0 and 3 when not.
        EXPECT_EQ(v.cpu.readByte(0x0000), c.lowerDisabled ? 0x11 : 0xAA);
        EXPECT_EQ(v.cpu.readByte(0xC000), c.upperDisabled ? 0x33 : 0xBB);
    }
}

TEST(GateArray, RamConfigurationTakesTheBlockFromValueAndPort)
{
    // Quarter 1 under configuration 4 shows page 0 of the selected block;
    // an absent block falls back to block 0.
    // The block written is kept, installed or not.
    const struct {
        uint16_t port;
        uint8_t value;
        int block, extraPage;
    } cases[] = {
        {0x7F00, 0xC4, 0, 0}, {0x7F00, 0xCC, 1, 4}, {0x7F00, 0xD4, 2, 0}, {0x7E00, 0xC4, 8, 0}, {0x7EFF, 0xCC, 9, 0},
    };
    // Two expansion blocks give extraPages 0-7, four per block. Bits 5-3 of the value pick the
    // block and port bit 8 clear adds 8: 0xCC on 0x7F00 is block 1, whose page 0 is extraPages[4];
    // 0xCC on 0x7EFF is block 9, absent, so quarter 1 shows block 0's page 0.
    for (const auto& c : cases) {
        VideoSystem v;
        v.memory.addExpansionBlocks(2);
        v.out(c.port, c.value);
        EXPECT_EQ(v.gateArray.ramConfig, 4);
        EXPECT_EQ(v.gateArray.ramBlock, c.block);
        EXPECT_EQ(v.memory.pageMap[1], v.memory.extraPages[c.extraPage]) << std::hex << c.port << " " << int(c.value);
        EXPECT_EQ(v.memory.pageMap[0], v.memory.basePages[0]);
    }
}

TEST(GateArray, RamConfigurationNeedsPortBit15Clear)
{
    VideoSystem v;
    v.memory.addExpansionBlocks(1);
    // 0xDF00 has bit 15 set, so 0xC4 there sets no RAM configuration and quarter 1 keeps base page
    // 1.
    v.out(0xDF00, 0xC4);
    EXPECT_EQ(v.gateArray.ramConfig, 0);
    EXPECT_EQ(v.memory.pageMap[1], v.memory.basePages[1]);
}

TEST(GateArray, UpperRomSelectFallsBackToSlotZero)
{
    const struct {
        uint8_t value;
        bool slot7Loaded, slot0Loaded;
        int expectedSlot; // -1: none
    } cases[] = {
        {7, true, true, 7}, {7, false, true, 0}, {40, true, true, 0}, {32, true, true, 0}, {7, false, false, -1},
    };
    // Slot 7 is made current beforehand, so each case shows where the write moves: a slot with no
    // image, such as 32 or 40, falls back to slot 0, and with slot 0 empty too no upper ROM is
    // mapped.
    for (const auto& c : cases) {
        VideoSystem v;
        if (c.slot0Loaded)
            v.memory.upperRoms[0] = filledImage(0);
        if (c.slot7Loaded)
            v.memory.upperRoms[7] = filledImage(7);
        v.memory.setCurrentUpperRom(v.memory.upperRoms[7]);
        v.out(0xDF00, c.value);
        EXPECT_EQ(v.memory.currentUpperRom, c.expectedSlot < 0 ? nullptr : v.memory.upperRoms[c.expectedSlot]);
        EXPECT_EQ(v.gateArray.upperRom, c.value) << "the number is kept for snapshots";
    }
}

TEST(GateArray, PortsOfOtherChipsAreNotClaimed)
{
    VideoSystem v;
    v.memory.upperRoms[0] = filledImage(0);
    v.out(0xBC00, 0x10);
    v.out(0x0000, 0x54);
    EXPECT_EQ(v.gateArray.selectedPen, 0);
    EXPECT_EQ(v.gateArray.inks[0], 0);
    // Both are CRTC register selects.
    EXPECT_EQ(v.crtc.selectedRegister, 0x54);

    // Bits 15 and 13 set: neither a Gate Array function nor the ROM select,
    // and no other chip decodes it.
    v.memory.addExpansionBlocks(1);
    v.memory.upperRoms[7] = filledImage(7);
    // A copy of the CRTC registers taken before the 0xFF00 writes shows that none of them landed
    // there.
    uint8_t crtcRegisters[18];
    std::copy(std::begin(v.crtc.registers), std::end(v.crtc.registers), crtcRegisters);
    for (uint8_t value : {0xC4, 0x07, 0x10, 0x54, 0x8D}) {
        v.out(0xFF00, value);
        // Asked directly, the Gate Array declines the port as well, for every kind of value.
        EXPECT_FALSE(v.gateArray.out(0xFF00, value));
    }
    EXPECT_EQ(v.memory.pageMap[1], v.memory.basePages[1]);
    EXPECT_EQ(v.memory.currentUpperRom, nullptr);
    EXPECT_EQ(v.gateArray.selectedPen, 0);
    EXPECT_EQ(v.gateArray.pendingMode, GateArray::NO_PENDING_MODE);
    EXPECT_TRUE(std::equal(std::begin(crtcRegisters), std::end(crtcRegisters), v.crtc.registers));
    // The Gate Array answers no reads; with nothing claiming 0x7F00 the bus yields 0xFF.
    uint8_t value = 0;
    EXPECT_FALSE(v.gateArray.in(0x7F00, value));
    EXPECT_EQ(v.in(0x7F00), 0xFF);
}

TEST(GateArray, AcceptedInterruptClearsBitFiveOfTheLineCounter)
{
    const struct {
        uint8_t before, after;
    } cases[] = {{40, 8}, {51, 19}, {32, 0}, {20, 20}, {0, 0}};
    // Accepting the interrupt clears bit 5, worth 32: 40 becomes 8, 51 becomes 19, 32 becomes 0,
    // and counts below 32 stay as they are.
    for (const auto& c : cases) {
        VideoSystem v;
        v.cpu.IFF1 = v.cpu.IFF2 = 1;
        v.cpu.interruptRequest = 1;
        v.gateArray.lineCounter = c.before;
        v.cpu.step();
        // PC at 0x0038 proves the request was accepted within this one step.
        EXPECT_EQ(v.cpu.PC, 0x0038);
        EXPECT_EQ(v.gateArray.lineCounter, c.after);
    }
}

TEST(GateArray, ResetRestoresTheVideoStateAndKeepsTheColours)
{
    VideoSystem v;
    // Pen 16 is inked 11, then 0x8E asks for mode 2 with both ROMs off; the fields set directly
    // stand for a running state that reset must clear.
    v.out(0x7F00, 0x10);
    v.out(0x7F00, 0x4B);
    v.out(0x7F00, 0x8E);
    v.gateArray.mode = 2;
    v.gateArray.lineCounter = 30;
    v.gateArray.ramConfig = 5;
    v.gateArray.signals = {1, 0, 0x1234};
    v.monitor.frameLines = 300;
    v.memory.setLowerRomEnabled(false);
    v.gateArray.reset();
    EXPECT_EQ(v.gateArray.mode, 1);
    EXPECT_TRUE(v.gateArray.decoder == &GateArray::decodeMode1);
    EXPECT_TRUE(v.memory.lowerRomEnabled);
    EXPECT_EQ(v.gateArray.lineCounter, 0);
    EXPECT_EQ(v.gateArray.ramConfig, 0);
    EXPECT_EQ(v.gateArray.signals.hsync, 0);
    EXPECT_EQ(v.gateArray.signals.displayEnable, 1);
    EXPECT_EQ(v.gateArray.signals.address, 0x1234);
    // Reset also puts the monitor's frame and beam counters at fixed values.
    EXPECT_EQ(v.monitor.frameLines, 72);
    EXPECT_EQ(v.monitor.beamX, 64);
    EXPECT_EQ(v.monitor.lineCharacters, 11);
    // Kept: pen, inks, pending mode and the ROM-disabled bytes.
    EXPECT_EQ(v.gateArray.selectedPen, 16);
    EXPECT_EQ(v.gateArray.inks[16], 11);
    EXPECT_EQ(v.gateArray.pendingMode, 2);
    EXPECT_EQ(v.gateArray.upperRomDisabled, 1);
    EXPECT_EQ(v.gateArray.lowerRomDisabled, 1);
}

TEST(GateArray, DecodersFollowThePublishedBitOrders)
{
    const struct {
        uint8_t mode, byte;
        uint8_t pens[8];
    } cases[] = {
        {0, 0x80, {1, 1, 1, 1, 0, 0, 0, 0}}, {0, 0x08, {2, 2, 2, 2, 0, 0, 0, 0}},
        {0, 0x20, {4, 4, 4, 4, 0, 0, 0, 0}}, {0, 0x02, {8, 8, 8, 8, 0, 0, 0, 0}},
        {0, 0x55, {0, 0, 0, 0, 15, 15, 15, 15}}, {1, 0x88, {3, 3, 0, 0, 0, 0, 0, 0}},
        {1, 0x12, {0, 0, 0, 0, 2, 2, 1, 1}},    {1, 0xF0, {1, 1, 1, 1, 1, 1, 1, 1}},
        {2, 0xA5, {1, 0, 1, 0, 0, 1, 0, 1}},    {3, 0x88, {0, 0, 3, 3, 0, 0, 0, 0}},
        {3, 0x44, {0, 0, 0, 0, 0, 0, 3, 3}},    {3, 0xFF, {0, 0, 3, 3, 0, 0, 3, 3}},
    };
    // MODE_DECODERS holds member-function pointers indexed by mode; each fills eight pen slots, so
    // a mode-0 pixel spans four slots and a mode-1 pixel two. In mode 0, 0x80 gives the first
    // pixel pen 1, 0x08 pen 2, 0x20 pen 4 and 0x02 pen 8.
    GateArray gateArray;
    for (const auto& c : cases) {
        uint8_t pens[8] = {};
        (gateArray.*MODE_DECODERS[c.mode])(c.byte, pens);
        for (int i = 0; i < 8; ++i)
            EXPECT_EQ(pens[i], c.pens[i]) << "mode " << int(c.mode) << " byte " << std::hex << int(c.byte) << " pixel " << i;
    }
}

TEST(GateArray, RunningCpuTakesSixInterruptsPerFrame)
{
    VideoSystem v;
    // DI; IM 1; LD SP,&8000; EI; HALT; JR to the HALT. At &38: INC A; EI; RET.
    const uint8_t program[] = {0xF3, 0xED, 0x56, 0x31, 0x00, 0x80, 0xFB, 0x76, 0x18, 0xFD};
    std::copy(std::begin(program), std::end(program), v.memory.basePages[0]);
    const uint8_t handler[] = {0x3C, 0xFB, 0xC9};
    std::copy(std::begin(handler), std::end(handler), v.memory.basePages[0] + 0x38);
    const auto runFor = [&v](uint64_t micros) {
        const uint64_t end = v.cpu.elapsedMicros + micros;
        while (v.cpu.elapsedMicros < end)
            v.cpu.step();
    };
    // Two frames first let the program reach its HALT loop, so the measured frames count only
    // handler calls.
    runFor(2 * VideoSystem::FRAME_MICROS);
    const uint8_t before = v.cpu.A;
    runFor(10 * VideoSystem::FRAME_MICROS);
    // Each interrupt adds one to A, so sixty in ten frames is six a frame; the cast keeps the
    // difference right when A wraps past 255.
    EXPECT_EQ(static_cast<uint8_t>(v.cpu.A - before), 60);
    // The counter stays below 52 while every request is accepted as it comes.
    EXPECT_LT(v.gateArray.lineCounter, 52);
}

// Each change, made through the ports or straight into the chips' fields (as
// a snapshot does), shows in the next frame exactly as decoded from scratch.
TEST(GateArray, PictureFollowsEveryChangeOfModeInksPaletteAndMemory)
{
    const struct {
        const char* change;
        void (*apply)(VideoSystem&);
    } cases[] = {
        {"ink through the port", [](VideoSystem& v) { v.setInk(1, 6); }},
        {"ink field", [](VideoSystem& v) { v.gateArray.inks[2] = 18; }},
        {"border ink field", [](VideoSystem& v) { v.gateArray.inks[GateArray::BORDER] = 3; }},
        {"mode 0", [](VideoSystem& v) { v.out(0x7F00, 0x80); }},
        {"ink of a mode-0 pen", [](VideoSystem& v) { v.setInk(9, 25); }},
        {"palette", [](VideoSystem& v) { v.monitor.paletteType = 2; v.monitor.buildPalette(); }},
        {"mode 2", [](VideoSystem& v) { v.out(0x7F00, 0x82); }},
        {"another monitor", [](VideoSystem& v) { v.gateArray.monitor = nullptr; }},
        {"video memory", [](VideoSystem& v) { std::fill_n(v.memory.basePages[3], 0x800, 0x5A); }},
    };
    // Pens 0-15 get distinct odd inks and the screen page a varied pattern, so a wrong pen or byte
    // shows as a wrong colour.
    VideoSystem v;
    for (uint8_t pen = 0; pen < 16; ++pen)
        v.setInk(pen, static_cast<uint8_t>(pen * 2 + 1));
    for (int a = 0; a < 0x4000; ++a)
        v.memory.basePages[3][a] = static_cast<uint8_t>(a * 7 + (a >> 11));
    // Two frames settle the picture before the first change.
    v.runFrames(2);
    Monitor other;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.change);
        c.apply(v);
        // The monitor case nulls the pointer only as a marker: the block runs one frame on the
        // first monitor, then points the Gate Array at a copy built with another palette variant.
        if (!v.gateArray.monitor) {
            // Another palette, with the beam where it is a frame later and
            // as many palettes built as the first monitor.
            v.gateArray.monitor = &v.monitor;
            other = v.monitor;
            other.paletteVariant = 0;
            other.buildPalette();
            v.monitor.buildPalette();
            v.runFrames(1);
            v.gateArray.monitor = &other;
        }
        // Two frames per change, so at least one is drawn wholly after it.
        v.runFrames(2);
        const Monitor& shown = *v.gateArray.monitor;
        const auto colourOf = [&](uint8_t hardware) {
            const uint8_t* rgb = shown.palette[hardware];
            return uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2];
        };
        // The point (8, 20) lies in the border, outside the display area.
        ASSERT_EQ(v.pixel(8, 20), colourOf(v.gateArray.inks[GateArray::BORDER]));
        for (int line = 0; line < 200; line += 13)
            for (int c = 0; c < 40; ++c)
                for (int i = 0; i < 16; ++i) {
                    // Each of the 40 characters is two bytes and sixteen pixels wide: i / 8 picks
                    // the byte, i % 8 the pen slot, and the mask keeps the address within the 16K
                    // page. Picture rows are doubled, hence the row 2 * (top + line).
                    const uint8_t byte = v.memory.basePages[3][(VideoSystem::screenAddress(line, c) + i / 8) & 0x3FFF];
                    const uint8_t pen = MODE_PENS[v.gateArray.mode][byte][i % 8];
                    ASSERT_EQ(v.pixel(VideoSystem::DISPLAY_LEFT + 16 * c + i, 2 * (VideoSystem::DISPLAY_TOP + line)),
                              colourOf(v.gateArray.inks[pen]))
                        << "line " << line << " character " << c << " pixel " << i;
                }
    }
}

// The plasma demo's split: a CRTC frame whose VSYNC falls early in the
// monitor's frame, inside the display. The monitor lets that VSYNC pass, so
// nothing is blanked and the picture goes on under it; the regular VSYNC
// that ends the monitor's frame still blanks its flyback.
TEST(GateArray, VsyncEarlyInTheMonitorFrameLeavesThePictureUnblanked)
{
    VideoSystem v;
    // In mode 1 every 0xFF byte shows pen 3, so the whole display should be ink 6 and any blanked
    // or border pixel stands out.
    std::fill_n(v.memory.basePages[3], Memory::PAGE_SIZE, 0xFF);
    v.setInk(3, 6);
    v.setInk(GateArray::BORDER, 20);
    v.runFrames(3);
    // The do-while ticks at least once, so when already at the row it waits for the row's next
    // start.
    const auto tickToRow = [&v](uint8_t row) {
        do
            v.tick(1);
        while (v.crtc.rowCounter != row || v.crtc.rasterCounter != 0 || v.crtc.characterCounter != 0);
    };
    const auto writeRegister = [&v](uint8_t r, uint8_t value) {
        v.out(0xBC00, r);
        v.out(0xBD00, value);
    };
    for (int frame = 0; frame < 2; ++frame) {
        tickToRow(5);
        // Register 7 set to 12 puts a VSYNC at row 12, early in the monitor's frame; four
        // microseconds in, the monitor has seen it and let it pass. Setting 30 afterwards brings a
        // VSYNC late enough to end the frame.
        writeRegister(7, 12);
        tickToRow(12);
        v.tick(4);
        EXPECT_EQ(v.crtc.vsync, 1);
        EXPECT_EQ(v.gateArray.blankLines, 0) << "the monitor lets the VSYNC at display line 96 pass";
        tickToRow(20);
        writeRegister(7, 30);
        tickToRow(30);
        v.tick(4);
        EXPECT_EQ(v.gateArray.blankLines, 26) << "the regular VSYNC ends the frame and blanks its flyback";
    }
    EXPECT_EQ(v.monitor.frameLines, 0);
    const uint32_t display = v.colourOf(6);
    for (int line = 0; line < 200; ++line)
        for (int x = 0; x < 640; x += 8)
            ASSERT_EQ(v.pixel(VideoSystem::DISPLAY_LEFT + x, 2 * (VideoSystem::DISPLAY_TOP + line)), display)
                << "display line " << line << " column " << x;
}

// The plasma demo's wait, timed as it makes it: with interrupts off and a
// request pending, it writes &9C to the Gate Array (bit 4) 46 lines before
// a VSYNC, then EI; NOP; HALT 14 lines before it. The write withdraws the
// request, so the HALT lasts until the second HSYNC of the VSYNC, where the
// counter, 48 lines on, raises the interrupt: one VSYNC and one wake a frame.
TEST(GateArray, ModeWriteWithBit4WithdrawsThePendingRequestBeforeAHalt)
{
    VideoSystem v;
    // OUT (C),C; EI; NOP; HALT; JR $. At &38: EI; RET.
    const uint8_t program[] = {0xED, 0x49, 0xFB, 0x00, 0x76, 0x18, 0xFE};
    std::copy(std::begin(program), std::end(program), v.memory.basePages[0]);
    const uint8_t handler[] = {0xFB, 0xC9};
    std::copy(std::begin(handler), std::end(handler), v.memory.basePages[0] + 0x38);
    v.cpu.interruptMode = 1;
    v.cpu.SP = 0x8000;
    v.runFrames(2);
    const auto tickToVsync = [&v] {
        while (v.crtc.vsync)
            v.tick(1);
        while (!v.crtc.vsync)
            v.tick(1);
    };
    tickToVsync();
    constexpr int LINE = 64;
    // From the start of a VSYNC, 312 - 46 lines puts the write 46 lines before the next one in a
    // 312-line frame.
    v.tick((312 - 46) * LINE);
    ASSERT_EQ(v.cpu.interruptRequest, 1) << "a request raised while interrupts were off";
    v.cpu.PC = 0;
    // With BC = 0x7F9C, OUT (C),C writes 0x9C to port 0x7F9C: mode 0, both ROMs off and bit 4 set.
    v.cpu.BC = 0x7F9C;
    v.cpu.step();
    EXPECT_EQ(v.cpu.interruptRequest, 0);
    EXPECT_EQ(v.gateArray.lineCounter, 0);
    // Another 32 lines on, EI; NOP; HALT run 14 lines before the VSYNC.
    v.tick(32 * LINE);
    for (int i = 0; i < 3; ++i)
        v.cpu.step();
    ASSERT_EQ(v.cpu.halted, 1) << "nothing pending to take after EI; NOP";
    // SP unchanged means no interrupt has pushed a return address yet.
    EXPECT_EQ(v.cpu.SP, 0x8000);
    int micros = 0;
    // Each halted step is counted as a microsecond, as the message reports; the bound stops the
    // loop after one frame.
    while (v.cpu.halted && micros < 312 * LINE) {
        v.cpu.step();
        ++micros;
    }
    EXPECT_EQ(v.crtc.vsync, 1) << "woken in the VSYNC, " << micros << " microseconds after the HALT";
    EXPECT_EQ(v.crtc.vsyncCounter, 2) << "at its second HSYNC";
    EXPECT_EQ(v.gateArray.lineCounter, 0);
}
