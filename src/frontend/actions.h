// Every user action: a plain function without arguments, run by its hot key
// (through HOTKEY_MAP) or by the menu.
#pragma once

// Menu and credits.
void onMenu();
void onCredits();

// Disks and tape.
void onInsertEjectDiskA();
void onFlipProtectionA();
void onInsertEjectDiskB();
void onFlipProtectionB();
void onInsertEjectCassette();
void onFlipProtectionTape();
void onPlay();
void onRecord();
void onFlipPause();
void onStop();
void onRewindOneTrack();
void onRewind();
void onWindOneTrack();
void onWind();

// Snapshots, settings, dialogs and screenshots.
void onLoadSnapshot();
void onSaveSnapshot();
void onLoadSettings();
void onSaveCurrent();
void onCpcModel();
void onRamSize();
void onSelectLowerRom();
void onSelectUpperRoms();
void onInsertPokes();
void onSaveScreenshot();

// BASIC programs and screen text.
void onLoadProgram();
void onReloadProgram();
void onSaveProgram();
void onCaptureText();

// Display.
void onEnterExitFullscreen();
void onPixelPerfectSize();
void onFlipScanlines();
void onNextMode();
void onNextModeVariant();
void onFlipShowHideFps();
void onFlipShowHideCpuLoad();

// Speed, sound and machine.
void onFlipPauseRun();
void onFlipNormalFaster();
void onVolumeUp();
void onVolumeDown();
void onFlipMuteUnmute();
void onNextSetup();
void onPaste();
void onReset();
void onQuit();
