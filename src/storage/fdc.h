// FDC: the uPD765 floppy disk controller of the CPC 664 and 6128.
//
// Ports (address bits 10, 8, 7 and 0 decoded):
//   &FA7E  motor on/off (write only; any write marks every unit's ready line
//          as changed)
//   &FB7E  main status register (read only): RQM, DIO, EXM, CB, drive busy
//   &FB7F  data register: command and parameter bytes in, execution bytes
//          both ways, result bytes out
// A command goes through its phases: command byte, parameters, an optional
// execution phase, result bytes. The command code is the byte AND 0x1F; the
// MT, MFM and SK bits are ignored. Four units each hold a DiskImage or none.
//
// Emulated: specify, recalibrate, seek, sense interrupt/drive status, read
// and write (deleted) data over sectors R to EOT, read ID, read track,
// format track (which writes the track into the image, extending it when
// the head stands past its last cylinder) and the scans (which take their
// bytes without comparing). Left out: deleted data marks, the scan compare,
// DMA, the terminal count line, overrun, seek and step times. A write or
// format that finds the disk protected or missing, or a write that loses it
// during the transfer, ends abnormally (ST0 bit 6, with 0x08 not ready or
// ST1 0x02 protected), so that the firmware never takes it as done.
//
// Execution bytes are paced: one every 26 us when reading, every 30 us when
// writing. Each microsecond counts the pacing down and raises RQM at zero;
// a status read that sees RQM re-arms the counter, so a CPU that polls once
// per byte gets bytes at that rate. The status registers ST0-ST2 are kept
// between commands: some commands add bits to what earlier ones left.
// Seeks are clamped to the image's last cylinder, which the firmware sees
// in sense interrupt status; format track uses the cylinder asked for.
// A format that could not be written to its image file (a full or read-only
// file system) ends abnormally too, and is kept for the front end to tell
// the user; the same failure again, before a format of any disk is written
// (the disc ROM retries a failed format), is not kept again.
#pragma once

#include <algorithm>
#include <climits>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "machine/io_device.h"
#include "storage/disk_image.h"

enum FdcPhase : uint32_t { PHASE_COMMAND = 0, PHASE_PARAMETERS = 1, PHASE_EXECUTION = 2, PHASE_RESULT = 3 };

struct FdcId {
    uint8_t c, h, r, n, eot, gpl, dtl;
};

// A format that could not be written: the image's file name and the
// system's words for why.
struct DiskWriteFailure {
    std::string image;
    std::string reason;
    bool operator==(const DiskWriteFailure&) const = default;
};

struct ReadTrackState {
    uint8_t track, side;
    uint8_t sectorsToDeliver;
    uint8_t sectorIndex;
    uint16_t passes;
    uint16_t sectorLength;
    TrackLayout layout;
};

class FDC final : public IO_Device {
public:
    static constexpr uint8_t UNITS = 4;
    static constexpr int16_t READ_PACING = 26;
    static constexpr int16_t WRITE_PACING = 30;

    DiskImage* currentImage = nullptr;
    DiskImage* unitImage[UNITS] = {};
    uint8_t head[UNITS] = {};
    uint8_t cylinder[UNITS] = {};
    // The cylinder a seek asked for, before it was clamped to the image.
    uint8_t requestedCylinder[UNITS] = {};
    bool seekEnd[UNITS] = {};
    bool readyChanged[UNITS] = {};
    bool driveBusy[UNITS] = {};
    bool busy = false;
    FdcPhase phase = PHASE_COMMAND;
    uint32_t direction = 0;
    uint8_t st0 = 0, st1 = 0, st2 = 0;
    bool rqm = true;
    bool motorOn = false;
    int16_t pacing = 0;
    uint8_t command = 0;
    uint8_t paramIndex = 0, resultIndex = 0, paramCount = 0, resultCount = 0;
    uint8_t commandBuffer[9] = {};
    uint8_t resultBuffer[7] = {};
    std::vector<uint8_t> buffer;
    uint32_t bufferCursor = 0;
    uint16_t scanCount = 0, scanLength = 0;
    uint8_t unit = 0;
    FdcId currentId = {};
    void (FDC::*handler)() = nullptr;
    TrackFormat trackFormat = {};
    ReadTrackState readTrackState = {};

    FDC();

    bool out(uint16_t port, uint8_t value) override;
    bool in(uint16_t port, uint8_t& value) override;
    void reset() override;
    void tick() override { tickMany(1); }
    // Whether a transfer is being paced; otherwise a tick only sets RQM.
    bool transferring() const { return phase == PHASE_EXECUTION; }
    // Inline: the bus calls it every microsecond, and mostly nothing is paced.
    void tickMany(uint8_t count) override
    {
        if (!transferring()) {
            rqm = true;
            return;
        }
        pacing = static_cast<int16_t>(std::max(pacing - count, SHRT_MIN));
        rqm = pacing <= 0;
    }

    // Called by DiskDrive on insertion (an image) and ejection (none).
    void setUnitImage(uint8_t driveUnit, DiskImage* image);

    uint8_t mainStatus();

    // The last format not written to its file and not yet taken, once.
    std::optional<DiskWriteFailure> takeWriteFailure();
    // What rebuilds and insertions had to tell of disk backups since the
    // last call, in order.
    std::vector<BackupNote> takeBackupNotes();
    void addBackupNote(BackupNote note) { backupNotes.push_back(std::move(note)); }

    void specify();
    void recalibrate();
    void seek();
    void senseInterruptStatus();
    void senseDriveStatus();
    void invalidCommand();

    void readData();
    void readDeletedData();
    void writeData();
    void writeDeletedData();
    void readId();
    void readTrack();
    void formatTrack();
    void scanEqual();
    void scanLowOrEqual();
    void scanHighOrEqual();

private:
    // The multi-sector transfer in progress: the next sector's R, how many
    // sectors remain after the one in the buffer, and where it goes.
    uint8_t transferR = 0;
    uint16_t sectorsLeft = 0;
    SectorPlace writePlace = {};
    DiskImage* transferImage = nullptr;
    std::optional<DiskWriteFailure> writeFailure;
    std::optional<DiskWriteFailure> lastWriteFailure;
    std::vector<BackupNote> backupNotes;

    void startCommand(uint8_t value);
    void selectUnit(uint8_t unitByte);
    void beginTransfer(int16_t bytePacing);
    void storeId();
    void setResults(uint8_t r0, uint8_t r1, uint8_t r2, uint8_t r3, uint8_t r4, uint8_t r5, uint8_t r6);
    void setStatusResults();
    void enterResultPhase();
    void enterExecution(int16_t bytePacing);
    bool appendSector(const SectorPlace& place, uint32_t length);

    uint8_t readExecutionByte();
    void writeExecutionByte(uint8_t value);
    void writeDataByte(uint8_t value);
    void formatByte(uint8_t value);
    void finishFormat();
    void readTrackNextSector();
    void readTrackAdvance();
};
