/*
 * Opens a DSK file into a DiskImage, builds the table of track offsets and rooms from its
 * Disk-Info block, and from that table finds each track's Track-Info block and the byte range of
 * each sector's data. open fills a scratch image and copies it in only after every check has
 * passed. readTrack bounds each sector by the track's end and the file's size. locateSector,
 * readBytes and writeBytes then work only inside those checked ranges.
 */
#include "storage/disk_image.h"

#include "machine/whole_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>

namespace {

// Size of the Disk-Info block, which is also the file offset of the first track.
constexpr uint32_t DISK_INFO_SIZE = 256;
// Offset of the extended size table in the Disk-Info block, just after the little-endian track
// size at 0x32; the table runs to 0x100, which leaves room for 204 entries.
constexpr uint32_t HEADER_SIZE = 52;

uint16_t readLe16(const uint8_t* bytes) { return static_cast<uint16_t>(bytes[0] | bytes[1] << 8); }

// Only the first eight bytes are compared, so the rest of either signature is not checked.
bool isExtendedSignature(const uint8_t* start) { return std::memcmp(start, "EXTENDED", 8) == 0; }

bool isStandardSignature(const uint8_t* start) { return std::memcmp(start, "MV - CPC", 8) == 0; }

bool isDskSignature(const uint8_t* start) { return isExtendedSignature(start) || isStandardSignature(start); }

// Whether the path names a regular file whose first bytes the test takes.
bool startsAs(const std::string& path, bool (*isSignature)(const uint8_t*))
{
    struct stat status;
    const int descriptor = openRegularFile(path, status);
    if (descriptor < 0)
        return false;
    uint8_t start[8];
    // A file shorter than eight bytes, or a short read, counts as not an image.
    const bool image = ::read(descriptor, start, sizeof start) == static_cast<ssize_t>(sizeof start) && isSignature(start);
    ::close(descriptor);
    return image;
}

} // namespace

bool holdsDiskImage(const std::string& path) { return startsAs(path, isDskSignature); }

bool holdsStandardDiskImage(const std::string& path) { return startsAs(path, isStandardSignature); }

DiskImage::DiskImage() : header{}
{
    std::memcpy(header.signature, DSK_EXTENDED_SIGNATURE, sizeof header.signature);
    std::memcpy(header.creator, DSK_CREATOR, sizeof header.creator);
}

bool DiskImage::open(const std::string& path)
{
    bool openedReadOnly = false;
    // Read-write is tried first; the read-only fallback marks the image both readOnly and
    // writeProtected.
    std::fstream stream(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!stream.is_open()) {
        stream.open(path, std::ios::in | std::ios::binary);
        openedReadOnly = true;
    }
    if (!stream.is_open() || !stream.seekg(0, std::ios::end))
        return false;
    const std::streamoff size = stream.tellg();
    // A file shorter than the Disk-Info block cannot be an image, and the upper bound keeps every
    // offset within trackOffsets' int32_t range.
    if (size < static_cast<std::streamoff>(DISK_INFO_SIZE) || size > INT32_MAX)
        return false;

    uint8_t block[DISK_INFO_SIZE];
    if (!stream.seekg(0) || !stream.read(reinterpret_cast<char*>(block), sizeof block))
        return false;
    if (!isDskSignature(block))
        return false;
    const bool isExtended = isExtendedSignature(block);
    const uint8_t tracks = block[0x30];
    const uint8_t sides = block[0x31];
    // tracks * sides is computed in int, so 255 * 2 cannot wrap. For example, 42 tracks on 2 sides
    // gives 84 entries, which is within 204. Zero sides is refused.
    if (sides < 1 || sides > 2 || tracks * sides > MAX_TRACK_ENTRIES)
        return false;

    // readTrackOffsets reads extended and the header, so both are set before it runs.
    DiskImage opened;
    opened.fileName = path;
    opened.fileSize = static_cast<uint32_t>(size);
    opened.extended = isExtended;
    opened.readOnly = openedReadOnly;
    opened.writeProtected = openedReadOnly;
    std::memcpy(opened.header.signature, block, sizeof header.signature);
    std::memcpy(opened.header.creator, block + 0x22, sizeof header.creator);
    opened.header.tracks = tracks;
    opened.header.sides = sides;
    opened.header.trackSize = readLe16(block + 0x32);
    opened.readTrackOffsets(block + HEADER_SIZE);

    fileName = std::move(opened.fileName);
    fileSize = opened.fileSize;
    extended = opened.extended;
    readOnly = opened.readOnly;
    writeProtected = opened.writeProtected;
    header = opened.header;
    trackOffsets = std::move(opened.trackOffsets);
    trackSizes = std::move(opened.trackSizes);
    // A newly opened file starts with no backup suffix and no pending note, so the first rebuild
    // of this insertion chooses both afresh.
    rebuildBackupSuffix = nullptr;
    backupNote.reset();
    // Moving the new stream in closes any file the image held before.
    file = std::move(stream);
    return true;
}

