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

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <iterator>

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
    // The keyboard's row reads at the last change, and what it was.
    uint32_t readsAtChange[KeyboardMatrix::ROWS] = {};
    bool changePending = false;
    bool lastChangeReleased = false;
    int waitedCalls = 0;

    void changed(bool released);
    // Whole scans of the matrix since the last change: the fewest reads of a row.
    uint32_t scansSinceChange() const;
};

// The host keys of the running program.
inline HostKeys HOST_KEYS;

inline void HostKeys::bind(KeyboardMatrix& matrix)
{
    if (keyboard != &matrix)
        *this = HostKeys{};
    keyboard = &matrix;
}

inline void HostKeys::press(uint16_t scancode)
{
    if (scancode >= SCANCODES || !KEY_MAP.count(scancode))
        return;
    setMatrixKey(*keyboard, scancode, true);
    pressed.set(scancode);
    changed(false);
}

inline void HostKeys::release(uint16_t scancode)
{
    if (scancode >= SCANCODES || !pressed.test(scancode))
        return;
    setMatrixKey(*keyboard, scancode, false);
    pressed.reset(scancode);
    changed(true);
}

inline void HostKeys::releaseUnheld()
{
    releaseUnheldKeys(*keyboard);
    int count = 0;
    const Uint8* held = SDL_GetKeyboardState(&count);
    for (std::size_t scancode = 0; scancode < SCANCODES; ++scancode)
        if (pressed.test(scancode) && (static_cast<int>(scancode) >= count || !held[scancode]))
            pressed.reset(scancode);
}

inline void HostKeys::startPacing()
{
    paced = true;
    waitedCalls = 0;
    changed(true);
}

inline void HostKeys::changed(bool released)
{
    std::copy(std::begin(keyboard->rowReads), std::end(keyboard->rowReads), readsAtChange);
    changePending = true;
    lastChangeReleased = released;
}

inline uint32_t HostKeys::scansSinceChange() const
{
    uint32_t scans = UINT32_MAX;
    for (uint8_t row = 0; row < KeyboardMatrix::ROWS; ++row)
        scans = std::min(scans, keyboard->rowReads[row] - readsAtChange[row]);
    return scans;
}

inline bool HostKeys::nextKeyMayCome(bool pressesMatrixKey)
{
    const uint32_t needed = !changePending ? 0 : pressesMatrixKey && lastChangeReleased ? 2 : 1;
    if (scansSinceChange() >= needed) {
        waitedCalls = 0;
        return true;
    }
    if (++waitedCalls >= PATIENCE_CALLS)
        paced = false;
    return false;
}
