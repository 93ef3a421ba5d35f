// The kinds of file the program picks in a file selector: each has its
// folder and extension, and remembers where the last file of that kind was
// chosen (its folder, the selected row and the top row), so that the next
// selector of the kind opens there. Kept for the whole run, never saved.
//
// The lower ROM and the upper ROM slots have records of their own, although
// both list "roms" for ".rom": they remember their places apart. Loading and
// saving one kind of file share its record.
//
// A selector that opens on the kind's own folder makes that folder when the
// working folder lacks it: see file_selection.h.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>

struct FileKind {
    int32_t selectedIndex = 0;
    int32_t topRow = 0;
    // The kind's own folder in the working folder, as built ("disks").
    std::filesystem::path folder;
    // The folder at start; the canonical folder of the last file chosen.
    std::filesystem::path directory;
    // With its dot, in lower case.
    std::string extension;

    FileKind(std::filesystem::path folder, std::string extension)
        : folder(folder), directory(std::move(folder)), extension(std::move(extension))
    {
    }
};

extern FileKind ROM_FILE_KIND;
extern FileKind DISK_FILE_KIND;
extern FileKind TAPE_FILE_KIND;
extern FileKind SNAPSHOT_FILE_KIND;
extern FileKind MACHINE_FILE_KIND;
extern FileKind SCREENSHOT_FILE_KIND;
extern FileKind BASIC_FILE_KIND;
extern FileKind UPPER_ROM_FILE_KIND;
