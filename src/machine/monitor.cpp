/*
 * Turns each character the Gate Array emits into buffer pixels and presents finished frames.
 * emitCharacter and emitAnywhere first move the beam (line restarts, line ends, frame end), then
 * take the character and draw it in place, clipped or not at all. prepareLine picks the path for
 * each line and forgets slot keys the Screen's drawing made stale. At each frame end, presentFrame
 * counts the frame for the FPS meter and, unless presentGate refuses, showFrame draws the overlay
 * text and uploads only the changed rows to the texture.
 */
#include "machine/monitor.h"

#include "machine/screen.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

// The meters are shared with the main loop, which fills in the CPU load; rebuildStatusText joins
// their texts.
CpuLoadDisplay CPU_LOAD_DISPLAY;
FpsDisplay FPS_DISPLAY;

namespace {

// Bit 7: 0 an RGB table, 1 a level table; bits 5-3 the table; bits 2-0 the
// converter (0 green, 1 gray, 2 orange, 3 unchanged). Indexed by type x 4 + variant.
constexpr uint8_t MONITOR_PALETTE_CODES[16] = {
    0x03, 0x0B, 0x03, 0x0B, // Color
    0x00, 0x08, 0x80, 0x88, // Green
    0x01, 0x09, 0x81, 0x89, // Gray
    0x02, 0x0A, 0x82, 0x8A, // Orange
};

constexpr uint32_t MONITOR_RGB_TABLES[2][32] = {
    {0x7F7F7F, 0x7F7F7F, 0x00FF7F, 0xFFFF7F, 0x00007F, 0xFF007F, 0x007F7F, 0xFF7F7F,
     0xFF007F, 0xFFFF7F, 0xFFFF00, 0xFFFFFF, 0xFF0000, 0xFF00FF, 0xFF7F00, 0xFF7FFF,
     0x00007F, 0x00FF7F, 0x00FF00, 0x00FFFF, 0x000000, 0x0000FF, 0x007F00, 0x007FFF,
     0x7F007F, 0x7FFF7F, 0x7FFF00, 0x7FFFFF, 0x7F0000, 0x7F00FF, 0x7F7F00, 0x7F7FFF},
    {0x6E7D6A, 0x6E7A6D, 0x00F26A, 0xF2F26D, 0x00026A, 0xF00268, 0x007868, 0xF27D6A,
     0xF20268, 0xF2F26A, 0xF2F20B, 0xFFF2F8, 0xF20406, 0xF202F3, 0xF27D0B, 0xFA7DF8,
     0x000268, 0x02F26A, 0x02F001, 0x0CF2F1, 0x000201, 0x0A02F3, 0x027801, 0x0A7AF3,
     0x690268, 0x70F26A, 0x70F503, 0x70F2F3, 0x6B0201, 0x6B02F1, 0x6E7A01, 0x6E7AF6},
};

constexpr uint8_t MONITOR_LEVEL_TABLES[2][32] = {
    {143, 143, 191, 240, 47, 96, 120, 167, 96, 240, 231, 247, 88, 103, 160, 176,
     47, 191, 184, 199, 40, 55, 111, 128, 72, 216, 208, 223, 64, 79, 135, 152},
    {146, 146, 192, 247, 45, 101, 118, 174, 101, 247, 232, 255, 86, 116, 159, 189,
     45, 192, 177, 206, 30, 60, 104, 133, 73, 219, 205, 234, 58, 88, 131, 161},
};

constexpr uint8_t BLANK_LEVEL = 0x40;
constexpr uint32_t TEXT_COLOUR = 0xFAFAFA;
constexpr int BUFFER_WIDTH = Monitor::PICTURE_WIDTH;
constexpr uint16_t FPS_FRAMES = 50;
constexpr int64_t FPS_MAX_NANOSECONDS = 2999999999;

// Packs three channels as 0xRRGGBB, the layout of every palette entry and buffer pixel here.
uint32_t rgb(uint8_t r, uint8_t g, uint8_t b) { return uint32_t{r} << 16 | uint32_t{g} << 8 | b; }

// Halves each channel; the mask drops the bit that would shift into the channel below, so 0xFFFFFF
// gives 0x7F7F7F.
uint32_t halfIntensity(uint32_t c) { return (c >> 1) & 0x7F7F7F; }

uint32_t fromLevel(uint8_t converter, uint8_t level)
{
    switch (converter) {
    case 0: return rgb(0, level, 0);
    case 1: return rgb(level, level, level);
    default: return rgb(level, level >> 1, 0);
    }
}

uint32_t fromRgb(uint8_t converter, uint32_t entry)
{
    if (converter == 3)
        return entry;
    const auto r = static_cast<uint8_t>(entry >> 16), g = static_cast<uint8_t>(entry >> 8),
               b = static_cast<uint8_t>(entry);
    // Each product is truncated on its own, so the sum stays within a byte: white 255 gives 54 +
    // 182 + 18 = 254.
    const auto luma = static_cast<uint8_t>(static_cast<int>(r * 0.2126) + static_cast<int>(g * 0.7152) +
                                           static_cast<int>(b * 0.0722));
    return fromLevel(converter, luma);
}

} // namespace

