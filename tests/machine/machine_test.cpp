#include "machine/machine.h"

#include "support/booted_machine.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>

namespace {

std::unique_ptr<Machine> machineWithSharedRoms()
{
    auto machine = std::make_unique<Machine>();
    machine->romFolder = sharedRomFolder();
    return machine;
}

// What a configuration file describes, for comparing two machines.
struct Configuration {
    int32_t model;
    uint8_t expansionBlocks;
    int32_t paletteType;
    uint8_t paletteVariant;
    bool scanlines;
    bool diskController;
    std::string lowerRom;
    std::string upperRoms[Memory::UPPER_ROM_SLOTS];

    explicit Configuration(const Machine& m)
        : model(m.model), expansionBlocks(m.memory.expansionBlockCount), paletteType(m.monitor.paletteType),
          paletteVariant(m.monitor.paletteVariant), scanlines(m.monitor.scanlines), diskController(m.fdc != nullptr),
          lowerRom(m.memory.lowerRomFile)
    {
        std::copy(std::begin(m.memory.upperRomFiles), std::end(m.memory.upperRomFiles), upperRoms);
    }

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
    const auto target = std::filesystem::canonical(path);
    for (const auto& fd : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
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
    void tick() override { ++micros; }
    void tickMany(uint8_t count) override { micros += count; }
};

} // namespace

TEST(Machine, EveryDeviceOnItsBusReceivesEveryMicrosecond)
{
    auto machine = machineWithSharedRoms();
    ASSERT_TRUE(machine->selectRomSet(DEFAULT_ROM_SET));
    machine->reset();
    MicrosecondCounter added, listedFromOutside;
    machine->addDevice(&added);
    machine->run(200'000);
    const uint64_t listedAt = machine->cpu.elapsedMicros;
    machine->devices.add(&listedFromOutside);
    machine->run(200'000);
    EXPECT_EQ(added.micros, machine->cpu.elapsedMicros);
    EXPECT_EQ(listedFromOutside.micros, machine->cpu.elapsedMicros - listedAt);
}

// The Machine ticks its own chips directly; the bus's device by device
// ticking must give the same machine, through the boot and a disc catalogue.
TEST(Machine, ItsChipsRunAlikeTickedDirectlyOrThroughTheBus)
{
    std::unique_ptr<Machine> machines[2];
    for (int i = 0; i < 2; ++i) {
        machines[i] = bootMachine(DEFAULT_ROM_SET, 0);
        ASSERT_NE(machines[i]->devices.ticker, nullptr);
        const std::string disk = tempPath("machine-ticks-" + std::to_string(i) + ".dsk");
        std::filesystem::copy_file(ZARVO_SHARED_DIR "/software/backtro.dsk", disk,
                                   std::filesystem::copy_options::overwrite_existing);
        ASSERT_TRUE(machines[i]->drives[0]->insert(disk));
    }
    Machine& direct = *machines[0];
    Machine& listed = *machines[1];
    listed.devices.ticker = nullptr;
    for (Machine* machine : {&direct, &listed}) {
        machine->run(3'000'000);
        typeText(*machine, "cat\n");
        machine->run(2'000'000);
    }
    EXPECT_NE(screenText(listed).find("K free"), std::string::npos) << screenText(listed);
    EXPECT_EQ(listed.cpu.elapsedMicros, direct.cpu.elapsedMicros);
    EXPECT_EQ(listed.cpu.PC, direct.cpu.PC);
    EXPECT_EQ(listed.crtc.characterCounter, direct.crtc.characterCounter);
    EXPECT_EQ(listed.crtc.rowCounter, direct.crtc.rowCounter);
    EXPECT_EQ(listed.gateArray.lineCounter, direct.gateArray.lineCounter);
    EXPECT_EQ(listed.monitor.beamY, direct.monitor.beamY);
    EXPECT_EQ(listed.fdc->rqm, direct.fdc->rqm);
    EXPECT_EQ(listed.fdc->pacing, direct.fdc->pacing);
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
        ASSERT_TRUE(machine->selectRomSet(set.model == CPC464 ? DEFAULT_ROM_SET : 0));
        ASSERT_TRUE(setRomSlot(machine->memory.upperRoms[3], machine->memory.upperRomFiles[3],
                               sharedRomFolder() + "/AMSDOS.rom"));

        ASSERT_TRUE(machine->selectRomSet(index));
        const bool disk = set.model != CPC464;
        EXPECT_EQ(machine->model, set.model);
        EXPECT_EQ(machine->fdc != nullptr, disk);
        EXPECT_EQ(machine->devices.count, disk ? 4 : 3);
        for (const auto& drive : machine->drives)
            EXPECT_EQ(drive != nullptr, disk);
        EXPECT_EQ(machine->memory.expansionBlockCount, set.model == CPC6128 ? 1 : 0);
        EXPECT_EQ(machine->memory.lowerRomFile, sharedRomFolder() + "/" + std::string(set.osRom));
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
    ASSERT_TRUE(machine->selectRomSet(5));
    ASSERT_TRUE(machine->selectRomSet(5));
    EXPECT_EQ(machine->memory.expansionBlockCount, 1);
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
    EXPECT_FALSE(machine.selectRomSet(5));
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find(folder + "/OS_6128_UK.rom"), std::string::npos) << console;
    EXPECT_NE(console.find(folder + "/AMSDOS.rom"), std::string::npos) << console;
    EXPECT_EQ(machine.memory.lowerRom, nullptr);
    EXPECT_TRUE(machine.memory.lowerRomFile.empty());
}

TEST(Machine, ResetClearsRamButKeepsTheConfiguration)
{
    auto machine = machineWithSharedRoms();
    ASSERT_TRUE(machine->selectRomSet(5));
    machine->reset();
    machine->run(100'000);
    machine->monitor.paletteType = 2;
    const Configuration before(*machine);
    machine->memory.extraPages[3][100] = 0x55;
    machine->reset();
    EXPECT_TRUE(Configuration(*machine) == before);
    EXPECT_EQ(machine->cpu.PC, 0);
    for (uint8_t q = 0; q < 4; ++q)
        for (uint32_t i = 0; i < Memory::PAGE_SIZE; ++i)
            ASSERT_EQ(machine->memory.basePages[q][i], 0) << "page " << int(q) << " byte " << i;
    EXPECT_EQ(machine->memory.extraPages[3][100], 0);
    uint8_t value = 0;
    machine->memory.read(0x4000, value);
    EXPECT_EQ(value, 0);
}

TEST(MachineConfig, SaveThenLoadGivesTheSameMachine)
{
    auto saved = machineWithSharedRoms();
    ASSERT_TRUE(saved->selectRomSet(6));
    saved->memory.setExpansionBlocks(3);
    saved->monitor.paletteType = 3;
    saved->monitor.paletteVariant = 1;
    saved->monitor.scanlines = false;
    saved->monitor.buildPalette();
    const std::string path = tempPath("round-trip.cpc");
    ASSERT_TRUE(saved->saveConfig(path));

    Machine loaded;
    ASSERT_TRUE(loaded.loadConfig(path));
    EXPECT_TRUE(Configuration(loaded) == Configuration(*saved));
    EXPECT_EQ(loaded.devices.count, 4);
    EXPECT_EQ(0, std::memcmp(loaded.monitor.palette, saved->monitor.palette, sizeof loaded.monitor.palette));
    EXPECT_EQ(0, std::memcmp(loaded.memory.lowerRom, saved->memory.lowerRom, Memory::PAGE_SIZE));
}

TEST(MachineConfig, SaveFailsWhenTheFileCannotBeWritten)
{
    Machine machine;
    EXPECT_FALSE(machine.saveConfig(tempPath("no-such-folder/last.cpc")));
}

// What the loading would refuse is never written: the file stays as it was.
TEST(MachineConfig, AConfigurationThatLoadingWouldRefuseIsNotSaved)
{
    const std::string folder = makeTempFolder("config-refused-save");
    const std::string os = sharedRomFolder() + "/OS_6128_UK.rom";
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
             std::filesystem::remove(rom);
         },
         "cannot load ROM image " + folder + "/upper.rom"},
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
        const std::string path = writeTempText("kept.cpc", "cpc_type=0\n");
        std::string problem;
        EXPECT_FALSE(machine.saveConfig(path, problem));
        EXPECT_EQ(problem, c.problem);
        EXPECT_EQ(readFileText(path), "cpc_type=0\n");
    }
}

