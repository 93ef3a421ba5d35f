// Writing a formatted track into the image, in place or by rewriting the file.
#include "storage/disk_image.h"

#include "machine/last_error.h"
#include "machine/temporary_file.h"
#include "storage/disk_backup.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace {

// The header records each track's room as one byte of 256-byte units, so 0xFF units, 0xFF00 bytes,
// is the most a track may take.
constexpr uint32_t MAX_TRACK_ROOM = 0xFF00;
constexpr uint32_t TRACK_COPY_CHUNK = 8192;

// Writes count copies of value in 1024-byte pieces, so 2500 goes out as 1024, 1024 and 452, and
// stops once the stream fails; it returns the stream's state.
bool writeFill(std::ostream& out, uint8_t value, uint32_t count)
{
    char chunk[1024];
    std::memset(chunk, value, sizeof chunk);
    while (count > 0 && out) {
        const uint32_t n = std::min<uint32_t>(count, sizeof chunk);
        out.write(chunk, n);
        count -= n;
    }
    return static_cast<bool>(out);
}

} // namespace

// Room for a track with these sector IDs: the info block plus 128 << N bytes per sector, N being
// each ID's fourth byte, rounded up to a track unit. Zero means the format cannot be written,
// because of too many sectors, a size code past MAX_SIZE_CODE or too much room.
uint32_t formattedTrackSize(const TrackFormat& format)
{
    if (format.sectorCount > MAX_SECTORS)
        return 0;
    uint32_t size = TRACK_INFO_SIZE;
    for (uint8_t k = 0; k < format.sectorCount; ++k) {
        if (format.ids[k][3] > MAX_SIZE_CODE)
            return 0;
        size += 128u << format.ids[k][3];
    }
    size = roundUpToTrackUnit(size);
    return size <= MAX_TRACK_ROOM ? size : 0;
}

bool DiskImage::formatTrack(const TrackFormat& format)
{
    // Cleared first, so a false return from the checks below leaves writeError empty, while a
    // failed write sets it.
    writeError.clear();
    const uint32_t newSize = formattedTrackSize(format);
    if (newSize == 0 || readOnly || format.head >= header.sides)
        return false;
    if (format.cylinder < header.tracks) {
        // Sides are interleaved, so cylinder 3, head 1 of a two-sided image is entry 7.
        const uint32_t index = format.cylinder * header.sides + format.head;
        const int32_t offset = trackOffsets[index];
        bool inPlace = offset != NO_TRACK && trackSizes[index] == newSize
            && static_cast<uint32_t>(offset) <= fileSize;
        // A standard track places its sectors by the track's size code.
        for (uint8_t k = 0; !extended && k < format.sectorCount; ++k)
            inPlace = inPlace && format.ids[k][3] == format.sizeCode;
        if (inPlace) {
            errno = 0;
            if (!file.seekp(offset) || !writeTrack(format, file) || !file.flush()) {
                file.clear();
                return failed(lastError());
            }
            // A track may start inside the file but end past it; the size grows so that later
            // copies read the written bytes instead of zeros.
            fileSize = std::max(fileSize, static_cast<uint32_t>(offset) + newSize);
            return true;
        }
    }
    // Otherwise the whole image is rewritten: the cylinder lies past the end, the track is absent
    // or sized differently, or a standard track has mixed size codes.
    return extended ? rebuildExtended(format) : convertToExtended(format);
}

// Writes the Track-Info block, with an 8-byte entry per sector from 0x18 that holds the ID and the
// length little-endian in bytes 6 and 7 (512 as 0x00, 0x02), then filler bytes for the data and
// zeros up to the room.
bool DiskImage::writeTrack(const TrackFormat& format, std::ostream& out)
{
    const uint32_t size = formattedTrackSize(format);
    if (size == 0)
        return false;
    uint8_t block[TRACK_INFO_SIZE] = {};
    std::memcpy(block, "Track-Info\r\n", 12);
    block[0x10] = format.cylinder;
    block[0x11] = format.head;
    block[0x14] = format.sizeCode;
    block[0x15] = format.sectorCount;
    block[0x16] = format.gap3;
    block[0x17] = format.filler;
    uint32_t data = 0;
    for (uint8_t k = 0; k < format.sectorCount; ++k) {
        uint8_t* entry = block + 0x18 + k * 8;
        std::memcpy(entry, format.ids[k], 4);
        const uint32_t length = 128u << format.ids[k][3];
        entry[6] = static_cast<uint8_t>(length);
        entry[7] = static_cast<uint8_t>(length >> 8);
        data += length;
    }
    out.write(reinterpret_cast<const char*>(block), sizeof block);
    // The padding cannot underflow, since size was rounded up from this same sum.
    return writeFill(out, format.filler, data) && writeFill(out, 0, size - TRACK_INFO_SIZE - data);
}

