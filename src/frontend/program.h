// The program entry: start-up from the command line, the run, and shutdown.
//
// Start-up reads the window geometry ("window.cfg"), opens the window with
// its renderer and texture, builds the Screen and the Machine, chooses the
// starting configuration (-c file, else a model option, else the last
// configuration, else the CPC6128 English set) and applies the other options.
// Shutdown saves the window geometry and the machine configuration.
#pragma once

#include "frontend/launch_options.h"
#include "machine/machine.h"
#include "machine/screen.h"

#include <SDL.h>

#include <ostream>
#include <string>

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

// Reads the geometry file; a value that is no number ends the reading there
// with "Window config not loaded" on out, the rest keeping -1.
WindowGeometry readWindowGeometry(const std::string& path, std::ostream& out);
bool writeWindowGeometry(const std::string& path, const WindowGeometry& geometry);

// The starting configuration and the options applied on top of it: extra
// RAM, disks, tape, scanlines and monitor type. The machine has been reset.
void configureMachine(Machine& machine, const LaunchOptions& options, std::ostream& err);

// Saves the configuration at exit, creating its folder when needed.
bool saveLastConfig(const Machine& machine, const std::string& path = LAST_CONFIG_FILE);

// The whole program; returns its exit code.
int runProgram(int argc, char** argv);
