// List windows: rows of text with one highlighted row that the cursor keys
// move and Return picks.
//
// OSD_SelectionItem is one row; OSD_IntStringOption is the plain row of a
// pick-one list (a label and a value 0-255). OSD_Selection is the titled list
// window both list kinds share: it owns its rows, keeps the highlighted index
// (selected) and, after Return, the picked row (chosen, one of rows).
//
// Use by an owner: build a list (OSD_BigSelect, OSD_SimpleSelect or a
// subclass), set screen and title (header, status, size and row fields as
// needed), fill rows with addOption() or the owner's own row type, set
// selected when another start row is wanted, show(), then read result() and
// chosen (none after Escape) or selected. Return on an empty list does nothing.
//
// Row colours: a normal row 0x0A0A0A on 0xF0F0F0, the highlighted row black on
// 0x14C8F0, filled over the window's width, the text uncut from the window's
// second column (owners keep texts within width - 1 or cut them in their own
// row drawing). drawRowAt() and drawListRow() draw only: the caller holds an
// OsdDrawStep.
#pragma once

#include "osd/titled_window.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class OSD_SelectionItem {
public:
    virtual std::string text() const = 0;
    virtual ~OSD_SelectionItem() = default;
};

class OSD_IntStringOption : public OSD_SelectionItem {
public:
    std::string label;
    int32_t value;

    OSD_IntStringOption(uint8_t value, std::string label) : label(std::move(label)), value(value) {}
    std::string text() const override { return label; }
};

class OSD_Selection : public OSD_TitledWindow {
public:
    static constexpr uint32_t ROW_TEXT = 0x0A0A0A;
    static constexpr uint32_t ROW_BACKGROUND = 0xF0F0F0;
    static constexpr uint32_t HIGHLIGHT_TEXT = 0x000000;
    static constexpr uint32_t HIGHLIGHT_BACKGROUND = 0x14C8F0;

    int32_t selected = 0;
    std::vector<std::unique_ptr<OSD_SelectionItem>> rows;
    OSD_SelectionItem* chosen = nullptr; // not owned

    using OSD_TitledWindow::OSD_TitledWindow;

    // Picks the highlighted row and closes with result true.
    void onEnter() override;

    void addOption(uint8_t value, const std::string& text);
    // Row `index` of a fixed list, at list row `index`.
    void drawRowAt(int32_t index, bool highlighted);

protected:
    int32_t rowCount() const { return static_cast<int32_t>(rows.size()); }
    bool hasRow(int32_t index) const { return index >= 0 && index < rowCount(); }
    // One list row at an absolute screen row, in the normal or highlighted colours.
    void drawListRow(uint8_t screenRow, const std::string& text, bool highlighted);
};
