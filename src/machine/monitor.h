// The monitor: turns the Gate Array's characters into the picture.
//
// One character (16 pixels) arrives per emulated microsecond. The beam
// draws a 768 x 272 picture, each CPC line into two rows of the Screen's
// 768 x 544 buffer; with scanlines on the second row is at half intensity.
// A pixel is written only when it differs from what the buffer holds, and
// a character drawn in its place from the same video bytes (or border) in
// the same colours as last time is not even compared (slotKeys). Whatever
// the Screen drew over the picture (its changedRows) is compared and
// repainted by the next frame; repaintCountdown forces that many writes
// after the scanlines change.
//
// Lines: with the CRTC's R0 at 62-64 (hsyncLocked) the line restarts at the
// end of the monitor's HSYNC, at an offset chosen by the HSYNC width
// (hsyncDelay, from R3); otherwise, and without HSYNC, a line ends by
// itself after 67 characters. Frames end on a VSYNC after 273 to 351
// lines, or by themselves after more than 352; the next frame's first line
// is placed so that a 312-line frame shows its 272 middle lines. Each frame
// end draws the notice and the meter text over the picture and presents it,
// uploading to the texture only the rows that the beam or the Screen's
// drawing changed since the last upload. That text is the Screen's overlay,
// which stays in the buffer (under the windows opened over a paused
// picture) only until the beam draws again: the lines the beam has not
// reached when a frame is shown mid-frame, as on a pause, hold the picture,
// never the text of a present before. A presentGate that says no holds the
// frame back (framePending): it stays in the buffer until showFrame or the
// next frame that is presented.
//
// The FPS meter counts every frame that ends, presented or held back, so
// that in turbo it tells the emulated frames per wall second rather than
// the presents. The meter text is made again from the meters shown at each
// new figure (of the FPS meter here, of the CPU load by the main loop) and
// when a meter is shown or hidden.
//
// Colours: four monitor types (colour and three monochromes) with four
// variants each pick one of two RGB tables, or the luma of one, or one of
// two brightness tables, for the 32 hardware colours.
#pragma once

#include "machine/monotonic_clock.h"
#include "machine/screen.h"

