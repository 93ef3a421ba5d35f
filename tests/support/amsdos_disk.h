// Files of a CPC data-format disk (AMSDOS), read straight from the image
// without the controller, and the 128-byte header AMSDOS puts before binary
// and BASIC files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : uint8_t { AMSDOS_BASIC = 0, AMSDOS_BINARY = 2 };
inline constexpr uint32_t AMSDOS_HEADER_SIZE = 128;

struct AmsdosHeader {
    uint8_t type;
    uint16_t load, exec;
    uint32_t length;
};

// The header for a file of that name ("NAME.EXT"), with its checksum.
std::vector<uint8_t> amsdosHeader(const std::string& name, const AmsdosHeader& fields);
// False when the file is too short or its checksum does not match.
bool parseAmsdosHeader(const std::vector<uint8_t>& file, AmsdosHeader& header);

// The CP/M contents of file "NAME.EXT" of user 0 (whole 128-byte records),
// gathered from its directory extents; false when the image cannot be read
// or holds no such file.
bool readDataFormatFile(const std::string& dskPath, const std::string& name, std::vector<uint8_t>& contents);
