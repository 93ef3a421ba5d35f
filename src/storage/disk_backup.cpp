/*
 * Decides and carries out the backup kept when a disk image is rebuilt. imageHistory() sorts an
 * image by its creator and track size, and backupSuffix() picks ".bak" or "-orig" from that.
 * leftoverBackups() finds temporary copies of a backup left by processes that no longer run.
 * DiskBackup either moves such a leftover to the backup name, records that the first backup is
 * gone, or hands the work to a FileBackup. note() reports the outcome as a BackupNote and reads
 * what place() set, and backupNoteText() words that note for the user.
 */
#include "storage/disk_backup.h"

#include "machine/temporary_file.h"
#include "machine/whole_file.h"

#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

constexpr char BAK_SUFFIX[] = ".bak";
constexpr char ORIG_SUFFIX[] = "-orig";
constexpr char BACKUP_GONE[] = "the disk before its first rebuild is gone";
constexpr std::size_t COMPARE_CHUNK = 8192;

bool readFully(int descriptor, char* data, std::size_t count)
{
    // Retries reads interrupted by a signal, and fails on a read error or an end of file before
    // `count` bytes.
    while (count > 0) {
        const ssize_t n = ::read(descriptor, data, count);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        count -= static_cast<std::size_t>(n);
    }
    return true;
}

// Whether two regular files hold the same bytes.
bool sameContents(const std::string& a, const std::string& b)
{
    struct stat first, second;
    const int one = openRegularFile(a, first);
    const int other = one < 0 ? -1 : openRegularFile(b, second);
    // Files of different sizes differ without a byte being read, and a file that cannot be opened
    // makes the answer false.
    bool same = other >= 0 && first.st_size == second.st_size;
    char left[COMPARE_CHUNK], right[COMPARE_CHUNK];
    // Compared in chunks of 8192 bytes: two 20000-byte files take reads of 8192, 8192 and 3616.
    for (off_t remaining = same ? first.st_size : 0; same && remaining > 0;) {
        const std::size_t n = static_cast<std::size_t>(std::min<off_t>(remaining, COMPARE_CHUNK));
        same = readFully(one, left, n) && readFully(other, right, n) && std::memcmp(left, right, n) == 0;
        remaining -= static_cast<off_t>(n);
    }
    for (int descriptor : {one, other})
        if (descriptor >= 0)
            ::close(descriptor);
    return same;
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first, second;
    // lstat does not follow links, so a link to the image is not the image itself here.
    return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}

// A process other than this one that still runs under the id.
bool runsElsewhere(long process)
{
    // Signal 0 only tests for the process. EPERM means it exists under another user. Its own id
    // and ids outside the pid_t range count as not running elsewhere.
    return process != ::getpid() && process > 0 && process <= INT_MAX
        && (::kill(static_cast<pid_t>(process), 0) == 0 || errno == EPERM);
}

bool isBakSuffix(const char* suffix) { return std::strcmp(suffix, BAK_SUFFIX) == 0; }

FileBackup::EarlierBackupTest earlierBackupTest(ImageHistory history, const char* suffix)
{
    // A first-rebuild image compares the file with the image as it is now. Later rebuilds accept a
    // file holding a disk image, a standard one for ".bak".
    if (history == ImageHistory::untouched)
        return [](const std::string& path, const std::string& asIs) { return sameContents(path, asIs); };
    if (isBakSuffix(suffix))
        return [](const std::string& path, const std::string&) { return holdsStandardDiskImage(path); };
    return [](const std::string& path, const std::string&) { return holdsDiskImage(path); };
}

std::string shownName(const std::string& path, bool fileNameOnly)
{
    return fileNameOnly ? fs::path(path).filename().string() : path;
}

} // namespace

ImageHistory imageHistory(const DiskImage& image)
{
    // Untouched unless the image is extended and its creator is DSK_CREATOR; then the track size
    // tells a converted image from an extended one of its own.
    if (!image.extended || std::memcmp(image.header.creator, DSK_CREATOR, sizeof image.header.creator) != 0)
        return ImageHistory::untouched;
    return image.header.trackSize == CONVERTED_TRACK_SIZE ? ImageHistory::converted : ImageHistory::ownExtended;
}

const char* backupSuffix(const std::string& imageFile, ImageHistory history, bool extended)
{
    switch (history) {
    case ImageHistory::untouched:
        return extended ? ORIG_SUFFIX : BAK_SUFFIX;
    case ImageHistory::converted:
        return BAK_SUFFIX;
    case ImageHistory::ownExtended:
        break;
    }
    // An extended image of its own keeps ".bak" only when that file holds a standard image, else
    // "-orig".
    return holdsStandardDiskImage(imageFile + BAK_SUFFIX) ? BAK_SUFFIX : ORIG_SUFFIX;
}

