// Types a text on the emulated keyboard, as a person would.
//
// The typer carries no keyboard layout: at its creation it copies the
// firmware's three key translation tables (the character of each of the 80
// matrix positions alone, with Shift and with Control) out of emulated
// memory, so it types correctly on any model and keyboard language. For each
// character it presses the first position whose entry holds it, adding Shift
// or Control where only those tables have it; a line feed is typed as Return.
//
// One step per call of the event pump: press, hold, release all keys, idle;
// Shift or Control goes down one step before the key it modifies.
// The same character twice in a row gets one more idle step, so that the
// firmware sees two presses. Characters no table holds are skipped.
//
// A step waits until the CPC has read every row of the matrix since the
// step before, as the firmware's scan does once per frame, so a key stays
// down until it has been seen down and up until it has been seen up, also
// while the firmware does not scan (interrupts off, a disc transfer, a tape
// loader that reads the Escape key's row alone). The first step waits for a
// scan too, in case keys of a typer before are still unseen. A character is
// pressed only while the firmware's key buffer has room for it: a busy
// BASIC (SAVE, CAT, a long line being stored) fills it, and the firmware
// drops the keys that find it full. Where the firmware scans once per call
// and takes the keys, the steps are those above. A typer that has waited
// PATIENCE_STEPS calls in a row (30 emulated seconds: a program that never
// scans the keys, or never reads them) gives up: its keys are released and
// the rest of the text is not typed.
//
// The text is UTF-8. Only ASCII characters are looked up: any other
// character, and any byte that starts no UTF-8 character, is skipped in one
// cycle of steps, so that the bytes of a character such as "é" never meet
// the keypad, cursor and other key codes above 127 that the tables hold.
#pragma once

#include "machine/keyboard_matrix.h"
#include "machine/memory.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

// Address of the firmware's normal key table per model (the CPC 664's
// firmware keeps it where the CPC 6128's does); the shift table follows at
// +80 and the control table at +160.
inline constexpr std::array<uint16_t, 3> KEY_TABLE_ADDRESSES = {0xB34C, 0xB496, 0xB496};

// Where the firmware counts the keys waiting in its key buffer, per model
// (the same in every language's firmware of a model). Found by typing into a
// BASIC busy in a FOR loop: the byte goes up by one per key up to
// KEY_BUFFER_SIZE, where it stops and the keys typed are lost, and down as
// BASIC reads them.
inline constexpr std::array<uint16_t, 3> KEY_BUFFER_COUNT_ADDRESSES = {0xB540, 0xB68A, 0xB68A};
inline constexpr uint8_t KEY_BUFFER_SIZE = 20;

class KeyTranslationTables {
public:
    static constexpr uint8_t SHIFT_KEY = 21;
    static constexpr uint8_t SHIFT_MASK = 0x20;
    static constexpr uint8_t CONTROL_KEY = 23;
    static constexpr uint8_t CONTROL_MASK = 0x80;
    // Event-pump calls of one emulated frame each.
    static constexpr int PATIENCE_STEPS = 1500;

    uint8_t normalTable[KeyboardMatrix::KEY_COUNT] = {};
    uint8_t shiftTable[KeyboardMatrix::KEY_COUNT] = {};
    uint8_t controlTable[KeyboardMatrix::KEY_COUNT] = {};
    const Memory* memory;
    KeyboardMatrix* keyboard;
    // Byte position of the next character; wide enough for any text, so a
    // text of 65,536 characters or more still ends.
    std::size_t index = 0;
    std::string text;
    // Bytes of the character being typed, skipped at its release.
    std::size_t characterLength = 1;
    int16_t phase = 0;
    std::optional<uint8_t> lastCharacter;
    // The key waiting for the step after its modifier went down, or -1.
    int pendingPosition = -1;
    bool done = false;
    // Where the firmware counts its waiting keys; none for an unknown model.
    std::optional<uint16_t> keyBufferCount;
    // The keyboard's scans at the step before (at the start).
    KeyboardMatrix::ScanMark stepMark;
    // Calls in a row that found the firmware not ready.
    int waitedSteps = 0;
    // Set with done when the typer gave up waiting.
    bool gaveUp = false;

    KeyTranslationTables(std::string text, KeyboardMatrix* keyboard, const Memory* memory, int32_t model);

    // One step of typing, or a wait for the firmware; sets done after the
    // release of the last character (at once for an empty text), or with
    // gaveUp after PATIENCE_STEPS waits in a row.
    void step();

private:
    bool firmwareReady() const;
    bool keyboardScanned() const;
    bool keyBufferHasRoom() const;
    void wait();
    void press(uint8_t character);
    void pressPosition(int position);
};

// The running typer, or none.
extern std::unique_ptr<KeyTranslationTables> AUTO_TYPER;

// Replaces any running typer (its rest is not typed) by one for this text.
void startAutoTyper(const std::string& text, KeyboardMatrix& keyboard, const Memory& memory, int32_t model);
// Types the text once the running typer has typed the rest of its own, or
// starts a typer for it when none runs.
void queueAutoTyper(const std::string& text, KeyboardMatrix& keyboard, const Memory& memory, int32_t model);
// One step of the running typer; when it has finished it is released and
// turbo speed is switched off. True when it finished by giving up.
bool stepAutoTyper();
