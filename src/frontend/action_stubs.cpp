// Actions whose windows, files or devices are not wired in yet: their hot
// keys are taken, and they do nothing.
#include "frontend/actions.h"

void onInsertEjectDiskA() {}
void onFlipProtectionA() {}
void onInsertEjectDiskB() {}
void onFlipProtectionB() {}
void onInsertEjectCassette() {}
void onFlipProtectionTape() {}
void onPlay() {}
void onRecord() {}
void onFlipPause() {}
void onStop() {}
void onRewindOneTrack() {}
void onRewind() {}
void onWindOneTrack() {}
void onWind() {}

void onLoadSnapshot() {}
void onSaveSnapshot() {}

void onLoadProgram() {}
void onSaveProgram() {}
