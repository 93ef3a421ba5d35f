/*
 * Whitespace trimming, joining, ASCII lowering and hex formatting, with the copying forms built on
 * the in-place ones.
 */
#include "machine/string_utils.h"

#include <cctype>

namespace {

bool isBlank(char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; }

}

void trim(std::string& text)
{
    size_t end = text.size();
    // The end is found first, so an all-blank string leaves begin = end = 0 and becomes empty.
    while (end > 0 && isBlank(text[end - 1]))
        --end;
    size_t begin = 0;
    while (begin < end && isBlank(text[begin]))
        ++begin;
    text = text.substr(begin, end - begin);
}

std::string trimmed(const std::string& text)
{
    std::string copy = text;
    trim(copy);
    return copy;
}

std::string joined(const std::vector<std::string>& parts, const char* separator)
{
    std::string text;
    for (const std::string& part : parts)
        text += (text.empty() ? "" : separator) + part;
    return text;
}

std::string asciiLowered(std::string text)
{
    for (char& c : text)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string toHexString(int value, uint8_t width)
{
    static constexpr char DIGITS[] = "0123456789abcdef";
    // A negative value is taken as its unsigned bits, so -1 gives "ffffffff" where unsigned is 32
    // bits.
    auto bits = static_cast<unsigned>(value);
    std::string text;
    // do-while writes at least one digit, so 0 gives "0".
    do {
        text.insert(text.begin(), DIGITS[bits & 0xF]);
        bits >>= 4;
    } while (bits != 0);
    // The width only pads: 0x1234 with width 2 stays "1234".
    if (text.size() < width)
        text.insert(0, width - text.size(), '0');
    return text;
}
