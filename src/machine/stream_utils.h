// Binary stream routines shared by the disk and tape image code.
#pragma once

#include <cstdint>
#include <istream>
#include <ostream>

// Three bytes, little-endian. Bytes missing at the end of the stream read as 0.
void readUint24(std::istream& in, uint32_t& out);

// Copies count bytes in chunks of at most 8 KB; true when all of them were
// read and written.
bool copyStreamBytes(std::istream& in, uint32_t count, std::ostream& out);
