/*
 * Turns a settings file or a ROM set into a MachineConfig, loading every ROM image it names, and
 * refuses the whole configuration before anything is applied. readConfigSettings works in a fixed
 * order: it parses and range-checks the numeric keys, refuses a file with no known key, and loads
 * each ROM key, collecting every failure. It then fills a missing ram value from the model and
 * hands over to checkWorkable. That check judges the machine as it would be once applied, using
 * the Machine's current parts wherever the configuration leaves one out. romSetConfig builds the
 * same structure from a ROM set but empties a failed slot instead of refusing.
 */
#include "machine/machine_config.h"

#include "machine/machine.h"
#include "machine/string_utils.h"
#include "machine/whole_file.h"

#include <charconv>
#include <filesystem>
#include <limits>
#include <string_view>

namespace {

constexpr int MONITOR_TYPES = 4;

// Why the value of the key is refused; empty when the key is absent or its
// value is a whole decimal number within [low, high], which out then holds.
std::string readInt(const SettingsFile& settings, const char* key, int low, int high, std::optional<int32_t>& out)
{
    const auto entry = settings.values.find(key);
    if (entry == settings.values.end())
        return {};
    std::string_view text = entry->second;
    // from_chars takes a minus but no plus.
    if (text.starts_with('+') && !text.starts_with("+-"))
        text.remove_prefix(1);
    int value = 0;
    // A leading "+-" is kept, so from_chars stops at the plus and the value is refused as not a
    // number rather than read as negative. Overflow is tested before leftover text, so
    // "99999999999" gets the range message, not the number message.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error == std::errc::result_out_of_range)
        return std::string("value of ") + key + " out of range";
    if (error != std::errc() || end != text.data() + text.size())
        return std::string("not a number for ") + key;
    // The range is checked only after the whole text parsed, and out is left untouched on every
    // refusal.
    if (value < low || value > high)
        return std::string("value of ") + key + " out of range";
    out = value;
    return {};
}

std::string readNumbers(const SettingsFile& settings, MachineConfig& config)
{
    constexpr int LOWEST = std::numeric_limits<int>::min();
    constexpr int HIGHEST = std::numeric_limits<int>::max();
    std::optional<int32_t> blocks, scanlines;
    // The initializer list is built whole before the loop runs, so all five keys are parsed; only
    // the first problem in this listed order is reported.
    for (const std::string& problem :
         {readInt(settings, "cpc_type", CPC464, CPC6128, config.model),
          readInt(settings, "monitor_palette1", 0, MONITOR_TYPES - 1, config.paletteType),
          readInt(settings, "monitor_palette2", LOWEST, HIGHEST, config.paletteVariant),
          readInt(settings, "monitor_scanlines", LOWEST, HIGHEST, scanlines),
          readInt(settings, "ram", 0, Memory::MAX_EXPANSION_BLOCKS, blocks)})
        if (!problem.empty())
            return problem;
    // Any int is accepted for the variant and then masked to 0-3: 6 becomes 2, and -1 becomes 3.
    if (config.paletteVariant)
        config.paletteVariant = *config.paletteVariant & 3;
    if (scanlines)
        config.scanlines = *scanlines != 0;
    // blocks was range-checked against MAX_EXPANSION_BLOCKS, so the narrowing cast keeps its
    // value.
    if (blocks)
        config.expansionBlocks = static_cast<uint8_t>(*blocks);
    return {};
}

std::optional<std::string> readString(const SettingsFile& settings, const std::string& key)
{
    const auto entry = settings.values.find(key);
    if (entry == settings.values.end())
        return std::nullopt;
    return entry->second;
}

// A ROM file that did not load, with the reason.
struct UnloadedRom {
    std::string path;
    std::string why;
};

// The slot's content for the file named: empty for an empty name.
std::optional<RomImage> loadNamedRom(const std::optional<std::string>& path, std::vector<UnloadedRom>& unloaded)
{
    // Three outcomes: an absent key gives nullopt and leaves the slot as it is, an empty value
    // gives an empty RomImage that empties the slot, and a failed load gives nullopt plus an entry
    // in unloaded.
    if (!path)
        return std::nullopt;
    if (path->empty())
        return RomImage{};
    std::string why;
    std::optional<RomImage> rom = readRom(*path, why);
    if (!rom)
        unloaded.push_back({*path, why});
    return rom;
}

// The brief form names each file by its last path part alone; the full form gives the path with
// its reason, e.g. "roms/OS.rom: empty".
std::string unloadedRomsProblem(const std::vector<UnloadedRom>& unloaded, bool brief)
{
    std::vector<std::string> named;
    for (const UnloadedRom& rom : unloaded)
        named.push_back(brief ? std::filesystem::path(rom.path).filename().string() : rom.path + ": " + rom.why);
    return romsNotLoaded(named);
}

// The image a slot holds once the configuration is applied.
const uint8_t* imageAfter(const std::optional<RomImage>& rom, const uint8_t* current)
{
    return rom ? rom->bytes.get() : current;
}

// Why the machine the configuration leaves could not work, if it could not.
void checkWorkable(const MachineConfig& config, const Machine& machine, const SettingsFile& settings,
                   ConfigProblem& problem)
{
    // "empty value for lower_rom" when the key is present with nothing in it, "no lower_rom" when
    // the key is absent.
    const auto missing = [&](const std::string& key) {
        problem.reason = problem.brief = (settings.values.count(key) ? "empty value for " : "no ") + key;
    };
    // A slot the configuration sets replaces the current image, and an empty RomImage gives null
    // here, so "lower_rom=" is caught even when a lower ROM is loaded now.
    if (!imageAfter(config.lowerRom, machine.memory.lowerRom))
        return missing("lower_rom");
    if (!imageAfter(config.upperRoms[BASIC_ROM_SLOT], machine.memory.upperRoms[BASIC_ROM_SLOT]))
        return missing(upperRomKey(BASIC_ROM_SLOT));
    // Without cpc_type the machine's current model decides whether disc ROMs are allowed.
    if (hasDiskInterface(config.model.value_or(machine.model)))
        return;
    // Every slot is checked, including those the file leaves alone, since a disc ROM already
    // installed would stay on a CPC 464.
    for (int slot = 0; slot < Memory::UPPER_ROM_SLOTS; ++slot)
        if (isDiscRom(imageAfter(config.upperRoms[slot], machine.memory.upperRoms[slot]))) {
            problem.reason = upperRomKey(slot) + " is a disc ROM, and " + NO_DISK_DRIVE;
            problem.brief = "disc ROM without a disk drive";
            return;
        }
}

// Sets both texts and returns false, so a caller can refuse with one return statement.
bool refused(ConfigProblem& problem, const std::string& reason)
{
    problem.reason = problem.brief = reason;
    return false;
}

// Numeric keys are judged by their parsed values, ROM keys by their presence alone, since no image
// has been loaded yet.
bool holdsAnyKey(const MachineConfig& config, const SettingsFile& settings)
{
    if (config.model || config.expansionBlocks || config.paletteType || config.paletteVariant || config.scanlines ||
        settings.values.count("lower_rom"))
        return true;
    for (int slot = 0; slot < Memory::UPPER_ROM_SLOTS; ++slot)
        if (settings.values.count(upperRomKey(slot)))
            return true;
    return false;
}

} // namespace

