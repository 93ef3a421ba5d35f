/*
 * Builds and fits the text of each upper-ROM slot row and handles the list's keys. Return puts a
 * chosen file into the selected slot and F8 empties it; each redraws only that row, highlighted,
 * under OSD_DRAW_LOCK, then presents the screen. F10 marks the list accepted and closes it. draw()
 * lets the base draw the frame and rows, then sets the key help as the status outside any lock,
 * and draws the counter last.
 */
#include "osd/upper_rom_selection.h"

#include "osd/file_selection.h"
#include "osd/status_bar_thread.h"

namespace {

constexpr const char* ELISION = "...";
// Where the file name starts in a row's text: " 7: " and "12: ".
constexpr size_t NAME_START = 4;

bool isContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

// The text cut to at most `cells` bytes: the start up to the file name,
// then "..." and the end of the name, cut on a UTF-8 character boundary.
std::string fitted(const std::string& text, size_t cells)
{
    if (text.size() <= cells)
        return text;
    // Seven bytes are kept: the slot prefix and the elision. Text " 7: abcdefghij" (14 bytes) cut
    // to 10 cells gives from = 11 and " 7: ...hij".
    const size_t kept = NAME_START + std::char_traits<char>::length(ELISION);
    // Too narrow for prefix and elision: a plain cut to the first `cells` bytes.
    if (cells <= kept)
        return text.substr(0, cells);
    size_t from = text.size() - (cells - kept);
    // Moving forward past continuation bytes starts the tail on a whole character, so the result
    // may be a byte or more shorter than `cells`.
    while (from < text.size() && isContinuationByte(text[from]))
        ++from;
    return text.substr(0, NAME_START) + ELISION + text.substr(from);
}

} // namespace

std::string OSD_UpperRomItem::text() const
{
    // Slot 7 gives " 7:" and slot 12 gives "12:", so with the following blank the name starts at
    // NAME_START.
    std::string line = slot < 10 ? " " : "";
    line += std::to_string(slot) + ":";
    if (present)
        line += " " + fileName;
    return line;
}

void OSD_UpperRomItem::clear()
{
    present = false;
    fileName.clear();
}

void OSD_UpperRomSelection::draw()
{
    OSD_TitledWindow::draw();
    {
        const OsdDrawStep step;
        drawRows();
    }
    {
        const OsdDrawStep step;
        clearUnusedRows();
    }
    // Set outside any OsdDrawStep, as setStatus may stop a scrolling worker.
    setStatus(KEY_HELP);
    const OsdDrawStep step;
    drawCounter();
}

void OSD_UpperRomSelection::onEnter()
{
    if (!hasRow(selected))
        return;
    OSD_FileSelection selector("Select a Upper ROM image", screen, UPPER_ROM_FILE_KIND);
    resizeSelector(selector, 50, 23);
    showOverPicture(selector);
    // An empty path leaves the slot as it was.
    if (const std::string path = chosenFile(selector); !path.empty()) {
        OSD_UpperRomItem& item = selectedItem();
        item.fileName = path;
        item.present = true;
        redrawSelected();
    }
    presentScreen();
}

void OSD_UpperRomSelection::onF8()
{
    if (!hasRow(selected))
        return;
    selectedItem().clear();
    redrawSelected();
    presentScreen();
}

void OSD_UpperRomSelection::onF10()
{
    accepted = true;
    done = true;
    close();
}

void OSD_UpperRomSelection::drawRow(bool highlighted)
{
    if (!hasRow(selected))
        return;
    const auto& item = static_cast<const OSD_UpperRomItem&>(*rows[selected]);
    // The screen row is the window's top plus the first item row plus the selected row's offset
    // from the first shown row.
    const auto row = static_cast<uint8_t>(y + firstItemRow + selected - topRow);
    screen->background = highlighted ? HIGHLIGHT_BACKGROUND : ROW_BACKGROUND;
    // An empty slot keeps EMPTY_SLOT_TEXT even when highlighted; only its background changes.
    screen->foreground = !item.present ? EMPTY_SLOT_TEXT : highlighted ? HIGHLIGHT_TEXT : ROW_TEXT;
    screen->fillCells(x, row, width, 1);
    screen->drawText(static_cast<uint16_t>(static_cast<uint8_t>(x + 1) * Screen::CELL_WIDTH),
                     static_cast<uint16_t>(row * Screen::CELL_HEIGHT),
                     fitted(item.text(), width > 2 ? width - 2u : 0u));
}

void OSD_UpperRomSelection::redrawSelected()
{
    const OsdDrawStep step;
    drawRow(true);
}
