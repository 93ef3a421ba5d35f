// SNA snapshots on machines without firmware: where each field lies in the
// file, what the reader makes of it, the model and RAM it gives the machine,
// which files it refuses untouched, and how a failed save leaves the file it
// would have replaced.
#include "frontend/snapshot.h"

#include "machine/string_utils.h"
#include "support/access_rights_enforced.h"
#include "support/booted_machine.h"
#include "support/console_text.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <sstream>


namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;

// One 16 KB page, the unit in which the file's RAM dump and the machine's base and extra pages are
// counted; a CPC 6128 file holds 8 of them after the header.
constexpr uint32_t PAGE = Memory::PAGE_SIZE;

// A machine of the model with its RAM and disk controller, without ROMs.
std::unique_ptr<Machine> bareMachine(int32_t model = CPC6128, uint8_t extraBlocks = 0)
{
    auto machine = std::make_unique<Machine>();
    machine->model = model;
    // Only models other than the CPC 464 get a disk controller, so fdc stays null on a 464.
    if (model != CPC464)
        machine->createDiskController();
    // A CPC 6128 has one expansion block built in and extraBlocks adds to it: bareMachine(CPC6128,
    // 2) gets 3 blocks, 64 + 3 × 64 = 256 KB.
    machine->memory.addExpansionBlocks(static_cast<uint8_t>((model == CPC6128 ? 1 : 0) + extraBlocks));
    // Reset after the RAM is added, so the reset state is set up with every page in place.
    machine->reset();
    return machine;
}

uint8_t* page(Machine& machine, int index)
{
    // Numbers pages as the file lays them out: 0 to 3 are the base pages and 4 onward the
    // expansion, so index 5 is extraPages[1].
    return index < 4 ? machine.memory.basePages[index] : machine.memory.extraPages[index - 4];
}

// 4 base pages plus the expansion pages: 8 for a plain CPC 6128, 4 for a CPC 464.
int pageCount(const Machine& machine) { return 4 + machine.memory.extraPageCount; }

// Applies the file as the program does, keeping what it tells of the
// changes it made in log.
bool applied(Machine& machine, const Bytes& file, std::string* log = nullptr)
{
    std::ostringstream told;
    std::string problem;
    // The problem text is dropped; callers here see only whether the file was applied and, through
    // log, what the reader told of model and RAM changes.
    const bool done = applySnapshot(machine, file, told, problem);
    // log is optional and stays untouched when not given.
    if (log)
        *log = told.str();
    return done;
}

// Every byte of every page different from its neighbours, seeded per machine.
void fillRamPattern(Machine& machine, uint8_t seed)
{
    // Example: seed 1, page 2, byte 3 gives 1 + 74 + 21 + 0 = 96. Neighbouring bytes differ by 7,
    // or by 8 where i crosses a multiple of 256, so a shifted or swapped page shows, and different
    // seeds keep two machines' RAM apart.
    for (int p = 0; p < pageCount(machine); ++p)
        for (uint32_t i = 0; i < PAGE; ++i)
            page(machine, p)[i] = static_cast<uint8_t>(seed + p * 37 + i * 7 + (i >> 8));
}

// Every field the format holds given a value of its own.
void setDistinctState(Machine& m)
{
    Z80& cpu = m.cpu;
    // S, 5, 3, P/V and C set: 0x80 + 0x20 + 0x08 + 0x04 + 0x01 = 0xAD, the F byte the writer test
    // expects at offset 0x11.
    cpu.flagS = 1, cpu.flagZ = 0, cpu.flag5 = 1, cpu.flagH = 0, cpu.flag3 = 1, cpu.flagPV = 1, cpu.flagN = 0,
    cpu.flagC = 1; // F = 0xAD
    cpu.A = 0x12;
    cpu.BC = 0x3456, cpu.DE = 0x789A, cpu.HL = 0xBCDE;
    // R7 holds bit 7 apart from R's low bits, so the file byte at 0x19 is 0x15 | 0x80 = 0x95.
    cpu.R = 0x15, cpu.R7 = 0x80, cpu.I = 0x3F;
    // IFF1 and IFF2 differ, so offsets 0x1B and 0x1C cannot be swapped unnoticed.
    cpu.IFF1 = 1, cpu.IFF2 = 0;
    cpu.IX = 0x1122, cpu.IY = 0x3344, cpu.SP = 0x5566, cpu.PC = 0x7788;
    cpu.interruptMode = 2;
    cpu.AF_ = 0x99AA, cpu.BC_ = 0xBBCC, cpu.DE_ = 0xDDEE, cpu.HL_ = 0xFF01;
    // The version test expects this field to be read only from version 2 on.
    cpu.interruptRequest = 1;

    GateArray& ga = m.gateArray;
    // Pens 0 to 15 and the border at 16 get inks 3 to 19.
    for (uint8_t pen = 0; pen < 17; ++pen)
        ga.inks[pen] = static_cast<uint8_t>(pen + 3);
    // A pen-select byte with bit 4 set picks the border, stored as 0x10 at offset 0x2E.
    ga.out(0x7F00, 0x10);       // the border pen selected
    // 0x86 is the byte the writer puts at offset 0x40; the mode 2 it asks for is only pending, not
    // yet current.
    ga.out(0x7F00, 0x80 | 4 | 2); // mode 2 pending, lower ROM off, upper ROM on
    // 0xC6 selects configuration 6 of block 0, written as 0x06 at offset 0x41.
    ga.out(0x7F00, 0xC6);       // RAM configuration 6 of block 0
    // Port 0xDF00 selects upper ROM 7, saved at offset 0x55.
    ga.out(0xDF00, 7);          // upper ROM 7
    ga.lineCounter = 41;

    CRTC& crtc = m.crtc;
    // Each register gets 0x21 + r; the file keeps only the bits CRTC_REGISTER_MASKS allows, as the
    // writer test computes.
    for (uint8_t r = 0; r < 18; ++r)
        crtc.writeRegister(r, static_cast<uint8_t>(0x21 + r));
    crtc.selectedRegister = 12;
    crtc.characterCounter = 33, crtc.rowCounter = 17, crtc.rasterCounter = 5, crtc.adjustCounter = 3;
    crtc.hsyncCounter = 4, crtc.vsyncCounter = 6;
    // Together saved as 0x83 at offset 0xB0, HSYNC being bit 1 as the reader test's 0x02 shows.
    crtc.vsync = 1, crtc.hsync = 1, crtc.inAdjust = 1;

    PPI& ppi = m.ppi;
    ppi.latchA = 0xA1, ppi.latchB = 0xB2, ppi.latchC = 0xC3;
    // Saved as the 8255 control byte 0x13 at offset 0x59: ports A and B and the lower half of C
    // input (0x10 + 0x02 + 0x01), the upper half of C output.
    ppi.portAInput = 1, ppi.portBInput = 1, ppi.portCUpperInput = 0, ppi.portCLowerInput = 1;
    m.psg.selectedRegister = 7;
    // Registers 0x40 to 0x4F, stored from offset 0x5B on.
    for (uint8_t r = 0; r < 16; ++r)
        m.psg.registers[r] = static_cast<uint8_t>(0x40 + r);

    // Needs the disk controller, so setDistinctState suits only models other than the CPC 464.
    m.fdc->motorOn = true;
    const uint8_t cylinders[4] = {3, 5, 7, 9};
    // One cylinder per drive, saved at offsets 0x9D to 0xA0 after the motor byte at 0x9C.
    std::copy(std::begin(cylinders), std::end(cylinders), m.fdc->cylinder);
    // Seed 1 here; machines that load a file are filled with another seed, so equal RAM afterwards
    // can only come from the file.
    fillRamPattern(m, 1);
}

