/*
 * Reads the emulated screen as text and puts it on the host clipboard through SDL; onCaptureText
 * turns the outcome into a notice.
 */
#include "basic/screen_capture.h"

#include "basic/screen_text.h"
#include "frontend/actions.h"
#include "frontend/program.h"
#include "machine/machine.h"

#include <SDL.h>

#include <iostream>
#include <string>

bool copyScreenTextToClipboard(const Machine& machine)
{
    std::string text;
    if (!readScreenText(machine, text))
        return false;
    // SDL reports failure with a nonzero result, and its error goes to standard output.
    if (SDL_SetClipboardText(text.c_str()) != 0) {
        std::cout << "Error al copiar al portapapeles: " << SDL_GetError() << "\n";
        return false;
    }
    return true;
}

void onCaptureText()
{
    showNotice(copyScreenTextToClipboard(*MACHINE) ? "Screenshot copied to clipboard as text"
                                                  : "Could not copy screenshot to clipboard as text");
}
