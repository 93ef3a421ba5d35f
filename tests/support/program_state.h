// Puts the program-wide flags, options, key map, host keys, typer, meters and menu back to their
// start values, so that tests of the front end do not leak into each other.
#pragma once

#include "basic/auto_typer.h"
#include "basic/program_loader.h"
#include "frontend/host_keys.h"
#include "frontend/key_actions.h"
#include "frontend/key_map.h"
#include "frontend/menu.h"
#include "frontend/program.h"
#include "machine/monitor.h"

inline void resetProgramState()
{
    QUIT_REQUESTED = false;
    EMULATION_PAUSED = false;
    TURBO_SPEED = false;
    FULLSCREEN = false;
    LAST_FULLSCREEN_ENTRY.reset();
    SOUND_MUTED = false;
    VOLUME_BEFORE_MUTE = 0;
    RUNTIME_OPTIONS = RuntimeOptions{};
    initKeyboardTables();
    HOST_KEYS = HostKeys{};
    AUTO_TYPER.reset();
    LAST_PROGRAM_PATH.clear();
    CPU_LOAD_DISPLAY = CpuLoadDisplay{};
    FPS_DISPLAY = FpsDisplay{};
    MENU.reset();
}
