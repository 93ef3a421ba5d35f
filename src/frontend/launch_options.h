// The command line of the program, parsed into the launch options.
//
// Options are read left to right. A model option (-464, -664, -6128) or -c is
// refused once one of them was accepted, -l once a language was recognised; a
// refused option is reported like any unknown argument ("Unknown argument: ")
// and does not take its argument. The last of a repeated option wins; -b
// collects. --help prints the usage text and ends the program.
//
// -b takes "file:address" with a hexadecimal address up to FFFF, wholly a
// number; anything else is refused with a line naming the file. -m takes a
// decimal count of 64 KB blocks; the start-up clamps the total to the 8 the
// memory holds.
#pragma once

#include "machine/rom_set.h"

#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

// How the refusals of a -b file name it on the console.
inline constexpr const char* BINARY_LOAD_WHAT = "File for -b";

struct BinaryLoad {
    std::string file;
    uint16_t address;
};

struct LaunchOptions {
    std::string diskA;
    std::string diskB;
    std::string tape;
    std::string snapshot;
    std::string pasteText;
    std::string configFile;
    std::string paletteName;
    bool scanlines = false;
    RomSet romSet{};
    bool modelGiven = false;
    int16_t extraMemoryBlocks = -1;
    std::vector<BinaryLoad> binaries;
};

// Lives until the main loop's one-time work is done.
extern std::unique_ptr<LaunchOptions> LAUNCH_OPTIONS;

// Reads the arguments one by one; past the end it gives the empty text.
struct ArgCursor {
    int index;
    int count;
    char** argv;

    std::string next();
};

extern const char* const USAGE_TEXT;

// Fills the options from argv[1] on, reporting bad arguments on err. False
// when --help was given: the usage text is then on out and the program ends.
bool parseLaunchOptions(int argc, char** argv, LaunchOptions& options, std::ostream& out, std::ostream& err);
