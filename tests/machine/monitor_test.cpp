/*
 * Checks the Monitor, which turns one character of pens at a time, together with HSYNC and VSYNC
 * levels, into pixels on a Screen. The tests cover palette building, line and frame timing,
 * scanline drawing, edge clipping and the status text drawn over the picture. Some tests drive
 * emitCharacter directly through MonitorOnBuffer, which places the beam and reads pixels back from
 * a plain vector. Others run a whole VideoSystem of CRTC, Gate Array and memory by microseconds or
 * by frames. The globals CPU_LOAD_DISPLAY and FPS_DISPLAY are shared between tests, so fixtures
 * and tests reset them before and after use.
 */
#include "machine/monitor.h"

#include "support/booted_machine.h"
#include "support/headless_screen.h"
#include "support/notice_text.h"
#include "support/video_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

// Marker for a blank character: emit passes null pens instead of a colour.
constexpr uint8_t NO_COLOURS = 0xFF;

// One character of 16 pixels of one hardware colour with the beam at (x, y).
void emitBlockAt(Monitor& monitor, int16_t x, int16_t y, uint8_t colour)
{
    // The same colour in all 16 pens, passed to emitCharacter as two halves of eight.
    uint8_t pens[16];
    std::fill_n(pens, 16, colour);
    monitor.beamX = x;
    monitor.beamY = y;
    monitor.emitCharacter(false, false, pens, pens + 8);
}

struct MonitorOnBuffer {
    // Zeroed pixel store of WIDTH by HEIGHT; the later tests treat this as 768 by 544.
    std::vector<uint32_t> buffer = std::vector<uint32_t>(Screen::WIDTH * Screen::HEIGHT, 0);
    // The Screen draws into buffer, so at() and countColour read back exactly what the Monitor
    // wrote.
    Screen screen{nullptr, nullptr, buffer.data()};
    Monitor monitor;

    MonitorOnBuffer()
    {
        monitor.attach(&screen);
        // Starts each test with no meter or fps text left over from another test.
        CPU_LOAD_DISPLAY = CpuLoadDisplay{};
        FPS_DISPLAY = FpsDisplay{};
    }
    ~MonitorOnBuffer()
    {
        CPU_LOAD_DISPLAY = CpuLoadDisplay{};
        FPS_DISPLAY = FpsDisplay{};
    }

    // One character of 16 pixels of one hardware colour, or blank.
    void emit(uint8_t colour, bool hsync = false, bool vsync = false)
    {
        uint8_t pens[16];
        std::fill_n(pens, 16, colour);
        if (colour == NO_COLOURS)
            monitor.emitCharacter(hsync, vsync, nullptr, nullptr);
        else
            monitor.emitCharacter(hsync, vsync, pens, pens + 8);
    }
    void placeBeam(int16_t x, int16_t y)
    {
        monitor.beamX = x;
        monitor.beamY = y;
        // Also zeroes the character and line counts, so line and frame timing start from the
        // placed beam.
        monitor.lineCharacters = 0;
        monitor.frameLines = 0;
    }
    // The buffer is row-major, one uint32_t per pixel.
    uint32_t& at(int x, int y) { return buffer[y * Screen::WIDTH + x]; }
    int countColour(int x0, int y0, int w, int h, uint32_t colour)
    {
        int n = 0;
        for (int y = y0; y < y0 + h; ++y)
            for (int x = x0; x < x0 + w; ++x)
                n += at(x, y) == colour;
        return n;
    }
};

uint32_t rgbOf(const Monitor& m, int colour)
{
    // Packs the palette entry's three channel bytes as 0xRRGGBB, the same layout as the pixels in
    // the buffer.
    return uint32_t{m.palette[colour][0]} << 16 | uint32_t{m.palette[colour][1]} << 8 | m.palette[colour][2];
}

int setPixelsOf(char c)
{
    int n = 0;
    // Glyphs are indexed from the space character. Adding up the bytes counts the glyph's set
    // pixels, which the tests compare with screen pixels.
    for (uint8_t p : SCREEN_FONT[c - 32])
        n += p;
    return n;
}

} // namespace