std::string upperRomKey(int slot) { return "upper_rom." + std::to_string(slot); }

std::string romsNotLoaded(const std::vector<std::string>& named)
{
    return (named.size() == 1 ? "cannot load ROM image " : "cannot load ROM images ") + joined(named, ", ");
}

std::optional<RomImage> readRom(const std::string& path, std::string& problem)
{
    RomImage rom;
    rom.bytes.reset(loadRomImage(path, problem));
    if (!rom.bytes)
        return std::nullopt;
    rom.path = path;
    return rom;
}

bool readConfigFile(const std::string& path, const Machine& machine, MachineConfig& config, ConfigProblem& problem)
{
    SettingsFile settings;
    std::error_code error;
    if (!settings.load(path, error))
        return refused(problem, readProblem(error, SettingsFile::MAX_BYTES));
    return readConfigSettings(settings, machine, config, problem);
}

bool readConfigSettings(const SettingsFile& settings, const Machine& machine, MachineConfig& config,
                        ConfigProblem& problem)
{
    // Both outputs are reset first, so nothing from an earlier call leaks into this one.
    problem = {};
    config = {};
    if (const std::string numbers = readNumbers(settings, config); !numbers.empty())
        return refused(problem, numbers);
    if (!holdsAnyKey(config, settings))
        return refused(problem, "no configuration key");

    std::vector<UnloadedRom> unloaded;
    // The whole machine: a slot the file does not name is empty.
    const auto load = [&](const std::string& key, std::optional<RomImage>& slot) {
        slot = loadNamedRom(readString(settings, key), unloaded);
        // With cpc_type given, an absent ROM key becomes an empty RomImage, so applying the
        // configuration empties that slot.
        if (config.model && !settings.values.count(key))
            slot.emplace();
    };
    load("lower_rom", config.lowerRom);
    for (int slot = 0; slot < Memory::UPPER_ROM_SLOTS; ++slot)
        load(upperRomKey(slot), config.upperRoms[slot]);
    // Every ROM key is loaded before this test, so one refusal names all the files that failed
    // together.
    if (!unloaded.empty()) {
        for (const UnloadedRom& rom : unloaded)
            problem.unloadedRoms.push_back(rom.path);
        problem.reason = unloadedRomsProblem(unloaded, false);
        problem.brief = unloadedRomsProblem(unloaded, true);
        return false;
    }
    // An explicit ram value wins; otherwise the named model brings its built-in blocks, e.g. one
    // for the CPC 6128.
    if (config.model && !config.expansionBlocks)
        config.expansionBlocks = builtInExpansionBlocks(*config.model);
    checkWorkable(config, machine, settings, problem);
    // checkWorkable writes a reason only when it finds a problem.
    return problem.reason.empty();
}

