// A message box: lines of text on a plain background inside a red border,
// without title. OSD_AlertWindow is the same box, the type used for errors.
//
// The owner sets screen, the colours and the lines, then calls show(); the
// box takes the longest line + 2 cells by the number of lines + 2 rows and is
// centred unless a size or position is set. Lines are drawn uncut from the
// second column, so they must stay within 62 characters to fit the grid
// (longer ones are clipped at the buffer's edge). The box answers only to
// Escape (result false); a quit request ends it with result true.
#pragma once

#include "osd/osd_window.h"

#include <string>
#include <vector>

class OSD_PlainWindow : public OSD_Window {
public:
    static constexpr uint32_t BORDER = 0xFA0000;

    OsdRgb background;
    OsdRgb foreground;
    std::vector<std::string> lines;

    using OSD_Window::OSD_Window;

    uint8_t defaultWidth() override;
    uint8_t defaultHeight() override;
    void draw() override;
};

class OSD_AlertWindow : public OSD_PlainWindow {
public:
    using OSD_PlainWindow::OSD_PlainWindow;
};
