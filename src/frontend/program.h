// The program entry: start-up from the command line, the run, and shutdown.
//
// Start-up reads the window geometry ("window.cfg"), opens the window with
// its renderer and texture, builds the Screen and the Machine, chooses the
// starting configuration (-c file, else a model option, else the last
// configuration, else the CPC6128 English set) and applies the other options.
// Shutdown saves the window geometry, as the position that opens the window
// where it is (its frame's corner under a window manager; what was asked
// while it is fullscreen; what it was before fullscreen while SDL still
// reports it at its fullscreen size), and the machine configuration; the
// console names either one that could not be saved, with the reason. A
// configuration file the start-up refused is not replaced by the default set
// standing in for it, unless the run changed that configuration.
//
// The start-up answers on the console whatever keeps it from doing what the
// command line asked: each refused file by name, extra RAM clamped to the 8
// blocks the memory holds, ROM files missing (also as the start-up notice),
// and a window nobody can see because SDL found no display. The ROM files
// named missing are those of the configuration asked for: a refused one's
// own, which the next start tries again, rather than the default set's. A
// stored window geometry the user could not use (smaller than a quarter of
// 768 x 544, or off every display) gives way to the default centred window.
#pragma once

#include "frontend/launch_options.h"
#include "frontend/main_loop.h"
#include "machine/machine.h"
#include "machine/screen.h"

#include <SDL.h>

#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

// Published by the program entry for the actions.
extern Screen* SCREEN;
extern SDL_Window* WINDOW;

inline constexpr const char* WINDOW_CONFIG_FILE = "window.cfg";
inline constexpr const char* LAST_CONFIG_FILE = "machines/last_config.cpc";

// A transient notice on SCREEN; nothing without one.
void showNotice(const std::string& text);

// Position and size of the window; -1 where none is known.
struct WindowGeometry {
    int x = -1;
    int y = -1;
    int width = -1;
    int height = -1;
};

// The window as it stood when it last went fullscreen, and the size SDL
// gave it there. Without a window manager the window itself never changes,
// and SDL goes on reporting that size once it has left fullscreen.
struct FullscreenEntry {
    WindowGeometry windowed;
    int width = -1;
    int height = -1;
};
// Kept by the fullscreen action.
extern std::optional<FullscreenEntry> LAST_FULLSCREEN_ENTRY;

// The geometry that opens the window where it stands in a window: what SDL
// reports, the position as its frame's corner; while SDL still reports the
// size it gave the window fullscreen, the window as it stood before.
WindowGeometry windowedGeometry(SDL_Window* window);

// Reads the geometry file; a value that is no number ends the reading there
// with "Window config not loaded" on out, the rest keeping -1. A missing file
// gives -1 throughout; so does one that is no regular file (a FIFO never
// blocks the start) or is larger than any settings file, which is named on
// out with the reason.
WindowGeometry readWindowGeometry(const std::string& path, std::ostream& out);
// False when it cannot be written; the second form says why.
bool writeWindowGeometry(const std::string& path, const WindowGeometry& geometry);
bool writeWindowGeometry(const std::string& path, const WindowGeometry& geometry, std::error_code& error);

// False when the window would be smaller than a quarter of the picture each
// way, or placed where none of the displays shows any of it.
bool geometryFits(const WindowGeometry& geometry, const std::vector<SDL_Rect>& displays);

struct StartingConfig {
    // The ROM set applied; none when a configuration file, or the -s
    // snapshot of another model, set the machine up.
    std::optional<RomSet> set;
    // The configuration file asked for (-c, or an existing last
    // configuration) was refused, and the default set stands in for it.
    bool refused = false;
    // The ROM files of the refused configuration that did not load, as it
    // names them: what the next start, which tries it again, needs.
    std::vector<std::string> refusedRoms;
};

// The starting configuration and the options applied on top of it: the
// snapshot, extra RAM, disks, tape, scanlines and monitor type, each change
// the snapshot makes and each refusal reported on err. The machine has been
// reset.
StartingConfig configureMachine(Machine& machine, const LaunchOptions& options, std::ostream& err);

// The files of the set that are not in their slots, as the set names them.
std::vector<std::string> missingRomFiles(const Machine& machine, const RomSet& set);
// Names the ROM files the start-up missed, on err and as the start-up
// notice: those of a configuration refused for them, else those of the set
// applied. Files in the ROM folder are named bare, as the ROM sets name them,
// with the folder they go in. False, saying nothing, when none is missing.
bool reportMissingRoms(const Machine& machine, const StartingConfig& start, Screen& screen, std::ostream& err);

// Saves the configuration at exit, creating its folder when needed; false,
// with the reason, when it is not saved (Machine::saveConfig).
bool saveLastConfig(const Machine& machine, std::string& problem, const std::string& path = LAST_CONFIG_FILE);

// The whole program; returns its exit code. beforeRun, when given, sees the
// main loop after the start-up, right before it runs (benchmarks watch the
// run through it).
int runProgram(int argc, char** argv, const std::function<void(MainLoop&)>& beforeRun = {});
