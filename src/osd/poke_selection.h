// The poke list: sixteen fixed rows of an address and a byte, edited in place
// and handed back only when F10 accepts them.
//
// OSD_PokeItem is one row. A row is empty until an address is typed into it
// (empty is its own state, so &0000 is an address like any other); its text
// is the row number right-aligned in two columns, ":  ", and for a filled row
// the address in four and the value in two lower-case hex digits, with
// "    : " between them. The address starts five characters into the text,
// the value fifteen.
//
// OSD_PokeSelection is a fixed list of them. Return edits the selected row:
// first the address (at most 4 hex digits; Escape or an empty text leaves the
// row as it was), then the value (at most 2 hex digits, empty meaning 0;
// Escape empties the row), and a value accepted moves the selection one row
// down unless it is on the last row. F8 empties the selected row. F10 sets
// accepted and closes; Escape and a quit request leave it false, and the
// owner then applies nothing. The owner fills rows with OSD_PokeItem rows
// only and reads them back after the window closed.
#pragma once

#include "osd/little_select.h"

#include <cstdint>
#include <string>

class OSD_PokeItem : public OSD_SelectionItem {
public:
    uint8_t number;
    bool empty = true;
    uint16_t address = 0;
    uint8_t value = 0;

    explicit OSD_PokeItem(uint8_t number) : number(number) {}

    std::string text() const override;
    void clear();
    void set(uint16_t address, uint8_t value);
};

class OSD_PokeSelection : public OSD_LittleSelect {
public:
    static constexpr OsdRgb FIELD_BACKGROUND{0xFF, 0xFF, 0x80};
    static constexpr OsdRgb FIELD_TEXT{0x00, 0x00, 0x00};
    // Columns of the address and the value inside the row text.
    static constexpr uint8_t ADDRESS_OFFSET = 5;
    static constexpr uint8_t VALUE_OFFSET = 15;

    bool accepted = false;

    using OSD_LittleSelect::OSD_LittleSelect;

    bool result() const override { return accepted; }
    void onEnter() override;
    void onF8() override;
    void onF10() override;

private:
    OSD_PokeItem& selectedItem() { return static_cast<OSD_PokeItem&>(*rows[selected]); }
    // The selected row, highlighted, under its own lock.
    void redrawSelected();
    // Runs a hex field at the given offset of the selected row's text; false
    // after Escape or a quit request.
    bool editField(uint8_t offset, uint8_t digits, const std::string& initial, std::string& out);
};