// Tracks lie back to back after the Disk-Info block in index order. An extended size byte of 0
// leaves the entry NO_TRACK and takes no room: sizes 0x13, 0, 0x13 give offsets 256, none, and 256
// + 4864 = 5120. A standard track size of 0 leaves every track absent.
void DiskImage::readTrackOffsets(const uint8_t* sizeTable)
{
    const uint32_t entries = header.tracks * header.sides;
    trackOffsets.assign(entries, NO_TRACK);
    trackSizes.assign(entries, 0);
    uint32_t offset = DISK_INFO_SIZE;
    for (uint32_t i = 0; i < entries; ++i) {
        const uint32_t size = extended ? sizeTable[i] * 256u : header.trackSize;
        if (size == 0)
            continue;
        trackOffsets[i] = static_cast<int32_t>(offset);
        trackSizes[i] = size;
        offset += size;
    }
    // An extended header's size of 0 is replaced by the first present track's size. A nonzero
    // value, such as CONVERTED_TRACK_SIZE, is kept as it is.
    if (extended && header.trackSize == 0)
        for (uint32_t size : trackSizes)
            if (size != 0) {
                header.trackSize = static_cast<uint16_t>(size);
                break;
            }
}

bool DiskImage::trackExists(uint8_t track, uint8_t side) const
{
    // Side 0 and side 1 of a track sit next to each other in the table, matching the order of
    // readTrackOffsets.
    return track < header.tracks && side < header.sides
        && trackOffsets[track * header.sides + side] != NO_TRACK;
}

bool DiskImage::readTrack(uint8_t track, uint8_t side, TrackLayout& out)
{
    if (!trackExists(track, side))
        return false;
    const uint32_t index = track * header.sides + side;
    const uint32_t offset = static_cast<uint32_t>(trackOffsets[index]);
    const uint32_t room = trackSizes[index];
    // The track's room must hold its Track-Info block, and that block must lie inside the file.
    if (room < TRACK_INFO_SIZE || offset + TRACK_INFO_SIZE > fileSize)
        return false;
    uint8_t block[TRACK_INFO_SIZE];
    if (!readBytes(offset, block, sizeof block))
        return false;

    TrackInfoHeader& info = out.info;
    info.track = block[0x10];
    info.side = block[0x11];
    info.sizeCode = block[0x14];
    info.sectorCount = block[0x15];
    info.gap3 = block[0x16];
    info.filler = block[0x17];
    // A standard track places its sectors by its size code; one without
    // sectors places none, whatever its code.
    if (info.sectorCount > MAX_SECTORS || (!extended && info.sectorCount > 0 && info.sizeCode > MAX_SIZE_CODE))
        return false;

    out.offset = offset;
    // The end is clipped to the file, so a truncated last track still yields the sectors that fit
    // within it.
    out.end = offset + room < fileSize ? offset + room : fileSize;
    uint32_t dataOffset = offset + TRACK_INFO_SIZE;
    for (uint8_t k = 0; k < info.sectorCount; ++k) {
        // ID entries start at 0x18, 8 bytes each; 29 entries end at 24 + 232 = 256, which is still
        // inside the block.
        const uint8_t* entry = block + 0x18 + k * 8;
        SectorInfo& sector = info.sectors[k];
        sector = {entry[0], entry[1], entry[2], entry[3], entry[4], entry[5], readLe16(entry + 6)};
        uint32_t size;
        // A standard track gives every sector 128 << sizeCode bytes. An extended sector uses its
        // stored length, or 128 << N when that length is 0, so N = 2 gives 512. An N above 8 with
        // no length rejects the whole track.
        if (!extended)
            size = 128u << info.sizeCode;
        else if (sector.dataLength != 0)
            size = sector.dataLength;
        else if (sector.n <= MAX_SIZE_CODE)
            size = 128u << sector.n;
        else
            return false;
        // The size is compared with the remaining room rather than added to dataOffset. dataOffset
        // starts at or below end, as checked above, so the subtraction cannot wrap.
        if (size > out.end - dataOffset)
            return false;
        out.dataOffset[k] = dataOffset;
        out.dataSize[k] = size;
        dataOffset += size;
    }
    return true;
}

// The ID's C and H also pick the physical track and side. A sector matches on C, H and R alone, N
// is not compared, and the first match in list order wins.
bool DiskImage::locateSector(uint8_t c, uint8_t h, uint8_t r, SectorPlace& out)
{
    TrackLayout track;
    if (!readTrack(c, h, track))
        return false;
    for (uint8_t k = 0; k < track.info.sectorCount; ++k) {
        const SectorInfo& sector = track.info.sectors[k];
        if (sector.c == c && sector.h == h && sector.r == r) {
            out = {sector, track.dataOffset[k], track.dataSize[k], track.end};
            return true;
        }
    }
    return false;
}

bool DiskImage::readBytes(uint32_t offset, uint8_t* data, uint32_t count)
{
    // The count is tested against what remains after the offset, so offset + count cannot
    // overflow.
    if (offset > fileSize || count > fileSize - offset)
        return false;
    if (file.seekg(offset) && file.read(reinterpret_cast<char*>(data), count))
        return true;
    file.clear();
    return false;
}

bool DiskImage::writeBytes(uint32_t offset, const uint8_t* data, uint32_t count)
{
    // A read-only image refuses before touching the stream. Writes never grow the file, since they
    // are bounded by fileSize, and each is flushed at once.
    if (readOnly || offset > fileSize || count > fileSize - offset)
        return false;
    if (file.seekp(offset) && file.write(reinterpret_cast<const char*>(data), count) && file.flush())
        return true;
    file.clear();
    return false;
}
