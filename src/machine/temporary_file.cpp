#include "machine/temporary_file.h"

#include "machine/last_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <climits>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <cstring>
#include <random>
#include <string_view>

namespace {

// The start of the temporary names beside target, up to the random part.
std::string temporaryNamePrefix(const std::string& target)
{
    std::string process = ".";
    process += std::to_string(::getpid());
    process += '-';
    constexpr std::size_t PART_AND_SUFFIX = 12; // "%08x" and ".tmp"
    const std::filesystem::path targetPath(target);
    // A name with no room for the ending gets the ending alone, in its folder.
    const bool shortName = targetPath.filename().string().size() + process.size() + PART_AND_SUFFIX > NAME_MAX;
    return (shortName ? (targetPath.parent_path() / "").string() : target) + process;
}

constexpr char TEMPORARY_SUFFIX[] = ".tmp";
constexpr std::size_t RANDOM_DIGITS = 8;

// A temporary name: the prefix, the random part and ".tmp".
std::string temporaryName(const std::string& prefix, uint32_t part)
{
    char hex[RANDOM_DIGITS + 1];
    std::snprintf(hex, sizeof hex, "%08x", part);
    return prefix + hex + TEMPORARY_SUFFIX;
}

bool allOf(std::string_view text, int (*isKind)(int))
{
    return std::all_of(text.begin(), text.end(), [isKind](char c) { return isKind(static_cast<unsigned char>(c)) != 0; });
}

bool renameRefused(int error) { return error == EINVAL || error == ENOSYS || error == EOPNOTSUPP; }

// The last way of renameToFreeName: an empty file of its own takes the
// name, exclusively, and the rename replaces it; on failure it goes again
// while the name still holds it.
std::error_code renameOverClaimedName(const std::string& from, const std::string& to)
{
    const int claim = ::open(to.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (claim < 0)
        return lastError();
    std::error_code failure;
    if (::rename(from.c_str(), to.c_str()) != 0) {
        failure = lastError();
        struct stat claimed, now;
        if (::fstat(claim, &claimed) == 0 && ::lstat(to.c_str(), &now) == 0 && claimed.st_dev == now.st_dev
            && claimed.st_ino == now.st_ino)
            ::unlink(to.c_str());
    }
    ::close(claim);
    return failure;
}

} // namespace

uint32_t randomNamePart()
{
    try {
        return std::random_device()();
    } catch (const std::exception&) {
        // Without a source of randomness the clock still moves between two names.
        return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

std::string resolveLinks(const std::string& path)
{
    namespace fs = std::filesystem;
    // As many links as the system follows in one path.
    constexpr int MOST_LINKS = 40;
    fs::path resolved = path;
    std::error_code error;
    for (int followed = 0; followed < MOST_LINKS && fs::is_symlink(resolved, error); ++followed) {
        const fs::path link = fs::read_symlink(resolved, error);
        if (error)
            break;
        resolved = link.is_absolute() ? link : resolved.parent_path() / link;
    }
    return resolved.string();
}

TemporaryFile::TemporaryFile(const std::string& target, LinkedTarget linked,
                             const std::function<uint32_t()>& randomPart)
    : target(linked == LinkedTarget::fileBehind ? resolveLinks(target) : target), file(create(randomPart))
{
}

TemporaryFile::~TemporaryFile()
{
    if (!stays && !name.empty())
        ::unlink(name.c_str());
}

std::string linkUnderTemporaryName(const std::string& file, const std::string& target)
{
    const std::string prefix = temporaryNamePrefix(target);
    for (int tried = 0; tried < TemporaryFile::NAME_TRIES; ++tried) {
        std::string name = temporaryName(prefix, randomNamePart());
        // link never replaces a name: a taken one fails with EEXIST.
        if (::link(file.c_str(), name.c_str()) == 0)
            return name;
        if (errno != EEXIST)
            break;
    }
    return {};
}

bool isTemporaryNameOf(const std::string& path, const std::string& target, long& process)
{
    const std::string_view name(path);
    const std::string stem = target + ".";
    if (!name.starts_with(stem) || !name.ends_with(TEMPORARY_SUFFIX))
        return false;
    const std::string_view rest = name.substr(stem.size(), name.size() - stem.size() - std::strlen(TEMPORARY_SUFFIX));
    const std::size_t dash = rest.find('-');
    constexpr std::size_t MOST_PROCESS_DIGITS = 10;
    if (dash == std::string_view::npos || dash == 0 || dash > MOST_PROCESS_DIGITS
        || rest.size() != dash + 1 + RANDOM_DIGITS || !allOf(rest.substr(0, dash), isdigit)
        || !allOf(rest.substr(dash + 1), isxdigit))
        return false;
    process = std::stol(std::string(rest.substr(0, dash)));
    return true;
}

std::error_code renameToFreeName(const std::string& from, const std::string& to)
{
    if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
        return {};
    if (!renameRefused(errno))
        return lastError();
    // link never replaces a name either.
    if (::link(from.c_str(), to.c_str()) == 0) {
        ::unlink(from.c_str());
        return {};
    }
    if (errno == EEXIST)
        return lastError();
    return renameOverClaimedName(from, to);
}

int TemporaryFile::create(const std::function<uint32_t()>& randomPart)
{
    const std::string prefix = temporaryNamePrefix(target);
    for (int tried = 0; tried < NAME_TRIES; ++tried) {
        name = temporaryName(prefix, randomPart());
        const int descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0) {
            takeTargetPermissions(descriptor);
            return descriptor;
        }
        if (errno != EEXIST)
            break;
    }
    failure = lastError();
    // The name is somebody else's file: never removed.
    name.clear();
    return -1;
}

void TemporaryFile::takeTargetPermissions(int descriptor)
{
    struct stat old;
    if (::stat(target.c_str(), &old) == 0)
        ::fchmod(descriptor, old.st_mode & 07777);
}

bool TemporaryFile::renameOverTarget() { return renameToTarget(true); }

bool TemporaryFile::renameToFreeTarget() { return renameToTarget(false); }

bool TemporaryFile::renameToTarget(bool replacing)
{
    if (name.empty() || stays)
        return false;
    // A close that failed before leaves its reason in the stream.
    if ((file.isOpen() && !file.close()) || file.error())
        return false;
    if (replacing)
        failure = ::rename(name.c_str(), target.c_str()) == 0 ? std::error_code() : lastError();
    else
        failure = renameToFreeName(name, target);
    stays = !failure;
    return stays;
}
