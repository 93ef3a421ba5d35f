// The upper-ROM list: one row per upper ROM slot with the file loaded into
// it, edited in place and handed back only when F10 accepts it.
//
// OSD_UpperRomItem is one slot: its text is the slot number right-aligned in
// two columns and ":", then, for a slot that holds a file, a blank and the
// file name. A row that would not fit the window shows the end of the name
// after "...", so the file's own name stays in view.
//
// OSD_UpperRomSelection is a scrolling list of them whose own drawing sets
// the key help as the status text. Return picks a ROM image for the selected
// slot in a file selector shown over the list (the pixels under it saved and
// put back); F8 empties the slot. F10 sets accepted and closes; Escape and a
// quit request leave it false, and the owner then applies nothing. Rows of
// empty slots are drawn in EMPTY_SLOT_TEXT. The owner fills rows with
// OSD_UpperRomItem rows only and reads them back after the window closed.
#pragma once

#include "osd/big_select.h"

#include <cstdint>
#include <string>

class OSD_UpperRomItem : public OSD_SelectionItem {
public:
    uint8_t slot;
    std::string fileName; // UTF-8; "" for none
    bool present;

    OSD_UpperRomItem(uint8_t slot, std::string fileName, bool present)
        : slot(slot), fileName(std::move(fileName)), present(present)
    {
    }

    std::string text() const override;
    void clear();
};

class OSD_UpperRomSelection : public OSD_BigSelect {
public:
    static constexpr uint32_t EMPTY_SLOT_TEXT = 0x800000;
    static constexpr const char* KEY_HELP = " ENTER Change | F8 Delete | F10 Accept";

    bool accepted = false;

    using OSD_BigSelect::OSD_BigSelect;

    bool result() const override { return accepted; }
    void draw() override;
    void onEnter() override;
    void onF8() override;
    void onF10() override;
    void drawRow(bool highlighted) override;

private:
    OSD_UpperRomItem& selectedItem() { return static_cast<OSD_UpperRomItem&>(*rows[selected]); }
    void redrawSelected();
};
