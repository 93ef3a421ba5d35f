/*
 * Checks how Memory maps base and expansion RAM pages into the four 16 KB quarters, how lower and
 * upper ROM images overlay quarters zero and three, and how ROM image files are accepted or
 * refused. Each test builds its own Memory, changes it through calls such as setRamConfig,
 * setRomSlot, setUpperRomEnabled or loadLowerRom, and then checks the pageMap pointers or reads
 * bytes back through readAt. Where a test expects a newly set ROM slot to show in reads, it calls
 * refreshReadMap or setCurrentUpperRom before reading. ROM images are temporary files made with
 * writeTempFile, and paths that must not exist come from tempPath.
 */
#include "machine/memory.h"

#include "support/fifo_release.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

namespace {

// Turns read's out-parameter into a return value, starting from 0 so that a read which leaves the
// byte untouched gives 0.
uint8_t readAt(const Memory& memory, uint16_t address)
{
    uint8_t value = 0;
    memory.read(address, value);
    return value;
}

} // namespace

TEST(Memory, RamConfigurationsMapTheDocumentedPages)
{
    // Expected quarter contents: base pages 0-3, expansion pages 4-7.
    const int expected[8][4] = {
        {0, 1, 2, 3}, {0, 1, 2, 7}, {4, 5, 6, 7}, {0, 3, 2, 7},
        {0, 4, 2, 3}, {0, 5, 2, 3}, {0, 6, 2, 3}, {0, 7, 2, 3},
    };
    Memory memory;
    // Adding one block creates expansion pages 4-7, which the table refers to through extraPages.
    memory.addExpansionBlocks(1);
    for (int config = 0; config < 8; ++config) {
        memory.setRamConfig(0, config);
        for (int q = 0; q < 4; ++q) {
            const int page = expected[config][q];
            // Page numbers below 4 index basePages and the rest index extraPages from 4; for
            // example, config 1 quarter 3 expects page 7, which is extraPages[3].
            const uint8_t* want = page < 4 ? memory.basePages[page] : memory.extraPages[page - 4];
            EXPECT_EQ(memory.pageMap[q], want) << "config " << config << " quarter " << q;
        }
    }
}

TEST(Memory, WithoutExpansionEveryConfigShowsBaseRam)
{
    Memory memory;
    // Config 2 would put expansion pages in every quarter, but with no blocks added all four
    // quarters keep base RAM.
    memory.setRamConfig(0, 2);
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(memory.pageMap[q], memory.basePages[q]);
}

TEST(Memory, MissingBlockFallsBackToBlockZero)
{
    Memory memory;
    memory.addExpansionBlocks(1);
    // Only block 0 exists, so asking for block 5 under config 2 maps block 0's four pages.
    memory.setRamConfig(5, 2);
    for (int q = 0; q < 4; ++q)
        EXPECT_EQ(memory.pageMap[q], memory.extraPages[q]);
}

TEST(Memory, WritesUnderEnabledLowerRomLandInRam)
{
    Memory memory;
    memory.clearRam();
    const std::string path = writeTempFile("lower.rom", std::vector<uint8_t>(16384, 0xAA));
    ASSERT_TRUE(setRomSlot(memory.lowerRom, memory.lowerRomFile, path));
    // Reads are only checked after the read map has been refreshed for the new slot.
    memory.refreshReadMap();
    // The write lands in the RAM under the ROM. Reads give the ROM's 0xAA until the ROM is
    // disabled, and then they give the 0x55.
    memory.write(0x0000, 0x55);
    EXPECT_EQ(readAt(memory, 0x0000), 0xAA);
    memory.setLowerRomEnabled(false);
    EXPECT_EQ(readAt(memory, 0x0000), 0x55);
}

TEST(Memory, EnabledUpperRomWithoutImageShowsRam)
{
    Memory memory;
    memory.clearRam();
    memory.write(0xC123, 0x42);
    // No upper ROM image has been chosen, so enabling the upper ROM still shows the byte written
    // to RAM.
    memory.setUpperRomEnabled(true);
    EXPECT_EQ(readAt(memory, 0xC123), 0x42);
}

