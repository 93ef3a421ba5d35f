#include "machine/temporary_file.h"

#include "machine/last_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <random>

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

// A temporary name: the prefix, the random part and ".tmp".
std::string temporaryName(const std::string& prefix, uint32_t part)
{
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", part);
    return prefix + hex + ".tmp";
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
    if (!renamed && !name.empty())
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

bool TemporaryFile::renameOverTarget() { return renameToTarget(0); }

bool TemporaryFile::renameToFreeTarget() { return renameToTarget(RENAME_NOREPLACE); }

bool TemporaryFile::renameToTarget(unsigned flags)
{
    if (name.empty() || renamed)
        return false;
    // A close that failed before leaves its reason in the stream.
    if ((file.isOpen() && !file.close()) || file.error())
        return false;
    const int result = flags == 0 ? ::rename(name.c_str(), target.c_str())
                                  : ::renameat2(AT_FDCWD, name.c_str(), AT_FDCWD, target.c_str(), flags);
    if (result != 0) {
        failure = lastError();
        return false;
    }
    renamed = true;
    return true;
}