// What a refused file must leave as it was: everything a snapshot holds,
// what the reader would reset, and the memory map.
struct MachineState {
    // The full encoding, RAM included, covers every field the file holds.
    Bytes snapshot;
    // Not in the file but reset by a successful load, as the halted-program test shows, so a
    // refused file must leave them as well.
    uint8_t halted, eiDelay;
    // The four quarter mappings and the upper ROM pointer: a refused load must not re-point memory
    // even where the encoded bytes would come out the same.
    std::vector<const void*> maps;

    explicit MachineState(const Machine& m)
        : snapshot(encodeSnapshot(m)), halted(m.cpu.halted), eiDelay(m.cpu.eiDelay),
          maps{m.memory.pageMap[0], m.memory.pageMap[1], m.memory.pageMap[2], m.memory.pageMap[3],
               m.memory.currentUpperRom}
    {
    }
    // Defaulted comparison over all three members.
    bool operator==(const MachineState&) const = default;
};

std::string snapshotFile(const std::string& name, const Bytes& bytes)
{
    // A fresh temp folder on each call, so files of different cases never share a path.
    const std::string path = makeTempFolder("sna-" + name) + "/file.sna";
    writeFileBytes(path, bytes);
    return path;
}

// The files of a folder and their bytes.
std::map<std::string, Bytes> folderContents(const std::string& folder)
{
    std::map<std::string, Bytes> files;
    // Recursive, so files under sub count too; folders get an empty byte list, so a new folder or
    // leftover temp file shows as a new key.
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        files[entry.path().string()] = entry.is_regular_file() ? readFileBytes(entry.path().string()) : Bytes{};
    return files;
}

} // namespace

TEST(Snapshot, WriterPutsEveryFieldAtItsOffset)
{
    auto machine = bareMachine();
    setDistinctState(*machine);
    const Bytes file = encodeSnapshot(*machine);

    // The bytes setDistinctState must give: version 3 at 0x10, the 128 KB size as 128 and 0 at
    // 0x6B and 0x6C, model byte 2 for a CPC 6128 at 0x6D, and zeros at 0xA4, 0xB1 and 0xB2 listed
    // only to be explicit.
    std::map<int, int> expected = {
        {0x10, 3},    {0x11, 0xAD}, {0x12, 0x12}, {0x13, 0x56}, {0x14, 0x34}, {0x15, 0x9A}, {0x16, 0x78},
        {0x17, 0xDE}, {0x18, 0xBC}, {0x19, 0x95}, {0x1A, 0x3F}, {0x1B, 1},    {0x1C, 0},    {0x1D, 0x22},
        {0x1E, 0x11}, {0x1F, 0x44}, {0x20, 0x33}, {0x21, 0x66}, {0x22, 0x55}, {0x23, 0x88}, {0x24, 0x77},
        {0x25, 2},    {0x26, 0xAA}, {0x27, 0x99}, {0x28, 0xCC}, {0x29, 0xBB}, {0x2A, 0xEE}, {0x2B, 0xDD},
        {0x2C, 0x01}, {0x2D, 0xFF}, {0x2E, 0x10}, {0x40, 0x86}, {0x41, 0x06}, {0x42, 12},   {0x55, 7},
        {0x56, 0xA1}, {0x57, 0xB2}, {0x58, 0xC3}, {0x59, 0x13}, {0x5A, 7},    {0x6B, 128},  {0x6C, 0},
        {0x6D, 2},    {0x9C, 1},    {0x9D, 3},    {0x9E, 5},    {0x9F, 7},    {0xA0, 9},    {0xA4, 0},
        {0xA9, 33},   {0xAB, 17},   {0xAC, 5},    {0xAD, 3},    {0xAE, 4},    {0xAF, 6},    {0xB0, 0x83},
        {0xB1, 0},    {0xB2, 0},    {0xB3, 41},   {0xB4, 1},
    };
    for (int pen = 0; pen < 17; ++pen)
        expected[0x2F + pen] = pen + 3;
    // Each register read back as 0x21 + r with the bits its mask clears removed.
    for (int r = 0; r < 18; ++r)
        expected[0x43 + r] = (0x21 + r) & CRTC_REGISTER_MASKS[r];
    for (int r = 0; r < 16; ++r)
        expected[0x5B + r] = 0x40 + r;

    // The header plus 8 pages of 16 KB.
    ASSERT_EQ(file.size(), SNA_HEADER_SIZE + 8u * PAGE) << "a CPC 6128 writes its 8 pages";
    EXPECT_EQ(std::string(file.begin(), file.begin() + 8), "MV - SNA");
    // Every header byte after the signature must match: listed offsets their value and every other
    // offset 0, so a stray write anywhere in the header fails.
    for (int offset = 8; offset < int(SNA_HEADER_SIZE); ++offset) {
        const auto entry = expected.find(offset);
        EXPECT_EQ(file[offset], entry == expected.end() ? 0 : entry->second) << "offset 0x" << std::hex << offset;
    }
    // The RAM dump after the header equals allRam byte for byte.
    EXPECT_TRUE(Bytes(file.begin() + SNA_HEADER_SIZE, file.end()) == allRam(*machine));
}

