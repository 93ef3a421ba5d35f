/*
 * Drives the floppy controller emulation through its data port with read, write, Read ID, read
 * track and scan commands over images built on the fly. Each test checks the bytes moved, the
 * seven result bytes and the time between bytes. Most tests build an image with DskBuilder, insert
 * it into a drive of a fresh FdcRig, run a command through rig.port, and compare the outcome with
 * sectorPattern data or with the file read back through DiskImage. Later tests hand the image to
 * cpmtools, and corrupt Track-Info blocks to check that each command still ends in a result phase.
 */
#include "storage/fdc.h"

#include <gtest/gtest.h>

#include "support/dsk_builder.h"
#include "support/fdc_port.h"
#include "support/file_bytes.h"
#include "support/host_tools.h"
#include "support/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Stored order of the IDs on an interleaved track: low and high IDs alternate, so ID order and
// stored order differ, and a test can tell whether the controller walks by ID or by position.
const Bytes INTERLEAVED = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};

// Concatenates the 512-byte sectorPattern of each listed ID on cylinder c, head h, in list order:
// the data a multi-sector read is expected to deliver.
Bytes patterns(uint8_t c, uint8_t h, std::initializer_list<uint8_t> ids)
{
    Bytes out;
    for (uint8_t r : ids) {
        const Bytes data = sectorPattern(c, h, r, 512);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

// Reads a sector's stored bytes straight from the image file, past the controller. It returns an
// empty vector when the file won't open or the sector isn't found, so callers can test a size of 0
// for a missing sector. The length is the stored length, place.size.
Bytes readSector(const std::string& path, uint8_t c, uint8_t h, uint8_t r)
{
    DiskImage image;
    SectorPlace place;
    if (!image.open(path) || !image.locateSector(c, h, r, place))
        return {};
    Bytes data(place.size);
    image.readBytes(place.dataOffset, data.data(), place.size);
    return data;
}

// Builds the nine command bytes: code, unit byte, C, H taken from bit 2 of the unit byte, R, N,
// EOT, then 0x2A and 0xFF. For example, unit byte 0x04 gives H = 1. The write and scan commands
// share this layout, so they use it too.
Bytes readCommand(uint8_t code, uint8_t unitByte, uint8_t c, uint8_t r, uint8_t n, uint8_t eot)
{
    return {code, unitByte, c, static_cast<uint8_t>(unitByte >> 2 & 1), r, n, eot, 0x2A, 0xFF};
}

// Needs at least two timestamps and requires every gap to equal step. Because ASSERT is used, the
// helper returns at the first wrong gap and reports its byte index.
void expectPacing(const std::vector<uint64_t>& times, uint64_t step)
{
    ASSERT_GT(times.size(), 1u);
    for (size_t i = 1; i < times.size(); ++i)
        ASSERT_EQ(times[i] - times[i - 1], step) << "byte " << i;
}

} // namespace

TEST(FdcDataCommands, ReadDataDeliversSectorsRToEotByTheirIds)
{
    struct Case {
        const char* name;
        uint8_t command;
        Bytes order;
    };
    const Case cases[] = {
        {"read data", 0x46, {}},
        {"read deleted data, MT and SK set", 0xEC, {}},
        {"read data of an interleaved track", 0x46, INTERLEAVED},
        {"standard image", 0x06, {}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        FdcRig rig;
        // Only the 0x06 case builds a standard image; every other case builds an extended one.
        const bool extended = t.command != 0x06;
        const std::string path = DskBuilder::dataFormat(extended, 40, 1, t.order).write(makeTempFolder("fdc-read") + "/d.dsk");
        ASSERT_TRUE(rig.drives[1].insert(path));
        // Unit byte 0x01 selects drive 1, head 0; the read asks for cylinder 7, sectors 0xC1 to
        // 0xC9.
        const FdcCommandResult r = rig.port.run(readCommand(t.command, 0x01, 7, 0xC1, 2, 0xC9));
        // The data comes in ID order even on the interleaved track, so the controller looks each
        // sector up by its ID.
        EXPECT_EQ(r.data, patterns(7, 0, {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9}));
        // ST0 carries unit 1 in its low bits; R comes back as the EOT sector, with C and H
        // unchanged.
        EXPECT_EQ(r.results, (Bytes{0x41, 0x80, 0x00, 7, 0, 0xC9, 2}));
        // Every data byte is expected 26 ticks after the one before it.
        expectPacing(r.byteTimes, 26);
    }
}

TEST(FdcDataCommands, ReadDataFailuresReportTheirStatus)
{
    struct Case {
        const char* name;
        Bytes command;
        Bytes results;
    };
    const Case cases[] = {
        {"cylinder one past the image", readCommand(0x46, 0x00, 40, 0xC1, 2, 0xC1), {0x40, 0x00, 0x10, 40, 0, 0xC1, 2}},
        {"cylinder 255", readCommand(0x46, 0x00, 255, 0xC1, 2, 0xC1), {0x40, 0x00, 0x12, 255, 0, 0xC1, 2}},
        {"sector not on the track", readCommand(0x46, 0x00, 3, 0x41, 2, 0x41), {0x40, 0x04, 0x00, 3, 0, 0x41, 2}},
        {"side the image lacks", readCommand(0x46, 0x04, 3, 0xC1, 2, 0xC1), {0x40, 0x01, 0x00, 3, 1, 0xC1, 2}},
        {"track without sectors", readCommand(0x46, 0x00, 5, 0xC1, 2, 0xC1), {0x40, 0x01, 0x00, 5, 0, 0xC1, 2}},
        {"sector stored with a data error", readCommand(0x46, 0x00, 6, 0xC3, 2, 0xC3), {0x40, 0x04, 0x00, 6, 0, 0xC3, 2}},
        {"no disk", readCommand(0x46, 0x01, 3, 0xC1, 2, 0xC1), {0x48, 0x20, 0x00, 0, 0, 0, 0}},
    };
    // One image serves all cases: 40 tracks, with cylinder 40 the first one past it.
    DskBuilder built = DskBuilder::dataFormat(true, 40);
    // Cylinder 5 keeps its track but has no sectors, for the "track without sectors" case.
    built.track(5).sectors.clear();
    // The third stored sector of cylinder 6, which the failure case reads as 0xC3, is marked with
    // a data error in ST2.
    built.track(6).sectors[2].st2 = 0x20;
    const std::string path = built.write(makeTempFolder("fdc-read-errors") + "/d.dsk");
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        const FdcCommandResult r = rig.port.run(t.command);
        // In no case does a data byte reach the host.
        EXPECT_TRUE(r.data.empty());
        EXPECT_EQ(r.results, t.results);
    }
}

TEST(FdcDataCommands, ReadDataStopsWithNoDataAtTheFirstMissingSector)
{
    struct Case {
        const char* name;
        uint8_t r, eot;
        Bytes data;
    };
    const Case cases[] = {
        {"gap in the IDs", 0xC1, 0xC4, patterns(2, 0, {0xC1, 0xC2})},
        {"EOT below R runs to the end of the IDs", 0xC5, 0xC2, patterns(2, 0, {0xC5, 0xC6})},
    };
    // Cylinder 2 holds IDs C1, C2, C4, C5 and C6: there is no C3 and nothing past C6.
    DskBuilder built = DskBuilder::dataFormat(true, 3, 1, {0xC1, 0xC2, 0xC4, 0xC5, 0xC6});
    const std::string path = built.write(makeTempFolder("fdc-read-gap") + "/d.dsk");
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        // The first case stops at the missing C3 after C1 and C2. The second has EOT below R, so
        // it runs C5, C6 and then stops at the missing C7. Both report the EOT from the command as
        // R.
        const FdcCommandResult r = rig.port.run(readCommand(0x46, 0x00, 2, t.r, 2, t.eot));
        EXPECT_EQ(r.data, t.data);
        EXPECT_EQ(r.results, (Bytes{0x40, 0x04, 0x00, 2, 0, t.eot, 2}));
    }
}