TEST(Memory, UpperRomCoversQuarterThreeAndLowerRomQuarterZero)
{
    Memory memory;
    memory.clearRam();
    const std::string lower = writeTempFile("lo.rom", std::vector<uint8_t>(16384, 0x01));
    const std::string upper = writeTempFile("up.rom", std::vector<uint8_t>(16384, 0x02));
    ASSERT_TRUE(setRomSlot(memory.lowerRom, memory.lowerRomFile, lower));
    ASSERT_TRUE(setRomSlot(memory.upperRoms[0], memory.upperRomFiles[0], upper));
    // Makes slot 0's image the one that overlays quarter three while the upper ROM is enabled.
    memory.setCurrentUpperRom(memory.upperRoms[0]);
    memory.setUpperRomEnabled(true);
    // 0x4000 is in quarter one, which no ROM covers. 0xFFFF is in quarter three, where the write
    // goes to RAM under the upper ROM.
    memory.write(0x4000, 0x33);
    memory.write(0xFFFF, 0x44);
    EXPECT_EQ(readAt(memory, 0x0000), 0x01);
    EXPECT_EQ(readAt(memory, 0x4000), 0x33);
    EXPECT_EQ(readAt(memory, 0xFFFF), 0x02);
    memory.setUpperRomEnabled(false);
    EXPECT_EQ(readAt(memory, 0xFFFF), 0x44);
    // Adds expansion and switches to config 2, an all-expansion mapping, to show that the ROM
    // overlays are applied on top of the new page map.
    memory.addExpansionBlocks(1);
    memory.clearRam();
    memory.setRamConfig(0, 2);
    memory.setUpperRomEnabled(true);
    EXPECT_EQ(readAt(memory, 0x0000), 0x01) << "ROM overlays survive a RAM configuration change";
    EXPECT_EQ(readAt(memory, 0xC000), 0x02);
}

TEST(Memory, ExpansionNeverExceedsEightBlocks)
{
    Memory memory;
    EXPECT_EQ(memory.addExpansionBlocks(6), 6);
    // Six more blocks would make 12, so only the 2 that reach the cap of 8 are added, and the call
    // returns that count.
    EXPECT_EQ(memory.addExpansionBlocks(6), 2);
    EXPECT_EQ(memory.expansionBlockCount, 8);
    memory.setExpansionBlocks(20);
    EXPECT_EQ(memory.expansionBlockCount, 8);
    // Eight blocks of four 16 KB pages each give 32 pages.
    EXPECT_EQ(memory.extraPageCount, 32);
    memory.setExpansionBlocks(1);
    EXPECT_EQ(memory.extraPageCount, 4);
    // Shrinking to one block leaves four pages and clears the page pointers beyond them.
    EXPECT_EQ(memory.extraPages[4], nullptr);
    memory.releaseExpansion();
    EXPECT_EQ(memory.expansionBlockCount, 0);
}

TEST(Memory, RomSlotChanges)
{
    Memory memory;
    const std::string full = writeTempFile("full.rom", std::vector<uint8_t>(16384, 0x11));
    const std::string shorter = writeTempFile("short.rom", std::vector<uint8_t>(10000, 0x22));
    const std::string missing = tempPath("no-such.rom");
    // References, so the test sees every change setRomSlot makes to slot 7 and its file name.
    uint8_t*& slot = memory.upperRoms[7];
    std::string& name = memory.upperRomFiles[7];

    EXPECT_FALSE(setRomSlot(slot, name, missing));
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(setRomSlot(slot, name, full));
    // Setting the path the slot already holds reports false.
    EXPECT_FALSE(setRomSlot(slot, name, full));
    EXPECT_TRUE(setRomSlot(slot, name, shorter));
    EXPECT_EQ(slot[9999], 0x22);
    // An image shorter than 16 KB is padded with zeros, so after the 0x11 image, byte 10000 reads
    // 0.
    EXPECT_EQ(slot[10000], 0x00) << "the old image's tail must not survive";
    const uint8_t* image = slot;
    EXPECT_FALSE(setRomSlot(slot, name, missing)) << "a file that does not load leaves the slot as it was";
    EXPECT_EQ(slot, image);
    EXPECT_EQ(name, shorter);
    EXPECT_EQ(slot[0], 0x22);
    // An empty path empties both the slot and its name and reports true. A second empty path finds
    // nothing to change and reports false.
    EXPECT_TRUE(setRomSlot(slot, name, ""));
    EXPECT_EQ(slot, nullptr);
    EXPECT_TRUE(name.empty());
    EXPECT_FALSE(setRomSlot(slot, name, ""));
}

TEST(Memory, AddedExpansionBlocksStartCleared)
{
    Memory memory;
    memory.addExpansionBlocks(8);
    // Fills every byte with 0xA5 so that reused heap memory would show up after release and
    // re-add.
    for (uint8_t page = 0; page < memory.extraPageCount; ++page)
        std::fill_n(memory.extraPages[page], Memory::PAGE_SIZE, uint8_t{0xA5});
    memory.releaseExpansion();
    memory.addExpansionBlocks(8);
    for (uint8_t page = 0; page < memory.extraPageCount; ++page)
        for (uint32_t i = 0; i < Memory::PAGE_SIZE; ++i)
            ASSERT_EQ(memory.extraPages[page][i], 0) << "page " << int(page) << " byte " << i;
}

