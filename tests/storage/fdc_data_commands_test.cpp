#include "storage/fdc.h"

#include <filesystem>

#include <gtest/gtest.h>

#include "support/dsk_builder.h"
#include "support/fdc_port.h"
#include "support/temp_folder.h"

namespace {

using Bytes = std::vector<uint8_t>;

const Bytes INTERLEAVED = {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5};

Bytes patterns(uint8_t c, uint8_t h, std::initializer_list<uint8_t> ids)
{
    Bytes out;
    for (uint8_t r : ids) {
        const Bytes data = sectorPattern(c, h, r, 512);
        out.insert(out.end(), data.begin(), data.end());
    }
    return out;
}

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

Bytes readCommand(uint8_t code, uint8_t unitByte, uint8_t c, uint8_t r, uint8_t n, uint8_t eot)
{
    return {code, unitByte, c, static_cast<uint8_t>(unitByte >> 2 & 1), r, n, eot, 0x2A, 0xFF};
}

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
        const bool extended = t.command != 0x06;
        const std::string path = DskBuilder::dataFormat(extended, 40, 1, t.order).write(makeTempFolder("fdc-read") + "/d.dsk");
        ASSERT_TRUE(rig.drives[1].insert(path));
        const FdcCommandResult r = rig.port.run(readCommand(t.command, 0x01, 7, 0xC1, 2, 0xC9));
        EXPECT_EQ(r.data, patterns(7, 0, {0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9}));
        EXPECT_EQ(r.results, (Bytes{0x41, 0x80, 0x00, 7, 0, 0xC9, 2}));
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
    DskBuilder built = DskBuilder::dataFormat(true, 40);
    built.track(5).sectors.clear();
    built.track(6).sectors[2].st2 = 0x20;
    const std::string path = built.write(makeTempFolder("fdc-read-errors") + "/d.dsk");
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
        const FdcCommandResult r = rig.port.run(t.command);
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
    DskBuilder built = DskBuilder::dataFormat(true, 3, 1, {0xC1, 0xC2, 0xC4, 0xC5, 0xC6});
    const std::string path = built.write(makeTempFolder("fdc-read-gap") + "/d.dsk");
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        FdcRig rig;
        ASSERT_TRUE(rig.drives[0].insert(path));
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
        const std::string path = DskBuilder::dataFormat(t.extended, 10, 2, t.order).write(makeTempFolder("fdc-write") + "/d.dsk");
        ASSERT_TRUE(rig.drives[0].insert(path));
        const uint8_t h = t.unitByte >> 2;
        const unsigned count = t.eot - t.r + 1;
        Bytes data(count * 512);
        for (size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<uint8_t>(i * 13 + i / 512);
        Bytes command = readCommand(std::string(t.name) == "write deleted data" ? 0x49 : 0x45, t.unitByte, 4, t.r, 2, t.eot);
        const FdcCommandResult r = rig.port.run(command, data);
        EXPECT_EQ(r.byteTimes.size(), data.size());
        expectPacing(r.byteTimes, 30);
        EXPECT_EQ(r.results, (Bytes{static_cast<uint8_t>(0x40 | h << 2), 0x80, 0x00, 4, h, t.r, 2}));
        for (unsigned k = 0; k < count; ++k)
            EXPECT_EQ(readSector(path, 4, h, static_cast<uint8_t>(t.r + k)), Bytes(data.begin() + k * 512, data.begin() + (k + 1) * 512))
                << "sector " << k;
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
        {"write protected", true, true, 2, 0xC1, {0x08, 0x02, 0x00, 2, 0, 0xC1, 2}},
        {"no disk", false, false, 2, 0xC1, {0x08, 0x00, 0x00, 2, 0, 0xC1, 2}},
        {"cylinder past the image", false, true, 12, 0xC1, {0x40, 0x04, 0x00, 12, 0, 0xC1, 2}},
        {"sector not on the track", false, true, 2, 0x01, {0x40, 0x04, 0x00, 2, 0, 0x01, 2}},
    };
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        FdcRig rig;
        const std::string path = DskBuilder::dataFormat(true, 10).write(makeTempFolder("fdc-write-fail") + "/d.dsk");
        const Bytes before = readFileBytes(path);
        if (t.image) {
            ASSERT_TRUE(rig.drives[0].insert(path));
            rig.drives[0].image->writeProtected = t.protect;
        }
        const FdcCommandResult r = rig.port.run(readCommand(0x45, 0x00, t.c, t.r, 2, t.r), Bytes(512, 0x55));
        EXPECT_TRUE(r.byteTimes.empty());
        EXPECT_EQ(r.results, t.results);
        EXPECT_EQ(readFileBytes(path), before);
    }
}

