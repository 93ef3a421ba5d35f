#include "basic/auto_typer.h"

#include "basic/program_saver.h"
#include "frontend/key_actions.h"
#include "support/booted_machine.h"
#include "support/keyboard_scan.h"
#include "support/program_state.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr uint16_t TABLES = KEY_TABLE_ADDRESSES[2];
constexpr uint8_t A_KEY = 69; // row 8 bit 5
constexpr uint8_t R_KEY = 50; // row 6 bit 2
constexpr uint8_t RETURN_KEY = 18;
constexpr uint8_t ONE_KEY = 64;
constexpr uint8_t KEYPAD_2_KEY = 14;

// The key bytes down after each call ("-" for none), one call after another.
struct TypingCase {
    const char* text;
    const char* expected;
};
const TypingCase TYPING_CASES[] = {
    {"a", "69 | 69 | - "},
    {"r\n", "50 | 50 | - | - | 18 | 18 | - "},
    {"aa", "69 | 69 | - | - | - | 69 | 69 | - "},
    {"!", "21 | 21 64 | 21 64 | - "},
    {"\x01", "23 | 23 69 | 23 69 | - "},
    {"\xF0" "a", "- | - | - | - | 69 | 69 | - "},
    // UTF-8: a character outside ASCII is skipped in one cycle, whatever its
    // bytes (those of "€" include keypad 2's code); a broken one byte by byte.
    {"\xC3\xA9" "a", "- | - | - | - | 69 | 69 | - "},
    {"\xE2\x82\xAC" "a", "- | - | - | - | 69 | 69 | - "},
    {"\xF0\x9F\x98\x80" "a", "- | - | - | - | 69 | 69 | - "},
    {"\xE2\x82" "a", "- | - | - | - | - | - | - | - | 69 | 69 | - "},
    {"a\xC3\xA9" "a", "69 | 69 | - | - | - | - | - | - | 69 | 69 | - "},
};

class AutoTyperTest : public ::testing::Test {
protected:
    Memory memory;
    KeyboardMatrix keyboard;

    void SetUp() override
    {
        resetProgramState();
        // A tiny firmware layout: a, r and Return; "!" with Shift on 1; ^A with
        // Control on a; keypad 2 with its expansion code.
        memory.write(TABLES + A_KEY, 'a');
        memory.write(TABLES + R_KEY, 'r');
        memory.write(TABLES + RETURN_KEY, 0x0D);
        memory.write(TABLES + 80 + ONE_KEY, '!');
        memory.write(TABLES + 160 + A_KEY, 0x01);
        memory.write(TABLES + KEYPAD_2_KEY, 0x82);
        memory.write(KEY_BUFFER_COUNT_ADDRESSES[2], 0);
    }
    void TearDown() override { resetProgramState(); }

    std::string downKeys() const
    {
        std::string down;
        for (uint8_t i = 0; i < KeyboardMatrix::KEY_COUNT; ++i)
            if (keyboard.keys[i]) {
                EXPECT_EQ(keyboard.keys[i], 1 << (i & 7)) << int(i);
                down += std::to_string(i) + " ";
            }
        return down.empty() ? "- " : down;
    }

    std::string typeAll(const std::string& text)
    {
        startAutoTyper(text, keyboard, memory, 2);
        std::string trace;
        for (int call = 0; AUTO_TYPER && call < 100; ++call) {
            scanKeyboard(keyboard);
            stepAutoTyper();
            trace += (trace.empty() ? "" : "| ") + downKeys();
        }
        return trace;
    }
};

} // namespace

TEST_F(AutoTyperTest, EachCharacterIsPressedForTwoCallsThroughTheFirmwareTables)
{
    for (const TypingCase& typing : TYPING_CASES) {
        SCOPED_TRACE(typing.text);
        EXPECT_EQ(typeAll(typing.text), typing.expected);
        EXPECT_EQ(AUTO_TYPER, nullptr);
    }
}

namespace {

// The keys down after each call, with the rows read before each call: "a"
// all rows (the firmware's scan), "8" row 8 alone (a program that reads
// Escape's row), "-" none (interrupts off).
struct ScanCase {
    const char* what;
    const char* text;
    const char* scans;
    const char* expected;
};
const ScanCase SCAN_CASES[] = {
    {"the first press waits for a scan, a key stays down until two", "a", "-a--aa", "- | 69 | 69 | 69 | 69 | - "},
    {"a row read alone is no scan", "a", "a88a8a", "69 | 69 | 69 | 69 | 69 | - "},
    {"keys stay up until seen up twice", "ar", "aaa--aa", "69 | 69 | - | - | - | - | 50 "},
    {"Shift waits with its key", "!", "a-aa-a", "21 | 21 | 21 64 | 21 64 | 21 64 | - "},
};

} // namespace

