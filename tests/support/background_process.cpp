#include "support/background_process.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <string_view>
#include <thread>

#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A command asked to end is given this long before it is killed.
constexpr std::chrono::seconds END_GRACE{30};

bool endedWithin(pid_t pid, std::chrono::steady_clock::duration time)
{
    const auto end = std::chrono::steady_clock::now() + time;
    do {
        if (waitpid(pid, nullptr, WNOHANG) == pid)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    } while (std::chrono::steady_clock::now() < end);
    return false;
}

// The test's environment with the entries (NAME=value) set in it.
std::vector<std::string> environmentWith(const std::vector<std::string>& entries)
{
    std::vector<std::string> variables;
    for (char** variable = environ; *variable; ++variable) {
        const std::string_view text(*variable);
        const auto sameName = [&](const std::string& entry) {
            return entry.substr(0, entry.find('=')) == text.substr(0, text.find('='));
        };
        if (std::none_of(entries.begin(), entries.end(), sameName))
            variables.emplace_back(text);
    }
    variables.insert(variables.end(), entries.begin(), entries.end());
    return variables;
}

std::vector<char*> pointersTo(std::vector<std::string>& texts)
{
    std::vector<char*> pointers;
    for (std::string& text : texts)
        pointers.push_back(text.data());
    pointers.push_back(nullptr);
    return pointers;
}

} // namespace

// All is made ready before the fork: the child only opens its console and
// runs the command.
BackgroundProcess::BackgroundProcess(std::vector<std::string> command, const std::string& console,
                                     const std::vector<std::string>& environment, int kept)
{
    const std::vector<char*> argv = pointersTo(command);
    std::vector<std::string> variables = environmentWith(environment);
    const std::vector<char*> envp = pointersTo(variables);
    const pid_t parent = getpid();
    pid = fork();
    if (pid != 0)
        return;
    // Ended with the test process, even when that is killed.
    if (prctl(PR_SET_PDEATHSIG, SIGTERM) != 0 || getppid() != parent)
        _exit(127);
    const int out = open(console.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (out < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0)
        _exit(127);
    if (kept >= 0 && fcntl(kept, F_SETFD, 0) != 0)
        _exit(127);
    execvpe(argv[0], argv.data(), envp.data());
    _exit(127);
}

BackgroundProcess::~BackgroundProcess()
{
    if (pid <= 0)
        return;
    kill(pid, SIGTERM);
    if (!endedWithin(pid, END_GRACE)) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
}