TEST(FdcDataCommands, WriteDataStoresEverySectorRToEot)
{
    struct Case {
        const char* name;
        bool extended;
        uint8_t unitByte, r, eot;
        Bytes order;
    };
    const Case cases[] = {
        {"one sector", true, 0x00, 0xC5, 0xC5, {}},
        {"whole track, standard image", false, 0x00, 0xC1, 0xC9, {}},
        {"whole interleaved track, side 1", true, 0x04, 0xC1, 0xC9, INTERLEAVED},
        {"write deleted data", true, 0x00, 0xC3, 0xC6, {}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        FdcRig rig;
        // 10 tracks on two sides, so the side-1 case has a track to write.
        const std::string path = DskBuilder::dataFormat(t.extended, 10, 2, t.order).write(makeTempFolder("fdc-write") + "/d.dsk");
        ASSERT_TRUE(rig.drives[0].insert(path));
        // The head is bit 2 of the unit byte, as in readCommand.
        const uint8_t h = t.unitByte >> 2;
        // Sectors from R to EOT inclusive; for example, C1 to C9 gives 9 sectors, 4608 bytes.
        const unsigned count = t.eot - t.r + 1;
        Bytes data(count * 512);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 13 + i / 512);
        // The command is chosen by the case's name: only "write deleted data" gets 0x49, the rest
        // 0x45.
        Bytes command = readCommand(std::string(t.name) == "write deleted data" ? 0x49 : 0x45, t.unitByte, 4, t.r, 2, t.eot);
        const FdcCommandResult r = rig.port.run(command, data);
        // The controller takes every byte offered.
        EXPECT_EQ(r.byteTimes.size(), data.size());
        // Written bytes are expected 30 ticks apart, unlike the 26 of a read.
        expectPacing(r.byteTimes, 30);
        // ST0 carries the head in bit 2. R comes back as the first sector of the write, not the
        // EOT sector a read reports.
        EXPECT_EQ(r.results, (Bytes{static_cast<uint8_t>(0x40 | h << 2), 0x80, 0x00, 4, h, t.r, 2}));
        for (unsigned k = 0; k < count; ++k)
            EXPECT_EQ(readSector(path, 4, h, static_cast<uint8_t>(t.r + k)), Bytes(data.begin() + k * 512, data.begin() + (k + 1) * 512))
                << "sector " << k;
        // The sector before R must stay as built: when R is C1 there is none, and readSector
        // returns nothing.
        EXPECT_EQ(readSector(path, 4, h, static_cast<uint8_t>(t.r - 1)).size(), t.r == 0xC1 ? 0u : 512u);
        if (t.r != 0xC1) {
            EXPECT_EQ(readSector(path, 4, h, static_cast<uint8_t>(t.r - 1)), sectorPattern(4, h, t.r - 1, 512));
        }
    }
}

