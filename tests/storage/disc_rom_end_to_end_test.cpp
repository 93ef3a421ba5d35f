// The disk controller under the real CPC 6128 firmware: BASIC and AMSDOS
// save, list and load files on blank and real images, and the files stay
// readable by cpmtools both ways.
#include "support/amsdos_disk.h"
#include "support/booted_machine.h"
#include "support/dsk_builder.h"
#include "support/host_tools.h"
#include "support/temp_folder.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace {

using Bytes = std::vector<uint8_t>;

struct BlankDisk {
    const char* name;
    bool extended;
};

constexpr BlankDisk BLANK_DISKS[] = {{"standard image", false}, {"extended image", true}};

// A freshly formatted data disk: 40 tracks of sectors 0xC1-0xC9, all 0xE5.
std::string writeBlankDataDisk(const std::string& path, bool extended)
{
    DskBuilder disk = DskBuilder::dataFormat(extended, 40);
    for (DskTrack& track : disk.trackList)
        for (DskSector& sector : track.sectors)
            sector.data.assign(512, 0xE5);
    return disk.write(path);
}

// The base 64 KB, which BASIC keeps mapped.
uint8_t& ram(Machine& machine, uint16_t address) { return machine.memory.basePages[address >> 14][address & 0x3FFF]; }

Bytes ramBytes(Machine& machine, uint16_t from, uint32_t count)
{
    Bytes out;
    for (uint32_t i = 0; i < count; ++i)
        out.push_back(ram(machine, static_cast<uint16_t>(from + i)));
    return out;
}

void fillRam(Machine& machine, uint16_t from, const Bytes& bytes)
{
    for (size_t i = 0; i < bytes.size(); ++i)
        ram(machine, static_cast<uint16_t>(from + i)) = bytes[i];
}

// No two nearby bytes alike, so a misplaced sector or block shows.
Bytes pattern(uint32_t size, uint32_t seed)
{
    Bytes out(size);
    uint32_t x = seed;
    for (uint8_t& b : out) {
        x = x * 1103515245u + 12345u;
        b = static_cast<uint8_t>(x >> 16);
    }
    return out;
}

constexpr uint16_t BASIC_START = 0x170;

// The tokenised program from BASIC_START: its lines and the zero length
// that ends them.
Bytes basicProgram(Machine& machine)
{
    uint16_t at = BASIC_START;
    while (at < 0x8000) {
        const uint16_t length = static_cast<uint16_t>(ram(machine, at) | ram(machine, at + 1) << 8);
        if (length == 0)
            break;
        at = static_cast<uint16_t>(at + length);
    }
    return ramBytes(machine, BASIC_START, at + 2u - BASIC_START);
}

// Types the line and Return and waits for "Ready"; the screen lines shown
// between the typed line and that "Ready".
std::string enter(Machine& machine, const std::string& line)
{
    typeText(machine, line + "\n");
    if (!runUntilReady(machine)) {
        ADD_FAILURE() << "no Ready after " << line << "\n" << screenText(machine);
        return {};
    }
    const std::string text = screenText(machine);
    const size_t echo = text.rfind(line.substr(0, 30) + "");
    const size_t from = echo == std::string::npos ? 0 : text.find('\n', echo) + 1;
    const size_t ready = text.rfind("Ready");
    std::string output = text.substr(from, ready - from);
    // Trailing blanks of every row say nothing.
    std::string trimmed;
    size_t start = 0;
    while (start < output.size()) {
        size_t end = output.find('\n', start);
        if (end == std::string::npos)
            end = output.size();
        const std::string row = output.substr(start, end - start);
        const size_t last = row.find_last_not_of(' ');
        if (last != std::string::npos)
            trimmed += row.substr(0, last + 1) + "\n";
        start = end + 1;
    }
    return trimmed;
}

std::unique_ptr<Machine> bootWithDisk(const std::string& path)
{
    auto machine = bootMachine();
    EXPECT_TRUE(machine->drives[0]->insert(path)) << path;
    return machine;
}

constexpr char PROGRAM[] = "10 print \"zarvo\":a=6*7\n20 print a;a+1\n30 rem &c000 (x) < 5\n";

} // namespace

