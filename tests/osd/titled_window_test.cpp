/*
 * Tests OSD_TitledWindow through TestWindow, a 30-cell window whose F2 to F4 hooks observe and
 * change the status while show() runs. The tests cover row layout, title padding and colours, grey
 * header and status bars, border and shadow pixels, and the status worker. A status at least as
 * wide as the window starts that worker; setStatus replaces it and show() stops it on exit. The
 * tests also check close results, a reused window, and drawing that stays inside the pixel buffer.
 * Keys are queued before show(). statusSleep = parkUntilStopped keeps the status cells holding the
 * unscrolled text that the checks expect.
 */
#include "osd/titled_window.h"

#include "frontend/key_actions.h"
#include "support/virtual_steps.h"
#include "support/window_script.h"

#include <gtest/gtest.h>

#include <string>

namespace {


// A titled window 30 cells wide; F2 notes whether a status worker runs, F3
// and F4 set a long and a short status.
class TestWindow : public OSD_TitledWindow {
public:
    // Set by F2 from whether a status worker exists at that moment.
    bool workerSeen = false;
    // Wider than the 30-cell window, so setting it needs the scrolling worker; one test replaces
    // it with a longer text.
    std::string longStatus = std::string(40, 'L');

    using OSD_TitledWindow::OSD_TitledWindow;
    // Fixes the width that layout and the tests' cell offsets rely on.
    uint8_t defaultWidth() override { return 30; }
    void onF2() override { workerSeen = statusThread != nullptr; }
    void onF3() override { setStatus(longStatus); }
    void onF4() override { setStatus(" Short"); }
};

class OsdTitledWindow : public WindowScriptTest {};

} // namespace

// Row 0 is the title, and a header takes row 1, pushing items to row 2. The status row follows the
// visible rows at firstItemRow + visibleRows, and height counts every row. Example with both and 5
// rows: items at 2, status at 7, height 8. An absent header or status leaves its row at 0.
TEST_F(OsdTitledWindow, DefaultHeightCountsTheTitleHeaderAndStatusRowsAndPlacesThem)
{
    const struct {
        bool header, status;
        uint8_t firstItemRow, headerRow, statusRow, height;
    } cases[] = {
        {false, false, 1, 0, 0, 6},
        {true, false, 2, 1, 0, 7},
        {false, true, 1, 0, 6, 7},
        {true, true, 2, 1, 7, 8},
    };
    for (const auto& c : cases) {
        TestWindow window(&screen);
        window.visibleRows = 5;
        window.hasHeader = c.header;
        window.hasStatus = c.status;
        window.layout();
        EXPECT_EQ(window.firstItemRow, c.firstItemRow) << c.header << c.status;
        EXPECT_EQ(window.headerRow, c.headerRow) << c.header << c.status;
        EXPECT_EQ(window.statusRow, c.statusRow) << c.header << c.status;
        EXPECT_EQ(window.height, c.height) << c.header << c.status;
    }
}

TEST_F(OsdTitledWindow, AShortTitleIsPaddedToTheWidthKeptPaddedAndDrawnInTheTitleColours)
{
    pushKey(SDLK_ESCAPE);
    TestWindow window(&screen);
    // 46 cells minus the 4 letters of "Menu" leaves 42 spaces, split 21 on each side.
    window.width = 46;
    window.title = "Menu";
    window.show();
    const std::string padded = std::string(21, ' ') + "Menu" + std::string(21, ' ');
    // The padded text is stored back into title, so a later show() has nothing left to pad.
    EXPECT_EQ(window.title, padded);
    EXPECT_TRUE(cellsShowText(screen, window.x, window.y, padded, OSD_TitledWindow::TITLE_TEXT,
                              OSD_TitledWindow::TITLE_BACKGROUND));
}

TEST_F(OsdTitledWindow, HeaderAndStatusRowsAreGreyWithBlackTextInsideTheBorder)
{
    pushKey(SDLK_ESCAPE);
    TestWindow window(&screen);
    window.visibleRows = 4;
    window.title = "Files";
    window.header = "Name";
    window.hasHeader = true;
    window.status = " Escape leaves";
    window.hasStatus = true;
    window.show();
    const int x = window.x, y = window.y;
    // Pinning the position lets the checks below use fixed cell offsets.
    ASSERT_EQ(x, 17);
    ASSERT_EQ(y, 11);
    // The header row starts with one grey padding cell, then "Name", then 25 grey cells: 1 + 4 +
    // 25 = 30.
    EXPECT_TRUE(cellsHold(screen, x, y + 1, 1, 1, GREY));
    EXPECT_TRUE(cellsShowText(screen, x + 1, y + 1, "Name", 0x000000, GREY));
    EXPECT_TRUE(cellsHold(screen, x + 5, y + 1, 25, 1, GREY));
    // The status row has no padding cell: 14 characters plus 16 grey cells fill the 30 cells.
    EXPECT_TRUE(cellsShowText(screen, x, y + 6, " Escape leaves", 0x000000, GREY));
    EXPECT_TRUE(cellsHold(screen, x + 14, y + 6, 16, 1, GREY));
    // Border two pixels out from the cells, shadow two pixels further right.
    EXPECT_EQ(cellPixel(screen, x, y, -2, 0), OSD_TitledWindow::BORDER);
    EXPECT_EQ(cellPixel(screen, x + 30, y + 3, 1, 0), OSD_TitledWindow::BORDER);
    EXPECT_EQ(cellPixel(screen, x + 30, y + 3, 2, 0), 0x000000u);
    // y + 7 is the row below the window, whose first pixel row still holds the bottom border.
    EXPECT_EQ(cellPixel(screen, x, y + 7, 0, 0), OSD_TitledWindow::BORDER);
}