TEST(Monitor, PaletteFollowsTypeAndVariant)
{
    const struct {
        int type, variant, colour;
        uint32_t rgb;
    } cases[] = {
        {0, 0, 20, 0x000000}, {0, 0, 11, 0xFFFFFF}, {0, 2, 4, 0x00007F},  {0, 1, 11, 0xFFF2F8},
        {0, 3, 0, 0x6E7D6A},  {1, 0, 11, 0x00FE00}, {1, 1, 3, 0x00E700},  {2, 2, 0, 0x8F8F8F},
        {3, 3, 11, 0xFF7F00}, {3, 0, 12, 0x361B00}, {2, 1, 20, 0x010101}, {1, 3, 20, 0x001E00},
    };
    // One Monitor is reused: each case sets the type and variant, then rebuilds the palette. For
    // example, type 1 variant 0 gives colour 11 as 0x00FE00.
    Monitor monitor;
    for (const auto& c : cases) {
        monitor.paletteType = c.type;
        monitor.paletteVariant = static_cast<uint8_t>(c.variant);
        monitor.buildPalette();
        EXPECT_EQ(rgbOf(monitor, c.colour), c.rgb) << MONITOR_NAMES[c.type] << " " << c.variant << " colour " << c.colour;
    }
}

// Firmware inks 8 and 17 are bright and pastel magenta (hardware colours
// 13 and 15); every monitor type and variant must tell them apart.
TEST(Monitor, BrightAndPastelMagentaDifferOnEveryTypeAndVariant)
{
    auto machine = bootMachine();
    // Types an INK command into the booted BASIC, lets the machine run, and then reads which
    // hardware colour the Gate Array holds for ink 1.
    const auto hardwareOfInk = [&machine](int ink) {
        enter(*machine, "INK 1," + std::to_string(ink));
        machine->run(100'000);
        return machine->gateArray.inks[1];
    };
    const uint8_t bright = hardwareOfInk(8);
    const uint8_t pastel = hardwareOfInk(17);
    ASSERT_EQ(bright, 13);
    ASSERT_EQ(pastel, 15);
    Monitor& monitor = machine->monitor;
    for (int type = 0; type < 4; ++type)
        for (uint8_t variant = 0; variant < 4; ++variant) {
            monitor.paletteType = type;
            monitor.paletteVariant = variant;
            monitor.buildPalette();
            int largest = 0;
            for (int channel = 0; channel < 3; ++channel)
                largest = std::max(largest, std::abs(monitor.palette[bright][channel] - monitor.palette[pastel][channel]));
            EXPECT_GE(largest, 0x40) << MONITOR_NAMES[type] << " variant " << int{variant};
        }
    // Type 0 variant 3 is picked to pin pastel magenta to one exact value.
    monitor.paletteType = 0;
    monitor.paletteVariant = 3;
    monitor.buildPalette();
    EXPECT_EQ(rgbOf(monitor, pastel), 0xFA7DF8u) << "the pastel level of its own table";
}

TEST(Monitor, PaletteActionsStepTypeAndVariant)
{
    Monitor monitor;
    monitor.paletteType = 3;
    monitor.paletteVariant = 2;
    // Captures stdout to check the exact text that each palette action prints.
    testing::internal::CaptureStdout();
    monitor.changePalette();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Monitor:: changePalette()");
    // Type 3 wraps round to 0, the variant stays 2, and the palette is rebuilt, so colour 11 is
    // white again.
    EXPECT_EQ(monitor.paletteType, 0);
    EXPECT_EQ(monitor.paletteVariant, 2);
    EXPECT_EQ(rgbOf(monitor, 11), 0xFFFFFFu);
    monitor.paletteVariant = 3;
    testing::internal::CaptureStdout();
    monitor.cambiarVarPaleta();
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "Monitor:: cambiarVarPaleta()");
    EXPECT_EQ(monitor.paletteVariant, 0);
}

TEST(Monitor, FreeRunningLinesLast67Characters)
{
    MonitorOnBuffer m;
    // Unlocked, the monitor does not follow HSYNC: line ends must stay 67 characters apart.
    m.monitor.hsyncLocked = false;
    m.placeBeam(0, 0);
    std::vector<int> lineEnds;
    for (int i = 0; i < 67 * 4; ++i) {
        const int16_t y = m.monitor.beamY;
        // HSYNC is raised for the first 14 of every 64 characters. That period is shorter than 67,
        // yet it must not shorten the lines.
        m.emit(NO_COLOURS, i % 64 < 14);
        if (m.monitor.beamY != y)
            lineEnds.push_back(i);
    }
    ASSERT_EQ(lineEnds.size(), 4u);
    for (size_t i = 1; i < lineEnds.size(); ++i)
        EXPECT_EQ(lineEnds[i] - lineEnds[i - 1], 67);
}

