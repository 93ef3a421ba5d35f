// Loading a BASIC text file into the running machine, as the load and reload
// actions do: the program replaces the one in memory (nothing is reset or
// stopped), and with the run-after-load option on, "run" and Return are
// typed once the emulation runs again.
#pragma once

#include "machine/machine.h"

#include <string>

// The last file loaded successfully; empty until then.
extern std::string LAST_PROGRAM_PATH;

// Types "run\n" when RUNTIME_OPTIONS.runAfterLoad is set; turbo is left alone.
void runAfterLoad(Machine& machine);

// Loads the file as the BASIC of the machine's model keeps it: "Program
// loaded" (LAST_PROGRAM_PATH becomes the path, then runAfterLoad) or
// "Program not loaded" (nothing changes), the file and the reason then named
// on standard error, as on a failed reload. Each line the load passed over is
// named on standard error, the first ten of them by their place in the file:
//   "BASIC line skipped: <path>:<line in file> (<reason>)"
// and the rest in one line: "BASIC lines skipped: <path> (<count> more)".
std::string loadProgramFile(Machine& machine, const std::string& path);
// Loads LAST_PROGRAM_PATH again: "Program reloaded" (then runAfterLoad) or
// "Program not loaded"; empty, doing nothing, before any successful load.
std::string reloadProgramFile(Machine& machine);
