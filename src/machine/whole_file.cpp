#include "machine/whole_file.h"

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

bool readWholeFile(const std::string& path, uint64_t maxBytes, std::vector<uint8_t>& bytes)
{
    std::error_code error;
    if (!fs::is_regular_file(path, error))
        return false;
    const uint64_t size = fs::file_size(path, error);
    if (error || size > maxBytes)
        return false;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    bytes.resize(size);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(size));
    // A file that grew since its size was taken is not read whole.
    return static_cast<uint64_t>(in.gcount()) == size && in.peek() == std::ifstream::traits_type::eof();
}

bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes)
{
    std::error_code error;
    return replaceFile(path, bytes, error);
}

bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes, std::error_code& error,
                 LinkedTarget linked)
{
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
        error = temporary.error();
        return false;
    }
    return true;
}
