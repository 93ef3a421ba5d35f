// Runs the independent disk tools of the host (cpmtools, libdsk-utils).
#pragma once

#include <string>

struct ToolRun {
    int exitCode;
    std::string output;
};

bool toolAvailable(const std::string& name);
// Runs a shell command line; output holds standard output and error.
ToolRun runTool(const std::string& commandLine);
// Quotes a path for the shell.
std::string shellQuoted(const std::string& text);
