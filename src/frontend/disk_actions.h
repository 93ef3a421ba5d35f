// The actions of disk drives A and B: insert or eject an image, and flip its
// write protection. A machine without a disk controller (the CPC 464) only
// gets a notice. Protection is a flag of the open image, never written to
// its file.
#pragma once

#include <cstdint>

// Ejects the image of drive 0 or 1, or, with the drive empty, inserts one
// chosen in the disk selector; a file that is no disk image leaves the
// drive empty with "Not valid file".
void insertEjectDisk(uint8_t drive);
void flipDiskProtection(uint8_t drive);
