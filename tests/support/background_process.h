// A command that runs beside a test (an X server, a window manager) for as
// long as the object lives. It ends with the test process, even one that is
// killed, and the object waits for it to end, so that nothing of it is left
// behind for the next step of the test.
#pragma once

#include <string>
#include <vector>

#include <sys/types.h>

class BackgroundProcess {
public:
    // Runs the command with its standard output and error in the console
    // file; each entry of environment is NAME=value. The descriptor kept
    // (when not -1) stays open in the command, all others of the test do not.
    BackgroundProcess(std::vector<std::string> command, const std::string& console,
                      const std::vector<std::string>& environment = {}, int kept = -1);
    // Ends the command (SIGTERM, SIGKILL when it does not go) and waits for it.
    ~BackgroundProcess();
    BackgroundProcess(const BackgroundProcess&) = delete;
    BackgroundProcess& operator=(const BackgroundProcess&) = delete;

    bool started() const { return pid > 0; }

private:
    pid_t pid = -1;
};
