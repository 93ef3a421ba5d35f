// Disk images: standard and extended DSK files, read and written in place.
//
// A DSK file opens with a 256-byte Disk-Info block: signature ("MV - CPC..."
// or "EXTENDED..."), creator, tracks, sides, and the layout of the tracks,
// either one track size for all of them (standard) or one size byte per
// track and side in 256-byte units, 0 for an absent track (extended). Every
// track starts with a 256-byte Track-Info block: track, side, size code,
// sector count (at most 29), GAP#3, filler and one 8-byte ID entry per
// sector, followed by the sector data in list order.
//
// Nothing is cached: every access reads or writes the file at a checked
// offset and clears the stream after a failure. The header is checked when
// the file is opened; a track whose Track-Info block or sector data would
// lie outside its room or outside the file reads as missing, so a hostile
// image never leads to a read out of bounds. A file that cannot be opened
// for writing opens write protected.
//
// Formatting a track to another size rewrites the file: the new image is
// built in a temporary file of its own beside the image (beside the file it
// leads to, when the image's name is a link, which stays as it is) with the
// image's access rights, and only then renamed over it, so the image's name
// holds the old image or the new one at every moment. A rebuild that fails
// leaves the image and every file as they were, with the system's reason in
// writeError. Formatting past the last cylinder extends the image.
//
// The old file is kept as the image's one backup: the disk as it was
// before its first rebuild, under the name plus ".bak" (a standard image,
// which the rebuild makes extended) or "-orig" (see DiskBackup for how the
// image tells which, and FileBackup for how the backup is made). A disk
// image already under the backup's name that is the earlier backup stays
// it, so a FORMAT that rebuilds the image track after track keeps the
// original, and so do the rebuilds of later insertions; the rebuilds of one
// insertion all keep to the name of the first. Anything else under that
// name is in the way and stays. A backup that cannot take its name (in the
// way, or refused by the file system) stays under a temporary name of its
// own beside it; only an image that is not itself the disk before its
// first rebuild, its backup's name in the way, keeps none. backupNote says
// what the user is to be told.
#pragma once

#include <cstdint>
#include <fstream>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

inline constexpr char DSK_EXTENDED_SIGNATURE[] = "EXTENDED CPC DSK File\r\nDisk-Info\r\n";
inline constexpr char DSK_CREATOR[] = "Zarvo-CPC     ";
constexpr int32_t NO_TRACK = -1;
constexpr uint8_t MAX_SECTORS = 29;
constexpr uint8_t MAX_SIZE_CODE = 8;
constexpr uint16_t MAX_TRACK_ENTRIES = 204;
constexpr uint32_t TRACK_INFO_SIZE = 256;

// Bytes held by a sector of size code n; codes above 8 count as 8.
constexpr uint32_t sectorBytes(uint8_t n) { return 128u << (n < MAX_SIZE_CODE ? n : MAX_SIZE_CODE); }

constexpr uint32_t roundUpToTrackUnit(uint32_t size) { return (size + 255u) & ~255u; }

struct DiskInfoHeader {
    char signature[34];
    char creator[14];
    uint8_t tracks;
    uint8_t sides;
    uint16_t trackSize;
};

struct SectorInfo {
    uint8_t c, h, r, n, st1, st2;
    uint16_t dataLength;
};

struct TrackInfoHeader {
    uint8_t track, side, sizeCode, sectorCount, gap3, filler;
    SectorInfo sectors[MAX_SECTORS];
};

// A track as found in the file: its Track-Info block and where each sector's
// data lies. Every range lies inside the track's room and inside the file.
struct TrackLayout {
    TrackInfoHeader info;
    uint32_t offset;
    uint32_t end;
    uint32_t dataOffset[MAX_SECTORS];
    uint32_t dataSize[MAX_SECTORS];
};

struct SectorPlace {
    SectorInfo info;
    uint32_t dataOffset;
    uint32_t size;
    uint32_t trackEnd;
};

// What the user is told of a disk's backup (see backupNoteText): the
// backup's name when the backup has not that name, where the disk as it
// was is kept instead (or a backup that an earlier run left), and why the
// backup has not its name, in the system's words, or none when something
// else has that name.
struct BackupNote {
    std::string backup;
    std::string keptAs;
    std::string reason;
    bool operator==(const BackupNote&) const = default;
};

// A format track command: where, the parameters and the sector IDs received.
struct TrackFormat {
    uint8_t cylinder, head, sectorCount, sizeCode, gap3, filler;
    uint16_t idBytesExpected;
    uint8_t ids[MAX_SECTORS][4];
    uint16_t nextIdByte;
};

class DiskImage {
public:
    std::string fileName;
    uint32_t fileSize = 0;
    bool extended = true;
    bool writeProtected = false;
    // The file could only be opened for reading.
    bool readOnly = false;
    DiskInfoHeader header;
    // Indexed [track * sides + side]: file offset and room of every track.
    std::vector<int32_t> trackOffsets;
    std::vector<uint32_t> trackSizes;

    DiskImage();

    // Opens an existing DSK file; false when it cannot be read or is not a
    // DSK image, in which case the image keeps what it held before.
    bool open(const std::string& path);

    bool trackExists(uint8_t track, uint8_t side) const;
    bool readTrack(uint8_t track, uint8_t side, TrackLayout& out);
    bool locateSector(uint8_t c, uint8_t h, uint8_t r, SectorPlace& out);
    bool readBytes(uint32_t offset, uint8_t* data, uint32_t count);
    bool writeBytes(uint32_t offset, const uint8_t* data, uint32_t count);

    // Why the last format could not be written to the file; none when it
    // was written, or when the format does not fit a DSK image.
    std::error_code writeError;
    // The backup's suffix of the first rebuild since the image was opened,
    // which the later ones keep to.
    const char* rebuildBackupSuffix = nullptr;
    // What the last rebuild has to tell of the backup, until taken.
    std::optional<BackupNote> backupNote;

    // Writes the formatted track: in place when its room is unchanged,
    // otherwise by rewriting the image. False leaves the image as it was.
    bool formatTrack(const TrackFormat& format);
    static bool writeTrack(const TrackFormat& format, std::ostream& out);
    bool rebuildExtended(const TrackFormat& format);
    bool convertToExtended(const TrackFormat& format);

private:
    std::fstream file;

    void readTrackOffsets(const uint8_t* sizeTable);
    bool rewrite(const TrackFormat& format, uint16_t newTrackSize);
    bool rewrittenSizes(const TrackFormat& format, uint8_t newTracks, std::vector<uint32_t>& sizes);
    bool writeRewritten(const TrackFormat& format, uint8_t newTracks, uint16_t newTrackSize,
                        const std::vector<uint32_t>& sizes, std::ostream& out);
    // Keeps the reason (an I/O error when there is none) and returns false.
    bool failed(std::error_code reason);
    uint32_t copiedTrackSize(uint8_t track, uint8_t side);
    bool copyTrack(uint8_t track, uint8_t side, uint32_t size, std::ostream& out);
    bool copyBytes(uint32_t offset, uint32_t count, std::ostream& out);
};

// Whether the path names, itself and not through a link, a regular file
// that starts as a DSK image; a standard one, for the second.
bool holdsDiskImage(const std::string& path);
bool holdsStandardDiskImage(const std::string& path);

// Size of the formatted track rounded up to whole 256-byte units, or 0 when
// the format does not fit a track of a DSK image.
uint32_t formattedTrackSize(const TrackFormat& format);
