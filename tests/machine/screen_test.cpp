/*
 * Checks the Screen's drawing into a plain pixel buffer, and the font it draws with. BufferScreen
 * fills the buffer with SENTINEL, so any pixel a call leaves alone stays recognisable. Text is
 * laid out in 12 by 18 pixel cells, with each 6 by 9 font cell doubled both ways. Saved areas form
 * a stack: saveCells or saveUnder push the pixels under a rectangle, and each restoreUnder writes
 * back the latest one. Tests that present the buffer use HeadlessScreen and skip when no SDL
 * software renderer is available.
 */
#include "machine/screen.h"

#include "support/headless_screen.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

constexpr uint32_t SENTINEL = 0x123456;

struct BufferScreen {
    std::vector<uint32_t> buffer = std::vector<uint32_t>(Screen::WIDTH * Screen::HEIGHT, SENTINEL);
    Screen screen{nullptr, nullptr, buffer.data()};

    uint32_t at(int x, int y) const { return buffer[y * Screen::WIDTH + x]; }
};

// Counts the pixels of the 12 x 18 cell at pixel (x0, y0) that hold the colour.
int countInCell(const BufferScreen& s, int x0, int y0, uint32_t colour)
{
    int n = 0;
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 12; ++x)
            n += s.at(x0 + x, y0 + y) == colour;
    return n;
}

// True when the cell at (x0, y0) shows the glyph: set pixels in the colour, others untouched.
bool cellShowsGlyph(const BufferScreen& s, int x0, int y0, const ScreenGlyph& glyph, uint32_t colour)
{
    for (int y = 0; y < 18; ++y)
        for (int x = 0; x < 12; ++x)
            if (s.at(x0 + x, y0 + y) != (glyph[(y / 2) * 6 + x / 2] ? colour : SENTINEL))
                return false;
    return true;
}

// The font starts at code 32, so 'A' (65) is entry 33 and code 127 is entry 95.
const ScreenGlyph& glyphOf(char c) { return SCREEN_FONT[static_cast<uint8_t>(c) - 32]; }

struct FakeWindow {
    uint8_t x = 0, y = 0, width = 10, height = 4;
    int layouts = 0;
    // layout moves the window to cell (5, 3), which shows that saveUnder uses the laid-out
    // position and not the one it was given.
    void layout()
    {
        ++layouts;
        x = 5;
        y = 3;
    }
};

} // namespace

TEST(ScreenFont, GlyphsMatchTheDocumentedRows)
{
    const struct {
        int code;
        const char* rows[9];
    } cases[] = {
        {'A', {"......", "..###.", ".#...#", ".#...#", ".#...#", ".#####", ".#...#", ".#...#", "......"}},
        {'?', {"......", "..###.", ".#...#", ".....#", "...##.", "...#..", "......", "...#..", "......"}},
        {'g', {"......", "......", "......", "..####", ".#...#", ".#...#", "..####", ".....#", "..###."}},
        {'_', {"......", "......", "......", "......", "......", "......", "......", "......", "######"}},
        {127, {"......", ".#.#.#", "..#.#.", ".#.#.#", "..#.#.", ".#.#.#", "..#.#.", ".#.#.#", "......"}},
    };
    // Each glyph holds 9 rows of 6 values, stored row by row, with 1 for a set pixel.
    for (const auto& c : cases)
        for (int r = 0; r < 9; ++r)
            for (int col = 0; col < 6; ++col)
                EXPECT_EQ(SCREEN_FONT[c.code - 32][r * 6 + col], c.rows[r][col] == '#' ? 1 : 0)
                    << "code " << c.code << " row " << r << " column " << col;
}

TEST(ScreenFont, RowZeroAndColumnZeroAreBlankAndOnlyDescendersUseRowEight)
{
    const std::string descenders = ",;_gjpqy|";
    for (int g = 0; g < 96; ++g) {
        const char code = static_cast<char>(g + 32);
        bool usesRow8 = false;
        for (int c = 0; c < 6; ++c) {
            EXPECT_EQ(SCREEN_FONT[g][c], 0) << "row 0 of code " << g + 32;
            // Row 8 is the last row, elements 48 to 53.
            usesRow8 |= SCREEN_FONT[g][48 + c] != 0;
        }
        // The underscore is skipped because its row 8 fills all six columns, column 0 included.
        for (int r = 0; r < 9 && code != '_'; ++r)
            EXPECT_EQ(SCREEN_FONT[g][r * 6], 0) << "column 0 of code " << g + 32;
        EXPECT_EQ(usesRow8, descenders.find(code) != std::string::npos) << "code " << g + 32;
    }
}

