#include "support/booted_machine.h"

#include "basic/screen_text.h"

#include <cctype>
#include <gtest/gtest.h>

namespace {

struct KeyPosition {
    uint8_t row;
    uint8_t bit;
    bool shift;
};

constexpr KeyPosition SHIFT_KEY = {2, 5, false};
// Held and released for three scans of the firmware's 50 Hz keyboard poll.
constexpr uint64_t KEY_HOLD_MICROS = 60'000;
constexpr uint64_t SHIFT_LEAD_MICROS = 20'000;

// Positions on the CPC keyboard matrix (row, bit).
bool keyFor(char c, KeyPosition& key)
{
    static const struct {
        char c;
        KeyPosition key;
    } KEYS[] = {
        {'A', {8, 5, false}}, {'B', {6, 6, false}}, {'C', {7, 6, false}}, {'D', {7, 5, false}},
        {'E', {7, 2, false}}, {'F', {6, 5, false}}, {'G', {6, 4, false}}, {'H', {5, 4, false}},
        {'I', {4, 3, false}}, {'J', {5, 5, false}}, {'K', {4, 5, false}}, {'L', {4, 4, false}},
        {'M', {4, 6, false}}, {'N', {5, 6, false}}, {'O', {4, 2, false}}, {'P', {3, 3, false}},
        {'Q', {8, 3, false}}, {'R', {6, 2, false}}, {'S', {7, 4, false}}, {'T', {6, 3, false}},
        {'U', {5, 2, false}}, {'V', {6, 7, false}}, {'W', {7, 3, false}}, {'X', {7, 7, false}},
        {'Y', {5, 3, false}}, {'Z', {8, 7, false}}, {'0', {4, 0, false}}, {'1', {8, 0, false}},
        {'2', {8, 1, false}}, {'3', {7, 1, false}}, {'4', {7, 0, false}}, {'5', {6, 1, false}},
        {'6', {6, 0, false}}, {'7', {5, 1, false}}, {'8', {5, 0, false}}, {'9', {4, 1, false}},
        {' ', {5, 7, false}}, {'\n', {2, 2, false}}, {'*', {3, 5, true}}, {'"', {8, 1, true}},
        {'=', {3, 1, true}}, {'.', {3, 7, false}}, {':', {3, 5, false}}, {',', {4, 7, false}},
        {'&', {6, 0, true}}, {'(', {5, 0, true}}, {')', {4, 1, true}}, {'+', {3, 4, true}},
        {';', {3, 4, false}}, {'-', {3, 1, false}}, {'/', {3, 6, false}}, {'<', {4, 7, true}},
        {'>', {3, 7, true}}, {'$', {7, 0, true}}, {'|', {3, 2, true}}, {'#', {7, 1, true}},
        {'!', {8, 0, true}},
    };
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const auto& entry : KEYS)
        if (entry.c == upper) {
            key = entry.key;
            return true;
        }
    return false;
}

void setKey(Machine& machine, KeyPosition key, bool pressed) { machine.keyboard.setKey(key.row, key.bit, pressed); }

} // namespace

std::string sharedRomFolder() { return ZARVO_SHARED_DIR "/roms"; }

std::unique_ptr<Machine> bootMachine(uint8_t romSet, uint64_t micros)
{
    auto machine = std::make_unique<Machine>();
    machine->romFolder = sharedRomFolder();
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
    for (const char c : text) {
        KeyPosition key{};
        ASSERT_TRUE(keyFor(c, key)) << "no key for '" << c << "'";
        // Shift goes down a scan early: a scan that reads the key's row but
        // read Shift's row before it went down would type the plain key.
        if (key.shift) {
            setKey(machine, SHIFT_KEY, true);
            machine.run(SHIFT_LEAD_MICROS);
        }
        setKey(machine, key, true);
        machine.run(KEY_HOLD_MICROS);
        setKey(machine, key, false);
        setKey(machine, SHIFT_KEY, false);
        machine.run(KEY_HOLD_MICROS);
    }
}

bool runUntilReady(Machine& machine, uint64_t maxMicros)
{
    constexpr uint64_t POLL_MICROS = 50'000;
    for (uint64_t waited = 0; waited < maxMicros; waited += POLL_MICROS) {
        machine.run(POLL_MICROS);
        std::string text;
        if (!readScreenText(machine, text))
            continue;
        // The last line with anything on it.
        const size_t end = text.find_last_not_of(" \n");
        if (end == std::string::npos)
            continue;
        const size_t lineFeed = text.rfind('\n', end);
        const size_t start = lineFeed == std::string::npos ? 0 : lineFeed + 1;
        if (text.compare(start, end + 1 - start, "Ready") == 0)
            return true;
    }
    return false;
}

bool runUntilShown(Machine& machine, const std::string& text, uint64_t maxMicros)
{
    constexpr uint64_t POLL_MICROS = 50'000;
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

std::vector<uint8_t> basicProgram(Machine& machine)
{
    uint16_t at = BASIC_START;
    while (at < 0x8000) {
        const uint16_t length = static_cast<uint16_t>(ram(machine, at) | ram(machine, at + 1) << 8);
        if (length == 0)
            break;
        at = static_cast<uint16_t>(at + length);
    }
    return ramBytes(machine, BASIC_START, at + 2u - BASIC_START);
}