TEST(FdcDataCommands, WriteDataFailuresWriteNothing)
{
    struct Case {
        const char* name;
        bool protect;
        bool image;
        uint8_t c, r;
        Bytes results;
    };
    const Case cases[] = {
        // Abnormal ends: a firmware that saw a normal end would take the data as written.
        {"write protected", true, true, 2, 0xC1, {0x40, 0x02, 0x00, 2, 0, 0xC1, 2}},
        {"no disk", false, false, 2, 0xC1, {0x48, 0x00, 0x00, 2, 0, 0xC1, 2}},
        {"cylinder past the image", false, true, 12, 0xC1, {0x40, 0x04, 0x00, 12, 0, 0xC1, 2}},
        {"sector not on the track", false, true, 2, 0x01, {0x40, 0x04, 0x00, 2, 0, 0x01, 2}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        FdcRig rig;
        // A fresh 10-track image for each case, so the snapshot below is the unchanged file.
        const std::string path = DskBuilder::dataFormat(true, 10).write(makeTempFolder("fdc-write-fail") + "/d.dsk");
        const Bytes before = readFileBytes(path);
        // The "no disk" case inserts nothing, leaving drive 0 empty.
        if (t.image) {
            ASSERT_TRUE(rig.drives[0].insert(path));
            // Protection is set on the opened image after insertion.
            rig.drives[0].image->writeProtected = t.protect;
        }
        // A one-sector write of 512 bytes of 0x55.
        const FdcCommandResult r = rig.port.run(readCommand(0x45, 0x00, t.c, t.r, 2, t.r), Bytes(512, 0x55));
        // No failure takes a single byte from the host.
        EXPECT_TRUE(r.byteTimes.empty());
        EXPECT_EQ(r.results, t.results);
        // The file on disk must be byte for byte what it was.
        EXPECT_EQ(readFileBytes(path), before);
    }
}

TEST(FdcDataCommands, WriteStopsWithNoDataAtTheFirstMissingSector)
{
    FdcRig rig;
    // Cylinder 1 holds C1, C2 and C4, with no C3.
    const std::string path = DskBuilder::dataFormat(true, 3, 1, {0xC1, 0xC2, 0xC4}).write(makeTempFolder("fdc-write-gap") + "/d.dsk");
    ASSERT_TRUE(rig.drives[0].insert(path));
    // 2048 bytes are offered for C1 to C4.
    const FdcCommandResult r = rig.port.run(readCommand(0x45, 0x00, 1, 0xC1, 2, 0xC4), Bytes(2048, 0x77));
    // Only C1 and C2 are taken, 1024 bytes, before the missing C3 ends the write.
    EXPECT_EQ(r.byteTimes.size(), 1024u);
    // R reports C1, the first sector of the write.
    EXPECT_EQ(r.results, (Bytes{0x40, 0x04, 0x00, 1, 0, 0xC1, 2}));
    // C2 was written before the write stopped.
    EXPECT_EQ(readSector(path, 1, 0, 0xC2), Bytes(512, 0x77));
    // C4, past the missing sector, keeps its pattern.
    EXPECT_EQ(readSector(path, 1, 0, 0xC4), sectorPattern(1, 0, 0xC4, 512));
}

TEST(FdcDataCommands, WriteTakesTheStoredLengthOfAShortSector)
{
    FdcRig rig;
    DskBuilder built = DskBuilder::dataFormat(true, 2);
    // Replaces the first sector of track 1 with one whose ID still asks for 512 bytes, but which
    // stores only 256 bytes of pattern.
    built.track(1).sectors[0] = {1, 0, 0xC1, 2, 0, 0, sectorPattern(1, 0, 0xC1, 256), -1};
    const std::string path = built.write(makeTempFolder("fdc-write-short") + "/d.dsk");
    ASSERT_TRUE(rig.drives[0].insert(path));
    // 512 bytes are offered, as the ID's size asks.
    const FdcCommandResult r = rig.port.run(readCommand(0x45, 0x00, 1, 0xC1, 2, 0xC1), Bytes(512, 0x33));
    // Only the 256 stored bytes are taken.
    EXPECT_EQ(r.byteTimes.size(), 256u);
    EXPECT_EQ(readSector(path, 1, 0, 0xC1), Bytes(256, 0x33));
    // The next sector keeps its pattern, so the short sector's write did not spill into it.
    EXPECT_EQ(readSector(path, 1, 0, 0xC2), sectorPattern(1, 0, 0xC2, 512));
}

TEST(FdcDataCommands, EjectDuringAWriteDropsItsData)
{
    FdcRig rig;
    const std::string path = DskBuilder::dataFormat(true, 3).write(makeTempFolder("fdc-write-eject") + "/d.dsk");
    const Bytes before = readFileBytes(path);
    ASSERT_TRUE(rig.drives[0].insert(path));
    // The command is fed byte by byte to the data port, not through rig.port.run, so the drive can
    // be ejected mid-transfer.
    for (uint8_t b : readCommand(0x45, 0x00, 1, 0xC1, 2, 0xC2))
        rig.fdc.out(0xFB7F, b);
    // The first 100 bytes of the first sector.
    for (int i = 0; i < 100; ++i)
        rig.fdc.out(0xFB7F, 0x11);
    rig.drives[0].eject();
    // The rest of the first sector: 512 bytes in all, of the 1024 that C1 to C2 would take.
    for (int i = 100; i < 512; ++i)
        rig.fdc.out(0xFB7F, 0x11);
    // The controller is expected to end after this sector instead of asking for the second.
    EXPECT_EQ(rig.fdc.phase, PHASE_RESULT);
    // Not ready, so that the firmware does not take the sector as written.
    uint8_t st0 = 0;
    // The first result byte, ST0, is read from the data port.
    rig.fdc.in(0xFB7F, st0);
    EXPECT_EQ(st0, 0x48);
    // Nothing of the interrupted write reaches the file.
    EXPECT_EQ(readFileBytes(path), before);
}

TEST(FdcDataCommands, ReadIdWalksTheTrackInStoredOrder)
{
    FdcRig rig;
    const std::string path = DskBuilder::dataFormat(true, 3, 1, INTERLEAVED).write(makeTempFolder("fdc-read-id") + "/d.dsk");
    ASSERT_TRUE(rig.drives[0].insert(path));
    // Seeks drive 0 to cylinder 2, since Read ID reads the track the head is on.
    rig.port.run({0x0F, 0x00, 2});
    rig.port.run(readCommand(0x46, 0x00, 2, 0xC1, 2, 0xC1));
    // R = 0xC1 is past the sector count, so the walk starts at position 1.
    for (int pass = 0; pass < 2; ++pass)
        for (uint8_t r : INTERLEAVED)
            EXPECT_EQ(rig.port.run({0x4A, 0x00}).results, (Bytes{0x00, 0x00, 0x00, 2, 0, r, 2}));
}

TEST(FdcDataCommands, ReadIdWithoutATrackReportsMissingAddressMark)
{
    struct Case {
        const char* name;
        bool image;
        uint8_t unitByte;
        Bytes results;
    };
    const Case cases[] = {
        {"track without sectors", true, 0x00, {0x40, 0x01, 0x00, 0, 0, 0, 0}},
        {"side the image lacks", true, 0x04, {0x40, 0x01, 0x00, 0, 0, 0, 0}},
        {"no disk", false, 0x00, {0x48, 0x00, 0x00, 0, 0, 0, 0}},
    };
    // Three tracks; the cylinder 1 emptied next is the one every case seeks to.
    DskBuilder built = DskBuilder::dataFormat(true, 3);
    built.track(1).sectors.clear();
    const std::string path = built.write(makeTempFolder("fdc-read-id-missing") + "/d.dsk");
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        FdcRig rig;
        if (t.image) {
            ASSERT_TRUE(rig.drives[0].insert(path));
        }
        // Seeks cylinder 1 on the case's head; 0x04 asks for head 1 of a single-sided image.
        rig.port.run({0x0F, t.unitByte, 1});
        // In every case the C, H, R and N bytes come back as zeros; only ST0 tells "no disk"
        // apart.
        EXPECT_EQ(rig.port.run({0x4A, t.unitByte}).results, t.results);
    }
}

