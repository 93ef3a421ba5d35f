// The program entry: start-up from the command line, the run, and shutdown.
#pragma once

#include "machine/screen.h"

#include <SDL.h>

#include <string>

// Published by the program entry for the actions.
extern Screen* SCREEN;
extern SDL_Window* WINDOW;

// A transient notice on SCREEN; nothing without one.
void showNotice(const std::string& text);
