// The host's way into the running emulation, called once per emulated frame.
//
// Every pending SDL event is taken: a key-down that is a hot key (its
// scancode, plus KEY_ALTGR with the right Alt key held) runs its action, also
// on key repeat and while paused; any other key presses or releases its
// matrix key, unless the emulation is paused or AltGr is held, as HostKeys
// says: a key repeat never presses one, and a key-up releases only the
// press of its own key. AltGr is read from each key event's own modifier
// state, so that a key that waited in the queue is read as it was pressed.
// A quit event (a window close, SIGTERM) sets QUIT_REQUESTED. While the
// emulation is paused, a window that has changed size or has been uncovered
// is presented again from the Screen.
//
// While the auto-typer runs, a call is one typing step instead (or a wait
// for the CPC to take the keys), and the keys wait in SDL's queue until the
// typing has ended. The host is still heard: the window's events are
// pumped, so the desktop sees it answer, and a quit event or the Quit hot
// key (AltGr+F4) ends the typing with the program, the rest of the text
// dropped. Other events are ignored. A typer that gives
// up waiting for the CPC is told on the console and by the notice "Typing
// stopped". While the emulation is paused the typer waits and events are
// handled as usual, so that Pause resumes it.
//
// When a typing has ended, the keys that waited for it, hot keys among
// them, and the keys pressed while they are taken, come in their order at
// the pace the CPC reads them (HostKeys' pacing); the other events, and
// AltGr+F4, are handled at once.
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