TEST(Snapshot, SaveThenLoadGivesBackTheMachine)
{
    auto saved = bareMachine();
    setDistinctState(*saved);
    const std::string path = makeTempFolder("sna-round-trip") + "/machine.sna";
    ASSERT_TRUE(writeSnapshot(*saved, path));
    auto loaded = bareMachine();
    // Seed 99 differs from the saved machine's seed 1, so equal RAM at the end can only come from
    // the file.
    fillRamPattern(*loaded, 99);
    ASSERT_EQ(loadSnapshotNotice(*loaded, path), std::string("Snapshot loaded"));

    using Field = std::function<int(const Machine&)>;
    // Each field read as an int through a function, so one loop compares them all and names the
    // one that differs; R is compared without bit 7, which R7 holds.
    const std::pair<const char*, Field> fields[] = {
        {"A", [](const Machine& m) { return m.cpu.A; }},
        {"BC", [](const Machine& m) { return m.cpu.BC; }},
        {"DE", [](const Machine& m) { return m.cpu.DE; }},
        {"HL", [](const Machine& m) { return m.cpu.HL; }},
        {"R", [](const Machine& m) { return m.cpu.R & 0x7F; }},
        {"R7", [](const Machine& m) { return m.cpu.R7; }},
        {"I", [](const Machine& m) { return m.cpu.I; }},
        {"IFF1", [](const Machine& m) { return m.cpu.IFF1; }},
        {"IFF2", [](const Machine& m) { return m.cpu.IFF2; }},
        {"IX", [](const Machine& m) { return m.cpu.IX; }},
        {"IY", [](const Machine& m) { return m.cpu.IY; }},
        {"SP", [](const Machine& m) { return m.cpu.SP; }},
        {"PC", [](const Machine& m) { return m.cpu.PC; }},
        {"interrupt mode", [](const Machine& m) { return m.cpu.interruptMode; }},
        {"interrupt request", [](const Machine& m) { return m.cpu.interruptRequest; }},
        {"AF'", [](const Machine& m) { return m.cpu.AF_; }},
        {"BC'", [](const Machine& m) { return m.cpu.BC_; }},
        {"DE'", [](const Machine& m) { return m.cpu.DE_; }},
        {"HL'", [](const Machine& m) { return m.cpu.HL_; }},
        {"flags", [](const Machine& m) { return m.cpu.packedFlags(); }},
        {"selected pen", [](const Machine& m) { return m.gateArray.selectedPen; }},
        {"ink 0", [](const Machine& m) { return m.gateArray.inks[0]; }},
        {"ink 15", [](const Machine& m) { return m.gateArray.inks[15]; }},
        {"border ink", [](const Machine& m) { return m.gateArray.inks[16]; }},
        {"lower ROM", [](const Machine& m) { return int(m.memory.lowerRomEnabled); }},
        {"upper ROM", [](const Machine& m) { return int(m.memory.upperRomEnabled); }},
        {"lower ROM disabled", [](const Machine& m) { return m.gateArray.lowerRomDisabled; }},
        {"upper ROM disabled", [](const Machine& m) { return m.gateArray.upperRomDisabled; }},
        {"RAM configuration", [](const Machine& m) { return m.gateArray.ramConfig; }},
        {"upper ROM number", [](const Machine& m) { return m.gateArray.upperRom; }},
        {"line counter", [](const Machine& m) { return m.gateArray.lineCounter; }},
        {"CRTC selected register", [](const Machine& m) { return m.crtc.selectedRegister; }},
        {"CRTC start address", [](const Machine& m) { return m.crtc.startAddress; }},
        {"CRTC HSYNC width", [](const Machine& m) { return m.crtc.hsyncWidth; }},
        {"CRTC character counter", [](const Machine& m) { return m.crtc.characterCounter; }},
        {"CRTC row counter", [](const Machine& m) { return m.crtc.rowCounter; }},
        {"CRTC raster counter", [](const Machine& m) { return m.crtc.rasterCounter; }},
        {"CRTC adjust counter", [](const Machine& m) { return m.crtc.adjustCounter; }},
        {"CRTC in adjust", [](const Machine& m) { return m.crtc.inAdjust; }},
        {"CRTC HSYNC counter", [](const Machine& m) { return m.crtc.hsyncCounter; }},
        {"CRTC VSYNC counter", [](const Machine& m) { return m.crtc.vsyncCounter; }},
        {"CRTC HSYNC", [](const Machine& m) { return m.crtc.hsync; }},
        {"CRTC VSYNC", [](const Machine& m) { return m.crtc.vsync; }},
        {"PPI port A", [](const Machine& m) { return m.ppi.latchA; }},
        {"PPI port B", [](const Machine& m) { return m.ppi.latchB; }},
        {"PPI port C", [](const Machine& m) { return m.ppi.latchC; }},
        {"PPI port A input", [](const Machine& m) { return m.ppi.portAInput; }},
        {"PPI port B input", [](const Machine& m) { return m.ppi.portBInput; }},
        {"PPI port C high input", [](const Machine& m) { return m.ppi.portCUpperInput; }},
        {"PPI port C low input", [](const Machine& m) { return m.ppi.portCLowerInput; }},
        {"sound-chip selected register", [](const Machine& m) { return m.psg.selectedRegister; }},
        {"sound-chip register 0", [](const Machine& m) { return m.psg.registers[0]; }},
        {"sound-chip register 14", [](const Machine& m) { return m.psg.registers[14]; }},
        {"sound-chip register 15", [](const Machine& m) { return m.psg.registers[15]; }},
        {"disk motor", [](const Machine& m) { return int(m.fdc->motorOn); }},
        {"cylinder 0", [](const Machine& m) { return m.fdc->cylinder[0]; }},
        {"cylinder 3", [](const Machine& m) { return m.fdc->cylinder[3]; }},
    };
    for (const auto& [name, field] : fields)
        EXPECT_EQ(field(*loaded), field(*saved)) << name;
    for (uint8_t r = 0; r < 18; ++r)
        EXPECT_EQ(loaded->crtc.registers[r], saved->crtc.registers[r]) << "R" << int(r);
    // The saved mode 2 stays pending and the current mode stays 1 until the next HSYNC takes it
    // over.
    EXPECT_EQ(loaded->gateArray.pendingMode, 2) << "the mode is taken over at the next HSYNC";
    EXPECT_EQ(loaded->gateArray.mode, 1);
    // Configuration 6 maps extra page 2 into quarter 1 and no other quarter.
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(loaded->memory.pageMap[q] == loaded->memory.extraPages[2], q == 1) << "configuration 6 in " << q;
    EXPECT_TRUE(allRam(*loaded) == allRam(*saved));
}

