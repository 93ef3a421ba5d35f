// What the program writes on standard error while the object lives, kept for
// the test to read.
#pragma once

#include <iostream>
#include <sstream>

struct ConsoleText {
    std::ostringstream text;
    std::streambuf* const saved = std::cerr.rdbuf(text.rdbuf());

    ConsoleText() = default;
    ~ConsoleText() { std::cerr.rdbuf(saved); }
    ConsoleText(const ConsoleText&) = delete;
    ConsoleText& operator=(const ConsoleText&) = delete;
};
