// The actions of disk drives A and B: insert or eject an image, and flip its
// write protection. A machine without a disk controller (the CPC 464) only
// gets a notice. Protection is a flag of the open image, never written to
// its file.
#include "frontend/actions.h"
#include "frontend/file_choice.h"
#include "frontend/key_actions.h"
#include "frontend/program.h"
#include "frontend/startup_files.h"
#include "machine/machine.h"

#include <cstdint>
#include <iostream>
#include <string>

namespace {

// Ejects the image of drive 0 or 1, or, with the drive empty, inserts one
// chosen in the disk selector; a file that is no disk image leaves the
// drive empty with "Not valid file", and the console says why.
void insertEjectDisk(uint8_t drive)
{
    if (!MACHINE->fdc) {
        showNotice("No disk drive");
        return;
    }
    const std::string name = DRIVE_NAMES[drive];
    DiskDrive& slot = *MACHINE->drives[drive];
    if (slot.image) {
        slot.eject();
        showNotice("Disk " + name + " ejected");
        return;
    }
    const std::string path = chooseFile("Select a disk image", DISK_FILE_KIND, true);
    if (path.empty())
        return;
    if (slot.insert(path)) {
        showNotice("Disk inserted in " + name);
        return;
    }
    reportNotLoaded(std::cerr, DISK_IMAGE_WHAT + name, path, refusalReason(path, NOT_A_DISK_IMAGE));
    showNotice("Not valid file");
}

void flipDiskProtection(uint8_t drive)
{
    const std::string name = DRIVE_NAMES[drive];
    if (!MACHINE->fdc) {
        showNotice("No disk on drive " + name);
        return;
    }
    DiskImage* image = MACHINE->drives[drive]->image.get();
    if (image)
        image->writeProtected = !image->writeProtected;
    showNotice("Disk " + name + (image && image->writeProtected ? " protected" : " unprotected"));
}

} // namespace

void onInsertEjectDiskA() { insertEjectDisk(0); }
void onInsertEjectDiskB() { insertEjectDisk(1); }
void onFlipProtectionA() { flipDiskProtection(0); }
void onFlipProtectionB() { flipDiskProtection(1); }
