// Display, speed, sound, joystick and machine actions.
#include "basic/auto_typer.h"
#include "frontend/actions.h"
#include "frontend/key_actions.h"
#include "frontend/key_map.h"
#include "frontend/program.h"
#include "frontend/window_manager.h"
#include "machine/machine.h"

#include <SDL.h>

#include <iostream>
#include <optional>
#include <string>

namespace {

// Drawn once per volume step in the volume notice.
constexpr char VOLUME_BLOCK = 127;
constexpr int PIXEL_PERFECT_WIDTH = 768;
constexpr int PIXEL_PERFECT_HEIGHT = 544;

void showVolume()
{
    // The string constructor repeats VOLUME_BLOCK volume times, so a volume of 3 shows three
    // blocks and 0 shows none.
    showNotice("Volume  " + std::string(RUNTIME_OPTIONS.volume, VOLUME_BLOCK));
}

void showPalette(const Monitor& monitor)
{
    // Masking with 3 keeps the index within the first four MONITOR_NAMES; variants show counting
    // from 1.
    showNotice(std::string("Palette ") + MONITOR_NAMES[monitor.paletteType & 3] + "-" +
               std::to_string(monitor.paletteVariant + 1));
}

void restartCpuLoad()
{
    // Drops the busy and budget time gathered so far and restarts the 50-frame countdown, so the
    // next figure covers only time after this call.
    CPU_LOAD_DISPLAY.busyNanoseconds = 0;
    CPU_LOAD_DISPLAY.budgetNanoseconds = 0;
    CPU_LOAD_DISPLAY.framesUntilUpdate = 50;
}

// One slanted stripe of the credits title: the pattern's slash drawn eight times.
void drawCreditsPattern(const char* pattern, uint32_t colour)
{
    SCREEN->foreground = colour;
    // Four draws two pixels apart, then four more 10 pixels lower and left, thicken the slash and
    // slant it.
    for (uint16_t x = 310; x <= 316; x += 2)
        SCREEN->drawText(x, 212, pattern);
    for (uint16_t x = 300; x <= 306; x += 2)
        SCREEN->drawText(x, 222, pattern);
}

bool endsCredits(const SDL_Event& event)
{
    if (event.type == SDL_QUIT) {
        QUIT_REQUESTED = true;
        return true;
    }
    // Escape ends the credits on press or release; every other event keeps them up.
    return (event.type == SDL_KEYDOWN || event.type == SDL_KEYUP) && event.key.keysym.sym == SDLK_ESCAPE;
}

// Without a window manager nobody carries SDL's fullscreen out: the window
// is put over its display itself instead, and back where it stood after.
bool enterFullscreen()
{
    // With a window manager SDL's desktop fullscreen is used, failing on SDL's nonzero result.
    if (windowManagerRuns(WINDOW))
        return SDL_SetWindowFullscreen(WINDOW, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    SDL_Rect display;
    // Otherwise the window is moved and sized over its display; only failing to read that
    // display's bounds fails.
    if (SDL_GetDisplayBounds(SDL_GetWindowDisplayIndex(WINDOW), &display) != 0)
        return false;
    SDL_SetWindowPosition(WINDOW, display.x, display.y);
    SDL_SetWindowSize(WINDOW, display.w, display.h);
    return true;
}

void leaveFullscreen()
{
    // A window made fullscreen through SDL is simply returned to windowed mode by SDL.
    if (SDL_GetWindowFlags(WINDOW) & SDL_WINDOW_FULLSCREEN) {
        SDL_SetWindowFullscreen(WINDOW, 0);
        return;
    }
    // Put over the display: back, unless it has been moved or sized since.
    const std::optional<FullscreenEntry>& entry = LAST_FULLSCREEN_ENTRY;
    int width = 0;
    int height = 0;
    SDL_GetWindowSize(WINDOW, &width, &height);
    // The window is put back only when its size still equals the one recorded on entry; a window
    // resized since stays as it is.
    if (!entry || width != entry->width || height != entry->height)
        return;
    if (entry->windowed.x >= 0 && entry->windowed.y >= 0)
        SDL_SetWindowPosition(WINDOW, entry->windowed.x, entry->windowed.y);
    if (entry->windowed.width > 0 && entry->windowed.height > 0)
        SDL_SetWindowSize(WINDOW, entry->windowed.width, entry->windowed.height);
}

} // namespace

void onEnterExitFullscreen()
{
    FULLSCREEN = !FULLSCREEN;
    if (!WINDOW)
        return;
    if (!FULLSCREEN) {
        leaveFullscreen();
        return;
    }
    // The windowed geometry is taken before entering, since entering changes it.
    FullscreenEntry entry{windowedGeometry(WINDOW)};
    if (enterFullscreen()) {
        // Only a successful entry records the size reached, which leaveFullscreen compares
        // against.
        SDL_GetWindowSize(WINDOW, &entry.width, &entry.height);
        LAST_FULLSCREEN_ENTRY = entry;
    }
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

void onFlipScanlines()
{
    Monitor& monitor = MACHINE->monitor;
    monitor.scanlines = !monitor.scanlines;
    // Requests a full repaint so the new scanline setting shows across the whole picture.
    monitor.repaintCountdown = Monitor::FULL_REPAINT;
}

void onNextMode()
{
    MACHINE->monitor.changePalette();
    showPalette(MACHINE->monitor);
}

void onNextModeVariant()
{
    MACHINE->monitor.cambiarVarPaleta();
    showPalette(MACHINE->monitor);
}

// A meter hidden takes its text off at once; shown again, it has none
// until its next figure.
void onFlipShowHideFps()
{
    FPS_DISPLAY.shown = !FPS_DISPLAY.shown;
    if (FPS_DISPLAY.shown) {
        // Counting restarts from zero at the current clock, so the first figure is measured from
        // the moment the meter is shown.
        FPS_DISPLAY.frameCount = 0;
        FPS_DISPLAY.lastUpdate = MACHINE->monitor.clock();
    } else {
        FPS_DISPLAY.text.clear();
    }
    MACHINE->monitor.rebuildStatusText();
}

void onFlipShowHideCpuLoad()
{
    CPU_LOAD_DISPLAY.shown = !CPU_LOAD_DISPLAY.shown;
    if (CPU_LOAD_DISPLAY.shown)
        restartCpuLoad();
    else
        CPU_LOAD_DISPLAY.text.clear();
    MACHINE->monitor.rebuildStatusText();
}

void onFlipPauseRun()
{
    EMULATION_PAUSED = !EMULATION_PAUSED;
    // Resuming restarts the CPU load measurement, leaving the paused time out of the next figure.
    if (!EMULATION_PAUSED)
        restartCpuLoad();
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
        // Muting keeps the current volume to give back on unmute; unmuting shows no notice of its
        // own.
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
    // A change while muted first unmutes, so it steps from the kept volume: muted at 5, volume up
    // gives 6.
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
    // The current setup's keys are restored before the next is mapped; from JOYSTICK_NONE or
    // beyond, the cycle wraps to JOYSTICK_QAOP.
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

void onReset()
{
    MACHINE->reset();
    showNotice("Reset");
}

void onPaste()
{
    TURBO_SPEED = true;
    std::string text;
    if (SDL_HasClipboardText()) {
        // SDL's copy of the clipboard is freed once copied; with no clipboard text an empty string
        // is queued.
        if (char* clipboard = SDL_GetClipboardText()) {
            text = clipboard;
            SDL_free(clipboard);
        }
    }
    // A paste while one types (while paused, or two in one batch of events)
    // follows it, as the keys that wait for the typing to end do.
    queueAutoTyper(text, MACHINE->keyboard, MACHINE->memory, MACHINE->model);
}

void onCredits()
{
    if (!SCREEN)
        return;
    SCREEN->fillPixels(180, 162, 408, 234, 0xFAFAFA);
    SCREEN->fillPixels(288, 198, 192, 54, 0x101010);
    SCREEN->foreground = 0xF0F0F0;
    SCREEN->drawText(306, 216, "ZARVO CPC ///");
    drawCreditsPattern("          /  ", 0xDC0000);
    drawCreditsPattern("           / ", 0x00BE00);
    drawCreditsPattern("            /", 0x2850FF);
    SCREEN->foreground = 0x808080;
    SCREEN->drawText(306, 288, "version 0.5-a");
    SCREEN->present();
    SDL_Event event;
    // SDL_WaitEvent blocks until an event arrives; the loop also ends when it returns 0 on error.
    while (SDL_WaitEvent(&event))
        if (endsCredits(event))
            return;
}
