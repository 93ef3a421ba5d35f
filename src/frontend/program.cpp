#include "frontend/program.h"

#include "frontend/main_loop.h"
#include "frontend/snapshot.h"
#include "machine/settings_file.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <iostream>
#include <memory>
#include <stdexcept>
#include <vector>

Screen* SCREEN = nullptr;
SDL_Window* WINDOW = nullptr;

namespace {

constexpr const char* WINDOW_TITLE = "ZARVO CPC";
constexpr int32_t STARTUP_NOTICE_MICROS = 4'000'000;
constexpr const char* STARTUP_NOTICE = "Press F1 for HELP and MENU";

struct PaletteName {
    const char* name;
    int32_t type;
};
constexpr PaletteName PALETTE_NAMES[] = {{"bw", 2}, {"green", 1}, {"orange", 3}, {"color", 0}};

std::string lowerCased(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

void choosePalette(Monitor& monitor, const std::string& name, std::ostream& err)
{
    const std::string lower = lowerCased(name);
    for (const PaletteName& palette : PALETTE_NAMES)
        if (lower == palette.name) {
            monitor.paletteType = palette.type;
            monitor.buildPalette();
            return;
        }
    err << "Invalid value: " << lower << "\n";
}

// A configuration that cannot be read, or that leaves the machine without
// its operating system, gives way to the CPC6128 English set.
void loadStartingConfig(Machine& machine, const std::string& path)
{
    if (!machine.loadConfig(path) || !machine.memory.lowerRom)
        machine.selectRomSet(DEFAULT_ROM_SET);
}

// Owns what SDL gives the program and gives it back in order.
struct Display {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* texture = nullptr;

    ~Display()
    {
        if (texture)
            SDL_DestroyTexture(texture);
        if (renderer)
            SDL_DestroyRenderer(renderer);
        if (window)
            SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

SDL_Window* createWindow(const WindowGeometry& geometry)
{
    const bool placed = geometry.x >= 0 && geometry.y >= 0;
    SDL_Window* window = SDL_CreateWindow(
        WINDOW_TITLE, placed ? geometry.x : SDL_WINDOWPOS_CENTERED, placed ? geometry.y : SDL_WINDOWPOS_CENTERED,
        geometry.width >= 0 ? geometry.width : Screen::WIDTH, geometry.height >= 0 ? geometry.height : Screen::HEIGHT,
        SDL_WINDOW_RESIZABLE);
    // A geometry the desktop refuses must not keep the program from starting.
    if (!window)
        window = SDL_CreateWindow(WINDOW_TITLE, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, Screen::WIDTH,
                                  Screen::HEIGHT, SDL_WINDOW_RESIZABLE);
    return window;
}

bool openDisplay(Display& display, const WindowGeometry& geometry)
{
    display.window = createWindow(geometry);
    if (!display.window)
        return false;
    // Without vertical synchronisation: the main loop alone sets the pace.
    display.renderer = SDL_CreateRenderer(display.window, -1, SDL_RENDERER_ACCELERATED);
    if (!display.renderer)
        display.renderer = SDL_CreateRenderer(display.window, -1, 0);
    if (!display.renderer)
        return false;
    SDL_RenderSetLogicalSize(display.renderer, Screen::WIDTH, Screen::HEIGHT);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    display.texture = SDL_CreateTexture(display.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STATIC,
                                        Screen::WIDTH, Screen::HEIGHT);
    return display.texture != nullptr;
}

void saveWindowGeometry(SDL_Window* window)
{
    WindowGeometry geometry;
    SDL_GetWindowPosition(window, &geometry.x, &geometry.y);
    SDL_GetWindowSize(window, &geometry.width, &geometry.height);
    if (!writeWindowGeometry(WINDOW_CONFIG_FILE, geometry))
        std::cout << "Window config not saved\n";
}

} // namespace

void showNotice(const std::string& text)
{
    if (SCREEN)
        SCREEN->showMessage(text.data(), text.size());
}

WindowGeometry readWindowGeometry(const std::string& path, std::ostream& out)
{
    WindowGeometry geometry;
    SettingsFile settings;
    if (!settings.load(path))
        return geometry;
    try {
        settings.getInt("window.x", geometry.x);
        settings.getInt("window.y", geometry.y);
        settings.getInt("window.width", geometry.width);
        settings.getInt("window.height", geometry.height);
    } catch (const std::logic_error&) {
        out << "Window config not loaded\n";
    }
    return geometry;
}

bool writeWindowGeometry(const std::string& path, const WindowGeometry& geometry)
{
    SettingsFile settings;
    settings.setInt("window.x", geometry.x);
    settings.setInt("window.y", geometry.y);
    settings.setInt("window.width", geometry.width);
    settings.setInt("window.height", geometry.height);
    return settings.save(path);
}

void configureMachine(Machine& machine, const LaunchOptions& options, std::ostream& err)
{
    if (options.modelGiven && options.configFile.empty())
        machine.applyRomSet(options.romSet);
    else
        loadStartingConfig(machine, options.configFile.empty() ? LAST_CONFIG_FILE : options.configFile);
    if (options.extraMemoryBlocks > 0)
        machine.memory.addExpansionBlocks(static_cast<uint8_t>(std::min<int>(options.extraMemoryBlocks, 255)));
    if (machine.fdc) {
        if (!options.diskA.empty())
            machine.drives[0]->insert(options.diskA);
        if (!options.diskB.empty())
            machine.drives[1]->insert(options.diskB);
    }
    if (!options.tape.empty())
        machine.tapeDeck.insert(options.tape);
    machine.monitor.scanlines = options.scanlines;
    if (!options.paletteName.empty())
        choosePalette(machine.monitor, options.paletteName, err);
}

bool saveLastConfig(const Machine& machine, const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);
    return machine.saveConfig(path);
}

int runProgram(int argc, char** argv)
{
    if (!parseLaunchOptions(argc, argv, *LAUNCH_OPTIONS, std::cout, std::cerr))
        return 0;
    std::vector<uint32_t> frameBuffer(Screen::WIDTH * Screen::HEIGHT, 0);
    const WindowGeometry geometry = readWindowGeometry(WINDOW_CONFIG_FILE, std::cout);
    if (SDL_Init(SDL_INIT_VIDEO) != 0)
        return 1;
    Display display;
    if (!openDisplay(display, geometry)) {
        std::cerr << "Failed to open the window: " << SDL_GetError() << "\n";
        return 1;
    }
    WINDOW = display.window;
    auto screen = std::make_unique<Screen>(display.renderer, display.texture, frameBuffer.data());
    auto machine = std::make_unique<Machine>();
    machine->reset();
    MACHINE = machine.get();
    SCREEN = screen.get();
    std::cout << "Type  'zarvo --help'  for options\n" << std::flush;

    configureMachine(*machine, *LAUNCH_OPTIONS, std::cerr);
    loadStartupSnapshot(*machine, LAUNCH_OPTIONS->snapshot, std::cerr);
    machine->monitor.attach(screen.get());
    screen->showMessage(STARTUP_NOTICE, std::char_traits<char>::length(STARTUP_NOTICE));
    screen->message->remainingMicros = STARTUP_NOTICE_MICROS;

    MainLoop loop(*machine, screen.get());
    loop.run();

    saveWindowGeometry(display.window);
    saveLastConfig(*machine);
    MACHINE = nullptr;
    SCREEN = nullptr;
    WINDOW = nullptr;
    // The machine closes its images before the display goes.
    machine.reset();
    return 0;
}
