/*
 * Tests the builders of blank tape and disk images: the tape is compared byte for byte, and each
 * listed disk format is checked field by field against the extended DSK layout. The same disk
 * images are then written to temporary folders and read back through the emulator's DiskImage
 * reader, through the dskid and cpmls commands when they are installed, and by a booted CPC 6128
 * whose BASIC catalogues, saves and loads on them. FORMATS holds what each row of DISK_FORMATS
 * should contain, in the same order.
 */
#include "osd/blank_images.h"

#include "storage/disk_image.h"
#include "storage/tape.h"
#include "support/booted_machine.h"
#include "support/file_bytes.h"
#include "support/host_tools.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// One 256-byte disk-info block plus 40 tracks of TRACK_SIZE bytes: 0x100 + 40 × 0x1300 = 194,816.
constexpr uint32_t IMAGE_SIZE = 194'816;
// A 256-byte track-info block plus nine sectors of 512 bytes: 0x100 + 9 × 0x200 = 0x1300.
constexpr uint32_t TRACK_SIZE = 0x1300;

// The expected name, first sector ID and data filler for each row of DISK_FORMATS, in the same
// order.
const struct {
    const char* name;
    uint8_t firstId;
    uint8_t filler;
    const char* cpmFormat; // the cpmtools format that reads it, or nullptr
} FORMATS[] = {
    {"3\" data format (178 KB)", 0xC1, 0xE5, "cpcdata"},
    {"3\" system format (169 KB)", 0x41, 0xE5, "cpcsys"},
    {"3\" unformatted", 0x00, 0x00, nullptr},
};

// Copies length bytes from offset into a string, so header fields can be compared with literals.
std::string text(const Bytes& bytes, size_t offset, size_t length)
{
    return std::string(bytes.begin() + static_cast<long>(offset), bytes.begin() + static_cast<long>(offset + length));
}

// True when every byte in [from, to) equals value; an empty range also counts as true.
bool allBytes(const Bytes& bytes, size_t from, size_t to, uint8_t value)
{
    return std::all_of(bytes.begin() + static_cast<long>(from), bytes.begin() + static_cast<long>(to),
                       [value](uint8_t b) { return b == value; });
}

// The image in a folder of this process's own.
std::string writeFormat(const std::string& folder, size_t format)
{
    const std::string path = makeTempFolder(folder) + "/blank.dsk";
    writeFileBytes(path, blankDiskImage(DISK_FORMATS[format]));
    return path;
}

} // namespace

TEST(OsdBlankImages, TheBlankTapeIsTheTenByteHeaderAndOpensWithoutBlocks)
{
    const Bytes tape = blankTapeImage();
    // The exact ten bytes are compared, and the file must then open with no blocks, so the header
    // alone makes an empty tape.
    EXPECT_EQ(tape, (Bytes{0x5A, 0x58, 0x54, 0x61, 0x70, 0x65, 0x21, 0x1A, 0x01, 0x00}));
    Tape opened;
    const std::string path = makeTempFolder("blank-tape") + "/blank.cdt";
    writeFileBytes(path, tape);
    ASSERT_TRUE(opened.open(path));
    EXPECT_EQ(opened.blockCount(), 0u);
}

TEST(OsdBlankImages, TheFormatsAreTheThreeRowsOfTheList)
{
    // The sizes are checked first so that the loop cannot index past the end of either table.
    ASSERT_EQ(std::size(DISK_FORMATS), std::size(FORMATS));
    for (size_t i = 0; i < std::size(FORMATS); ++i) {
        const DiskFormat& format = DISK_FORMATS[i];
        EXPECT_STREQ(format.name, FORMATS[i].name);
        // All three formats share one geometry, 40 tracks of nine sectors on one side, with size
        // code 2 meaning 128 << 2 = 512 bytes. They differ only in filler, first sector ID and
        // gap.
        EXPECT_EQ(format.tracks, 40);
        EXPECT_EQ(format.sides, 1);
        EXPECT_EQ(format.sectors, 9);
        EXPECT_EQ(format.sizeCode, 2);
        EXPECT_EQ(format.filler, FORMATS[i].filler);
        EXPECT_EQ(format.firstSectorId, FORMATS[i].firstId);
    }
    EXPECT_EQ(DISK_FORMATS[0].gap, 0x4E);
    EXPECT_EQ(DISK_FORMATS[2].gap, 0x00);
}

