#include "machine/temporary_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <exception>
#include <random>

uint32_t randomNamePart()
{
    try {
        return std::random_device()();
    } catch (const std::exception&) {
        // Without a source of randomness the clock still moves between two names.
        return static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    }
}

TemporaryFile::TemporaryFile(const std::string& target, const std::function<uint32_t()>& randomPart)
    : target(target), file(create(randomPart))
{
}

TemporaryFile::~TemporaryFile()
{
    if (!renamed && !name.empty())
        ::unlink(name.c_str());
}

int TemporaryFile::create(const std::function<uint32_t()>& randomPart)
{
    const std::string prefix = target + "." + std::to_string(::getpid()) + "-";
    for (int tried = 0; tried < NAME_TRIES; ++tried) {
        char part[9];
        std::snprintf(part, sizeof part, "%08x", randomPart());
        name = prefix + part + ".tmp";
        const int descriptor = ::open(name.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (descriptor >= 0)
            return descriptor;
        if (errno != EEXIST)
            break;
    }
    failure = std::error_code(errno, std::generic_category());
    // The name is somebody else's file: never removed.
    name.clear();
    return -1;
}

bool TemporaryFile::setPermissions(std::filesystem::perms permissions)
{
    return ::fchmod(file.descriptor(), static_cast<mode_t>(permissions & std::filesystem::perms::mask)) == 0;
}

bool TemporaryFile::renameOverTarget()
{
    if (name.empty() || renamed)
        return false;
    // A close that failed before leaves its reason in the stream.
    if ((file.isOpen() && !file.close()) || file.error())
        return false;
    if (::rename(name.c_str(), target.c_str()) != 0) {
        failure = std::error_code(errno, std::generic_category());
        return false;
    }
    renamed = true;
    return true;
}
