/*
 * Types the running text into the emulated keyboard matrix, one event-pump call per step. The
 * constructor copies the firmware's normal, shift and control tables (KEY_COUNT bytes each, 80
 * bytes apart) out of emulated memory. step() then moves a phase counter through press (1), hold
 * (2), release (3) and idle (0), writing the matrix's keys array directly. A step that finds no
 * scan since stepMark, or no room in the key buffer before a new character, becomes a wait() that
 * counts towards giving up. The free functions own the single global typer and release it once it
 * is done.
 */
#include "basic/auto_typer.h"

#include "frontend/key_actions.h"

#include <algorithm>
#include <cstring>
#include <iterator>

std::unique_ptr<KeyTranslationTables> AUTO_TYPER;

namespace {

constexpr uint8_t LINE_FEED = 0x0A;
constexpr uint8_t CARRIAGE_RETURN = 0x0D;
constexpr uint16_t SHIFT_TABLE_OFFSET = 80;
constexpr uint16_t CONTROL_TABLE_OFFSET = 160;

void copyTable(const Memory& memory, uint16_t address, uint8_t* table)
{
    for (uint16_t i = 0; i < KeyboardMatrix::KEY_COUNT; ++i)
        memory.read(static_cast<uint16_t>(address + i), table[i]);
}

constexpr uint8_t FIRST_NON_ASCII = 0x80;

// Bytes of the UTF-8 character at the position: 1 for an ASCII byte and for
// a byte that starts no complete character.
std::size_t characterLengthAt(const std::string& text, std::size_t at)
{
    const uint8_t lead = static_cast<uint8_t>(text[at]);
    std::size_t length = 1;
    // Lead bytes C2-DF, E0-EF and F0-F4 announce 2, 3 and 4 bytes; "é", stored as C3 A9, gives 2.
    // The caller must pass at < text.size().
    if (lead >= 0xC2 && lead <= 0xDF)
        length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF)
        length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4)
        length = 4;
    // A sequence cut short by the end of the text, or with a following byte outside 80-BF, counts
    // as one byte, so the next byte is examined on its own.
    if (length > text.size() - at)
        return 1;
    for (std::size_t i = 1; i < length; ++i)
        if ((static_cast<uint8_t>(text[at + i]) & 0xC0) != 0x80)
            return 1;
    return length;
}

int positionOf(const uint8_t* table, uint8_t character)
{
    const uint8_t* end = table + KeyboardMatrix::KEY_COUNT;
    const uint8_t* found = std::find(table, end, character);
    return found == end ? -1 : static_cast<int>(found - table);
}

} // namespace

KeyTranslationTables::KeyTranslationTables(std::string text, KeyboardMatrix* keyboard, const Memory* memory,
                                           int32_t model)
    : memory(memory), keyboard(keyboard), text(std::move(text))
{
    stepMark = keyboard->scanMark();
    // An out-of-range model leaves the three tables zero-filled and keyBufferCount empty, so
    // keyBufferHasRoom never holds a character back.
    if (model < 0 || model >= static_cast<int32_t>(KEY_TABLE_ADDRESSES.size()))
        return;
    keyBufferCount = KEY_BUFFER_COUNT_ADDRESSES[model];
    const uint16_t address = KEY_TABLE_ADDRESSES[model];
    copyTable(*memory, address, normalTable);
    copyTable(*memory, static_cast<uint16_t>(address + SHIFT_TABLE_OFFSET), shiftTable);
    copyTable(*memory, static_cast<uint16_t>(address + CONTROL_TABLE_OFFSET), controlTable);
}

bool KeyTranslationTables::firmwareReady() const
{
    if (!keyboardScanned())
        return false;
    // The next step presses a new character.
    if (phase == 0 && pendingPosition < 0)
        return keyBufferHasRoom();
    // A pending key whose modifier is already down, or a hold, release or idle step, needs only
    // the scan: the buffer was checked when its character came up.
    return true;
}

bool KeyTranslationTables::keyboardScanned() const
{
    return keyboard->scansSince(stepMark) > 0;
}

bool KeyTranslationTables::keyBufferHasRoom() const
{
    if (!keyBufferCount)
        return true;
    uint8_t waiting = 0;
    memory->read(*keyBufferCount, waiting);
    return waiting < KEY_BUFFER_SIZE;
}

