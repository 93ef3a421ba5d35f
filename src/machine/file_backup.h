// The backup of a file that is about to be replaced by a new one: the file
// as it is now, kept under a backup name beside it, so that the user can go
// back to it.
//
// It is made in two steps around the replacement. Before it, the file gets
// a second name under a temporary name of its own (link(2)) or, where the
// file system gives no file a second name, a whole copy with the file's
// access rights is written there: that pending backup. After the file's
// name has taken the new file, place() gives the pending backup the backup
// name, and only while that name is free (renameToFreeName). So the backup
// name never becomes a second name of the live file and no file of the
// user's is ever replaced.
//
// Once the file has been replaced the pending backup is the only copy of
// the file as it was, and it is never removed: when it cannot take the
// backup name (taken meanwhile, or a failure of the file system) it is kept
// under its temporary name, which keptName() gives for the user to be told.
// A kill at any step leaves the file's name with the old file or the new
// one, and the old file under the backup name or a temporary name.
//
// What already has the backup name decides the rest:
// - the file itself, as a second name (a kill in an older version left it):
//   the replacement leaves the old file under that name alone, which so is
//   the backup, with no step of its own;
// - an earlier backup, as the caller tells it apart: it holds the file as
//   it was before its first replacement, and stays;
// - anything else (the user's own file, a folder, a link, even one to
//   nothing) is in the way: it stays as it is, and either no backup is kept
//   or, when the caller asks for it, the backup is readied all the same and
//   kept under its temporary name.
//
// When the replacement fails, withdraw() drops the pending backup: one of a
// file that stays as it is would miss its later writes.
#pragma once

#include "machine/temporary_file.h"

#include <sys/types.h>

#include <functional>
#include <memory>
#include <string>
#include <system_error>

struct stat;

class FileBackup {
public:
    // pending: ready, to be placed once the file has been replaced;
    // keptAside: the file as it was is under keptName().
    enum class Result { pending, made, earlierKept, inTheWay, keptAside, failed };
    // Whether the regular file of the backup's path is an earlier backup;
    // asIs is a path of the file as it is before the replacement.
    using EarlierBackupTest = std::function<bool(const std::string& path, const std::string& asIs)>;
    // What a backup name in the way means: no backup, or one kept aside.
    enum class InTheWay { noBackup, keepAside };

    // Prepares the backup of file (a regular file, reached without links)
    // under backupName.
    FileBackup(const std::string& file, const std::string& backupName, const EarlierBackupTest& isEarlierBackup,
               InTheWay inTheWay = InTheWay::noBackup);
    // Drops a backup still pending.
    ~FileBackup();
    FileBackup(const FileBackup&) = delete;
    FileBackup& operator=(const FileBackup&) = delete;

    Result result() const { return outcome; }
    const std::string& name() const { return backupName; }
    const std::string& keptName() const { return keptAs; }
    // Why the backup could not be readied (failed) or could not take its
    // name (keptAside); none when the name was in the way.
    std::error_code error() const { return failure; }
    // After the replacement: the pending backup takes the backup name; made,
    // earlierKept when an earlier backup took the name meanwhile (the
    // pending one goes), or keptAside.
    void place();
    // The replacement did not happen: the pending backup goes.
    void withdraw();

private:
    std::string file;
    std::string backupName;
    EarlierBackupTest isEarlierBackup;
    InTheWay inTheWay;
    std::error_code failure;
    Result outcome = Result::failed;
    // The backup name is a second name of the file, which the replacement
    // makes the backup: its device and inode.
    bool backupIsTheFile = false;
    dev_t fileDevice = 0;
    ino_t fileInode = 0;
    // The pending backup: the file's second name, or a copy.
    std::string pendingLink;
    std::unique_ptr<TemporaryFile> pendingCopy;
    std::string keptAs;

    Result prepare();
    Result readyPending(const struct stat& original);
    // An earlier backup or in the way, for what has the backup name.
    Result judgeTakenName(const std::string& asIs);
    // A whole copy of the file, closed, in a temporary file beside the
    // backup name; null on failure.
    std::unique_ptr<TemporaryFile> copyFile(const struct stat& original);
    const std::string& pendingPath() const { return pendingCopy ? pendingCopy->path() : pendingLink; }
    void dropPending();
    Result failedWith(std::error_code reason);
};
