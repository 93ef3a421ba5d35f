#include "support/managed_display.h"

#include "support/file_bytes.h"
#include "support/program_run.h"

ManagedDisplay::ManagedDisplay(const std::string& folder)
    : managerConsole(folder + "/manager.txt"), server(folder + "/xvfb")
{
    if (server.ready())
        manager = std::make_unique<BackgroundProcess>(std::vector<std::string>{WINDOW_MANAGER}, managerConsole,
                                                      std::vector<std::string>{"DISPLAY=" + server.name(),
                                                                               "XAUTHORITY=" + server.authority()});
}

namespace {

constexpr int WAIT_MILLISECONDS = PROGRAM_WAIT_SECONDS * 1000;

} // namespace

bool ManagedDisplay::waitUntilManaged()
{
    return manager && manager->started() && waitUntil([this] { return client().windowManagerRunning(); }) &&
           client().windowManagerCaughtUp(WAIT_MILLISECONDS);
}

bool ManagedDisplay::caughtUp(unsigned long window)
{
    return client().windowManagerCaughtUp(WAIT_MILLISECONDS) && client().answersPing(window, WAIT_MILLISECONDS);
}

std::string ManagedDisplay::console() const { return server.console() + readFileText(managerConsole); }