void Monitor::attach(Screen* target)
{
    screen = target;
    renderer = target->renderer;
    texture = target->texture;
    pixels = target->pixels;
    preparedLine = -1;
    // The texture holds nothing of the buffer yet, nor the buffer any key.
    changedRows.add(0, Screen::HEIGHT);
    forgetDrawnCharacters();
}

void Monitor::forgetDrawnCharacters() { std::fill(slotKeys.begin(), slotKeys.end(), NO_KEY); }

void Monitor::forgetLine(int line) { std::fill_n(slotKeys.begin() + SLOTS * line, SLOTS, NO_KEY); }

void Monitor::prepareLine()
{
    if (screen && !screen->changedRows.empty()) {
        // The notice and meter text of the last present come off the
        // picture before the beam draws on.
        screen->removeOverlay();
        const ChangedRows rows = screen->changedRows;
        screen->changedRows.clear();
        changedRows.add(rows.top, rows.bottom);
        for (int line = rows.top / 2; line < std::min((rows.bottom + 1) / 2, PICTURE_LINES); ++line)
            forgetLine(line);
    }
    preparedLine = beamY;
    preparedShift = static_cast<uint8_t>(beamX & 15);
    drawnLine = nullptr;
    // With drawnLine left null, the line's characters go through drawOutOfPlace, which only passes
    // them when nothing is drawn.
    if (lineUnseen())
        return;
    drawnKeys = slotKeys.data() + SLOTS * beamY;
    // While repaintCountdown runs, drawnLine stays null so that every pixel goes through plot,
    // which writes even where the buffer already matches.
    if (repaintCountdown != 0 || keyShifts[beamY] != preparedShift) {
        forgetLine(beamY);
        keyShifts[beamY] = preparedShift;
        if (repaintCountdown != 0)
            return;
    }
    drawnLine = pixels + 2 * PICTURE_WIDTH * beamY;
}

void Monitor::buildPalette()
{
    // Picks the code by monitor type and variant, for example Green variant 2 gives index 6 and
    // code 0x80: level table 0 through the green converter.
    const uint8_t code = MONITOR_PALETTE_CODES[(paletteType & 3) * 4 + (paletteVariant & 3)];
    const uint8_t table = (code >> 3) & 1;
    const uint8_t converter = code & 7;
    for (int c = 0; c < 32; ++c) {
        const uint32_t value = (code & 0x80) ? fromLevel(converter, MONITOR_LEVEL_TABLES[table][c])
                                             : fromRgb(converter, MONITOR_RGB_TABLES[table][c]);
        palette[c][0] = static_cast<uint8_t>(value >> 16);
        palette[c][1] = static_cast<uint8_t>(value >> 8);
        palette[c][2] = static_cast<uint8_t>(value);
        colours[c] = value;
    }
    colours[BLANK] = rgb(BLANK_LEVEL, BLANK_LEVEL, BLANK_LEVEL);
    // Entries 33 to 255 repeat the 32 hardware colours, so any byte used as an index into colours
    // lands on a colour.
    for (int c = BLANK + 1; c < 256; ++c)
        colours[c] = colours[c & 31];
    std::fill(std::begin(blankPixels), std::end(blankPixels), colours[BLANK]);
    ++builtPalettes;
}

void Monitor::changePalette()
{
    std::fputs("Monitor:: changePalette()", stdout);
    paletteType = (paletteType + 1) & 3;
    buildPalette();
}

