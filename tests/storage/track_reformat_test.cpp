#include "storage/disk_image.h"

#include "storage/disk_backup.h"

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <functional>
#include <memory>
#include <iostream>
#include <optional>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "support/child_process.h"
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

// Every sector of the built image, except those on the skipped tracks of
// the side, is in the image with its ID and data.
void expectTracksKept(DiskImage& image, const DskBuilder& built, std::initializer_list<uint8_t> skipTracks,
                      uint8_t skipSide = 0)
{
    for (const DskTrack& track : built.trackList) {
        if (track.side == skipSide && std::find(skipTracks.begin(), skipTracks.end(), track.track) != skipTracks.end())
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
        expectTracksKept(image, built, {5}, h);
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
    expectTracksKept(image, built, {3}, 0);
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
        expectTracksKept(image, built, {9}, 0);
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
        expectTracksKept(image, built, {2}, 0);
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
        expectTracksKept(image, built, {40}, 0);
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
        // The file could have been written: nothing for the user to be told.
        EXPECT_FALSE(rig.fdc.takeWriteFailure().has_value());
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
    // A "-orig" or ".bak" taken by a folder no longer stops the rebuild: the
    // rebuild keeps it (RebuildKeepsWhatHasTheBackupsNameAndGoesAhead).
    const Case cases[] = {
        {"file system full", true, nothing, true},
        {"file system full, standard image", false, nothing, true},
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
        // No backup of an image that stays as it is, and no temporary file.
        EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"d.dsk"});
        const std::optional<DiskWriteFailure> failure = rig.fdc.takeWriteFailure();
        ASSERT_TRUE(failure.has_value());
        EXPECT_EQ(failure->image, path);
        EXPECT_EQ(failure->reason, t.fileSystemFull ? "File too large" : "Permission denied");
        EXPECT_FALSE(rig.fdc.takeWriteFailure().has_value());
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
        expectTracksKept(image, built, {4}, 0);
        for (uint8_t k = 0; k < 10; ++k)
            EXPECT_EQ(sectorData(image, 4, 0, 0xC1 + k), Bytes(512, 0xE5));
    }
}

namespace {

// Track 4, and then track 6, of a data-format image get ten sectors instead
// of nine: a rebuild each.
FdcCommandResult formatTenSectors(FdcRig& rig, uint8_t track)
{
    return rig.format(0x00, track, 2, formatIds(track, 0, 10));
}

void expectTenSectors(DiskImage& image, uint8_t track)
{
    for (uint8_t k = 0; k < 10; ++k)
        EXPECT_EQ(sectorData(image, track, 0, 0xC1 + k), Bytes(512, 0xE5)) << "track " << int(track);
}

// The image at path is the built one with track 4 formatted to ten sectors.
void expectTrackFourRebuilt(const std::string& path, const DskBuilder& built)
{
    DiskImage image;
    ASSERT_TRUE(image.open(path));
    EXPECT_TRUE(image.extended);
    expectTracksKept(image, built, {4});
    expectTenSectors(image, 4);
}

// The same with track 6 formatted to ten sectors too.
void expectTracksFourAndSixRebuilt(const std::string& path, const DskBuilder& built)
{
    DiskImage image;
    ASSERT_TRUE(image.open(path));
    EXPECT_TRUE(image.extended);
    expectTracksKept(image, built, {4, 6});
    expectTenSectors(image, 4);
    expectTenSectors(image, 6);
}

// A format of ten sectors on the track, sent up to its last ID byte, which
// makes the controller write the track: for work done in a child process.
struct PendingFormat {
    Bytes ids;
    std::unique_ptr<FdcRig> rig = std::make_unique<FdcRig>();

    PendingFormat(const std::string& image, uint8_t track) : ids(formatIds(track, 0, 10))
    {
        rig->drives[0].insert(image);
        rig->port.run({0x0F, 0x00, track});
        rig->port.run({0x08});
        for (uint8_t byte : Bytes{0x4D, 0x00, 2, 10, 0x52, 0xE5})
            rig->port.writeData(byte);
        for (size_t i = 0; i + 1 < ids.size(); ++i)
            rig->port.writeData(ids[i]);
    }
    // Sends the last ID byte; whether the format was reported done.
    bool finish()
    {
        rig->port.writeData(ids.back());
        return rig->fdc.phase == PHASE_RESULT && (rig->fdc.resultBuffer[0] & 0xC0) == 0;
    }
};

const char* backupSuffix(bool extended) { return extended ? "-orig" : ".bak"; }


} // namespace

