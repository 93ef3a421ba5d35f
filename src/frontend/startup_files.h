// The files the command line names, checked before they are opened, and the
// console line for each one the start-up refuses or the exit cannot save.
//
// A start-up file must be a regular file that can be opened: a folder, a
// FIFO or a device such as /dev/zero would block the start or never end when
// read. Every refusal is one line on the console, in one shape:
//   "<what> not loaded: <path> (<reason>)"
// for example "Tape image not loaded: games.cdt (no such file)".
#pragma once

#include <ostream>
#include <string>
#include <string_view>

inline constexpr const char* NO_SUCH_FILE = "no such file";

// Why the path cannot be read as a file (NO_SUCH_FILE, "a folder", "not a
// regular file", "cannot be opened"); empty when it can.
std::string fileProblem(const std::string& path);

void reportNotLoaded(std::ostream& out, std::string_view what, const std::string& path, std::string_view reason);
// The exit's line in the same shape: "<what> not saved: <path> (<reason>)".
void reportNotSaved(std::ostream& out, std::string_view what, const std::string& path, std::string_view reason);

// True when the path is a readable regular file; otherwise reports it.
bool checkStartupFile(std::ostream& out, std::string_view what, const std::string& path);