TEST_F(AutoTyperTest, EachStepWaitsForTheFirmwaresScanOfEveryRow)
{
    for (const ScanCase& scan : SCAN_CASES) {
        SCOPED_TRACE(scan.what);
        startAutoTyper(scan.text, keyboard, memory, 2);
        std::string trace;
        for (const char* kind = scan.scans; *kind; ++kind) {
            if (*kind == 'a')
                scanKeyboard(keyboard);
            else if (*kind == '8')
                scanRow(keyboard, 8);
            stepAutoTyper();
            trace += (trace.empty() ? "" : "| ") + downKeys();
        }
        EXPECT_EQ(trace, scan.expected);
        AUTO_TYPER.reset();
        keyboard.releaseAll();
    }
}

TEST_F(AutoTyperTest, CharacterWaitsForRoomInTheFirmwaresKeyBuffer)
{
    const uint16_t waiting = KEY_BUFFER_COUNT_ADDRESSES[2];
    memory.write(waiting, KEY_BUFFER_SIZE);
    startAutoTyper("a!", keyboard, memory, 2);
    const auto call = [this] {
        scanKeyboard(keyboard);
        stepAutoTyper();
        return downKeys();
    };
    EXPECT_EQ(call(), "- ");
    EXPECT_EQ(call(), "- ");
    memory.write(waiting, KEY_BUFFER_SIZE - 1);
    EXPECT_EQ(call(), "69 ");
    memory.write(waiting, KEY_BUFFER_SIZE);
    EXPECT_EQ(call(), "69 ");
    EXPECT_EQ(call(), "- ");
    EXPECT_EQ(call(), "- ");
    // Neither Shift nor its key goes down before there is room.
    EXPECT_EQ(call(), "- ");
    memory.write(waiting, 0);
    EXPECT_EQ(call(), "21 ");
    EXPECT_EQ(call(), "21 64 ");
}

// A CPC program that never scans the keys, or a BASIC program that never
// reads them, would hold the typing, and the host's keys behind it, for ever.
TEST_F(AutoTyperTest, TyperThatWaitsTooLongGivesUpAndReleasesItsKeys)
{
    for (const bool bufferFull : {false, true}) {
        SCOPED_TRACE(bufferFull ? "the key buffer stays full" : "the keys are never scanned");
        memory.write(KEY_BUFFER_COUNT_ADDRESSES[2], 0);
        TURBO_SPEED = true;
        startAutoTyper("ar", keyboard, memory, 2);
        scanKeyboard(keyboard);
        stepAutoTyper();
        ASSERT_EQ(downKeys(), "69 ");
        if (bufferFull) {
            scanKeyboard(keyboard);
            stepAutoTyper();
            scanKeyboard(keyboard);
            stepAutoTyper();
            scanKeyboard(keyboard);
            stepAutoTyper();
            memory.write(KEY_BUFFER_COUNT_ADDRESSES[2], KEY_BUFFER_SIZE);
        }
        for (int call = 1; call < KeyTranslationTables::PATIENCE_STEPS; ++call) {
            if (bufferFull)
                scanKeyboard(keyboard);
            ASSERT_FALSE(stepAutoTyper()) << call;
        }
        ASSERT_NE(AUTO_TYPER, nullptr);
        EXPECT_EQ(downKeys(), bufferFull ? "- " : "69 ");
        EXPECT_TRUE(stepAutoTyper());
        EXPECT_EQ(AUTO_TYPER, nullptr);
        EXPECT_EQ(downKeys(), "- ");
        EXPECT_FALSE(TURBO_SPEED);
    }
}

TEST_F(AutoTyperTest, EndOfTypingSwitchesTurboOffAndAnEmptyTextEndsAtOnce)
{
    TURBO_SPEED = true;
    startAutoTyper("", keyboard, memory, 2);
    stepAutoTyper();
    EXPECT_EQ(AUTO_TYPER, nullptr);
    EXPECT_FALSE(TURBO_SPEED);
}

TEST_F(AutoTyperTest, TablesAreCopiedOnceFromTheModelsAddress)
{
    memory.write(KEY_TABLE_ADDRESSES[0] + R_KEY, 'a');
    KeyTranslationTables typer464("a", &keyboard, &memory, 0);
    KeyTranslationTables typer6128("a", &keyboard, &memory, 2);
    memory.write(TABLES + A_KEY, 0);
    EXPECT_EQ(typer464.normalTable[R_KEY], 'a');
    EXPECT_EQ(typer6128.normalTable[A_KEY], 'a');
    EXPECT_EQ(typer6128.shiftTable[ONE_KEY], '!');
}

TEST_F(AutoTyperTest, NewTyperReplacesTheRunningOne)
{
    startAutoTyper("aaaa", keyboard, memory, 2);
    stepAutoTyper();
    startAutoTyper("r", keyboard, memory, 2);
    EXPECT_EQ(AUTO_TYPER->text, "r");
    EXPECT_EQ(AUTO_TYPER->index, 0u);
}

TEST_F(AutoTyperTest, TextOfMoreThan65535CharactersEnds)
{
    std::string text;
    for (int i = 0; i < 70000; ++i)
        text += (i & 1) ? 'a' : 'r';
    startAutoTyper(text, keyboard, memory, 2);
    std::size_t calls = 0;
    while (AUTO_TYPER && calls < 4 * text.size() + 10) {
        scanKeyboard(keyboard);
        stepAutoTyper();
        ++calls;
    }
    EXPECT_EQ(AUTO_TYPER, nullptr);
    EXPECT_EQ(calls, 4 * text.size() - 1);
}