TEST(Snapshot, ReaderConvertsWhatItTakesFromTheFile)
{
    using Check = std::function<void(const Machine&)>;
    // Each case overwrites a few header bytes of a reset machine's encoding. Example of the first
    // two: 0x13 has bit 4 set, so pen 16, the border, whatever bits 3-0 hold; 0x2B has bit 4
    // clear, so pen 0xB = 11, bit 5 playing no part.
    const struct {
        const char* name;
        std::map<int, uint8_t> bytes;
        Check check;
    } cases[] = {
        {"pen bit 4 selects the border", {{0x2E, 0x13}},
         [](const Machine& m) { EXPECT_EQ(m.gateArray.selectedPen, 16); }},
        {"pen from bits 3-0", {{0x2E, 0x2B}}, [](const Machine& m) { EXPECT_EQ(m.gateArray.selectedPen, 11); }},
        {"inks are hardware colours 0-31", {{0x2F, 0xFF}, {0x3F, 0x54}},
         [](const Machine& m) {
             // 0xFF keeps its low five bits, 31, and the border's 0x54 gives 0x54 & 0x1F = 20.
             EXPECT_EQ(m.gateArray.inks[0], 31);
             EXPECT_EQ(m.gateArray.inks[16], 20);
         }},
        {"R keeps bit 7 apart", {{0x19, 0x95}},
         [](const Machine& m) {
             // 0x95 splits into 0x15 for R's low bits and 0x80 for R7.
             EXPECT_EQ(m.cpu.R & 0x7F, 0x15);
             EXPECT_EQ(m.cpu.R7, 0x80);
         }},
        {"F unpacked into the flags", {{0x11, 0x41}},
         [](const Machine& m) {
             // 0x41 sets bit 6 (Z) and bit 0 (C); S, bit 7, stays clear.
             EXPECT_EQ(m.cpu.flagZ, 1);
             EXPECT_EQ(m.cpu.flagC, 1);
             EXPECT_EQ(m.cpu.flagS, 0);
         }},
        {"mode byte: pending mode and both ROMs off", {{0x40, 0x8E}},
         [](const Machine& m) {
             // 0x8E: bits 1-0 give mode 2, which only becomes pending, and bits 2 and 3 set turn
             // both ROMs off.
             EXPECT_EQ(m.gateArray.pendingMode, 2);
             EXPECT_EQ(m.gateArray.mode, 1);
             EXPECT_FALSE(m.memory.lowerRomEnabled);
             EXPECT_FALSE(m.memory.upperRomEnabled);
         }},
        {"CRTC registers masked, with their side effects", {{0x47, 0xFF}, {0x46, 0x00}, {0x4F, 0x3F}, {0x50, 0x80}},
         [](const Machine& m) {
             // Offset 0x47 is register 4, whose 0xFF is masked to 0x7F; register 3 at 0x46 is 0,
             // and both sync widths read 0 as 16.
             EXPECT_EQ(m.crtc.registers[4], 0x7F);
             EXPECT_EQ(m.crtc.hsyncWidth, 16);
             EXPECT_EQ(m.crtc.vsyncHeight, 16);
             // Registers 12 and 13 at 0x4F and 0x50 give the start address (0x3F << 8) | 0x80 =
             // 0x3F80.
             EXPECT_EQ(m.crtc.startAddress, 0x3F80);
         }},
        {"CRTC flags: HSYNC alone", {{0xB0, 0x02}},
         [](const Machine& m) {
             // 0x02 at 0xB0 sets HSYNC alone; VSYNC and in-adjust read 0.
             EXPECT_EQ(m.crtc.hsync, 1);
             EXPECT_EQ(m.crtc.vsync, 0);
             EXPECT_EQ(m.crtc.inAdjust, 0);
         }},
        {"PPI: every port an input", {{0x59, 0xFF}},
         [](const Machine& m) {
             // 0xFF makes all four port halves inputs; the 0x00 case below makes them all outputs.
             EXPECT_EQ(m.ppi.portAInput + m.ppi.portBInput + m.ppi.portCUpperInput + m.ppi.portCLowerInput, 4);
         }},
        {"PPI: every port an output", {{0x59, 0x00}},
         [](const Machine& m) {
             EXPECT_EQ(m.ppi.portAInput + m.ppi.portBInput + m.ppi.portCUpperInput + m.ppi.portCLowerInput, 0);
         }},
        {"a smaller RAM size does not shrink the machine", {{0x6B, 64}},
         [](const Machine& m) { EXPECT_EQ(m.memory.expansionBlockCount, 1); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh encoding each time, so one case's bytes never carry into the next.
        Bytes file = encodeSnapshot(*bareMachine());
        for (const auto& [offset, value] : c.bytes)
            file[offset] = value;
        auto machine = bareMachine();
        ASSERT_TRUE(applied(*machine, file));
        c.check(*machine);
    }
}

TEST(Snapshot, VersionDecidesTheOptionalParts)
{
    // Version 1 holds neither the interrupt request nor the counters; 2 adds the interrupt
    // request; 3 adds the counters, CRTC flags and disk bytes.
    const struct {
        uint8_t version;
        bool interruptRequest, counters;
    } cases[] = {{1, false, false}, {2, true, false}, {3, true, true}};
    auto source = bareMachine();
    setDistinctState(*source);
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.version));
        Bytes file = encodeSnapshot(*source);
        // Only the version byte changes; the later fields stay in the file and must be ignored
        // below version 3.
        file[0x10] = c.version;
        auto machine = bareMachine();
        ASSERT_TRUE(applied(*machine, file));
        EXPECT_EQ(machine->cpu.PC, 0x7788);
        EXPECT_EQ(machine->crtc.registers[1], 0x22) << "the CRTC registers are in every version";
        EXPECT_EQ(machine->cpu.interruptRequest, c.interruptRequest ? 1 : 0);
        // A field the version lacks reads as the loading machine's reset value: 0 for the counters
        // and cylinders, the motor off.
        EXPECT_EQ(machine->gateArray.lineCounter, c.counters ? 41 : 0);
        EXPECT_EQ(machine->crtc.characterCounter, c.counters ? 33 : 0);
        EXPECT_EQ(machine->crtc.vsyncCounter, c.counters ? 6 : 0);
        EXPECT_EQ(machine->crtc.hsync, c.counters ? 1 : 0);
        EXPECT_EQ(machine->fdc->motorOn, c.counters);
        EXPECT_EQ(machine->fdc->cylinder[2], c.counters ? 7 : 0);
    }
}

