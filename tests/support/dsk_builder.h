// Builds small standard and extended DSK images for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DskSector {
    uint8_t c, h, r, n;
    uint8_t st1 = 0, st2 = 0;
    // Stored bytes; empty means 128 << n bytes of sectorPattern.
    std::vector<uint8_t> data;
    // The length field of an extended image; -1 writes the stored size.
    int dataLength = -1;
};

struct DskTrack {
    bool present = true;
    uint8_t track = 0, side = 0, sizeCode = 2, gap3 = 0x4E, filler = 0xE5;
    std::vector<DskSector> sectors;
};

// Recognisable contents of sector (c, h, r): no two sectors of a disk alike.
std::vector<uint8_t> sectorPattern(uint8_t c, uint8_t h, uint8_t r, uint32_t size);

class DskBuilder {
public:
    bool extended = true;
    uint8_t tracks = 0, sides = 1;
    // Standard images: every track's size; 0 takes the largest track.
    uint16_t trackSize = 0;
    std::vector<DskTrack> trackList;

    // The CPC data format: sectors 0xC1-0xC9 of 512 bytes on every track,
    // stored in the order given (default 0xC1 to 0xC9).
    static DskBuilder dataFormat(bool extended, uint8_t tracks = 40, uint8_t sides = 1,
                                 const std::vector<uint8_t>& order = {});

    DskTrack& track(uint8_t track, uint8_t side = 0) { return trackList[track * sides + side]; }
    std::vector<uint8_t> bytes() const;
    // Writes the image and returns the path.
    std::string write(const std::string& path) const;
};

// A freshly formatted data disk (40 tracks of sectors 0xC1-0xC9, all 0xE5)
// written to path; returns the path.
std::string writeBlankDataDisk(const std::string& path, bool extended = false, const std::vector<uint8_t>& order = {});
