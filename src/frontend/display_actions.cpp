// Display, speed, sound, joystick and machine actions.
#include "frontend/actions.h"
#include "frontend/key_actions.h"
#include "frontend/key_map.h"
#include "frontend/program.h"

#include <SDL.h>

#include <iostream>
#include <string>

namespace {

constexpr char VOLUME_BLOCK = 127;
constexpr int PIXEL_PERFECT_WIDTH = 768;
constexpr int PIXEL_PERFECT_HEIGHT = 544;

void showVolume()
{
    showNotice("Volume  " + std::string(RUNTIME_OPTIONS.volume, VOLUME_BLOCK));
}

} // namespace

void onEnterExitFullscreen()
{
    FULLSCREEN = !FULLSCREEN;
    if (WINDOW)
        SDL_SetWindowFullscreen(WINDOW, FULLSCREEN ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
}

void onPixelPerfectSize()
{
    if (WINDOW)
        SDL_SetWindowSize(WINDOW, PIXEL_PERFECT_WIDTH, PIXEL_PERFECT_HEIGHT);
    if (FULLSCREEN) {
        FULLSCREEN = false;
        if (WINDOW)
            SDL_SetWindowFullscreen(WINDOW, 0);
    }
}

void onFlipPauseRun()
{
    EMULATION_PAUSED = !EMULATION_PAUSED;
    showNotice(EMULATION_PAUSED ? "Emulation paused" : "Emulation running");
}

void onFlipNormalFaster()
{
    TURBO_SPEED = !TURBO_SPEED;
    showNotice(TURBO_SPEED ? "Turbo speed" : "Normal speed");
}

void onFlipMuteUnmute()
{
    if (!SOUND_MUTED) {
        VOLUME_BEFORE_MUTE = RUNTIME_OPTIONS.volume;
        SOUND_MUTED = true;
        RUNTIME_OPTIONS.volume = 0;
        showNotice("Sound muted");
    } else {
        SOUND_MUTED = false;
        RUNTIME_OPTIONS.volume = VOLUME_BEFORE_MUTE;
    }
}

void onVolumeUp()
{
    if (SOUND_MUTED)
        onFlipMuteUnmute();
    if (RUNTIME_OPTIONS.volume < MAX_VOLUME)
        ++RUNTIME_OPTIONS.volume;
    showVolume();
}

void onVolumeDown()
{
    if (SOUND_MUTED)
        onFlipMuteUnmute();
    if (RUNTIME_OPTIONS.volume > 0)
        --RUNTIME_OPTIONS.volume;
    showVolume();
}

void onNextSetup()
{
    restoreJoystickKeys();
    RUNTIME_OPTIONS.joystickSetup = RUNTIME_OPTIONS.joystickSetup >= JOYSTICK_NONE ? JOYSTICK_QAOP
                                                                                   : RUNTIME_OPTIONS.joystickSetup + 1;
    mapJoystickKeys();
    showNotice(JOYSTICK_LONG_NAMES[RUNTIME_OPTIONS.joystickSetup]);
}

void onQuit()
{
    std::cout << "!!! SALIR !!!\n";
    QUIT_REQUESTED = true;
}
