/*
 * Tests DiskImage on DSK files made by the support builder, on damaged copies of them and on the
 * real images in the shared software folder. open parses the disk info block and the track
 * offsets. readTrack gives a track's sector IDs with their data offsets and sizes, and
 * locateSector finds a sector by its C, H and R IDs. readBytes and writeBytes work by file offset
 * and refuse ranges that run past the end. The helpers check that every listed sector reads back
 * and that no reported layout points outside the file.
 */
#include "storage/disk_image.h"

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/dsk_builder.h"
#include "support/file_bytes.h"
#include "support/host_tools.h"
#include "support/temp_folder.h"

namespace {

// Reads every sector the track headers list and checks it is the sector the
// builder stored there.
void expectEverySectorReadable(DiskImage& image, const DskBuilder& built)
{
    for (const DskTrack& track : built.trackList) {
        if (!track.present)
            continue;
        for (const DskSector& sector : track.sectors) {
            SectorPlace place;
            ASSERT_TRUE(image.locateSector(sector.c, sector.h, sector.r, place))
                << "track " << int(track.track) << " side " << int(track.side) << " sector " << int(sector.r);
            std::vector<uint8_t> data(place.size);
            ASSERT_TRUE(image.readBytes(place.dataOffset, data.data(), place.size));
            // The builder fills each sector with sectorPattern of its IDs and size. The size is
            // 128 << n, so n = 2 gives 512 bytes.
            EXPECT_EQ(data, sectorPattern(sector.c, sector.h, sector.r, 128u << sector.n));
        }
    }
}

// Every lookup a controller could make on the image stays inside the file.
void probeEverySector(DiskImage& image)
{
    // All 256 cylinder numbers and both heads are tried, even past the header's track count.
    // readTrack may refuse, but any layout it returns must stay inside the file.
    for (unsigned c = 0; c < 256; ++c)
        for (unsigned h = 0; h < 2; ++h) {
            TrackLayout layout;
            if (!image.readTrack(static_cast<uint8_t>(c), static_cast<uint8_t>(h), layout))
                continue;
            for (uint8_t k = 0; k < layout.info.sectorCount; ++k) {
                // Offset plus size must not pass fileSize; for example, a 512-byte sector at 5000
                // needs at least 5512 bytes of file.
                ASSERT_LE(layout.dataOffset[k] + layout.dataSize[k], image.fileSize);
                std::vector<uint8_t> data(layout.dataSize[k]);
                ASSERT_TRUE(image.readBytes(layout.dataOffset[k], data.data(), layout.dataSize[k]));
            }
        }
}

} // namespace

TEST(DiskImage, OpensBuiltImagesAndFindsEverySector)
{
    struct Case {
        bool extended;
        uint8_t sides;
    };
    const Case cases[] = {{false, 1}, {false, 2}, {true, 1}, {true, 2}};
    const std::string folder = makeTempFolder("disk-image-open");
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.extended ? "extended" : "standard") + " sides " + std::to_string(c.sides));
        // The sector order is interleaved, so lookups have to go by ID rather than by position.
        const DskBuilder built = DskBuilder::dataFormat(c.extended, 40, c.sides, {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5});
        const std::string path = built.write(folder + "/image.dsk");
        DiskImage image;
        ASSERT_TRUE(image.open(path));
        EXPECT_EQ(image.extended, c.extended);
        EXPECT_FALSE(image.writeProtected);
        EXPECT_EQ(image.header.tracks, 40);
        EXPECT_EQ(image.header.sides, c.sides);
        EXPECT_EQ(image.fileSize, std::filesystem::file_size(path));
        expectEverySectorReadable(image, built);
    }
}

