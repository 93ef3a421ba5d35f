/*
 * Inserts and ejects a drive's image, keeping the controller's pointer to that unit's image in
 * step with what the drive owns.
 */
#include "storage/disk_drive.h"

#include "storage/disk_backup.h"
#include "storage/fdc.h"

DiskDrive::DiskDrive(uint8_t unit, FDC& fdc) : unit(unit), fdc(fdc) {}

DiskDrive::~DiskDrive() { eject(); }

bool DiskDrive::insert(const std::string& path)
{
    auto inserted = std::make_unique<DiskImage>();
    if (!inserted->open(path))
        return false;
    eject();
    image = std::move(inserted);
    fdc.setUnitImage(unit, image.get());
    for (BackupNote& note : leftoverBackupNotes(path))
        fdc.addBackupNote(std::move(note));
    return true;
}

void DiskDrive::eject()
{
    if (image == nullptr)
        return;
    // The controller is cleared before the image is freed, so no pointer to the image outlives it.
    fdc.setUnitImage(unit, nullptr);
    image.reset();
}
