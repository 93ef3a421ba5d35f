/*
 * Reads files straight from an AMSDOS data-format image and builds and checks the 128-byte AMSDOS
 * file header. A logical sector maps to a track and a sector ID on side 0. A block is two such
 * sectors in a row. readDataFormatFile reads the first two blocks as the directory, collects the
 * matching user-0 entries by extent number and joins their records in that order. amsdosHeader and
 * parseAmsdosHeader share one checksum over the header's leading bytes.
 */
#include "support/amsdos_disk.h"

#include "storage/disk_image.h"

#include <algorithm>
#include <cctype>
#include <map>

namespace {

// A block is two sectors, so the two directory blocks give 2048 bytes, or 64 entries of 32 bytes.
constexpr uint32_t SECTOR_SIZE = 512;
constexpr uint32_t BLOCK_SIZE = 1024;
constexpr uint32_t DIRECTORY_BLOCKS = 2;
constexpr uint32_t RECORD_SIZE = 128;

// "name.ext" as the 11 upper-case characters of a directory entry.
std::string directoryName(const std::string& name)
{
    // Without a dot, find gives npos and the whole name is the base with a blank extension; resize
    // pads or cuts, so "game.bas" becomes "GAME    BAS".
    const size_t dot = name.find('.');
    std::string base = name.substr(0, dot), extension = dot == std::string::npos ? "" : name.substr(dot + 1);
    base.resize(8, ' ');
    extension.resize(3, ' ');
    std::string out = base + extension;
    for (char& c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

// Logical sector k: track k / 9, sector 0xC1 + k % 9.
bool readLogicalSector(DiskImage& image, uint32_t index, uint8_t* out)
{
    SectorPlace place;
    // Index 10 gives track 1, sector 0xC2; the side is always 0.
    const auto track = static_cast<uint8_t>(index / 9);
    // A sector shorter than 512 bytes fails, and only the first 512 bytes of a longer one are
    // read.
    return image.locateSector(track, 0, static_cast<uint8_t>(0xC1 + index % 9), place) && place.size >= SECTOR_SIZE &&
           image.readBytes(place.dataOffset, out, SECTOR_SIZE);
}

bool readBlock(DiskImage& image, uint32_t block, std::vector<uint8_t>& out)
{
    // The block is appended to what out already holds, so repeated calls build the directory or a
    // file's data; after a failure out keeps the grown, partly unread size.
    const size_t at = out.size();
    out.resize(at + BLOCK_SIZE);
    return readLogicalSector(image, block * 2, out.data() + at) &&
           readLogicalSector(image, block * 2 + 1, out.data() + at + SECTOR_SIZE);
}

// Little-endian: the low byte comes first.
uint16_t word(const std::vector<uint8_t>& bytes, size_t at) { return static_cast<uint16_t>(bytes[at] | bytes[at + 1] << 8); }

// Sums bytes 0 to 66, which stops just before the checksum word stored at 0x43.
uint16_t headerChecksum(const std::vector<uint8_t>& header)
{
    uint16_t sum = 0;
    for (size_t i = 0; i < 67; ++i)
        sum = static_cast<uint16_t>(sum + header[i]);
    return sum;
}

} // namespace

std::vector<uint8_t> amsdosHeader(const std::string& name, const AmsdosHeader& fields)
{
    std::vector<uint8_t> header(AMSDOS_HEADER_SIZE, 0);
    const std::string entry = directoryName(name);
    std::copy(entry.begin(), entry.end(), header.begin() + 1);
    header[0x12] = fields.type;
    const auto putWord = [&](size_t at, uint32_t value) {
        header[at] = static_cast<uint8_t>(value);
        header[at + 1] = static_cast<uint8_t>(value >> 8);
    };
    putWord(0x15, fields.load);
    putWord(0x18, fields.length);
    putWord(0x1A, fields.exec);
    // The length is written twice; only the copy at 0x40, with its third byte at 0x42, is read
    // back by parseAmsdosHeader.
    putWord(0x40, fields.length);
    header[0x42] = static_cast<uint8_t>(fields.length >> 16);
    // The checksum is taken after every field is set, so it covers them all.
    putWord(0x43, headerChecksum(header));
    return header;
}

bool parseAmsdosHeader(const std::vector<uint8_t>& file, AmsdosHeader& header)
{
    if (file.size() < AMSDOS_HEADER_SIZE || word(file, 0x43) != headerChecksum(file))
        return false;
    // The length joins the word at 0x40 with the byte at 0x42 into up to 24 bits.
    header = {file[0x12], word(file, 0x15), word(file, 0x1A), word(file, 0x40) | uint32_t(file[0x42]) << 16};
    return true;
}

bool readDataFormatFile(const std::string& dskPath, const std::string& name, std::vector<uint8_t>& contents)
{
    DiskImage image;
    std::vector<uint8_t> directory;
    if (!image.open(dskPath))
        return false;
    for (uint32_t block = 0; block < DIRECTORY_BLOCKS; ++block)
        if (!readBlock(image, block, directory))
            return false;
    const std::string wanted = directoryName(name);
    // Extent number (S2 * 32 + EX) to the entry's offset in the directory.
    std::map<uint32_t, size_t> extents;
    for (size_t at = 0; at < directory.size(); at += 32) {
        std::string entryName;
        for (size_t i = 1; i <= 11; ++i)
            entryName += static_cast<char>(directory[at + i] & 0x7F);
        // Only entries whose first byte is 0 (user 0) count; if two entries share an extent
        // number, the later one wins.
        if (directory[at] == 0 && entryName == wanted)
            extents[directory[at + 14] * 32u + directory[at + 12]] = at;
    }
    if (extents.empty())
        return false;
    contents.clear();
    for (const auto& [number, at] : extents) {
        std::vector<uint8_t> data;
        // Records are capped at 128, and the block count rounds up: 20 records are 2560 bytes,
        // which need (2560 + 1023) / 1024 = 3 blocks.
        const uint32_t records = std::min<uint32_t>(directory[at + 15], 128);
        for (uint32_t k = 0; k < (records * RECORD_SIZE + BLOCK_SIZE - 1) / BLOCK_SIZE; ++k)
            if (!readBlock(image, directory[at + 16 + k], data))
                return false;
        // Only the bytes of whole records are kept, so 20 records keep 2560 of the 3072 bytes
        // read.
        contents.insert(contents.end(), data.begin(), data.begin() + records * RECORD_SIZE);
    }
    return true;
}
