#include "storage/disk_image.h"

#include <filesystem>
#include <functional>
#include <iostream>
#include <optional>

#include <gtest/gtest.h>
#include <unistd.h>

#include "support/dsk_builder.h"
#include "support/fdc_port.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/host_tools.h"
#include "support/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;
namespace fs = std::filesystem;

Bytes sectorData(DiskImage& image, uint8_t c, uint8_t h, uint8_t r)
{
    SectorPlace place;
    if (!image.locateSector(c, h, r, place))
        return {};
    Bytes data(place.size);
    image.readBytes(place.dataOffset, data.data(), place.size);
    return data;
}

// Every sector of the built image, except those on the skipped track, is in
// the image with its ID and data.
void expectTracksKept(DiskImage& image, const DskBuilder& built, uint8_t skipTrack, uint8_t skipSide)
{
    for (const DskTrack& track : built.trackList) {
        if (track.track == skipTrack && track.side == skipSide)
            continue;
        for (const DskSector& s : track.sectors)
            ASSERT_EQ(sectorData(image, s.c, s.h, s.r), sectorPattern(s.c, s.h, s.r, 128u << s.n))
                << "track " << int(s.c) << " side " << int(s.h) << " sector " << int(s.r);
    }
}

// Size bytes and the file agree: each track starts where the one before ends.
void expectOffsetsMatchSizeBytes(const std::string& path)
{
    const Bytes file = readFileBytes(path);
    ASSERT_GE(file.size(), 256u);
    const unsigned entries = file[0x30] * file[0x31];
    size_t offset = 256;
    for (unsigned i = 0; i < entries; ++i) {
        if (file[0x34 + i] == 0)
            continue;
        ASSERT_LE(offset + 256, file.size());
        EXPECT_EQ(std::string(file.begin() + offset, file.begin() + offset + 10), "Track-Info") << "entry " << i;
        offset += file[0x34 + i] * 256u;
    }
    EXPECT_EQ(offset, file.size());
}

} // namespace

TEST(TrackReformat, ResizedTrackRebuildsTheExtendedImageAndKeepsTheOriginal)
{
    for (uint8_t sides : {1, 2}) {
        SCOPED_TRACE(int(sides));
        const std::string folder = makeTempFolder("reformat-rebuild");
        const DskBuilder built = DskBuilder::dataFormat(true, 40, sides);
        const std::string path = built.write(folder + "/game.dsk");
        const Bytes before = readFileBytes(path);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        const uint8_t h = sides - 1;
        const FdcCommandResult r = rig.format(h << 2, 5, 2, formatIds(5, h, 10));
        EXPECT_EQ(r.results, (Bytes{static_cast<uint8_t>(h << 2), 0, 0, 5, h, 10, 2}));
        EXPECT_EQ(readFileBytes(path + "-orig"), before);
        EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"game.dsk", "game.dsk-orig"}));
        const Bytes after = readFileBytes(path);
        for (unsigned i = 0; i < 40u * sides; ++i)
            EXPECT_EQ(after[0x34 + i], i == 5u * sides + h ? 0x15 : 0x13) << "entry " << i;
        EXPECT_EQ(after.size(), before.size() + 512);
        expectOffsetsMatchSizeBytes(path);
        DiskImage& image = *rig.drives[0].image;
        EXPECT_TRUE(image.extended);
        expectTracksKept(image, built, 5, h);
        for (uint8_t k = 0; k < 10; ++k)
            EXPECT_EQ(sectorData(image, 5, h, 0xC1 + k), Bytes(512, 0xE5));
    }
}

TEST(TrackReformat, ResizedTrackConvertsAStandardImageAndKeepsItAsBak)
{
    const std::string folder = makeTempFolder("reformat-convert");
    const DskBuilder built = DskBuilder::dataFormat(false, 40, 2);
    const std::string path = built.write(folder + "/work.dsk");
    const Bytes before = readFileBytes(path);
    FdcRig rig;
    ASSERT_TRUE(rig.drives[1].insert(path));
    rig.format(0x01, 3, 2, formatIds(3, 0, 10, 0x01));
    EXPECT_EQ(readFileBytes(path + ".bak"), before);
    expectOffsetsMatchSizeBytes(path);
    DiskImage image;
    ASSERT_TRUE(image.open(path));
    EXPECT_TRUE(image.extended);
    expectTracksKept(image, built, 3, 0);
    TrackLayout layout;
    ASSERT_TRUE(image.readTrack(7, 1, layout));
    for (uint8_t k = 0; k < layout.info.sectorCount; ++k)
        EXPECT_EQ(layout.info.sectors[k].dataLength, 512);
    EXPECT_EQ(sectorData(image, 3, 0, 0x0A), Bytes(512, 0xE5));
}