TEST(DiskImage, ExtendedOffsetsFollowTheSizeTable)
{
    DskBuilder built = DskBuilder::dataFormat(true, 2, 2);
    built.track(0, 1).present = false;
    const std::string path = built.write(makeTempFolder("disk-image-offsets") + "/image.dsk");
    DiskImage image;
    ASSERT_TRUE(image.open(path));
    ASSERT_EQ(image.trackOffsets.size(), 4u);
    // The 256-byte disk info block comes first, so the first track starts right after it.
    EXPECT_EQ(image.trackOffsets[0], 256);
    // Side 1 of track 0 is absent, and it takes no room in the file.
    EXPECT_EQ(image.trackOffsets[1], NO_TRACK);
    // 5120 = 256 + 0x1300. A track is 0x1300 bytes: its 0x100-byte header plus nine 0x200-byte
    // sectors.
    EXPECT_EQ(image.trackOffsets[2], 5120);
    EXPECT_EQ(image.trackOffsets[3], 5120 + 0x1300);
    SectorPlace place;
    EXPECT_FALSE(image.locateSector(0, 1, 0xC1, place));
    // A two-sided image has no head 2.
    EXPECT_FALSE(image.locateSector(0, 2, 0xC1, place));
    EXPECT_TRUE(image.locateSector(1, 0, 0xC1, place));
}

TEST(DiskImage, LargeSizeByteMovesLaterTracksByItsFullValue)
{
    DskBuilder built = DskBuilder::dataFormat(true, 2, 1);
    DskTrack& big = built.track(0);
    // Track 0 holds a single sector of 0x8000 bytes.
    big.sectors = {{0, 0, 1, 6, 0, 0, {}, 0x8000}};
    big.sectors[0].data = sectorPattern(0, 0, 1, 0x8000);
    const std::string path = built.write(makeTempFolder("disk-image-large") + "/image.dsk");
    DiskImage image;
    ASSERT_TRUE(image.open(path));
    // That track is 0x100 header bytes plus 0x8000 of data, 0x8100 in all, so track 1 starts at
    // 256 + 0x8100 = 33280.
    EXPECT_EQ(image.trackOffsets[1], 256 + 0x8100);
    SectorPlace place;
    ASSERT_TRUE(image.locateSector(1, 0, 0xC9, place));
}

TEST(DiskImage, ExtendedSignatureNeedsOnlyItsFirstEightBytes)
{
    std::vector<uint8_t> bytes = DskBuilder::dataFormat(true, 1).bytes();
    // From byte 8 onward the signature field is overwritten with other text.
    std::memcpy(bytes.data() + 8, "-ish disk image by hand", 23);
    const std::string path = makeTempFolder("disk-image-signature") + "/image.dsk";
    writeFileBytes(path, bytes);
    DiskImage image;
    ASSERT_TRUE(image.open(path));
    EXPECT_TRUE(image.extended);
}