// A FORMAT rebuilds the image track after track: the backup made by the
// first rebuild holds the disk as it was before the FORMAT, not the image
// after the first track, and is the only one.
TEST(TrackReformat, TwoRebuildsInARowKeepTheOriginal)
{
    for (bool extended : {true, false}) {
        SCOPED_TRACE(extended ? "extended" : "standard");
        const std::string folder = makeTempFolder("reformat-twice");
        const DskBuilder built = DskBuilder::dataFormat(extended, 10);
        const std::string path = built.write(folder + "/d.dsk");
        const Bytes before = readFileBytes(path);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        EXPECT_EQ(formatTenSectors(rig, 4).results[0] & 0xC0, 0);
        EXPECT_EQ(formatTenSectors(rig, 6).results[0] & 0xC0, 0);
        EXPECT_EQ(readFileBytes(path + backupSuffix(extended)), before);
        // The standard image, extended by the first rebuild, keeps to ".bak".
        EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"d.dsk", std::string("d.dsk") + backupSuffix(extended)}));
        expectTracksFourAndSixRebuilt(path, built);
    }
}

// Whatever has the backup's name of a disk never rebuilt stays as it is,
// and the rebuild goes ahead: a file, folder or link of the user's, or a
// disk image of the user's own, is in the way. The disk as it was is kept
// beside it under a temporary name, which the FDC names once, however many
// rebuilds find the name taken. Inserted again, the disk names where its
// backup is; rebuilt again, it says its backup's name is still in the way,
// and makes no backup under the other suffix (the image as first rebuilt
// is not the disk as it was). Once the name is free, the next rebuild gives
// it the backup.
TEST(TrackReformat, WhatIsInTheWayStaysAndTheDiskAsItWasIsKeptBesideIt)
{
    const std::string outside = makeTempFolder("reformat-backup-outside");
    const Bytes userBytes = sectorPattern(7, 7, 7, 900);
    const Bytes usersDisk = DskBuilder::dataFormat(true, 2).bytes();
    writeFileBytes(outside + "/own", userBytes);
    const auto userFile = [&](const std::string& backup) { writeFileBytes(backup, userBytes); };
    const auto fileKept = [&](const std::string& backup) { EXPECT_EQ(readFileBytes(backup), userBytes); };
    const auto folder = [](const std::string& backup) {
        fs::create_directory(backup);
        fs::create_directory(backup + "/keep");
    };
    const auto folderKept = [](const std::string& backup) {
        EXPECT_EQ(folderEntries(backup), std::vector<std::string>{"keep"});
    };
    struct Case {
        const char* name;
        bool extended;
        std::function<void(const std::string& backup)> arrange, check;
    };
    const Case cases[] = {
        {"a user's own -orig", true, userFile, fileKept},
        {"a user's own .bak", false, userFile, fileKept},
        {"a disk image of the user's own under -orig", true,
         [&](const std::string& backup) { writeFileBytes(backup, usersDisk); },
         [&](const std::string& backup) { EXPECT_EQ(readFileBytes(backup), usersDisk); }},
        {"a disk image of the user's own under .bak", false,
         [&](const std::string& backup) { writeFileBytes(backup, usersDisk); },
         [&](const std::string& backup) { EXPECT_EQ(readFileBytes(backup), usersDisk); }},
        {"-orig taken by a folder that is not empty", true, folder, folderKept},
        {".bak taken by a folder that is not empty", false, folder, folderKept},
        {"-orig a link to a file elsewhere", true,
         [&](const std::string& backup) { fs::create_symlink(outside + "/own", backup); },
         [&](const std::string& backup) {
             EXPECT_EQ(fs::read_symlink(backup), outside + "/own");
             EXPECT_EQ(readFileBytes(outside + "/own"), userBytes);
         }},
        {"-orig a link to nothing", true,
         [&](const std::string& backup) { fs::create_symlink(outside + "/absent", backup); },
         [&](const std::string& backup) {
             EXPECT_EQ(fs::read_symlink(backup), outside + "/absent");
             EXPECT_FALSE(fs::exists(outside + "/absent"));
         }},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const std::string folderPath = makeTempFolder("reformat-backup-taken");
        const DskBuilder built = DskBuilder::dataFormat(t.extended, 10);
        const std::string path = built.write(folderPath + "/d.dsk");
        const std::string backup = path + backupSuffix(t.extended);
        const Bytes before = readFileBytes(path);
        t.arrange(backup);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        EXPECT_EQ(rig.fdc.takeBackupNotes(), std::vector<BackupNote>{});

        EXPECT_EQ(formatTenSectors(rig, 4).results[0] & 0xC0, 0);
        const std::vector<std::string> kept = entriesHolding(folderPath, before);
        ASSERT_EQ(kept.size(), 1u);
        const std::string keptPath = folderPath + "/" + kept[0];
        EXPECT_TRUE(keptPath.starts_with(backup + ".") && keptPath.ends_with(".tmp")) << keptPath;
        EXPECT_EQ(rig.fdc.takeBackupNotes(), (std::vector<BackupNote>{{backup, keptPath, ""}}));
        EXPECT_EQ(formatTenSectors(rig, 6).results[0] & 0xC0, 0);
        EXPECT_EQ(rig.fdc.takeBackupNotes(), std::vector<BackupNote>{});
        t.check(backup);
        EXPECT_EQ(folderEntries(folderPath),
                  (std::vector<std::string>{"d.dsk", fs::path(backup).filename(), kept[0]}));
        EXPECT_FALSE(rig.fdc.takeWriteFailure().has_value());
        expectTracksFourAndSixRebuilt(path, built);

        rig.drives[0].eject();
        ASSERT_TRUE(rig.drives[0].insert(path));
        EXPECT_EQ(rig.fdc.takeBackupNotes(), (std::vector<BackupNote>{{{}, keptPath, {}}}));
        EXPECT_EQ(formatTenSectors(rig, 8).results[0] & 0xC0, 0);
        EXPECT_EQ(rig.fdc.takeBackupNotes(), (std::vector<BackupNote>{{backup, {}, {}}}));
        t.check(backup);
        EXPECT_EQ(folderEntries(folderPath),
                  (std::vector<std::string>{"d.dsk", fs::path(backup).filename(), kept[0]}));

        rig.drives[0].eject();
        fs::remove_all(backup);
        ASSERT_TRUE(rig.drives[0].insert(path));
        EXPECT_EQ(rig.fdc.takeBackupNotes().size(), 1u);
        EXPECT_EQ(rig.fdc.takeBackupNotes(), std::vector<BackupNote>{});
        EXPECT_EQ(rig.format(0x00, 9, 2, formatIds(9, 0, 8)).results[0] & 0xC0, 0);
        EXPECT_EQ(rig.fdc.takeBackupNotes(), (std::vector<BackupNote>{{{}, backup, {}}}));
        EXPECT_EQ(readFileBytes(backup), before);
        EXPECT_EQ(folderEntries(folderPath), (std::vector<std::string>{"d.dsk", fs::path(backup).filename()}));
    }
}

