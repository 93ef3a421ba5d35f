/*
 * Reads a whole regular file into memory under a size limit, opens a regular file for reading
 * without going through a link, puts a refused read into the console's words, and replaces a file
 * through a TemporaryFile. readWholeFile checks the type and size on the descriptor it opened,
 * then reads to the end of the file. It grows its buffer when the file has grown since its size
 * was taken, so a file that grows past the limit is still refused. replaceFile checks the old
 * file's type and owner write bit before it creates the temporary file. It then writes the bytes
 * and renames the file either over the target or only to a free name.
 */
#include "machine/whole_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>

namespace fs = std::filesystem;

// The short form throws the reason away.
bool readWholeFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes)
{
    std::error_code error;
    return readWholeFile(path, maxBytes, bytes, error);
}

bool readWholeFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes, std::error_code& error)
{
    // Cleared first, so a successful read never reports an earlier caller's error.
    error.clear();
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        error = std::error_code(errno, std::generic_category());
        return false;
    }
    struct stat status;
    if (::fstat(descriptor, &status) != 0)
        error = std::error_code(errno, std::generic_category());
    else if (S_ISDIR(status.st_mode))
        error = std::make_error_code(std::errc::is_a_directory);
    else if (!S_ISREG(status.st_mode))
        error = std::make_error_code(std::errc::invalid_argument);
    else if (static_cast<uint64_t>(status.st_size) > maxBytes)
        error = std::make_error_code(std::errc::file_too_large);
    // The buffer is sized only when every check passed; on an error the loop below never runs, and
    // the descriptor is still closed.
    std::vector<uint8_t> read;
    if (!error)
        read.resize(static_cast<size_t>(status.st_size));
    // A file that grew since its size was taken is read on up to a byte
    // beyond the limit, which refuses it.
    constexpr uint64_t GROWTH = 64 * 1024;
    // With maxBytes 100 and a file that was 100 bytes at fstat but grew, the first reads fill all
    // 100 bytes. The buffer then grows to min(101, 100 + 65536) = 101. One more byte makes the
    // length 101, which is more than 100, so the file is too large; a read of 0 bytes ends the
    // loop instead.
    size_t length = 0;
    while (!error) {
        if (length == read.size()) {
            if (read.size() > maxBytes) {
                error = std::make_error_code(std::errc::file_too_large);
                break;
            }
            read.resize(static_cast<size_t>(std::min<uint64_t>(maxBytes + 1, read.size() + GROWTH)));
        }
        const ssize_t got = ::read(descriptor, read.data() + length, read.size() - length);
        // A read cut short by a signal is retried.
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            error = std::error_code(errno, std::generic_category());
        else if (got == 0)
            break;
        else
            length += static_cast<size_t>(got);
    }
    ::close(descriptor);
    if (error)
        return false;
    // Drops the unread tail, as when the file shrank after its size was taken.
    read.resize(length);
    // bytes is assigned only on success; on failure it keeps what it held.
    bytes = std::move(read);
    return true;
}

int openRegularFile(const std::string& path, struct stat& status)
{
    // lstat refuses a link before anything is opened. O_NOFOLLOW makes the open fail for a link
    // put in place in between. The fstat then checks that the file actually opened is still
    // regular and fills status with its data.
    if (::lstat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    const int descriptor = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (descriptor >= 0 && (::fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode))) {
        ::close(descriptor);
        return -1;
    }
    return descriptor;
}

std::string readProblem(const std::error_code& error, uint64_t maxBytes)
{
    if (error == std::errc::no_such_file_or_directory)
        return NO_SUCH_FILE;
    if (error == std::errc::is_a_directory)
        return A_FOLDER;
    if (error == std::errc::invalid_argument)
        return NOT_A_REGULAR_FILE;
    constexpr uint64_t KB = 1024;
    // With maxBytes 16384 the text is "larger than 16 KB", with 2097152 it is "larger than 2 MB",
    // and with 1000 it is "larger than 1000 bytes".
    if (error == std::errc::file_too_large)
        return "larger than " + (maxBytes % (KB * KB) == 0 ? std::to_string(maxBytes / KB / KB) + " MB"
                                 : maxBytes % KB == 0      ? std::to_string(maxBytes / KB) + " KB"
                                                           : std::to_string(maxBytes) + " bytes");
    return error.message();
}

bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::error_code error;
    return replaceFile(path, bytes, error);
}

bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes, std::error_code& error,
                 LinkedTarget linked)
{
    // fs::status follows links, so a link is judged by the file behind it. Any failure of the
    // status call counts as no file, and the rename then only takes a free name.
    const fs::file_status old = fs::status(path, error);
    const bool replacing = !error && fs::exists(old);
    error.clear();
    // A file made read-only stays as it is, as it would with a plain write.
    if (replacing && old.type() != fs::file_type::regular) {
        error = std::make_error_code(old.type() == fs::file_type::directory ? std::errc::is_a_directory
                                                                             : std::errc::invalid_argument);
        return false;
    }
    if (replacing && (old.permissions() & fs::perms::owner_write) == fs::perms::none) {
        error = std::make_error_code(std::errc::permission_denied);
        return false;
    }
    // On each failure below, the temporary file is removed when this object goes.
    TemporaryFile temporary(path, linked);
    if (!temporary.isOpen()) {
        error = temporary.error();
        return false;
    }
    // An empty vector may have no data pointer, which write must not be given.
    if (!bytes.empty())
        temporary.stream().write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    // A name that was free is taken only while it is: a file that appeared
    // there meanwhile is nobody's to replace.
    if (!(replacing ? temporary.renameOverTarget() : temporary.renameToFreeTarget())) {
        // The write's result is not checked on its own. The rename closes the stream first, and
        // that close fails when any written data may not have reached the disk, so the stream's
        // error comes out here.
        error = temporary.error();
        return false;
    }
    return true;
}
