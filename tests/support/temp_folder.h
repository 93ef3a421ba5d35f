// A fresh, empty folder under the test temporary folder.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Returns the path of an empty folder named after name; removes what an
// earlier run left there.
std::string makeTempFolder(const std::string& name);

// The path of name in a temporary folder of this test process.
std::string tempPath(const std::string& name);
// Write the file there and return its path.
std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& bytes);
std::string writeTempText(const std::string& name, const std::string& text);

// The names of the folder's entries, temporary files included, in byte order.
std::vector<std::string> folderEntries(const std::string& folder);

// The names of the folder's regular files (links not followed) that hold
// the bytes, in byte order.
std::vector<std::string> entriesHolding(const std::string& folder, const std::vector<uint8_t>& bytes);