#include <SDL.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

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
    int64_t lastUpdate = 0; // on the Monitor's clock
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
    // The FPS meter's clock.
    MonotonicClock clock = steadyClockNanoseconds;

    Monitor() { buildPalette(); }

    // Draws into the screen's buffer and presents through its renderer.
    void attach(Screen* screen);
    void buildPalette();
    void changePalette();
    void cambiarVarPaleta();
    // first and second hold 8 hardware colours each, or are both null for a
    // character without pixels.
    void emitCharacter(bool hsync, bool vsync, const uint8_t* first, const uint8_t* second);
    // A character without HSYNC or VSYNC, known by its key (characterKey,
    // borderKey); `halves` gives its 16 colours as buffer pixels (colourOf)
    // in two halves (.first, .second) when they are needed.
    template <class Halves>
    void emitPixels(uint32_t key, const Halves& halves)
    {
        if (hsyncInput || lineCharacters == LINE_CHARACTERS || frameLines > LAST_FRAME_LINE) [[unlikely]] {
            const auto pixelsOf = halves();
            emitAnywhere(false, false, pixelsOf.first, pixelsOf.second);
            return;
        }
        // The beam only moves on.
        takeCharacters(1);
        drawKnownCharacter(key, halves);
    }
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
    // its 16 colours as buffer pixels, drawKnownCharacter or drawBlank, or
    // a stretch of them in place (placedStretch).
    void takeCharacters(uint32_t count)
    {
        lineCharacters = static_cast<int16_t>(lineCharacters + count);
        if (beamY != preparedLine || (beamX & 15) != preparedShift || repaintCountdown != 0 ||
            (screen && !screen->changedRows.empty())) [[unlikely]]
            prepareLine();
    }
    // The character at the beam, written where the buffer differs; the beam moves on.
    void drawCharacter(const uint32_t* first, const uint32_t* second)
    {
        drawKnownCharacter(NO_KEY, [=] { return PixelHalves{first, second}; });
    }
    // The same for a character known by its key (characterKey, borderKey;
    // NO_KEY for one without), its halves given as to emitPixels: nothing is
    // compared where its slot was last drawn from the same key.
    template <class Halves>
    void drawKnownCharacter(uint32_t key, const Halves& halves)
    {
        if (inPlace()) {
            uint32_t& slot = drawnKeys[beamX >> 4];
            uint32_t* row = drawnLine + beamX;
            beamX = static_cast<int16_t>(beamX + 16);
            if (slot != key || key == NO_KEY) {
                slot = key;
                const auto pixelsOf = halves();
                drawInPlace(row, pixelsOf.first, pixelsOf.second);
            }
        } else {
            drawOutOfPlace(halves);
        }
    }
    // The next characters at the beam, at most `most`, that lie wholly in
    // the picture and are drawn in place: their first buffer pixel and
    // their slot keys, 16 pixels and one key apart. The caller draws them
    // as drawKnownCharacter would, with drawInPlace where a key differs,
    // and moves the beam past them with passCharacters. None (count 0) where
    // the beam is not in place: draw the character at the beam instead.
    struct Stretch {
        uint32_t* row;
        uint32_t* keys;
        uint32_t count;
    };
    Stretch placedStretch(uint32_t most) const
    {
        if (!inPlace())
            return {nullptr, nullptr, 0};
        const auto fit = static_cast<uint32_t>((PICTURE_WIDTH - 16 - beamX) / 16 + 1);
        return {drawnLine + beamX, drawnKeys + (beamX >> 4), std::min(most, fit)};
    }
    // Moves the beam past `count` characters without drawing them.
    void passCharacters(uint32_t count) { beamX = static_cast<int16_t>(beamX + 16 * count); }
    // Whether nothing of the beam's line is drawn: no buffer, or a line
    // outside the picture. Its characters are only passed.
    bool lineUnseen() const { return !pixels || static_cast<unsigned>(beamY) >= PICTURE_LINES; }
    // A character's 16 pixels at `row` of the beam's line, written where the buffer differs.
    void drawInPlace(uint32_t* row, const uint32_t* first, const uint32_t* second)
    {
        if (!holdsCharacter(row, first, second))
            writeChangedPixels(row, first, second);
    }
    // A character's 16 colours as buffer pixels, in two halves of 8.
    struct PixelHalves {
        const uint32_t* first;
        const uint32_t* second;
    };
    // Keys of characters: two video bytes, or the border, with the
    // generation of the colours they are drawn in. A generation is a number
    // the Gate Array changes whenever its colours change; only its low 15
    // bits are kept, so the Gate Array calls forgetDrawnCharacters whenever
    // those bits come round to 0.
    static constexpr uint32_t KEY_GENERATIONS = 1u << 15;
    static uint32_t characterKey(uint32_t generation, uint8_t first, uint8_t second)
    {
        return (generation % KEY_GENERATIONS) << 17 | uint32_t{second} << 8 | first;
    }
    static uint32_t borderKey(uint32_t generation) { return (generation % KEY_GENERATIONS) << 17 | 1u << 16; }
    void forgetDrawnCharacters();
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
    // The meter text from the texts of the meters shown, hidden ones left out.
    void rebuildStatusText();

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
    // What each 16-pixel slot of the picture was last drawn from by a
    // character with a key (NO_KEY: by anything else, or forgotten), 48 per
    // line. The keys of a line hold for the pixel offset within 16 of the
    // characters that drew them (keyShifts); the Screen's drawing over the
    // buffer (its changedRows) makes the Monitor forget the lines under it.
    static constexpr int SLOTS = PICTURE_WIDTH / 16;
    static constexpr uint32_t NO_KEY = 0xFFFFFFFF;
    std::vector<uint32_t> slotKeys = std::vector<uint32_t>(SLOTS * PICTURE_LINES, NO_KEY);
    std::array<uint8_t, PICTURE_LINES> keyShifts = {};
    // The keys of the beam's line since takeCharacters.
    uint32_t* drawnKeys = nullptr;
    // The line and pixel offset within 16 that drawnLine and drawnKeys were
    // set up for; -1: none.
    int16_t preparedLine = -1;
    uint8_t preparedShift = 0;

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

    // Whether the character at the beam lies wholly in the picture, drawn in place.
    bool inPlace() const { return drawnLine && static_cast<unsigned>(beamX) <= PICTURE_WIDTH - 16; }
    // A character not drawn in place: only passed when wholly outside the picture.
    template <class Halves>
    void drawOutOfPlace(const Halves& halves)
    {
        if (static_cast<unsigned>(beamX + 15) >= PICTURE_WIDTH + 15) {
            passCharacters(1);
        } else {
            const auto pixelsOf = halves();
            drawClipped(pixelsOf.first, pixelsOf.second);
        }
    }
    void plot(uint32_t colour);
    void markLineChanged() { changedRows.add(2 * beamY, 2 * beamY + 2); }
    void forgetLine(int line);
    // Sets drawnLine and drawnKeys up for the beam's line: forgets the keys
    // of the lines the Screen drew over (and uploads those rows next), and
    // those of the beam's line when its characters moved within 16 pixels
    // or must be written whatever the buffer holds.
    void prepareLine();
    void upload();
    void emitAnywhere(bool hsync, bool vsync, const uint32_t* first, const uint32_t* second);
    void moveBeam(bool hsync, bool vsync);
    bool restartsLine(bool hsync) const { return hsyncInput && !hsync && hsyncLocked && hsyncDelay != 0; }
    static bool endsFrame(bool vsync, int16_t lines);
    void drawClipped(const uint32_t* first, const uint32_t* second);
    void writeChangedPixels(uint32_t* row, const uint32_t* first, const uint32_t* second);
    void countFrame();
};