void Monitor::cambiarVarPaleta()
{
    std::fputs("Monitor:: cambiarVarPaleta()", stdout);
    paletteVariant = (paletteVariant + 1) & 3;
    buildPalette();
}

void Monitor::resetBeam()
{
    frameLines = 72;
    beamX = 64;
    lineCharacters = 11;
    hsyncInput = 0;
}

void Monitor::emitCharacter(bool hsync, bool vsync, const uint8_t* first, const uint8_t* second)
{
    if (!first) {
        // blankPixels holds 16 entries, so its two halves are the first and last 8.
        emitAnywhere(hsync, vsync, blankPixels, blankPixels + 8);
        return;
    }
    uint32_t character[16];
    for (int i = 0; i < 8; ++i) {
        character[i] = colours[first[i]];
        character[i + 8] = colours[second[i]];
    }
    emitAnywhere(hsync, vsync, character, character + 8);
}

// Any character: the beam moves on, then the pixels are drawn where they are in the picture.
[[gnu::noinline]] void Monitor::emitAnywhere(bool hsync, bool vsync, const uint32_t* first, const uint32_t* second)
{
    moveBeam(hsync, vsync);
    takeCharacters(1);
    drawCharacter(first, second);
}

bool Monitor::endsFrame(bool vsync, int16_t lines)
{
    return (vsync && lines >= 273 && lines <= 351) || lines > LAST_FRAME_LINE;
}

bool Monitor::takesVsync(bool hsync) const
{
    const bool lineEnds = restartsLine(hsync) || lineCharacters == LINE_CHARACTERS;
    // Counts the line that moveBeam would start before this character, so the answer matches what
    // moveBeam decides.
    return endsFrame(true, static_cast<int16_t>(frameLines + (lineEnds ? 1 : 0)));
}

// Line restarts, line ends and the frame end before a character is drawn.
void Monitor::moveBeam(bool hsync, bool vsync)
{
    if (restartsLine(hsync)) {
        // The HSYNC width sets where the new line starts: width 2 puts the beam at -144 with
        // hShift 16; a width above 4 keeps the last hShift.
        switch (hsyncDelay) {
        case 1:
        case 3: hShift = 8; beamX = -152; break;
        case 2: hShift = 16; beamX = -144; break;
        case 4: hShift = 0; beamX = -160; break;
        default: beamX = static_cast<int16_t>(hShift - 160); break;
        }
        ++frameLines;
        ++beamY;
        hsyncInput = 0;
        lineCharacters = 0;
    } else {
        hsyncInput = hsync;
        if (lineCharacters == LINE_CHARACTERS) {
            ++frameLines;
            ++beamY;
            // At -1 the character now taken brings the count to 0, so a line ending by itself
            // takes 67 characters before the next one ends, against 66 after a restart.
            lineCharacters = -1;
            beamX = static_cast<int16_t>(hShift - 160);
        }
    }
    if (endsFrame(vsync, frameLines)) {
        beamY = static_cast<int16_t>((PICTURE_LINES - frameLines) / 2 - 12);
        frameLines = 0;
        presentFrame();
    }
}

// A character not wholly in the picture, or one to be written whatever the buffer holds.
void Monitor::drawClipped(const uint32_t* first, const uint32_t* second)
{
    // Wholly outside the picture, or nothing to draw into: the beam passes the character's 16
    // pixels.
    if (!pixels || static_cast<unsigned>(beamY) >= PICTURE_LINES || beamX <= -16 || beamX >= PICTURE_WIDTH) {
        beamX = static_cast<int16_t>(beamX + 16);
        return;
    }
    for (int i = 0; i < 8; ++i)
        plot(first[i]);
    for (int i = 0; i < 8; ++i)
        plot(second[i]);
}

// The pixels of the first row of a line that differ, and the second row under them.
void Monitor::writeChangedPixels(uint32_t* row, const uint32_t* first, const uint32_t* second)
{
    for (int i = 0; i < 16; ++i) {
        const uint32_t c = i < 8 ? first[i] : second[i - 8];
        if (row[i] != c) {
            row[i] = c;
            // BUFFER_WIDTH ahead is the second buffer row of the same picture line.
            row[i + BUFFER_WIDTH] = scanlines ? halfIntensity(c) : c;
        }
    }
    markLineChanged();
}

