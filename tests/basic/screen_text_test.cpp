/*
 * Checks readScreenText against screen pages built by hand. drawText takes each character's glyph
 * from the 6128 OS ROM at &3800 + 8 × code. It places the glyph in a 16 KB page the way the
 * firmware lays out its rows, and encodeRow turns each 8-pixel glyph row into mode 0, 1 or 2 bytes
 * using the chosen ink and paper pens. The reader receives the ROM, the page, the mode and the two
 * CRTC start registers, and must return 25 rows, each ending in a newline and padded to the mode's
 * width. Other cases cover unknown glyphs and the refusal of mode 3 or a null ROM.
 */
#include "basic/screen_text.h"

#include "support/file_bytes.h"

#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

std::vector<uint8_t> readOsRom() { return readFileBytes(ZARVO_SHARED_DIR "/roms/OS_6128_UK.rom"); }

// Screen bytes of one glyph row (8 pixels) drawn with the given pens.
std::vector<uint8_t> encodeRow(uint8_t glyphRow, int mode, uint8_t ink, uint8_t paper)
{
    std::vector<uint8_t> bytes;
    if (mode == 2) {
        // Mode 2 has one bit per pixel. With ink 0 on paper 1 the glyph is inverted, so glyph row
        // 0x18 becomes 0xE7.
        bytes.push_back(ink ? glyphRow : static_cast<uint8_t>(~glyphRow));
        return bytes;
    }
    // Mode 1 packs four 2-bit pixels into a byte and mode 0 packs two 4-bit pixels, so a glyph row
    // becomes 2 or 4 bytes.
    const int pixelsPerByte = mode == 1 ? 4 : 2;
    // Bit of the byte that carries pen bit b of pixel p.
    static const int MODE1_BITS[4][2] = {{7, 3}, {6, 2}, {5, 1}, {4, 0}};
    // Bit positions are interleaved, not contiguous. For example, in mode 1 pen 2 at pixel 0 sets
    // only bit 3 (0x08), and pen 3 sets bits 7 and 3 (0x88).
    static const int MODE0_BITS[2][4] = {{7, 3, 5, 1}, {6, 2, 4, 0}};
    for (int first = 0; first < 8; first += pixelsPerByte) {
        uint8_t byte = 0;
        for (int p = 0; p < pixelsPerByte; ++p) {
            // Glyph bit 7 is the leftmost pixel.
            const uint8_t pen = (glyphRow >> (7 - first - p)) & 1 ? ink : paper;
            for (int b = 0; b < (mode == 1 ? 2 : 4); ++b)
                if ((pen >> b) & 1)
                    byte |= 1 << (mode == 1 ? MODE1_BITS[p][b] : MODE0_BITS[p][b]);
        }
        bytes.push_back(byte);
    }
    return bytes;
}

// Draws text into a &C000 page from the given start offset, as the firmware lays out its rows.
void drawText(std::vector<uint8_t>& page, const std::vector<uint8_t>& rom, int mode, uint16_t start, int row,
              int column, const std::string& text, uint8_t ink, uint8_t paper)
{
    // Bytes per character cell match encodeRow's output, so every character row takes 80 bytes in
    // all three modes.
    const int cellBytes = mode == 2 ? 1 : mode == 1 ? 2 : 4;
    for (size_t i = 0; i < text.size(); ++i) {
        const uint8_t* glyph = &rom[0x3800 + 8 * static_cast<uint8_t>(text[i])];
        // Row 24, column 3 in mode 1 from start 0 gives 1920 + 6 = 1926.
        const int offset = start + 80 * row + (column + static_cast<int>(i)) * cellBytes;
        for (int line = 0; line < 8; ++line) {
            const auto bytes = encodeRow(glyph[line], mode, ink, paper);
            for (size_t b = 0; b < bytes.size(); ++b)
                page[line * 0x800 + (offset + b) % 0x800] = bytes[b];
        }
    }
}

