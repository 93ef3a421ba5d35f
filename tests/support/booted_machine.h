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
// enough for the firmware's scan. Knows letters (typed in lower case),
// digits, space, "\n" (Return) and the symbols *"=.:,&()+;-/<>$|#!.
void typeText(Machine& machine, const std::string& text);

// Runs the machine until BASIC's "Ready" is the last line of text on the
// screen (a command typed with typeText has ended); false after maxMicros.
bool runUntilReady(Machine& machine, uint64_t maxMicros = 10'000'000);
