// Insert/Eject disk and Flip protection for drives A and B.
#include "frontend/disk_actions.h"

#include "frontend/actions.h"
#include "frontend/key_actions.h"
#include "frontend/program.h"
#include "machine/machine.h"

#include <string>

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

void onFlipProtectionA() { flipDiskProtection(0); }
void onFlipProtectionB() { flipDiskProtection(1); }