TEST(DiskImage, HostileImagesAreRefusedOrReadAsMissingTracks)
{
    // Each case damages a two-track image; "refused" cases must fail to
    // open, the others must open with the damaged track reading as missing
    // while the intact track stays readable.
    struct Case {
        const char* name;
        bool extended;
        std::function<void(std::vector<uint8_t>&)> damage;
        bool refused;
        uint8_t badTrack;
    };
    // Start of the second track: the 256-byte info block plus one 0x1300-byte track.
    const uint32_t track1 = 256 + 0x1300;
    // Offsets damaged in the info block: 0x30 is the track count, 0x31 the sides, 0x32 to 0x33 the
    // standard track size, and 0x34 onward the extended size table. In a track header: 0x14 is the
    // size code, 0x15 the sector count, and 0x18 onward the 8-byte sector entries. For example,
    // 103 tracks on two sides need 206 table bytes from 0x34, ending at 258, which is past the
    // block.
    const Case cases[] = {
        {"no signature", true, [](auto& b) { std::memcpy(b.data(), "NOT A DISK IMAGE", 16); }, true, 0},
        {"empty file", true, [](auto& b) { b.clear(); }, true, 0},
        {"shorter than the disk info block", true, [](auto& b) { b.resize(100); }, true, 0},
        {"no sides", true, [](auto& b) { b[0x31] = 0; }, true, 0},
        {"three sides", false, [](auto& b) { b[0x31] = 3; }, true, 0},
        {"size table past the disk info block", true, [](auto& b) { b[0x30] = 103; b[0x31] = 2; }, true, 0},
        {"standard track count past the file", false, [](auto& b) { b[0x30] = 200; }, false, 2},
        {"extended size bytes past the file", true, [](auto& b) { b[0x30] = 3; b[0x36] = 0x13; }, false, 2},
        {"truncated in the second track", false, [=](auto& b) { b.resize(track1 + 1000); }, false, 1},
        {"truncated in the second track header", true, [=](auto& b) { b.resize(track1 + 100); }, false, 1},
        {"30 sectors", true, [=](auto& b) { b[track1 + 0x15] = 30; }, false, 1},
        {"255 sectors", false, [=](auto& b) { b[track1 + 0x15] = 255; }, false, 1},
        {"standard size code 200", false, [=](auto& b) { b[track1 + 0x14] = 200; }, false, 1},
        {"standard size code 9", false, [=](auto& b) { b[track1 + 0x14] = 9; }, false, 1},
        {"extended size code 40 without length", true,
         [=](auto& b) { b[track1 + 0x18 + 3] = 40; b[track1 + 0x18 + 6] = 0; b[track1 + 0x18 + 7] = 0; }, false, 1},
        {"extended lengths past the track", true, [=](auto& b) { b[track1 + 0x18 + 7] = 0xF0; }, false, 1},
        {"standard track size 0", false, [](auto& b) { b[0x32] = 0; b[0x33] = 0; }, false, 0},
        {"standard track size below a header", false, [](auto& b) { b[0x32] = 100; b[0x33] = 0; }, false, 0},
    };
    const std::string folder = makeTempFolder("disk-image-hostile");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = DskBuilder::dataFormat(c.extended, 2).bytes();
        c.damage(bytes);
        const std::string path = folder + "/hostile.dsk";
        writeFileBytes(path, bytes);
        DiskImage image;
        if (c.refused) {
            EXPECT_FALSE(image.open(path));
            continue;
        }
        ASSERT_TRUE(image.open(path));
        probeEverySector(image);
        TrackLayout layout;
        // The damaged track reads as missing. Track 0 is also checked to be readable whenever it
        // is not the damaged one.
        EXPECT_FALSE(image.readTrack(c.badTrack, 0, layout));
        if (c.badTrack != 0) {
            EXPECT_TRUE(image.readTrack(0, 0, layout));
        }
    }
}

TEST(DiskImage, FailedOpenKeepsTheImageItHeld)
{
    const std::string folder = makeTempFolder("disk-image-keep");
    const std::string path = DskBuilder::dataFormat(true, 3).write(folder + "/good.dsk");
    writeFileBytes(folder + "/text.dsk", std::vector<uint8_t>(300, 'x'));
    DiskImage image;
    ASSERT_TRUE(image.open(path));
    EXPECT_FALSE(image.open(folder + "/text.dsk"));
    EXPECT_FALSE(image.open(folder + "/missing.dsk"));
    // A folder path is refused as well.
    EXPECT_FALSE(image.open(folder));
    EXPECT_EQ(image.fileName, path);
    SectorPlace place;
    // The first image still answers lookups, so the failed opens did not replace its state.
    EXPECT_TRUE(image.locateSector(2, 0, 0xC9, place));
}

TEST(DiskImage, ReadPastTheEndFailsWithoutLosingLaterWrites)
{
    const std::string path = DskBuilder::dataFormat(true, 1).write(makeTempFolder("disk-image-past-end") + "/image.dsk");
    DiskImage image;
    ASSERT_TRUE(image.open(path));
    std::vector<uint8_t> data(600);
    // Both ranges start 10 bytes before the end and run 590 bytes past it, so each call fails as a
    // whole.
    EXPECT_FALSE(image.readBytes(image.fileSize - 10, data.data(), 600));
    EXPECT_FALSE(image.writeBytes(image.fileSize - 10, data.data(), 600));
    SectorPlace place;
    ASSERT_TRUE(image.locateSector(0, 0, 0xC5, place));
    const std::vector<uint8_t> written(512, 0x5A);
    ASSERT_TRUE(image.writeBytes(place.dataOffset, written.data(), 512));
    DiskImage reopened;
    // A fresh open of the file reads the later in-bounds write back, so that write reached the
    // file.
    ASSERT_TRUE(reopened.open(path));
    ASSERT_TRUE(reopened.readBytes(place.dataOffset, data.data(), 512));
    EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
}