TEST(OsdBlankImages, EveryFormatGivesTheExtendedImageByteForByte)
{
    for (size_t f = 0; f < std::size(FORMATS); ++f) {
        SCOPED_TRACE(FORMATS[f].name);
        const Bytes image = blankDiskImage(DISK_FORMATS[f]);
        ASSERT_EQ(image.size(), IMAGE_SIZE);
        // The disk-info block holds a 34-byte signature, a 14-character creator field padded with
        // blanks, and then the track and side counts.
        EXPECT_EQ(text(image, 0, 34), "EXTENDED CPC DSK File\r\nDisk-Info\r\n");
        EXPECT_EQ(text(image, 0x22, 14), "Zarvo-CPC     ");
        EXPECT_EQ(image[0x30], 40);
        EXPECT_EQ(image[0x31], 1);
        // The two bytes at 0x32 stay zero. The table from 0x34 gives each track's size in 256-byte
        // units: 0x13 × 256 = 0x1300.
        EXPECT_TRUE(allBytes(image, 0x32, 0x34, 0));
        EXPECT_TRUE(allBytes(image, 0x34, 0x34 + 40, 0x13));
        EXPECT_TRUE(allBytes(image, 0x34 + 40, 0x100, 0));
        for (uint8_t t = 0; t < 40; ++t) {
            SCOPED_TRACE("track " + std::to_string(t));
            // Tracks follow the disk-info block back to back, each TRACK_SIZE long.
            const size_t track = 0x100 + size_t{t} * TRACK_SIZE;
            EXPECT_EQ(text(image, track, 12), "Track-Info\r\n");
            EXPECT_TRUE(allBytes(image, track + 0x0C, track + 0x10, 0));
            // The track number is at 0x10 and the side at 0x11, followed by the sector size code,
            // sector count, gap and filler. The header's gap and filler are 0x4E and 0xE5 for
            // every format; only the sector data further on carries the format's own filler.
            EXPECT_EQ(image[track + 0x10], t);
            EXPECT_EQ(image[track + 0x11], 0);
            EXPECT_TRUE(allBytes(image, track + 0x12, track + 0x14, 0));
            EXPECT_EQ(image[track + 0x14], 2);
            EXPECT_EQ(image[track + 0x15], 9);
            EXPECT_EQ(image[track + 0x16], 0x4E);
            EXPECT_EQ(image[track + 0x17], 0xE5);
            for (uint8_t s = 0; s < 9; ++s) {
                // Each sector has an 8-byte entry from 0x18: track, side, an ID counting up from
                // the format's first ID, size code, two zero status bytes, and the data length
                // 0x0200 = 512 with the low byte first.
                const size_t id = track + 0x18 + 8u * s;
                EXPECT_EQ(Bytes(image.begin() + static_cast<long>(id), image.begin() + static_cast<long>(id + 8)),
                          (Bytes{t, 0, static_cast<uint8_t>(FORMATS[f].firstId + s), 2, 0, 0, 0x00, 0x02}));
            }
            // Nine entries take 72 bytes and the rest of the 256-byte header is zero; the sector
            // data fills the track from 0x100.
            EXPECT_TRUE(allBytes(image, track + 0x18 + 72, track + 0x100, 0));
            EXPECT_TRUE(allBytes(image, track + 0x100, track + TRACK_SIZE, FORMATS[f].filler));
        }
    }
}

TEST(OsdBlankImages, ImagesWithoutTracksOrSectorsAreTheirInfoBlocks)
{
    // With no tracks or no sides there are no track blocks, only the 256-byte disk-info block.
    const DiskFormat noTracks{"none", 0, 1, 9, 2, 0xE5, 0x4E, 0xC1};
    EXPECT_EQ(blankDiskImage(noTracks).size(), 256u);
    const DiskFormat noSides{"none", 40, 0, 9, 2, 0xE5, 0x4E, 0xC1};
    EXPECT_EQ(blankDiskImage(noSides).size(), 256u);
    // Zero sectors leave each track as its 256-byte header, so 2 tracks × 2 sides give four blocks
    // and four size entries of 0x01, one 256-byte unit each.
    const DiskFormat noSectors{"empty tracks", 2, 2, 0, 2, 0xE5, 0x4E, 0xC1};
    const Bytes image = blankDiskImage(noSectors);
    ASSERT_EQ(image.size(), 256u + 4 * 256);
    EXPECT_TRUE(allBytes(image, 0x34, 0x38, 0x01));
    // Track 1 side 0 is the third block: the sides of a track lie together.
    EXPECT_EQ(image[0x100 + 2 * 256 + 0x10], 1);
    EXPECT_EQ(image[0x100 + 2 * 256 + 0x11], 0);
    // The fourth block is the other side of track 1.
    EXPECT_EQ(image[0x100 + 3 * 256 + 0x11], 1);
}

