/*
 * Checks OSD_PlainWindow and OSD_AlertWindow: a size taken from their lines, centring on the grid,
 * colours and border, the keys that close an alert, and that oversized text stays inside the pixel
 * buffer.
 */
#include "osd/plain_window.h"

#include "frontend/key_actions.h"
#include "support/window_script.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr OsdRgb BOX{0x20, 0x30, 0x40};
constexpr OsdRgb ALERT_INK{0xF0, 0xE0, 0x10};

class OsdPlainWindow : public WindowScriptTest {};

} // namespace

TEST_F(OsdPlainWindow, IsSizedByItsLinesCentredAndDrawnInItsColoursInsideARedBorder)
{
    pushKey(SDLK_ESCAPE);
    OSD_AlertWindow alert(&screen);
    alert.background = BOX;
    alert.foreground = ALERT_INK;
    alert.lines = {"The file cannot", "be deleted"};
    alert.show();
    // Width is the longest line, 15, plus one cell on each side, and height is 2 lines plus one
    // row on each side; centring gives x = (64 - 17) / 2 = 23 and y = (30 - 4) / 2 = 13.
    EXPECT_EQ(alert.width, 17);
    EXPECT_EQ(alert.height, 4);
    EXPECT_EQ(alert.x, 23);
    EXPECT_EQ(alert.y, 13);
    EXPECT_TRUE(cellsHold(screen, alert.x, alert.y, 17, 1, BOX.value()));
    EXPECT_TRUE(cellsShowText(screen, alert.x + 1, alert.y + 1, "The file cannot", ALERT_INK.value(), BOX.value()));
    EXPECT_TRUE(cellsShowText(screen, alert.x + 1, alert.y + 2, "be deleted", ALERT_INK.value(), BOX.value()));
    // After the 10 cells of the second line, the rest of that row up to the margin and the bottom
    // row hold only background.
    EXPECT_TRUE(cellsHold(screen, alert.x + 11, alert.y + 2, 6, 2, BOX.value()));
    // The border lies outside the window cells: a pixel just left of the first cell and one just
    // past the bottom right cell.
    EXPECT_EQ(cellPixel(screen, alert.x, alert.y, -1, 5), OSD_PlainWindow::BORDER);
    EXPECT_EQ(cellPixel(screen, alert.x + 17, alert.y + 4, 0, 1), OSD_PlainWindow::BORDER);
}

TEST_F(OsdPlainWindow, WithoutLinesItIsTwoByTwo)
{
    pushKey(SDLK_ESCAPE);
    OSD_PlainWindow box(&screen);
    box.show();
    EXPECT_EQ(box.width, 2);
    EXPECT_EQ(box.height, 2);
}

TEST_F(OsdPlainWindow, AnAlertAnswersOnlyToEscape)
{
    for (const bool escape : {true, false}) {
        QUIT_REQUESTED = false;
        // None of these keys closes an alert; only the Escape or quit queued after them ends show.
        pushKeys({SDLK_RETURN, SDLK_y, SDLK_n, SDLK_DOWN, SDLK_F10, SDLK_F2});
        if (escape)
            pushKey(SDLK_ESCAPE);
        else
            pushQuit();
        OSD_AlertWindow alert(&screen);
        alert.lines = {"Error"};
        alert.show();
        EXPECT_EQ(alert.result(), !escape);
        EXPECT_EQ(QUIT_REQUESTED, !escape);
    }
}

TEST_F(OsdPlainWindow, LinesLongerThanTheGridDrawInsideTheBuffer)
{
    // Guards around the buffer reveal any write outside the screen's pixels.
    GuardedPixels guarded;
    screen.pixels = guarded.pixels();
    pushKey(SDLK_ESCAPE);
    OSD_AlertWindow alert(&screen);
    // 40 lines of 300 cells overflow the grid in both directions.
    alert.lines.assign(40, std::string(300, 'W'));
    alert.show();
    EXPECT_TRUE(guarded.guardsIntact());

    pushKey(SDLK_ESCAPE);
    OSD_AlertWindow edge(&screen);
    // Placed near the bottom right corner, so the long line runs past the grid edge.
    edge.x = 60;
    edge.y = 28;
    edge.lines = {"/a/long/path/to/a/file/that/cannot/be/deleted/anywhere.dsk"};
    edge.show();
    EXPECT_TRUE(guarded.guardsIntact());
}
