// What the file selector tests read back: its rows as texts, and where a
// centred message box (a question, an alert) shows its lines.
#pragma once

#include "osd/file_selection.h"
#include "support/window_script.h"

#include <algorithm>
#include <string>
#include <vector>

// The selector's place on the grid: 54 x 28 cells, centred.
inline constexpr int LEFT = 5;
inline constexpr int TOP = 1;
inline constexpr int STATUS_ROW = TOP + 27;

// The rows as texts, folder rows with a "/" after the name.
inline std::vector<std::string> rowNames(const OSD_FileSelection& selector)
{
    std::vector<std::string> names;
    for (const auto& row : selector.rows) {
        const auto& file = static_cast<const OSD_FileItem&>(*row);
        names.push_back(file.name + (file.isDirectory ? "/" : ""));
    }
    return names;
}

// Line `index` of the selector's red message box of these lines, centred on the grid.
inline ShownText boxLine(const std::vector<std::string>& lines, size_t index)
{
    size_t longest = 0;
    for (const std::string& line : lines)
        longest = std::max(longest, line.size());
    const int width = static_cast<int>(longest) + 2;
    const int height = static_cast<int>(lines.size()) + 2;
    return {(OSD_Window::GRID_COLUMNS - width) / 2 + 1, (OSD_Window::GRID_ROWS - height) / 2 + 1 + static_cast<int>(index),
            lines[index], OSD_FileSelection::ALERT_TEXT.value(), OSD_FileSelection::ALERT_BACKGROUND.value()};
}

// Every line of the box that is not empty.
inline std::vector<ShownText> boxLines(const std::vector<std::string>& lines)
{
    std::vector<ShownText> shown;
    for (size_t i = 0; i < lines.size(); ++i)
        if (!lines[i].empty())
            shown.push_back(boxLine(lines, i));
    return shown;
}