TEST(FdcDataCommands, WriteStopsWithNoDataAtTheFirstMissingSector)
{
    FdcRig rig;
    const std::string path = DskBuilder::dataFormat(true, 3, 1, {0xC1, 0xC2, 0xC4}).write(makeTempFolder("fdc-write-gap") + "/d.dsk");
    ASSERT_TRUE(rig.drives[0].insert(path));
    const FdcCommandResult r = rig.port.run(readCommand(0x45, 0x00, 1, 0xC1, 2, 0xC4), Bytes(2048, 0x77));
    EXPECT_EQ(r.byteTimes.size(), 1024u);
    EXPECT_EQ(r.results, (Bytes{0x40, 0x04, 0x00, 1, 0, 0xC1, 2}));
    EXPECT_EQ(readSector(path, 1, 0, 0xC2), Bytes(512, 0x77));
    EXPECT_EQ(readSector(path, 1, 0, 0xC4), sectorPattern(1, 0, 0xC4, 512));
}

TEST(FdcDataCommands, WriteTakesTheStoredLengthOfAShortSector)
{
    FdcRig rig;
    DskBuilder built = DskBuilder::dataFormat(true, 2);
    built.track(1).sectors[0] = {1, 0, 0xC1, 2, 0, 0, sectorPattern(1, 0, 0xC1, 256), -1};
    const std::string path = built.write(makeTempFolder("fdc-write-short") + "/d.dsk");
    ASSERT_TRUE(rig.drives[0].insert(path));
    const FdcCommandResult r = rig.port.run(readCommand(0x45, 0x00, 1, 0xC1, 2, 0xC1), Bytes(512, 0x33));
    EXPECT_EQ(r.byteTimes.size(), 256u);
    EXPECT_EQ(readSector(path, 1, 0, 0xC1), Bytes(256, 0x33));
    EXPECT_EQ(readSector(path, 1, 0, 0xC2), sectorPattern(1, 0, 0xC2, 512));
}

TEST(FdcDataCommands, EjectDuringAWriteDropsItsData)
{
    FdcRig rig;
    const std::string path = DskBuilder::dataFormat(true, 3).write(makeTempFolder("fdc-write-eject") + "/d.dsk");
    const Bytes before = readFileBytes(path);
    ASSERT_TRUE(rig.drives[0].insert(path));
    for (uint8_t b : readCommand(0x45, 0x00, 1, 0xC1, 2, 0xC2))
        rig.fdc.out(0xFB7F, b);
    for (int i = 0; i < 100; ++i)
        rig.fdc.out(0xFB7F, 0x11);
    rig.drives[0].eject();
    for (int i = 100; i < 512; ++i)
        rig.fdc.out(0xFB7F, 0x11);
    EXPECT_EQ(rig.fdc.phase, PHASE_RESULT);
    EXPECT_EQ(readFileBytes(path), before);
}

TEST(FdcDataCommands, ReadIdWalksTheTrackInStoredOrder)
{
    FdcRig rig;
    const std::string path = DskBuilder::dataFormat(true, 3, 1, INTERLEAVED).write(makeTempFolder("fdc-read-id") + "/d.dsk");
    ASSERT_TRUE(rig.drives[0].insert(path));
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
    DskBuilder built = DskBuilder::dataFormat(true, 3);
    built.track(1).sectors.clear();
    const std::string path = built.write(makeTempFolder("fdc-read-id-missing") + "/d.dsk");
    for (const Case& t : cases) {
        SCOPED_TRACE(t.name);
        FdcRig rig;
        if (t.image) {
            ASSERT_TRUE(rig.drives[0].insert(path));
        }
        rig.port.run({0x0F, t.unitByte, 1});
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
    const Bytes wholeTrack = patterns(1, 0, {0xC1, 0xC6, 0xC2, 0xC7, 0xC3, 0xC8, 0xC4, 0xC9, 0xC5});
    Bytes twice = wholeTrack;
    twice.insert(twice.end(), wholeTrack.begin(), wholeTrack.end());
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
        const FdcCommandResult r = rig.port.run(readCommand(0x42, 0x00, 1, t.r, 2, t.eot));
        EXPECT_EQ(r.data, t.data);
        EXPECT_EQ(r.results, (Bytes{0x00, 0x00, 0x00, 1, 0, t.eot, 2}));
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
        const FdcCommandResult r = rig.port.run(readCommand(t.command, 0x00, 1, t.r, 2, t.r));
        EXPECT_EQ(r.byteTimes.size(), t.taken);
        EXPECT_EQ(r.results, t.results);
    }
}
