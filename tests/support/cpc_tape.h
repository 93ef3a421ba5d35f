// Tapes in the CPC firmware's own record format, as its cassette routines
// write them: a file in 2 KB blocks, each a header record (name, block
// number, type, length, load address) and a data record, every record a
// leader, a sync byte, 256-byte segments with their CRCs and a trailer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

enum : uint8_t { CPC_FILE_BASIC = 0, CPC_FILE_BINARY = 2 };

inline constexpr size_t CPC_TAPE_BLOCK_SIZE = 2048;
// Half a zero bit in T-states at the firmware's two write speeds.
inline constexpr uint16_t CPC_1000_BAUD = 1167;
inline constexpr uint16_t CPC_2000_BAUD = 583;

struct CpcFile {
    std::string name;
    uint8_t type;
    uint16_t load;
    std::vector<uint8_t> contents;
};

// A BASIC file of the program text (one numbered line per text line), in
// BASIC's tokenised form as it saves it.
CpcFile basicFile(const std::string& name, const std::string& text);

// A BASIC program of two tape blocks: it reads the numbers of its DATA
// lines, which fill both blocks, and prints "ZARVO" and their sum.
struct TwoBlockProgram {
    CpcFile file;
    std::string printed; // what RUN prints, "ZARVO" and the sum
};
TwoBlockProgram twoBlockProgram(const std::string& name);

// How a record is stored: one turbo speed block (0x11), or a pure tone, a
// pulse sequence of the two sync pulses and a pure data block (0x12, 0x13,
// 0x14), as some tape tools write them.
enum class CpcRecordBlocks : uint8_t { TURBO_DATA, TONE_SYNC_DATA };

// The whole tape image (CDT) of the file: a pause block of the silence
// while the motor runs up (none when 0 ms), then its records; zeroPulse is
// half a zero bit.
std::vector<uint8_t> cpcTape(const CpcFile& file, uint16_t zeroPulse, uint16_t silenceMilliseconds = 2500,
                             CpcRecordBlocks blocks = CpcRecordBlocks::TURBO_DATA);
