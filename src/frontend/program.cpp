#include "frontend/program.h"

#include "frontend/key_actions.h"
#include "frontend/main_loop.h"
#include "frontend/snapshot.h"
#include "frontend/startup_files.h"
#include "machine/settings_file.h"
#include "machine/string_utils.h"
#include "machine/whole_file.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <vector>

Screen* SCREEN = nullptr;
SDL_Window* WINDOW = nullptr;
std::optional<FullscreenEntry> LAST_FULLSCREEN_ENTRY;

namespace {

constexpr const char* WINDOW_TITLE = "ZARVO CPC";
constexpr int32_t STARTUP_NOTICE_MICROS = 4'000'000;
constexpr const char* STARTUP_NOTICE = "Press F1 for HELP and MENU";
// Long enough to be read: without its firmware the machine shows nothing else.
constexpr int32_t MISSING_ROMS_NOTICE_MICROS = 60'000'000;
constexpr const char* CONFIG_FILE_WHAT = "Configuration file";
constexpr const char* WINDOW_CONFIG_WHAT = "Window config";
constexpr const char* DISPLAY_HINT =
    "Start zarvo from a desktop session, set DISPLAY to a running X server, or run it under xvfb-run.";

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

// Why the configuration file is refused (one that cannot be read, or whose
// machine is refused), with the ROM files it names that did not load; empty
// when the machine was set up from it.
std::string configFileProblem(Machine& machine, const std::string& path, std::vector<std::string>& unloadedRoms)
{
    if (std::string problem = fileProblem(path); !problem.empty())
        return problem;
    ConfigProblem problem;
    ConfigChange change;
    if (machine.loadConfig(path, problem, change))
        return {};
    unloadedRoms = problem.unloadedRoms;
    return "not a usable machine configuration: " + problem.reason;
}

// The -c file, else a model option, else the last configuration, else the
// CPC6128 English set. A missing last configuration goes unsaid; any other
// refusal is named.
StartingConfig chooseStartingConfig(Machine& machine, const LaunchOptions& options, std::ostream& err)
{
    if (options.modelGiven && options.configFile.empty()) {
        machine.applyRomSet(options.romSet);
        return {options.romSet, false, {}};
    }
    const std::string path = options.configFile.empty() ? LAST_CONFIG_FILE : options.configFile;
    std::vector<std::string> unloadedRoms;
    const std::string problem = configFileProblem(machine, path, unloadedRoms);
    if (problem.empty())
        return {std::nullopt, false, {}};
    const bool refused = !options.configFile.empty() || problem != NO_SUCH_FILE;
    if (refused)
        reportNotLoaded(err, CONFIG_FILE_WHAT, path, problem);
    machine.selectRomSet(DEFAULT_ROM_SET);
    return {ROM_SETS[DEFAULT_ROM_SET], refused, unloadedRoms};
}

void addExtraMemory(Memory& memory, int16_t blocks, std::ostream& err)
{
    if (blocks <= 0)
        return;
    const uint8_t wanted = static_cast<uint8_t>(std::min<int>(blocks, UINT8_MAX));
    if (memory.addExpansionBlocks(wanted) < blocks)
        err << "max mem pages = " << int(Memory::MAX_EXPANSION_BLOCKS) << ": the RAM expansion is clamped to "
            << int(Memory::MAX_EXPANSION_BLOCKS) << " blocks of 64k\n";
}

void insertStartupDisk(Machine& machine, uint8_t unit, const std::string& path, std::ostream& err)
{
    if (path.empty())
        return;
    const std::string what = DISK_IMAGE_WHAT + std::string(DRIVE_NAMES[unit]);
    if (!machine.fdc)
        reportNotLoaded(err, what, path, std::string(MODEL_NAMES[machine.model]) + " has no disk drive");
    else if (checkStartupFile(err, what, path) && !machine.drives[unit]->insert(path))
        reportNotLoaded(err, what, path, NOT_A_DISK_IMAGE);
}

void insertStartupTape(TapeDeck& deck, const std::string& path, std::ostream& err)
{
    if (!path.empty() && checkStartupFile(err, TAPE_IMAGE_WHAT, path) && !deck.insert(path))
        reportNotLoaded(err, TAPE_IMAGE_WHAT, path, NOT_A_TAPE_IMAGE);
}

// The ROM files the user is to put back, as paths: those of a configuration
// refused for them, which the next start tries again, else the missing ones
// of the set applied.
std::vector<std::string> romFilesToPutBack(const Machine& machine, const StartingConfig& start)
{
    if (!start.refusedRoms.empty())
        return start.refusedRoms;
    std::vector<std::string> paths;
    if (start.set)
        for (const std::string& file : missingRomFiles(machine, *start.set))
            paths.push_back(machine.romFolder + "/" + file);
    return paths;
}

bool namesDriver(const std::string& list, const std::string& driver)
{
    std::istringstream names(list);
    std::string name;
    while (std::getline(names, name, ','))
        if (SDL_strcasecmp(trimmed(name).c_str(), driver.c_str()) == 0)
            return true;
    return false;
}

// Without a display SDL falls back to a driver that shows no window.
void reportInvisibleWindow(std::ostream& err)
{
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0))
        return;
    const char* asked = SDL_GetHint(SDL_HINT_VIDEODRIVER);
    if (asked && namesDriver(asked, driver))
        return;
    err << "No display found: the window is not visible (SDL video driver " << driver << "). " << DISPLAY_HINT
        << std::endl;
}