// An image rebuilt once keeps that backup as its one backup through later
// insertions and rebuilds, and so does a disk never rebuilt whose backup's
// name holds a copy of it (put back from its backup, say): nothing is told.
TEST(TrackReformat, AnEarlierBackupStaysTheOneBackupOfLaterInsertions)
{
    for (bool extended : {true, false})
        for (bool putBack : {false, true}) {
            SCOPED_TRACE(std::string(extended ? "extended" : "standard") + (putBack ? ", a copy under the backup's name" : ""));
            const std::string folder = makeTempFolder("reformat-earlier-backup");
            const DskBuilder built = DskBuilder::dataFormat(extended, 10);
            const std::string path = built.write(folder + "/d.dsk");
            const std::string backup = path + backupSuffix(extended);
            const Bytes before = readFileBytes(path);
            FdcRig rig;
            if (putBack) {
                writeFileBytes(backup, before);
            } else {
                ASSERT_TRUE(rig.drives[0].insert(path));
                EXPECT_EQ(formatTenSectors(rig, 4).results[0] & 0xC0, 0);
                rig.drives[0].eject();
            }
            ASSERT_TRUE(rig.drives[0].insert(path));
            EXPECT_EQ(formatTenSectors(rig, 6).results[0] & 0xC0, 0);

            EXPECT_EQ(rig.fdc.takeBackupNotes(), std::vector<BackupNote>{});
            EXPECT_EQ(readFileBytes(backup), before);
            EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"d.dsk", fs::path(backup).filename()}));
        }
}

