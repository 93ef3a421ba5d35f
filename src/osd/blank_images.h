// The files F2 creates in a file selector: the blank tape and the blank
// extended DSK images of the three layouts it offers.
//
// A blank tape is the 10-byte CDT/TZX header ("ZXTape!", 0x1A, version 1.00)
// without a block. A blank disk image is a Disk-Info block with the creator
// "Zarvo-CPC     " and one size byte per track, then every track in file
// order: its Track-Info block (GAP#3 0x4E and filler 0xE5 whatever the
// layout) and the sector data, every byte the layout's filler. Sector R
// counts up from the layout's first sector id: 0xC1 for the data format,
// 0x41 for the system format (the id by which AMSDOS and CP/M tell the two
// apart), 0x00 for the unformatted disk, whose sectors hold zeros.
//
// The layouts fit the Disk-Info block: tracks x sides at most 204, at most
// 29 sectors per track.
#pragma once

#include <cstdint>
#include <vector>

struct DiskFormat {
    const char* name; // row text of the format list
    uint8_t tracks;
    uint8_t sides;
    uint8_t sectors;
    uint8_t sizeCode; // a sector holds 128 << sizeCode bytes
    uint8_t filler;   // every data byte
    uint8_t gap;      // GAP#3 of the layout, not stored
    uint8_t firstSectorId;
};

inline constexpr DiskFormat DISK_FORMATS[] = {
    {"3\" data format (178 KB)", 40, 1, 9, 2, 0xE5, 0x4E, 0xC1},
    {"3\" system format (169 KB)", 40, 1, 9, 2, 0xE5, 0x4E, 0x41},
    {"3\" unformatted", 40, 1, 9, 2, 0x00, 0x00, 0x00},
};

std::vector<uint8_t> blankTapeImage();
std::vector<uint8_t> blankDiskImage(const DiskFormat& format);