std::vector<SDL_Rect> displayBounds()
{
    std::vector<SDL_Rect> displays;
    for (int i = 0; i < SDL_GetNumVideoDisplays(); ++i) {
        SDL_Rect bounds;
        if (SDL_GetDisplayBounds(i, &bounds) == 0)
            displays.push_back(bounds);
    }
    return displays;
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

// Whether the renderer draws through a GL that rasterises on the CPU.
bool rasterisesInSoftware(SDL_Renderer* renderer)
{
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name || std::strncmp(info.name, "opengl", 6) != 0)
        return false;
    using GetString = const unsigned char* (*)(unsigned);
    const auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    constexpr unsigned GL_RENDERER_NAME = 0x1F01;
    const unsigned char* name = getString ? getString(GL_RENDERER_NAME) : nullptr;
    if (!name)
        return false;
    const std::string text = reinterpret_cast<const char*>(name);
    for (const char* rasteriser : {"llvmpipe", "softpipe", "Software Rasterizer", "swrast"})
        if (text.find(rasteriser) != std::string::npos)
            return true;
    return false;
}

// Without vertical synchronisation: the main loop alone sets the pace. A GL
// that rasterises on the CPU (no graphics card) spends milliseconds on each
// present; SDL's own software renderer, putting its picture straight into
// the window, spends a fraction of one, so it takes over unless the user
// chose a render driver.
SDL_Renderer* createRenderer(SDL_Window* window)
{
    SDL_Renderer* renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_ACCELERATED);
    if (renderer && !SDL_GetHint(SDL_HINT_RENDER_DRIVER) && rasterisesInSoftware(renderer)) {
        SDL_DestroyRenderer(renderer);
        SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
        renderer = SDL_CreateRenderer(window, -1, SDL_RENDERER_SOFTWARE);
    }
    return renderer ? renderer : SDL_CreateRenderer(window, -1, 0);
}

bool openDisplay(Display& display, const WindowGeometry& geometry)
{
    display.window = createWindow(geometry);
    if (!display.window)
        return false;
    display.renderer = createRenderer(display.window);
    if (!display.renderer)
        return false;
    SDL_RenderSetLogicalSize(display.renderer, Screen::WIDTH, Screen::HEIGHT);
    SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "1");
    display.texture = SDL_CreateTexture(display.renderer, SCREEN_TEXTURE_FORMAT, SDL_TEXTUREACCESS_STATIC,
                                        Screen::WIDTH, Screen::HEIGHT);
    return display.texture != nullptr;
}

// SDL reports where the window's inside is; a window manager puts the
// frame's top-left corner, the borders above and to the left of that, where
// the window asks to open. A frame reaching past the top or left edge of the
// screen keeps the window placed, at the edge.
int framePosition(int client, int border)
{
    return client >= 0 ? std::max(0, client - border) : client;
}

