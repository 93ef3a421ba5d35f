// Small string routines shared by the settings, the dialogs and the file tools.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Removes leading and trailing whitespace (as isspace sees it) in place.
void trim(std::string& text);
std::string trimmed(const std::string& text);

// The parts one after another, the separator between each two.
std::string joined(const std::vector<std::string>& parts, const char* separator);

// The text with the ASCII letters A-Z lowered; every other byte as it is.
std::string asciiLowered(std::string text);

// Lower-case hexadecimal, padded with zeros on the left to width (never cut).
std::string toHexString(int value, uint8_t width);
