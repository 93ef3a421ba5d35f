/*
 * Keeps a tree menu's visible list in step with its submenus' expanded flags. Every change to rows
 * goes through insertRows, eraseRows and replaceRows, which put the owner's row pointers in and
 * take them out without letting the unique_ptr list delete them. Key handlers change the tree's
 * flags and the list together, then redraw as little as they can: one row, the rows from the
 * cursor down, or the whole page when the view scrolls. A row's parent is found by level alone, as
 * the nearest row above it with a lower level.
 */
#include "osd/osd_menu.h"

#include <algorithm>

namespace {

// Collapses a submenu and every submenu below it.
void collapseTree(OSD_SubmenuItem& submenu)
{
    // Inner submenus are marked collapsed too, because expanding a submenu inserts only its direct
    // children.
    submenu.expanded = false;
    for (OSD_MenuItem* child : submenu.children)
        if (auto* inner = dynamic_cast<OSD_SubmenuItem*>(child))
            collapseTree(*inner);
}

// The index of the row in a list of row pointers, or -1.
template <class List>
int32_t indexIn(const List& list, const OSD_SelectionItem* item)
{
    // &*list[i] reads a unique_ptr row list and a raw pointer list alike.
    for (int32_t i = 0; i < static_cast<int32_t>(list.size()); ++i)
        if (&*list[i] == item)
            return i;
    return -1;
}

} // namespace

// Releases the pointers so the inherited row list does not delete the owner's rows.
OSD_Menu::~OSD_Menu() { releaseRows(); }

void OSD_Menu::appendExpanded(OSD_MenuItem* item, std::vector<OSD_MenuItem*>& list)
{
    list.push_back(item);
    auto* submenu = dynamic_cast<OSD_SubmenuItem*>(item);
    if (!submenu)
        return;
    // The flag is set while listing, so F2's full list and the tree's state agree.
    submenu->expanded = true;
    for (OSD_MenuItem* child : submenu->children)
        appendExpanded(child, list);
}

void OSD_Menu::addItem(OSD_MenuItem& item)
{
    rootItems.push_back(&item);
    insertRows(rowCount(), {&item});
}

OSD_MenuItem* OSD_Menu::rowAt(int32_t index) const
{
    // Rows that are not menu items give null.
    return hasRow(index) ? dynamic_cast<OSD_MenuItem*>(rows[index].get()) : nullptr;
}

uint8_t OSD_Menu::levelAt(int32_t index) const
{
    const OSD_MenuItem* item = rowAt(index);
    return item ? item->level : 0;
}

void OSD_Menu::draw()
{
    OSD_TitledWindow::draw();
    drawList();
}

void OSD_Menu::drawRow(bool highlighted)
{
    if (!hasRow(selected))
        return;
    OSD_BigSelect::drawRow(highlighted);
    const auto* option = dynamic_cast<const OSD_OptionItem*>(rows[selected].get());
    if (!option || !option->action)
        return;
    // Converts the list index into a screen row by removing the scroll offset.
    const auto row = static_cast<uint8_t>(y + firstItemRow + selected - topRow);
    screen->foreground = KEY_LABEL_COLOUR;
    screen->drawText(static_cast<uint16_t>(static_cast<uint8_t>(x + KEY_LABEL_COLUMN) * Screen::CELL_WIDTH),
                     static_cast<uint16_t>(row * Screen::CELL_HEIGHT), option->action->keyLabel);
}

void OSD_Menu::onRight()
{
    auto* submenu = dynamic_cast<OSD_SubmenuItem*>(cursorRow());
    if (submenu && !submenu->expanded)
        expandSubmenu(*submenu);
}

void OSD_Menu::onLeft()
{
    OSD_MenuItem* row = cursorRow();
    if (!row)
        return;
    if (auto* submenu = dynamic_cast<OSD_SubmenuItem*>(row)) {
        if (submenu->expanded)
            collapseSubmenu(*submenu);
        return;
    }
    // A root row has no parent to go back to.
    if (row->level == 0)
        return;
    // Walks up past deeper rows and siblings. For levels [0,1,2,2] with the cursor at 3, index 2
    // has level 2 and is passed, and index 1 (level 1) is the parent.
    int32_t index = selected - 1;
    while (index >= 0 && levelAt(index) >= row->level)
        --index;
    auto* parent = dynamic_cast<OSD_SubmenuItem*>(rowAt(index));
    if (!parent)
        return;
    selected = index;
    // Scrolls up when the parent lies above the page.
    topRow = std::min(topRow, index);
    collapseSubmenu(*parent);
}

void OSD_Menu::onEnter()
{
    OSD_MenuItem* row = cursorRow();
    if (auto* submenu = dynamic_cast<OSD_SubmenuItem*>(row)) {
        if (submenu->expanded)
            collapseSubmenu(*submenu);
        else
            expandSubmenu(*submenu);
    } else if (auto* yesNo = dynamic_cast<OSD_BoolOptionItem*>(row)) {
        *yesNo->value = !*yesNo->value;
        // Only this row changes, so only this row is redrawn.
        drawPageRow(selected, true);
    } else if (auto* member = dynamic_cast<OSD_MemberGroupItem*>(row)) {
        selectRadio(*member);
    } else if (dynamic_cast<OSD_OptionItem*>(row)) {
        // The menu closes, and its owner then runs the chosen option's action.
        actionChosen = true;
        done = true;
        close();
    }
}