std::vector<std::string> leftoverBackups(const std::string& imageFile, const std::string& backupName)
{
    const fs::path backup(backupName);
    const fs::path folder = backup.parent_path();
    const std::string backupFile = backup.filename().string();
    std::vector<std::pair<fs::file_time_type, std::string>> found;
    std::error_code error;
    // A directory error ends the scan quietly with what was found so far.
    for (fs::directory_iterator entry(folder.empty() ? fs::path(".") : folder, error), end; !error && entry != end;
         entry.increment(error)) {
        const std::string name = entry->path().filename().string();
        long process = 0;
        if (!isTemporaryNameOf(name, backupFile, process) || runsElsewhere(process))
            continue;
        const std::string path = (folder / name).string();
        // Skipped: files that hold no disk image, that are the image or the backup themselves, or
        // that hold the same bytes as either.
        if (!holdsDiskImage(path) || sameFile(path, imageFile) || sameFile(path, backupName)
            || sameContents(path, imageFile) || sameContents(path, backupName))
            continue;
        std::error_code timeError;
        // On a time error, last_write_time gives the minimum time, so such a file sorts first.
        found.emplace_back(fs::last_write_time(path, timeError), path);
    }
    // Oldest first, and by path for equal times.
    std::sort(found.begin(), found.end());
    std::vector<std::string> paths;
    for (auto& [time, path] : found)
        paths.push_back(std::move(path));
    return paths;
}

std::vector<BackupNote> leftoverBackupNotes(const std::string& imagePath)
{
    const std::string imageFile = resolveLinks(imagePath);
    std::vector<BackupNote> notes;
    // "-orig" leftovers are listed before ".bak" ones, each only as a name kept.
    for (const char* suffix : {ORIG_SUFFIX, BAK_SUFFIX})
        for (std::string& leftover : leftoverBackups(imageFile, imageFile + suffix))
            notes.push_back(BackupNote{{}, std::move(leftover), {}});
    return notes;
}

std::string backupNoteText(const BackupNote& note, bool fileNamesOnly)
{
    std::string why;
    if (!note.backup.empty())
        why = shownName(note.backup, fileNamesOnly) + (note.reason.empty() ? " is in the way" : " (" + note.reason + ")");
    if (note.keptAs.empty())
        return "Disk backup not kept: " + why;
    return "Disk backup kept as " + shownName(note.keptAs, fileNamesOnly) + (why.empty() ? "" : ": " + why);
}

DiskBackup::DiskBackup(const std::string& imageFile, const char* suffix, ImageHistory history)
    : backupName(imageFile + suffix)
{
    FileBackup::EarlierBackupTest isEarlierBackup = earlierBackupTest(history, suffix);
    if (history != ImageHistory::untouched) {
        // The image is not the disk before its first rebuild: a backup of it
        // left behind takes the name when it is free, and tells that what
        // has the name is not the backup.
        const std::vector<std::string> leftovers = leftoverBackups(imageFile, backupName);
        struct stat there;
        // The name counts as free only when lstat fails with ENOENT; any other failure treats it
        // as taken.
        const bool nameFree = ::lstat(backupName.c_str(), &there) != 0 && errno == ENOENT;
        if (nameFree && !leftovers.empty()) {
            // The oldest leftover is renamed into place by place(); no FileBackup is made.
            leftover = leftovers.front();
            return;
        }
        if (nameFree && history == ImageHistory::converted) {
            // A converted image with no backup and no leftover can no longer yield the disk before
            // its first rebuild, and note() says so.
            originalGone = true;
            return;
        }
        if (!leftovers.empty())
            isEarlierBackup = [](const std::string&, const std::string&) { return false; };
    }
    const auto inTheWay = history == ImageHistory::untouched ? FileBackup::InTheWay::keepAside
                                                              : FileBackup::InTheWay::noBackup;
    backup = std::make_unique<FileBackup>(imageFile, backupName, isEarlierBackup, inTheWay);
}

bool DiskBackup::failed() const { return backup && backup->result() == FileBackup::Result::failed; }

std::error_code DiskBackup::error() const { return backup ? backup->error() : std::error_code(); }

void DiskBackup::place()
{
    if (backup) {
        backup->place();
    } else if (!leftover.empty()) {
        leftoverFailure = renameToFreeName(leftover, backupName);
        // An empty error code means the rename succeeded.
        leftoverPlaced = !leftoverFailure;
    }
}

void DiskBackup::withdraw()
{
    if (backup)
        backup->withdraw();
}

std::optional<BackupNote> DiskBackup::note(bool firstRebuild) const
{
    if (leftoverPlaced)
        return BackupNote{{}, backupName, {}};
    if (!leftover.empty()) {
        // A name already taken gives no reason, so the text says the backup "is in the way".
        const std::string reason = leftoverFailure == std::errc::file_exists ? "" : leftoverFailure.message();
        // Notes about leftovers and a lost backup are given on the first rebuild only.
        return firstRebuild ? std::optional(BackupNote{backupName, leftover, reason}) : std::nullopt;
    }
    if (originalGone)
        return firstRebuild ? std::optional(BackupNote{backupName, {}, BACKUP_GONE}) : std::nullopt;
    // backup is set here: the constructor returns without one only when it sets leftover or
    // originalGone.
    switch (backup->result()) {
    case FileBackup::Result::keptAside:
        return BackupNote{backupName, backup->keptName(), backup->error() ? backup->error().message() : ""};
    case FileBackup::Result::inTheWay:
        return firstRebuild ? std::optional(BackupNote{backupName, {}, {}}) : std::nullopt;
    default:
        return std::nullopt;
    }
}
