// The display surface: one 768 x 544 pixel buffer shared by the emulated
// picture and everything drawn over it.
//
// Pixels are 0x00RRGGBB, row by row. The Monitor fills the buffer with the
// picture; windows, notices and the meter text draw over it. Text uses the
// surface's own 6 x 9 font with every font pixel doubled, so a character
// cell is 12 x 18 pixels and the buffer holds a 64 x 30 grid of them.
// Codes 32-127 have glyphs; the byte 0xC3 (the lead byte of the Latin-1
// letters in UTF-8) draws the checkerboard glyph of code 127 and swallows
// the byte after it; any other byte without a glyph leaves its cell blank.
// Glyphs that would not fit inside the buffer are not drawn; fills and frames
// are clipped to it.
//
// Windows save the rectangle they cover (border and shadow included) on a
// stack and put it back when they close. The one transient notice
// (ScreenMessage) and the meter text are only stored here: the Monitor draws
// them over each frame it presents, as overlay text, which keeps what lies
// under its cells so that the picture comes back whole when the overlay is
// taken off again (before the Monitor's beam draws on).
//
// The SDL renderer and texture are borrowed; without them (headless use)
// presenting does nothing and drawing still works on the buffer.
#pragma once

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <stack>
#include <string>
#include <vector>

// One font pixel per byte, 9 rows of 6 pixels per glyph, codes 32 to 127.
using ScreenGlyph = std::array<uint8_t, 54>;
extern const std::array<ScreenGlyph, 96> SCREEN_FONT;

// The texture the buffer is uploaded to: its 0x00RRGGBB pixels as they
// are, the top byte unused. This is also the format of the window surfaces
// SDL's software renderer draws into, so presenting is a plain copy (an
// ARGB8888 texture is converted pixel by pixel, three times as long).
constexpr Uint32 SCREEN_TEXTURE_FORMAT = SDL_PIXELFORMAT_RGB888;

struct ScreenMessage {
    std::string text;
    uint8_t length = 0;
    uint16_t width = 0;
    // Left to show: emulated microseconds at normal speed, wall ones in turbo.
    int32_t remainingMicros = 0;
};

// Buffer rows drawn, as one band [top, bottom); empty when both are equal.
struct ChangedRows {
    int top = 0;
    int bottom = 0;

    bool empty() const { return top == bottom; }
    void add(int first, int end)
    {
        if (empty()) {
            top = first;
            bottom = end;
        } else {
            top = std::min(top, first);
            bottom = std::max(bottom, end);
        }
    }
    void clear() { top = bottom = 0; }
};

struct SavedArea {
    uint32_t first = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    std::vector<uint32_t> pixels;
};

class Screen {
public:
    static constexpr int WIDTH = 768;
    static constexpr int HEIGHT = 544;
    static constexpr int CELL_WIDTH = 12;
    static constexpr int CELL_HEIGHT = 18;
    static constexpr int32_t MESSAGE_MICROS = 2000000;
    // UTF-8's lead byte of the letters U+00C0 to U+00FF, which the font
    // draws as one block.
    static constexpr uint8_t UTF8_LATIN1_LEAD = 0xC3;

    uint32_t background = 0xFFFFFF;
    uint32_t foreground = 0xDDDDFF;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint32_t* pixels = nullptr;
    // Owned here; the main loop ages it and drops it when its time is up.
    std::unique_ptr<ScreenMessage> message;
    std::string statusText;
    std::stack<SavedArea> savedAreas;
    // What the drawing operations changed since the Monitor took them: its
    // frames upload these rows, and its picture is compared anew under
    // them. present() uploads the whole buffer.
    ChangedRows changedRows;

    Screen(SDL_Renderer* renderer, SDL_Texture* texture, uint32_t* pixels)
        : renderer(renderer), texture(texture), pixels(pixels)
    {
    }

    void present();
    // Transparent text in the foreground colour, top-left at pixel (x, y).
    void drawText(uint16_t x, uint16_t y, const std::string& text);
    // Opaque text from cell (column, row) in the foreground on the background.
    void drawTextCell(uint8_t column, uint8_t row, const std::string& text);
    // Fills width x height cells from cell (column, row) with the background,
    // clipped to the buffer.
    void fillCells(uint8_t column, uint8_t row, uint8_t width, uint8_t height);
    // Fills width x height pixels from pixel (left, top), clipped to the buffer.
    void fillPixels(int left, int top, int width, int height, uint32_t colour)
    {
        fillRect(left, top, left + width - 1, top + height - 1, colour);
    }
    // The 2-pixel border of a cell rectangle and its black shadow.
    void drawFrame(uint8_t column, uint8_t row, uint8_t width, uint8_t height, uint32_t colour);

    // Lays the window out, then saves the cells it will cover with border and shadow.
    template <class Window>
    void saveUnder(Window& window)
    {
        window.layout();
        saveCells(window.x, window.y, window.width, window.height);
    }
    void saveCells(uint8_t column, uint8_t row, uint8_t width, uint8_t height);
    // Puts back the last saved area and presents; nothing when none is saved.
    void restoreUnder();

    void showMessage(const char* text, size_t length);

    // Transparent text as drawText draws it, over cells whose pixels are kept
    // until removeOverlay puts them back.
    void drawOverlayText(uint16_t x, uint16_t y, const std::string& text);
    // Puts back what all the overlay text since the last call covered.
    void removeOverlay();
    // The buffer without the overlay text: the picture as drawn under the
    // notice and the meters, which stay on the buffer meanwhile. Empty
    // without a buffer.
    std::vector<uint32_t> picture() const;

private:
    // The areas under the overlay text in the order drawn; entries past
    // overlayCount are kept only for their memory.
    std::vector<SavedArea> overlay;
    std::size_t overlayCount = 0;

    // Copies the pixels of columns left..right-1 and rows top..bottom-1 into the area.
    void copyArea(int left, int top, int right, int bottom, SavedArea& area) const;
    // Puts an area's pixels back where they came from, in the buffer or in
    // a copy of it.
    void putBack(const SavedArea& area);
    static void copyBack(const SavedArea& area, uint32_t* buffer);
    void markRowsOf(const SavedArea& area);
    void drawGlyphs(uint16_t x, uint16_t y, const std::string& text, bool opaque);
    void drawGlyph(uint32_t* cell, const ScreenGlyph* glyph, bool opaque);
    void fillRect(int left, int top, int right, int bottom, uint32_t colour);
};