TEST(OsdBlankImages, TheDiskReaderOpensEveryFormatWithTrackOneAt0x1400)
{
    for (size_t f = 0; f < std::size(FORMATS); ++f) {
        SCOPED_TRACE(FORMATS[f].name);
        DiskImage image;
        // The reader must accept the file as extended and find track t at 0x100 + t × 0x1300.
        ASSERT_TRUE(image.open(writeFormat("blank-reader", f)));
        EXPECT_TRUE(image.extended);
        EXPECT_EQ(image.fileSize, IMAGE_SIZE);
        for (uint8_t t = 0; t < 40; ++t) {
            TrackLayout layout{};
            ASSERT_TRUE(image.readTrack(t, 0, layout)) << int(t);
            EXPECT_EQ(layout.offset, 0x100u + t * TRACK_SIZE);
            ASSERT_EQ(layout.info.sectorCount, 9);
            for (uint8_t s = 0; s < 9; ++s) {
                EXPECT_EQ(layout.info.sectors[s].r, static_cast<uint8_t>(FORMATS[f].firstId + s));
                EXPECT_EQ(layout.dataSize[s], 512u);
            }
        }
        // Track 1 starts right after track 0: 0x100 + 0x1300 = 0x1400.
        EXPECT_EQ(image.trackOffsets[1], 0x1400);
        // Tracks run from 0 to 39, so track 40 is absent.
        EXPECT_FALSE(image.trackExists(40, 0));
        SectorPlace place{};
        // The last sector of the last track has ID first + 8, and it must read back as 512 filler
        // bytes at the far end of the file.
        ASSERT_TRUE(image.locateSector(39, 0, static_cast<uint8_t>(FORMATS[f].firstId + 8), place));
        uint8_t data[512];
        ASSERT_TRUE(image.readBytes(place.dataOffset, data, sizeof data));
        EXPECT_TRUE(std::all_of(std::begin(data), std::end(data), [&](uint8_t b) { return b == FORMATS[f].filler; }));
    }
}

TEST(OsdBlankImages, LibdskAndCpmtoolsReadTheFormattedImagesAsEmptyDisks)
{
    // The test is skipped rather than failed where either tool is unavailable.
    if (!toolAvailable("dskid") || !toolAvailable("cpmls"))
        GTEST_SKIP() << "dskid or cpmls is not installed";
    // Only the two formatted rows are checked, since the unformatted row has no cpmtools format.
    for (size_t f = 0; f < 2; ++f) {
        SCOPED_TRACE(FORMATS[f].name);
        const std::string path = writeFormat("blank-tools", f);
        const ToolRun id = runTool("dskid " + shellQuoted(path));
        ASSERT_EQ(id.exitCode, 0) << id.output;
        EXPECT_NE(id.output.find("Cylinders:     40"), std::string::npos) << id.output;
        const size_t first = id.output.find("First sector:");
        ASSERT_NE(first, std::string::npos) << id.output;
        // "First sector:" is 13 characters long; stoi skips the blanks after it and reads the ID
        // as a decimal number.
        EXPECT_EQ(std::stoi(id.output.substr(first + 13)), FORMATS[f].firstId) << id.output;
        const ToolRun list = runTool("cpmls -f " + std::string(FORMATS[f].cpmFormat) + " " + shellQuoted(path));
        EXPECT_EQ(list.exitCode, 0) << list.output;
        // An empty listing means the directory was readable and holds no files.
        EXPECT_EQ(list.output, "") << list.output;
    }
    // The system format's sectors are what its name says: the data format's reader does not find them.
    const ToolRun wrong = runTool("cpmls -f cpcdata " + shellQuoted(writeFormat("blank-tools", 1)));
    // cpmls must exit with an error code, not just print an empty listing.
    EXPECT_NE(wrong.exitCode, 0) << wrong.output;
}

namespace {

// The real CPC 6128 firmware at BASIC's prompt with a new disk of the format in drive A.
std::unique_ptr<Machine> bootWithNewDisk(const std::string& folder, size_t format)
{
    // EXPECT rather than ASSERT lets a failure be reported while still returning the machine,
    // because googletest's ASSERT macros only work in functions returning void.
    auto machine = bootMachine(DEFAULT_ROM_SET, 0);
    EXPECT_TRUE(runUntilReady(*machine));
    EXPECT_TRUE(machine->drives[0]->insert(writeFormat(folder, format)));
    return machine;
}

} // namespace

TEST(BlankImageFirmware, TheDataFormatDiskHas178KFreeAndKeepsAProgram)
{
    auto machine = bootWithNewDisk("blank-firmware-data", 0);
    // On a fresh disk, cat reports the whole formatted capacity as free.
    const std::string catalogue = enter(*machine, "cat");
    EXPECT_NE(catalogue.find("178K free"), std::string::npos) << catalogue;

    // Because of 6*7, the run prints 42 after the string, so its output shows that the reloaded
    // program works.
    typeText(*machine, "10 print \"blank\";6*7\n");
    // The program bytes taken from memory before saving are what load must bring back.
    const Bytes program = basicProgram(*machine);
    // An empty reply means the command printed no message.
    EXPECT_EQ(enter(*machine, "save\"p\""), "");
    // The saved file is listed under its padded name with the BAS type and a size of 1K.
    EXPECT_NE(enter(*machine, "cat").find("P       .BAS   1K"), std::string::npos);
    EXPECT_EQ(enter(*machine, "new"), "");
    EXPECT_EQ(enter(*machine, "load\"p\""), "");
    EXPECT_EQ(basicProgram(*machine), program);
    EXPECT_EQ(enter(*machine, "run"), "blank 42\n");
}

TEST(BlankImageFirmware, TheSystemFormatDiskHas169KFree)
{
    auto machine = bootWithNewDisk("blank-firmware-system", 1);
    const std::string catalogue = enter(*machine, "cat");
    // The system format gives less free space than the data format: 169K against 178K.
    EXPECT_NE(catalogue.find("169K free"), std::string::npos) << catalogue;
}