TEST(Screen, DrawTextWritesOnlyTheSetFontPixels)
{
    BufferScreen s;
    s.screen.foreground = 0xFAFAFA;
    s.screen.drawText(0, 0, "A");
    // 'A' has 18 set font cells, each drawn as 2 by 2 pixels: 72 pixels in the foreground, and 216
    // - 72 = 144 still at SENTINEL.
    EXPECT_EQ(countInCell(s, 0, 0, 0xFAFAFA), 72);
    EXPECT_EQ(countInCell(s, 0, 0, SENTINEL), 144);
    EXPECT_TRUE(cellShowsGlyph(s, 0, 0, glyphOf('A'), 0xFAFAFA));
}

TEST(Screen, DrawTextCellWritesEveryPixelOfTheCell)
{
    BufferScreen s;
    s.screen.foreground = 0x00FF00;
    s.screen.background = 0x0000FF;
    // Cell (2, 3) starts at pixel (24, 54), while x 23 and x 36 on that row belong to the
    // neighbouring cells.
    s.screen.drawTextCell(2, 3, "A");
    EXPECT_EQ(countInCell(s, 24, 54, 0x00FF00), 72);
    EXPECT_EQ(countInCell(s, 24, 54, 0x0000FF), 144);
    EXPECT_EQ(s.at(23, 54), SENTINEL);
    EXPECT_EQ(s.at(36, 54), SENTINEL);
}

TEST(Screen, LatinLeadByteDrawsTheBlockAndSwallowsTheNextByte)
{
    BufferScreen s;
    s.screen.foreground = 0xFFFFFF;
    s.screen.drawText(0, 0, "\xC3\xA9x");
    // 0xC3 draws entry 95 and its 0xA9 takes no cell, so 'x' lands in the second cell and the
    // third stays blank.
    EXPECT_TRUE(cellShowsGlyph(s, 0, 0, SCREEN_FONT[95], 0xFFFFFF));
    EXPECT_TRUE(cellShowsGlyph(s, 12, 0, glyphOf('x'), 0xFFFFFF));
    EXPECT_EQ(countInCell(s, 24, 0, SENTINEL), 216);
}

TEST(Screen, BytesWithoutGlyphLeaveTheirCellBlank)
{
    // Control bytes, bytes of UTF-8 sequences other than 0xC3 pairs, and a
    // lead byte at the very end of the text.
    const std::string texts[] = {std::string("\x01\x1F", 2), "\x80\xFF", "\xE2\x82\xAC", "\xC3"};
    for (const std::string& text : texts) {
        BufferScreen s;
        s.screen.drawText(0, 0, text);
        for (size_t k = 0; k < text.size(); ++k)
            EXPECT_EQ(countInCell(s, 12 * static_cast<int>(k), 0, SENTINEL), 216 - (text[0] == '\xC3' ? 72 : 0));
        s.screen.background = 0x0000FF;
        s.screen.drawTextCell(0, 1, text);
        if (text[0] != '\xC3') {
            EXPECT_EQ(countInCell(s, 0, 18, 0x0000FF), 216);
        }
    }
}

TEST(Screen, EveryByteValueDrawsInsideTheBuffer)
{
    std::string all;
    for (int c = 1; c < 256; ++c)
        all += static_cast<char>(c);
    BufferScreen s;
    // Along the bottom text row and cell row 29, the 255 bytes run far past the right edge.
    s.screen.drawText(0, Screen::HEIGHT - 18, all);
    s.screen.drawTextCell(0, 29, all);
    EXPECT_EQ(s.at(0, 0), SENTINEL);
}

TEST(Screen, TextPastTheRightEdgeIsClippedNotWrapped)
{
    BufferScreen s;
    s.screen.foreground = 0xFFFFFF;
    // The second 'A' starts at x = WIDTH, where an unclipped write would land in the next rows'
    // first cell, checked from pixel (0, 1).
    s.screen.drawText(Screen::WIDTH - 12, 0, "AA");
    EXPECT_TRUE(cellShowsGlyph(s, Screen::WIDTH - 12, 0, glyphOf('A'), 0xFFFFFF));
    // The second glyph would wrap to the start of the rows below.
    EXPECT_EQ(countInCell(s, 0, 1, SENTINEL), 216);
}

