// The backup that a rebuild keeps of a disk image: the disk as it was
// before its first rebuild, beside the image under the image's name plus
// ".bak" or "-orig", and what the user is told of it.
//
// The image file tells its past. A standard image was never rebuilt (a
// rebuild makes it extended), nor was an extended image that another
// program wrote (every rebuild writes this program's creator): the image
// itself is the disk before its first rebuild, its backup is whatever
// takes the backup name, and only a file of the same bytes there is an
// earlier backup. An extended image that this program made from a standard
// one carries the track size 0xFFFF in its header (every later rebuild
// keeps it): its backup is the standard image under ".bak", and the image
// itself is not its own backup. Another extended image of this program's
// (a blank one, or one rebuilt from an extended image) keeps its backup
// under "-orig", or under ".bak" when that holds a standard image (the
// conversions of older versions did not keep the mark); a disk image there
// is its earlier backup.
//
// A backup that could not take its name is left under its temporary name
// beside the name (see FileBackup), also by a run killed between the two
// steps: found there by a later insertion, it is named to the user. The
// next rebuild of the image (rebuilt before, so not itself the disk as it
// was) that finds the name free gives it that name, rather than the image
// as it is then; while it is left, what has the name is not the backup.
#pragma once

#include "machine/file_backup.h"
#include "storage/disk_image.h"

#include <memory>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

// The header's track size of an extended image this program made from a
// standard one.
inline constexpr uint16_t CONVERTED_TRACK_SIZE = 0xFFFF;

enum class ImageHistory { untouched, converted, ownExtended };

ImageHistory imageHistory(const DiskImage& image);

// The suffix of the backup name of the image's file, as its first rebuild
// since the insertion chooses it.
const char* backupSuffix(const std::string& imageFile, ImageHistory history, bool extended);

// Backups left beside the backup name by earlier runs (or by this one)
// that hold a disk image found nowhere else: neither the image nor what
// has the backup name, in file or in bytes. Oldest first.
std::vector<std::string> leftoverBackups(const std::string& imageFile, const std::string& backupName);

// The leftover backups of the image a path leads to, for the user to be
// told, each as "kept as" it.
std::vector<BackupNote> leftoverBackupNotes(const std::string& imagePath);

// The console's line of the note, or the notice's, which names the files
// alone: "Disk backup not kept: NAME is in the way", "... NAME (REASON)",
// "Disk backup kept as KEPT: NAME is in the way" (or "(REASON)"), and
// "Disk backup kept as KEPT".
std::string backupNoteText(const BackupNote& note, bool fileNamesOnly);

// The backup of one rebuild, readied before the image is replaced and
// placed after.
class DiskBackup {
public:
    DiskBackup(const std::string& imageFile, const char* suffix, ImageHistory history);

    bool failed() const;
    std::error_code error() const;
    void place();
    void withdraw();
    // What the user is to be told once it is placed; a name in the way, or
    // a backup that is gone, is told by the first rebuild of an insertion.
    std::optional<BackupNote> note(bool firstRebuild) const;

private:
    std::string backupName;
    std::unique_ptr<FileBackup> backup;
    // A backup left by an earlier run, to take the backup name instead.
    std::string leftover;
    std::error_code leftoverFailure;
    bool leftoverPlaced = false;
    // A converted image whose standard image is gone.
    bool originalGone = false;
};
