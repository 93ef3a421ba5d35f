// The backup of a file that is about to be replaced by a new one: the file
// as it is now, kept under a backup name beside it, so that the user can go
// back to it.
//
// It is made in two steps around the replacement. Before it, the file gets
// a second name under a temporary name of its own (link(2)) or, where the
// file system gives no file a second name, a whole copy with the file's
// access rights is written there. After the file's name has taken the new
// file, place() gives that backup the backup name, and only while that
// name is free: link(2) again, which never replaces a name, or for a copy
// a rename with RENAME_NOREPLACE. So the backup name never becomes a second
// name of the live file, no file of the user's is ever replaced, and a kill
// at any step leaves at most a temporary file of the program's own.
//
// What already has the backup name decides the rest:
// - the file itself, as a second name (a kill between the two steps of an
//   older version left it, so every later write of the file changes it
//   too): it is no backup, and is made anew at once as a true copy, renamed
//   over that second name, which so holds the file or its whole copy at
//   every moment;
// - an earlier backup, as the caller tells it apart: it holds the file as
//   it was before its first replacement, and stays;
// - anything else (the user's own file, a folder, a link, even one to
//   nothing) is in the way: it stays as it is and no backup is kept, which
//   the caller tells the user, naming it.
//
// When the replacement fails, withdraw() drops the backup: one of a file
// that stays as it is would miss its later writes.
#pragma once

#include "machine/temporary_file.h"

#include <functional>
#include <memory>
#include <string>
#include <system_error>

class FileBackup {
public:
    // pending: ready, to be placed once the file has been replaced.
    enum class Result { pending, made, earlierKept, inTheWay, failed };
    // Whether the regular file of the given path is an earlier backup.
    using EarlierBackupTest = std::function<bool(const std::string& path)>;

    // Prepares the backup of file (a regular file, reached without links)
    // under backupName.
    FileBackup(const std::string& file, const std::string& backupName, const EarlierBackupTest& isEarlierBackup);
    // Drops a backup still pending.
    ~FileBackup();
    FileBackup(const FileBackup&) = delete;
    FileBackup& operator=(const FileBackup&) = delete;

    Result result() const { return outcome; }
    const std::string& name() const { return backupName; }
    // Why the backup could not be made, when it failed.
    std::error_code error() const { return failure; }
    // After the replacement: the pending backup takes the backup name; made,
    // or in the way when that name was taken meanwhile, or failed.
    void place();
    // The replacement did not happen: the pending backup goes, and one made
    // at once goes while the name still holds it.
    void withdraw();

private:
    std::string file;
    std::string backupName;
    EarlierBackupTest isEarlierBackup;
    std::error_code failure;
    Result outcome = Result::failed;
    // The pending backup: the file's second name, or a copy.
    std::string pendingLink;
    std::unique_ptr<TemporaryFile> pendingCopy;
    // The copy made at once, held open, or -1.
    int madeCopy = -1;

    Result prepare();
    // What the backup name holds already: a second name of the file is
    // replaced by a copy at once.
    Result judgeTakenName(const struct stat* original);
    // A whole copy of the file, closed, in a temporary file beside the
    // backup name; null on failure.
    std::unique_ptr<TemporaryFile> copyFile(const struct stat& original);
    void dropPending();
    Result failedWith(std::error_code reason);
};
