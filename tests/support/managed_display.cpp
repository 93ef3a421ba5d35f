/*
 * Starts a private X server and a window manager logging to a folder. waitUntilManaged must
 * succeed before windows are mapped. caughtUp then synchronises with both the manager and a
 * window's program, and console gathers both logs for failure messages.
 */
#include "support/managed_display.h"

#include "support/file_bytes.h"
#include "support/program_run.h"

ManagedDisplay::ManagedDisplay(const std::string& folder)
    : managerConsole(folder + "/manager.txt"), server(folder + "/xvfb")
{
    // The manager starts only on a ready server; otherwise it stays null, and waitUntilManaged
    // returns false.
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
    // Checks run in order: a started process, a manager that has taken the screen, then one that
    // answers, so each wait relies on the step before.
    return manager && manager->started() && waitUntil([this] { return client().windowManagerRunning(); }) &&
           client().windowManagerCaughtUp(WAIT_MILLISECONDS);
}

::testing::AssertionResult ManagedDisplay::caughtUp(unsigned long window)
{
    // The manager is checked before the window's ping, so a silent manager is reported as the
    // failure.
    if (!client().windowManagerCaughtUp(WAIT_MILLISECONDS))
        return ::testing::AssertionFailure() << "the window manager does not answer\n" << console();
    if (!client().answersPing(window, WAIT_MILLISECONDS))
        return ::testing::AssertionFailure() << "window " << window << " does not answer its ping\n" << console();
    return ::testing::AssertionSuccess();
}

std::string ManagedDisplay::console() const { return server.console() + readFileText(managerConsole); }
