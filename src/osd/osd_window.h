// The root of every on-screen window: a modal text window drawn straight
// into the Screen over the emulated picture, placed on its 64 x 30 grid of
// 12 x 18-pixel cells.
//
// An owner builds the window on its stack, sets screen and the fields it
// needs, optionally saves what the window will cover (Screen::saveUnder, which
// lays the window out first), calls show(), reads result() and whatever the
// subclass leaves, and optionally puts the picture back (Screen::restoreUnder).
// A position or size left at 0 is filled in by layout(): the size from
// defaultWidth()/defaultHeight(), the position by centring; a window shown
// again keeps its place.
//
// show() sets open and the result, lays out, draws the window whole, presents
// and runs the modal loop. The loop waits for SDL events (WAIT_MILLISECONDS at
// a time, so a waiting window leaves the host core idle) until a handler sets
// done or a quit event arrives (that sets QUIT_REQUESTED; every enclosing loop
// then ends too). A key-down goes to its handler by the scancode of its key
// symbol; Y and N go by the symbol itself, so they answer to the keys labelled
// Y and N on any host layout. Other keys do nothing. The Screen is presented
// after every key-down and on each STATUS_REDRAW_EVENT.
//
// Subclasses change behaviour by replacing the virtual operations. A handler
// that accepts sets done and then calls close(); only onEscape() clears the
// result (its default: result false, done, closed).
//
// Drawing: each step (a row, a box, a present) takes OSD_DRAW_LOCK with an
// OsdDrawStep for its own duration. draw() is called without the lock and
// takes it step by step, because a titled window starts and stops its status
// worker inside draw. Whatever the texts and sizes, nothing is written outside
// the Screen's buffer: its text, fill and frame operations clip.
#pragma once

#include "machine/screen.h"

#include <SDL.h>

#include <cstdint>

// A colour as three 8-bit components.
struct OsdRgb {
    uint8_t red = 0;
    uint8_t green = 0;
    uint8_t blue = 0;

    constexpr uint32_t value() const { return uint32_t{red} << 16 | uint32_t{green} << 8 | blue; }
};

class OSD_Window {
public:
    static constexpr int GRID_COLUMNS = 64;
    static constexpr int GRID_ROWS = 30;
    static constexpr int WAIT_MILLISECONDS = 10;

    Screen* screen = nullptr; // not owned
    uint8_t x = 0;            // column; 0 = centre at layout
    uint8_t y = 0;            // row; 0 = centre at layout
    uint8_t width = 0;        // cells; 0 = defaultWidth() at layout
    uint8_t height = 0;       // cells; 0 = defaultHeight() at layout
    bool done = false;        // set by a handler to end the loop
    bool open = false;
    bool resultFlag = false; // what result() returns: set by show, cleared by Escape

    explicit OSD_Window(Screen* screen = nullptr) : screen(screen) {}
    OSD_Window(const OSD_Window&) = delete;
    OSD_Window& operator=(const OSD_Window&) = delete;

    virtual void show();
    virtual void close() { open = false; }
    virtual bool result() const { return resultFlag; }
    virtual void layout();
    virtual uint8_t defaultWidth() = 0;
    virtual uint8_t defaultHeight() = 0;
    virtual void draw() = 0;
    virtual void runLoop();

    virtual void onUp() {}
    virtual void onDown() {}
    virtual void onLeft() {}
    virtual void onRight() {}
    virtual void onPageUp() {}
    virtual void onPageDown() {}
    virtual void onHome() {}
    virtual void onEnd() {}
    virtual void onEscape();
    virtual void onEnter() {}
    virtual void onF2() {}
    virtual void onF3() {}
    virtual void onF4() {}
    virtual void onF8() {}
    virtual void onF9() {}
    virtual void onF10() {}
    virtual void onY() {}
    virtual void onN() {}

protected:
    // Never deleted through this type: owners hold the concrete window.
    ~OSD_Window() = default;

    // Presents the Screen under OSD_DRAW_LOCK.
    void presentScreen();

private:
    void handleKey(SDL_Keycode key);
};

// Shows the window over the picture: what it covers is saved first and put
// back (and presented) when it has closed.
template <class Window> void showOverPicture(Window& window)
{
    window.screen->saveUnder(window);
    window.show();
    window.screen->restoreUnder();
}
