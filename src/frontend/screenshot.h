// The screenshot: the picture saved as a 768 x 544 PNG file.
//
// The pixels are the Screen's buffer, which holds the picture last drawn
// (a window that saved what lay under it has put it back before the save),
// without the notice and meter text that the Monitor draws over it (they
// stay on the buffer while the emulation is paused), each made opaque; the
// window's size, scaling and fullscreen state never reach the file. The PNG is encoded in memory, then written under a new
// name in the same folder and renamed over the path only once it was
// written and closed without an error, so a failed save leaves an older
// file of that name as it was and no part-written file behind.
#pragma once

#include "machine/screen.h"

#include <string>

// False, with the reason, when any step failed; "Failed to create surface: "
// and SDL's error on standard error when the picture's surface cannot be made.
bool writeScreenshot(const Screen& screen, const std::string& path, std::string& problem);

// Writes the screenshot and returns what the screenshot action shows:
// "Screenshot saved" or "Screenshot not saved", the file and the reason then
// named on standard error.
const char* saveScreenshot(const Screen& screen, const std::string& path);
