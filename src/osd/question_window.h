// A message box that asks a yes/no question: Y answers yes and closes it; N,
// Escape and a quit request answer no. The owner sets the colours and lines
// as for any message box, shows it and reads answeredYes().
#pragma once

#include "osd/plain_window.h"

class OSD_QuestionWindow : public OSD_PlainWindow {
public:
    using OSD_PlainWindow::OSD_PlainWindow;

    void onY() override
    {
        yes = true;
        done = true;
        close();
    }
    void onN() override { onEscape(); }
    bool answeredYes() const { return yes; }

private:
    bool yes = false;
};