TEST(TrackReformat, SameSizeFormatWritesTheTrackInPlace)
{
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "extended" : "standard");
        const std::string folder = makeTempFolder("reformat-in-place");
        const DskBuilder built = DskBuilder::dataFormat(extended, 40);
        const std::string path = built.write(folder + "/d.dsk");
        const Bytes before = readFileBytes(path);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        rig.format(0x00, 9, 2, formatIds(9, 0, 9, 0x41), 0x3C);
        EXPECT_FALSE(fs::exists(path + ".bak"));
        EXPECT_FALSE(fs::exists(path + "-orig"));
        EXPECT_EQ(readFileBytes(path).size(), before.size());
        DiskImage image;
        ASSERT_TRUE(image.open(path));
        EXPECT_EQ(image.extended, extended);
        expectTracksKept(image, built, 9, 0);
        EXPECT_EQ(sectorData(image, 9, 0, 0x49), Bytes(512, 0x3C));
        EXPECT_TRUE(sectorData(image, 9, 0, 0xC1).empty());
    }
}

TEST(TrackReformat, TracksOfOddSizesAreRoundedToWholeUnits)
{
    struct Case {
        const char* name;
        uint8_t sectors, n;
        uint8_t sizeByte;
    };
    const Case cases[] = {
        {"29 sectors of 128 bytes", 29, 0, 0x10},
        {"one sector of 128 bytes", 1, 0, 0x02},
        {"3 sectors of 1024 bytes", 3, 3, 0x0D},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const std::string folder = makeTempFolder("reformat-odd");
        const DskBuilder built = DskBuilder::dataFormat(true, 4);
        const std::string path = built.write(folder + "/d.dsk");
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        rig.format(0x00, 2, t.n, formatIds(2, 0, t.sectors, 1, t.n));
        EXPECT_EQ(readFileBytes(path)[0x34 + 2], t.sizeByte);
        expectOffsetsMatchSizeBytes(path);
        DiskImage& image = *rig.drives[0].image;
        expectTracksKept(image, built, 2, 0);
        for (uint8_t k = 0; k < t.sectors; ++k)
            EXPECT_EQ(sectorData(image, 2, 0, 1 + k).size(), 128u << t.n);
        if (toolAvailable("dskscan")) {
            const ToolRun scan = runTool("dskscan " + shellQuoted(path));
            EXPECT_EQ(scan.exitCode, 0) << scan.output;
        }
    }
}

TEST(TrackReformat, FormattingPastTheLastCylinderExtendsTheImage)
{
    for (bool extended : {false, true}) {
        SCOPED_TRACE(extended ? "standard" : "extended");
        const std::string folder = makeTempFolder("reformat-extend");
        const DskBuilder built = DskBuilder::dataFormat(extended, 40);
        const std::string path = built.write(folder + "/d.dsk");
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        rig.port.run({0x0F, 0x00, 40});
        EXPECT_EQ(rig.port.run({0x08}).results, (Bytes{0x20, 39}));
        const FdcCommandResult r = rig.port.run({0x4D, 0x00, 2, 9, 0x52, 0xE5}, formatIds(40, 0, 9));
        EXPECT_EQ(r.results, (Bytes{0x00, 0x00, 0x00, 40, 0, 9, 2}));
        DiskImage& image = *rig.drives[0].image;
        EXPECT_EQ(image.header.tracks, 41);
        expectTracksKept(image, built, 40, 0);
        expectOffsetsMatchSizeBytes(path);
        const FdcCommandResult read = rig.port.run({0x46, 0x00, 40, 0, 0xC1, 2, 0xC1, 0x2A, 0xFF});
        EXPECT_EQ(read.data, Bytes(512, 0xE5));
        EXPECT_EQ(read.results[0], 0x40);
        EXPECT_EQ(read.results[1], 0x80);
    }
}

TEST(TrackReformat, BlankImageGrowsTrackByTrack)
{
    const std::string folder = makeTempFolder("reformat-blank");
    DskBuilder blank;
    blank.tracks = 0;
    const std::string path = blank.write(folder + "/blank.dsk");
    FdcRig rig;
    ASSERT_TRUE(rig.drives[0].insert(path));
    for (uint8_t t = 0; t < 3; ++t)
        EXPECT_EQ(rig.format(0x00, t, 2, formatIds(t, 0, 9)).results[0] & 0xC0, 0);
    DiskImage image;
    ASSERT_TRUE(image.open(path));
    EXPECT_EQ(image.header.tracks, 3);
    EXPECT_EQ(sectorData(image, 2, 0, 0xC9), Bytes(512, 0xE5));
    expectOffsetsMatchSizeBytes(path);
}

