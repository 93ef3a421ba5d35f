/*
 * Exercises the emulated machine as a whole: how its device bus hands out microseconds, what
 * selecting each ROM set builds, what reset keeps, and how configuration files are saved and
 * loaded. Comparisons rest on a Configuration snapshot of the settings a file describes, taken
 * before and after an operation. Many tests start from a machine whose ROM folder points at the
 * shared ROMs, select a ROM set, and only then run or load. The failure cases check that the
 * machine and any existing file stay as they were, and that the reason reaches the console or a
 * problem string.
 */
#include "machine/machine.h"

#include "support/access_rights_enforced.h"
#include "support/booted_machine.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

namespace {

// Only the folder is set here: no ROM is loaded until selectRomSet or loadConfig reads images from
// it.
std::unique_ptr<Machine> machineWithSharedRoms()
{
    auto machine = std::make_unique<Machine>();
    machine->romFolder = sharedRomFolder();
    return machine;
}

// What a configuration file describes, for comparing two machines.
struct Configuration {
    int32_t model;
    // Counted in blocks, as set by setExpansionBlocks and by the ram key.
    uint8_t expansionBlocks;
    int32_t paletteType;
    uint8_t paletteVariant;
    bool scanlines;
    // Only the presence of the controller is kept, so two machines compare equal whatever disks
    // their drives hold.
    bool diskController;
    std::string lowerRom;
    // Compared as file names only. An empty string stands for an empty slot, as
    // EveryRomSetConfiguresItsModel expects.
    std::string upperRoms[Memory::UPPER_ROM_SLOTS];

    explicit Configuration(const Machine& m)
        : model(m.model), expansionBlocks(m.memory.expansionBlockCount), paletteType(m.monitor.paletteType),
          paletteVariant(m.monitor.paletteVariant), scanlines(m.monitor.scanlines), diskController(m.fdc != nullptr),
          lowerRom(m.memory.lowerRomFile)
    {
        std::copy(std::begin(m.memory.upperRomFiles), std::end(m.memory.upperRomFiles), upperRoms);
    }

    // Every field takes part, so a stray ROM in any slot or a changed palette variant makes two
    // snapshots differ.
    bool operator==(const Configuration& other) const
    {
        return model == other.model && expansionBlocks == other.expansionBlocks && paletteType == other.paletteType &&
               paletteVariant == other.paletteVariant && scanlines == other.scanlines &&
               diskController == other.diskController && lowerRom == other.lowerRom &&
               std::equal(std::begin(upperRoms), std::end(upperRoms), std::begin(other.upperRoms));
    }
};

// Whether this process holds the file open.
bool fileIsOpen(const std::string& path)
{
    // canonical throws if the file is gone, so callers only ask about a path that still exists.
    const auto target = std::filesystem::canonical(path);
    // Each entry of the process's descriptor folder is a symbolic link to what that descriptor has
    // open; this is specific to Linux.
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        // The non-throwing overload turns an entry that cannot be read into an empty path, which
        // never equals the canonical target.
        if (std::filesystem::read_symlink(fd.path(), error) == target)
            return true;
    }
    return false;
}

// Counts the microseconds it receives.
struct MicrosecondCounter final : IO_Device {
    uint64_t micros = 0;
    bool out(uint16_t, uint8_t) override { return false; }
    bool in(uint16_t, uint8_t&) override { return false; }
    void reset() override {}
    // tick and tickMany both add to the same counter, so the total is right however the bus
    // batches the microseconds it delivers.
    void tick() override { ++micros; }
    void tickMany(uint8_t count) override { micros += count; }
};

} // namespace

