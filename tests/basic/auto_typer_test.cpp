#include "basic/auto_typer.h"

#include "frontend/key_actions.h"
#include "support/booted_machine.h"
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