TEST(TrackReformat, FormatsThatCannotBeWrittenLeaveTheImageUnchanged)
{
    struct Case {
        const char* name;
        uint8_t unitByte;
        Bytes ids;
        bool protect;
        Bytes results;
    };
    const Case cases[] = {
        {"more than 29 sectors", 0x00, formatIds(2, 0, 30, 1, 0), false, {0x40, 0x20, 0x00, 2, 0, 30, 0}},
        {"size code above 8", 0x00, formatIds(2, 0, 1, 1, 9), false, {0x40, 0x20, 0x00, 2, 0, 1, 9}},
        {"track too large for a DSK image", 0x00, formatIds(2, 0, 2, 1, 8), false, {0x40, 0x20, 0x00, 2, 0, 2, 8}},
        {"write protected", 0x00, formatIds(2, 0, 9), true, {0x40, 0x02, 0x00, 2, 0, 9, 2}},
        {"second side of a single-sided image", 0x04, formatIds(2, 1, 9), false, {0x0C, 0x00, 0x00, 2, 1, 9, 2}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const std::string folder = makeTempFolder("reformat-refused");
        const std::string path = DskBuilder::dataFormat(true, 4).write(folder + "/d.dsk");
        const Bytes before = readFileBytes(path);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        rig.drives[0].image->writeProtected = t.protect;
        const uint8_t n = t.ids[3];
        const FdcCommandResult r = rig.format(t.unitByte, 2, n, t.ids);
        EXPECT_EQ(r.byteTimes.size(), t.ids.size());
        EXPECT_EQ(r.results, t.results);
        EXPECT_EQ(readFileBytes(path), before);
        EXPECT_EQ(fs::directory_iterator(folder)->path().filename(), "d.dsk");
    }
}

TEST(TrackReformat, FormatWithoutADiskEndsAbnormally)
{
    FdcRig rig;
    const FdcCommandResult r = rig.format(0x05, 2, 2, formatIds(2, 1, 9));
    EXPECT_EQ(r.byteTimes.size(), 36u);
    EXPECT_EQ(r.results, (Bytes{0x4D, 0x00, 0x00, 2, 1, 9, 2}));
}

TEST(TrackReformat, RebuildKeepsTheOriginalWhenTheFileSystemRefuses)
{
    struct Case {
        const char* name;
        bool extended;
        std::function<bool(const std::string& folder, const std::string& image)> arrange;
        bool fileSystemFull = false;
    };
    const auto nothing = [](const std::string&, const std::string&) { return true; };
    const Case cases[] = {
        {"file system full", true, nothing, true},
        {".bak taken by a folder", false,
         [](const std::string&, const std::string& image) { return fs::create_directory(image + ".bak"); }},
        {"-orig taken by a folder that is not empty", true,
         [](const std::string&, const std::string& image) {
             return fs::create_directory(image + "-orig") && fs::create_directory(image + "-orig/keep");
         }},
        {"image folder not writable", true,
         [](const std::string& folder, const std::string&) {
             fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
             return access(folder.c_str(), W_OK) != 0;
         }},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const std::string folder = makeTempFolder("reformat-faults");
        const DskBuilder built = DskBuilder::dataFormat(t.extended, 10);
        const std::string path = built.write(folder + "/d.dsk");
        const Bytes before = readFileBytes(path);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        if (!t.arrange(folder, path)) {
            fs::permissions(folder, fs::perms::owner_all);
            std::cout << "skipped: " << t.name << " (this user writes anyway)\n";
            continue;
        }
        std::optional<FileSizeLimit> full;
        if (t.fileSystemFull)
            full.emplace(before.size());
        const FdcCommandResult r = rig.format(0x00, 4, 2, formatIds(4, 0, 10));
        full.reset();
        fs::permissions(folder, fs::perms::owner_all);
        EXPECT_EQ(r.results[0], 0x40);
        EXPECT_EQ(r.results[1], 0x20);
        EXPECT_EQ(readFileBytes(path), before);
        for (const std::string& name : folderEntries(folder))
            EXPECT_FALSE(name.ends_with(".tmp")) << name;
        const FdcCommandResult read = rig.port.run({0x46, 0x00, 4, 0, 0xC3, 2, 0xC3, 0x2A, 0xFF});
        EXPECT_EQ(read.data, sectorPattern(4, 0, 0xC3, 512));
        const FdcCommandResult write = rig.port.run({0x45, 0x00, 6, 0, 0xC3, 2, 0xC3, 0x2A, 0xFF}, Bytes(512, 0x99));
        EXPECT_EQ(write.results[1], 0x80);
        DiskImage reopened;
        ASSERT_TRUE(reopened.open(path));
        EXPECT_EQ(sectorData(reopened, 6, 0, 0xC3), Bytes(512, 0x99));
    }
}

// The name the rebuilt image was once written under, "rebuild.dsk", held by
// a user's own file, by a link to a file outside the folder, or by a folder:
// the rebuild of another image beside it goes through a file of its own.
TEST(TrackReformat, RebuildLeavesAUserFileNamedRebuildDskAsItWas)
{
    const std::string outside = makeTempFolder("reformat-outside");
    const Bytes userBytes = sectorPattern(1, 2, 3, 700);
    struct Case {
        const char* name;
        bool extended;
        std::function<void(const std::string& userPath)> arrange;
    };
    const Case cases[] = {
        {"a regular file", true, [&](const std::string& user) { writeFileBytes(user, userBytes); }},
        {"a link to a file outside", true, [&](const std::string& user) { fs::create_symlink(outside + "/own.dsk", user); }},
        {"a link, beside a standard image", false,
         [&](const std::string& user) { fs::create_symlink(outside + "/own.dsk", user); }},
        {"a folder", true, [](const std::string& user) { fs::create_directory(user); }},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const std::string folder = makeTempFolder("reformat-user-rebuild");
        writeFileBytes(outside + "/own.dsk", userBytes);
        const std::string user = folder + "/rebuild.dsk";
        t.arrange(user);
        const DskBuilder built = DskBuilder::dataFormat(t.extended, 10);
        const std::string path = built.write(folder + "/d.dsk");
        const Bytes before = readFileBytes(path);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));

        const FdcCommandResult r = rig.format(0x00, 4, 2, formatIds(4, 0, 10));

        EXPECT_EQ(r.results[0] & 0xC0, 0);
        EXPECT_EQ(readFileBytes(outside + "/own.dsk"), userBytes);
        if (fs::is_symlink(user)) {
            EXPECT_EQ(fs::read_symlink(user), outside + "/own.dsk");
        } else if (!fs::is_directory(user)) {
            EXPECT_EQ(readFileBytes(user), userBytes);
        }
        const std::string kept = t.extended ? "d.dsk-orig" : "d.dsk.bak";
        EXPECT_EQ(readFileBytes(folder + "/" + kept), before);
        EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"d.dsk", kept, "rebuild.dsk"}));
        DiskImage image;
        ASSERT_TRUE(image.open(path));
        expectTracksKept(image, built, 4, 0);
        for (uint8_t k = 0; k < 10; ++k)
            EXPECT_EQ(sectorData(image, 4, 0, 0xC1 + k), Bytes(512, 0xE5));
    }
}

