#include "support/managed_display.h"

#include "support/program_run.h"

#include <csignal>
#include <filesystem>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A run of a test stays far below this; the manager ends by itself after it.
constexpr const char* MANAGER_SECONDS = "600";

} // namespace

ManagedDisplay::ManagedDisplay(std::string folder) : folder(std::move(folder))
{
    const std::string screenFolder = this->folder + "/xvfb";
    std::filesystem::create_directories(screenFolder);
    std::vector<std::string> command = xvfbWrapper(screenFolder);
    const std::vector<std::string> recorder = displayRecorder();
    command.insert(command.end(), recorder.begin(), recorder.end());
    command.insert(command.end(), {"timeout", "-k", "10", MANAGER_SECONDS, WINDOW_MANAGER});
    pid = fork();
    if (pid != 0)
        return;
    // A group of its own: the server goes with the wrapper if the manager never started.
    setpgid(0, 0);
    if (chdir(this->folder.c_str()) != 0)
        _exit(127);
    const int console = open("console.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
    dup2(console, 1);
    dup2(console, 2);
    execCommand(std::move(command));
}

ManagedDisplay::~ManagedDisplay()
{
    x11.reset();
    if (pid <= 0)
        return;
    const std::string managerPid = firstLineOf(folder + "/timeout.pid");
    if (managerPid.empty())
        kill(-pid, SIGKILL);
    else
        kill(-static_cast<pid_t>(std::stol(managerPid)), SIGTERM);
    waitpid(pid, nullptr, 0);
}

bool ManagedDisplay::waitUntilManaged()
{
    // The authority file is the last one the wrapper names.
    if (!waitUntil([this] { return !firstLineOf(folder + "/xauthority.txt").empty(); }))
        return false;
    x11 = std::make_unique<X11Client>(firstLineOf(folder + "/display.txt"), firstLineOf(folder + "/xauthority.txt"));
    return x11->connected() && waitUntil([this] { return x11->windowManagerRunning(); });
}

std::vector<std::string> ManagedDisplay::wrapper() const
{
    return {"env", "DISPLAY=" + firstLineOf(folder + "/display.txt"),
            "XAUTHORITY=" + firstLineOf(folder + "/xauthority.txt")};
}

std::string ManagedDisplay::console() const { return readFileText(folder + "/console.txt"); }