TEST(FdcDataCommands, ReadTrackDeliversSectorsInStoredOrder)
{
    struct Case {
        const char* name;
        uint8_t r, eot;
        Bytes data;
    };
    // The whole track in stored order, 4608 bytes.
    const Bytes wholeTrack = patterns(1, 0, {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5});
    Bytes twice = wholeTrack;
    twice.insert(twice.end(), wholeTrack.begin(), wholeTrack.end());
    // R is not matched against the IDs. An EOT equal to or above the nine stored sectors yields
    // the track twice, 9216 bytes.
    const Case cases[] = {
        {"three sectors", 0x01, 0x03, patterns(1, 0, {0xC1, 0xC6, 0xC2})},
        {"count equal to the sector count", 0x01, 0x09, twice},
        {"count above the sector count", 0xC1, 0xD0, twice},
    };
    const std::string path = DskBuilder::dataFormat(true, 3, 1, INTERLEAVED).write(makeTempFolder("fdc-read-track") + "/d.dsk");
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        // Command 0x42 on cylinder 1, head 0.
        const FdcCommandResult r = rig.port.run(readCommand(0x42, 0x00, 1, t.r, 2, t.eot));
        EXPECT_EQ(r.data, t.data);
        // ST0 is 0 here, and R comes back as the command's EOT.
        EXPECT_EQ(r.results, (Bytes{0x00, 0x00, 0x00, 1, 0, t.eot, 2}));
        // Reads from the track keep the same 26-tick pace as sector reads.
        expectPacing(r.byteTimes, 26);
    }
}

