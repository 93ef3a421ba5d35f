#include "machine/file_backup.h"

#include "machine/last_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

namespace {

constexpr std::size_t COPY_CHUNK = 8192;

bool sameFile(const struct stat& a, const struct stat& b) { return a.st_dev == b.st_dev && a.st_ino == b.st_ino; }

// Whether the name is, itself and not through a link, the given file.
bool namesFile(const std::string& name, const struct stat& file)
{
    struct stat there;
    return ::lstat(name.c_str(), &there) == 0 && sameFile(there, file);
}

// The bytes of the file, to its end; false on a failed read or write.
bool copyBytes(int from, std::ostream& to)
{
    char chunk[COPY_CHUNK];
    for (;;) {
        const ssize_t n = ::read(from, chunk, sizeof chunk);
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
                       const EarlierBackupTest& isEarlierBackup)
    : file(file), backupName(backupName), isEarlierBackup(isEarlierBackup)
{
    outcome = prepare();
}

FileBackup::~FileBackup()
{
    dropPending();
    if (madeCopy >= 0)
        ::close(madeCopy);
}

FileBackup::Result FileBackup::prepare()
{
    struct stat original;
    if (::stat(file.c_str(), &original) != 0)
        return failedWith(lastError());
    struct stat there;
    if (::lstat(backupName.c_str(), &there) == 0)
        return judgeTakenName(&original);
    if (errno != ENOENT)
        return failedWith(lastError());
    pendingLink = linkUnderTemporaryName(file, backupName);
    if (!pendingLink.empty())
        return Result::pending;
    // No second names here: a copy.
    pendingCopy = copyFile(original);
    return pendingCopy ? Result::pending : Result::failed;
}

FileBackup::Result FileBackup::judgeTakenName(const struct stat* original)
{
    struct stat there;
    if (::lstat(backupName.c_str(), &there) != 0)
        return failedWith(lastError());
    if (original && sameFile(there, *original)) {
        const std::unique_ptr<TemporaryFile> copy = copyFile(*original);
        // The second name is replaced only while it still is one.
        if (!copy)
            return Result::failed;
        if (!namesFile(backupName, *original))
            return failedWith(std::make_error_code(std::errc::file_exists));
        if (!copy->renameOverTarget())
            return failedWith(copy->error());
        // Held open, the copy's inode cannot pass to another file under the name.
        madeCopy = ::open(backupName.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        return Result::made;
    }
    if (S_ISREG(there.st_mode) && isEarlierBackup(backupName))
        return Result::earlierKept;
    return Result::inTheWay;
}

std::unique_ptr<TemporaryFile> FileBackup::copyFile(const struct stat& original)
{
    auto copy = std::make_unique<TemporaryFile>(backupName, LinkedTarget::link);
    if (!copy->isOpen()) {
        failure = copy->error();
        return nullptr;
    }
    if (::fchmod(copy->stream().descriptor(), original.st_mode & 07777) != 0) {
        failure = lastError();
        return nullptr;
    }
    const int from = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (from < 0) {
        failure = lastError();
        return nullptr;
    }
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
    bool placed;
    if (pendingCopy) {
        placed = pendingCopy->renameToFreeTarget();
        failure = placed ? std::error_code() : pendingCopy->error();
    } else {
        placed = ::link(pendingLink.c_str(), backupName.c_str()) == 0;
        failure = placed ? std::error_code() : lastError();
    }
    dropPending();
    if (placed)
        outcome = Result::made;
    else if (failure == std::errc::file_exists)
        outcome = judgeTakenName(nullptr);
    else
        outcome = Result::failed;
}

void FileBackup::withdraw()
{
    dropPending();
    struct stat made, now;
    if (madeCopy >= 0 && ::fstat(madeCopy, &made) == 0 && ::lstat(backupName.c_str(), &now) == 0
        && sameFile(made, now))
        ::unlink(backupName.c_str());
    outcome = Result::failed;
}

void FileBackup::dropPending()
{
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
