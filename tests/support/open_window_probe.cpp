/*
 * Builds the probe's two stages: the opening keys first, then a copy of the Screen's pixels taken
 * while an OsdDrawStep lives, before the script runs.
 */
#include "support/open_window_probe.h"

#include "osd/status_bar_thread.h"

#include <algorithm>

OpenWindowProbe::OpenWindowProbe(const Screen& screen, std::function<void()> opening, std::function<void()> script)
    : stages({std::move(opening),
              [this, &screen, script = std::move(script)] {
                  {
                      const OsdDrawStep step;
                      std::copy_n(screen.pixels, copy.size(), copy.begin());
                  }
                  script();
              }})
{
}