std::string line(const std::string& text, int index)
{
    std::istringstream lines(text);
    std::string result;
    for (int i = 0; i <= index; ++i)
        std::getline(lines, result);
    return result;
}

} // namespace

TEST(ScreenText, ReadsGlyphsInEveryModeWhateverTheColours)
{
    const struct {
        int mode;
        uint8_t ink, paper;
        size_t width;
    } cases[] = {
        {2, 1, 0, 80}, {2, 0, 1, 80}, {1, 1, 0, 40}, {1, 2, 3, 40}, {0, 15, 0, 20}, {0, 0, 6, 20}, {0, 3, 9, 20},
    };
    const auto rom = readOsRom();
    ASSERT_EQ(rom.size(), 16384u);
    for (const auto& c : cases) {
        // Paper everywhere, then the text: blank cells read as spaces.
        std::vector<uint8_t> page(16384);
        // Painting every cell with spaces first means blank cells hold paper bytes, which must
        // read as spaces in any colours.
        for (int row = 0; row < 25; ++row)
            drawText(page, rom, c.mode, 0, row, 0, std::string(c.width, ' '), c.ink, c.paper);
        drawText(page, rom, c.mode, 0, 0, 0, "Ready", c.ink, c.paper);
        drawText(page, rom, c.mode, 0, 24, 3, "6*7=42", c.ink, c.paper);
        std::string text;
        // R12 = 0x30 puts 3 in bits 4–5, selecting the &C000 page. With R13 = 0 the start offset
        // is zero, matching the start passed to drawText.
        ASSERT_TRUE(readScreenText(rom.data(), page.data(), c.mode, 0x30, 0x00, text));
        SCOPED_TRACE("mode " + std::to_string(c.mode) + " ink " + std::to_string(c.ink));
        // Exactly 25 newline-terminated rows, whatever the mode.
        EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 25);
        EXPECT_EQ(line(text, 0), "Ready" + std::string(c.width - 5, ' '));
        EXPECT_EQ(line(text, 24), "   6*7=42" + std::string(c.width - 9, ' '));
    }
}

TEST(ScreenText, FollowsAHardwareScrollAcrossTheEndOfTheRasterBlock)
{
    const auto rom = readOsRom();
    std::vector<uint8_t> page(16384);
    // R12 = 0x33 and R13 = 0xE8 give the word address 0x3E8, which is byte offset 0x7D0. The 40
    // mode 1 characters take 80 bytes, from 0x7D0 to 0x81F, so the second half must be read from
    // the start of each block.
    const uint16_t start = 0x7D0; // 2 x 0x3E8: the top row runs past the block end
    drawText(page, rom, 1, start, 0, 0, "Top row wraps around the 2 KB raster end", 1, 0);
    drawText(page, rom, 1, start, 1, 0, "Second", 1, 0);
    std::string text;
    ASSERT_TRUE(readScreenText(rom.data(), page.data(), 1, 0x33, 0xE8, text));
    EXPECT_EQ(line(text, 0), "Top row wraps around the 2 KB raster end");
    EXPECT_EQ(line(text, 1).substr(0, 6), "Second");
}

TEST(ScreenText, UnknownGlyphsReadAsQuestionMarksAndModeThreeIsRefused)
{
    const auto rom = readOsRom();
    std::vector<uint8_t> page(16384);
    // None of these codes has a glyph the reader matches. The fourth cell is zero bytes, which is
    // paper in mode 2, so it reads as a space.
    drawText(page, rom, 2, 0, 0, 0, "\x7F\x90\x01", 1, 0); // outside the matched codes 32-125
    std::string text;
    ASSERT_TRUE(readScreenText(rom.data(), page.data(), 2, 0x30, 0, text));
    EXPECT_EQ(line(text, 0).substr(0, 4), "??? ");
    // The reader must fail for mode 3, and for a null ROM, whose glyphs it needs.
    EXPECT_FALSE(readScreenText(rom.data(), page.data(), 3, 0x30, 0, text));
    EXPECT_FALSE(readScreenText(nullptr, page.data(), 1, 0x30, 0, text));
}
