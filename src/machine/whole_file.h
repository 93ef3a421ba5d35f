// Whole files read and written at once, for the formats that the program
// keeps in memory while it checks or builds them (snapshots, screenshots,
// settings files).
//
// Reading refuses anything but a regular file within a size limit, so a
// folder, a device or an enormous file is never read: the file is opened
// without waiting (a FIFO put in its place never blocks the open) and
// checked on the descriptor opened, not by name. Writing never loses
// the file it replaces: the bytes go to a new temporary file beside it,
// which takes the file's name only once it is complete; on any failure the
// temporary file is removed and the old file is left as it was. A file
// written where there was none replaces none that appears meanwhile.
#pragma once

#include "machine/temporary_file.h"

#include <cstdint>
#include <string>
#include <system_error>
#include <vector>

struct stat;

// The reasons of a refused read as the console gives them.
inline constexpr const char* NO_SUCH_FILE = "no such file";
inline constexpr const char* A_FOLDER = "a folder, not a file";
inline constexpr const char* NOT_A_REGULAR_FILE = "not a regular file";

// The file's bytes; false when it is no regular file, is longer than
// maxBytes or cannot be read to its end. The second form says why: the
// system's error, is_a_directory, invalid_argument for a file that is no
// regular file, file_too_large for one longer than maxBytes.
bool readWholeFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes);
bool readWholeFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes, std::error_code& error);
// Why readWholeFile refused a file, in words: NO_SUCH_FILE, A_FOLDER,
// NOT_A_REGULAR_FILE, "larger than 16 KB" (maxBytes), else the system's.
std::string readProblem(const std::error_code& error, uint64_t maxBytes);

// The file opened for reading when the path names a regular file itself,
// not through a link: neither a link nor a device or pipe is ever opened,
// nor waited for. Its status in status; -1 for anything else.
int openRegularFile(const std::string& path, struct stat& status);

// Replaces the file (or creates it) with the bytes; false, with the old file
// unchanged, when any step fails or the old file is no regular file or has
// no owner write permission, or, when there was no file, one has come
// since (EEXIST). The new file keeps the old one's access
// rights; a path that is a link has the file behind it replaced, unless the
// link itself is to be replaced. The second form says why it failed.
bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes, std::error_code& error,
                 LinkedTarget linked = LinkedTarget::fileBehind);
