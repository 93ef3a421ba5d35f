#include "frontend/program.h"

Screen* SCREEN = nullptr;
SDL_Window* WINDOW = nullptr;

void showNotice(const std::string& text)
{
    if (SCREEN)
        SCREEN->showMessage(text.data(), text.size());
}
