// A window with a title row, an optional header row and an optional status
// row, inside a border: the base of every list window and of the menu.
//
// The owner sets title (and header with hasHeader, status with hasStatus).
// When the height is left to layout, defaultHeight() counts listRowCount()
// rows plus the title, header and status rows and sets the row fields
// (headerRow, firstItemRow, statusRow, counted from the window's top row); a
// window built with a fixed height sets those fields itself. Subclasses give
// defaultWidth(), and their draw() adds their own rows after this draw().
//
// draw() pads a title shorter than the width to the width (centred, and kept
// padded in the field), then draws the title row (0xFAFAFA on 0xC83264), the
// header row (black on 0x8A8A8A), the status row and the border (0xC83264).
//
// The status row shows the status text cut to the width. A text at least as
// long as the width is scrolled by a StatusBarThread, which this window owns:
// setStatus() replaces the worker on every call (stopping the old one first,
// even for the same text), and the end of show() and the destructor stop it.
// Stopping never happens under OSD_DRAW_LOCK. statusSleep is the worker's
// 50 ms step; tests replace it to run the timing without waiting.
//
// After the loop, a window still open (the loop ended on a quit request) is
// closed, so it returns with result true and open false.
#pragma once

#include "osd/osd_window.h"
#include "osd/status_bar_thread.h"

#include <memory>
#include <string>

class OSD_TitledWindow : public OSD_Window {
public:
    static constexpr uint32_t TITLE_TEXT = 0xFAFAFA;
    static constexpr uint32_t TITLE_BACKGROUND = 0xC83264;
    static constexpr uint32_t BAR_BACKGROUND = 0x8A8A8A; // header, status and counter
    static constexpr uint32_t BAR_TEXT = 0x000000;
    static constexpr uint32_t BORDER = 0xC83264;

    uint8_t headerRow = 0;
    uint8_t statusRow = 0;
    uint8_t firstItemRow = 0;
    uint8_t visibleRows = 0;
    std::string title;
    std::string header;
    std::string status;
    std::unique_ptr<StatusBarThread> statusThread;
    bool hasHeader = false;
    bool hasStatus = false;
    StatusSleep statusSleep = sleepStatusStep;

    using OSD_Window::OSD_Window;
    virtual ~OSD_TitledWindow() { stopStatusThread(); }

    void show() override;
    uint8_t defaultHeight() override;
    void draw() override;
    // The rows the list area holds: visibleRows unless a subclass counts its rows.
    virtual uint8_t listRowCount() { return visibleRows; }

    // Fills the status row and draws the text cut to the width. Draws only:
    // the caller holds an OsdDrawStep.
    void drawStatus(const std::string& text);
    // Makes the text the status and shows it while the window is open:
    // statically when shorter than the width, else through a new worker.
    void setStatus(const std::string& text);

protected:
    void stopStatusThread();
};
