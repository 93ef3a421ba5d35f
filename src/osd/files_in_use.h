// The image files the machine holds open: the disks in its drives and the
// tape in its deck. A file selector asks before it deletes or blanks a file,
// and refuses any of these, found by device and inode whatever the name or
// link it is reached by. A selector holds the query as a function, so tests
// hand in their own list.
#pragma once

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

using FilesInUse = std::function<std::vector<std::string>()>;

// The paths of MACHINE's inserted disk images and tape; none without MACHINE.
std::vector<std::string> machineFilesInUse();

// The entry at path is, or leads to, one of the files in use.
bool isFileInUse(const std::filesystem::path& path, const std::vector<std::string>& inUse);
