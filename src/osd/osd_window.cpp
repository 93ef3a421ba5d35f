/*
 * Runs every window's modal loop and sends key-downs to the virtual handlers. show lays the window
 * out, draws and presents it, then blocks in runLoop until a handler sets done or a quit event
 * arrives. Y and N are matched by key symbol; other keys go through KEY_HANDLERS by scancode.
 */
#include "osd/osd_window.h"

#include "frontend/key_actions.h"
#include "osd/status_bar_thread.h"

namespace {

// Pairs a scancode with the member handler that is called through this.
struct KeyHandler {
    SDL_Scancode scancode;
    void (OSD_Window::*handler)();
};

// Y and N are not here: they go by their key symbol.
constexpr KeyHandler KEY_HANDLERS[] = {
    {SDL_SCANCODE_UP, &OSD_Window::onUp},         {SDL_SCANCODE_DOWN, &OSD_Window::onDown},
    {SDL_SCANCODE_LEFT, &OSD_Window::onLeft},     {SDL_SCANCODE_RIGHT, &OSD_Window::onRight},
    {SDL_SCANCODE_PAGEUP, &OSD_Window::onPageUp}, {SDL_SCANCODE_PAGEDOWN, &OSD_Window::onPageDown},
    {SDL_SCANCODE_HOME, &OSD_Window::onHome},     {SDL_SCANCODE_END, &OSD_Window::onEnd},
    {SDL_SCANCODE_ESCAPE, &OSD_Window::onEscape}, {SDL_SCANCODE_RETURN, &OSD_Window::onEnter},
    {SDL_SCANCODE_F2, &OSD_Window::onF2},         {SDL_SCANCODE_F3, &OSD_Window::onF3},
    {SDL_SCANCODE_F4, &OSD_Window::onF4},         {SDL_SCANCODE_F8, &OSD_Window::onF8},
    {SDL_SCANCODE_F9, &OSD_Window::onF9},         {SDL_SCANCODE_F10, &OSD_Window::onF10},
};

} // namespace

void OSD_Window::show()
{
    open = true;
    // The result starts true, and only Escape clears it.
    resultFlag = true;
    layout();
    draw();
    presentScreen();
    runLoop();
}

void OSD_Window::layout()
{
    if (width == 0)
        width = defaultWidth();
    if (height == 0)
        height = defaultHeight();
    if (x == 0)
        x = static_cast<uint8_t>((GRID_COLUMNS - width) / 2);
    if (y == 0)
        y = static_cast<uint8_t>((GRID_ROWS - height) / 2);
}

void OSD_Window::runLoop()
{
    done = false;
    SDL_Event event;
    while (!QUIT_REQUESTED && !done) {
        // A timeout comes back to check QUIT_REQUESTED and done again.
        if (!SDL_WaitEventTimeout(&event, WAIT_MILLISECONDS))
            continue;
        if (event.type == SDL_KEYDOWN) {
            handleKey(event.key.keysym.sym);
            presentScreen();
        } else if (event.type == STATUS_REDRAW_EVENT) {
            presentScreen();
        } else if (event.type == SDL_QUIT) {
            QUIT_REQUESTED = true;
            // Returns at once; enclosing loops see QUIT_REQUESTED.
            return;
        }
    }
}

void OSD_Window::onEscape()
{
    resultFlag = false;
    done = true;
    open = false;
}

void OSD_Window::presentScreen()
{
    const OsdDrawStep step;
    screen->present();
}

void OSD_Window::handleKey(SDL_Keycode key)
{
    if (key == SDLK_y)
        return onY();
    if (key == SDLK_n)
        return onN();
    // Takes the scancode from the symbol. A key with no entry does nothing.
    const SDL_Scancode scancode = SDL_GetScancodeFromKey(key);
    for (const KeyHandler& entry : KEY_HANDLERS)
        if (entry.scancode == scancode)
            return (this->*entry.handler)();
}