// An image converted from a standard one keeps saying so.
bool DiskImage::rebuildExtended(const TrackFormat& format)
{
    return rewrite(format, imageHistory(*this) == ImageHistory::converted ? CONVERTED_TRACK_SIZE : 0);
}

bool DiskImage::convertToExtended(const TrackFormat& format) { return rewrite(format, CONVERTED_TRACK_SIZE); }

// Builds the new image beside the file the image's name leads to, readies
// the old file's backup, renames the new file over the old one and gives the
// backup its name. Until that rename the image stays open on its old file,
// unchanged; the new file is opened before it, so that nothing can fail
// after it.
bool DiskImage::rewrite(const TrackFormat& format, uint16_t newTrackSize)
{
    // The image grows to reach the formatted cylinder: cylinder 41 of a 40-track image gives 42
    // tracks, with cylinder 40 left absent at size 0.
    const uint32_t newTracks = std::max<uint32_t>(header.tracks, format.cylinder + 1u);
    std::vector<uint32_t> sizes;
    if (readOnly || formattedTrackSize(format) == 0 || format.head >= header.sides
        || newTracks * header.sides > MAX_TRACK_ENTRIES
        || !rewrittenSizes(format, static_cast<uint8_t>(newTracks), sizes))
        return false;
    TemporaryFile rebuilt(fileName);
    if (!rebuilt.isOpen()
        || !writeRewritten(format, static_cast<uint8_t>(newTracks), newTrackSize, sizes, rebuilt.stream())
        || !rebuilt.close())
        return failed(rebuilt.error());
    // Opened before the old file is touched, so an unreadable result fails with the old image
    // intact; failed({}) reports io_error.
    DiskImage rewritten;
    if (!rewritten.open(rebuilt.path()))
        return failed({});

    const std::string& image = rebuilt.replaced();
    // The suffix chosen at the first rebuild is kept and reused by later rebuilds.
    const bool firstRebuild = rebuildBackupSuffix == nullptr;
    const ImageHistory history = imageHistory(*this);
    const char* suffix = firstRebuild ? backupSuffix(image, history, extended) : rebuildBackupSuffix;
    DiskBackup backup(image, suffix, history);
    if (backup.failed())
        return failed(backup.error());
    if (!rebuilt.renameOverTarget()) {
        // The backup is taken back, and the image stays open on its unchanged file.
        backup.withdraw();
        return failed(rebuilt.error());
    }
    backup.place();
    // The rebuilt image takes the caller's name, not the temporary path, and replaces this image
    // wholesale; the suffix and note are set after the move, which would overwrite them.
    rewritten.fileName = fileName;
    *this = std::move(rewritten);
    rebuildBackupSuffix = suffix;
    backupNote = backup.note(firstRebuild);
    return true;
}

bool DiskImage::failed(std::error_code reason)
{
    // An empty reason becomes io_error, so each failure here leaves writeError set.
    writeError = reason ? reason : std::make_error_code(std::errc::io_error);
    return false;
}

// Room of every track of the rewritten image; false when a kept track would
// not fit a DSK image.
bool DiskImage::rewrittenSizes(const TrackFormat& format, uint8_t newTracks, std::vector<uint32_t>& sizes)
{
    // Sizes follow the same interleaved order as the image; cylinders the old image lacks stay 0,
    // meaning no track.
    sizes.assign(newTracks * header.sides, 0);
    for (uint32_t track = 0; track < newTracks; ++track)
        for (uint32_t side = 0; side < header.sides; ++side) {
            uint32_t& size = sizes[track * header.sides + side];
            if (track == format.cylinder && side == format.head)
                size = formattedTrackSize(format);
            else if (track < header.tracks)
                size = copiedTrackSize(static_cast<uint8_t>(track), static_cast<uint8_t>(side));
            // Kept tracks are checked too, since a standard track's recomputed room may exceed
            // what one header byte can record.
            if (size > MAX_TRACK_ROOM)
                return false;
        }
    return true;
}