TEST(Monitor, HsyncEndRestartsTheLineAtTheDelaysOffset)
{
    const struct {
        uint8_t delay;
        bool restarts;
        int16_t beamX, hShift;
    } cases[] = {{4, true, -160, 0}, {1, true, -152, 8}, {3, true, -152, 8}, {2, true, -144, 16},
                 {255, true, 8 - 160, 8}, {0, false, 0, 8}};
    for (const auto& c : cases) {
        MonitorOnBuffer m;
        m.monitor.hsyncDelay = c.delay;
        m.monitor.hShift = 8;
        m.placeBeam(200, 5);
        // Four characters with HSYNC and then one without, so the fifth character is where HSYNC
        // ends.
        for (int i = 0; i < 4; ++i)
            m.emit(NO_COLOURS, true);
        m.emit(NO_COLOURS, false);
        EXPECT_EQ(m.monitor.beamY, c.restarts ? 6 : 5) << int(c.delay);
        if (c.restarts) {
            // The character emitted after the restart has already moved the beam on by its 16
            // pixels.
            EXPECT_EQ(m.monitor.beamX, c.beamX + 16) << int(c.delay);
            EXPECT_EQ(m.monitor.lineCharacters, 1);
        }
        EXPECT_EQ(m.monitor.hShift, c.hShift) << int(c.delay);
    }
}

TEST(Monitor, FrameEndsOnVsyncOnlyBetween273And351Lines)
{
    const struct {
        int vsyncLine, endLine;
        int16_t beamY;
    } cases[] = {
        {312, 312, -32}, {273, 273, -12}, {351, 351, -51}, {272, 353, -52}, {200, 353, -52}, {352, 353, -52},
    };
    for (const auto& c : cases) {
        MonitorOnBuffer m;
        m.monitor.hsyncLocked = false;
        m.placeBeam(0, 0);
        int endedAt = -1;
        for (int i = 0; i < 67 * 360 && endedAt < 0; ++i) {
            // VSYNC for the whole of the line, from its first character.
            const bool lineEnds = m.monitor.lineCharacters == 66;
            // line is the line count after this character, one more on the 67th character of a
            // line.
            const int line = m.monitor.frameLines + (lineEnds ? 1 : 0);
            // Asked before the emit, so a true answer shows that the Gate Array is warned ahead of
            // the VSYNC that ends the frame.
            const bool taken = m.monitor.takesVsync(false);
            m.emit(NO_COLOURS, false, line == c.vsyncLine);
            // frameLines going back to 0 marks the frame end.
            if (m.monitor.frameLines == 0 && line != 0) {
                endedAt = line;
                EXPECT_TRUE(taken) << "the Gate Array is told beforehand which VSYNC ends the frame";
            }
        }
        EXPECT_EQ(endedAt, c.endLine) << "VSYNC at " << c.vsyncLine;
        EXPECT_EQ(m.monitor.beamY, c.beamY) << "VSYNC at " << c.vsyncLine;
    }
}

TEST(Monitor, OnlyChangedPixelsAreWrittenAndOnlyTheFirstRowIsCompared)
{
    MonitorOnBuffer m;
    // With scanlines, beam row 10 fills pixel rows 20 and 21, the second at half brightness.
    m.monitor.scanlines = true;
    const uint32_t colour = rgbOf(m.monitor, 11);
    m.placeBeam(32, 10);
    m.emit(11);
    EXPECT_EQ(m.countColour(32, 20, 16, 1, colour), 16);
    // Shifting right halves each channel, and the 0x7F7F7F mask drops the bit each channel would
    // shift into its neighbour.
    EXPECT_EQ(m.countColour(32, 21, 16, 1, (colour >> 1) & 0x7F7F7F), 16);

    m.at(33, 21) = 0x123456; // under an unchanged first row: kept
    m.at(34, 20) = 0x654321; // in the first row: repainted with its second row
    m.at(34, 21) = 0x654321;
    m.placeBeam(32, 10);
    m.emit(11);
    EXPECT_EQ(m.at(33, 21), 0x123456u);
    EXPECT_EQ(m.at(34, 20), colour);
    EXPECT_EQ(m.at(34, 21), (colour >> 1) & 0x7F7F7F);

    // A repaint count forces the writes, unchanged or not, and runs down.
    m.monitor.scanlines = false;
    // A forced repaint writes even unchanged pixels and counts down once per pixel: 20 - 16 = 4.
    m.monitor.repaintCountdown = 20;
    m.placeBeam(32, 10);
    m.emit(11);
    EXPECT_EQ(m.at(33, 21), colour);
    EXPECT_EQ(m.monitor.repaintCountdown, 4);
}