// A standard image of empty 256-byte tracks: a format of no sectors fits in
// place whatever its size code, which places no sector. The track reads
// back as formatted, empty, before and after a later format converts the
// image (which copies that track).
TEST(TrackReformat, AnEmptyStandardTrackOfAnySizeCodeReadsBackAsFormatted)
{
    for (uint8_t n : {2, 9, 255}) {
        SCOPED_TRACE(int(n));
        const std::string folder = makeTempFolder("reformat-empty-standard");
        DskBuilder built;
        built.extended = false;
        built.tracks = 4;
        for (uint8_t t = 0; t < 4; ++t) {
            DskTrack track;
            track.track = t;
            built.trackList.push_back(track);
        }
        const std::string path = built.write(folder + "/d.dsk");
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        DiskImage& image = *rig.drives[0].image;
        ASSERT_EQ(image.header.trackSize, 256);

        EXPECT_EQ(rig.format(0x00, 2, n, {}).results, (Bytes{0x00, 0x00, 0x00, 2, 0, 0, n}));
        EXPECT_FALSE(image.extended);
        TrackLayout layout;
        ASSERT_TRUE(image.readTrack(2, 0, layout));
        EXPECT_EQ(layout.info.sectorCount, 0);
        EXPECT_EQ(layout.info.sizeCode, n);
        EXPECT_EQ(rig.port.run({0x4A, 0x00}).results, (Bytes{0x40, 0x01, 0x00, 0, 0, 0, 0}));

        EXPECT_EQ(rig.format(0x00, 1, 2, formatIds(1, 0, 9)).results[0] & 0xC0, 0);
        EXPECT_TRUE(image.extended);
        ASSERT_TRUE(image.readTrack(2, 0, layout));
        EXPECT_EQ(layout.info.sectorCount, 0);
        EXPECT_EQ(layout.info.sizeCode, n);
        EXPECT_EQ(sectorData(image, 1, 0, 0xC5), Bytes(512, 0xE5));
    }
}