TEST(DiskImage, UnwritableFileOpensWriteProtected)
{
    const std::string path = DskBuilder::dataFormat(false, 1).write(makeTempFolder("disk-image-readonly") + "/image.dsk");
    std::filesystem::permissions(path, std::filesystem::perms::owner_read);
    // Skipped when access still reports the file writable with only owner_read set, as it does for
    // a superuser.
    if (access(path.c_str(), W_OK) == 0)
        GTEST_SKIP() << "this user can write read-only files";
    DiskImage image;
    ASSERT_TRUE(image.open(path));
    EXPECT_TRUE(image.writeProtected);
    const uint8_t byte = 0;
    EXPECT_FALSE(image.writeBytes(300, &byte, 1));
}

TEST(DiskImage, RealImagesYieldEverySectorTheirTrackHeadersList)
{
    const std::filesystem::path folder = std::filesystem::path(ZARVO_SHARED_DIR) / "software";
    int images = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        if (entry.path().extension() != ".dsk")
            continue;
        SCOPED_TRACE(entry.path().filename().string());
        ++images;
        DiskImage image;
        ASSERT_TRUE(image.open(entry.path().string()));
        int sectors = 0;
        for (uint8_t c = 0; c < image.header.tracks; ++c)
            for (uint8_t h = 0; h < image.header.sides; ++h) {
                if (!image.trackExists(c, h))
                    continue;
                TrackLayout layout;
                ASSERT_TRUE(image.readTrack(c, h, layout)) << "track " << int(c);
                std::set<uint8_t> seen;
                for (uint8_t k = 0; k < layout.info.sectorCount; ++k) {
                    const SectorInfo& id = layout.info.sectors[k];
                    SectorPlace place;
                    // A sector whose ID names another cylinder or head need not be found by a
                    // lookup on this track.
                    ASSERT_TRUE(image.locateSector(c, h, id.r, place) || id.c != c || id.h != h)
                        << "track " << int(c) << " sector " << int(id.r);
                    // Only the first sector with a given R is compared with locateSector's offset;
                    // seen filters out any later duplicates.
                    if (id.c == c && id.h == h && seen.insert(id.r).second) {
                        EXPECT_EQ(place.dataOffset, layout.dataOffset[k]);
                    }
                    std::vector<uint8_t> data(layout.dataSize[k]);
                    ASSERT_TRUE(image.readBytes(layout.dataOffset[k], data.data(), layout.dataSize[k]));
                    ++sectors;
                }
            }
        EXPECT_GT(sectors, 0);
    }
    // With no images in the folder, the test skips rather than passing having checked nothing.
    if (images == 0)
        GTEST_SKIP() << "no disk images in " << folder;
}

TEST(DiskImage, BuiltImagesAreWellFormedForLibdsk)
{
    if (!toolAvailable("dskid"))
        GTEST_SKIP() << "dskid is not installed";
    const std::string folder = makeTempFolder("disk-image-dskid");
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "standard");
        const std::string path = DskBuilder::dataFormat(extended, 40, 1).write(folder + "/image.dsk");
        const ToolRun run = runTool("dskid " + shellQuoted(path));
        ASSERT_EQ(run.exitCode, 0) << run.output;
        EXPECT_NE(run.output.find("Cylinders:     40"), std::string::npos) << run.output;
        // 193 is 0xC1, the first sector ID the builder gives the data format.
        EXPECT_NE(run.output.find("First sector: 193"), std::string::npos) << run.output;
    }
}
