#include "machine/machine.h"

#include "machine/string_utils.h"

#include <algorithm>
#include <iostream>
#include <limits>
#include <optional>
#include <system_error>
#include <vector>

Machine* MACHINE = nullptr;

namespace {

constexpr uint8_t MONITOR_TYPES = 4;

void reportRomNotLoaded(const std::string& path) { std::cerr << "ROM image not loaded: " << path << std::endl; }

std::string upperRomKey(int slot) { return "upper_rom." + std::to_string(slot); }

// The keys of a configuration file, read and checked before any is applied.
struct ConfigValues {
    std::optional<int> cpcType, palette1, palette2, scanlines, ram;
    std::optional<std::string> lowerRom;
    std::optional<std::string> upperRoms[Memory::UPPER_ROM_SLOTS];
};

// Empty when the key is absent or its value is a number within [low, high];
// otherwise why the value is refused.
std::string readInt(const SettingsFile& settings, const char* key, int low, int high, std::optional<int>& out)
{
    int value = 0;
    try {
        if (!settings.getInt(key, value))
            return {};
    } catch (const std::exception&) {
        return std::string("not a number for ") + key;
    }
    if (value < low || value > high)
        return std::string("value of ") + key + " out of range";
    out = value;
    return {};
}

std::optional<std::string> readString(const SettingsFile& settings, const std::string& key)
{
    const auto entry = settings.values.find(key);
    if (entry == settings.values.end())
        return std::nullopt;
    return entry->second;
}

// A named ROM file must be a ROM image; an empty name empties the slot.
void noteUnusableRom(const std::optional<std::string>& path, std::vector<std::string>& unusable)
{
    if (path && !path->empty() && !isRomImage(*path))
        unusable.push_back(*path);
}

bool holdsAnyKey(const ConfigValues& config)
{
    return config.cpcType || config.palette1 || config.palette2 || config.scanlines || config.ram || config.lowerRom ||
           std::any_of(std::begin(config.upperRoms), std::end(config.upperRoms),
                       [](const std::optional<std::string>& rom) { return rom.has_value(); });
}

// A file without any of the keys is no configuration, and one that gives
// lower_rom empty, or none to a machine that has no operating system, would
// leave the machine without one.
std::string configProblem(const ConfigValues& config, bool hasLowerRom)
{
    if (!holdsAnyKey(config))
        return "no configuration key";
    if (config.lowerRom && config.lowerRom->empty())
        return "empty value for lower_rom";
    if (!config.lowerRom && !hasLowerRom)
        return "no lower_rom";
    return {};
}

void readRomKeys(const SettingsFile& settings, ConfigValues& config)
{
    config.lowerRom = readString(settings, "lower_rom");
    for (int slot = 0; slot < Memory::UPPER_ROM_SLOTS; ++slot)
        config.upperRoms[slot] = readString(settings, upperRomKey(slot));
}

// The ROM files named that are no ROM images, the lower ROM first.
std::vector<std::string> unusableRoms(const ConfigValues& config)
{
    std::vector<std::string> unusable;
    noteUnusableRom(config.lowerRom, unusable);
    for (const std::optional<std::string>& rom : config.upperRoms)
        noteUnusableRom(rom, unusable);
    return unusable;
}

// Empty when the keys make a usable configuration; otherwise why not.
std::string readConfig(const SettingsFile& settings, bool hasLowerRom, ConfigValues& config)
{
    constexpr int LOWEST = std::numeric_limits<int>::min();
    constexpr int HIGHEST = std::numeric_limits<int>::max();
    for (const std::string& problem : {readInt(settings, "cpc_type", CPC464, CPC6128, config.cpcType),
                                       readInt(settings, "monitor_palette1", 0, MONITOR_TYPES - 1, config.palette1),
                                       readInt(settings, "monitor_palette2", LOWEST, HIGHEST, config.palette2),
                                       readInt(settings, "monitor_scanlines", LOWEST, HIGHEST, config.scanlines),
                                       readInt(settings, "ram", LOWEST, HIGHEST, config.ram)})
        if (!problem.empty())
            return problem;
    readRomKeys(settings, config);
    const std::vector<std::string> unusable = unusableRoms(config);
    if (const std::string problem = configProblem(config, hasLowerRom); !problem.empty())
        return problem;
    if (!unusable.empty())
        return (unusable.size() == 1 ? "cannot load ROM image " : "cannot load ROM images ") + joined(unusable, ", ");
    return {};
}

// A value the file gives back as it was written: the reading drops blanks
// at either end, and a line feed would end the line.
bool storable(const std::string& value) { return value == trimmed(value) && value.find('\n') == std::string::npos; }

} // namespace

