/*
 * Builds the action table and the lookup from key code to handler, and defines the program-wide
 * flags and names that the actions, the event pump and the main loop share. Each KeyAction
 * computes its menu label and its key code once, when it is constructed. The key code is the SDL
 * scancode, with KEY_ALTGR added when the record is for the AltGr variant. HOTKEY_MAP is then
 * filled from KEY_ACTIONS in table order. The event pump looks up a key-down's code in HOTKEY_MAP
 * and runs the handler it finds.
 */
#include "frontend/key_actions.h"

#include "frontend/actions.h"

#include <SDL.h>

namespace {

// Page Up and Page Down get short labels of their own instead of the name SDL gives them.
constexpr int PAGE_UP = SDL_SCANCODE_PAGEUP;
constexpr int PAGE_DOWN = SDL_SCANCODE_PAGEDOWN;

// Builds the label shown beside an action. For example, F4 with altGr gives "AltGr+F4", and Page
// Down without it gives "PgDn". A scancode of 0 adds nothing, so a record without a key gets an
// empty label, or just "AltGr+" if altGr is set.
std::string keyLabelOf(int scancode, bool altGr)
{
    std::string label = altGr ? "AltGr+" : "";
    if (scancode == PAGE_UP)
        label += "PgUp";
    else if (scancode == PAGE_DOWN)
        label += "PgDn";
    else if (scancode != 0)
        label += SDL_GetScancodeName(static_cast<SDL_Scancode>(scancode));
    return label;
}

// emplace keeps the first record of any key code that appears twice. A record with a null handler
// still gets an entry, and the event pump treats a found null handler as a hot key that does
// nothing.
std::unordered_map<uint16_t, ActionHandler> buildHotkeyMap()
{
    std::unordered_map<uint16_t, ActionHandler> map;
    for (const KeyAction& action : KEY_ACTIONS)
        map.emplace(action.keyCode, action.handler);
    return map;
}

constexpr bool ALTGR = true;
constexpr bool PLAIN = false;

} // namespace

// keyCode adds KEY_ALTGR only for AltGr records. This keeps F4 and AltGr+F4 apart in HOTKEY_MAP,
// as long as scancodes stay below KEY_ALTGR.
KeyAction::KeyAction(const char* name, int scancode, bool altGr, ActionHandler handler)
    : name(name), keyLabel(keyLabelOf(scancode, altGr)), handler(handler),
      keyCode(static_cast<uint16_t>(altGr ? scancode + KEY_ALTGR : scancode))
{
}

