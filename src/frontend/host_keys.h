// The host's keys as the event pump has given them to one keyboard matrix.
//
// A matrix key is pressed by a host key's first key-down and released by
// the key-up of that same press: a key whose press went to a window or a
// hot key, or came while the emulation was paused, presses nothing until it
// is released and pressed again (its key repeats never press it: the CPC
// repeats keys itself), and its key-up releases nothing.
//
// After a typing has ended, the keys pressed meanwhile, which waited for
// it, are given to the CPC one at a time (pacing): each waits until the CPC
// has scanned the whole matrix once since the change before, and a press
// that follows a release (the typing ends with one) until it has scanned it
// twice: the firmware takes a key pressed again only once it has seen it up
// in two scans. Pacing ends when no key waits, or when the CPC has scanned
// no key for PATIENCE_CALLS calls of the pump (a program that does not scan
// the whole keyboard): the rest then comes as it does without pacing.
#pragma once

#include "frontend/key_map.h"
#include "machine/keyboard_matrix.h"

#include <SDL.h>

#include <bitset>
#include <cstdint>

class HostKeys {
public:
    // Event-pump calls of one emulated frame each: one emulated second.
    static constexpr int PATIENCE_CALLS = 50;
    static constexpr std::size_t SCANCODES = 512;

    // Starts over when the keyboard is another one (a new machine).
    void bind(KeyboardMatrix& keyboard);
    // The first key-down of the host key presses its matrix key.
    void press(uint16_t scancode);
    // Releases the matrix key that this host key pressed; nothing otherwise.
    void release(uint16_t scancode);
    // Releases the matrix keys of host keys no longer held down: after a
    // hot key's action, whose window may have taken their key-ups.
    void releaseUnheld();

    // The keys that waited for a typing that has just ended are given one
    // at a time.
    void startPacing();
    bool pacing() const { return paced; }
    void stopPacing() { paced = false; }
    // While pacing: whether the CPC has read the last change as the next
    // key needs, a press of a matrix key or any other; pacing ends after
    // PATIENCE_CALLS calls that said no in a row.
    bool nextKeyMayCome(bool pressesMatrixKey);

private:
    KeyboardMatrix* keyboard = nullptr;
    std::bitset<SCANCODES> pressed;
    bool paced = false;
    // The keyboard's scans at the last change, and what it was.
    KeyboardMatrix::ScanMark changeMark;
    bool changePending = false;
    bool lastChangeReleased = false;
    int waitedCalls = 0;

    void changed(bool released);
};

// The host keys of the running program.
extern HostKeys HOST_KEYS;