bool DiskImage::writeRewritten(const TrackFormat& format, uint8_t newTracks, uint16_t newTrackSize,
                               const std::vector<uint32_t>& sizes, std::ostream& out)
{
    uint8_t block[TRACK_INFO_SIZE] = {};
    std::memcpy(block, DSK_EXTENDED_SIGNATURE, 34);
    std::memcpy(block + 0x22, DSK_CREATOR, 14);
    block[0x30] = newTracks;
    block[0x31] = header.sides;
    block[0x32] = static_cast<uint8_t>(newTrackSize);
    block[0x33] = static_cast<uint8_t>(newTrackSize >> 8);
    for (uint32_t index = 0; index < sizes.size(); ++index)
        block[0x34 + index] = static_cast<uint8_t>(sizes[index] >> 8);
    if (!out.write(reinterpret_cast<const char*>(block), sizeof block))
        return false;
    for (uint32_t track = 0; track < newTracks; ++track)
        for (uint32_t side = 0; side < header.sides; ++side) {
            const uint32_t size = sizes[track * header.sides + side];
            if (track == format.cylinder && side == format.head) {
                if (!writeTrack(format, out))
                    return false;
            } else if (size != 0
                && !copyTrack(static_cast<uint8_t>(track), static_cast<uint8_t>(side), size, out)) {
                return false;
            }
        }
    return static_cast<bool>(out);
}

// Room a kept track takes in the rewritten image: an extended track keeps its
// room; a standard track gets room for its sectors, in whole 256-byte units.
uint32_t DiskImage::copiedTrackSize(uint8_t track, uint8_t side)
{
    if (extended)
        return trackExists(track, side) ? trackSizes[track * header.sides + side] : 0;
    TrackLayout layout;
    // A standard track that cannot be read gets room 0 and is dropped.
    if (!readTrack(track, side, layout))
        return 0;
    return roundUpToTrackUnit(TRACK_INFO_SIZE + layout.info.sectorCount * sectorBytes(layout.info.sizeCode));
}

bool DiskImage::copyTrack(uint8_t track, uint8_t side, uint32_t size, std::ostream& out)
{
    const uint32_t offset = static_cast<uint32_t>(trackOffsets[track * header.sides + side]);
    if (extended)
        return copyBytes(offset, size, out);
    // Each sector entry gets the track's common length in bytes 6 and 7, as extended tracks carry
    // it; the sectors follow, zero-padded to the room.
    uint8_t block[TRACK_INFO_SIZE];
    if (!readBytes(offset, block, sizeof block))
        return false;
    const uint8_t sectors = block[0x15];
    const uint32_t length = sectorBytes(block[0x14]);
    for (uint8_t k = 0; k < sectors; ++k) {
        block[0x18 + k * 8 + 6] = static_cast<uint8_t>(length);
        block[0x18 + k * 8 + 7] = static_cast<uint8_t>(length >> 8);
    }
    const uint32_t data = sectors * length;
    return out.write(reinterpret_cast<const char*>(block), sizeof block)
        && copyBytes(offset + TRACK_INFO_SIZE, data, out)
        && writeFill(out, 0, size - TRACK_INFO_SIZE - data);
}

// Copies file bytes; bytes past the end of the file are written as zeros.
bool DiskImage::copyBytes(uint32_t offset, uint32_t count, std::ostream& out)
{
    uint8_t chunk[TRACK_COPY_CHUNK];
    while (count > 0) {
        const uint32_t n = std::min(count, TRACK_COPY_CHUNK);
        // Only bytes the file holds are read and the rest is zeroed: with fileSize 1000, offset
        // 900 and count 300, 100 bytes are read and 200 zeros are added.
        const uint32_t available = offset < fileSize ? std::min(n, fileSize - offset) : 0;
        if (available > 0 && !readBytes(offset, chunk, available))
            return false;
        std::memset(chunk + available, 0, n - available);
        if (!out.write(reinterpret_cast<const char*>(chunk), n))
            return false;
        offset += n;
        count -= n;
    }
    return true;
}
