// The host's way into the running emulation, called once per emulated frame.
//
// While the auto-typer runs, a call is one typing step and no host event is
// read (not even a window close). Otherwise every pending SDL event is taken:
// a key-down that is a hot key (its scancode, plus KEY_ALTGR with the right
// Alt key held) runs its action, also on key repeat and while paused; any
// other key presses or releases its matrix key, unless the emulation is
// paused or AltGr is held. A quit event sets QUIT_REQUESTED.
//
// After a hot key's action run while the emulation runs (and still runs),
// every matrix key whose host key is no longer held is released: the action
// may have opened a window, whose loop took the key-ups (of a Copy key held
// under the hot key, say). Across a pause keys keep their state.
#pragma once

#include "machine/keyboard_matrix.h"

// The first works on the keyboard of MACHINE.
void pollEmulatorEvents();
void pollEmulatorEvents(KeyboardMatrix& keyboard);