void OSD_Menu::onF2()
{
    // Remembered by pointer, because its index changes when the list is rebuilt.
    const OSD_MenuItem* cursor = cursorRow();
    std::vector<OSD_MenuItem*> all;
    for (OSD_MenuItem* root : rootItems)
        appendExpanded(root, all);
    replaceRows(all);
    // A cursor row that cannot be found puts the cursor at 0.
    selected = std::max(0, indexIn(rows, cursor));
    // Scrolls just far enough to show the cursor. With 10 visible rows, topRow 0 and the cursor
    // now at 14, topRow becomes 5.
    if (selected - topRow >= visibleRows)
        topRow = selected - visibleRows + 1;
    topRow = std::min(topRow, selected);
    drawPage();
}

void OSD_Menu::onF3()
{
    int32_t root = selected;
    // Finds the root row that the cursor lies under.
    while (root > 0 && levelAt(root) > 0)
        --root;
    const OSD_MenuItem* ancestor = rowAt(root);
    for (OSD_MenuItem* item : rootItems)
        if (auto* submenu = dynamic_cast<OSD_SubmenuItem*>(item))
            collapseTree(*submenu);
    replaceRows(rootItems);
    selected = std::max(0, indexIn(rootItems, ancestor));
    topRow = 0;
    drawPage();
}

void OSD_Menu::expandSubmenu(OSD_SubmenuItem& submenu)
{
    // Only the direct children are inserted; collapseTree has left any nested submenus collapsed.
    insertRows(selected + 1, submenu.children);
    submenu.expanded = true;
    // The topRow that would put the last child on the page's bottom row. With the cursor at 8, 4
    // children and 10 visible rows, needed is 3.
    const int32_t needed = selected + static_cast<int32_t>(submenu.children.size()) + 1 - visibleRows;
    if (topRow < needed) {
        // A submenu longer than the page keeps its own row on the page.
        topRow = std::min(needed, selected);
        const OsdDrawStep step;
        drawRows();
    } else {
        // Rows above the cursor are unchanged, and the list only grew, so no rows need clearing.
        redrawFromCursor(false);
    }
}

void OSD_Menu::collapseSubmenu(OSD_SubmenuItem& submenu)
{
    collapseTree(submenu);
    int32_t end = selected + 1;
    // The subtree ends at the first row no deeper than the submenu.
    while (end < rowCount() && levelAt(end) > submenu.level)
        ++end;
    eraseRows(selected + 1, end);
    // Clears the page rows that the shorter list has freed.
    redrawFromCursor(true);
}

void OSD_Menu::selectRadio(OSD_MemberGroupItem& member)
{
    const std::vector<OSD_MemberGroupItem*>& members = member.group->members;
    const auto position = std::find(members.begin(), members.end(), &member);
    // The index of the group's first row, on the assumption that the members are listed next to
    // each other in group order.
    const auto first = static_cast<int32_t>(selected - (position - members.begin()));
    for (int32_t i = 0; i < static_cast<int32_t>(members.size()); ++i)
        if (onPage(first + i) && members[i]->chosen()) {
            *member.variable = member.value;
            drawPageRow(first + i, false);
            break;
        }
    *member.variable = member.value;
    drawPageRow(selected, true);
}

void OSD_Menu::redrawFromCursor(bool clear)
{
    drawPageRow(selected, true);
    const int32_t pageEnd = topRow + visibleRows;
    for (int32_t index = selected + 1; index < std::min(pageEnd, rowCount()); ++index)
        drawPageRow(index, false);
    if (clear && rowCount() < pageEnd) {
        // The page row where the list ends. With topRow 0, 10 visible rows and 6 rows, rows 6 to 9
        // are filled.
        const int32_t firstFree = std::max(0, rowCount() - topRow);
        const OsdDrawStep step;
        screen->background = ROW_BACKGROUND;
        screen->fillCells(static_cast<uint8_t>(x + 1), static_cast<uint8_t>(y + firstItemRow + firstFree),
                          static_cast<uint8_t>(width - 1), static_cast<uint8_t>(visibleRows - firstFree));
    }
    presentScreen();
}

void OSD_Menu::drawPageRow(int32_t index, bool highlighted)
{
    if (!onPage(index))
        return;
    const int32_t cursor = selected;
    // drawRow draws the row at selected, so the cursor is moved for the draw and then put back.
    selected = index;
    {
        const OsdDrawStep step;
        drawRow(highlighted);
    }
    selected = cursor;
}

void OSD_Menu::drawPage()
{
    {
        const OsdDrawStep step;
        drawRows();
    }
    {
        const OsdDrawStep step;
        clearRowsBelow();
    }
    presentScreen();
}

void OSD_Menu::insertRows(int32_t position, const std::vector<OSD_MenuItem*>& items)
{
    // With the room taken first, the inserts below cannot fail and drop a row.
    rows.reserve(rows.size() + items.size());
    // Each insert returns the new row, and the step past it keeps the items in order.
    auto at = rows.begin() + position;
    for (OSD_MenuItem* item : items)
        at = rows.insert(at, std::unique_ptr<OSD_SelectionItem>(item)) + 1;
}

void OSD_Menu::eraseRows(int32_t first, int32_t end)
{
    for (int32_t index = first; index < end; ++index)
        static_cast<void>(rows[index].release());
    rows.erase(rows.begin() + first, rows.begin() + end);
}

void OSD_Menu::replaceRows(const std::vector<OSD_MenuItem*>& items)
{
    releaseRows();
    insertRows(0, items);
}

void OSD_Menu::releaseRows() { eraseRows(0, rowCount()); }
