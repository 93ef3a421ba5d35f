/*
 * Lays out and draws the title, header, status and border of a titled window, and manages the
 * worker that scrolls its status. defaultHeight() places the rows. draw() paints each part under
 * its own OsdDrawStep. setStatus() either draws a short status at once or hands a long one to a
 * new StatusBarThread. Workers are stopped and started outside any draw lock, since stopping joins
 * a thread that needs the lock.
 */
#include "osd/titled_window.h"

#include <algorithm>

void OSD_TitledWindow::show()
{
    OSD_Window::show();
    if (open)
        close();
    // The worker is stopped only after the base loop returns, so the status keeps scrolling while
    // the window is shown.
    stopStatusThread();
}

uint8_t OSD_TitledWindow::defaultHeight()
{
    const uint8_t rows = listRowCount();
    firstItemRow = 1;
    if (hasHeader) {
        headerRow = 1;
        firstItemRow = 2;
    }
    if (hasStatus)
        statusRow = static_cast<uint8_t>(firstItemRow + rows);
    // With a header, a status and 5 list rows: firstItemRow 2, statusRow 7, height 8. Without the
    // header they are 1, 6 and 7.
    return static_cast<uint8_t>(firstItemRow + rows + (hasStatus ? 1 : 0));
}

void OSD_TitledWindow::draw()
{
    if (title.size() < width) {
        // A width of 10 and the title "ABC" give 3 blanks in front and 4 behind.
        const size_t front = (width - title.size()) / 2;
        title = std::string(front, ' ') + title + std::string(width - title.size() - front, ' ');
    }
    {
        const OsdDrawStep step;
        screen->background = TITLE_BACKGROUND;
        screen->foreground = TITLE_TEXT;
        screen->drawTextCell(x, y, title);
    }
    if (hasHeader) {
        const OsdDrawStep step;
        const auto row = static_cast<uint8_t>(y + headerRow);
        screen->background = BAR_BACKGROUND;
        screen->fillCells(x, row, width, 1);
        if (!header.empty()) {
            screen->foreground = BAR_TEXT;
            screen->drawText(static_cast<uint16_t>(static_cast<uint8_t>(x + 1) * Screen::CELL_WIDTH),
                             static_cast<uint16_t>(row * Screen::CELL_HEIGHT), header);
        }
    }
    if (hasStatus) {
        {
            const OsdDrawStep step;
            drawStatus(status);
        }
        // setStatus runs outside the step above because it may stop one worker and start another,
        // and stopping under the lock would block.
        if (!status.empty())
            setStatus(status);
    }
    const OsdDrawStep step;
    screen->drawFrame(x, y, width, height, BORDER);
}

void OSD_TitledWindow::drawStatus(const std::string& text)
{
    const auto row = static_cast<uint8_t>(y + statusRow);
    screen->background = BAR_BACKGROUND;
    screen->fillCells(x, row, width, 1);
    screen->foreground = BAR_TEXT;
    screen->drawText(static_cast<uint16_t>(x * Screen::CELL_WIDTH), static_cast<uint16_t>(row * Screen::CELL_HEIGHT),
                     text.substr(0, std::min<size_t>(width, text.size())));
}

void OSD_TitledWindow::setStatus(const std::string& text)
{
    hasStatus = true;
    status = text;
    stopStatusThread();
    // The text is kept even while closed, so the next draw() shows it.
    if (!open || !screen)
        return;
    // Only a text shorter than the width is static; one exactly as long as the width scrolls.
    if (status.size() < width) {
        const OsdDrawStep step;
        drawStatus(status);
        return;
    }
    statusThread = std::make_unique<StatusBarThread>(screen, status, width, x, static_cast<uint8_t>(y + statusRow),
                                                     statusSleep);
    statusThread->start();
}

void OSD_TitledWindow::stopStatusThread()
{
    if (!statusThread)
        return;
    statusThread->stop();
    statusThread.reset();
}
