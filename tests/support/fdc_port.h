// Drives an FDC through its ports the way the disc ROM does: poll the main
// status register for RQM, one microsecond per poll (pollMicros), then move
// one byte. A slower poll, such as 32 microseconds, moves each byte at the
// first poll and spares the fuzz targets most of the polling.
#pragma once

#include <cstdint>
#include <vector>

#include "storage/disk_drive.h"
#include "storage/fdc.h"

struct FdcCommandResult {
    std::vector<uint8_t> data;
    std::vector<uint8_t> results;
    // Microsecond of every execution byte moved.
    std::vector<uint64_t> byteTimes;
};

class FdcPort {
public:
    static constexpr uint16_t STATUS = 0xFB7E;
    static constexpr uint16_t DATA = 0xFB7F;
    static constexpr uint16_t MOTOR = 0xFA7E;

    explicit FdcPort(FDC& fdc) : fdc(fdc) {}

    FDC& fdc;
    uint64_t now = 0;
    uint32_t pollMicros = 1;

    uint8_t status();
    void wait(uint32_t microseconds);
    uint8_t readData();
    void writeData(uint8_t value);

    // Sends a command, moves its execution bytes (taking writes from
    // toWrite, then zeros) and reads its result bytes.
    FdcCommandResult run(const std::vector<uint8_t>& command, const std::vector<uint8_t>& toWrite = {});
};

// The ID bytes C, H, R, N of a format command for sectors first, first+1, ...
std::vector<uint8_t> formatIds(uint8_t c, uint8_t h, uint8_t count, uint8_t first = 0xC1, uint8_t n = 2);

// A controller with its four drives and a port driver.
struct FdcRig {
    FDC fdc;
    DiskDrive drives[4] = {{0, fdc}, {1, fdc}, {2, fdc}, {3, fdc}};
    FdcPort port{fdc};

    // Seeks the unit to the cylinder and formats it with the ID bytes.
    FdcCommandResult format(uint8_t unitByte, uint8_t cylinder, uint8_t n, const std::vector<uint8_t>& ids,
                            uint8_t filler = 0xE5);
};
