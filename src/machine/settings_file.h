// Key=value text files: the window geometry and the machine configurations.
//
// A line is "key=value"; the key ends at the first "=", and blanks around
// key and value are dropped. Empty lines, lines that start with "#" (in the
// very first column) and lines without "=" are skipped; a later line wins
// over an earlier one with the same key. The entries are kept in an
// unordered map and saved in its order.
//
// A file is read whole, as readWholeFile reads it: one that is no regular
// file (a FIFO never blocks the open) or larger than MAX_BYTES, more than
// any settings file holds, is refused before anything of it is read.
#pragma once

#include <cstdint>
#include <string>
#include <system_error>
#include <unordered_map>

class SettingsFile {
public:
    // Some eight times the longest machine configuration: its 33 file names
    // at the longest path a system takes.
    static constexpr uint64_t MAX_BYTES = 1 << 20;

    // False when the file cannot be read; entries already held stay unless
    // the file sets the same key. The second form says why (readWholeFile).
    bool load(const std::string& path);
    bool load(const std::string& path, std::error_code& error);

    // True and the value as a decimal int when the key exists; false when it
    // does not. Throws std::invalid_argument when the value does not begin
    // with a number and std::out_of_range when it exceeds an int.
    bool getInt(const std::string& key, int& out) const;
    void setInt(const std::string& key, int value);

    // True when every entry was written. The file is replaced whole (a
    // temporary file beside it, renamed over it once complete), so a failed
    // save leaves the old file as it was. The second form says why it failed.
    bool save(const std::string& path) const;
    bool save(const std::string& path, std::error_code& error) const;

    std::unordered_map<std::string, std::string> values;
};
