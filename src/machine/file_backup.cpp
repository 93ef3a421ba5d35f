/*
 * Readies a backup of a file before it is replaced and names it afterwards. The constructor runs
 * prepare(), which looks at what has the backup name and either sets up a pending backup (a second
 * name from linkUnderTemporaryName, or a copy in a TemporaryFile) or settles the outcome at once.
 * place() renames the pending backup to the free backup name or keeps it aside, and withdraw() or
 * the destructor drops it.
 */
#include "machine/file_backup.h"

#include "machine/last_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr std::size_t COPY_CHUNK = 8192;

// The bytes of the file, to its end; false on a failed read or write.
bool copyBytes(int from, std::ostream& to)
{
    char chunk[COPY_CHUNK];
    for (;;) {
        const ssize_t n = ::read(from, chunk, sizeof chunk);
        // An interrupted read is tried again; a read of zero bytes is the end of the file and the
        // only way out with true.
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return n == 0;
        if (!to.write(chunk, n))
            return false;
    }
}

} // namespace

FileBackup::FileBackup(const std::string& file, const std::string& backupName,
                       const EarlierBackupTest& isEarlierBackup, InTheWay inTheWay)
    : file(file), backupName(backupName), isEarlierBackup(isEarlierBackup), inTheWay(inTheWay)
{
    outcome = prepare();
}

FileBackup::~FileBackup() { dropPending(); }

FileBackup::Result FileBackup::prepare()
{
    struct stat original;
    if (::stat(file.c_str(), &original) != 0)
        return failedWith(lastError());
    // Kept so that place() can tell whether the backup name still names this very file.
    fileDevice = original.st_dev;
    fileInode = original.st_ino;
    struct stat there;
    // lstat looks at a link at the backup name itself, not at what it points to; a missing name is
    // the plain case.
    if (::lstat(backupName.c_str(), &there) != 0)
        return errno == ENOENT ? readyPending(original) : failedWith(lastError());
    if (there.st_dev == original.st_dev && there.st_ino == original.st_ino) {
        backupIsTheFile = true;
        return Result::pending;
    }
    const Result taken = judgeTakenName(file);
    // With keepAside a name in the way still gets a pending backup, whose rename in place() then
    // meets the taken name.
    return taken == Result::inTheWay && inTheWay == InTheWay::keepAside ? readyPending(original) : taken;
}

FileBackup::Result FileBackup::readyPending(const struct stat& original)
{
    pendingLink = linkUnderTemporaryName(file, backupName);
    if (!pendingLink.empty())
        return Result::pending;
    // No second names here: a copy.
    pendingCopy = copyFile(original);
    return pendingCopy ? Result::pending : Result::failed;
}

FileBackup::Result FileBackup::judgeTakenName(const std::string& asIs)
{
    struct stat there;
    return ::lstat(backupName.c_str(), &there) == 0 && S_ISREG(there.st_mode) && isEarlierBackup(backupName, asIs)
        ? Result::earlierKept
        : Result::inTheWay;
}

std::unique_ptr<TemporaryFile> FileBackup::copyFile(const struct stat& original)
{
    auto copy = std::make_unique<TemporaryFile>(backupName, LinkedTarget::link);
    if (!copy->isOpen()) {
        failure = copy->error();
        return nullptr;
    }
    // Only the permission bits are given to the copy.
    if (::fchmod(copy->stream().descriptor(), original.st_mode & 07777) != 0) {
        failure = lastError();
        return nullptr;
    }
    const int from = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        failure = lastError();
        return nullptr;
    }
    // Cleared so that lastError() after the copy reports a read failure and not an older errno; a
    // stream error is preferred to it below.
    errno = 0;
    const bool copied = copyBytes(from, copy->stream());
    const std::error_code readFailure = lastError();
    ::close(from);
    if (!copied || !copy->close()) {
        failure = copy->error() ? copy->error() : readFailure;
        return nullptr;
    }
    return copy;
}

void FileBackup::place()
{
    if (outcome != Result::pending)
        return;
    if (backupIsTheFile) {
        struct stat there;
        const bool stillTheFile = ::lstat(backupName.c_str(), &there) == 0 && there.st_dev == fileDevice
            && there.st_ino == fileInode;
        // When the name no longer names the file, whatever took it meanwhile is judged instead.
        outcome = stillTheFile ? Result::made : judgeTakenName(file);
        return;
    }
    if (pendingCopy) {
        failure = pendingCopy->renameToFreeTarget() ? std::error_code() : pendingCopy->error();
    } else {
        failure = renameToFreeName(pendingLink, backupName);
        if (!failure)
            pendingLink.clear();
    }
    if (!failure) {
        outcome = Result::made;
    } else if (failure == std::errc::file_exists && judgeTakenName(pendingPath()) == Result::earlierKept) {
        failure.clear();
        outcome = Result::earlierKept;
    } else {
        // The only copy of the file as it was stays where it is.
        if (failure == std::errc::file_exists)
            failure.clear();
        keptAs = pendingPath();
        // keep() and clearing pendingLink stop dropPending() from removing the backup kept aside.
        if (pendingCopy)
            pendingCopy->keep();
        pendingLink.clear();
        outcome = Result::keptAside;
    }
    dropPending();
}

void FileBackup::withdraw()
{
    dropPending();
    outcome = Result::failed;
}

void FileBackup::dropPending()
{
    // Unlinking removes only the second name; the file still has its own.
    if (!pendingLink.empty())
        ::unlink(pendingLink.c_str());
    pendingLink.clear();
    pendingCopy.reset();
}

FileBackup::Result FileBackup::failedWith(std::error_code reason)
{
    failure = reason;
    return Result::failed;
}
