// One drive slot of the disk controller: units 0 to 3, drives A to D.
//
// The drive owns the inserted DiskImage and keeps the FDC's view of the unit
// in step with it. Inserting opens the new image before the old one is let
// go, so a file that is not a DSK image leaves the drive as it was. The
// backups of the image that earlier runs left under temporary names (see
// DiskBackup) are named in the controller's backup notes. The controller
// must outlive its drives.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "storage/disk_image.h"

class FDC;

class DiskDrive {
public:
    uint8_t unit;
    std::unique_ptr<DiskImage> image;
    FDC& fdc;

    DiskDrive(uint8_t unit, FDC& fdc);
    ~DiskDrive();
    DiskDrive(const DiskDrive&) = delete;
    DiskDrive& operator=(const DiskDrive&) = delete;

    bool insert(const std::string& path);
    void eject();
};