// A standard image converted by a rebuild keeps to ".bak" for its backup
// ever after; once its standard image is gone from there it gets no other
// (the image as it is is not the disk before its first rebuild), and the
// first rebuild of an insertion says so.
TEST(TrackReformat, AConvertedImageWhoseStandardImageIsGoneKeepsNoOtherBackup)
{
    const std::string folder = makeTempFolder("reformat-converted-gone");
    const std::string path = DskBuilder::dataFormat(false, 10).write(folder + "/d.dsk");
    FdcRig rig;
    ASSERT_TRUE(rig.drives[0].insert(path));
    EXPECT_EQ(formatTenSectors(rig, 4).results[0] & 0xC0, 0);
    EXPECT_EQ(readFileBytes(path)[0x32], 0xFF);
    rig.drives[0].eject();
    fs::remove(path + ".bak");

    ASSERT_TRUE(rig.drives[0].insert(path));
    EXPECT_EQ(formatTenSectors(rig, 6).results[0] & 0xC0, 0);
    EXPECT_EQ(rig.fdc.takeBackupNotes(),
              (std::vector<BackupNote>{{path + ".bak", {}, "the disk before its first rebuild is gone"}}));
    EXPECT_EQ(formatTenSectors(rig, 8).results[0] & 0xC0, 0);
    EXPECT_EQ(rig.fdc.takeBackupNotes(), std::vector<BackupNote>{});
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"d.dsk"});
    const Bytes after = readFileBytes(path);
    EXPECT_EQ(after[0x32], 0xFF);
    EXPECT_EQ(after[0x33], 0xFF);
}

// A kill in an older version between the backup and the rename left the
// backup's name as a second name of the image's own file, which later
// writes change too. The next rebuild leaves the disk as it was there,
// which the CPC's later writes leave alone.
TEST(TrackReformat, ABackupNameThatIsTheImagesOwnFileKeepsTheDiskAsItWas)
{
    for (bool extended : {true, false}) {
        SCOPED_TRACE(extended ? "extended" : "standard");
        const std::string folder = makeTempFolder("reformat-backup-same-file");
        const DskBuilder built = DskBuilder::dataFormat(extended, 10);
        const std::string path = built.write(folder + "/d.dsk");
        const std::string backup = path + backupSuffix(extended);
        const Bytes before = readFileBytes(path);
        fs::create_hard_link(path, backup);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));

        EXPECT_EQ(formatTenSectors(rig, 4).results[0] & 0xC0, 0);
        const FdcCommandResult write = rig.port.run({0x45, 0x00, 6, 0, 0xC3, 2, 0xC3, 0x2A, 0xFF}, Bytes(512, 0x99));
        EXPECT_EQ(write.results[1], 0x80);

        EXPECT_FALSE(fs::equivalent(backup, path));
        EXPECT_EQ(readFileBytes(backup), before);
        EXPECT_EQ(rig.fdc.takeBackupNotes(), std::vector<BackupNote>{});
        EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"d.dsk", fs::path(backup).filename()}));
        DiskImage image;
        ASSERT_TRUE(image.open(path));
        expectTenSectors(image, 4);
        EXPECT_EQ(sectorData(image, 6, 0, 0xC3), Bytes(512, 0x99));
    }
}

