/*
 * Tracks which host keys pressed which matrix keys, and paces queued keys after a typing. Each
 * change is stamped with the keyboard's scan mark, and nextKeyMayCome compares later scans with
 * that stamp.
 */
#include "frontend/host_keys.h"

HostKeys HOST_KEYS;

void HostKeys::bind(KeyboardMatrix& matrix)
{
    // A different matrix wipes the pressed bits and the pacing state, so a stale press never
    // releases a key on the new machine.
    if (keyboard != &matrix)
        *this = HostKeys{};
    keyboard = &matrix;
}

void HostKeys::press(uint16_t scancode)
{
    // The pressed bit is set only for mapped keys, so release ignores key-ups whose press went
    // elsewhere.
    if (scancode >= SCANCODES || !KEY_MAP.count(scancode))
        return;
    setMatrixKey(*keyboard, scancode, true);
    pressed.set(scancode);
    changed(false);
}

void HostKeys::release(uint16_t scancode)
{
    if (scancode >= SCANCODES || !pressed.test(scancode))
        return;
    setMatrixKey(*keyboard, scancode, false);
    pressed.reset(scancode);
    changed(true);
}

void HostKeys::releaseUnheld()
{
    releaseUnheldKeys(*keyboard);
    int count = 0;
    const Uint8* held = SDL_GetKeyboardState(&count);
    for (std::size_t scancode = 0; scancode < SCANCODES; ++scancode)
        if (pressed.test(scancode) && (static_cast<int>(scancode) >= count || !held[scancode]))
            pressed.reset(scancode);
}

void HostKeys::startPacing()
{
    paced = true;
    waitedCalls = 0;
    changed(true);
}

void HostKeys::changed(bool released)
{
    changeMark = keyboard->scanMark();
    changePending = true;
    lastChangeReleased = released;
}

bool HostKeys::nextKeyMayCome(bool pressesMatrixKey)
{
    // With no change there is no wait; a press after a release needs two scans, and anything else
    // needs one.
    const uint32_t needed = !changePending ? 0 : pressesMatrixKey && lastChangeReleased ? 2 : 1;
    if (keyboard->scansSince(changeMark) >= needed) {
        waitedCalls = 0;
        return true;
    }
    // This counts refusals in a row; the 50th refusal ends pacing.
    if (++waitedCalls >= PATIENCE_CALLS)
        paced = false;
    return false;
}