TEST(Machine, EveryDeviceOnItsBusReceivesEveryMicrosecond)
{
    auto machine = machineWithSharedRoms();
    ASSERT_TRUE(machine->selectRomSet(DEFAULT_ROM_SET));
    machine->reset();
    // One device goes through the Machine's addDevice and the other straight into the bus list.
    // The test shows that both routes are ticked.
    MicrosecondCounter added, listedFromOutside;
    machine->addDevice(&added);
    machine->run(200'000);
    const uint64_t listedAt = machine->cpu.elapsedMicros;
    // Listed only after 200'000 microseconds have run, so it must receive just the time that
    // follows listedAt.
    machine->devices.add(&listedFromOutside);
    machine->run(200'000);
    EXPECT_EQ(added.micros, machine->cpu.elapsedMicros);
    EXPECT_EQ(listedFromOutside.micros, machine->cpu.elapsedMicros - listedAt);
}

// The Machine ticks its own chips directly; the bus's device by device
// ticking must give the same machine, through the boot and a disc catalogue.
TEST(Machine, ItsChipsRunAlikeTickedDirectlyOrThroughTheBus)
{
    // Two machines booted alike; only the way their buses tick differs.
    std::unique_ptr<Machine> machines[2];
    for (int i = 0; i < 2; ++i) {
        machines[i] = bootMachine(DEFAULT_ROM_SET, 0);
        // The booted bus holds a direct ticker for the Machine's own chips; the test needs it
        // present before clearing it on one machine.
        ASSERT_NE(machines[i]->devices.ticker, nullptr);
        // Each machine gets its own copy of the disk, so the drives never share a file.
        const std::string disk = tempPath("machine-ticks-" + std::to_string(i) + ".dsk");
        std::filesystem::copy_file(ZARVO_SHARED_DIR "/software/backtro.dsk", disk,
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(machines[i]->drives[0]->insert(disk));
    }
    Machine& direct = *machines[0];
    Machine& listed = *machines[1];
    // With no ticker, the second machine's bus ticks its devices one by one from its list.
    listed.devices.ticker = nullptr;
    // Both follow the same schedule: three seconds of boot, the typed command, then two seconds
    // for the catalogue.
    for (Machine* machine : {&direct, &listed}) {
        machine->run(3'000'000);
        typeText(*machine, "cat\n");
        machine->run(2'000'000);
    }
    // "K free" appears only once the catalogue has been read from the disc, so the run reached the
    // disk controller.
    EXPECT_NE(screenText(listed).find("K free"), std::string::npos) << screenText(listed);
    EXPECT_EQ(listed.cpu.elapsedMicros, direct.cpu.elapsedMicros);
    EXPECT_EQ(listed.cpu.PC, direct.cpu.PC);
    EXPECT_EQ(listed.crtc.characterCounter, direct.crtc.characterCounter);
    EXPECT_EQ(listed.crtc.rowCounter, direct.crtc.rowCounter);
    EXPECT_EQ(listed.gateArray.lineCounter, direct.gateArray.lineCounter);
    EXPECT_EQ(listed.monitor.beamY, direct.monitor.beamY);
    EXPECT_EQ(listed.fdc->rqm, direct.fdc->rqm);
    EXPECT_EQ(listed.fdc->pacing, direct.fdc->pacing);
    // All four base RAM pages must match byte for byte, not only the chip counters above.
    for (uint8_t q = 0; q < 4; ++q)
        EXPECT_EQ(std::memcmp(listed.memory.basePages[q], direct.memory.basePages[q], Memory::PAGE_SIZE), 0);
}

TEST(Machine, EveryRomSetConfiguresItsModel)
{
    for (uint8_t index = 0; index < ROM_SET_COUNT; ++index) {
        const RomSet& set = ROM_SETS[index];
        SCOPED_TRACE(std::string(set.name));
        // Start from a machine of the other kind, with a stray ROM in slot 3.
        auto machine = machineWithSharedRoms();
        // ROM set 0 is a CPC 464, so each set is reached from a machine of the other kind and must
        // undo the drives, RAM and ROMs of it.
        ASSERT_TRUE(machine->selectRomSet(set.model == CPC464 ? DEFAULT_ROM_SET : 0));
        ASSERT_TRUE(setRomSlot(machine->memory.upperRoms[3], machine->memory.upperRomFiles[3],
                               sharedRomFolder() + "/AMSDOS.rom"));

        ASSERT_TRUE(machine->selectRomSet(index));
        const bool disk = set.model != CPC464;
        EXPECT_EQ(machine->model, set.model);
        EXPECT_EQ(machine->fdc != nullptr, disk);
        // The disk controller adds one device to the bus: four with it, three without.
        EXPECT_EQ(machine->devices.count, disk ? 4 : 3);
        for (const auto& drive : machine->drives)
            EXPECT_EQ(drive != nullptr, disk);
        EXPECT_EQ(machine->memory.expansionBlockCount, set.model == CPC6128 ? 1 : 0);
        EXPECT_EQ(machine->memory.lowerRomFile, sharedRomFolder() + "/" + std::string(set.osRom));
        // Every slot other than BASIC and, on disk models, the disc ROM must end up empty; this
        // also clears the stray ROM put in slot 3.
        for (uint8_t slot = 0; slot < Memory::UPPER_ROM_SLOTS; ++slot) {
            std::string want;
            if (slot == BASIC_ROM_SLOT)
                want = sharedRomFolder() + "/" + std::string(set.basicRom);
            if (slot == DISC_ROM_SLOT && disk)
                want = sharedRomFolder() + "/" + std::string(set.discRom);
            EXPECT_EQ(machine->memory.upperRomFiles[slot], want) << "slot " << int(slot);
            EXPECT_EQ(machine->memory.upperRoms[slot] != nullptr, !want.empty()) << "slot " << int(slot);
        }
    }
}

TEST(Machine, RepeatedRomSetsKeepOneExpansionBlockAtMost)
{
    auto machine = machineWithSharedRoms();
    // Set 5 has one expansion block; selecting it again must not add a second.
    ASSERT_TRUE(machine->selectRomSet(5));
    ASSERT_TRUE(machine->selectRomSet(5));
    EXPECT_EQ(machine->memory.expansionBlockCount, 1);
    // Set 4 has no expansion RAM, so its model's RAM replaces the block rather than keeping it.
    ASSERT_TRUE(machine->selectRomSet(4));
    EXPECT_EQ(machine->memory.expansionBlockCount, 0);
}

TEST(Machine, CpcFourSixFourSetRemovesTheControllerAndItsDisk)
{
    const std::string disk = tempPath("machine-disk.dsk");
    std::filesystem::copy_file(ZARVO_SHARED_DIR "/software/backtro.dsk", disk,
                               std::filesystem::copy_options::overwrite_existing);
    auto machine = machineWithSharedRoms();
    ASSERT_TRUE(machine->selectRomSet(5));
    ASSERT_TRUE(machine->drives[0]->insert(disk));
    // Checked first, so the later check shows that dropping the drives closed the file rather than
    // that it was never open.
    ASSERT_TRUE(fileIsOpen(disk));
    ASSERT_TRUE(machine->selectRomSet(0));
    EXPECT_EQ(machine->fdc, nullptr);
    EXPECT_EQ(machine->drives[0], nullptr);
    EXPECT_EQ(machine->devices.count, 3);
    EXPECT_FALSE(fileIsOpen(disk));
}

TEST(Machine, MissingRomFileFailsAndNamesTheFile)
{
    const std::string folder = tempPath("machine-empty-roms");
    std::filesystem::create_directories(folder);
    Machine machine;
    machine.romFolder = folder;
    ::testing::internal::CaptureStderr();
    // The folder is empty, so set 5 cannot load its OS or its disc ROM.
    EXPECT_FALSE(machine.selectRomSet(5));
    const std::string console = ::testing::internal::GetCapturedStderr();
    // Both missing files are named, so loading reports every missing image rather than stopping at
    // the first.
    EXPECT_NE(console.find(folder + "/OS_6128_UK.rom"), std::string::npos) << console;
    EXPECT_NE(console.find(folder + "/AMSDOS.rom"), std::string::npos) << console;
    // The failed selection leaves no half-loaded lower ROM behind, neither image nor file name.
    EXPECT_EQ(machine.memory.lowerRom, nullptr);
    EXPECT_TRUE(machine.memory.lowerRomFile.empty());
}

TEST(Machine, ResetClearsRamButKeepsTheConfiguration)
{
    auto machine = machineWithSharedRoms();
    ASSERT_TRUE(machine->selectRomSet(5));
    machine->reset();
    machine->run(100'000);
    // A non-default palette type, so the snapshot checks that reset keeps monitor settings as well
    // as ROMs.
    machine->monitor.paletteType = 2;
    const Configuration before(*machine);
    // A byte in expansion RAM, which reset must clear along with the base pages.
    machine->memory.extraPages[3][100] = 0x55;
    machine->reset();
    EXPECT_TRUE(Configuration(*machine) == before);
    // Reset restarts the processor from address 0.
    EXPECT_EQ(machine->cpu.PC, 0);
    for (uint8_t q = 0; q < 4; ++q)
        for (uint32_t i = 0; i < Memory::PAGE_SIZE; ++i)
            ASSERT_EQ(machine->memory.basePages[q][i], 0) << "page " << int(q) << " byte " << i;
    EXPECT_EQ(machine->memory.extraPages[3][100], 0);
    uint8_t value = 0;
    // Read through the memory map, so the banked view at 0x4000 also shows cleared RAM.
    machine->memory.read(0x4000, value);
    EXPECT_EQ(value, 0);
}

TEST(MachineConfig, SaveThenLoadGivesTheSameMachine)
{
    auto saved = machineWithSharedRoms();
    ASSERT_TRUE(saved->selectRomSet(6));
    // Three expansion blocks differ from what set 6 selects, so the ram key really has to be saved
    // and read back.
    saved->memory.setExpansionBlocks(3);
    saved->monitor.paletteType = 3;
    saved->monitor.paletteVariant = 1;
    saved->monitor.scanlines = false;
    // The palette table is rebuilt from the new type and variant, because the loaded machine's
    // table is compared with it byte for byte.
    saved->monitor.buildPalette();
    const std::string path = tempPath("round-trip.cpc");
    ASSERT_TRUE(saved->saveConfig(path));

    Machine loaded;
    ASSERT_TRUE(loaded.loadConfig(path));
    EXPECT_TRUE(Configuration(loaded) == Configuration(*saved));
    // Four devices: the loaded machine got the disk controller that the saved configuration
    // implies.
    EXPECT_EQ(loaded.devices.count, 4);
    EXPECT_EQ(0, std::memcmp(loaded.monitor.palette, saved->monitor.palette, sizeof loaded.monitor.palette));
    // The same lower ROM file was loaded, so the images agree byte for byte.
    EXPECT_EQ(0, std::memcmp(loaded.memory.lowerRom, saved->memory.lowerRom, Memory::PAGE_SIZE));
}

TEST(MachineConfig, SaveFailsWhenTheFileCannotBeWritten)
{
    Machine machine;
    // The folder does not exist, so the file cannot be created and saving must fail.
    EXPECT_FALSE(machine.saveConfig(tempPath("no-such-folder/last.cpc")));
}

// What the loading would refuse is never written: the file stays as it was.
TEST(MachineConfig, AConfigurationThatLoadingWouldRefuseIsNotSaved)
{
    const std::string folder = makeTempFolder("config-refused-save");
    const std::string os = sharedRomFolder() + "/OS_6128_UK.rom";
    // Copies the shared OS ROM under a chosen name, to give a readable image whose file name is
    // the thing under test.
    const auto copyOs = [&](const std::string& name) {
        const std::string path = folder + "/" + name;
        std::filesystem::copy_file(os, path, std::filesystem::copy_options::overwrite_existing);
        return path;
    };
    const struct {
        const char* what;
        std::function<void(Machine&)> make;
        std::string problem;
    } cases[] = {
        {"no lower ROM", [](Machine&) {}, "no lower ROM loaded"},
        {"an upper ROM file removed since it was loaded",
         [&](Machine& m) {
             const std::string rom = copyOs("upper.rom");
             ASSERT_TRUE(m.memory.loadLowerRom(os));
             ASSERT_TRUE(setRomSlot(m.memory.upperRoms[3], m.memory.upperRomFiles[3], rom));
             // Removed after loading, so the slot names a file that no longer exists when saving
             // checks it.
             std::filesystem::remove(rom);
         },
         "cannot load ROM image " + folder + "/upper.rom: no such file"},
        {"no BASIC in upper slot 0", [&](Machine& m) { ASSERT_TRUE(m.memory.loadLowerRom(os)); }, "no upper_rom.0"},
        {"a CPC 464 with the disc ROM, which it has no drive for",
         [](Machine& m) {
             m.romFolder = sharedRomFolder();
             ASSERT_TRUE(m.selectRomSet(0));
             ASSERT_TRUE(setRomSlot(m.memory.upperRoms[DISC_ROM_SLOT], m.memory.upperRomFiles[DISC_ROM_SLOT],
                                    sharedRomFolder() + "/AMSDOS.rom"));
         },
         "upper_rom.7 is a disc ROM, and the CPC 464 has no disk drive"},
        {"a ROM file name ending in a blank",
         [&](Machine& m) { ASSERT_TRUE(m.memory.loadLowerRom(copyOs("os.rom "))); },
         "file name of lower_rom ends in a blank or holds a line break"},
        {"a ROM file name holding a line feed",
         [&](Machine& m) {
             ASSERT_TRUE(m.memory.loadLowerRom(os));
             ASSERT_TRUE(setRomSlot(m.memory.upperRoms[5], m.memory.upperRomFiles[5], copyOs("up\nper.rom")));
         },
         "file name of upper_rom.5 ends in a blank or holds a line break"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Machine machine;
        c.make(machine);
        // The same path is rewritten for each case with a small valid file, which a refused save
        // must leave untouched.
        const std::string path = writeTempText("kept.cpc", "cpc_type=0\n");
        std::string problem;
        // The problem string must match exactly, so these are the reasons saving checks for.
        EXPECT_FALSE(machine.saveConfig(path, problem));
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(readFileText(path), "cpc_type=0\n");
    }
}

// A file without cpc_type changes the parts it names on the machine as it is.
TEST(MachineConfig, AFileWithoutTheModelChangesOnlyThePartsItNames)
{
    // A 6128 BASIC image that the 464 does not use, put in slot 5 to show that a single slot can
    // change.
    const std::string basic6128 = sharedRomFolder() + "/BASIC_6128_UK.rom";
    const struct {
        std::string text;
        uint8_t expansionBlocks;
        bool scanlines;
        std::string slot5;
    } cases[] = {
        {"ram=3\n", 3, true, ""},
        {"ram=8\n", 8, true, ""},
        {"monitor_scanlines=0\n", 0, false, ""},
        {"upper_rom.5=" + basic6128 + "\n", 0, true, basic6128},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto machine = machineWithSharedRoms();
        // Set 0 gives a CPC 464 without a disk controller, with BASIC in slot 0 and no expansion
        // RAM.
        ASSERT_TRUE(machine->selectRomSet(0));
        const std::string lowerRom = machine->memory.lowerRomFile;
        ASSERT_TRUE(machine->loadConfig(writeTempText("keys.cpc", c.text)));
        // With no cpc_type the model, disk controller, palette and ROMs not named stay as they
        // were; only the named key changes.
        EXPECT_EQ(machine->model, CPC464);
        EXPECT_EQ(machine->fdc, nullptr);
        EXPECT_EQ(machine->memory.expansionBlockCount, c.expansionBlocks);
        EXPECT_EQ(machine->monitor.scanlines, c.scanlines);
        EXPECT_EQ(machine->monitor.paletteType, 0);
        EXPECT_EQ(machine->memory.lowerRomFile, lowerRom);
        EXPECT_EQ(machine->memory.upperRomFiles[0], sharedRomFolder() + "/BASIC_464_UK.rom");
        EXPECT_EQ(machine->memory.upperRomFiles[5], c.slot5);
    }
}

// Whatever ran before, a file that names the model gives the machine that a
// fresh start from it gives: the same as the ROM set it was saved from, the
// disk controller with its drives exactly when the model has one, the disks
// of a machine that loses its drives ejected and said so.
TEST(MachineConfig, AFileThatNamesTheModelGivesTheMachineAFreshStartFromItGives)
{
    // One disk path is reused across all sets; it is only copied when the running machine has
    // drives.
    const std::string disk = tempPath("model-file-disk.dsk");
    for (uint8_t index = 0; index < ROM_SET_COUNT; ++index) {
        const RomSet& set = ROM_SETS[index];
        SCOPED_TRACE(std::string(set.name));
        auto saved = machineWithSharedRoms();
        ASSERT_TRUE(saved->selectRomSet(index));
        const std::string path = tempPath("model-file.cpc");
        ASSERT_TRUE(saved->saveConfig(path));

        // A machine of the other kind, with RAM added, a stray ROM and a disk.
        auto running = machineWithSharedRoms();
        // A 6128 target is loaded over set 0, and every other target over the default set, so the
        // running machine differs from the one saved.
        ASSERT_TRUE(running->selectRomSet(set.model == CPC6128 ? 0 : DEFAULT_ROM_SET));
        running->memory.setExpansionBlocks(4);
        ASSERT_TRUE(setRomSlot(running->memory.upperRoms[3], running->memory.upperRomFiles[3],
                               sharedRomFolder() + "/BASIC_664_UK.rom"));
        // Only a machine with a disk controller can hold a disk, so only then is there something
        // that could be ejected.
        if (running->fdc) {
            std::filesystem::copy_file(ZARVO_SHARED_DIR "/software/backtro.dsk", disk,
                                       std::filesystem::copy_options::overwrite_existing);
            ASSERT_TRUE(running->drives[0]->insert(disk));
        }
        ConfigProblem problem;
        ConfigChange change;
        // The overload with problem and change reports what loading did, which the checks below
        // read.
        ASSERT_TRUE(running->loadConfig(path, problem, change)) << problem.reason;

        Machine fresh;
        ASSERT_TRUE(fresh.loadConfig(path));
        // The loaded machine must equal both a fresh load of the same file and the machine the
        // file was saved from.
        EXPECT_TRUE(Configuration(*running) == Configuration(fresh));
        EXPECT_TRUE(Configuration(*running) == Configuration(*saved));
        EXPECT_EQ(running->devices.count, hasDiskInterface(set.model) ? 4 : 3);
        for (const auto& drive : running->drives)
            EXPECT_EQ(drive != nullptr, hasDiskInterface(set.model));
        EXPECT_TRUE(change.hardwareChanged);
        // Only a 464 target makes the running machine lose drives that held a disk. That disk is
        // reported with its unit and path, and the file is closed.
        if (set.model == CPC464) {
            ASSERT_EQ(change.ejectedDisks.size(), 1u);
            EXPECT_EQ(change.ejectedDisks[0].unit, 0);
            EXPECT_EQ(change.ejectedDisks[0].path, disk);
            EXPECT_FALSE(fileIsOpen(disk));
        } else {
            EXPECT_TRUE(change.ejectedDisks.empty());
        }
    }
}

TEST(MachineConfig, AModelFileWithoutRamGivesTheModelsOwnRam)
{
    for (uint8_t index : {uint8_t{0}, uint8_t{4}, DEFAULT_ROM_SET}) {
        const RomSet& set = ROM_SETS[index];
        SCOPED_TRACE(std::string(set.name));
        // Names the model and its ROMs but no ram key.
        const std::string text = "cpc_type=" + std::to_string(set.model) + "\nlower_rom=" + sharedRomFolder() + "/" +
                                 std::string(set.osRom) + "\nupper_rom.0=" + sharedRomFolder() + "/" +
                                 std::string(set.basicRom) + "\n";
        auto machine = machineWithSharedRoms();
        ASSERT_TRUE(machine->selectRomSet(DEFAULT_ROM_SET));
        // Four blocks are added before loading; the file must replace them with the model's own
        // expansion blocks.
        machine->memory.setExpansionBlocks(4);
        ASSERT_TRUE(machine->loadConfig(writeTempText("no-ram.cpc", text)));
        EXPECT_EQ(machine->memory.expansionBlockCount, builtInExpansionBlocks(set.model));
    }
}

// Refused whole, whatever the reason, with the reason on the console.
TEST(MachineConfig, BadValuesFailWithNothingChanged)
{
    const std::string notRom = writeTempText("empty.rom", "");
    // A full page of bytes, so reading it can only fail on access rights, not on size.
    const std::string unreadable = writeTempFile("unreadable.rom", std::vector<uint8_t>(Memory::PAGE_SIZE, 0x11));
    std::filesystem::permissions(unreadable, std::filesystem::perms::none);
    // Held for the whole test, across all cases that read the unreadable file.
    const AccessRightsEnforced forRootToo;
    const std::string roms = sharedRomFolder() + "/";
    // A complete valid 464 file; the last two cases add one bad key to it, so only that key is
    // refused.
    const std::string cpc464 =
        "cpc_type=0\nlower_rom=" + roms + "OS_464_UK.rom\nupper_rom.0=" + roms + "BASIC_464_UK.rom\n";
    const std::string noSuchRom = tempPath("no-such.rom");
    const struct {
        std::string text;
        std::string reason;
    } cases[] = {
        {"cpc_type=abc\n", "not a number for cpc_type"},
        {"cpc_type=3\n", "value of cpc_type out of range"},
        {"cpc_type=-1\n", "value of cpc_type out of range"},
        {"cpc_type=1abc\n", "not a number for cpc_type"},
        {"monitor_palette1=4\n", "value of monitor_palette1 out of range"},
        {"monitor_palette1=-1\n", "value of monitor_palette1 out of range"},
        {"monitor_palette1=2 \x01\n", "not a number for monitor_palette1"},
        {"monitor_palette2=blue\n", "not a number for monitor_palette2"},
        {"monitor_scanlines=\n", "not a number for monitor_scanlines"},
        {"ram=-1\n", "value of ram out of range"},
        {"ram=9\n", "value of ram out of range"},
        {"ram=1000\n", "value of ram out of range"},
        {"ram=2xyz\n", "not a number for ram"},
        {"ram=+-2\n", "not a number for ram"},
        {"ram=99999999999\n", "value of ram out of range"},
        {"ram=8\nlower_rom=" + noSuchRom + "\n", "cannot load ROM image " + noSuchRom + ": no such file"},
        {"ram=8\nupper_rom.7=" + notRom + "\n", "cannot load ROM image " + notRom + ": empty"},
        {"ram=8\nupper_rom.31=" + ::testing::TempDir() + "\n",
         "cannot load ROM image " + ::testing::TempDir() + ": a folder, not a file"},
        {"ram=8\nupper_rom.3=" + unreadable + "\n", "cannot load ROM image " + unreadable + ": Permission denied"},
        {cpc464 + "upper_rom.3=" + unreadable + "\n", "cannot load ROM image " + unreadable + ": Permission denied"},
        // None of the keys: not a configuration at all.
        {"", "no configuration key"},
        {"\x01\xFF=\x7F\n==\nwindow.x=5\n", "no configuration key"},
        // The machine would be left without its operating system or BASIC.
        {"lower_rom=\n", "empty value for lower_rom"},
        {"ram=8\nlower_rom=  \n", "empty value for lower_rom"},
        {"upper_rom.0=\n", "empty value for upper_rom.0"},
        {"cpc_type=2\nram=1\n", "no lower_rom"},
        {"cpc_type=2\nlower_rom=" + roms + "OS_6128_UK.rom\n", "no upper_rom.0"},
        // Its first disc command would hang the CPC.
        {cpc464 + "upper_rom.7=" + roms + "AMSDOS.rom\n",
         "upper_rom.7 is a disc ROM, and the CPC 464 has no disk drive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto machine = machineWithSharedRoms();
        // Every case starts from set 5, so the snapshot shows that a refused file changes nothing.
        ASSERT_TRUE(machine->selectRomSet(5));
        const Configuration before(*machine);
        const std::string path = writeTempText("bad.cpc", c.text);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(machine->loadConfig(path));
        // Exactly one console line, naming the file and the reason in parentheses.
        EXPECT_EQ(::testing::internal::GetCapturedStderr(),
                  "Machine config not loaded: " + path + " (" + c.reason + ")\n");
        EXPECT_TRUE(Configuration(*machine) == before);
    }
}

TEST(MachineConfig, EmptyingTheSelectedUpperRomShowsSlotZero)
{
    auto machine = bootMachine(DEFAULT_ROM_SET, 100'000);
    // The disc ROM slot is made the selected upper ROM before it is emptied.
    machine->memory.setCurrentUpperRom(machine->memory.upperRoms[DISC_ROM_SLOT]);
    ASSERT_TRUE(machine->loadConfig(writeTempText("no-disc-rom.cpc", "upper_rom.7=\n")));
    EXPECT_EQ(machine->memory.upperRoms[DISC_ROM_SLOT], nullptr);
    // Emptying the selected slot falls back to the BASIC image in slot 0, not to an empty pointer.
    EXPECT_EQ(machine->memory.currentUpperRom, machine->memory.upperRoms[BASIC_ROM_SLOT]);
    // The upper ROM is switched on so that a read at 0xC000 comes from the selected image rather
    // than RAM.
    machine->memory.setUpperRomEnabled(true);
    uint8_t value = 0;
    machine->memory.read(0xC000, value);
    EXPECT_EQ(value, machine->memory.upperRoms[BASIC_ROM_SLOT][0]);

    // A slot given another image stays selected, showing the new one.
    machine->memory.setCurrentUpperRom(machine->memory.upperRoms[BASIC_ROM_SLOT]);
    // A 100-byte image of 0x42, so the first byte read at 0xC000 shows which image is mapped.
    const std::string basic = writeTempFile("other-basic.rom", std::vector<uint8_t>(100, 0x42));
    // Loaded into the same slot that is selected: the selection stays and now shows the new image.
    ASSERT_TRUE(machine->loadConfig(writeTempText("other-basic.cpc", "upper_rom.0=" + basic + "\n")));
    machine->memory.read(0xC000, value);
    EXPECT_EQ(value, 0x42);
}

TEST(MachineConfig, MissingFileFails)
{
    Machine machine;
    // The file does not exist, so loading fails.
    EXPECT_FALSE(machine.loadConfig(tempPath("no-such.cpc")));
}

// The program's own file of each ROM set: loaded into a fresh machine and
// saved again it is the same file, and that machine answers at its prompt.
class MachineConfigOfRomSet : public ::testing::TestWithParam<uint8_t> {};

TEST_P(MachineConfigOfRomSet, SavedLoadedAndSavedAgainIsTheSameFileAndTheMachineAnswers)
{
    auto saved = machineWithSharedRoms();
    ASSERT_TRUE(saved->selectRomSet(GetParam()));
    const std::string first = tempPath("set-first.cpc");
    const std::string second = tempPath("set-second.cpc");
    ASSERT_TRUE(saved->saveConfig(first));
    Machine loaded;
    ASSERT_TRUE(loaded.loadConfig(first));
    ASSERT_TRUE(loaded.saveConfig(second));
    // Saving what was loaded must reproduce the file text exactly, so load and save agree on every
    // key.
    EXPECT_EQ(readFileText(second), readFileText(first));
    // Reset, then run until BASIC's prompt; the sum checks that the loaded ROMs really answer.
    loaded.reset();
    ASSERT_TRUE(runUntilReady(loaded)) << screenText(loaded);
    EXPECT_EQ(enter(loaded, "print 6*7"), " 42\n");
}

class MachineBoot : public ::testing::TestWithParam<uint8_t> {};

TEST_P(MachineBoot, ShowsTheSignOnAndReady)
{
    const uint8_t index = GetParam();
    auto machine = bootMachine(index);
    const std::string text = screenText(*machine);
    const char* basic = ROM_SETS[index].model == CPC464 ? "BASIC 1.0" : "BASIC 1.1";
    EXPECT_NE(text.find("Amstrad"), std::string::npos) << text;
    EXPECT_NE(text.find(basic), std::string::npos) << text;
    EXPECT_NE(text.find("Ready"), std::string::npos) << text;
}

// Spaces are removed because test parameter names may hold only letters, digits and underscores.
std::string romSetName(const ::testing::TestParamInfo<uint8_t>& info)
{
    std::string name(ROM_SETS[info.param].name);
    std::erase(name, ' ');
    return name;
}

INSTANTIATE_TEST_SUITE_P(EveryRomSet, MachineConfigOfRomSet, ::testing::Range<uint8_t>(0, ROM_SET_COUNT), romSetName);
INSTANTIATE_TEST_SUITE_P(EveryRomSet, MachineBoot, ::testing::Range<uint8_t>(0, ROM_SET_COUNT), romSetName);

TEST(MachineKeyboard, TypedLineReachesBasic)
{
    // Set 0, set 4 and the default set, each booted on its own.
    for (const uint8_t index : {uint8_t{0}, uint8_t{4}, DEFAULT_ROM_SET}) {
        SCOPED_TRACE(std::string(ROM_SETS[index].name));
        auto machine = bootMachine(index);
        typeText(*machine, "PRINT 6*7\n");
        machine->run(200'000);
        const std::string text = screenText(*machine);
        // Typed in capitals but looked for in lower case on the screen, followed by the answer on
        // the next line.
        EXPECT_NE(text.find("print 6*7"), std::string::npos) << text;
        EXPECT_NE(text.find("\n 42 "), std::string::npos) << text;
    }
}