// One image, one backup: a standard image converted by a rebuild keeps its
// original under ".bak", and so it stays when the disk is inserted again
// and rebuilt once more; a ".bak" that holds no disk image is not the
// backup of an extended image, which keeps its own under "-orig".
TEST(TrackReformat, AConvertedImageInsertedAgainKeepsItsBakAsItsOneBackup)
{
    const std::string folder = makeTempFolder("reformat-one-backup");
    const DskBuilder built = DskBuilder::dataFormat(false, 10);
    const std::string path = built.write(folder + "/d.dsk");
    const Bytes original = readFileBytes(path);
    FdcRig rig;
    ASSERT_TRUE(rig.drives[0].insert(path));
    EXPECT_EQ(formatTenSectors(rig, 4).results[0] & 0xC0, 0);
    rig.drives[0].eject();
    ASSERT_TRUE(rig.drives[0].insert(path));
    ASSERT_TRUE(rig.drives[0].image->extended);

    EXPECT_EQ(formatTenSectors(rig, 6).results[0] & 0xC0, 0);

    EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"d.dsk", "d.dsk.bak"}));
    EXPECT_EQ(readFileBytes(path + ".bak"), original);
    EXPECT_EQ(rig.fdc.takeBackupNotes(), std::vector<BackupNote>{});
    expectTracksFourAndSixRebuilt(path, built);

    const std::string other = DskBuilder::dataFormat(true, 10).write(folder + "/e.dsk");
    const Bytes otherBefore = readFileBytes(other);
    writeFileText(other + ".bak", "notes of the user's\n");
    ASSERT_TRUE(rig.drives[1].insert(other));
    EXPECT_EQ(rig.format(0x01, 4, 2, formatIds(4, 0, 10)).results[0] & 0xC0, 0);
    EXPECT_EQ(readFileBytes(other + "-orig"), otherBefore);
    EXPECT_EQ(readFileText(other + ".bak"), "notes of the user's\n");
    EXPECT_EQ(rig.fdc.takeBackupNotes(), std::vector<BackupNote>{});
}

// A disk only its owner may read stays so, and its backup too.
TEST(TrackReformat, RebuildKeepsTheRightsOfAPrivateImage)
{
    for (bool extended : {true, false}) {
        SCOPED_TRACE(extended ? "extended" : "standard");
        const std::string folder = makeTempFolder("reformat-private");
        const std::string path = DskBuilder::dataFormat(extended, 10).write(folder + "/d.dsk");
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        EXPECT_EQ(formatTenSectors(rig, 4).results[0] & 0xC0, 0);
        EXPECT_EQ(permissionsOf(path), fs::perms::owner_read | fs::perms::owner_write);
        EXPECT_EQ(permissionsOf(path + backupSuffix(extended)), fs::perms::owner_read | fs::perms::owner_write);
    }
}

// disks/f.dsk leads to a disk in another folder: that disk is rebuilt where
// it is, its backup beside it, the link stays, and the CPC's later writes
// reach the disk behind it.
TEST(TrackReformat, RebuildOfALinkedImageRebuildsTheFileBehindTheLink)
{
    for (bool extended : {true, false}) {
        SCOPED_TRACE(extended ? "extended" : "standard");
        const std::string disks = makeTempFolder("reformat-link-disks");
        const std::string elsewhere = makeTempFolder("reformat-link-elsewhere");
        const DskBuilder built = DskBuilder::dataFormat(extended, 10);
        const std::string real = built.write(elsewhere + "/real.dsk");
        const Bytes before = readFileBytes(real);
        const fs::path linkTarget = fs::relative(real, disks);
        const std::string link = disks + "/f.dsk";
        fs::create_symlink(linkTarget, link);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(link));

        EXPECT_EQ(formatTenSectors(rig, 4).results[0] & 0xC0, 0);
        const FdcCommandResult write = rig.port.run({0x45, 0x00, 6, 0, 0xC3, 2, 0xC3, 0x2A, 0xFF}, Bytes(512, 0x99));
        EXPECT_EQ(write.results[1], 0x80);

        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link), linkTarget);
        EXPECT_EQ(folderEntries(disks), std::vector<std::string>{"f.dsk"});
        EXPECT_EQ(folderEntries(elsewhere),
                  (std::vector<std::string>{"real.dsk", std::string("real.dsk") + backupSuffix(extended)}));
        EXPECT_EQ(readFileBytes(elsewhere + "/real.dsk" + backupSuffix(extended)), before);
        EXPECT_EQ(rig.drives[0].image->fileName, link);
        DiskImage image;
        ASSERT_TRUE(image.open(real));
        expectTenSectors(image, 4);
        EXPECT_EQ(sectorData(image, 6, 0, 0xC3), Bytes(512, 0x99));
    }
}

