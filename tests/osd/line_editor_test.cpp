/*
 * Drives OSD_LineEditor with SDL events queued before run() is called: key presses, typed text and
 * quit requests. A table of cases fixes what run returns and what it leaves in its output string.
 * The cases cover hex-only fields, non-ASCII and control input, cursor keys and a full field.
 * Further tests check that an overlong initial text is cut down, and that the field is drawn with
 * the cursor cell in swapped colours. They also check that a pending quit stops run after one
 * draw, and that a field reaching past the grid edge draws only inside the pixel buffer.
 */
#include "osd/line_editor.h"

#include "frontend/key_actions.h"
#include "support/window_script.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Field background and ink; the cell under the cursor is drawn with the two swapped.
constexpr OsdRgb FIELD{0x20, 0x20, 0x80};
constexpr OsdRgb INK{0xFF, 0xFF, 0x00};

// One scripted event: a key, a typed character, or a quit.
struct Input {
    SDL_Keycode key = SDLK_UNKNOWN;
    const char* text = nullptr;
    bool quit = false;
};

Input key(SDL_Keycode k) { return {k, nullptr, false}; }
Input typed(const char* t) { return {SDLK_UNKNOWN, t, false}; }
Input quit() { return {SDLK_UNKNOWN, nullptr, true}; }

// Queues the events in script order; a quit outranks text and text outranks a key, so each Input
// should set only one of them, as the three helpers above do.
void push(const std::vector<Input>& script)
{
    for (const Input& input : script) {
        if (input.quit)
            pushQuit();
        else if (input.text)
            pushText(input.text);
        else
            pushKey(input.key);
    }
}

class OsdLineEditor : public WindowScriptTest {};

} // namespace

TEST_F(OsdLineEditor, EditingScriptsGiveTheirText)
{
    // Each case gives the initial text, length limit, hex mode, queued script, expected return and
    // expected output. Worked first case: "00" with the cursor at its end takes A and B as "00ab",
    // which fills the 4-byte limit, so 7 is dropped. Two Lefts then put the cursor at 2, and
    // Backspace removes the 0 before it, giving "0ab".
    const struct {
        const char* name;
        const char* initial;
        uint8_t maxLength;
        bool hexOnly;
        std::vector<Input> script;
        bool accepted;
        std::string out;
    } cases[] = {
        {"hex field full after a and b",
         "00",
         4,
         true,
         {typed("A"), typed("B"), typed("7"), key(SDLK_LEFT), key(SDLK_LEFT), key(SDLK_BACKSPACE), key(SDLK_RETURN)},
         true,
         "0ab"},
        {"hex refuses G and non-digits, lower-cases letters",
         "",
         8,
         true,
         {typed("G"), typed("z"), typed("-"), typed(" "), typed("F"), typed("c"), typed("9"), key(SDLK_RETURN)},
         true,
         "fc9"},
        {"accented letter refused", "", 8, false, {typed("\xC3\xA9"), typed("a"), key(SDLK_RETURN)}, true, "a"},
        {"other non-ASCII refused", "", 8, false, {typed("\xE2\x82\xAC"), typed("b"), key(SDLK_RETURN)}, true, "b"},
        {"control bytes and empty events refused", "", 8, false,
         {typed("\x01"), typed("\t"), typed(""), typed("c"), key(SDLK_RETURN)}, true, "c"},
        {"a lead byte without its second byte is dropped", "ab\xC3", 8, false, {key(SDLK_RETURN)}, true, "ab"},
        {"escape leaves the text", "keep", 8, false, {typed("x"), key(SDLK_BACKSPACE), key(SDLK_ESCAPE)}, false,
         "unchanged"},
        {"full field refuses input", "abc", 3, false, {typed("d"), key(SDLK_RIGHT), key(SDLK_RETURN)}, true, "abc"},
        {"return at once gives the initial text", "4000", 4, true, {key(SDLK_RETURN)}, true, "4000"},
        {"home, delete, end", "abcd", 8, false,
         {key(SDLK_HOME), key(SDLK_DELETE), key(SDLK_END), typed("e"), key(SDLK_RETURN)}, true, "bcde"},
        {"insert in the middle", "ad", 8, false,
         {key(SDLK_LEFT), typed("b"), typed("c"), key(SDLK_RIGHT), key(SDLK_RIGHT), typed("e"), key(SDLK_RETURN)}, true,
         "abcde"},
        {"delete at the end and backspace at the start do nothing", "ab", 8, false,
         {key(SDLK_DELETE), key(SDLK_HOME), key(SDLK_BACKSPACE), key(SDLK_RETURN)}, true, "ab"},
        {"tab does not accept", "ab", 8, false, {key(SDLK_TAB), typed("c"), key(SDLK_RETURN)}, true, "abc"},
        {"initial accented letter is kept", "caf\xC3\xA9", 8, false, {typed("s"), key(SDLK_RETURN)}, true,
         "caf\xC3\xA9s"},
        {"quit returns true and leaves the text", "ab", 8, false, {typed("c"), quit()}, true, "unchanged"},
    };
    for (const auto& c : cases) {
        // Reset for every case, because a pending quit makes run stop after one draw; the quit
        // case would otherwise spoil every case after it.
        QUIT_REQUESTED = false;
        push(c.script);
        OSD_LineEditor editor(&screen, 10, 5, c.maxLength, c.initial, FIELD, INK);
        editor.hexOnly = c.hexOnly;
        // The sentinel shows when run leaves the output alone: Escape and quit both keep it, and
        // only Return writes the edited text.
        std::string out = "unchanged";
        EXPECT_EQ(editor.run(out), c.accepted) << c.name;
        EXPECT_EQ(out, c.out) << c.name;
        // Only the case whose script ends in a quit should leave the flag raised, so run must set
        // it on a quit event.
        EXPECT_EQ(QUIT_REQUESTED, c.script.back().quit) << c.name;
    }
}