TEST(MachineConfig, KeysPresentChangeOnlyTheirPart)
{
    const struct {
        const char* text;
        uint8_t expansionBlocks;
        int32_t model;
    } cases[] = {
        {"ram=3\n", 3, CPC464},
        {"ram=12\n", 8, CPC464},
        {"ram=-1\n", 0, CPC464},
        {"monitor_scanlines=0\n", 0, CPC464},
        {"cpc_type=1\n", 0, CPC664},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        auto machine = machineWithSharedRoms();
        ASSERT_TRUE(machine->selectRomSet(0));
        const std::string lowerRom = machine->memory.lowerRomFile;
        ASSERT_TRUE(machine->loadConfig(writeTempText("keys.cpc", c.text)));
        EXPECT_EQ(machine->model, c.model);
        EXPECT_EQ(machine->memory.expansionBlockCount, c.expansionBlocks);
        EXPECT_EQ(machine->memory.lowerRomFile, lowerRom);
        EXPECT_EQ(machine->memory.upperRomFiles[0], sharedRomFolder() + "/BASIC_464_UK.rom");
        EXPECT_EQ(machine->fdc != nullptr, c.model != CPC464);
        EXPECT_EQ(machine->monitor.paletteType, 0);
    }
}

TEST(MachineConfig, ModelZeroKeepsAnExistingController)
{
    auto machine = machineWithSharedRoms();
    ASSERT_TRUE(machine->selectRomSet(5));
    ASSERT_TRUE(machine->loadConfig(writeTempText("model0.cpc", "cpc_type=0\n")));
    EXPECT_EQ(machine->model, CPC464);
    EXPECT_NE(machine->fdc, nullptr);
    EXPECT_EQ(machine->devices.count, 4);
}

