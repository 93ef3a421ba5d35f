#include "storage/disk_image.h"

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

// Whatever has the backup's name stays as it is and the rebuild goes ahead.
// A disk image there is the backup of an earlier rebuild; anything else (a
// file, folder or link of the user's) is in the way, so no backup is kept:
// the FDC names it once, however many rebuilds find it.
TEST(TrackReformat, RebuildKeepsWhatHasTheBackupsNameAndNamesWhatIsInTheWayOnce)
{
    const std::string outside = makeTempFolder("reformat-backup-outside");
    const Bytes userBytes = sectorPattern(7, 7, 7, 900);
    const Bytes earlierBackup = DskBuilder::dataFormat(true, 2).bytes();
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
        bool inTheWay;
    };
    const Case cases[] = {
        {"an earlier -orig", true, [&](const std::string& backup) { writeFileBytes(backup, earlierBackup); },
         [&](const std::string& backup) { EXPECT_EQ(readFileBytes(backup), earlierBackup); }, false},
        {"an earlier .bak", false, [&](const std::string& backup) { writeFileBytes(backup, earlierBackup); },
         [&](const std::string& backup) { EXPECT_EQ(readFileBytes(backup), earlierBackup); }, false},
        {"a user's own -orig", true, userFile, fileKept, true},
        {"a user's own .bak", false, userFile, fileKept, true},
        {"-orig taken by a folder that is not empty", true, folder, folderKept, true},
        {".bak taken by a folder that is not empty", false, folder, folderKept, true},
        {"-orig a link to a file elsewhere", true,
         [&](const std::string& backup) { fs::create_symlink(outside + "/own", backup); },
         [&](const std::string& backup) {
             EXPECT_EQ(fs::read_symlink(backup), outside + "/own");
             EXPECT_EQ(readFileBytes(outside + "/own"), userBytes);
         },
         true},
        {"-orig a link to nothing", true,
         [&](const std::string& backup) { fs::create_symlink(outside + "/absent", backup); },
         [&](const std::string& backup) {
             EXPECT_EQ(fs::read_symlink(backup), outside + "/absent");
             EXPECT_FALSE(fs::exists(outside + "/absent"));
         },
         true},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const std::string folderPath = makeTempFolder("reformat-backup-taken");
        const DskBuilder built = DskBuilder::dataFormat(t.extended, 10);
        const std::string path = built.write(folderPath + "/d.dsk");
        const std::string backup = path + backupSuffix(t.extended);
        t.arrange(backup);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));

        EXPECT_EQ(formatTenSectors(rig, 4).results[0] & 0xC0, 0);
        EXPECT_EQ(rig.fdc.takeBackupNotKept(), t.inTheWay ? std::optional(BackupNotKept{backup, ""}) : std::nullopt);
        EXPECT_EQ(formatTenSectors(rig, 6).results[0] & 0xC0, 0);
        EXPECT_FALSE(rig.fdc.takeBackupNotKept().has_value());

        t.check(backup);
        EXPECT_EQ(folderEntries(folderPath), (std::vector<std::string>{"d.dsk", fs::path(backup).filename()}));
        EXPECT_FALSE(rig.fdc.takeWriteFailure().has_value());
        expectTracksFourAndSixRebuilt(path, built);
    }
}

// A kill between the backup and the rename leaves the backup's name as a
// second name of the image's own file, which later writes would change
// too. The next rebuild makes the backup anew: a copy of the disk as it
// was, which the CPC's later writes leave alone.
TEST(TrackReformat, ABackupNameThatIsTheImagesOwnFileIsMadeAnew)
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
        EXPECT_FALSE(rig.fdc.takeBackupNotKept().has_value());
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
    EXPECT_FALSE(rig.fdc.takeBackupNotKept().has_value());
    expectTracksFourAndSixRebuilt(path, built);

    const std::string other = DskBuilder::dataFormat(true, 10).write(folder + "/e.dsk");
    const Bytes otherBefore = readFileBytes(other);
    writeFileText(other + ".bak", "notes of the user's\n");
    ASSERT_TRUE(rig.drives[1].insert(other));
    EXPECT_EQ(rig.format(0x01, 4, 2, formatIds(4, 0, 10)).results[0] & 0xC0, 0);
    EXPECT_EQ(readFileBytes(other + "-orig"), otherBefore);
    EXPECT_EQ(readFileText(other + ".bak"), "notes of the user's\n");
    EXPECT_FALSE(rig.fdc.takeBackupNotKept().has_value());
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

// A file system that gives no file a second name: the backup is a copy of
// the image, with its rights, and the rebuild goes ahead.
TEST(TrackReformat, WhereFilesGetNoSecondNameTheBackupIsACopy)
{
    for (bool extended : {true, false}) {
        SCOPED_TRACE(extended ? "extended" : "standard");
        const std::string folder = makeTempFolder("reformat-no-links");
        const DskBuilder built = DskBuilder::dataFormat(extended, 10);
        const std::string path = built.write(folder + "/d.dsk");
        fs::permissions(path, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
        const Bytes before = readFileBytes(path);

        const ChildEnd end = runWithFailingSystemCalls(LINK_SYSTEM_CALLS, EPERM, [] {}, [&] {
            FdcRig rig;
            if (!rig.drives[0].insert(path))
                return 2;
            return (formatTenSectors(rig, 4).results[0] & 0xC0) == 0 ? 0 : 1;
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
// program's own are left behind.
TEST(TrackReformat, ARebuildKilledAtAnyStepLeavesTheOldImageOrTheNew)
{
    struct Case {
        const char* name;
        bool extended;
        bool linked;
        bool backupIsTheImage; // the state a kill between the backup and the rename left
    };
    const Case cases[] = {
        {"extended image", true, false, false},
        {"standard image", false, false, false},
        {"extended image behind a link", true, true, false},
        {"extended image whose -orig is a second name of its file", true, false, true},
    };
    const Bytes userBytes = sectorPattern(3, 2, 1, 700);
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const DskBuilder built = DskBuilder::dataFormat(t.extended, 4);
        const Bytes before = built.bytes();
        const std::string folder = makeTempFolder("reformat-killed");
        const std::string elsewhere = makeTempFolder("reformat-killed-elsewhere");
        const std::string name = folder + "/d.dsk";
        const std::string real = t.linked ? elsewhere + "/real.dsk" : name;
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
                EXPECT_EQ(readFileBytes(backup), before);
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