// The geometry that opens the window where it is now. Fullscreen, the
// window's own place and size are not known, and what was asked stays.
void saveWindowGeometry(SDL_Window* window, const WindowGeometry& asked)
{
    const bool fullscreen = (SDL_GetWindowFlags(window) & SDL_WINDOW_FULLSCREEN) != 0;
    std::error_code error;
    if (!writeWindowGeometry(WINDOW_CONFIG_FILE, fullscreen ? asked : windowedGeometry(window), error))
        reportNotSaved(std::cout, WINDOW_CONFIG_WHAT, WINDOW_CONFIG_FILE, error.message());
}

// A refused configuration file stays for the next start (whose ROM images
// may be back) while the default set standing in for it is as the start-up
// left it.
void saveMachineConfig(const Machine& machine, const std::optional<SettingsFile>& standIn)
{
    if (standIn && machine.configSettings().values == standIn->values)
        return;
    if (std::string problem; !saveLastConfig(machine, problem))
        reportNotSaved(std::cout, MACHINE_CONFIG_WHAT, LAST_CONFIG_FILE, problem);
}

} // namespace

void showNotice(const std::string& text)
{
    if (SCREEN)
        SCREEN->showMessage(text.data(), text.size());
}

WindowGeometry windowedGeometry(SDL_Window* window)
{
    WindowGeometry geometry;
    SDL_GetWindowPosition(window, &geometry.x, &geometry.y);
    SDL_GetWindowSize(window, &geometry.width, &geometry.height);
    const std::optional<FullscreenEntry>& entry = LAST_FULLSCREEN_ENTRY;
    if (entry && geometry.width == entry->width && geometry.height == entry->height)
        return entry->windowed;
    int top = 0;
    int left = 0;
    if (SDL_GetWindowBordersSize(window, &top, &left, nullptr, nullptr) == 0 && top >= 0 && left >= 0) {
        geometry.x = framePosition(geometry.x, left);
        geometry.y = framePosition(geometry.y, top);
    }
    return geometry;
}

WindowGeometry readWindowGeometry(const std::string& path, std::ostream& out)
{
    WindowGeometry geometry;
    SettingsFile settings;
    if (std::error_code error; !settings.load(path, error)) {
        if (error != std::errc::no_such_file_or_directory)
            reportNotLoaded(out, WINDOW_CONFIG_WHAT, path, readProblem(error, SettingsFile::MAX_BYTES));
        return geometry;
    }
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
    std::error_code error;
    return writeWindowGeometry(path, geometry, error);
}

bool writeWindowGeometry(const std::string& path, const WindowGeometry& geometry, std::error_code& error)
{
    SettingsFile settings;
    settings.setInt("window.x", geometry.x);
    settings.setInt("window.y", geometry.y);
    settings.setInt("window.width", geometry.width);
    settings.setInt("window.height", geometry.height);
    return settings.save(path, error);
}

bool geometryFits(const WindowGeometry& geometry, const std::vector<SDL_Rect>& displays)
{
    const int width = geometry.width >= 0 ? geometry.width : Screen::WIDTH;
    const int height = geometry.height >= 0 ? geometry.height : Screen::HEIGHT;
    if (width < Screen::WIDTH / 4 || height < Screen::HEIGHT / 4)
        return false;
    if (geometry.x < 0 || geometry.y < 0 || displays.empty())
        return true;
    const SDL_Rect window{geometry.x, geometry.y, width, height};
    return std::any_of(displays.begin(), displays.end(),
                       [&window](const SDL_Rect& display) { return SDL_HasIntersection(&window, &display); });
}

std::vector<std::string> missingRomFiles(const Machine& machine, const RomSet& set)
{
    std::vector<std::string> missing;
    const auto check = [&](std::string_view file, const std::string& loaded) {
        if (!file.empty() && loaded != machine.romFolder + "/" + std::string(file))
            missing.emplace_back(file);
    };
    check(set.osRom, machine.memory.lowerRomFile);
    check(set.basicRom, machine.memory.upperRomFiles[BASIC_ROM_SLOT]);
    check(set.discRom, machine.memory.upperRomFiles[DISC_ROM_SLOT]);
    return missing;
}