Machine::Machine() : psg(&keyboard), ppi(&crtc.vsync, &psg, &tapeDeck)
{
    cpu.memory = &memory;
    cpu.bus = &devices;
    cpu.ackReceiver = &gateArray;
    gateArray.cpu = &cpu;
    gateArray.memory = &memory;
    gateArray.monitor = &monitor;
    gateArray.crtc = &crtc;
    crtc.gateArray = &gateArray;
    memory.writeWatcher = &crtc;
    crtc.reset();
    addDevice(&crtc);
    addDevice(&gateArray);
    addDevice(&ppi);
}

// The drives and controller go first, then (as members) the tape and the memory.
Machine::~Machine() { removeDiskController(); }

void Machine::addDevice(IO_Device* device)
{
    devices.add(device);
    chooseBusTicker();
}

void Machine::removeDevice(IO_Device* device)
{
    devices.remove(device);
    chooseBusTicker();
}

// The Gate Array's tick does nothing (its video side runs in the CRTC's),
// so these leave it out and call the others directly. None of the chips
// looks at another while it ticks (the CPU reads them only between its
// steps), so each runs all the microseconds in turn, in bus order, as if
// they came one at a time: the CRTC in one call (deferred while plain),
// the cassette deck, and the FDC, whose count saturates as single ticks
// would. A PPI without a tape to clock does nothing, and an FDC outside a
// paced transfer only sets RQM. Both leave the bus quiet while the CRTC
// alone has a use for time: no tape in the deck, and the disc controller
// pacing nothing with RQM set.
void Machine::tickBaseBus(void* machine, uint8_t micros)
{
    Machine& m = *static_cast<Machine*>(machine);
    m.crtc.defer(micros);
    if (m.ppi.ticking())
        m.ppi.tickMany(micros);
    m.devices.quiet = !m.ppi.ticking();
}

void Machine::tickDiskBus(void* machine, uint8_t micros)
{
    tickBaseBus(machine, micros);
    Machine& m = *static_cast<Machine*>(machine);
    if (micros > 0)
        m.fdc->tickMany(micros);
    m.devices.quiet &= !m.fdc->transferring() && m.fdc->rqm;
}

void Machine::chooseBusTicker()
{
    IO_Device* const base[] = {&crtc, &gateArray, &ppi};
    const bool hasBase = devices.count >= 3 && std::equal(std::begin(base), std::end(base), devices.items);
    if (hasBase && devices.count == 3)
        devices.ticker = &Machine::tickBaseBus;
    else if (hasBase && devices.count == 4 && fdc && devices.items[3] == fdc.get())
        devices.ticker = &Machine::tickDiskBus;
    devices.tickerOwner = this;
    devices.quietOwed = &crtc.owedMicros;
    devices.quietAllowance = &crtc.plainAhead;
    devices.quiet = 0;
}

void Machine::reset()
{
    cpu.reset();
    memory.lowerRomEnabled = true;
    memory.upperRomEnabled = true;
    memory.currentUpperRom = nullptr;
    memory.mapBasePages();
    memory.clearRam();
    for (uint8_t i = 0; i < devices.count; ++i)
        devices.items[i]->reset();
}

void Machine::createDiskController()
{
    if (fdc)
        return;
    fdc = std::make_unique<FDC>();
    for (uint8_t unit = 0; unit < DRIVE_COUNT; ++unit)
        drives[unit] = std::make_unique<DiskDrive>(unit, *fdc);
    addDevice(fdc.get());
}

void Machine::removeDiskController()
{
    for (auto& drive : drives) {
        if (drive && drive->image)
            drive->eject();
        drive.reset();
    }
    if (fdc)
        removeDevice(fdc.get());
    fdc.reset();
}

bool Machine::loadRomSlot(uint8_t*& image, std::string& fileName, const std::string& path)
{
    setRomSlot(image, fileName, path);
    if (path.empty() || fileName == path)
        return true;
    reportRomNotLoaded(path);
    return false;
}

void Machine::keepCurrentUpperRomValid()
{
    auto& slots = memory.upperRoms;
    if (std::find(std::begin(slots), std::end(slots), memory.currentUpperRom) == std::end(slots))
        memory.currentUpperRom = memory.upperRoms[0];
    memory.refreshReadMap();
}

