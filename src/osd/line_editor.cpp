/*
 * Implements the line field. The constructor splits the starting text into one byte per character
 * plus a parallel string of second bytes. run() loops over SDL events, sending keys to handleKey
 * and typed text to insert, and each change rebuilds display from the two strings and redraws the
 * field. text and secondBytes are always edited at the same index, so the cursor counts
 * characters, not bytes.
 */
#include "osd/line_editor.h"

#include "frontend/key_actions.h"
#include "osd/status_bar_thread.h"

#include <cctype>
#include <string_view>

namespace {

constexpr std::string_view HEX_DIGITS = "0123456789abcdefABCDEF";

} // namespace

OSD_LineEditor::OSD_LineEditor(Screen* screen, uint8_t x, uint8_t y, uint8_t maxLength, const std::string& initial,
                               OsdRgb background, OsdRgb foreground)
    : screen(screen), maxLength(maxLength), x(x), y(y), background(background), foreground(foreground)
{
    // A lead byte without its second byte ends the text.
    for (size_t i = 0; i < initial.size() && text.size() < MAX_CHARACTERS; ++i) {
        const auto byte = static_cast<unsigned char>(initial[i]);
        // The starting text "aé" gives text "a" plus the lead byte, and secondBytes a blank plus
        // the second byte of é.
        if (byte == Screen::UTF8_LATIN1_LEAD) {
            if (i + 1 == initial.size())
                break;
            text += initial[i];
            secondBytes += initial[++i];
        } else {
            text += initial[i];
            secondBytes += ' ';
        }
    }
    // The text is capped at MAX_CHARACTERS, so its length fits the 8-bit cursor.
    cursor = static_cast<uint8_t>(text.size());
    rebuildDisplay();
}

bool OSD_LineEditor::run(std::string& out)
{
    drawField();
    SDL_StartTextInput();
    SDL_Event event;
    while (!QUIT_REQUESTED) {
        // A timeout loops back, so a QUIT_REQUESTED set meanwhile ends the loop within
        // WAIT_MILLISECONDS.
        if (!SDL_WaitEventTimeout(&event, WAIT_MILLISECONDS))
            continue;
        bool changed = false;
        if (event.type == SDL_KEYDOWN) {
            // A change is found by comparing cursor and length before and after the key, so a key
            // that moves nothing, such as Home at position 0, skips the redraw.
            const uint8_t cursorBefore = cursor;
            const size_t lengthBefore = text.size();
            switch (handleKey(event.key.keysym.sym)) {
            case Outcome::Accept:
                SDL_StopTextInput();
                // display rather than text, so two-byte characters come back whole.
                out = display;
                return true;
            case Outcome::Cancel:
                SDL_StopTextInput();
                return false;
            default:
                break;
            }
            changed = cursor != cursorBefore || text.size() != lengthBefore;
        } else if (event.type == SDL_TEXTINPUT) {
            changed = insert(event.text.text);
        } else if (event.type == SDL_QUIT) {
            QUIT_REQUESTED = true;
            return true;
        }
        if (changed) {
            rebuildDisplay();
            drawField();
        }
    }
    return false;
}

OSD_LineEditor::Outcome OSD_LineEditor::handleKey(SDL_Keycode key)
{
    const auto length = static_cast<uint8_t>(text.size());
    switch (SDL_GetScancodeFromKey(key)) {
    case SDL_SCANCODE_RETURN:
        return Outcome::Accept;
    case SDL_SCANCODE_ESCAPE:
        return Outcome::Cancel;
    case SDL_SCANCODE_TAB:
        return acceptOnTab ? Outcome::Accept : Outcome::Continue;
    case SDL_SCANCODE_BACKSPACE:
        // In "abc" with the cursor at 3, the cursor goes to 2 and index 2 is erased, leaving "ab".
        if (cursor > 0)
            erase(--cursor);
        break;
    case SDL_SCANCODE_DELETE:
        erase(cursor);
        break;
    case SDL_SCANCODE_LEFT:
        if (cursor > 0)
            --cursor;
        break;
    case SDL_SCANCODE_RIGHT:
        // Right stops at the end of the text and at maxLength.
        if (cursor < maxLength && cursor < length)
            ++cursor;
        break;
    case SDL_SCANCODE_HOME:
        cursor = 0;
        break;
    case SDL_SCANCODE_END:
        cursor = length;
        break;
    default:
        break;
    }
    return Outcome::Continue;
}

bool OSD_LineEditor::insert(const char* typed)
{
    auto c = static_cast<unsigned char>(typed[0]);
    // A full field refuses the character before its byte is examined.
    if (text.size() >= maxLength)
        return false;
    if (hexOnly) {
        if (HEX_DIGITS.find(static_cast<char>(c)) == std::string_view::npos)
            return false;
        // Hex digits are lowered before the lead-byte test, which they never match.
        c = static_cast<unsigned char>(std::tolower(c));
    }
    char second = ' ';
    // Only the first character of a text event is taken; one led by 0xC3 keeps its second byte,
    // while any other control or non-ASCII byte is refused.
    if (c == Screen::UTF8_LATIN1_LEAD) {
        if (rejectTwoByte || typed[1] == '\0')
            return false;
        second = typed[1];
    } else if (c < 0x20 || c >= 0x80) {
        return false;
    }
    // Both strings get the character at the cursor, and the cursor then stands after it.
    text.insert(cursor, 1, static_cast<char>(c));
    secondBytes.insert(cursor, 1, second);
    ++cursor;
    return true;
}

bool OSD_LineEditor::erase(uint8_t index)
{
    // Delete at the end of the text lands here and changes nothing.
    if (index >= text.size())
        return false;
    text.erase(index, 1);
    secondBytes.erase(index, 1);
    return true;
}

void OSD_LineEditor::rebuildDisplay()
{
    // text "a" plus the lead byte, with secondBytes a blank plus the second byte, gives display
    // "aé".
    display.clear();
    for (size_t i = 0; i < text.size(); ++i) {
        display += text[i];
        if (static_cast<unsigned char>(text[i]) == Screen::UTF8_LATIN1_LEAD)
            display += secondBytes[i];
    }
}

void OSD_LineEditor::drawField()
{
    const OsdDrawStep step;
    screen->background = background.value();
    screen->foreground = foreground.value();
    // The whole field is filled first, so characters erased since the last drawing disappear.
    screen->fillCells(x, y, static_cast<uint8_t>(maxLength + 1), 1);
    screen->drawText(static_cast<uint16_t>(x * Screen::CELL_WIDTH), static_cast<uint16_t>(y * Screen::CELL_HEIGHT),
                     display);
    drawCursor();
    screen->present();
}

void OSD_LineEditor::drawCursor()
{
    screen->background = foreground.value();
    screen->foreground = background.value();
    // Past the end of the text the cursor is a blank cell in swapped colours.
    const std::string under(1, cursor < text.size() ? text[cursor] : ' ');
    screen->drawTextCell(static_cast<uint8_t>(x + cursor), y, under);
}

