// A CPC booted from the real firmware, for tests that need BASIC running.
#pragma once

#include "machine/machine.h"

#include <memory>
#include <string>
#include <vector>

// The folder of the firmware images beside the project.
std::string sharedRomFolder();

// A machine with ROM set index applied from the shared ROMs, reset and run
// for the given emulated microseconds (long enough for BASIC's "Ready").
std::unique_ptr<Machine> bootMachine(uint8_t romSet = DEFAULT_ROM_SET, uint64_t micros = 3'000'000);

// The 25 text rows of the emulated screen, each ending in a line feed.
std::string screenText(const Machine& machine);

// Types text on the emulated keyboard through the firmware's own key
// tables, one typer step per emulated frame as the event pump makes them.
// Letters are typed in lower case.
void typeText(Machine& machine, const std::string& text);
// The same with the text as it stands: capitals are typed with Shift.
void typeVerbatim(Machine& machine, const std::string& text);

// Whether BASIC's "Ready" is the last line of text on the screen (a command
// typed with typeText has ended).
bool showsReady(const Machine& machine);
// Runs the machine until it shows "Ready"; false after maxMicros.
bool runUntilReady(Machine& machine, uint64_t maxMicros = 10'000'000);

// Runs until the text shows on the screen; false after maxMicros.
bool runUntilShown(Machine& machine, const std::string& text, uint64_t maxMicros = 10'000'000);

// Types the line and Return and waits for "Ready"; the rows shown between
// the typed line and that "Ready", without their trailing blanks and
// without empty rows.
std::string enter(Machine& machine, const std::string& line, uint64_t maxMicros = 10'000'000);

// The base 64 KB, which BASIC keeps mapped.
uint8_t& ram(Machine& machine, uint16_t address);
std::vector<uint8_t> ramBytes(Machine& machine, uint16_t from, uint32_t count);
void fillRam(Machine& machine, uint16_t from, const std::vector<uint8_t>& bytes);
// Every RAM page in order: the four base pages, then the expansion pages.
std::vector<uint8_t> allRam(const Machine& machine);

constexpr uint16_t BASIC_START = 0x170;
// One frame of the CPC's picture, in microseconds.
constexpr uint64_t FRAME_MICROS = 19'968;

// The tokenised program from BASIC_START: its lines and the zero length
// that ends them.
std::vector<uint8_t> basicProgram(Machine& machine);