TEST_F(OsdLineEditor, AnInitialTextOf256BytesOrMoreKeeps255Characters)
{
    // The initial text is 302 bytes; the editor keeps the first 255 (all x) with the cursor after
    // them. Left moves the cursor to 254, and Backspace deletes the x at index 253, leaving 254
    // x's.
    pushKeys({SDLK_LEFT, SDLK_BACKSPACE, SDLK_RETURN});
    OSD_LineEditor editor(&screen, 1, 1, 255, std::string(300, 'x') + "yz", FIELD, INK);
    EXPECT_EQ(editor.cursor, 255);
    std::string out;
    EXPECT_TRUE(editor.run(out));
    EXPECT_EQ(out, std::string(254, 'x'));
}

TEST_F(OsdLineEditor, TheFieldShowsTheTextWithTheCursorCellInSwappedColours)
{
    // Every pixel is first painted grey, so cells the field never touches can be told apart from
    // field cells.
    std::fill_n(screen.pixels, Screen::WIDTH * Screen::HEIGHT, 0x777777u);
    pushKey(SDLK_RETURN);
    OSD_LineEditor editor(&screen, 10, 5, 6, "4000", FIELD, INK);
    std::string out;
    ASSERT_TRUE(editor.run(out));
    EXPECT_TRUE(cellsShowText(screen, 10, 5, "4000", INK.value(), FIELD.value()));
    // "4000" fills columns 10 to 13, so the cursor sits at column 14, drawn all ink. The field is
    // 6 wide, so columns 15 and 16 are plain background and column 17 lies outside it, still grey.
    EXPECT_TRUE(cellsHold(screen, 14, 5, 1, 1, INK.value()));
    EXPECT_TRUE(cellsHold(screen, 15, 5, 2, 1, FIELD.value()));
    EXPECT_TRUE(cellsHold(screen, 17, 5, 1, 1, 0x777777));

    // Left puts the cursor on the last 0 at column 13, which shows its character with ink and
    // background swapped; columns 14 to 16 are plain background.
    pushKeys({SDLK_LEFT, SDLK_RETURN});
    OSD_LineEditor moved(&screen, 10, 5, 6, "4000", FIELD, INK);
    ASSERT_TRUE(moved.run(out));
    EXPECT_TRUE(cellsShowText(screen, 10, 5, "400", INK.value(), FIELD.value()));
    EXPECT_TRUE(cellsShowText(screen, 13, 5, "0", FIELD.value(), INK.value()));
    EXPECT_TRUE(cellsHold(screen, 14, 5, 3, 1, FIELD.value()));
}

TEST_F(OsdLineEditor, WithAQuitAlreadyRequestedItDrawsOnceAndReturnsFalse)
{
    // With a quit already requested, run draws the field once and returns false without taking the
    // queued Return, which is still pending afterwards.
    QUIT_REQUESTED = true;
    pushKey(SDLK_RETURN);
    OSD_LineEditor editor(&screen, 2, 2, 4, "ab", FIELD, INK);
    std::string out = "unchanged";
    EXPECT_FALSE(editor.run(out));
    EXPECT_EQ(out, "unchanged");
    EXPECT_TRUE(cellsShowText(screen, 2, 2, "ab", INK.value(), FIELD.value()));
    EXPECT_EQ(pendingEvents(SDL_KEYDOWN), 1);
}

TEST_F(OsdLineEditor, AFieldReachingPastTheGridDrawsInsideTheBuffer)
{
    // The field starts at column 60 on row 29 and is 200 cells wide, far past the grid. Home and
    // End redraw it at both ends of its 180 characters, and the guarded buffer must show nothing
    // written outside the screen pixels.
    GuardedPixels guarded;
    screen.pixels = guarded.pixels();
    pushKeys({SDLK_HOME, SDLK_END, SDLK_RETURN});
    OSD_LineEditor editor(&screen, 60, 29, 200, std::string(180, 'x'), FIELD, INK);
    std::string out;
    EXPECT_TRUE(editor.run(out));
    EXPECT_EQ(out.size(), 180u);
    EXPECT_TRUE(guarded.guardsIntact());
}