void KeyTranslationTables::wait()
{
    // Every ready step zeroes waitedSteps, so only PATIENCE_STEPS consecutive waits give up.
    if (++waitedSteps < PATIENCE_STEPS)
        return;
    std::memset(keyboard->keys, 0, sizeof keyboard->keys);
    done = true;
    gaveUp = true;
}

void KeyTranslationTables::press(uint8_t character)
{
    uint8_t modifier = 0;
    // The normal table is searched first, then shift, then control, so a character on an unshifted
    // key never gets a modifier. A character in no table presses nothing, but step still records
    // it as lastCharacter and runs the hold and release steps.
    int position = positionOf(normalTable, character);
    if (position < 0 && (position = positionOf(shiftTable, character)) >= 0)
        modifier = SHIFT_KEY;
    else if (position < 0 && (position = positionOf(controlTable, character)) >= 0)
        modifier = CONTROL_KEY;
    if (position < 0)
        return;
    if (modifier == 0) {
        pressPosition(position);
        return;
    }
    // The modifier goes down a step ahead: a keyboard scan that had read its
    // row just before both went down would otherwise see the key alone.
    keyboard->keys[modifier] = modifier == SHIFT_KEY ? SHIFT_MASK : CONTROL_MASK;
    // Resetting phase to 0 makes the next step's increment land on 1 again, where pendingPosition
    // is pressed.
    pendingPosition = position;
    phase = 0;
}

void KeyTranslationTables::pressPosition(int position)
{
    // The value at keys[position] is bit position & 7: Shift's 21 gives bit 5 (0x20) and Control's
    // 23 gives bit 7 (0x80), matching SHIFT_MASK and CONTROL_MASK.
    keyboard->keys[position] = static_cast<uint8_t>(1u << (position & 7));
}

void KeyTranslationTables::step()
{
    if (done)
        return;
    if (text.empty()) {
        done = true;
        return;
    }
    if (!firmwareReady()) {
        wait();
        return;
    }
    waitedSteps = 0;
    stepMark = keyboard->scanMark();
    ++phase;
    if (phase == 1 && pendingPosition >= 0) {
        pressPosition(pendingPosition);
        pendingPosition = -1;
    } else if (phase == 1) {
        characterLength = characterLengthAt(text, index);
        uint8_t character = static_cast<uint8_t>(text[index]);
        // Nothing is pressed and lastCharacter is cleared; phases 2 and 3 still run, and the
        // release advances index by characterLength, so the two bytes of "é" go in one cycle.
        if (character >= FIRST_NON_ASCII) {
            lastCharacter.reset();
            return;
        }
        if (character == LINE_FEED)
            character = CARRIAGE_RETURN;
        // For the second of a repeated character, phase 0 and a cleared lastCharacter turn this
        // step into an extra idle one; the next step presses it normally.
        if (lastCharacter == character) {
            lastCharacter.reset();
            phase = 0;
            return;
        }
        press(character);
        lastCharacter = character;
    } else if (phase == 3) {
        std::memset(keyboard->keys, 0, sizeof keyboard->keys);
        phase = -1;
        // The end is tested against the current size, so text appended by queueAutoTyper meanwhile
        // is still typed.
        index += characterLength;
        if (index >= text.size())
            done = true;
    }
}

void startAutoTyper(const std::string& text, KeyboardMatrix& keyboard, const Memory& memory, int32_t model)
{
    AUTO_TYPER = std::make_unique<KeyTranslationTables>(text, &keyboard, &memory, model);
}

void queueAutoTyper(const std::string& text, KeyboardMatrix& keyboard, const Memory& memory, int32_t model)
{
    if (AUTO_TYPER)
        AUTO_TYPER->text += text;
    else
        startAutoTyper(text, keyboard, memory, model);
}

bool stepAutoTyper()
{
    if (!AUTO_TYPER)
        return false;
    AUTO_TYPER->step();
    if (!AUTO_TYPER->done)
        return false;
    const bool gaveUp = AUTO_TYPER->gaveUp;
    AUTO_TYPER.reset();
    TURBO_SPEED = false;
    return gaveUp;
}
