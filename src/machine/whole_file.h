// Whole files read and written at once, for the formats that the program
// keeps in memory while it checks or builds them (snapshots, screenshots,
// settings files).
//
// Reading refuses anything but a regular file within a size limit, so a
// folder, a device or an enormous file is never read. Writing never loses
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

// The file's bytes; false when it is no regular file, is longer than
// maxBytes or cannot be read to its end.
bool readWholeFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes);

// Replaces the file (or creates it) with the bytes; false, with the old file
// unchanged, when any step fails or the old file is no regular file or has
// no owner write permission, or, when there was no file, one has come
// since (EEXIST). The new file keeps the old one's access
// rights; a path that is a link has the file behind it replaced, unless the
// link itself is to be replaced. The second form says why it failed.
bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes);
bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes, std::error_code& error,
                 LinkedTarget linked = LinkedTarget::fileBehind);
