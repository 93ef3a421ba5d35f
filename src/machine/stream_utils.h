// Binary stream and file routines shared by the image and picture code.
#pragma once

#include <cstddef>
#include <cstdint>
#include <istream>
#include <ostream>
#include <string>

// Three bytes, little-endian. Bytes missing at the end of the stream read as 0.
void readUint24(std::istream& in, uint32_t& out);

// Copies count bytes in chunks of at most 8 KB; true when all of them were
// read and written.
bool copyStreamBytes(std::istream& in, uint32_t count, std::ostream& out);

// Writes the bytes under a new name beside the path and renames that file
// over the path once it is complete; false, with a file already at the path
// unchanged and nothing left beside it, when any step failed.
bool replaceFileContents(const std::string& path, const uint8_t* bytes, std::size_t size);
