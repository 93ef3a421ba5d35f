// The monitor: turns the Gate Array's characters into the picture.
//
// One character (16 pixels) arrives per emulated microsecond. The beam
// draws a 768 x 272 picture, each CPC line into two rows of the Screen's
// 768 x 544 buffer; with scanlines on the second row is at half intensity.
// A pixel is written only when it differs from what the buffer holds, so
// whatever a window drew over the picture is repainted by the next frame;
// repaintCountdown forces that many writes after the scanlines change.
//
// Lines: with the CRTC's R0 at 62-64 (hsyncLocked) the line restarts at the
// end of the monitor's HSYNC, at an offset chosen by the HSYNC width
// (hsyncDelay, from R3); otherwise, and without HSYNC, a line ends by
// itself after 67 characters. Frames end on a VSYNC after 273 to 351
// lines, or by themselves after more than 352; the next frame's first line
// is placed so that a 312-line frame shows its 272 middle lines. Each frame
// end draws the notice and the meter text over the picture and presents it,
// uploading to the texture only the rows that the beam or the Screen's
// drawing changed since the last upload. A presentGate that says no holds
// the frame back (framePending): it stays in the buffer, uncounted by the
// FPS meter, until showFrame or the next frame that is presented.
//
// Colours: four monitor types (colour and three monochromes) with four
// variants each pick one of two RGB tables, or the luma of one, or one of
// two brightness tables, for the 32 hardware colours.
#pragma once

#include "machine/screen.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstring>
#include <cstdint>
#include <functional>
#include <string>

constexpr std::array<const char*, 4> MONITOR_NAMES = {"Color", "Green", "Gray", "Orange"};

struct CpuLoadDisplay {
    bool shown = false;
    float previousLoad = 0;
    float currentLoad = 0;
    float busyNanoseconds = 0;
    float budgetNanoseconds = 0;
    int16_t framesUntilUpdate = 50;
    std::string text;
};

struct FpsDisplay {
    bool shown = false;
    uint16_t frameCount = 0;
    std::chrono::system_clock::time_point lastUpdate;
    std::string text;
};

extern CpuLoadDisplay CPU_LOAD_DISPLAY;
extern FpsDisplay FPS_DISPLAY;

class Monitor {
public:
    static constexpr int PICTURE_WIDTH = 768;
    static constexpr int PICTURE_LINES = 272;
    static constexpr int32_t FULL_REPAINT = PICTURE_WIDTH * PICTURE_LINES;
    // A line without HSYNC ends by itself after this many characters; a
    // frame this long ends without VSYNC.
    static constexpr int16_t LINE_CHARACTERS = 66;
    static constexpr int16_t LAST_FRAME_LINE = 352;

    Screen* screen = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;
    uint32_t* pixels = nullptr;
    int16_t hShift = 0;
    uint8_t hsyncInput = 0;
    int16_t lineCharacters = 0;
    uint8_t hsyncDelay = 4;
    bool hsyncLocked = true;
    bool scanlines = true;
    int32_t repaintCountdown = 0;
    int32_t paletteType = 0;
    uint8_t paletteVariant = 3;
    uint8_t palette[32][3] = {};
    int16_t frameLines = 0;
    int16_t beamX = 0;
    int16_t beamY = 0;
    // Asked at each frame end whether the frame is presented; none presents all.
    std::function<bool()> presentGate;
    bool framePending = false;

    Monitor() { buildPalette(); }

