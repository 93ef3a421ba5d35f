/*
 * Lists the disk and tape images the machine holds and matches a path against them by file
 * identity.
 */
#include "osd/files_in_use.h"

#include "machine/machine.h"
#include "storage/tape.h"

std::vector<std::string> machineFilesInUse()
{
    std::vector<std::string> paths;
    if (!MACHINE)
        return paths;
    for (const auto& drive : MACHINE->drives)
        if (drive && drive->image)
            paths.push_back(drive->image->fileName);
    if (MACHINE->tapeDeck.tape)
        paths.push_back(MACHINE->tapeDeck.tape->fileName);
    return paths;
}

bool isFileInUse(const std::filesystem::path& path, const std::vector<std::string>& inUse)
{
    for (const std::string& used : inUse) {
        // A comparison that fails, such as for a path that no longer exists, leaves error set and
        // counts as no match.
        std::error_code error;
        // Device and inode, both followed through links.
        if (std::filesystem::equivalent(path, used, error))
            return true;
    }
    return false;
}