TEST(FdcDataCommands, ScansTakeTheSectorsBytes)
{
    struct Case {
        const char* name;
        uint8_t command, r;
        size_t taken;
        Bytes results;
    };
    const Case cases[] = {
        {"scan equal", 0x11, 0xC2, 512, {0x00, 0x00, 0x08, 1, 0, 0xC2, 2}},
        {"scan low or equal", 0x19, 0xC2, 512, {0x00, 0x00, 0x08, 1, 0, 0xC2, 2}},
        {"scan high or equal", 0x1D, 0xC2, 512, {0x00, 0x00, 0x08, 1, 0, 0xC2, 2}},
        {"sector not found", 0x11, 0x22, 0, {0x40, 0x04, 0x20, 1, 0, 0x22, 2}},
    };
    const std::string path = DskBuilder::dataFormat(true, 3).write(makeTempFolder("fdc-scan") + "/d.dsk");
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        // Each scan covers one sector, with R equal to EOT.
        const FdcCommandResult r = rig.port.run(readCommand(t.command, 0x00, 1, t.r, 2, t.r));
        // byteTimes counts the bytes the controller takes from the host: a whole sector for a
        // found ID, none when the ID is missing.
        EXPECT_EQ(r.byteTimes.size(), t.taken);
        EXPECT_EQ(r.results, t.results);
    }
}

