// Writing the BASIC program in the machine's memory as a text file, one line
// per program line, that the loader reads back to the same tokens.
//
// The lines are walked from &0170 in the base 64 KB (whatever RAM is mapped,
// never ROM) by their length words, up to the zero length that ends the
// program. Every token class is decoded to text; since the loader drops
// blanks, a blank is put between two tokens that would otherwise run into
// one another (a word and a name, a name and a number, ...), and blanks that
// BASIC stored are printed as they are, as are the digits it keeps as
// characters after a name ("a 1"), with no blank after them that would read
// back as one more of them. Line pointers, which BASIC leaves in
// place of line numbers once a program has run, print the number of the line
// they point to. The tail of REM or of an apostrophe is written as it
// stands, also after an apostrophe stored without the separator BASIC puts
// before its own (BASIC's LIST decodes that one's tail as tokens, and a bar
// there swallows the byte after it). Reals print with as many digits as it
// takes to read back the same five bytes, in the layout of BASIC's LIST
// ("0.0025", "1E+10").
//
// A walk that finds no end before the top of memory, or whose lines wrap
// past &FFFF, stops there: what was read is still written, and the save
// fails.
#pragma once

#include "machine/machine.h"

#include <string>

// The text of the program, every line ending in CR LF; false when the walk
// found no end.
bool listProgram(const Memory& memory, std::string& text);

// Writes the program to a temporary file beside path and renames it over
// path. False when a step fails (an existing file then stays as it was) or
// when the program has no end (what was read is written all the same). The
// second form says why.
bool saveProgram(const Memory& memory, const std::string& path);
bool saveProgram(const Memory& memory, const std::string& path, std::string& problem);
// The same with its notice: "Program saved" or "Program not saved", the
// file and the reason then named on standard error.
std::string saveProgramFile(const Machine& machine, const std::string& path);