namespace {

// The screen's rows without the blanks that pad them to the screen width.
std::string shownText(const Machine& machine)
{
    std::string shown;
    for (const char c : screenText(machine)) {
        if (c == '\n')
            while (!shown.empty() && shown.back() == ' ')
                shown.pop_back();
        shown += c;
    }
    return shown;
}

// Steps the typer once per emulated frame, as the event pump does.
void typeOnFirmware(Machine& machine, const std::string& text)
{
    startAutoTyper(text, machine.keyboard, machine.memory, machine.model);
    for (int frames = 0; AUTO_TYPER && frames < 100000; ++frames) {
        machine.run(19968);
        stepAutoTyper();
    }
    ASSERT_EQ(AUTO_TYPER, nullptr);
    machine.run(200'000);
}

struct FirmwareCase {
    uint8_t romSet;
    const char* typed;
    const char* shown;
};

const FirmwareCase FIRMWARE_CASES[] = {
    {5, "PRINT \"Hello, World!\"\n", "\nHello, World!\nReady\n"},
    {0, "PRINT \"Hello, World!\"\n", "\nHello, World!\nReady\n"},
    {4, "print 6*7;\"[x]@\"\n", "\n 42 [x]@\nReady\n"},
    {5, "print \"A\xC3\xA9\xE2\x82\xAC" "b\"\n", "\nAb\nReady\n"},
};

} // namespace

TEST(AutoTyperFirmware, TypedLineIsReadByBasicOnEachModel)
{
    for (const FirmwareCase& firmware : FIRMWARE_CASES) {
        SCOPED_TRACE(ROM_SETS[firmware.romSet].name);
        resetProgramState();
        auto machine = bootMachine(firmware.romSet);
        typeOnFirmware(*machine, firmware.typed);
        EXPECT_NE(shownText(*machine).find(firmware.shown), std::string::npos) << shownText(*machine);
    }
    resetProgramState();
}

TEST(AutoTyperFirmware, ProgramOfSeveralLinesIsStoredInBasic)
{
    resetProgramState();
    auto machine = bootMachine();
    typeOnFirmware(*machine, "10 REM typed\n20 FOR i=1 TO 3\n30 PRINT i*i;\n40 NEXT\nLIST\n");
    const std::string listed = "10 REM typed\n20 FOR i=1 TO 3\n30 PRINT i*i;\n40 NEXT\nReady\n";
    EXPECT_NE(shownText(*machine).find(listed), std::string::npos) << shownText(*machine);
    typeOnFirmware(*machine, "RUN\n");
    EXPECT_NE(shownText(*machine).find("\n 1  4  9\nReady\n"), std::string::npos) << shownText(*machine);
    resetProgramState();
}

namespace {

// The program BASIC holds, as the program saver lists it.
std::string listed(const Machine& machine)
{
    std::string text;
    EXPECT_TRUE(listProgram(machine.memory, text));
    return text;
}

} // namespace

// While a CPC program runs with interrupts off the firmware scans no key: a
// typing that goes on meanwhile must wait for the scans, not type into nothing.
TEST(AutoTyperFirmware, TextTypedWhileInterruptsAreOffArrivesWhole)
{
    resetProgramState();
    auto machine = bootMachine();
    // DI; three times 65,536 rounds of DEC BC, LD A,B, OR C, JR NZ (1.4 s); EI; RET.
    fillRam(*machine, 0x4000,
            {0xF3, 0x16, 0x03, 0x01, 0x00, 0x00, 0x0B, 0x78, 0xB1, 0x20, 0xFB, 0x15, 0x20, 0xF5, 0xFB, 0xC9});
    typeVerbatim(*machine, "CALL &4000\n10 PRINT \"typed while the interrupts were off\"\n");
    machine->run(200'000);
    EXPECT_EQ(listed(*machine), "10 PRINT \"typed while the interrupts were off\"\r\n");
    resetProgramState();
}

// Keys typed while BASIC runs a loop wait in the firmware's key buffer; more
// than it holds must wait for room, on every firmware (the buffer's count
// lies at the model's address).
TEST(AutoTyperFirmware, TextTypedIntoABusyBasicArrivesWholeOnEveryRomSet)
{
    const std::string shown = "typed while basic counted to 5000";
    for (uint8_t romSet = 0; romSet < ROM_SET_COUNT; ++romSet) {
        SCOPED_TRACE(ROM_SETS[romSet].name);
        resetProgramState();
        auto machine = bootMachine(romSet);
        typeVerbatim(*machine, "for i=1 to 5000:next\nprint \"" + shown + "\"\n");
        EXPECT_TRUE(runUntilReady(*machine));
        EXPECT_NE(screenText(*machine).find("\n" + shown + " "), std::string::npos) << screenText(*machine);
    }
    resetProgramState();
}
