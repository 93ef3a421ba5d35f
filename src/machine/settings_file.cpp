/*
 * Loads a file whole into the key-value map one line at a time and writes the map back through
 * replaceFile. Each form without an error_code calls the form that takes one and drops the reason.
 */
#include "machine/settings_file.h"

#include "machine/string_utils.h"
#include "machine/whole_file.h"

#include <sstream>

bool SettingsFile::load(const std::string& path)
{
    std::error_code error;
    return load(path, error);
}

bool SettingsFile::load(const std::string& path, std::error_code& error)
{
    std::vector<uint8_t> bytes;
    if (!readWholeFile(path, MAX_BYTES, bytes, error))
        return false;
    std::istringstream in(std::string(bytes.begin(), bytes.end()));
    std::string line;
    while (std::getline(in, line)) {
        // "#" counts only in the first column: " #a=1" is stored under the key "#a" once trimmed.
        if (line.empty() || line[0] == '#')
            continue;
        // Only the first "=" splits the line, so "a=b=c" stores "b=c" under "a".
        const size_t equals = line.find('=');
        if (equals == std::string::npos)
            continue;
        std::string key = line.substr(0, equals);
        std::string value = line.substr(equals + 1);
        trim(key);
        trim(value);
        // A repeated key overwrites the value read earlier.
        values[key] = value;
    }
    return true;
}

bool SettingsFile::getInt(const std::string& key, int& out) const
{
    const auto entry = values.find(key);
    if (entry == values.end())
        return false;
    // stoi stops at the first non-digit, so "12px" gives 12.
    out = std::stoi(entry->second);
    return true;
}

void SettingsFile::setInt(const std::string& key, int value) { values[key] = std::to_string(value); }

bool SettingsFile::save(const std::string& path) const
{
    std::error_code error;
    return save(path, error);
}

bool SettingsFile::save(const std::string& path, std::error_code& error) const
{
    std::string text;
    // Entries are written in the map's order, and the skipped lines of a loaded file are not kept.
    for (const auto& [key, value] : values)
        text += key + '=' + value + '\n';
    return replaceFile(path, std::vector<uint8_t>(text.begin(), text.end()), error);
}
