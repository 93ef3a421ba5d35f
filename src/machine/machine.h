// The whole emulated CPC: the chips, wired once, and what configures them.
//
// The Machine owns every chip and connects them: the Z80 reaches memory
// through Memory and ports through the device bus, which lists the CRTC, the
// Gate Array and the PPI in that order, and the FDC after them on the models
// with a disk interface. The CRTC's tick drives the Gate Array's video side
// and the Monitor, and the bus lets the CRTC defer the plain microseconds
// (see CRTC), so stepping the CPU leaves the video up to 64 microseconds
// behind until the next settle(); the PPI's tick drives the cassette deck.
//
// Three models: the CPC 464 (no disk interface, 64 KB), the CPC 664 (disk
// interface) and the CPC 6128 (disk interface and one 64 KB expansion block).
// One routine, applyConfig, sets the machine up from a configuration
// (model, disk controller, RAM, monitor, ROM slots; see MachineConfig): a
// ROM set gives the model its firmware from the ROM folder, a machine
// configuration file (".cpc", key=value lines) restores what another saved,
// the dialogs change their part. The disk controller follows the model: a
// CPC 464 has none, and its disks are ejected. Nothing resets the machine:
// the caller decides.
//
// A ROM set's file that is missing or not a ROM image empties its slot and
// makes the call fail with a console line naming the file. A configuration
// file is read, its ROM images loaded, and checked before anything changes,
// and refused whole (see MachineConfig); a configuration that loading would
// refuse is never saved.
#pragma once

#include "machine/crtc.h"
#include "machine/gate_array.h"
#include "machine/io_device.h"
#include "machine/keyboard_matrix.h"
#include "machine/machine_config.h"
#include "machine/memory.h"
#include "machine/monitor.h"
#include "machine/ppi.h"
#include "machine/psg.h"
#include "machine/rom_set.h"
#include "machine/settings_file.h"
#include "machine/z80.h"
#include "storage/disk_drive.h"
#include "storage/fdc.h"
#include "storage/tape_deck.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class Machine {
public:
    static constexpr uint8_t DRIVE_COUNT = 4;

    int32_t model = CPC6128;
    DeviceList devices;
    Memory memory;
    Z80 cpu;
    Monitor monitor;
    GateArray gateArray;
    CRTC crtc;
    KeyboardMatrix keyboard;
    PSG psg;
    TapeDeck tapeDeck;
    PPI ppi;
    std::unique_ptr<FDC> fdc;
    std::unique_ptr<DiskDrive> drives[DRIVE_COUNT];
    // Folder of the ROM files that the ROM sets name.
    std::string romFolder = "roms";

    Machine();
    ~Machine();
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    void addDevice(IO_Device* device);
    void removeDevice(IO_Device* device);
    // Power-on state of the CPU, the RAM and every chip on the bus; the
    // configuration, keyboard, tape and disks stay.
    void reset();
    void createDiskController();
    // Sets the parts the configuration gives, the disk controller as the
    // model has it; says what changed.
    ConfigChange applyConfig(MachineConfig config);
    // False when one of the set's ROM files could not be loaded. The second
    // forms say what changed.
    bool applyRomSet(const RomSet& set);
    bool applyRomSet(const RomSet& set, ConfigChange& change);
    bool selectRomSet(uint8_t index);
    bool selectRomSet(uint8_t index, ConfigChange& change);
    // False, with nothing changed, when the file is refused (see
    // MachineConfig). The first form says why on the console, the second
    // gives the problem and what changed.
    bool loadConfig(const std::string& path);
    bool loadConfig(const std::string& path, ConfigProblem& problem, ConfigChange& change);
    // The configuration as its file holds it.
    SettingsFile configSettings() const;
    // False, with the file as it was, when it cannot be written, or when
    // loadConfig would refuse what it would hold: no lower ROM loaded, a ROM
    // file no longer there, a machine that could not work, a file name the
    // file cannot keep. The second form gives the reason.
    bool saveConfig(const std::string& path) const;
    bool saveConfig(const std::string& path, std::string& problem) const;
    // Runs instructions until at least the given emulated microseconds
    // passed, then settles.
    void run(uint64_t micros);
    // Runs the video time the CRTC still owes: after stepping the CPU
    // directly, call it before looking at or changing the chips.
    void settle() { crtc.settle(); }

private:
    // Time for a bus that lists this Machine's own chips in their order.
    static void tickBaseBus(void* machine, uint8_t micros);
    static void tickDiskBus(void* machine, uint8_t micros);
    void chooseBusTicker();
    void removeDiskController();
};

// The one machine of the program, published by the program entry.
extern Machine* MACHINE;