    // Draws into the screen's buffer and presents through its renderer.
    void attach(Screen* screen);
    void buildPalette();
    void changePalette();
    void cambiarVarPaleta();
    // first and second hold 8 hardware colours each, or are both null for a
    // character without pixels.
    void emitCharacter(bool hsync, bool vsync, const uint8_t* first, const uint8_t* second);
    // A character without HSYNC or VSYNC, its 16 colours already as buffer
    // pixels (colourOf).
    void emitPixels(const uint32_t* first, const uint32_t* second);
    // How many of the next characters, at most `most`, emitPixels would
    // draw in the middle of a line: no HSYNC to take, no line or frame end.
    uint32_t plainCharactersAhead(uint32_t most) const
    {
        if (hsyncInput || frameLines > LAST_FRAME_LINE)
            return 0;
        return std::min(most, static_cast<uint32_t>(LINE_CHARACTERS - lineCharacters));
    }
    // The beam takes the next `count` characters of its line, which
    // plainCharactersAhead allowed; each is then drawn with drawCharacter,
    // its 16 colours as buffer pixels, or drawBlank.
    void takeCharacters(uint32_t count)
    {
        lineCharacters = static_cast<int16_t>(lineCharacters + count);
        drawnLine = pixels && repaintCountdown == 0 && static_cast<unsigned>(beamY) < PICTURE_LINES
                        ? pixels + 2 * PICTURE_WIDTH * beamY
                        : nullptr;
    }
    // The character at the beam, written where the buffer differs; the beam moves on.
    void drawCharacter(const uint32_t* first, const uint32_t* second)
    {
        if (drawnLine && static_cast<unsigned>(beamX) <= PICTURE_WIDTH - 16) {
            uint32_t* row = drawnLine + beamX;
            beamX = static_cast<int16_t>(beamX + 16);
            if (!holdsCharacter(row, first, second))
                writeChangedPixels(row, first, second);
        } else {
            drawClipped(first, second);
        }
    }
    void drawBlank() { drawCharacter(blankPixels, blankPixels + 8); }
    // The buffer pixel of a hardware colour; paletteVersion changes whenever
    // the palette is rebuilt.
    uint32_t colourOf(uint8_t hardware) const { return colours[hardware]; }
    uint32_t paletteVersion() const { return builtPalettes; }
    // Whether a character with VSYNC (and this HSYNC input) would end the
    // frame: the monitor takes a VSYNC only late enough in its frame.
    bool takesVsync(bool hsync) const;
    // The frame end: shows the frame unless the gate holds it back.
    void presentFrame();
    // The notice and meters over the buffer, the upload and the present.
    void showFrame();
    // The beam at the Gate Array's reset: 72 lines into the frame.
    void resetBeam();

private:
    // The palette as buffer pixels, full and half intensity; entry 32 is the
    // grey of characters without pixels; entries above repeat the 32 colours.
    static constexpr uint8_t BLANK = 32;
    uint32_t colours[256] = {};
    uint32_t builtPalettes = 0;
    // A character without pixels.
    uint32_t blankPixels[16] = {};
    // Buffer rows the beam wrote since the last upload.
    ChangedRows changedRows;
    // The buffer row of the beam's line since takeCharacters, or null when
    // its characters are not drawn in place.
    uint32_t* drawnLine = nullptr;

    // Whether the 16 buffer pixels from `row` hold the two halves of a character.
    static bool holdsCharacter(const uint32_t* row, const uint32_t* first, const uint32_t* second)
    {
        using Block = uint64_t __attribute__((vector_size(16)));
        const auto load = [](const uint32_t* at) {
            Block block;
            std::memcpy(&block, at, sizeof block);
            return block;
        };
        const Block difference = (load(row) ^ load(first)) | (load(row + 4) ^ load(first + 4)) |
                                 (load(row + 8) ^ load(second)) | (load(row + 12) ^ load(second + 4));
        return (difference[0] | difference[1]) == 0;
    }

    void plot(uint32_t colour);
    void markLineChanged() { changedRows.add(2 * beamY, 2 * beamY + 2); }
    void upload();
    void emitAnywhere(bool hsync, bool vsync, const uint32_t* first, const uint32_t* second);
    void moveBeam(bool hsync, bool vsync);
    bool restartsLine(bool hsync) const { return hsyncInput && !hsync && hsyncLocked && hsyncDelay != 0; }
    static bool endsFrame(bool vsync, int16_t lines);
    void drawClipped(const uint32_t* first, const uint32_t* second);
    void writeChangedPixels(uint32_t* row, const uint32_t* first, const uint32_t* second);
    void updateMeters();
};