namespace {

// Data format layout: block b of 1 KB is logical sectors 2b and 2b + 1,
// nine to a track, from sector 0xC1 of track 0; blocks 0 and 1 hold the
// directory.
struct CpmSector {
    // track is used as the cylinder; these helpers use only head 0.
    uint8_t track, r;
};

// For example, index 10 gives track 1, R 0xC2.
CpmSector logicalSector(unsigned index) { return {static_cast<uint8_t>(index / 9), static_cast<uint8_t>(0xC1 + index % 9)}; }

// Formats each track with nine IDs and requires the top two bits of the first result byte to be
// clear. An ASSERT in a void helper returns only from the helper, so the test goes on after a
// failed format.
void formatDataDisk(FdcRig& rig, uint8_t tracks)
{
    for (uint8_t t = 0; t < tracks; ++t)
        ASSERT_EQ(rig.format(0x00, t, 2, formatIds(t, 0, 9)).results[0] & 0xC0, 0) << "track " << int(t);
}

// Splits the data into one write per track. onTrack is the smaller of the sectors left and the
// room up to C9. For example, logical 4 with 3072 bytes gives track 0, C5 to C9, then track 1, C1.
// done only grows by whole sectors, so data must be whole 512-byte sectors.
void writeSectors(FdcRig& rig, unsigned firstLogical, const Bytes& data)
{
    for (unsigned done = 0; done < data.size();) {
        const CpmSector first = logicalSector(firstLogical + done / 512);
        const unsigned onTrack = std::min<unsigned>((data.size() - done) / 512, 0xC9 - first.r + 1);
        const Bytes part(data.begin() + done, data.begin() + done + onTrack * 512);
        const uint8_t eot = static_cast<uint8_t>(first.r + onTrack - 1);
        const FdcCommandResult r = rig.port.run(readCommand(0x45, 0x00, first.track, first.r, 2, eot), part);
        // Each write must end with the second result byte at 0x80, as the complete writes above
        // report.
        ASSERT_EQ(r.results[1], 0x80);
        done += onTrack * 512;
    }
}

// One read command per sector, with R equal to EOT. Whatever data arrives is appended, so a failed
// read shortens the output instead of stopping.
Bytes readSectors(FdcRig& rig, unsigned firstLogical, unsigned count)
{
    Bytes out;
    for (unsigned k = 0; k < count; ++k) {
        const CpmSector s = logicalSector(firstLogical + k);
        const FdcCommandResult r = rig.port.run(readCommand(0x46, 0x00, s.track, s.r, 2, s.r));
        out.insert(out.end(), r.data.begin(), r.data.end());
    }
    return out;
}

} // namespace