MachineConfig romSetConfig(const RomSet& set, const std::string& romFolder, std::vector<std::string>& unloaded)
{
    MachineConfig config;
    config.model = set.model;
    config.expansionBlocks = builtInExpansionBlocks(set.model);
    // A failed load still yields an empty RomImage, so the slot is emptied rather than keeping its
    // old image, and the full path goes into unloaded.
    const auto load = [&](std::string_view file) {
        if (file.empty())
            return RomImage{};
        const std::string path = romFolder + "/" + std::string(file);
        std::string why;
        std::optional<RomImage> rom = readRom(path, why);
        if (!rom)
            unloaded.push_back(path);
        return rom ? std::move(*rom) : RomImage{};
    };
    config.lowerRom = load(set.osRom);
    // Only the BASIC and disc slots get a file name; every other slot gets an empty view and
    // therefore an empty image.
    for (uint8_t slot = 0; slot < Memory::UPPER_ROM_SLOTS; ++slot)
        config.upperRoms[slot] = load(slot == BASIC_ROM_SLOT ? set.basicRom
                                      : slot == DISC_ROM_SLOT ? set.discRom
                                                              : std::string_view());
    return config;
}

// An upper ROM starts with its type (1 for a background ROM), its version
// and the address (at &C000 on) of its command names, each name's last
// character with bit 7 set, the list ended by a zero byte.
bool isDiscRom(const uint8_t* image)
{
    constexpr uint8_t BACKGROUND_ROM = 1;
    constexpr uint16_t ROM_BASE = 0xC000;
    // Bit 7 of the type byte is masked off before the comparison. Bytes 4 and 5 are the
    // little-endian table address: C0 10 stored as 0x10, 0xC0 gives &C010, which is offset 0x10
    // into the image.
    if (!image || (image[0] & 0x7F) != BACKGROUND_ROM)
        return false;
    const uint16_t names = static_cast<uint16_t>(image[4] | image[5] << 8);
    if (names < ROM_BASE)
        return false;
    std::string name;
    // The loop ends at the zero byte or at the end of the page, so an unterminated table cannot
    // read past the image. A name whose last character lacks bit 7 is never compared.
    for (uint32_t at = names - ROM_BASE; at < Memory::PAGE_SIZE && image[at] != 0; ++at) {
        name += static_cast<char>(image[at] & 0x7F);
        if (image[at] & 0x80) {
            if (name == "DISC")
                return true;
            name.clear();
        }
    }
    return false;
}
