/*
 * Builds the blank tape and blank extended DSK images in memory. The disk image starts as a
 * zero-filled Disk-Info block. One Track-Info block and its sector data are then appended for each
 * track entry, so all tracks have one length.
 */
#include "osd/blank_images.h"

#include "storage/disk_image.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr char TRACK_SIGNATURE[] = "Track-Info\r\n";
constexpr uint8_t STORED_GAP = 0x4E;
constexpr uint8_t STORED_FILLER = 0xE5;

void putText(std::vector<uint8_t>& image, size_t offset, const char* text)
{
    std::memcpy(image.data() + offset, text, std::strlen(text));
}

} // namespace

std::vector<uint8_t> blankTapeImage() { return {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 0x01, 0x00}; }

std::vector<uint8_t> blankDiskImage(const DiskFormat& format)
{
    const uint16_t trackCount = static_cast<uint16_t>(format.tracks * format.sides);
    // Caps the sectors at what a Track-Info block lists.
    const uint8_t sectors = std::min(format.sectors, MAX_SECTORS);
    const uint32_t sectorLength = sectorBytes(format.sizeCode);
    const uint32_t trackLength = TRACK_INFO_SIZE + sectors * sectorLength;
    std::vector<uint8_t> image(TRACK_INFO_SIZE, 0);
    putText(image, 0x00, DSK_EXTENDED_SIGNATURE);
    putText(image, 0x22, DSK_CREATOR);
    image[0x30] = format.tracks;
    image[0x31] = format.sides;
    // Tracks beyond the size table's room are neither listed nor written.
    const uint16_t tableEntries = std::min(trackCount, MAX_TRACK_ENTRIES);
    // Each size byte is the track length in 256-byte units.
    std::fill_n(image.begin() + 0x34, tableEntries, static_cast<uint8_t>(trackLength / 256));
    image.reserve(TRACK_INFO_SIZE + size_t{tableEntries} * trackLength);
    for (uint16_t entry = 0; entry < tableEntries; ++entry) {
        const size_t start = image.size();
        // The block starts zeroed, so fields left unset, such as bytes 4 and 5 of each sector id,
        // stay 0.
        image.resize(start + TRACK_INFO_SIZE, 0);
        uint8_t* info = image.data() + start;
        std::memcpy(info, TRACK_SIGNATURE, std::strlen(TRACK_SIGNATURE));
        info[0x10] = static_cast<uint8_t>(entry / format.sides);
        info[0x11] = static_cast<uint8_t>(entry % format.sides);
        info[0x14] = format.sizeCode;
        info[0x15] = sectors;
        info[0x16] = STORED_GAP;
        info[0x17] = STORED_FILLER;
        for (uint8_t i = 0; i < sectors; ++i) {
            uint8_t* id = info + 0x18 + 8 * i;
            // A sector id repeats the track's C and H, then gives the data length low byte first.
            id[0] = info[0x10];
            id[1] = info[0x11];
            id[2] = static_cast<uint8_t>(format.firstSectorId + i);
            id[3] = format.sizeCode;
            id[6] = static_cast<uint8_t>(sectorLength & 0xFF);
            id[7] = static_cast<uint8_t>(sectorLength >> 8);
        }
        // Grows the track to its full length, filling the sector data with the layout's filler.
        image.resize(start + trackLength, format.filler);
    }
    return image;
}
