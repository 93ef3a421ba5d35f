// Copying the text shown on the emulated screen to the host clipboard.
//
// The text is what readScreenText finds in the screen memory: 25 rows of 20,
// 40 or 80 characters by the mode, each ending in a line feed, "?" for a
// cell that is no character of the ROM font. The "Capture text" action
// (onCaptureText) shows whether the copy was made; it fails in mode 3,
// without a lower ROM, and when SDL cannot set the clipboard (SDL's error is
// then printed on standard output).
#pragma once

class Machine;

// True when the clipboard now holds the machine's screen text.
bool copyScreenTextToClipboard(const Machine& machine);