TEST_F(OsdTitledWindow, AStatusAsWideAsTheWindowScrollsAndOneCharacterShorterStaysStill)
{
    // 30 and 31 characters start the worker, while 29 and 10 do not. In every case the first
    // min(length, 30) characters are drawn.
    for (const int length : {30, 31, 29, 10}) {
        pushKeys({SDLK_F2, SDLK_ESCAPE});
        TestWindow window(&screen);
        window.statusSleep = parkUntilStopped;
        window.visibleRows = 2;
        window.status = std::string(length, 'S');
        window.hasStatus = true;
        window.show();
        EXPECT_EQ(window.workerSeen, length >= 30) << length;
        EXPECT_EQ(window.statusThread, nullptr) << "the end of show stops the worker";
        const std::string shown(std::min(length, 30), 'S');
        EXPECT_TRUE(cellsShowText(screen, window.x, window.y + 3, shown, 0x000000, GREY)) << length;
    }
}

TEST_F(OsdTitledWindow, SetStatusReplacesTheWorkerAndDrawsAShortTextStill)
{
    // F3 sets a 40-character status and so a worker, which F2 records. F4 then sets a 6-character
    // status, which ends with a still bar: " Short" plus 24 grey cells.
    pushKeys({SDLK_F3, SDLK_F2, SDLK_F4, SDLK_ESCAPE});
    TestWindow window(&screen);
    window.statusSleep = parkUntilStopped;
    window.visibleRows = 2;
    window.status = " Help";
    window.hasStatus = true;
    window.show();
    EXPECT_TRUE(window.workerSeen);
    EXPECT_EQ(window.statusThread, nullptr);
    EXPECT_EQ(window.status, " Short");
    EXPECT_TRUE(cellsShowText(screen, window.x, window.y + 3, " Short", 0x000000, GREY));
    EXPECT_TRUE(cellsHold(screen, window.x + 6, window.y + 3, 24, 1, GREY));
}

TEST_F(OsdTitledWindow, EscapeReturnsFalseAndAQuitReturnsTrueWithTheWindowClosed)
{
    // Escape yields false and a quit yields true. Both close the window and leave no worker; only
    // the quit sets QUIT_REQUESTED.
    for (const bool quit : {false, true}) {
        QUIT_REQUESTED = false;
        if (quit)
            pushQuit();
        else
            pushKey(SDLK_ESCAPE);
        TestWindow window(&screen);
        window.statusSleep = parkUntilStopped;
        // A 40-character status makes a worker run, so closing must also stop it.
        window.status = std::string(40, 'x');
        window.hasStatus = true;
        window.show();
        EXPECT_EQ(window.result(), quit);
        EXPECT_FALSE(window.open) << quit;
        EXPECT_EQ(QUIT_REQUESTED, quit);
        EXPECT_EQ(window.statusThread, nullptr);
    }
}

// Shown twice from the same object: the second showing must still draw the title row, and
// hasStatus stays false.
TEST_F(OsdTitledWindow, AWindowWithoutStatusShownAgainKeepsItsTitleRow)
{
    TestWindow window(&screen);
    window.title = "Twice";
    window.visibleRows = 3;
    for (int shown = 0; shown < 2; ++shown) {
        pushKey(SDLK_ESCAPE);
        window.show();
        EXPECT_FALSE(window.hasStatus) << shown;
        EXPECT_TRUE(cellsShowText(screen, window.x, window.y, window.title, OSD_TitledWindow::TITLE_TEXT,
                                  OSD_TitledWindow::TITLE_BACKGROUND))
            << shown;
    }
}

TEST_F(OsdTitledWindow, SetStatusWithoutAScreenOnlyKeepsTheText)
{
    // Built without a screen: setStatus stores the text and starts no worker, even for 20
    // characters in a 10-cell window.
    TestWindow window;
    window.open = true;
    window.width = 10;
    window.setStatus(" Short");
    window.setStatus(std::string(20, 'L'));
    EXPECT_EQ(window.status, std::string(20, 'L'));
    EXPECT_EQ(window.statusThread, nullptr);
}

TEST_F(OsdTitledWindow, TextsLongerThanTheGridAndAWindowPastItsEdgeDrawInsideTheBuffer)
{
    // The pixel buffer has guard memory around it, and guardsIntact reports any write outside the
    // buffer.
    GuardedPixels guarded;
    screen.pixels = guarded.pixels();
    pushKeys({SDLK_F3, SDLK_ESCAPE});
    TestWindow window(&screen);
    // At column 50 a 40-cell window reaches past the 64-cell grid, and 300-character title and
    // header overrun it further.
    window.x = 50;
    window.y = 20;
    window.width = 40;
    window.height = 15;
    window.firstItemRow = 2;
    window.headerRow = 1;
    window.statusRow = 14;
    window.title = std::string(300, 'T');
    window.header = std::string(300, 'H');
    window.hasHeader = true;
    window.longStatus = std::string(250, 'S');
    window.status = " short";
    window.hasStatus = true;
    // F3 sets a 250-character status. The yielding sleep lets its worker scroll slice after slice
    // while the window draws.
    window.statusSleep = [](const std::atomic<bool>&) { std::this_thread::yield(); };
    window.show();
    EXPECT_TRUE(guarded.guardsIntact());
}
