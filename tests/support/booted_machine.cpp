/*
 * Boots a CPC from the shared firmware images and drives its BASIC as a user would. Text goes in
 * through KeyTranslationTables, which steps once after each emulated frame. Results come back by
 * reading the screen as 25 text rows, or by reading the base RAM pages directly. enter combines
 * typing, polling for a "Ready" last line and cutting out the rows between the echoed line and
 * that "Ready". basicProgram walks the length-prefixed lines of the tokenised program.
 */
#include "support/booted_machine.h"

#include "basic/auto_typer.h"
#include "basic/screen_text.h"

#include <algorithm>
#include <cctype>
#include <gtest/gtest.h>

namespace {

// The event pump steps the typer once per emulated frame.

} // namespace

// The folder is fixed when the code is compiled, from the ZARVO_SHARED_DIR string.
std::string sharedRomFolder() { return ZARVO_SHARED_DIR "/roms"; }

std::unique_ptr<Machine> bootMachine(uint8_t romSet, uint64_t micros)
{
    auto machine = std::make_unique<Machine>();
    machine->romFolder = sharedRomFolder();
    // EXPECT rather than ASSERT: a set that cannot be selected fails the test, but the machine is
    // still reset, run and returned.
    EXPECT_TRUE(machine->selectRomSet(romSet)) << "ROM set " << int(romSet);
    machine->reset();
    machine->run(micros);
    return machine;
}

std::string screenText(const Machine& machine)
{
    std::string text;
    EXPECT_TRUE(readScreenText(machine, text));
    return text;
}

void typeText(Machine& machine, const std::string& text)
{
    std::string lower = text;
    std::transform(lower.begin(), lower.end(), lower.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    typeVerbatim(machine, lower);
}

void typeVerbatim(Machine& machine, const std::string& text)
{
    // The typer is stepped after each frame's run, and one more frame runs after it reports done.
    KeyTranslationTables typer(text, &machine.keyboard, &machine.memory, machine.model);
    while (!typer.done) {
        machine.run(FRAME_MICROS);
        typer.step();
    }
    machine.run(FRAME_MICROS);
}

bool showsReady(const Machine& machine)
{
    std::string text;
    if (!readScreenText(machine, text))
        return false;
    // The last line with anything on it.
    const size_t end = text.find_last_not_of(" \n");
    if (end == std::string::npos)
        return false;
    const size_t lineFeed = text.rfind('\n', end);
    const size_t start = lineFeed == std::string::npos ? 0 : lineFeed + 1;
    // The whole last line must equal "Ready": for "...\nReady\n   \n", end is the 'y' and start
    // follows the line feed before it.
    return text.compare(start, end + 1 - start, "Ready") == 0;
}

bool runUntilReady(Machine& machine, uint64_t maxMicros)
{
    constexpr uint64_t POLL_MICROS = 50'000;
    // The screen is checked only after each 50 ms run, so maxMicros 0 runs nothing and returns
    // false, and 120000 runs three times (150 ms).
    for (uint64_t waited = 0; waited < maxMicros; waited += POLL_MICROS) {
        machine.run(POLL_MICROS);
        if (showsReady(machine))
            return true;
    }
    return false;
}

bool runUntilShown(Machine& machine, const std::string& text, uint64_t maxMicros)
{
    constexpr uint64_t POLL_MICROS = 50'000;
    // The screen is checked before any run, so text already shown returns at once, and a final
    // check follows the last run.
    for (uint64_t waited = 0;; waited += POLL_MICROS) {
        if (screenText(machine).find(text) != std::string::npos)
            return true;
        if (waited >= maxMicros)
            return false;
        machine.run(POLL_MICROS);
    }
}

std::string enter(Machine& machine, const std::string& line, uint64_t maxMicros)
{
    typeText(machine, line + "\n");
    if (!runUntilReady(machine, maxMicros)) {
        ADD_FAILURE() << "no Ready after " << line << "\n" << screenText(machine);
        return {};
    }
    const std::string text = screenText(machine);
    // The echo of a line longer than a row wraps: look for its start.
    const size_t echo = text.rfind(line.substr(0, 30));
    const size_t from = echo == std::string::npos ? 0 : text.find('\n', echo) + 1;
    const size_t ready = text.rfind("Ready");
    std::string output;
    for (size_t start = from; start < ready;) {
        const size_t end = text.find('\n', start);
        const std::string row = text.substr(start, end - start);
        const size_t last = row.find_last_not_of(' ');
        if (last != std::string::npos)
            output += row.substr(0, last + 1) + "\n";
        start = end + 1;
    }
    return output;
}

// The top two address bits pick one of four 16 KB base pages: 0xC000 is page 3, offset 0.
uint8_t& ram(Machine& machine, uint16_t address) { return machine.memory.basePages[address >> 14][address & 0x3FFF]; }

std::vector<uint8_t> ramBytes(Machine& machine, uint16_t from, uint32_t count)
{
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(ram(machine, static_cast<uint16_t>(from + i)));
    return out;
}

void fillRam(Machine& machine, uint16_t from, const std::vector<uint8_t>& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        ram(machine, static_cast<uint16_t>(from + i)) = bytes[i];
}

std::vector<uint8_t> allRam(const Machine& machine)
{
    const Memory& memory = machine.memory;
    std::vector<uint8_t> bytes;
    for (const uint8_t* page : memory.basePages)
        bytes.insert(bytes.end(), page, page + Memory::PAGE_SIZE);
    for (uint8_t i = 0; i < memory.extraPageCount; ++i)
        bytes.insert(bytes.end(), memory.extraPages[i], memory.extraPages[i] + Memory::PAGE_SIZE);
    return bytes;
}

std::vector<uint8_t> basicProgram(Machine& machine)
{
    uint16_t at = BASIC_START;
    while (at < 0x8000) {
        // Each line starts with its own length, so adding it reaches the next line; a zero length
        // ends the program, and 0x8000 bounds the walk.
        const uint16_t length = static_cast<uint16_t>(ram(machine, at) | ram(machine, at + 1) << 8);
        if (length == 0)
            break;
        at = static_cast<uint16_t>(at + length);
    }
    // The two zero bytes that end the program are included: one line of length 0x10 gives 0x12
    // bytes.
    return ramBytes(machine, BASIC_START, at + 2u - BASIC_START);
}
