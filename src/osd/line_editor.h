// A one-line text field with a block cursor, edited in place at a cell of the
// Screen: the search text and new file names of the file selector, the
// address and value of a poke.
//
// Not a window: no border, nothing saved under it, and its last drawing stays
// in the buffer for the owner to draw over. The owner builds it on its stack
// with the field's cell, its length and colours and the starting text, sets
// hexOnly when needed, calls run(out) and redraws the row afterwards.
//
// run() draws the field (maxLength + 1 cells, the extra one for the cursor
// after the last character) and reads SDL events, waiting WAIT_MILLISECONDS
// at a time, until Return (true, out = the text) or Escape (false, out left
// as it was). Keys go by the scancode of their key symbol: Backspace, Delete,
// Left, Right, Home, End; Tab accepts only with acceptOnTab. Characters come
// from SDL text input, one byte each: a full field, a control or non-ASCII
// byte, and with hexOnly anything but a hex digit (stored lower-case) are
// refused. A quit event sets QUIT_REQUESTED and returns true with out
// unchanged; when QUIT_REQUESTED is already set, run() draws once and returns
// false.
//
// Characters: text holds one byte per character, a two-byte UTF-8 character
// led by 0xC3 as its lead byte with the second byte in secondBytes (a blank
// for the others); display is the UTF-8 text drawn and returned. Typed 0xC3
// characters are refused while rejectTwoByte is set (always, by default).
#pragma once

#include "machine/screen.h"
#include "osd/osd_window.h"

#include <cstdint>
#include <string>

class OSD_LineEditor {
public:
    static constexpr int WAIT_MILLISECONDS = OSD_Window::WAIT_MILLISECONDS;
    static constexpr uint8_t MAX_CHARACTERS = 255;

    Screen* screen; // not owned
    std::string text;
    std::string secondBytes;
    std::string display;
    bool hexOnly = false;
    bool rejectTwoByte = true;
    uint8_t cursor = 0;
    uint8_t maxLength;
    uint8_t x;
    uint8_t y;
    OsdRgb background;
    OsdRgb foreground;
    bool acceptOnTab = false;

    OSD_LineEditor(Screen* screen, uint8_t x, uint8_t y, uint8_t maxLength, const std::string& initial,
                   OsdRgb background, OsdRgb foreground);

    bool run(std::string& out);
    // The cursor cell in swapped colours; draws only, under the caller's lock.
    void drawCursor();

private:
    enum class Outcome { Continue, Accept, Cancel, Quit };

    Outcome handleKey(SDL_Keycode key);
    bool insert(const char* typed);
    bool erase(uint8_t index);
    void rebuildDisplay();
    void drawField();
};