TEST(Monitor, CharactersAtThePictureEdgesDrawOnlyTheirVisiblePixels)
{
    MonitorOnBuffer m;
    const uint32_t colour = rgbOf(m.monitor, 11);
    // At x = -8 only the right 8 of the 16 pixels fall on the picture, on pixel row 6.
    m.placeBeam(-8, 3);
    m.emit(11);
    EXPECT_EQ(m.countColour(0, 6, 10, 1, colour), 8);
    m.placeBeam(760, 3);
    m.emit(11);
    EXPECT_EQ(m.countColour(752, 6, 16, 1, colour), 8);
    EXPECT_EQ(m.countColour(0, 7, 16, 2, colour), 0) << "nothing wraps into the next rows";
    // Row 272 doubles to 544, just below the last row, and row -1 is above the top, so neither
    // draws. Only the two clipped halves of 8 remain.
    m.placeBeam(0, 272);
    m.emit(11);
    m.placeBeam(0, -1);
    m.emit(11);
    EXPECT_EQ(m.countColour(0, 0, 768, 544, colour), 16);
    // The beam still moves 16 pixels past a character that was not drawn.
    EXPECT_EQ(m.monitor.beamX, 16);
}

TEST(Monitor, BlankCharactersAreDarkGrey)
{
    MonitorOnBuffer m;
    m.monitor.scanlines = true;
    m.placeBeam(0, 0);
    m.emit(NO_COLOURS);
    // A blank character's top row is 0x404040, and its scanline row is half of that.
    EXPECT_EQ(m.countColour(0, 0, 16, 1, 0x404040), 16);
    EXPECT_EQ(m.countColour(0, 1, 16, 1, 0x202020), 16);
}

TEST(Monitor, PresentDrawsTheMessageAndTheRightAlignedMeterText)
{
    MonitorOnBuffer m;
    // The message goes at cell column 1 and row 1, that is x 12 and y 18, in 12 by 18 cells. Each
    // glyph pixel covers four screen pixels.
    m.screen.showMessage("Hi", 2);
    CPU_LOAD_DISPLAY.shown = true;
    CPU_LOAD_DISPLAY.currentLoad = 42;
    CPU_LOAD_DISPLAY.text = "CPU 42%";
    m.monitor.rebuildStatusText();
    m.monitor.presentFrame();
    EXPECT_EQ(m.screen.statusText, "CPU 42%");
    EXPECT_EQ(m.screen.foreground, 0xFAFAFAu);
    EXPECT_EQ(m.countColour(12, 18, 12, 18, 0xFAFAFA), 4 * setPixelsOf('H'));
    EXPECT_EQ(m.countColour(24, 18, 12, 18, 0xFAFAFA), 4 * setPixelsOf('i'));
    // The seven-character meter text ends at cell 61, so it starts at cell 55. Nothing is drawn
    // from cell 62 to the 768-pixel edge.
    EXPECT_EQ(m.countColour(55 * 12, 18, 12, 18, 0xFAFAFA), 4 * setPixelsOf('C'));
    EXPECT_EQ(m.countColour(61 * 12, 18, 12, 18, 0xFAFAFA), 4 * setPixelsOf('%'));
    EXPECT_EQ(m.countColour(62 * 12, 0, 768 - 62 * 12, 544, 0xFAFAFA), 0);
}