TEST(Screen, FillCellsFillsWithTheBackgroundAndStopsAtTheBufferEdges)
{
    // A buffer with guard words on both sides catches a fill that runs past it.
    std::vector<uint32_t> guarded(Screen::WIDTH * (Screen::HEIGHT + 2), SENTINEL);
    Screen screen{nullptr, nullptr, guarded.data() + Screen::WIDTH};
    screen.background = 0x00AA00;
    // Cells (2, 1), 3 wide and 2 high, cover pixels x 24 to 59 and y 18 to 53, so x 60 and y 54
    // are the first pixels outside.
    screen.fillCells(2, 1, 3, 2);
    EXPECT_EQ(guarded[Screen::WIDTH + 18 * Screen::WIDTH + 24], 0x00AA00u);
    EXPECT_EQ(guarded[Screen::WIDTH + 53 * Screen::WIDTH + 59], 0x00AA00u);
    EXPECT_EQ(guarded[Screen::WIDTH + 54 * Screen::WIDTH + 59], SENTINEL);
    EXPECT_EQ(guarded[Screen::WIDTH + 53 * Screen::WIDTH + 60], SENTINEL);

    // Fills running past the right and bottom edges, and one starting off the buffer, reach the
    // last pixel but never the guard rows.
    screen.fillCells(60, 28, 200, 200);
    screen.fillCells(255, 255, 255, 255);
    EXPECT_EQ(guarded[Screen::WIDTH + Screen::WIDTH * Screen::HEIGHT - 1], 0x00AA00u);
    for (int i = 0; i < Screen::WIDTH; ++i) {
        ASSERT_EQ(guarded[i], SENTINEL) << i;
        ASSERT_EQ(guarded[Screen::WIDTH * (Screen::HEIGHT + 1) + i], SENTINEL) << i;
    }
}

TEST(Screen, FrameDrawsBorderAndShadowAndLeavesTheInside)
{
    // Cell rectangle (2, 3) of 4 x 2 cells: L 22, R 72, T 54, B 90.
    const struct {
        int x, y;
        uint32_t colour;
    } cases[] = {
        {22, 52, 0xAA0000}, {73, 53, 0xAA0000}, {22, 91, 0xAA0000}, {73, 90, 0xAA0000},
        {23, 70, 0xAA0000}, {72, 70, 0xAA0000}, {74, 54, 0x000000}, {75, 91, 0x000000},
        {24, 92, 0x000000}, {75, 92, 0x000000}, {24, 54, SENTINEL}, {71, 89, SENTINEL},
        {21, 70, SENTINEL}, {76, 70, SENTINEL}, {74, 53, SENTINEL}, {23, 92, SENTINEL},
        {22, 93, SENTINEL}, {22, 51, SENTINEL},
    };
    BufferScreen s;
    s.screen.drawFrame(2, 3, 4, 2, 0xAA0000);
    for (const auto& c : cases)
        EXPECT_EQ(s.at(c.x, c.y), c.colour) << "(" << c.x << ", " << c.y << ")";
}

TEST(Screen, SaveUnderLaysOutTheWindowAndSavesItsRectangle)
{
    BufferScreen s;
    FakeWindow window;
    s.screen.saveUnder(window);
    ASSERT_EQ(window.layouts, 1);
    ASSERT_EQ(s.screen.savedAreas.size(), 1u);
    const SavedArea& area = s.screen.savedAreas.top();
    // 1538 is 2 * 768 + 2, so the area starts two rows up and two pixels left of cell (5, 3), at
    // pixel (58, 52). It is 6 pixels wider and taller than the cells, which leaves room for the
    // border and shadow.
    EXPECT_EQ(area.first, 768u * (18 * 3) + 12 * 5 - 1538);
    EXPECT_EQ(area.width, 12 * 10 + 6);
    EXPECT_EQ(area.height, 18 * 4 + 6);
}