TEST(MachineConfig, BadValuesFailWithNothingChanged)
{
    const std::string notRom = writeTempText("empty.rom", "");
    const std::string cases[] = {
        "cpc_type=abc\n",
        "cpc_type=3\n",
        "cpc_type=-1\n",
        "monitor_palette1=4\n",
        "monitor_palette1=-1\n",
        "monitor_palette2=blue\n",
        "monitor_scanlines=\n",
        "ram=99999999999\n",
        "ram=8\nlower_rom=" + tempPath("no-such.rom") + "\n",
        "ram=8\nupper_rom.7=" + notRom + "\n",
        "ram=8\nupper_rom.31=" + ::testing::TempDir() + "\n",
        // None of the keys: not a configuration at all.
        "",
        "\x01\xFF=\x7F\n==\nwindow.x=5\n",
        // The machine would be left without its operating system.
        "lower_rom=\n",
        "ram=8\nlower_rom=  \n",
    };
    for (const auto& text : cases) {
        SCOPED_TRACE(text);
        auto machine = machineWithSharedRoms();
        ASSERT_TRUE(machine->selectRomSet(5));
        const Configuration before(*machine);
        ::testing::internal::CaptureStderr();
        EXPECT_FALSE(machine->loadConfig(writeTempText("bad.cpc", text)));
        EXPECT_FALSE(::testing::internal::GetCapturedStderr().empty()) << "the failure reaches the console";
        EXPECT_TRUE(Configuration(*machine) == before);
    }
}

TEST(MachineConfig, EmptyingTheSelectedUpperRomShowsSlotZero)
{
    auto machine = bootMachine(DEFAULT_ROM_SET, 100'000);
    machine->memory.setCurrentUpperRom(machine->memory.upperRoms[DISC_ROM_SLOT]);
    ASSERT_TRUE(machine->loadConfig(writeTempText("no-disc-rom.cpc", "upper_rom.7=\n")));
    EXPECT_EQ(machine->memory.upperRoms[DISC_ROM_SLOT], nullptr);
    EXPECT_EQ(machine->memory.currentUpperRom, machine->memory.upperRoms[BASIC_ROM_SLOT]);
    machine->memory.setUpperRomEnabled(true);
    uint8_t value = 0;
    machine->memory.read(0xC000, value);
    EXPECT_EQ(value, machine->memory.upperRoms[BASIC_ROM_SLOT][0]);
}

TEST(MachineConfig, MissingFileFails)
{
    Machine machine;
    EXPECT_FALSE(machine.loadConfig(tempPath("no-such.cpc")));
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

INSTANTIATE_TEST_SUITE_P(EveryRomSet, MachineBoot, ::testing::Range<uint8_t>(0, ROM_SET_COUNT),
                         [](const auto& info) {
                             std::string name(ROM_SETS[info.param].name);
                             std::erase(name, ' ');
                             return name;
                         });

TEST(MachineKeyboard, TypedLineReachesBasic)
{
    for (const uint8_t index : {uint8_t{0}, uint8_t{4}, DEFAULT_ROM_SET}) {
        SCOPED_TRACE(std::string(ROM_SETS[index].name));
        auto machine = bootMachine(index);
        typeText(*machine, "PRINT 6*7\n");
        machine->run(200'000);
        const std::string text = screenText(*machine);
        EXPECT_NE(text.find("print 6*7"), std::string::npos) << text;
        EXPECT_NE(text.find("\n 42 "), std::string::npos) << text;
    }
}