// The temporary file's usual name beside it would be longer than a name may
// be; the backup's name still fits.
TEST(TrackReformat, ImageWithA240ByteNameRebuilds)
{
    for (bool extended : {true, false}) {
        SCOPED_TRACE(extended ? "extended" : "standard");
        const std::string folder = makeTempFolder("reformat-long-name");
        const std::string name = std::string(240, 'n') + ".dsk";
        const DskBuilder built = DskBuilder::dataFormat(extended, 10);
        const std::string path = built.write(folder + "/" + name);
        const Bytes before = readFileBytes(path);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        EXPECT_EQ(formatTenSectors(rig, 4).results[0] & 0xC0, 0);
        EXPECT_EQ(readFileBytes(path + backupSuffix(extended)), before);
        EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{name, name + backupSuffix(extended)}));
        expectTrackFourRebuilt(path, built);
    }
}

// Whatever the file system refuses (second names, renames that leave a
// name alone, both), the backup is the disk as it was, a copy with its
// rights where files get no second names, and the rebuild goes ahead.
TEST(TrackReformat, OnEveryFileSystemTheBackupTakesItsName)
{
    for (const FileSystemKind& kind : FILE_SYSTEM_KINDS)
        for (bool extended : {true, false}) {
            SCOPED_TRACE(std::string(kind.name) + (extended ? ", extended" : ", standard"));
            const std::string folder = makeTempFolder("reformat-file-systems");
            const DskBuilder built = DskBuilder::dataFormat(extended, 10);
            const std::string path = built.write(folder + "/d.dsk");
            fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            const Bytes before = readFileBytes(path);

            const ChildEnd end = runWithRefusedSystemCalls(kind.refused, [] {}, [&] {
                FdcRig rig;
                if (!rig.drives[0].insert(path))
                    return 2;
                if ((formatTenSectors(rig, 4).results[0] & 0xC0) != 0)
                    return 1;
                return rig.fdc.takeBackupNotes().empty() ? 0 : 3;
            });

            EXPECT_EQ(end.exitCode, 0);
            const std::string backup = path + backupSuffix(extended);
            EXPECT_EQ(readFileBytes(backup), before);
            EXPECT_EQ(permissionsOf(backup), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
            EXPECT_FALSE(fs::equivalent(backup, path));
            EXPECT_EQ(folderEntries(folder), (std::vector<std::string>{"d.dsk", fs::path(backup).filename()}));
            expectTrackFourRebuilt(path, built);
        }
}

// A rebuild whose backup cannot take its name, on every kind of file
// system: the name is in the way, or the file system fails the rename.
// The disk as it was stays in a file of the disk's folder, which the notes
// (written to a report outside it by the child) name with the reason.
TEST(TrackReformat, ABackupThatCannotTakeItsNameKeepsTheDiskAsItWasAndSaysWhere)
{
    struct Case {
        const char* name;
        bool inTheWay;
        std::vector<RefusedCall> refused;
        const char* told;
    };
    const Case cases[] = {
        {"the name in the way", true, {}, " is in the way"},
        {"a rename that fails", false, {{SYS_renameat2, EIO, 4, RENAME_NOREPLACE}}, " (Input/output error)"},
    };
    const std::string reports = makeTempFolder("reformat-not-placed-reports");
    for (const FileSystemKind& kind : FILE_SYSTEM_KINDS)
        for (const Case& t : cases) {
            if (!t.refused.empty() && !kind.refused.empty())
                continue;
            SCOPED_TRACE(std::string(kind.name) + ", " + t.name);
            const std::string folder = makeTempFolder("reformat-not-placed");
            const std::string path = DskBuilder::dataFormat(true, 10).write(folder + "/d.dsk");
            const std::string backup = path + "-orig";
            const Bytes before = readFileBytes(path);
            if (t.inTheWay)
                writeFileText(backup, "the user's notes\n");
            const std::string report = reports + "/notes.txt";

            const ChildEnd end = runWithRefusedSystemCalls(kind.refused + t.refused, [] {}, [&] {
                FdcRig rig;
                rig.drives[0].insert(path);
                const bool formatted = (formatTenSectors(rig, 4).results[0] & 0xC0) == 0;
                std::string text;
                for (const BackupNote& note : rig.fdc.takeBackupNotes())
                    text += backupNoteText(note, false) + "\n";
                writeFileText(report, text);
                return formatted ? 0 : 1;
            });

            EXPECT_EQ(end.exitCode, 0);
            const std::vector<std::string> kept = entriesHolding(folder, before);
            ASSERT_EQ(kept.size(), 1u);
            EXPECT_EQ(readFileText(report), "Disk backup kept as " + folder + "/" + kept[0] + ": " + backup + t.told + "\n");
            EXPECT_EQ(fs::exists(backup), t.inTheWay);
            EXPECT_EQ(folderEntries(folder).size(), t.inTheWay ? 3u : 2u);
        }
}

// A file system that turned read-only under the inserted disk: no file can
// be made beside it, so the rebuild fails, the image stays as it was, and
// the failure is kept with the system's reason for the user to be told.
TEST(TrackReformat, ARebuildOnAReadOnlyFileSystemKeepsItsFailure)
{
    const std::string folder = makeTempFolder("reformat-read-only");
    const std::string path = DskBuilder::dataFormat(true, 10).write(folder + "/d.dsk");
    const Bytes before = readFileBytes(path);
    std::unique_ptr<PendingFormat> format;

    const ChildEnd end = runWithFailingSystemCalls(
        {SYS_openat}, EROFS, [&] { format = std::make_unique<PendingFormat>(path, 4); },
        [&] {
            const bool done = format->finish();
            const std::optional<DiskWriteFailure> failure = format->rig->fdc.takeWriteFailure();
            return !done && failure && failure->image == path && failure->reason == "Read-only file system" ? 0 : 1;
        });

    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(readFileBytes(path), before);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"d.dsk"});
}