// Defined in this file before HOTKEY_MAP, so that it is built first.
const std::array<KeyAction, KEY_ACTION_COUNT> KEY_ACTIONS = {{
    {"", SDL_SCANCODE_F1, PLAIN, onMenu},
    {"Insert/Eject disk", SDL_SCANCODE_F2, PLAIN, onInsertEjectDiskA},
    {"Flip protection", SDL_SCANCODE_F2, ALTGR, onFlipProtectionA},
    {"Insert/Eject disk", SDL_SCANCODE_F3, PLAIN, onInsertEjectDiskB},
    {"Flip protection", SDL_SCANCODE_F3, ALTGR, onFlipProtectionB},
    {"Insert/Eject cassette", SDL_SCANCODE_F5, PLAIN, onInsertEjectCassette},
    {"Flip protection", SDL_SCANCODE_F5, ALTGR, onFlipProtectionTape},
    {"Play", SDL_SCANCODE_F6, PLAIN, onPlay},
    {"Record", SDL_SCANCODE_F6, ALTGR, onRecord},
    {"Flip pause", SDL_SCANCODE_F7, PLAIN, onFlipPause},
    {"Stop", SDL_SCANCODE_F7, ALTGR, onStop},
    {"Rewind one track", SDL_SCANCODE_HOME, PLAIN, onRewindOneTrack},
    {"Rewind", SDL_SCANCODE_HOME, ALTGR, onRewind},
    {"Wind one track", SDL_SCANCODE_END, PLAIN, onWindOneTrack},
    {"Wind", SDL_SCANCODE_END, ALTGR, onWind},
    {"Load", SDL_SCANCODE_F8, PLAIN, onLoadSnapshot},
    {"Save", SDL_SCANCODE_F8, ALTGR, onSaveSnapshot},
    {"Load", SDL_SCANCODE_F9, PLAIN, onLoadSettings},
    {"Save current", SDL_SCANCODE_F9, ALTGR, onSaveCurrent},
    {"CPC model", SDL_SCANCODE_W, ALTGR, onCpcModel},
    {"RAM size", SDL_SCANCODE_A, ALTGR, onRamSize},
    {"Select Lower ROM", SDL_SCANCODE_O, ALTGR, onSelectLowerRom},
    {"Select Upper ROMs", SDL_SCANCODE_H, ALTGR, onSelectUpperRoms},
    {"Enter/Exit Fullscreen", SDL_SCANCODE_F11, PLAIN, onEnterExitFullscreen},
    {"Pixel perfect size", SDL_SCANCODE_F11, ALTGR, onPixelPerfectSize},
    {"Flip scanlines", SDL_SCANCODE_F10, ALTGR, onFlipScanlines},
    {"Save", SDL_SCANCODE_F10, PLAIN, onSaveScreenshot},
    {"Next mode", SDL_SCANCODE_M, ALTGR, onNextMode},
    {"Next mode variant", SDL_SCANCODE_N, ALTGR, onNextModeVariant},
    {"Capture text", SDL_SCANCODE_C, ALTGR, onCaptureText},
    {"Flip show/hide FPS", SDL_SCANCODE_F, ALTGR, onFlipShowHideFps},
    {"Flip show/hide CPU load", SDL_SCANCODE_U, ALTGR, onFlipShowHideCpuLoad},
    {"Volume Up", SDL_SCANCODE_PAGEUP, PLAIN, onVolumeUp},
    {"Volume down", SDL_SCANCODE_PAGEDOWN, PLAIN, onVolumeDown},
    {"Flip Mute/Unmute", SDL_SCANCODE_PAGEDOWN, ALTGR, onFlipMuteUnmute},
    {"Load program", SDL_SCANCODE_L, ALTGR, onLoadProgram},
    {"Reload program", SDL_SCANCODE_R, ALTGR, onReloadProgram},
    {"Save program", SDL_SCANCODE_S, ALTGR, onSaveProgram},
    {"Run after load", 0, PLAIN, nullptr},
    {"Flip Pause/Run", SDL_SCANCODE_PAUSE, PLAIN, onFlipPauseRun},
    {"Flip Normal/Faster", SDL_SCANCODE_PAUSE, ALTGR, onFlipNormalFaster},
    {"Insert pokes", SDL_SCANCODE_F4, PLAIN, onInsertPokes},
    {"Next setup", SDL_SCANCODE_J, ALTGR, onNextSetup},
    {"Paste", SDL_SCANCODE_V, ALTGR, onPaste},
    {"Reset", SDL_SCANCODE_F12, PLAIN, onReset},
    {"Quit", SDL_SCANCODE_F4, ALTGR, onQuit},
    {"Credits", SDL_SCANCODE_F1, ALTGR, onCredits},
}};

// The map is built from the already constructed KEY_ACTIONS at static initialisation and is never
// changed after that.
const std::unordered_map<uint16_t, ActionHandler> HOTKEY_MAP = buildHotkeyMap();

// The defaults are no joystick, running a program after loading it, and volume 5 of MAX_VOLUME.
RuntimeOptions RUNTIME_OPTIONS;

// QUIT_REQUESTED is set by an SDL quit event, and the event pump stops taking paced keys once it
// is true. EMULATION_PAUSED makes the pump skip matrix keys and typing steps. TURBO_SPEED is
// cleared when a quit ends a typing.
bool QUIT_REQUESTED = false;
bool EMULATION_PAUSED = false;
bool TURBO_SPEED = false;
bool FULLSCREEN = false;
bool SOUND_MUTED = false;
uint8_t VOLUME_BEFORE_MUTE = 0;

// DRIVE_NAMES has one name per drive unit, index 0 for A and 1 for B. MODEL_NAMES lists models by
// index, and index 0 is "CPC464".
const std::array<const char*, 2> DRIVE_NAMES = {"A", "B"};
const std::array<const char*, 3> MODEL_NAMES = {"CPC464", "CPC664", "CPC6128"};
