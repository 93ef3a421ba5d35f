// What a tree menu's page must show, checked against the Screen's cells.
//
// Every list row of the page shows its row's text from the window's second
// column in the normal or, for the cursor row, the highlighted colours, the
// row's background over the rest of the row, and for an option its action's
// key label in grey at KEY_LABEL_COLUMN; list rows past the last row are
// cleared to the row background. A stale star, "+" or label left by a partial
// redraw fails the check.
#pragma once

#include "osd/osd_menu.h"
#include "support/window_script.h"

#include <gtest/gtest.h>

#include <string>

inline ::testing::AssertionResult menuPageShown(const OSD_Menu& menu, const Screen& screen)
{
    const int count = static_cast<int>(menu.rows.size());
    const int left = menu.x;
    const int right = menu.x + menu.width;
    for (int pageRow = 0; pageRow < menu.visibleRows; ++pageRow) {
        const int index = menu.topRow + pageRow;
        const int row = menu.y + menu.firstItemRow + pageRow;
        const std::string where = "page row " + std::to_string(pageRow) + " (row " + std::to_string(index) + ")";
        if (index >= count) {
            if (auto cleared = cellsHold(screen, left + 1, row, menu.width - 1, 1, OSD_Selection::ROW_BACKGROUND);
                !cleared)
                return cleared << " at " << where << ", past the last row";
            continue;
        }
        const bool cursor = index == menu.selected;
        const uint32_t background = cursor ? OSD_Selection::HIGHLIGHT_BACKGROUND : OSD_Selection::ROW_BACKGROUND;
        const uint32_t foreground = cursor ? OSD_Selection::HIGHLIGHT_TEXT : OSD_Selection::ROW_TEXT;
        const std::string text = menu.rows[index]->text();
        if (auto shown = cellsShowText(screen, left + 1, row, text, foreground, background); !shown)
            return shown << " at " << where;
        if (auto edge = cellsHold(screen, left, row, 1, 1, background); !edge)
            return edge << " at " << where << ", first cell";
        std::string label;
        if (const auto* option = dynamic_cast<const OSD_OptionItem*>(menu.rows[index].get()); option && option->action)
            label = option->action->keyLabel;
        const int labelColumn = left + OSD_Menu::KEY_LABEL_COLUMN;
        const int textEnd = left + 1 + glyphCount(text);
        const int blankFrom = label.empty() ? textEnd : labelColumn + glyphCount(label);
        if (!label.empty()) {
            if (auto blank = cellsHold(screen, textEnd, row, labelColumn - textEnd, 1, background); !blank)
                return blank << " at " << where << ", before the key label";
            if (auto shown = cellsShowText(screen, labelColumn, row, label, OSD_Menu::KEY_LABEL_COLOUR, background);
                !shown)
                return shown << " at " << where << ", key label";
        }
        if (auto blank = cellsHold(screen, blankFrom, row, right - blankFrom, 1, background); !blank)
            return blank << " at " << where << ", end of the row";
    }
    return ::testing::AssertionSuccess();
}
