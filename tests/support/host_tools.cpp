/*
 * Runs host shell commands through popen and reports their exit code with the merged output.
 */
#include "support/host_tools.h"

#include <cstdio>
#include <sys/wait.h>

bool toolAvailable(const std::string& name)
{
    // command -v exits with 0 only when the name resolves.
    return runTool("command -v " + name).exitCode == 0;
}

ToolRun runTool(const std::string& commandLine)
{
    ToolRun run{-1, {}};
    FILE* pipe = popen((commandLine + " 2>&1").c_str(), "r");
    if (pipe == nullptr)
        return run;
    char chunk[4096];
    size_t n;
    while ((n = fread(chunk, 1, sizeof chunk, pipe)) > 0)
        run.output.append(chunk, n);
    const int status = pclose(pipe);
    // A command ended by a signal counts as exit code -1.
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

std::string shellQuoted(const std::string& text)
{
    std::string quoted = "'";
    for (char ch : text)
        quoted += ch == '\'' ? std::string("'\\''") : std::string(1, ch);
    return quoted + "'";
}