bool Machine::applyRomSet(const RomSet& set)
{
    model = set.model;
    if (model == CPC464)
        removeDiskController();
    else
        createDiskController();
    memory.releaseExpansion();

    const std::string prefix = romFolder + "/";
    const auto romPath = [&](std::string_view file) { return file.empty() ? std::string() : prefix + std::string(file); };
    bool loaded = loadRomSlot(memory.lowerRom, memory.lowerRomFile, romPath(set.osRom));
    for (uint8_t slot = 0; slot < Memory::UPPER_ROM_SLOTS; ++slot) {
        const std::string path = slot == BASIC_ROM_SLOT ? romPath(set.basicRom)
                                 : slot == DISC_ROM_SLOT ? romPath(set.discRom)
                                                         : std::string();
        loaded = loadRomSlot(memory.upperRoms[slot], memory.upperRomFiles[slot], path) && loaded;
    }
    if (model == CPC6128)
        memory.addExpansionBlocks(1);
    keepCurrentUpperRomValid();
    return loaded;
}

bool Machine::selectRomSet(uint8_t index) { return index < ROM_SET_COUNT && applyRomSet(ROM_SETS[index]); }

bool Machine::loadConfig(const std::string& path)
{
    std::string problem;
    if (loadConfig(path, problem))
        return true;
    std::cerr << "Machine config not loaded: " << path << " (" << problem << ")" << std::endl;
    return false;
}

bool Machine::loadConfig(const std::string& path, std::string& problem)
{
    SettingsFile settings;
    if (!settings.load(path)) {
        problem = "cannot be read";
        return false;
    }
    ConfigValues config;
    problem = readConfig(settings, memory.lowerRom != nullptr, config);
    if (!problem.empty())
        return false;
    if (config.cpcType)
        model = *config.cpcType;
    if (config.palette1) {
        monitor.paletteType = *config.palette1;
        monitor.buildPalette();
    }
    if (config.palette2) {
        monitor.paletteVariant = *config.palette2 & 3;
        monitor.buildPalette();
    }
    if (config.scanlines)
        monitor.scanlines = *config.scanlines != 0;
    if (config.ram)
        memory.setExpansionBlocks(static_cast<uint8_t>(std::clamp<int>(*config.ram, 0, Memory::MAX_EXPANSION_BLOCKS)));
    if (model != CPC464)
        createDiskController();
    bool loaded = true;
    if (config.lowerRom)
        loaded = loadRomSlot(memory.lowerRom, memory.lowerRomFile, *config.lowerRom);
    for (uint8_t slot = 0; slot < Memory::UPPER_ROM_SLOTS; ++slot)
        if (config.upperRoms[slot])
            loaded = loadRomSlot(memory.upperRoms[slot], memory.upperRomFiles[slot], *config.upperRoms[slot]) && loaded;
    keepCurrentUpperRomValid();
    if (!loaded)
        problem = "a ROM image could not be read";
    return loaded;
}

SettingsFile Machine::configSettings() const
{
    SettingsFile settings;
    settings.setInt("cpc_type", model);
    settings.setInt("ram", memory.expansionBlockCount);
    settings.setInt("monitor_palette1", monitor.paletteType);
    settings.setInt("monitor_palette2", monitor.paletteVariant);
    settings.setInt("monitor_scanlines", monitor.scanlines ? 1 : 0);
    settings.values["lower_rom"] = memory.lowerRomFile;
    for (int slot = 0; slot < Memory::UPPER_ROM_SLOTS; ++slot)
        if (!memory.upperRomFiles[slot].empty())
            settings.values[upperRomKey(slot)] = memory.upperRomFiles[slot];
    return settings;
}

bool Machine::saveConfig(const std::string& path) const
{
    std::string problem;
    return saveConfig(path, problem);
}

bool Machine::saveConfig(const std::string& path, std::string& problem) const
{
    const SettingsFile settings = configSettings();
    if (!memory.lowerRom) {
        problem = "no lower ROM loaded";
        return false;
    }
    for (const auto& [key, value] : settings.values)
        if (!storable(value)) {
            problem = "file name of " + key + " ends in a blank or holds a line break";
            return false;
        }
    ConfigValues config;
    problem = readConfig(settings, true, config);
    if (!problem.empty())
        return false;
    std::error_code error;
    if (settings.save(path, error))
        return true;
    problem = error.message();
    return false;
}

std::vector<std::string> unusableConfigRoms(const std::string& path)
{
    SettingsFile settings;
    if (!settings.load(path))
        return {};
    ConfigValues config;
    readRomKeys(settings, config);
    return unusableRoms(config);
}

void Machine::run(uint64_t micros)
{
    // What changed between runs (a tape inserted, say) is heard at once.
    devices.quiet = 0;
    cpu.runUntil(cpu.elapsedMicros + micros);
    settle();
}