TEST(Snapshot, RefusedFilesLeaveTheMachineUntouched)
{
    auto other = bareMachine();
    fillRamPattern(*other, 50);
    other->cpu.PC = 0x1234;
    // A valid file with PC 0x1234 and seed-50 RAM, so any partial load would visibly change the
    // machine.
    const Bytes valid = encodeSnapshot(*other);
    auto with = [&valid](std::map<int, uint8_t> changes) {
        Bytes file = valid;
        for (const auto& [offset, value] : changes)
            file[offset] = value;
        return file;
    };
    // Keeps the first size bytes; cut(valid.size() - 1) drops only the last RAM byte.
    auto cut = [&valid](size_t size) { return Bytes(valid.begin(), valid.begin() + size); };
    Bytes huge = valid;
    // 2 << 20 = 2,097,152 bytes, padded with 0xEE past the real dump.
    huge.resize(2 << 20, 0xEE);

    // Each case builds its path only when called, in a folder of its own; "RAM size beyond the
    // file" claims 192 KB while the dump holds 128 KB.
    const struct {
        const char* name;
        std::function<std::string()> path;
    } cases[] = {
        {"empty file", [] { return snapshotFile("empty", {}); }},
        {"truncated in the header", [&] { return snapshotFile("header", cut(100)); }},
        {"truncated in the RAM", [&] { return snapshotFile("ram", cut(SNA_HEADER_SIZE + 40'000)); }},
        {"one byte short of its RAM", [&] { return snapshotFile("short", cut(valid.size() - 1)); }},
        {"wrong signature", [&] { return snapshotFile("signature", with({{0, 'X'}})); }},
        {"version 0", [&] { return snapshotFile("version0", with({{0x10, 0}})); }},
        {"version 4", [&] { return snapshotFile("version4", with({{0x10, 4}})); }},
        {"RAM size beyond the file", [&] { return snapshotFile("size", with({{0x6B, 192}})); }},
        {"huge", [&] { return snapshotFile("huge", huge); }},
        {"a folder", [] { return makeTempFolder("sna-folder"); }},
        {"a missing file", [] { return makeTempFolder("sna-missing") + "/none.sna"; }},
    };
    // The unchanged file applies, so each refusal comes from the one change its case makes.
    ASSERT_TRUE(applied(*bareMachine(), valid)) << "the file they are made from is valid";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto machine = bareMachine();
        setDistinctState(*machine);
        // Non-zero halted and eiDelay, which a successful load resets, so MachineState catches a
        // load that went partway.
        machine->cpu.halted = 1;
        machine->cpu.eiDelay = 1;
        const MachineState before(*machine);
        // Every case, from an empty file to a missing path, gives the same notice.
        EXPECT_EQ(loadSnapshotNotice(*machine, c.path()), std::string("Not valid file"));
        EXPECT_TRUE(MachineState(*machine) == before);
    }
}

TEST(Snapshot, RamGrowsToWhatTheFileHoldsAndKeepsWhatLiesBeyondIt)
{
    // Blocks are 64 KB on top of the 64 KB base: 7 blocks give 512 KB, 8 give 576 KB. RAM only
    // grows, so 256 KB loaded into 576 KB keeps 8 blocks and nothing is told.
    const struct {
        const char* name;
        uint8_t savedBlocks, loadingBlocks, blocksAfter;
        const char* told;
    } cases[] = {
        {"64 KB into 128 KB", 0, 1, 1, ""},
        {"128 KB into 64 KB", 1, 0, 1, "Snapshot of 128 KB: RAM changed from 64 KB to 128 KB\n"},
        {"512 KB into 192 KB", 7, 2, 7, "Snapshot of 512 KB: RAM changed from 192 KB to 512 KB\n"},
        {"576 KB into 64 KB", 8, 0, 8, "Snapshot of 576 KB: RAM changed from 64 KB to 576 KB\n"},
        {"256 KB into 576 KB", 3, 8, 8, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto saved = bareMachine(CPC6128);
        saved->memory.setExpansionBlocks(c.savedBlocks);
        // Seed 7 for the saved RAM and seed 3 for the loading machine, so every page shows where
        // its bytes came from.
        fillRamPattern(*saved, 7);
        const Bytes file = encodeSnapshot(*saved);
        auto loaded = bareMachine(CPC6128);
        loaded->memory.setExpansionBlocks(c.loadingBlocks);
        fillRamPattern(*loaded, 3);
        // Taken before the load, to compare the pages beyond the file's dump.
        const Bytes before = allRam(*loaded);
        std::string told;
        ASSERT_TRUE(applied(*loaded, file, &told));
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(loaded->model, CPC6128);
        EXPECT_EQ(loaded->memory.expansionBlockCount, c.blocksAfter);
        const Bytes after = allRam(*loaded);
        const Bytes dump(file.begin() + SNA_HEADER_SIZE, file.end());
        // The first dump.size() bytes of RAM equal the file's dump exactly.
        EXPECT_TRUE(Bytes(after.begin(), after.begin() + dump.size()) == dump) << "every page the file holds";
        // Only when the machine holds more than the file: 256 KB into 576 KB leaves pages 16 to 35
        // with their seed-3 bytes.
        if (after.size() > dump.size()) {
            EXPECT_TRUE(Bytes(after.begin() + dump.size(), after.end()) ==
                        Bytes(before.begin() + dump.size(), before.end()))
                << "the pages beyond the file as they were";
        }
    }

    // A size between two blocks takes the block it reaches into.
    auto saved = bareMachine(CPC6128);
    fillRamPattern(*saved, 9);
    Bytes file = encodeSnapshot(*saved);
    // Cut to the header and 5 pages, 80 KB, with the size byte saying 80 and the model byte a CPC
    // 464.
    file.resize(SNA_HEADER_SIZE + 5 * PAGE);
    file[0x6B] = 80;
    file[0x6D] = CPC464;
    // A CPC 464 without expansion, so the extra 16 KB needs a new block of 4 pages.
    auto loaded = bareMachine(CPC464);
    ASSERT_TRUE(applied(*loaded, file));
    // 80 KB reaches 16 KB past the 64 KB base into the first block, so one whole block is added.
    ASSERT_EQ(loaded->memory.expansionBlockCount, 1);
    EXPECT_TRUE(Bytes(page(*loaded, 4), page(*loaded, 4) + PAGE) == Bytes(page(*saved, 4), page(*saved, 4) + PAGE));
    // Page 5 lies past the file's 5 pages and is new, so it reads as zeros, while page 4 came from
    // the file.
    EXPECT_TRUE(Bytes(page(*loaded, 5), page(*loaded, 5) + PAGE) == Bytes(PAGE, 0)) << "a new page is cleared";
}

// The machines here have no ROMs of their own; the ROM folder holds the
// shared firmware.
TEST(Snapshot, TheModelOfVersions2And3BecomesTheMachines)
{
    // Version 1 ignores the model byte; versions 2 and 3 make the machine the byte's model, and
    // the bytes 3 and 0xFF change nothing.
    const struct {
        uint8_t version, modelByte;
        int32_t modelAfter;
        const char* told;
    } cases[] = {
        {1, CPC464, CPC6128, ""},
        {2, CPC464, CPC464,
         "Snapshot of a CPC 464: model changed\nSnapshot of 64 KB: RAM changed from 128 KB to 64 KB\n"},
        {3, CPC664, CPC664,
         "Snapshot of a CPC 664: model changed\nSnapshot of 64 KB: RAM changed from 128 KB to 64 KB\n"},
        {3, CPC6128, CPC6128, ""},
        {3, 3, CPC6128, ""},
        {3, 0xFF, CPC6128, ""},
    };
    auto source = bareMachine(CPC6128);
    setDistinctState(*source);
    // No expansion, so the file holds 64 KB: a machine turned 464 or 664 gets 64 KB and says so,
    // while one that stays a CPC 6128 keeps its block.
    source->memory.setExpansionBlocks(0);
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << int(c.version) << ", model byte " << int(c.modelByte));
        Bytes file = encodeSnapshot(*source);
        file[0x10] = c.version;
        file[0x6D] = c.modelByte;
        auto machine = bareMachine(CPC6128);
        // The shared firmware folder, from which the ROMs of a new model are read.
        machine->romFolder = sharedRomFolder();
        std::string told;
        ASSERT_TRUE(applied(*machine, file, &told));
        EXPECT_EQ(told, c.told);
        EXPECT_EQ(machine->model, c.modelAfter);
        const bool changed = c.modelAfter != CPC6128;
        // Only a changed model loads a ROM set, the English one for the byte's model; otherwise
        // the bare machine keeps no lower ROM file.
        EXPECT_EQ(machine->memory.lowerRomFile,
                  changed ? machine->romFolder + "/" + std::string(ROM_SETS[romSetIndex(c.modelByte, ENGLISH)].osRom)
                          : "");
        EXPECT_EQ(machine->fdc != nullptr, c.modelAfter != CPC464);
        // 0 blocks after a change of model; a machine that stays a CPC 6128 keeps its block, since
        // a smaller file never shrinks the RAM.
        EXPECT_EQ(machine->memory.expansionBlockCount, changed ? 0 : 1);
        EXPECT_EQ(machine->cpu.PC, 0x7788) << "and the file is applied";
        // Page 3 matches the source, so the file was applied after the model changed.
        EXPECT_TRUE(Bytes(machine->memory.basePages[3], machine->memory.basePages[3] + PAGE) ==
                    Bytes(source->memory.basePages[3], source->memory.basePages[3] + PAGE));
    }
}

TEST(Snapshot, ModelWhoseRomsCannotBeReadChangesNothing)
{
    const std::string os = "OS_464_UK.rom", basic = "BASIC_464_UK.rom";
    // Copies one ROM image from the shared firmware into the case's folder.
    const auto copied = [](const std::string& folder, const std::string& file) {
        fs::copy_file(sharedRomFolder() + "/" + file, folder + "/" + file);
    };
    const struct {
        const char* name;
        std::function<void(const std::string& folder)> prepare;
        std::vector<std::string> unreadable;
    } cases[] = {
        {"the OS ROM missing", [&](const std::string& f) { copied(f, basic); }, {os}},
        {"both missing", [](const std::string&) {}, {os, basic}},
        {"the BASIC ROM empty",
         [&](const std::string& f) {
             copied(f, os);
             writeFileText(f + "/" + basic, "");
         },
         {basic}},
        {"the BASIC ROM a folder",
         [&](const std::string& f) {
             copied(f, os);
             fs::create_directory(f + "/" + basic);
         },
         {basic}},
        {"the OS ROM unreadable",
         [&](const std::string& f) {
             copied(f, os);
             copied(f, basic);
             // No rights at all, so the image is there but cannot be read.
             fs::permissions(f + "/" + os, fs::perms::none);
         },
         {os}},
    };
    // Held over the whole loop, so the permission case runs under it.
    const AccessRightsEnforced forRootToo;
    auto other = bareMachine(CPC464);
    // A CPC 464 snapshot, so loading it needs the 464 ROMs that each case withholds.
    const std::string path = snapshotFile("model", encodeSnapshot(*other));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = makeTempFolder("sna-roms");
        c.prepare(folder);
        auto machine = bareMachine();
        machine->romFolder = folder;
        setDistinctState(*machine);
        // Taken before the load; a refusal for missing ROMs must leave even the memory map as it
        // was.
        const MachineState before(*machine);
        const ConsoleText console;
        EXPECT_EQ(loadSnapshotNotice(*machine, path), "Not loaded: no ROMs for a CPC 464");
        std::vector<std::string> paths;
        for (const std::string& file : c.unreadable)
            paths.push_back(folder + "/" + file);
        // One path gives "image <path>"; two give "images <os>, <basic>" in the order listed in
        // unreadable.
        const std::string images = (paths.size() > 1 ? "images " : "image ") + joined(paths, ", ");
        EXPECT_EQ(console.text.str(),
                  "Snapshot not loaded: " + path + " (snapshot of a CPC 464: cannot load ROM " + images + ")\n");
        EXPECT_TRUE(MachineState(*machine) == before);
        // Still a CPC 6128 with its disk controller and no lower ROM file: the change of model
        // never began.
        EXPECT_EQ(machine->model, CPC6128);
        EXPECT_NE(machine->fdc, nullptr);
        EXPECT_EQ(machine->memory.lowerRomFile, "");
    }
}

TEST(Snapshot, WithoutDiskControllerTheDiskBytesAreZeroAndIgnored)
{
    auto machine = bareMachine(CPC464);
    Bytes file = encodeSnapshot(*machine);
    // A CPC 464 writes 0 for the motor and the four cylinders; each is set to 1 to show the reader
    // ignores them.
    for (int offset = 0x9C; offset <= 0xA0; ++offset) {
        EXPECT_EQ(file[offset], 0);
        file[offset] = 1;
    }
    EXPECT_TRUE(applied(*machine, file));
    // Disk bytes in the file do not make the reader create a disk controller.
    EXPECT_EQ(machine->fdc, nullptr);
}

TEST(Snapshot, UpperRomSelectedWhenSavedIsSelectedWhenLoaded)
{
    auto make = [] {
        auto machine = std::make_unique<Machine>();
        // Real firmware, so upperRoms holds images to compare the selected one with.
        machine->romFolder = sharedRomFolder();
        EXPECT_TRUE(machine->selectRomSet(DEFAULT_ROM_SET));
        machine->reset();
        return machine;
    };
    // 0 and 40 both end on upperRoms[0] while the gate array keeps the number saved, 40 included.
    for (const uint8_t number : {uint8_t{7}, uint8_t{0}, uint8_t{40}}) {
        SCOPED_TRACE(int(number));
        auto saved = make();
        saved->gateArray.out(0xDF00, number);
        const Bytes file = encodeSnapshot(*saved);
        EXPECT_EQ(file[0x55], number);
        auto loaded = make();
        // The loading machine starts on another ROM, so a load that ignored offset 0x55 would
        // fail.
        loaded->gateArray.out(0xDF00, number == 7 ? 0 : 7);
        ASSERT_TRUE(applied(*loaded, file));
        EXPECT_EQ(loaded->memory.currentUpperRom, loaded->memory.upperRoms[number == 7 ? 7 : 0]);
        EXPECT_EQ(loaded->gateArray.upperRom, number);
    }
}

TEST(Snapshot, RamConfigurationKeepsItsExpansionBlock)
{
    // Two blocks on top of the built-in one: 3 blocks, 256 KB.
    auto saved = bareMachine(CPC6128, 2);
    fillRamPattern(*saved, 11);
    // 0xC0 | 0x10 | 4 = 0xD4; the file keeps only block and configuration, 2 << 3 | 4 = 0x14, at
    // offset 0x41.
    saved->gateArray.out(0x7F00, 0xC0 | 2 << 3 | 4); // block 2, configuration 4
    const Bytes file = encodeSnapshot(*saved);
    EXPECT_EQ(file[0x41], 2 << 3 | 4);
    // 256 as a little-endian 16-bit size: 0 at 0x6B and 1 at 0x6C.
    EXPECT_EQ(file[0x6B] | file[0x6C] << 8, 256);

    auto loaded = bareMachine(CPC6128, 2);
    ASSERT_TRUE(applied(*loaded, file));
    // Configuration 4 of block 2 puts that block's first page into quarter 1; with 4 pages a block
    // that is extraPages[2 × 4] = extraPages[8].
    EXPECT_EQ(loaded->memory.pageMap[1], loaded->memory.extraPages[8]);
    EXPECT_EQ(loaded->cpu.readByte(0x4000), saved->cpu.readByte(0x4000));
    EXPECT_EQ(loaded->gateArray.ramBlock, 2);

    // A block the machine lacks is saved as the block 0 it shows.
    auto single = bareMachine(CPC6128);
    single->gateArray.out(0x7F00, 0xC0 | 2 << 3 | 4);
    // With one block only, the block bits are dropped and configuration 4 of block 0 is saved.
    EXPECT_EQ(encodeSnapshot(*single)[0x41], 4);
}

TEST(Snapshot, HaltedProgramResumesExactlyWhereItWaited)
{
    // IM 1; EI; HALT; JR to the HALT, with an interrupt handler that counts
    // in A and re-enables interrupts.
    const Bytes program = {0xED, 0x56, 0xFB, 0x76, 0x18, 0xFD};
    // INC A, EI, RET placed at 0x38, the IM 1 vector, so each interrupt counts one in A.
    const Bytes handler = {0x3C, 0xFB, 0xC9};
    auto setUp = [&](Machine& m) {
        // The program goes to 0x4000 in base page 1: IM 1, EI, HALT at 0x4003, and a JR whose
        // offset 0xFD (-3) from 0x4006 goes back to 0x4003.
        std::copy(program.begin(), program.end(), m.memory.basePages[1]);
        std::copy(handler.begin(), handler.end(), m.memory.basePages[0] + 0x38);
        m.cpu.PC = 0x4000;
        m.cpu.SP = 0x8000;
    };
    auto running = bareMachine();
    setUp(*running);
    // Runs long enough to take interrupts, then steps until halted and settles, so the snapshot is
    // taken while waiting on the HALT.
    running->run(30'000);
    while (!running->cpu.halted)
        running->cpu.step();
    running->settle();
    const Bytes file = encodeSnapshot(*running);
    // PC, little-endian at 0x23 and 0x24, points at the HALT itself, so the resumed machine
    // executes it again and waits.
    EXPECT_EQ(file[0x23] | file[0x24] << 8, 0x4003) << "saved on the HALT";

    auto resumed = bareMachine();
    // Set non-zero to show that applying the file clears it.
    resumed->cpu.eiDelay = 1;
    ASSERT_TRUE(applied(*resumed, file));
    EXPECT_EQ(resumed->cpu.halted, 0);
    EXPECT_EQ(resumed->cpu.eiDelay, 0);
    running->run(200'000);
    resumed->run(200'000);
    // More than 40 interrupts counted in A, so both machines passed many wake-ups from the HALT
    // before being compared.
    EXPECT_GT(running->cpu.A, 40) << "interrupts were taken";
    EXPECT_EQ(resumed->cpu.halted, running->cpu.halted);
    EXPECT_EQ(resumed->cpu.PC, running->cpu.PC);
    // R advances with each instruction fetch, so equal R shows both ran the same instructions.
    EXPECT_EQ(resumed->cpu.R, running->cpu.R);
    EXPECT_TRUE(encodeSnapshot(*resumed) == encodeSnapshot(*running));
}

TEST(Snapshot, EiStillToTakeEffectIsSavedAsDone)
{
    auto machine = bareMachine();
    machine->cpu.IFF1 = machine->cpu.IFF2 = 0;
    // An EI executed but not yet in effect: IFF1 and IFF2 still 0 with eiDelay 1.
    machine->cpu.eiDelay = 1;
    const Bytes file = encodeSnapshot(*machine);
    // Saved as if the EI had taken effect, both flip-flops 1, the file holding no delay.
    EXPECT_EQ(file[0x1B], 1);
    EXPECT_EQ(file[0x1C], 1);
}

TEST(Snapshot, FailedSaveLeavesTheOldFile)
{
    // Each case prepares a folder and names the file to save there.
    const struct {
        const char* name;
        std::function<std::string(const std::string& folder)> prepare;
        // Only the full-disk case sets this, to save under a file size limit.
        bool fileSizeLimited = false;
    } cases[] = {
        {"under a regular file",
         [](const std::string& folder) {
             writeFileText(folder + "/plain", "not a folder");
             // A path below a regular file, so its folder cannot exist.
             return folder + "/plain/new.sna";
         }},
        {"over a folder",
         [](const std::string& folder) {
             fs::create_directory(folder + "/taken.sna");
             // The target name is already taken by a folder.
             return folder + "/taken.sna";
         }},
        {"over a read-only file",
         [](const std::string& folder) {
             writeFileText(folder + "/kept.sna", "old snapshot");
             // Readable by its owner only, so it cannot be opened for writing.
             fs::permissions(folder + "/kept.sna", fs::perms::owner_read);
             return folder + "/kept.sna";
         }},
        {"when the disk fills up",
         [](const std::string& folder) {
             writeFileText(folder + "/old.sna", "old snapshot");
             return folder + "/old.sna";
         },
         true},
        {"in a read-only folder",
         [](const std::string& folder) {
             // sub was created by the loop before prepare runs; made read-only here, nothing in it
             // can be created or replaced.
             writeFileText(folder + "/sub/old.sna", "old snapshot");
             fs::permissions(folder + "/sub", fs::perms::owner_read | fs::perms::owner_exec);
             return folder + "/sub/old.sna";
         }},
    };
    const AccessRightsEnforced forRootToo;
    auto machine = bareMachine();
    setDistinctState(*machine);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string folder = makeTempFolder("sna-save-fails");
        // Made before prepare for the read-only folder case; in the other cases it stays empty and
        // is part of the listing compared.
        fs::create_directories(folder + "/sub");
        const std::string path = c.prepare(folder);
        // Listed after prepare and before the save, so a changed old file, a new file or a temp
        // file left behind all fail the comparison.
        const auto before = folderContents(folder);
        std::string notice;
        if (c.fileSizeLimited) {
            // 100,000 bytes, less than the 128 KB dump, so the write runs out of room partway; the
            // limit lasts only within this block.
            const FileSizeLimit limit(100'000);
            notice = saveSnapshotNotice(*machine, path);
        } else {
            notice = saveSnapshotNotice(*machine, path);
        }
        EXPECT_EQ(notice, "Snapshot not saved");
        EXPECT_TRUE(folderContents(folder) == before) << "no file changed, none left behind";
    }
}

TEST(Snapshot, SaveReplacesTheOldFileAndKeepsItsAccessRights)
{
    auto machine = bareMachine();
    setDistinctState(*machine);
    const std::string folder = makeTempFolder("sna-save");
    const std::string path = folder + "/game.sna";
    writeFileText(path, "old snapshot");
    // Rights that must survive the replace: owner read and write plus group read.
    fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    EXPECT_EQ(saveSnapshotNotice(*machine, path), std::string("Snapshot saved"));
    EXPECT_TRUE(readFileBytes(path) == encodeSnapshot(*machine));
    EXPECT_EQ(fs::status(path).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // One entry only, so no temp or backup file is left beside the snapshot.
    EXPECT_EQ(folderContents(folder).size(), 1u);
}

TEST(Snapshot, StartupSnapshotIsAppliedOrNamedOnTheConsole)
{
    auto source = bareMachine();
    setDistinctState(*source);
    const std::string path = makeTempFolder("sna-startup") + "/start.sna";
    ASSERT_TRUE(writeSnapshot(*source, path));

    auto machine = bareMachine();
    std::ostringstream err;
    loadStartupSnapshot(*machine, path, err);
    // An empty path loads nothing and prints nothing, so the PC below is still the file's 0x7788.
    loadStartupSnapshot(*machine, "", err);
    EXPECT_EQ(err.str(), "");
    EXPECT_EQ(machine->cpu.PC, 0x7788);

    const MachineState before(*machine);
    // A missing path is named on err with its reason, and the machine stays as it was.
    loadStartupSnapshot(*machine, path + ".missing", err);
    EXPECT_EQ(err.str(), "Snapshot not loaded: " + path + ".missing (no such file)\n");
    EXPECT_TRUE(MachineState(*machine) == before);
}
