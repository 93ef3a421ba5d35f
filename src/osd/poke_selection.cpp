/*
 * Draws and edits the rows of the poke list. Return runs two hex line editors over the selected
 * row's text, first the address and then the value, and writes each accepted field into the row. A
 * row's empty flag, not its address, decides whether it has a poke.
 */
#include "osd/poke_selection.h"

#include "frontend/key_actions.h"
#include "machine/string_utils.h"
#include "osd/line_editor.h"
#include "osd/status_bar_thread.h"

std::string OSD_PokeItem::text() const
{
    // Pads one-digit numbers so the colons line up, for example " 3:  1234    : 56".
    std::string line = number < 10 ? " " : "";
    line += std::to_string(number) + ":  ";
    if (!empty)
        line += toHexString(address, 4) + "    : " + toHexString(value, 2);
    return line;
}

void OSD_PokeItem::clear()
{
    empty = true;
    address = 0;
    value = 0;
}

void OSD_PokeItem::set(uint16_t newAddress, uint8_t newValue)
{
    empty = false;
    address = newAddress;
    value = newValue;
}

void OSD_PokeSelection::onEnter()
{
    if (!hasRow(selected))
        return;
    OSD_PokeItem& item = selectedItem();
    // Captured before set(), so a new row's value field still starts blank.
    const bool wasEmpty = item.empty;
    std::string text;
    if (!editField(ADDRESS_OFFSET, 4, wasEmpty ? "" : toHexString(item.address, 4), text) || text.empty()) {
        redrawSelected();
        presentScreen();
        return;
    }
    // The hex-only editor keeps at most four digits, so the value fits 16 bits.
    item.set(static_cast<uint16_t>(std::stoul(text, nullptr, 16)), item.value);
    // Shows the new address before the value field opens.
    redrawSelected();
    presentScreen();
    if (!editField(VALUE_OFFSET, 2, wasEmpty ? "" : toHexString(item.value, 2), text)) {
        // Cancelling the value empties the row, including one that held a poke before.
        item.clear();
        redrawSelected();
        presentScreen();
        return;
    }
    // Empty text means 0, since stoul throws on an empty string.
    item.value = static_cast<uint8_t>(text.empty() ? 0 : std::stoul(text, nullptr, 16));
    if (selected < rowCount() - 1)
        onDown();
    else
        redrawSelected();
    presentScreen();
}

void OSD_PokeSelection::onF8()
{
    if (!hasRow(selected))
        return;
    selectedItem().clear();
    redrawSelected();
    presentScreen();
}

void OSD_PokeSelection::onF10()
{
    accepted = true;
    done = true;
    close();
}

void OSD_PokeSelection::redrawSelected()
{
    const OsdDrawStep step;
    drawRowAt(selected, true);
}

bool OSD_PokeSelection::editField(uint8_t offset, uint8_t digits, const std::string& initial, std::string& out)
{
    // The +1 matches the text's start in the window's second column, and the row has no scroll
    // offset.
    OSD_LineEditor editor(screen, static_cast<uint8_t>(x + 1 + offset),
                          static_cast<uint8_t>(y + firstItemRow + selected), digits, initial, FIELD_BACKGROUND,
                          FIELD_TEXT);
    editor.hexOnly = true;
    out = initial;
    // A quit request during editing counts as a cancel.
    return editor.run(out) && !QUIT_REQUESTED;
}
