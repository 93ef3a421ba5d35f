// A machine configuration: what a configuration file (".cpc"), a ROM set or
// a dialog sets, read and checked whole before Machine::applyConfig changes
// anything of the machine.
//
// A configuration file holds key=value lines: cpc_type (0 CPC 464, 1 CPC
// 664, 2 CPC 6128), ram (64 KB expansion blocks, 0 to 8), monitor_palette1
// (monitor type, 0 to 3), monitor_palette2 (its variant, taken & 3),
// monitor_scanlines (0 off, else on), lower_rom and upper_rom.0 to
// upper_rom.31 (ROM image files; an empty value empties the slot). A number
// is a whole value: "2xyz" is refused, not read as 2.
//
// A file that names the model describes the whole machine: a ROM slot it
// does not name is empty, its RAM is the model's own unless ram gives
// another, and the disk controller is there exactly when the model has one.
// A file without cpc_type changes the parts it names on the machine as it
// is. Monitor keys left out leave the monitor as it is.
//
// Reading a file loads every ROM image it names first; the file is refused,
// with the reason, when a value is bad, a ROM image does not load, or the
// machine it leaves could not work: no lower ROM, no ROM in upper slot 0
// (BASIC, which the firmware starts), or a disc ROM on the CPC 464, whose
// first disc command hangs without a disk controller.
#pragma once

#include "machine/memory.h"
#include "machine/rom_set.h"
#include "machine/settings_file.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Machine;

// Why a CPC 464 takes neither disks nor a disc ROM.
inline constexpr const char* NO_DISK_DRIVE = "the CPC 464 has no disk drive";

// A slot's content: a ROM image read whole and the file it came from, or
// neither for an empty slot.
struct RomImage {
    std::string path;
    std::unique_ptr<uint8_t[]> bytes;
};

// The file's ROM image; none, with the reason, when it is not one.
std::optional<RomImage> readRom(const std::string& path, std::string& problem);

// What a configuration sets; what it leaves out stays as the machine has it.
struct MachineConfig {
    std::optional<int32_t> model;
    std::optional<uint8_t> expansionBlocks;
    std::optional<int32_t> paletteType;
    std::optional<int32_t> paletteVariant;
    std::optional<bool> scanlines;
    std::optional<RomImage> lowerRom;
    std::optional<RomImage> upperRoms[Memory::UPPER_ROM_SLOTS];
};

// Why a configuration is refused: in full for the console, briefly (ROM
// files by their names alone) for a notice, and the ROM files named that did
// not load, as named.
struct ConfigProblem {
    std::string reason;
    std::string brief;
    std::vector<std::string> unloadedRoms;
};

struct EjectedDisk {
    uint8_t unit;
    std::string path;
};

// What applying a configuration did: whether the hardware a program runs on
// (model, disk controller, RAM, a ROM's file or bytes) changed, and the
// disks taken out with the drives of a model that has none.
struct ConfigChange {
    bool hardwareChanged = false;
    std::vector<EjectedDisk> ejectedDisks;
};

// The configuration a file holds, with its ROM images loaded, as it would
// leave the machine; false, with the problem, when it is refused.
bool readConfigFile(const std::string& path, const Machine& machine, MachineConfig& config, ConfigProblem& problem);
bool readConfigSettings(const SettingsFile& settings, const Machine& machine, MachineConfig& config,
                        ConfigProblem& problem);

// The ROM set's configuration from the ROM folder: its model with that
// model's own RAM, the OS as the lower ROM, BASIC in slot 0, the disc ROM in
// slot 7, every other slot empty. A file that does not load leaves its slot
// empty and is named in unloaded.
MachineConfig romSetConfig(const RomSet& set, const std::string& romFolder, std::vector<std::string>& unloaded);

// The key of an upper ROM slot: "upper_rom.7".
std::string upperRomKey(int slot);

// Why ROM files are refused, as "cannot load ROM image roms/OS.rom".
std::string romsNotLoaded(const std::vector<std::string>& named);

// A background ROM whose commands include DISC: it drives a disk controller.
bool isDiscRom(const uint8_t* image);
