/*
 * Builds DSK disk images, standard or extended, from lists of tracks and sectors, for disk tests.
 * dataFormat makes a builder that lists every track and sector. bytes lays out the disk info block
 * and one block per track through trackBytes, and write saves the result to a file. Sectors with
 * no data of their own get sectorPattern's bytes.
 */
#include "support/dsk_builder.h"

#include "support/file_bytes.h"

#include <algorithm>
#include <cstring>

namespace {

std::vector<uint8_t> storedData(const DskSector& sector)
{
    return sector.data.empty() ? sectorPattern(sector.c, sector.h, sector.r, 128u << sector.n) : sector.data;
}

std::vector<uint8_t> trackBytes(const DskTrack& track, bool extended)
{
    std::vector<uint8_t> out(256, 0);
    std::memcpy(out.data(), "Track-Info\r\n", 12);
    out[0x10] = track.track;
    out[0x11] = track.side;
    out[0x14] = track.sizeCode;
    out[0x15] = static_cast<uint8_t>(track.sectors.size());
    out[0x16] = track.gap3;
    out[0x17] = track.filler;
    // The table holds at most 29 entries of 8 bytes from 0x18, which end exactly at 256; bytes 6
    // and 7 hold the stored length, or dataLength when given.
    for (size_t k = 0; k < track.sectors.size() && k < 29; ++k) {
        const DskSector& s = track.sectors[k];
        const std::vector<uint8_t> data = storedData(s);
        const int length = s.dataLength >= 0 ? s.dataLength : static_cast<int>(data.size());
        uint8_t* entry = out.data() + 0x18 + k * 8;
        entry[0] = s.c;
        entry[1] = s.h;
        entry[2] = s.r;
        entry[3] = s.n;
        entry[4] = s.st1;
        entry[5] = s.st2;
        entry[6] = static_cast<uint8_t>(length);
        entry[7] = static_cast<uint8_t>(length >> 8);
    }
    for (const DskSector& s : track.sectors) {
        std::vector<uint8_t> data = storedData(s);
        // A standard image stores each sector at the track's size, cut or padded with the filler
        // byte. An extended image stores the data as it is and pads the whole track to a multiple
        // of 256.
        if (!extended)
            data.resize(128u << track.sizeCode, track.filler);
        out.insert(out.end(), data.begin(), data.end());
    }
    if (extended)
        out.resize((out.size() + 255) & ~size_t(255), 0);
    return out;
}

} // namespace

std::vector<uint8_t> sectorPattern(uint8_t c, uint8_t h, uint8_t r, uint32_t size)
{
    std::vector<uint8_t> data(size);
    for (uint32_t i = 0; i < size; ++i)
        data[i] = static_cast<uint8_t>(i * 7 + r * 31 + c * 101 + h * 53 + (i >> 8));
    return data;
}

DskBuilder DskBuilder::dataFormat(bool extended, uint8_t tracks, uint8_t sides, const std::vector<uint8_t>& order)
{
    DskBuilder builder;
    builder.extended = extended;
    builder.tracks = tracks;
    builder.sides = sides;
    std::vector<uint8_t> ids = order;
    if (ids.empty())
        for (uint8_t r = 0xC1; r <= 0xC9; ++r)
            ids.push_back(r);
    // Tracks are listed track by track, side 0 before side 1; each sector has size code 2 (512
    // bytes) and no data, so it holds the pattern.
    for (uint8_t t = 0; t < tracks; ++t)
        for (uint8_t s = 0; s < sides; ++s) {
            DskTrack track;
            track.track = t;
            track.side = s;
            for (uint8_t r : ids)
                track.sectors.push_back({t, s, r, 2, 0, 0, {}, -1});
            builder.trackList.push_back(track);
        }
    return builder;
}

std::vector<uint8_t> DskBuilder::bytes() const
{
    std::vector<uint8_t> out(256, 0);
    const char* signature = extended ? "EXTENDED CPC DSK File\r\nDisk-Info\r\n" : "MV - CPCEMU Disk-File\r\nDisk-Info\r\n";
    std::memcpy(out.data(), signature, 34);
    std::memcpy(out.data() + 0x22, "test builder  ", 14);
    out[0x30] = tracks;
    out[0x31] = sides;
    std::vector<std::vector<uint8_t>> blocks;
    for (const DskTrack& track : trackList)
        blocks.push_back(track.present ? trackBytes(track, extended) : std::vector<uint8_t>{});
    // Standard images share one track size: trackSize when set, otherwise the largest track block;
    // absent tracks are padded to it with zeros.
    size_t standardSize = trackSize;
    if (!extended && standardSize == 0)
        for (const auto& block : blocks)
            standardSize = std::max(standardSize, block.size());
    out[0x32] = static_cast<uint8_t>(standardSize);
    out[0x33] = static_cast<uint8_t>(standardSize >> 8);
    for (size_t i = 0; i < blocks.size(); ++i) {
        std::vector<uint8_t> block = blocks[i];
        if (extended) {
            // An extended image lists each track's size in 256-byte units from 0x34, with an
            // absent track as 0.
            if (0x34 + i < 256)
                out[0x34 + i] = static_cast<uint8_t>(block.size() >> 8);
        } else {
            block.resize(standardSize, 0);
        }
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

std::string DskBuilder::write(const std::string& path) const
{
    writeFileBytes(path, bytes());
    return path;
}

std::string writeBlankDataDisk(const std::string& path, bool extended, const std::vector<uint8_t>& order)
{
    DskBuilder disk = DskBuilder::dataFormat(extended, 40, 1, order);
    for (DskTrack& track : disk.trackList)
        for (DskSector& sector : track.sectors)
            sector.data.assign(512, 0xE5);
    return disk.write(path);
}