// A notice and the meter text presented at a frame end, the beam stopped
// somewhere in the next frame (before, inside and after the notice's
// lines, at the frame's end), then a shorter notice and meter text
// presented there, as a pause does: the notice row holds exactly the new
// texts' glyphs on the CPC's border, nothing of the old ones.
TEST(Monitor, PresentMidFrameShowsOnlyTheNewTextOverThePicture)
{
    const struct {
        const char* where;
        // 64 microseconds per line, so 2624 + 4 * 64 + 30 stops the beam partway through the
        // notice's rows.
        int micros; // into the next frame
    } stops[] = {
        {"at once", 0},
        {"above the notice", 1000},
        {"inside the notice's lines", 2624 + 4 * 64 + 30},
        {"below the notice", 10000},
        {"a whole frame on", VideoSystem::FRAME_MICROS},
    };
    for (const auto& stop : stops) {
        SCOPED_TRACE(stop.where);
        VideoSystem v;
        CPU_LOAD_DISPLAY = CpuLoadDisplay{};
        CPU_LOAD_DISPLAY.shown = true;
        v.monitor.scanlines = false;
        v.setInk(0x10, 4);
        v.runFrames(3);
        v.screen.showMessage("Emulation running", 17);
        v.screen.statusText = "CPU 100%";
        // To the frame end that presents them.
        while (v.monitor.frameLines == 0)
            v.tick(1);
        while (v.monitor.frameLines != 0)
            v.tick(1);
        v.tick(stop.micros);
        v.screen.showMessage("Emulation paused", 16);
        v.screen.statusText = "CPU 7%";
        // Presents in the middle of the frame, where the beam has stopped.
        v.monitor.showFrame();

        const uint32_t border = v.colourOf(4);
        int wrong = 0;
        for (int y = NOTICE_Y; y < NOTICE_Y + Screen::CELL_HEIGHT; ++y)
            for (int x = 0; x < Screen::WIDTH; ++x) {
                // "CPU 7%" is six cells from cell 56, so it ends at cell 61 like the longer meter
                // text.
                const bool set = noticeTextCovers("Emulation paused", NOTICE_X, NOTICE_Y, x, y) ||
                                 noticeTextCovers("CPU 7%", 56 * Screen::CELL_WIDTH, NOTICE_Y, x, y);
                wrong += v.pixel(x, y) != (set ? NOTICE_COLOUR : border);
            }
        EXPECT_EQ(wrong, 0);
    }
    // VideoSystem does not use the fixture, so this test resets the shared meter itself.
    CPU_LOAD_DISPLAY = CpuLoadDisplay{};
}

TEST(Monitor, FpsTextComesEveryFiftyFramesUnlessTheyTookThreeSeconds)
{
    MonitorOnBuffer m;
    // The clock is in nanoseconds, so 50 frames over 2'000'000'000 gives 25.0 fps.
    int64_t now = 100'000'000'000;
    m.monitor.clock = [&now] { return now; };
    FPS_DISPLAY.shown = true;
    FPS_DISPLAY.lastUpdate = now - 2'000'000'000;
    for (int i = 0; i < 49; ++i)
        m.monitor.presentFrame();
    EXPECT_TRUE(FPS_DISPLAY.text.empty());
    m.monitor.presentFrame();
    EXPECT_EQ(FPS_DISPLAY.frameCount, 0);
    EXPECT_EQ(FPS_DISPLAY.text, "25.0 fps");
    EXPECT_EQ(m.screen.statusText, FPS_DISPLAY.text);

    CPU_LOAD_DISPLAY.shown = true;
    CPU_LOAD_DISPLAY.text = "CPU 7%";
    FPS_DISPLAY.text = "old";
    // Three seconds for the next 50 frames: no rate is shown, the old text stays, and the count
    // still restarts.
    now += 3'000'000'000;
    for (int i = 0; i < 50; ++i)
        m.monitor.presentFrame();
    EXPECT_EQ(FPS_DISPLAY.text, "old");
    EXPECT_EQ(FPS_DISPLAY.frameCount, 0);

    m.monitor.rebuildStatusText();
    // Meter text and fps text are joined by three spaces.
    EXPECT_EQ(m.screen.statusText, "CPU 7%   old");
}

