/*
 * Runs a script's stages against SDL's event queue. start runs the first stage, pushes the marker
 * and hands the rest to run on a thread. Before each further stage, that thread waits in
 * markerTaken until the marker has left the queue. finished joins the thread and reports allRun.
 */
#include "support/staged_script.h"

#include "support/key_events.h"

#include <chrono>

namespace {

// Generous: a loaded sanitizer build may take long to draw a window.
constexpr auto GIVE_UP_AFTER = std::chrono::seconds(30);

bool markerQueued()
{
    // Peeks without removing anything, and looks only at the first 64 key-down events.
    SDL_Event events[64];
    const int count = SDL_PeepEvents(events, 64, SDL_PEEKEVENT, SDL_KEYDOWN, SDL_KEYDOWN);
    for (int i = 0; i < count; ++i)
        if (events[i].key.keysym.sym == StagedScript::MARKER)
            return true;
    return false;
}

bool markerTaken()
{
    const auto deadline = std::chrono::steady_clock::now() + GIVE_UP_AFTER;
    // Polls every 2 ms and gives up if a marker is still queued after 30 seconds.
    while (markerQueued())
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        else
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return true;
}

} // namespace

StagedScript::StagedScript(ScriptStages stages) : stages(std::move(stages)) {}

StagedScript::~StagedScript()
{
    if (thread.joinable())
        thread.join();
}

void StagedScript::start()
{
    if (stages.empty())
        return;
    stages.front()();
    if (stages.size() == 1) {
        allRun = true;
        return;
    }
    pushKey(MARKER);
    thread = std::thread(&StagedScript::run, this);
}

bool StagedScript::finished()
{
    if (thread.joinable())
        thread.join();
    return allRun;
}

void StagedScript::run()
{
    for (size_t i = 1; i < stages.size(); ++i) {
        if (!markerTaken())
            return;
        stages[i]();
        // No marker follows the last stage, so none is left in the queue.
        if (i + 1 < stages.size())
            pushKey(MARKER);
    }
    allRun = true;
}
