// A DSK or extended DSK image inserted in drive A and read through the FDC's
// ports as the disc ROM reads a disk: for each track and side the image
// lists, a seek, then per listed sector a read ID and a read data by its ID;
// then read track, and a write and a format on the scratch copy, the format
// followed by a read ID and a read of the new track. A format reported as
// done that did not leave the track as formatted aborts.
//
// The work is bounded by the input: the reads of the listed sectors stop
// when their bytes and commands add up to an eighth of the input's size (a
// sector whose full size no longer fits is read with size code 0, 128
// bytes), read track moves at most 384 bytes and the sector written holds at
// most 1 KB.
// The creator field of the Disk-Info block, which the image parser never
// reads, chooses the track the reads start on, the sector written and the
// cylinder, sector count and size code of the format.
#include "fuzz_support.h"

#include "storage/disk_image.h"
#include "support/dsk_builder.h"
#include "support/fdc_port.h"

#include <algorithm>
#include <cstdlib>

namespace {

constexpr uint8_t READ_DATA = 0x46, WRITE_DATA = 0x45, READ_ID = 0x4A, READ_TRACK = 0x42, SEEK = 0x0F,
                  SENSE_INTERRUPT = 0x08, GPL = 0x2A, DTL = 0xFF;
constexpr size_t CREATOR = 0x22;
constexpr uint32_t MAX_WRITTEN = 1024;
constexpr size_t COMMAND_COST = 128;

// Work in bytes moved through the data register, each command counted as
// COMMAND_COST more for the file accesses behind it.
struct Budget {
    size_t bytes;
    // False, with nothing taken, when the work would exceed the budget.
    bool take(size_t count)
    {
        if (count > bytes)
            return false;
        bytes -= count;
        return true;
    }
};

uint8_t unitByte(uint8_t side) { return static_cast<uint8_t>(side << 2); }

void seekTo(FdcRig& rig, uint8_t cylinder, uint8_t side)
{
    rig.port.run({SEEK, unitByte(side), cylinder});
    rig.port.run({SENSE_INTERRUPT});
}

void readSector(FdcRig& rig, uint8_t side, const SectorInfo& id)
{
    rig.port.run({READ_DATA, unitByte(side), id.c, id.h, id.r, id.n, id.r, GPL, DTL});
}

// The listed sectors by their IDs, track by track from the one the input
// chooses on, as long as the budget lasts: a read ID for each, and a read
// data with its own size code or, when that no longer fits, with size code 0.
void readListedSectors(FdcRig& rig, DiskImage& image, uint8_t firstTrack, Budget& budget)
{
    const uint32_t entries = image.header.tracks * image.header.sides;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t entry = (firstTrack * image.header.sides + i) % entries;
        const auto track = static_cast<uint8_t>(entry / image.header.sides);
        const auto side = static_cast<uint8_t>(entry % image.header.sides);
        TrackLayout layout;
        if (!image.readTrack(track, side, layout))
            continue;
        if (!budget.take(COMMAND_COST))
            return;
        seekTo(rig, track, side);
        for (uint8_t k = 0; k < layout.info.sectorCount; ++k) {
            if (!budget.take(COMMAND_COST))
                return;
            rig.port.run({READ_ID, unitByte(side)});
            SectorInfo id = layout.info.sectors[k];
            if (!budget.take(COMMAND_COST + sectorBytes(id.n))) {
                id.n = 0;
                if (!budget.take(COMMAND_COST + sectorBytes(0)))
                    return;
            }
            readSector(rig, side, id);
        }
    }
}

// Read track of track 0 from its first sector on, count sectors of 128 bytes.
void readFirstTrack(FdcRig& rig, DiskImage& image, uint8_t count)
{
    TrackLayout layout;
    if (!image.readTrack(0, 0, layout) || layout.info.sectorCount == 0)
        return;
    const SectorInfo& first = layout.info.sectors[0];
    seekTo(rig, 0, 0);
    rig.port.run({READ_TRACK, 0, first.c, first.h, first.r, 0, static_cast<uint8_t>(first.r + count - 1), GPL, DTL});
}

