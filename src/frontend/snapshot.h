// SNA snapshots: the whole emulated machine in one file ("MV - SNA").
//
// A 256-byte header holds the Z80 registers, the Gate Array, CRTC, PPI and
// sound-chip registers and the disk controller's motor and cylinders; the
// RAM follows, the four base pages and then every expansion page. Version 3
// is written; versions 1 to 3 are read: version 1 has no interrupt request,
// versions 1 and 2 no CRTC and Gate Array counters and no disk state.
//
// A snapshot brings back the machine it was taken of. When the model byte
// of versions 2 and 3 names another of the three models, the machine takes
// that model's ROM set in the language of its OS ROM (English when the
// ROM's name tells none) with the model's RAM, as the model dialog does but
// without a reset. The RAM then grows to what the file holds, up to the 8
// expansion blocks; RAM beyond what the file holds is kept as it was. The
// console names each change, as "Snapshot of a CPC 464: model changed",
// and a CPC 464 made of a machine with disks names the disks it ejected.
//
// Byte 0x55 is the number last written to the upper ROM select and byte
// 0x41 carries the RAM configuration's 64 KB block in bits 5-3, so a
// machine resumes with the upper ROM and the expansion bank it had.
//
// Not in the format: HALT and the EI countdown, so a halted CPU is saved on
// its HALT instruction (PC and R one fetch back), which runs again, and an
// EI still to take effect is saved as done; a loaded machine is neither
// halted nor counting down. Nor the tape, the disks, the rest of the disk
// controller and the CRTC's line address and display flags, which it takes
// up again at the next frame. The adjust state is bit 7 of the CRTC flags.
//
// A file is read whole and checked before anything is applied: without the
// signature, with a version outside 1-3, shorter than the header and 64 KB
// of RAM or than the RAM size it gives, or longer than 1 MB, it changes
// nothing; nor does one of a model whose ROM files cannot all be read. A
// snapshot is written through a temporary file, so a failed save leaves the
// file it would replace as it was.
#pragma once

#include "machine/machine.h"

#include <cstdint>
#include <ostream>
#include <string>
#include <system_error>
#include <vector>

inline constexpr char SNA_SIGNATURE[] = "MV - SNA";
inline constexpr uint32_t SNA_HEADER_SIZE = 256;
inline constexpr uint8_t SNA_WRITTEN_VERSION = 3;
// Larger files are refused unread.
inline constexpr uint32_t SNA_MAX_FILE_SIZE = 1 << 20;

inline constexpr const char* SNAPSHOT_LOADED = "Snapshot loaded";
inline constexpr const char* SNAPSHOT_NOT_VALID = "Not valid file";
inline constexpr const char* SNAPSHOT_SAVED = "Snapshot saved";
inline constexpr const char* SNAPSHOT_NOT_SAVED = "Snapshot not saved";

// The header fields, as stored (words little-endian in the file).
struct SnaHeader {
    uint8_t version = SNA_WRITTEN_VERSION;
    uint8_t F = 0, A = 0;
    uint16_t BC = 0, DE = 0, HL = 0;
    uint8_t R = 0, I = 0, IFF1 = 0, IFF2 = 0;
    uint16_t IX = 0, IY = 0, SP = 0, PC = 0;
    uint8_t interruptMode = 0;
    uint16_t AF_ = 0, BC_ = 0, DE_ = 0, HL_ = 0;
    uint8_t selectedPen = 0;
    uint8_t inks[17] = {};
    // 0x80 | mode | 4 lower ROM disabled | 8 upper ROM disabled.
    uint8_t modeAndRoms = 0;
    // Configuration in bits 2-0, 64 KB block in bits 5-3.
    uint8_t ramConfig = 0;
    uint8_t crtcSelectedRegister = 0;
    uint8_t crtcRegisters[18] = {};
    uint8_t upperRom = 0;
    uint8_t ppiA = 0, ppiB = 0, ppiC = 0;
    // Inputs: bit 0 port C low half, bit 1 port B, bit 3 port C high half, bit 4 port A.
    uint8_t ppiControl = 0;
    uint8_t psgSelectedRegister = 0;
    uint8_t psgRegisters[16] = {};
    uint16_t memorySizeKb = 0;
    uint8_t model = 0;
    uint8_t diskMotor = 0;
    uint8_t cylinders[4] = {};
    uint8_t crtcType = 0;
    uint8_t characterCounter = 0, rowCounter = 0, rasterCounter = 0, adjustCounter = 0;
    uint8_t hsyncCounter = 0, vsyncCounter = 0;
    // Bit 0 VSYNC, bit 1 HSYNC, bit 7 vertical adjust.
    uint16_t crtcFlags = 0;
    uint8_t vsyncDelay = 0;
    uint8_t interruptCounter = 0;
    uint8_t interruptRequest = 0;
};

SnaHeader snapshotHeader(const Machine& machine);
// The whole version-3 file of the machine.
std::vector<uint8_t> encodeSnapshot(const Machine& machine);
// Applies a whole file to the machine, which first becomes the machine the
// file was taken of; each change of its model or RAM is a line on log.
// False, with nothing changed and problem saying why, when it is no
// snapshot this program reads or the ROM files of its model cannot be read.
bool applySnapshot(Machine& machine, const std::vector<uint8_t>& file, std::ostream& log, std::string& problem);
// The same for the file at the path, which is read whole first.
bool readSnapshot(Machine& machine, const std::string& path, std::ostream& log, std::string& problem);

// The second form says why it failed.
bool writeSnapshot(const Machine& machine, const std::string& path);
bool writeSnapshot(const Machine& machine, const std::string& path, std::error_code& error);

// What the load and save actions show for the file chosen. Standard error
// names what a loaded file changed in the machine, and a file not loaded or
// not saved with the reason.
std::string loadSnapshotNotice(Machine& machine, const std::string& path);
const char* saveSnapshotNotice(const Machine& machine, const std::string& path);

// The -s file of the start-up, once the machine has its configuration; err
// names what it changed, or the file refused with the reason, and the
// machine then runs on as it was.
void loadStartupSnapshot(Machine& machine, const std::string& path, std::ostream& err);
