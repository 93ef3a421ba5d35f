// The files the command line names, checked before they are opened, and the
// console line for each file the program does not load or cannot save: at
// the start-up, at the exit and in the actions, whose notices are shorter.
//
// A start-up file must be a regular file that can be opened: a folder, a
// FIFO or a device such as /dev/zero would block the start or never end when
// read. Every refusal is one line on the console, in one shape:
//   "<what> not loaded: <path> (<reason>)"
// for example "Tape image not loaded: games.cdt (no such file)".
#pragma once

#include "machine/whole_file.h"

#include <ostream>
#include <string>
#include <string_view>

// The <what> of the files named by more than one part of the program.
inline constexpr const char* TAPE_IMAGE_WHAT = "Tape image";
// Followed by the drive's name.
inline constexpr const char* DISK_IMAGE_WHAT = "Disk image for drive ";
inline constexpr const char* MACHINE_CONFIG_WHAT = "Machine config";
inline constexpr const char* BASIC_PROGRAM_WHAT = "BASIC program";

// The reasons for readable files of the wrong content.
inline constexpr const char* NOT_A_TAPE_IMAGE = "not a valid tape image";
inline constexpr const char* NOT_A_DISK_IMAGE = "not a valid disk image";

// Why the path cannot be read as a file (NO_SUCH_FILE, A_FOLDER,
// NOT_A_REGULAR_FILE, "cannot be opened"); empty when it can.
std::string fileProblem(const std::string& path);
// Why a file that did not load was refused: its fileProblem, else notItsKind,
// as its content was refused.
std::string refusalReason(const std::string& path, std::string_view notItsKind);

void reportNotLoaded(std::ostream& out, std::string_view what, const std::string& path, std::string_view reason);
// The exit's line in the same shape: "<what> not saved: <path> (<reason>)".
void reportNotSaved(std::ostream& out, std::string_view what, const std::string& path, std::string_view reason);

// True when the path is a readable regular file; otherwise reports it.
bool checkStartupFile(std::ostream& out, std::string_view what, const std::string& path);
