#include "machine/stream_utils.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr int TEMPORARY_NAME_TRIES = 100;

// A name beside the path that no file holds yet, or "" when none was found.
std::string temporaryPathFor(const std::string& path)
{
    for (int attempt = 0; attempt < TEMPORARY_NAME_TRIES; ++attempt) {
        std::string candidate = path + ".tmp" + (attempt ? std::to_string(attempt) : "");
        std::error_code error;
        if (fs::symlink_status(candidate, error).type() == fs::file_type::not_found)
            return candidate;
    }
    return "";
}

} // namespace

void readUint24(std::istream& in, uint32_t& out)
{
    unsigned char bytes[3] = {};
    in.read(reinterpret_cast<char*>(bytes), 3);
    out = bytes[0] | bytes[1] << 8 | static_cast<uint32_t>(bytes[2]) << 16;
}

bool copyStreamBytes(std::istream& in, uint32_t count, std::ostream& out)
{
    constexpr uint32_t CHUNK = 8192;
    char buffer[CHUNK];
    while (count > 0) {
        const uint32_t size = std::min(count, CHUNK);
        if (!in.read(buffer, size) || !out.write(buffer, size))
            return false;
        count -= size;
    }
    return true;
}

bool replaceFileContents(const std::string& path, const uint8_t* bytes, std::size_t size)
{
    const std::string temporary = temporaryPathFor(path);
    if (temporary.empty())
        return false;
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    if (!out.is_open())
        return false;
    out.write(reinterpret_cast<const char*>(bytes), static_cast<std::streamsize>(size));
    out.close();
    std::error_code error;
    if (!out.fail())
        fs::rename(temporary, path, error);
    if (out.fail() || error) {
        fs::remove(temporary, error);
        return false;
    }
    return true;
}