// A machine's RAM, and a test's, never holds what an earlier one left on the heap.
TEST(Memory, BaseRamStartsClearedWhateverTheHeapHeld)
{
    {
        // Scoped so that this Memory's pages are freed before the next one is allocated.
        Memory earlier;
        for (auto* page : earlier.basePages)
            std::fill_n(page, Memory::PAGE_SIZE, uint8_t{0xA5});
    }
    Memory memory;
    // With the lower ROM off, every one of the 65536 addresses reads RAM, and each must be 0.
    memory.setLowerRomEnabled(false);
    for (uint32_t address = 0; address <= 0xFFFF; ++address)
        ASSERT_EQ(readAt(memory, static_cast<uint16_t>(address)), 0) << std::hex << address;
}

// Whatever else is at the path is refused with its reason, never read, and
// never waited for.
TEST(Memory, OnlyRegularFilesOfOneToSixteenKilobytesAreRomImages)
{
    const std::string fifo = tempPath("fifo.rom");
    std::filesystem::remove(fifo);
    // A named pipe; opening it for reading would block until a writer appears, so the loader must
    // refuse it from its file type alone.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const FifoRelease release(fifo);
    const struct {
        std::string path;
        const char* problem;
    } cases[] = {
        {writeTempFile("empty.rom", {}), "empty"},
        {writeTempFile("one.rom", {0x33}), ""},
        {writeTempFile("exact.rom", std::vector<uint8_t>(16384, 0x33)), ""},
        {writeTempFile("oversized.rom", std::vector<uint8_t>(16385, 0x33)), "larger than 16 KB"},
        {::testing::TempDir(), "a folder, not a file"},
        {tempPath("no-such.rom"), "no such file"},
        {fifo, "not a regular file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::string problem;
        // The image comes back as an array owned by the unique_ptr, or as null with the reason
        // written into problem.
        const std::unique_ptr<uint8_t[]> image(loadRomImage(c.path, problem));
        // Cases with a blank problem are the ones accepted; every other case must give no image.
        EXPECT_EQ(image != nullptr, *c.problem == 0);
        EXPECT_EQ(problem, c.problem);
        if (image) {
            EXPECT_EQ(image[0], 0x33);
        }
        Memory memory;
        // setRomSlot must accept exactly the paths that loadRomImage accepts, and it leaves
        // lowerRom null when it refuses.
        EXPECT_EQ(setRomSlot(memory.lowerRom, memory.lowerRomFile, c.path), image != nullptr);
        EXPECT_EQ(memory.lowerRom != nullptr, image != nullptr);
    }
}

TEST(Memory, ALowerRomFileThatDoesNotLoadLeavesTheOldRom)
{
    Memory memory;
    const std::string os = writeTempFile("lower-os.rom", std::vector<uint8_t>(16384, 0x44));
    ASSERT_TRUE(memory.loadLowerRom(os));
    const uint8_t* image = memory.lowerRom;
    // Empty, oversized, missing and blank paths are all refused here. Unlike setRomSlot,
    // loadLowerRom treats the blank path as a failure rather than as a request to empty the slot.
    const std::string refused[] = {
        writeTempFile("lower-empty.rom", {}),
        writeTempFile("lower-big.rom", std::vector<uint8_t>(16385, 0x55)),
        tempPath("lower-missing.rom"),
        "",
    };
    for (const std::string& path : refused) {
        EXPECT_FALSE(memory.loadLowerRom(path)) << path;
        EXPECT_EQ(memory.lowerRom, image) << path;
        EXPECT_EQ(memory.lowerRomFile, os) << path;
        EXPECT_EQ(readAt(memory, 0x0000), 0x44) << path;
    }
}

TEST(Memory, ALowerRomThatLoadsIsShownAtOnceAndTheSameFileIsReadAgain)
{
    Memory memory;
    const std::string os = writeTempFile("lower-again.rom", std::vector<uint8_t>(16384, 0x44));
    ASSERT_TRUE(memory.loadLowerRom(os));
    // The same path is rewritten with 100 bytes of 0x66. loadLowerRom reads it again even though
    // the name is unchanged, and reads show the new byte without a separate refresh.
    writeTempFile("lower-again.rom", std::vector<uint8_t>(100, 0x66));
    ASSERT_TRUE(memory.loadLowerRom(os));
    EXPECT_EQ(readAt(memory, 0x0000), 0x66);
    // The tail after the 100 new bytes is zero, not left over from the 0x44 image.
    EXPECT_EQ(memory.lowerRom[100], 0x00);
    EXPECT_EQ(memory.lowerRomFile, os);
}
