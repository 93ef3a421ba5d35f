#include "machine/machine.h"

#include "machine/string_utils.h"

#include <algorithm>
#include <cstring>
#include <iostream>
#include <system_error>
#include <vector>

Machine* MACHINE = nullptr;

namespace {

void reportRomNotLoaded(const std::string& path) { std::cerr << "ROM image not loaded: " << path << std::endl; }

// A value the file gives back as it was written: the reading drops blanks
// at either end, and a line feed would end the line.
bool storable(const std::string& value) { return value == trimmed(value) && value.find('\n') == std::string::npos; }

// Puts the ROM in the slot; true when the slot's file or bytes changed.
bool installRom(uint8_t*& image, std::string& fileName, RomImage&& rom)
{
    const bool changed = fileName != rom.path || (image == nullptr) != (rom.bytes == nullptr) ||
                         (image && std::memcmp(image, rom.bytes.get(), Memory::PAGE_SIZE) != 0);
    delete[] image;
    image = rom.bytes.release();
    fileName = std::move(rom.path);
    return changed;
}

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

ConfigChange Machine::applyConfig(MachineConfig config)
{
    ConfigChange change;
    const bool hadController = fdc != nullptr;
    const int32_t modelBefore = model;
    const uint8_t blocksBefore = memory.expansionBlockCount;
    if (config.model)
        model = *config.model;
    if (hasDiskInterface(model)) {
        createDiskController();
    } else {
        for (const auto& drive : drives)
            if (drive && drive->image)
                change.ejectedDisks.push_back({drive->unit, drive->image->fileName});
        removeDiskController();
    }
    if (config.expansionBlocks)
        memory.setExpansionBlocks(*config.expansionBlocks);

    if (config.paletteType)
        monitor.paletteType = *config.paletteType;
    if (config.paletteVariant)
        monitor.paletteVariant = static_cast<uint8_t>(*config.paletteVariant & 3);
    if (config.scanlines)
        monitor.scanlines = *config.scanlines;
    if (config.paletteType || config.paletteVariant)
        monitor.buildPalette();

    // The Gate Array's choice of upper ROM holds for the slot's new image,
    // slot 0's when the slot is emptied.
    auto& slots = memory.upperRoms;
    const auto* selected = std::find(std::begin(slots), std::end(slots), memory.currentUpperRom);
    const bool wasSelected = memory.currentUpperRom && selected != std::end(slots);
    const auto selectedSlot = selected - std::begin(slots);
    bool romsChanged = false;
    if (config.lowerRom)
        romsChanged |= installRom(memory.lowerRom, memory.lowerRomFile, std::move(*config.lowerRom));
    for (uint8_t slot = 0; slot < Memory::UPPER_ROM_SLOTS; ++slot)
        if (config.upperRoms[slot])
            romsChanged |= installRom(slots[slot], memory.upperRomFiles[slot], std::move(*config.upperRoms[slot]));
    if (wasSelected)
        memory.currentUpperRom = slots[selectedSlot] ? slots[selectedSlot] : slots[BASIC_ROM_SLOT];
    memory.refreshReadMap();

    change.hardwareChanged = romsChanged || model != modelBefore || (fdc != nullptr) != hadController ||
                             memory.expansionBlockCount != blocksBefore;
    return change;
}

bool Machine::applyRomSet(const RomSet& set)
{
    ConfigChange change;
    return applyRomSet(set, change);
}

bool Machine::applyRomSet(const RomSet& set, ConfigChange& change)
{
    std::vector<std::string> unloaded;
    MachineConfig config = romSetConfig(set, romFolder, unloaded);
    for (const std::string& path : unloaded)
        reportRomNotLoaded(path);
    change = applyConfig(std::move(config));
    return unloaded.empty();
}

bool Machine::selectRomSet(uint8_t index)
{
    ConfigChange change;
    return selectRomSet(index, change);
}

bool Machine::selectRomSet(uint8_t index, ConfigChange& change)
{
    return index < ROM_SET_COUNT && applyRomSet(ROM_SETS[index], change);
}

bool Machine::loadConfig(const std::string& path)
{
    ConfigProblem problem;
    ConfigChange change;
    if (loadConfig(path, problem, change))
        return true;
    std::cerr << "Machine config not loaded: " << path << " (" << problem.reason << ")" << std::endl;
    return false;
}

bool Machine::loadConfig(const std::string& path, ConfigProblem& problem, ConfigChange& change)
{
    MachineConfig config;
    if (!readConfigFile(path, *this, config, problem))
        return false;
    change = applyConfig(std::move(config));
    return true;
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
    MachineConfig config;
    ConfigProblem refusal;
    if (!readConfigSettings(settings, *this, config, refusal)) {
        problem = refusal.reason;
        return false;
    }
    std::error_code error;
    if (settings.save(path, error))
        return true;
    problem = error.message();
    return false;
}

void Machine::run(uint64_t micros)
{
    // What changed between runs (a tape inserted, say) is heard at once.
    devices.quiet = 0;
    cpu.runUntil(cpu.elapsedMicros + micros);
    settle();
}