TEST(FdcDataCommands, DisksFormattedAndWrittenByTheControllerReadBackWithCpmtools)
{
    // Skipped, not failed, when either tool is missing.
    if (!toolAvailable("cpmls") || !toolAvailable("cpmcp"))
        GTEST_SKIP() << "cpmtools is not installed";
    struct Case {
        const char* name;
        DskBuilder start;
    };
    DskBuilder blank;
    // An image with no tracks: formatting through the controller has to add all 40.
    blank.tracks = 0;
    const Case cases[] = {
        {"blank image grown track by track", blank},
        {"standard image of another format", DskBuilder::dataFormat(false, 40, 1, {0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49})},
        {"extended data image", DskBuilder::dataFormat(true, 40)},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        const std::string folder = makeTempFolder("fdc-cpmtools");
        const std::string path = t.start.write(folder + "/disk.dsk");
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        formatDataDisk(rig, 40);

        // A 3 KB file in blocks 2 to 4, described by one directory entry.
        Bytes file(3072);
        for (size_t i = 0; i < file.size(); ++i)
            file[i] = static_cast<uint8_t>(i * 29 + 3);
        // Directory blocks 0 and 1, filled with 0xE5, which CP/M reads as unused entries.
        Bytes directory(2048, 0xE5);
        // User 0, name HELLO.BIN, extent bytes zero, 24 records of 128 bytes (3072), blocks 2, 3
        // and 4.
        const Bytes entry = {0x00, 'H', 'E', 'L', 'L', 'O', ' ', ' ', ' ', 'B', 'I', 'N', 0, 0, 0, 24, 2, 3, 4};
        std::copy(entry.begin(), entry.end(), directory.begin());
        // The rest of the 32-byte entry is zeroed so that unused block pointers read 0.
        std::fill(directory.begin() + entry.size(), directory.begin() + 32, 0);
        writeSectors(rig, 0, directory);
        // Logical sector 4 is the start of block 2 (2b = 4).
        writeSectors(rig, 4, file);

        // cpmtools lists names in lower case, hence the search for hello.bin.
        const ToolRun list = runTool("cpmls -f cpcdata " + shellQuoted(path));
        ASSERT_EQ(list.exitCode, 0) << list.output;
        EXPECT_NE(list.output.find("hello.bin"), std::string::npos) << list.output;
        const std::string copy = folder + "/hello.bin";
        const ToolRun get = runTool("cpmcp -f cpcdata " + shellQuoted(path) + " 0:hello.bin " + shellQuoted(copy));
        ASSERT_EQ(get.exitCode, 0) << get.output;
        EXPECT_EQ(readFileBytes(copy), file);

        // And the other way: a file put on the image by cpmcp, read through
        // the controller from its directory entry.
        rig.drives[0].eject();
        Bytes note(1500);
        for (size_t i = 0; i < note.size(); ++i)
            note[i] = static_cast<uint8_t>('a' + i % 26);
        writeFileBytes(folder + "/note.txt", note);
        // cpmcp writes into the image file while no drive holds it.
        const ToolRun put = runTool("cpmcp -f cpcdata " + shellQuoted(path) + " " + shellQuoted(folder + "/note.txt") + " 0:note.txt");
        ASSERT_EQ(put.exitCode, 0) << put.output;
        // Inserted again so the controller reads the file as cpmcp left it.
        ASSERT_TRUE(rig.drives[0].insert(path));
        // Four logical sectors are blocks 0 and 1, the 2048-byte directory.
        const Bytes dir = readSectors(rig, 0, 4);
        ASSERT_EQ(dir.size(), 2048u);
        bool found = false;
        for (size_t e = 0; e < dir.size(); e += 32) {
            // Only an entry of user 0 whose eleven name bytes are exactly "NOTE    TXT" is taken.
            if (dir[e] != 0 || std::string(dir.begin() + e + 1, dir.begin() + e + 12) != "NOTE    TXT")
                continue;
            found = true;
            Bytes data;
            // Block pointers fill bytes 16 to 31 and end at the first 0; block b is logical
            // sectors 2b and 2b + 1.
            for (size_t b = 16; b < 32 && dir[e + b] != 0; ++b) {
                const Bytes block = readSectors(rig, dir[e + b] * 2u, 2);
                data.insert(data.end(), block.begin(), block.end());
            }
            // The data is rounded up to whole 1 KB blocks, so only its first 1500 bytes are
            // compared.
            ASSERT_GE(data.size(), note.size());
            EXPECT_EQ(Bytes(data.begin(), data.begin() + note.size()), note);
        }
        EXPECT_TRUE(found);
    }
}

