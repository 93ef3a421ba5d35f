/*
 * Checks that the AltGr+C hot key turns what a booted CPC shows into text on the SDL clipboard,
 * and sets a notice saying whether it worked. The fixture boots a machine. captureByHotKey presses
 * the key and reads the clipboard back, so a failed capture returns whatever the clipboard held
 * before. screenOf builds the expected text: 25 rows, each padded with spaces to the width of the
 * mode. The cases cover each text mode, a hardware scroll, a moved screen base, and the refusals
 * for mode 3, a machine without a lower ROM and a missing clipboard.
 */
#include "basic/screen_capture.h"

#include "frontend/actions.h"
#include "frontend/program.h"
#include "support/booted_machine.h"
#include "support/booted_program.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

namespace {

constexpr const char* COPIED = "Screenshot copied to clipboard as text";
constexpr const char* NOT_COPIED = "Could not copy screenshot to clipboard as text";

// Colours per mode: mode 0 and mode 1 draw in two non-zero pens.
struct ModeCase {
    int mode;
    const char* colours;
    // Characters per row in this mode; screenOf pads every row to it.
    size_t width;
};
const ModeCase MODE_CASES[] = {
    {0, "paper 2:pen 3", 20},
    {1, "paper 2:pen 3", 40},
    {2, "paper 0:pen 1", 80},
};

// getline drops the last newline without adding an empty element, so a full capture gives exactly
// 25 lines.
std::vector<std::string> linesOf(const std::string& text)
{
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The 25 rows as the capture gives them: the rows given, then blank ones.
std::string screenOf(const std::vector<std::string>& rows, size_t width)
{
    std::string text;
    for (size_t row = 0; row < 25; ++row) {
        const std::string shown = row < rows.size() ? rows[row] : "";
        // Rows past the given ones are all blanks. For example, in mode 1 the row "Ready" becomes
        // "Ready" followed by 35 spaces.
        text += shown + std::string(width - shown.size(), ' ') + "\n";
    }
    return text;
}

class ScreenCaptureTest : public ::testing::Test {
protected:
    BootedProgram program;
    // Declared after program, so it is set up after the machine it refers to exists.
    Machine& machine = *program.machine;

    std::string captureByHotKey()
    {
        // A failed capture leaves the clipboard as it was, so the return value then shows the
        // older text.
        program.pressKey(SDLK_c, true);
        return clipboardText();
    }
};

} // namespace

TEST_F(ScreenCaptureTest, AltGrCCopiesWhatTheFirmwarePrintedInEveryMode)
{
    for (const ModeCase& c : MODE_CASES) {
        SCOPED_TRACE("mode " + std::to_string(c.mode));
        // A user-defined character, inverse video and "~" after a clear screen.
        enter(machine, "mode " + std::to_string(c.mode) + ":" + c.colours +
                           ":cls:symbol 240,255,129,189,165,165,189,129,255:print \"plain text\":"
                           "print chr$(24);\"inverse\";chr$(24):print \"[\";chr$(240);\"]~\"");
        // Character 240 is redefined, so it matches no ROM glyph and reads as "?". Inverse video
        // still reads as its letters.
        EXPECT_EQ(captureByHotKey(), screenOf({"plain text", "inverse", "[?]~", "Ready"}, c.width));
        EXPECT_EQ(program.notice(), COPIED);
    }
}

TEST_F(ScreenCaptureTest, AfterAHardwareScrollTheFirstLineIsTheTopRowShown)
{
    enter(machine, "for i=1 to 30:print \"line\";i:next");
    // The CRTC start address is R13 plus the low two bits of R12 as its high byte. A non-zero
    // value means the screen has scrolled in hardware, which is the case under test.
    ASSERT_NE(machine.crtc.registers[13] | (machine.crtc.registers[12] & 3) << 8, 0) << "no hardware scroll";
    const auto lines = linesOf(captureByHotKey());
    ASSERT_EQ(lines.size(), 25u);
    EXPECT_EQ(lines[0].substr(0, 8), "line 8  ");
    EXPECT_EQ(lines[22].substr(0, 8), "line 30 ");
    EXPECT_EQ(lines[23].substr(0, 6), "Ready ");
}

TEST_F(ScreenCaptureTest, ReadsThePageTheCrtcShowsAfterTheScreenBaseMoved)
{
    // SCR SET BASE with &40: the firmware draws and the CRTC shows from &4000.
    enter(machine, "memory &8fff:poke &9000,&3e:poke &9001,&40:poke &9002,&cd:poke &9003,8:poke &9004,&bc:"
                   "poke &9005,&c9:call &9000:cls:print \"page one\"");
    // Bits 4 and 5 of R12 choose the 16 KB page. A value of 1 means &4000, where "page one" was
    // drawn.
    ASSERT_EQ(machine.crtc.registers[12] >> 4 & 3, 1);
    EXPECT_EQ(captureByHotKey(), screenOf({"page one", "Ready"}, 40));
}

TEST_F(ScreenCaptureTest, ModeThreeOrNoLowerRomLeaveTheClipboardAndSayItFailed)
{
    // A known clipboard text makes a failed capture visible, because the text stays.
    ASSERT_EQ(SDL_SetClipboardText("before"), 0);
    machine.gateArray.mode = 3;
    EXPECT_EQ(captureByHotKey(), "before");
    EXPECT_EQ(program.notice(), NOT_COPIED);

    Machine bare;
    bare.reset();
    // A reset machine that was never booted has no lower ROM to take glyphs from, so the copy must
    // fail and leave the clipboard alone.
    ASSERT_EQ(bare.memory.lowerRom, nullptr);
    EXPECT_FALSE(copyScreenTextToClipboard(bare));
    EXPECT_EQ(clipboardText(), "before");
}

TEST(ScreenCaptureClipboard, ClipboardFailureIsPrintedAndReported)
{
    // Without SDL's video subsystem there is no clipboard to set.
    auto machine = bootMachine();
    testing::internal::CaptureStdout();
    EXPECT_FALSE(copyScreenTextToClipboard(*machine));
    // rfind with position 0 returns 0 only when the captured output starts with the message
    // prefix.
    EXPECT_EQ(testing::internal::GetCapturedStdout().rfind("Error al copiar al portapapeles: ", 0), 0u);
}