// The rebuild is killed as it enters each of its system calls in turn: the
// image's name always holds the old image or the new one, whole; the backup
// is absent or the old image, and never a second name of the image in use;
// the user's other files stay as they were; at most temporary files of the
// program's own are left behind. The disk is then inserted again and
// rebuilt once more: the old image is in a file of the backup's folder,
// under the backup's name unless the notes name where it is, and the
// backup's name never holds the image as first rebuilt.
TEST(TrackReformat, ARebuildKilledAtAnyStepLeavesTheOldImageOrTheNew)
{
    struct Case {
        const char* name;
        bool extended;
        bool linked;
        bool backupIsTheImage; // the state a kill in an older version left
        std::vector<RefusedCall> refused;
    };
    const Case cases[] = {
        {"extended image", true, false, false, {}},
        {"standard image", false, false, false, {}},
        {"extended image behind a link", true, true, false, {}},
        {"extended image whose -orig is a second name of its file", true, false, true, {}},
        {"standard image on a file system with no second names nor renames that leave a name alone", false, false,
         false, LINKS_REFUSED + NO_REPLACE_REFUSED},
    };
    const Bytes userBytes = sectorPattern(3, 2, 1, 700);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const DskBuilder built = DskBuilder::dataFormat(t.extended, 6);
        const Bytes before = built.bytes();
        const std::string folder = makeTempFolder("reformat-killed");
        const std::string elsewhere = makeTempFolder("reformat-killed-elsewhere");
        const std::string name = folder + "/d.dsk";
        const std::string real = t.linked ? elsewhere + "/real.dsk" : name;
        const std::string backupFolder = fs::path(real).parent_path().string();
        const std::string backup = real + backupSuffix(t.extended);
        // Run in each child before it is traced, to start from the same files.
        const auto arrange = [&] {
            for (const std::string& place : {folder, elsewhere}) {
                fs::remove_all(place);
                fs::create_directory(place);
            }
            writeFileBytes(real, before);
            if (t.linked)
                fs::create_symlink(real, name);
            if (t.backupIsTheImage)
                fs::create_hard_link(real, backup);
            writeFileBytes(folder + "/rebuild.dsk", userBytes);
        };
        // The last ID byte of the format starts the rebuild.
        std::unique_ptr<PendingFormat> format;
        const auto prepare = [&] {
            arrange();
            format = std::make_unique<PendingFormat>(name, 3);
            refuseSystemCalls(t.refused);
        };
        const auto lastIdByte = [&] { return format->finish() ? 0 : 1; };
        arrange();
        ASSERT_TRUE(PendingFormat(name, 3).finish());
        const Bytes after = readFileBytes(real);
        ASSERT_NE(after, before);

        int kills = 0;
        const auto check = [&](const ChildEnd& end) {
            ++kills;
            SCOPED_TRACE("killed at system call " + std::to_string(end.systemCall) + ", kill " + std::to_string(kills));
            const Bytes image = readFileBytes(name);
            EXPECT_TRUE(image == before || image == after) << image.size() << " bytes under the image's name";
            if (t.linked) {
                EXPECT_EQ(fs::read_symlink(name), real);
            }
            EXPECT_EQ(readFileBytes(folder + "/rebuild.dsk"), userBytes);
            if (fs::exists(backup)) {
                const Bytes kept = readFileBytes(backup);
                // Empty only while a name-claiming file of the program's own has it.
                EXPECT_TRUE(kept == before || (kept.empty() && !t.refused.empty()));
                // Never a second name of the image in use, whose writes would change it.
                if (!t.backupIsTheImage) {
                    EXPECT_FALSE(fs::equivalent(backup, real));
                }
            }
            for (const std::string& place : {folder, elsewhere})
                for (const std::string& entry : folderEntries(place)) {
                    const std::string path = place + "/" + entry;
                    EXPECT_TRUE(path == name || path == real || path == backup || path == folder + "/rebuild.dsk"
                                || entry.ends_with(".tmp"))
                        << entry;
                }

            FdcRig rig;
            ASSERT_TRUE(rig.drives[0].insert(name));
            std::vector<BackupNote> notes = rig.fdc.takeBackupNotes();
            EXPECT_EQ(formatTenSectors(rig, 5).results[0] & 0xC0, 0);
            for (BackupNote& note : rig.fdc.takeBackupNotes())
                notes.push_back(std::move(note));
            const std::vector<std::string> holding = entriesHolding(backupFolder, before);
            ASSERT_FALSE(holding.empty());
            if (fs::exists(backup) && !readFileBytes(backup).empty()) {
                EXPECT_EQ(readFileBytes(backup), before);
            }
            if (std::find(holding.begin(), holding.end(), fs::path(backup).filename()) == holding.end()) {
                const auto named = [&](const BackupNote& note) {
                    return std::find(holding.begin(), holding.end(), fs::path(note.keptAs).filename()) != holding.end();
                };
                EXPECT_TRUE(std::any_of(notes.begin(), notes.end(), named)) << holding.front();
            }
        };
        const ChildEnd last = killAtEachSystemCall(prepare, lastIdByte, check);
        EXPECT_FALSE(last.killed);
        EXPECT_EQ(last.exitCode, 0);
        EXPECT_GT(kills, 5);
        EXPECT_EQ(readFileBytes(name), after);
        EXPECT_EQ(readFileBytes(backup), before);
        EXPECT_FALSE(fs::equivalent(backup, real));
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

// The disc ROM retries a format that fails: the same failure again is kept
// once, until a format is written; after that it is kept again.
TEST(TrackReformat, TheSameWriteFailureIsKeptOnceUntilAFormatIsWritten)
{
    const std::string folder = makeTempFolder("reformat-failure-once");
    const std::string path = DskBuilder::dataFormat(true, 10).write(folder + "/d.dsk");
    FdcRig rig;
    ASSERT_TRUE(rig.drives[0].insert(path));
    const auto formatWhenFull = [&](uint8_t track) {
        const FileSizeLimit full(readFileBytes(path).size());
        return formatTenSectors(rig, track).results[0] & 0xC0;
    };
    EXPECT_EQ(formatWhenFull(4), 0x40);
    EXPECT_EQ(formatWhenFull(4), 0x40);
    EXPECT_TRUE(rig.fdc.takeWriteFailure().has_value());
    EXPECT_EQ(formatWhenFull(4), 0x40);
    EXPECT_FALSE(rig.fdc.takeWriteFailure().has_value());
    EXPECT_EQ(formatTenSectors(rig, 4).results[0] & 0xC0, 0);
    EXPECT_EQ(formatWhenFull(6), 0x40);
    EXPECT_TRUE(rig.fdc.takeWriteFailure().has_value());
}
