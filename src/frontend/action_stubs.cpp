// Actions whose windows, files or devices are not wired in yet: their hot
// keys are taken, and they do nothing.
#include "frontend/actions.h"

void onLoadSettings() {}
void onSaveCurrent() {}
void onCpcModel() {}
void onRamSize() {}
void onSelectLowerRom() {}
void onSelectUpperRoms() {}
void onInsertPokes() {}
void onSaveScreenshot() {}