void writeListedSector(FdcRig& rig, DiskImage& image, uint8_t choice)
{
    TrackLayout layout;
    const uint8_t track = image.header.tracks > 0 ? choice % image.header.tracks : 0;
    if (!image.readTrack(track, 0, layout) || layout.info.sectorCount == 0)
        return;
    const uint8_t k = choice % layout.info.sectorCount;
    if (layout.dataSize[k] > MAX_WRITTEN)
        return;
    const SectorInfo& id = layout.info.sectors[k];
    seekTo(rig, track, 0);
    rig.port.run({WRITE_DATA, 0, id.c, id.h, id.r, id.n, id.r, GPL, DTL},
                 std::vector<uint8_t>(layout.dataSize[k], 0xA5));
}

// A format the controller reports as done must leave the track as formatted.
void checkFormatted(DiskImage& image, const TrackFormat& format)
{
    TrackLayout layout;
    if (!image.readTrack(format.cylinder, format.head, layout) || layout.info.sectorCount != format.sectorCount)
        std::abort();
    for (uint8_t k = 0; k < format.sectorCount; ++k) {
        const SectorInfo& id = layout.info.sectors[k];
        if (id.c != format.ids[k][0] || id.h != format.ids[k][1] || id.r != format.ids[k][2] || id.n != format.ids[k][3])
            std::abort();
    }
}

void formatTrack(FdcRig& rig, DiskImage& image, const uint8_t* creator)
{
    const uint8_t cylinder = static_cast<uint8_t>(creator[0] % (image.header.tracks + 2));
    const uint8_t sectors = creator[1] % (MAX_SECTORS + 1);
    const uint8_t n = creator[2] % (MAX_SIZE_CODE + 2);
    const FdcCommandResult result = rig.format(0, cylinder, n, formatIds(cylinder, 0, sectors, creator[3], n));
    if (!result.results.empty() && (result.results[0] & 0xC0) == 0)
        checkFormatted(image, rig.fdc.trackFormat);
    rig.port.run({READ_ID, 0});
    if (sectors > 0 && n <= 1)
        readSector(rig, 0, {cylinder, 0, creator[3], n, 0, 0, 0});
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds()
{
    DskBuilder odd;
    odd.tracks = 2;
    odd.sides = 2;
    for (uint8_t t = 0; t < 2; ++t)
        for (uint8_t s = 0; s < 2; ++s) {
            DskTrack track;
            track.track = t;
            track.side = s;
            track.present = !(t == 1 && s == 0);
            track.sectors = {{t, s, 1, 1, 0, 0, {}, -1},
                             {t, s, 2, 3, 0x20, 0x20, {}, -1},
                             {t, s, 3, 0, 0, 0, {}, 0},
                             {t, s, 4, 2, 0, 0, {}, 100}};
            odd.trackList.push_back(track);
        }
    DskBuilder standardOdd = odd;
    standardOdd.extended = false;
    for (DskTrack& track : standardOdd.trackList)
        track.present = true;
    return {
        {"data_extended.dsk", DskBuilder::dataFormat(true, 1).bytes()},
        {"data_standard.dsk", DskBuilder::dataFormat(false, 1).bytes()},
        {"data_two_sides.dsk", DskBuilder::dataFormat(true, 1, 2, {0xC1, 0xC6, 0xC2, 0xC7}).bytes()},
        {"odd_extended.dsk", odd.bytes()},
        {"odd_standard.dsk", standardOdd.bytes()},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = writeScratchFile("image.dsk", data, size);
    FdcRig rig;
    rig.port.pollMicros = 32;
    if (!rig.drives[0].insert(path))
        return 0;
    DiskImage& image = *rig.drives[0].image;
    const uint8_t* creator = data + CREATOR;
    Budget budget{size / 8};
    readListedSectors(rig, image, creator[6], budget);
    readFirstTrack(rig, image, creator[5] % 3 + 1);
    writeListedSector(rig, image, creator[4]);
    formatTrack(rig, image, creator);
    return 0;
}