TEST(Monitor, StandardFrameStartsEachPictureAt32LinesAboveTheTop)
{
    VideoSystem v;
    v.runFrames(2);
    // After the warm-up frames, the first frame end puts the beam 32 rows above the picture.
    while (v.monitor.frameLines != 0)
        v.tick(1);
    EXPECT_EQ(v.monitor.beamY, -32);
    // Every presented frame is 312 lines long.
    int frames = 0;
    // One tick is a microsecond, so three FRAME_MICROS cover three frames.
    for (int t = 0; t < 3 * VideoSystem::FRAME_MICROS; ++t) {
        const int16_t lines = v.monitor.frameLines;
        v.tick(1);
        if (v.monitor.frameLines == 0 && lines != 0) {
            EXPECT_EQ(lines, 312);
            ++frames;
        }
    }
    EXPECT_EQ(frames, 3);
}

TEST(Monitor, NarrowHsyncLetsLinesRunFree)
{
    VideoSystem v;
    // Port 0xBC00 selects CRTC register 3 and port 0xBD00 writes it. The low nibble of 0x82 makes
    // HSYNC two characters wide, and the test expects lines then to run free at 67 characters.
    v.out(0xBC00, 3);
    v.out(0xBD00, 0x82);
    v.runFrames(1);
    std::vector<int> lineEnds;
    for (int t = 0; t < 67 * 5; ++t) {
        const int16_t y = v.monitor.beamY;
        v.tick(1);
        if (v.monitor.beamY == y + 1)
            lineEnds.push_back(t);
    }
    ASSERT_GE(lineEnds.size(), 4u);
    for (size_t i = 1; i < lineEnds.size(); ++i)
        EXPECT_EQ(lineEnds[i] - lineEnds[i - 1], 67);
}

TEST(Monitor, RunsWithoutAScreen)
{
    VideoSystem v;
    Monitor bare;
    // The Gate Array feeds a Monitor with no Screen attached, and the reset starts it from this
    // Monitor.
    v.gateArray.monitor = &bare;
    v.crtc.reset();
    v.gateArray.reset();
    v.runFrames(3);
    // With no screen, the beam still moves one row per line from -32.
    EXPECT_EQ(bare.beamY, -32 + (bare.frameLines));
}

TEST(Monitor, SwitchingScanlinesOnRepaintsTheWholeUnchangedPicture)
{
    VideoSystem v;
    v.setInk(0x10, 11);
    v.setInk(1, 24);
    // Fills base page 3 with 0xF0 so the picture has content to compare against.
    std::fill_n(v.memory.basePages[3], Memory::PAGE_SIZE, 0xF0);
    v.monitor.scanlines = false;
    v.runFrames(3);
    // Without scanlines, the second row of each beam line copies the first.
    ASSERT_EQ(v.pixel(100, 1), v.pixel(100, 0));
    v.monitor.scanlines = true;
    // Turning scanlines on changes no first row, so only a forced full repaint can rewrite the
    // second rows. Two frames run it down to 0.
    v.monitor.repaintCountdown = Monitor::FULL_REPAINT;
    v.runFrames(2);
    EXPECT_EQ(v.monitor.repaintCountdown, 0);
    for (int y = 0; y < 544; y += 2)
        for (int x = 0; x < 768; ++x)
            ASSERT_EQ(v.pixel(x, y + 1), (v.pixel(x, y) >> 1) & 0x7F7F7F) << x << ", " << y;
}

TEST(Monitor, PresentUploadsThePictureToTheRenderer)
{
    HeadlessScreen h;
    // Needs an SDL software renderer; skips where none can be created.
    if (!h.ready())
        GTEST_SKIP() << "no SDL software renderer";
    Monitor monitor;
    monitor.attach(&h.screen);
    // Beam row 100 doubles to pixel rows 200 and 201.
    emitBlockAt(monitor, 0, 100, 11);
    monitor.presentFrame();
    EXPECT_EQ(h.presentedPixel(5, 200), rgbOf(monitor, 11));
    // A later frame: a new character lower down, text drawn over the buffer
    // without a present of its own, and rows that did not change.
    emitBlockAt(monitor, 32, 250, 20);
    h.screen.foreground = 0x123456;
    // Text drawn straight into the buffer must still be uploaded at the next present. (0, 416) is
    // checked as one of the underscore's set pixels in the cell starting at row 400.
    h.screen.drawText(0, 400, "_");
    monitor.presentFrame();
    EXPECT_EQ(h.presentedPixel(5, 200), rgbOf(monitor, 11));
    EXPECT_EQ(h.presentedPixel(40, 500), rgbOf(monitor, 20));
    EXPECT_EQ(h.presentedPixel(0, 416), 0x123456u);
}