TEST(FdcDataCommands, CommandsOnCorruptedImagesEndInTheirResultPhase)
{
    // Corrupts bytes of the Track-Info blocks of a small image in many ways
    // and runs every data command over every cylinder and both heads.
    const Bytes original = DskBuilder::dataFormat(true, 3, 2, INTERLEAVED).bytes();
    const std::string folder = makeTempFolder("fdc-corrupted");
    // A fixed seed, so every run corrupts the same bytes.
    uint32_t seed = 12345;
    auto next = [&] {
        // A linear congruential step; the returned value drops the low 8 bits of the seed.
        seed = seed * 1103515245u + 12345u;
        return seed >> 8;
    };
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE(round);
        Bytes bytes = original;
        for (int k = 0; k < 12; ++k) {
            // One of six Track-Info blocks (3 tracks on 2 sides) after the 256-byte disk header.
            // Each is 0x1300 bytes apart: 256 plus nine 512-byte sectors.
            const uint32_t track = 256 + (next() % 6) * 0x1300;
            // The first 16 bytes of each block are never touched; any byte from 0x10 to 0xFF may
            // be.
            bytes[track + 0x10 + next() % 0xF0] = static_cast<uint8_t>(next());
        }
        // Every fifth round also cuts the file to a random length of at least 256 bytes.
        if (round % 5 == 0)
            bytes.resize(256 + next() % (bytes.size() - 256));
        const std::string path = folder + "/d.dsk";
        writeFileBytes(path, bytes);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        // Cylinder 3 is one past the image.
        for (uint8_t c = 0; c < 4; ++c)
            for (uint8_t unitByte : {0x00, 0x04}) {
                const uint8_t h = unitByte >> 2;
                for (uint8_t code : {0x46, 0x42, 0x45, 0x51})
                    EXPECT_EQ(rig.port.run(readCommand(code, unitByte, c, 0xC1, 2, 0xC9), Bytes(4608, 0x6B)).results.size(), 7u);
                rig.port.run({0x0F, unitByte, c});
                // A sense interrupt takes the seek's report before Read ID runs.
                rig.port.run({0x08});
                EXPECT_EQ(rig.port.run({0x4A, unitByte}).results.size(), 7u);
                // Every tenth round also formats each cylinder and head with nine IDs.
                if (round % 10 == 0) {
                    EXPECT_EQ(rig.format(unitByte, c, 2, formatIds(c, h, 9)).results.size(), 7u);
                }
            }
    }
}
