#include "machine/whole_file.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

// Names tried for the temporary file before giving up.
constexpr int TEMPORARY_NAMES = 100;

// Creates a file of a name no other file has, next to path.
std::FILE* createTemporary(const std::string& path, std::string& temporary)
{
    for (int n = 0; n < TEMPORARY_NAMES; ++n) {
        temporary = path + "." + std::to_string(n) + ".tmp";
        // "x": never opens a file that is already there.
        if (std::FILE* file = std::fopen(temporary.c_str(), "wbx"))
            return file;
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

// What the last failed call left in errno, as an error; an I/O error when it left nothing.
std::error_code lastError() { return std::error_code(errno ? errno : EIO, std::generic_category()); }

} // namespace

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

bool replaceFile(const std::string& path, const std::vector<uint8_t>& bytes, std::error_code& error)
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
    std::string temporary;
    errno = 0;
    std::FILE* file = createTemporary(path, temporary);
    if (!file) {
        error = lastError();
        return false;
    }
    // An empty vector may have no data pointer, which fwrite must not be given.
    const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
    if (!written)
        error = lastError();
    const bool closed = std::fclose(file) == 0;
    if (written && !closed)
        error = lastError();
    if (written && closed) {
        // The new file keeps the access rights of the one it replaces.
        if (replacing)
            fs::permissions(temporary, old.permissions(), error);
        error.clear();
        fs::rename(temporary, path, error);
        if (!error)
            return true;
    }
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return false;
}