TEST(Screen, NestedSavesAndRestoresGiveBackTheBuffer)
{
    BufferScreen s;
    for (size_t i = 0; i < s.buffer.size(); ++i)
        s.buffer[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    const std::vector<uint32_t> before = s.buffer;
    s.screen.saveCells(5, 3, 54, 24);
    s.screen.drawFrame(5, 3, 54, 24, 0xFFFFFF);
    s.screen.drawTextCell(5, 3, "outer window");
    s.screen.saveCells(18, 13, 28, 3);
    s.screen.drawFrame(18, 13, 28, 3, 0xFA0000);
    s.screen.drawTextCell(18, 13, "inner window");
    // Restores pop in reverse order, inner window first, each bringing back what lay under its own
    // frame.
    s.screen.restoreUnder();
    s.screen.restoreUnder();
    EXPECT_TRUE(s.screen.savedAreas.empty());
    EXPECT_EQ(s.buffer, before);
}

// Text over text, and text running off the right edge: taking the overlay
// off gives back every pixel under them, and only once.
TEST(Screen, OverlayTextComesOffLeavingTheBufferAsItWas)
{
    BufferScreen s;
    for (size_t i = 0; i < s.buffer.size(); ++i)
        s.buffer[i] = static_cast<uint32_t>(i * 2654435761u) & 0xFFFFFF;
    const std::vector<uint32_t> before = s.buffer;
    s.screen.foreground = 0xFAFAFA;
    s.screen.drawOverlayText(12, 18, "Disk inserted in A:");
    s.screen.drawOverlayText(60, 24, "overlapping");
    // "Wide" at x 740 runs past the right edge, so its saved pixels are clipped too.
    s.screen.drawOverlayText(740, 30, "Wide");
    EXPECT_EQ(s.at(12 + 2, 18 + 2), 0xFAFAFAu); // the D's top bar
    EXPECT_EQ(s.at(740 + 2, 30 + 2), 0xFAFAFAu); // the W's left side
    s.screen.removeOverlay();
    EXPECT_EQ(s.buffer, before);
    s.buffer[18 * Screen::WIDTH + 12] = 0x123456;
    // The first removeOverlay left nothing to restore, so the pixel changed after it keeps its new
    // value.
    s.screen.removeOverlay();
    EXPECT_EQ(s.at(12, 18), 0x123456u);
}

TEST(Screen, AreasAtTheBufferEdgesAreClipped)
{
    BufferScreen s;
    s.screen.saveCells(0, 0, 64, 30);
    s.screen.drawFrame(0, 0, 64, 30, 0xFFFFFF);
    // The frame around cell (0, 0) would begin above and left of the buffer, so the area's start
    // is clipped to 0.
    EXPECT_EQ(s.screen.savedAreas.top().first, 0u);
    s.screen.restoreUnder();
    EXPECT_EQ(s.at(0, 0), SENTINEL);
    EXPECT_EQ(s.at(767, 543), SENTINEL);
}

TEST(Screen, RestoreWithNothingSavedChangesNothing)
{
    HeadlessScreen h;
    if (!h.ready())
        GTEST_SKIP() << "no SDL software renderer";
    h.buffer[0] = 0x00FF00;
    h.screen.restoreUnder();
    EXPECT_EQ(h.buffer[0], 0x00FF00u);
    // The empty restore neither changes the buffer nor presents it, so the window does not show
    // the green pixel.
    EXPECT_NE(h.presentedPixel(0, 0), 0x00FF00u);
}

TEST(Screen, PresentShowsTheBuffer)
{
    HeadlessScreen h;
    if (!h.ready())
        GTEST_SKIP() << "no SDL software renderer";
    h.buffer[543 * 768 + 767] = 0x0000FF;
    h.screen.present();
    EXPECT_EQ(h.presentedPixel(767, 543), 0x0000FFu);
}

TEST(Screen, ANewMessageReplacesTheTextAndRestartsItsTime)
{
    BufferScreen s;
    s.screen.showMessage("Disk inserted in A", 18);
    ScreenMessage* first = s.screen.message.get();
    first->remainingMicros = 5;
    // The message object is reused. Its text is replaced, its width is recomputed at 6 pixels per
    // character (72 for 12), and its countdown restarts at 2000000 microseconds.
    s.screen.showMessage("Tape ejected", 12);
    EXPECT_EQ(s.screen.message.get(), first);
    EXPECT_EQ(first->text, "Tape ejected");
    EXPECT_EQ(first->length, 12);
    EXPECT_EQ(first->width, 72);
    EXPECT_EQ(first->remainingMicros, 2000000);
}
