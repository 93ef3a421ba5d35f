// A CPC booted from the real firmware, for tests that need BASIC running.
#pragma once

#include "machine/machine.h"

#include <memory>
#include <string>

// The folder of the firmware images beside the project.
std::string sharedRomFolder();

// A machine with ROM set index applied from the shared ROMs, reset and run
// for the given emulated microseconds (long enough for BASIC's "Ready").
std::unique_ptr<Machine> bootMachine(uint8_t romSet = DEFAULT_ROM_SET, uint64_t micros = 3'000'000);

// The 25 text rows of the emulated screen, each ending in a line feed.
std::string screenText(const Machine& machine);

// Types text on the emulated keyboard, each key held and released long
// enough for the firmware's scan. Knows letters, digits, space, "*", '"',
// "=", "." and "\n" (Return).
void typeText(Machine& machine, const std::string& text);