void Monitor::plot(uint32_t colour)
{
    if (pixels && static_cast<unsigned>(beamX) < PICTURE_WIDTH && static_cast<unsigned>(beamY) < PICTURE_LINES) {
        uint32_t* at = pixels + 2 * BUFFER_WIDTH * beamY + beamX;
        // Each pixel written while repaintCountdown runs counts it down, so FULL_REPAINT forces
        // one write for each of the 768 x 272 picture pixels.
        if (*at != colour || repaintCountdown != 0) {
            at[0] = colour;
            at[BUFFER_WIDTH] = scanlines ? halfIntensity(colour) : colour;
            markLineChanged();
            if (repaintCountdown > 0)
                --repaintCountdown;
        }
    }
    ++beamX;
}

void Monitor::presentFrame()
{
    countFrame();
    // A held frame stays in the buffer; framePending tells the caller it was not presented.
    if (presentGate && !presentGate()) {
        framePending = true;
        return;
    }
    showFrame();
}

void Monitor::showFrame()
{
    framePending = false;
    if (screen) {
        // Text drawn over the buffer since the beam last drew (a present
        // mid-frame, where the pause comes) is taken off first.
        screen->removeOverlay();
        if (screen->message) {
            screen->foreground = TEXT_COLOUR;
            screen->drawOverlayText(12, 18, screen->message->text);
        }
        if (CPU_LOAD_DISPLAY.shown || FPS_DISPLAY.shown) {
            screen->foreground = TEXT_COLOUR;
            // Right-aligns the meter text in 12-pixel columns so that it ends at column 62: "50.0
            // fps" starts at column 54, x 648.
            const auto column = static_cast<uint8_t>(62 - screen->statusText.size());
            screen->drawOverlayText(static_cast<uint16_t>(column * 12), 18, screen->statusText);
        }
    }
    if (renderer && texture) {
        upload();
        SDL_RenderCopy(renderer, texture, nullptr, nullptr);
        SDL_RenderPresent(renderer);
    }
}

// Only the rows that changed since the last upload: the texture keeps the rest.
void Monitor::upload()
{
    // The Screen's rows stay marked until the beam takes them (prepareLine).
    if (screen && !screen->changedRows.empty())
        changedRows.add(screen->changedRows.top, screen->changedRows.bottom);
    if (changedRows.empty())
        return;
    // The rectangle spans the full width from the top changed row up to, not including, the bottom
    // one; the pitch is bytes per row for 32-bit pixels.
    const SDL_Rect rows{0, changedRows.top, BUFFER_WIDTH, changedRows.bottom - changedRows.top};
    SDL_UpdateTexture(texture, &rows, pixels + changedRows.top * BUFFER_WIDTH, BUFFER_WIDTH * 4);
    changedRows.clear();
}

// The FPS meter's rate over the last 50 frames, from frame end to frame end.
void Monitor::countFrame()
{
    // While the meter is hidden no frames are counted; otherwise the rate comes only at every 50th
    // frame.
    if (!FPS_DISPLAY.shown || ++FPS_DISPLAY.frameCount < FPS_FRAMES)
        return;
    const int64_t now = clock();
    const int64_t elapsed = now - FPS_DISPLAY.lastUpdate;
    // A clock that has not moved gives no rate rather than an endless one.
    if (elapsed > 0 && elapsed <= FPS_MAX_NANOSECONDS) {
        char text[12];
        // 50 frames over 1,000,000,000 ns give "50.0 fps".
        std::snprintf(text, sizeof text, "%.1f fps",
                      static_cast<double>(static_cast<float>(FPS_DISPLAY.frameCount * 1e9 / elapsed)));
        FPS_DISPLAY.text = text;
        rebuildStatusText();
    }
    // The window restarts even when no rate was given, so a long gap does not skew the next
    // figure.
    FPS_DISPLAY.lastUpdate = now;
    FPS_DISPLAY.frameCount = 0;
}

void Monitor::rebuildStatusText()
{
    if (!screen)
        return;
    // A hidden FPS meter contributes nothing, so only the CPU load text, or nothing, is shown.
    const std::string& fps = FPS_DISPLAY.shown ? FPS_DISPLAY.text : std::string();
    if (!CPU_LOAD_DISPLAY.shown)
        screen->statusText = fps;
    else if (fps.empty())
        screen->statusText = CPU_LOAD_DISPLAY.text;
    else
        screen->statusText = CPU_LOAD_DISPLAY.text + "   " + fps;
}