TEST(DiscRomEndToEnd, SavedProgramIsCataloguedAndLoadsBackAfterReinsertion)
{
    for (const BlankDisk& blank : BLANK_DISKS) {
        SCOPED_TRACE(blank.name);
        const std::string path = writeBlankDataDisk(makeTempFolder("disc-program") + "/blank.dsk", blank.extended);
        auto machine = bootWithDisk(path);
        typeText(*machine, PROGRAM);
        const Bytes program = basicProgram(*machine);
        ASSERT_GT(program.size(), 20u);

        EXPECT_EQ(enter(*machine, "save\"prog\""), "");
        const std::string catalogue = enter(*machine, "cat");
        EXPECT_NE(catalogue.find("PROG    .BAS   1K"), std::string::npos) << catalogue;
        EXPECT_NE(catalogue.find("177K free"), std::string::npos) << catalogue;

        machine->drives[0]->eject();
        EXPECT_EQ(enter(*machine, "new"), "");
        ASSERT_EQ(basicProgram(*machine).size(), 2u);
        ASSERT_TRUE(machine->drives[0]->insert(path));
        EXPECT_EQ(enter(*machine, "load\"prog\""), "");
        EXPECT_EQ(basicProgram(*machine), program);
        EXPECT_EQ(enter(*machine, "list"), "10 PRINT \"zarvo\":a=6*7\n20 PRINT a;a+1\n30 REM &c000 (x) < 5\n");
        EXPECT_EQ(enter(*machine, "run"), "zarvo\n 42  43\n");
    }
}

TEST(DiscRomEndToEnd, FileOfSeveralExtentsSurvivesTheRoundTrip)
{
    // 32 KB and its header fill three directory entries (16 KB each).
    constexpr uint16_t START = 0x2000;
    constexpr uint32_t LENGTH = 0x8000;
    for (const BlankDisk& blank : BLANK_DISKS) {
        SCOPED_TRACE(blank.name);
        const std::string path = writeBlankDataDisk(makeTempFolder("disc-big") + "/blank.dsk", blank.extended);
        auto machine = bootWithDisk(path);
        const Bytes data = pattern(LENGTH, 7);
        fillRam(*machine, START, data);

        EXPECT_EQ(enter(*machine, "save\"big\",b,&2000,&8000"), "");
        const std::string catalogue = enter(*machine, "cat");
        EXPECT_NE(catalogue.find("BIG     .BIN  33K"), std::string::npos) << catalogue;
        Bytes stored;
        ASSERT_TRUE(readDataFormatFile(path, "BIG.BIN", stored));
        ASSERT_EQ(stored.size(), AMSDOS_HEADER_SIZE + LENGTH);
        EXPECT_TRUE(Bytes(stored.begin() + AMSDOS_HEADER_SIZE, stored.end()) == data);

        machine->drives[0]->eject();
        fillRam(*machine, START, Bytes(LENGTH, 0));
        ASSERT_TRUE(machine->drives[0]->insert(path));
        // BASIC loads binaries only above its memory, which must keep room
        // for its 4 KB file buffer.
        EXPECT_EQ(enter(*machine, "memory &1fff:load\"big\""), "");
        EXPECT_TRUE(ramBytes(*machine, START, LENGTH) == data);
    }
}

TEST(DiscRomEndToEnd, RealDisksLoadTheirFirstProgram)
{
    struct Disk {
        const char* image;
        const char* file;
        const char* catalogueEntry;
    };
    const Disk DISKS[] = {
        {"backtro.dsk", "-backtro", "-BACKTRO.  "},     {"dtc_cpc.dsk", "-dtc", "-DTC    .  "},
        {"fromscratch_cpc.dsk", "-scratch", "-SCRATCH.  "}, {"wolfenstrad.dsk", "-wolf.bas", "-WOLF   .BAS"},
        {"yet_another_plasma.dsk", "-yap!", "-YAP!   .  "},
    };
    for (const Disk& disk : DISKS) {
        SCOPED_TRACE(disk.image);
        const std::string path = makeTempFolder("disc-real") + "/" + disk.image;
        std::filesystem::copy_file(std::string(ZARVO_SHARED_DIR "/software/") + disk.image, path);
        Bytes file;
        AmsdosHeader header{};
        ASSERT_TRUE(readDataFormatFile(path, disk.file, file));
        ASSERT_TRUE(parseAmsdosHeader(file, header));
        ASSERT_GE(file.size(), AMSDOS_HEADER_SIZE + header.length);
        const Bytes contents(file.begin() + AMSDOS_HEADER_SIZE, file.begin() + AMSDOS_HEADER_SIZE + header.length);

        auto machine = bootWithDisk(path);
        const std::string catalogue = enter(*machine, "cat");
        EXPECT_NE(catalogue.find(disk.catalogueEntry), std::string::npos) << catalogue;
        // Binaries go where BASIC lets them, BASIC programs to their start.
        const std::string load = "load\"" + std::string(disk.file) + "\"";
        if (header.type == AMSDOS_BINARY) {
            EXPECT_EQ(enter(*machine, "memory &1fff:" + load + ",&2000"), "");
            EXPECT_TRUE(ramBytes(*machine, 0x2000, header.length) == contents);
        } else {
            EXPECT_EQ(enter(*machine, load), "");
            EXPECT_TRUE(ramBytes(*machine, BASIC_START, header.length) == contents);
        }
    }
}