bool reportMissingRoms(const Machine& machine, const StartingConfig& start, Screen& screen, std::ostream& err)
{
    std::vector<std::string> missing = romFilesToPutBack(machine, start);
    if (missing.empty())
        return false;
    const std::string prefix = machine.romFolder + "/";
    const bool inFolder = std::all_of(missing.begin(), missing.end(),
                                      [&prefix](const std::string& path) { return path.starts_with(prefix); });
    std::string advice;
    std::string notice = "Missing: ";
    if (inFolder) {
        for (std::string& path : missing)
            path.erase(0, prefix.size());
        std::error_code error;
        const std::filesystem::path folder = std::filesystem::absolute(machine.romFolder, error);
        advice = ". Put them in the folder " + (error ? machine.romFolder : folder.string()) + " (see README.md)";
        notice = "Missing in " + prefix + ": ";
    }
    err << "ROM images missing: " << joined(missing, ", ") << advice << "." << std::endl;
    notice += joined(missing, " ");
    screen.showMessage(notice.data(), notice.size());
    screen.message->remainingMicros = MISSING_ROMS_NOTICE_MICROS;
    return true;
}

StartingConfig configureMachine(Machine& machine, const LaunchOptions& options, std::ostream& err)
{
    StartingConfig start = chooseStartingConfig(machine, options, err);
    // Before the disks, which go into the machine it makes.
    const int32_t model = machine.model;
    loadStartupSnapshot(machine, options.snapshot, err);
    if (machine.model != model)
        start.set.reset();
    addExtraMemory(machine.memory, options.extraMemoryBlocks, err);
    insertStartupDisk(machine, 0, options.diskA, err);
    insertStartupDisk(machine, 1, options.diskB, err);
    insertStartupTape(machine.tapeDeck, options.tape, err);
    machine.monitor.scanlines = options.scanlines;
    if (!options.paletteName.empty())
        choosePalette(machine.monitor, options.paletteName, err);
    return start;
}

bool saveLastConfig(const Machine& machine, std::string& problem, const std::string& path)
{
    const std::filesystem::path folder = std::filesystem::path(path).parent_path();
    std::error_code error;
    if (!folder.empty())
        std::filesystem::create_directories(folder, error);
    return machine.saveConfig(path, problem);
}

int runProgram(int argc, char** argv, const std::function<void(MainLoop&)>& beforeRun)
{
    if (!parseLaunchOptions(argc, argv, *LAUNCH_OPTIONS, std::cout, std::cerr))
        return 0;
    std::vector<uint32_t> frameBuffer(Screen::WIDTH * Screen::HEIGHT, 0);
    const WindowGeometry stored = readWindowGeometry(WINDOW_CONFIG_FILE, std::cout);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        std::cerr << "No display: " << SDL_GetError() << ". " << DISPLAY_HINT << std::endl;
        return 1;
    }
    reportInvisibleWindow(std::cerr);
    // A stored geometry the user could not see gives the default window.
    const WindowGeometry geometry = geometryFits(stored, displayBounds()) ? stored : WindowGeometry{};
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

    const StartingConfig start = configureMachine(*machine, *LAUNCH_OPTIONS, std::cerr);
    const auto standIn = start.refused ? std::optional(machine->configSettings()) : std::nullopt;
    machine->monitor.attach(screen.get());
    if (!reportMissingRoms(*machine, start, *screen, std::cerr)) {
        screen->showMessage(STARTUP_NOTICE, std::char_traits<char>::length(STARTUP_NOTICE));
        screen->message->remainingMicros = STARTUP_NOTICE_MICROS;
    }

    {
        // The loop hooks into the machine's Monitor and lets go of it when it ends.
        MainLoop loop(*machine, screen.get());
        if (beforeRun)
            beforeRun(loop);
        loop.run();
        loop.finishWrites();
    }

    saveWindowGeometry(display.window, geometry);
    saveMachineConfig(*machine, standIn);
    MACHINE = nullptr;
    SCREEN = nullptr;
    WINDOW = nullptr;
    // The machine closes its images before the display goes.
    machine.reset();
    return 0;
}
