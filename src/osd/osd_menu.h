// A tree menu in a scrolling list window: submenu rows expand to show their
// children below them and collapse to hide them; Return on an option closes
// the menu for its owner to run the option's action; Yes/No rows flip their
// bool and radio rows set their group's variable, both without closing.
//
// Use by an owner: build the rows (menu_items.h) and keep them, add the root
// rows with addItem() (collapsed, before the first showing), then addChild()
// the rest top-down. Set the window's geometry as for any scrolling list.
// Before each showing clear actionChosen; after it, result() and actionChosen
// say whether Return picked an option, and cursorRow() is that option. The
// tree, the cursor and the page stay as they were left from one showing to
// the next.
//
// rows is the visible list: a depth-first walk of the tree that enters a
// submenu only when it is expanded. It points at the owner's rows without
// owning them: the menu releases every pointer it put in before the list
// could delete it, so only addItem() and the tree keys change it.
//
// Keys: Right expands a collapsed submenu; Left collapses an expanded one, or
// from a deeper row goes to its parent and collapses that; Return toggles a
// submenu, flips a Yes/No row, picks a radio row or chooses an option; F2
// expands the whole tree and F3 collapses it to the root rows; the moves and
// Escape are the scrolling list's. Expanding and collapsing redraw from the
// cursor row down, or the page when it scrolls. Option rows show their
// action's key label in grey from the 33rd cell of the window. There is no
// counter. A submenu is kept shorter than the page, so that after its
// expansion its own row and its last child both show.
#pragma once

#include "osd/big_select.h"
#include "osd/menu_items.h"

#include <vector>

class OSD_Menu : public OSD_BigSelect {
public:
    static constexpr uint32_t KEY_LABEL_COLOUR = 0x878787;
    static constexpr uint8_t KEY_LABEL_COLUMN = 33; // cells from the window's left edge

    std::vector<OSD_MenuItem*> rootItems; // not owned
    bool actionChosen = false;

    using OSD_BigSelect::OSD_BigSelect;
    ~OSD_Menu() override;

    // Appends a root row to the tree and the visible list.
    void addItem(OSD_MenuItem& item);
    // The row under the cursor; none on an empty list or a foreign row.
    OSD_MenuItem* cursorRow() const { return rowAt(selected); }

    void draw() override;
    void onLeft() override;
    void onRight() override;
    void onEnter() override;
    void onF2() override;
    void onF3() override;
    void drawRow(bool highlighted) override;
    void drawCounter() override {}

private:
    OSD_MenuItem* rowAt(int32_t index) const;
    // The level of a visible row; rows of other classes count as root rows.
    uint8_t levelAt(int32_t index) const;
    bool onPage(int32_t index) const { return index >= topRow && index < topRow + visibleRows; }

    // Appends the row and, for a submenu, its whole subtree, marked expanded.
    static void appendExpanded(OSD_MenuItem* item, std::vector<OSD_MenuItem*>& list);
    void expandSubmenu(OSD_SubmenuItem& submenu);
    void collapseSubmenu(OSD_SubmenuItem& submenu);
    void selectRadio(OSD_MemberGroupItem& member);
    void redrawFromCursor(bool clear);
    // Row `index` of the page with its label, under the lock.
    void drawPageRow(int32_t index, bool highlighted);
    // The page, the cleared rows below the list and a present.
    void drawPage();

    // The only ways into and out of rows; none of them lets the list delete a row.
    void insertRows(int32_t position, const std::vector<OSD_MenuItem*>& items);
    void eraseRows(int32_t first, int32_t end);
    void replaceRows(const std::vector<OSD_MenuItem*>& items);
    void releaseRows();
};
