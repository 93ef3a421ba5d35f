#include "support/background_process.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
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

} // namespace

BackgroundProcess::BackgroundProcess(std::vector<std::string> command, const std::string& console,
                                     const std::vector<std::string>& environment, int kept)
{
    std::vector<char*> argv;
    for (std::string& part : command)
        argv.push_back(part.data());
    argv.push_back(nullptr);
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
    for (const std::string& entry : environment) {
        const std::size_t equals = entry.find('=');
        if (setenv(entry.substr(0, equals).c_str(), entry.substr(equals + 1).c_str(), 1) != 0)
            _exit(127);
    }
    execvp(argv[0], argv.data());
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
