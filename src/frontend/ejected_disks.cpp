/*
 * Turns the disks that a configuration change ejected into one line on err, and returns the
 * leading words of that line so they can be shown as a notice.
 */
#include "frontend/ejected_disks.h"

#include "machine/string_utils.h"

#include <vector>

std::string reportEjectedDisks(const ConfigChange& change, std::ostream& err)
{
    if (change.ejectedDisks.empty())
        return "";
    std::vector<std::string> disks;
    for (const EjectedDisk& disk : change.ejectedDisks)
        disks.push_back(std::string(1, static_cast<char>('A' + disk.unit)) + ": " + disk.path);
    const std::string ejected = std::string("Disks ejected: ") + NO_DISK_DRIVE;
    err << ejected << " (" << joined(disks, ", ") << ")" << std::endl;
    return ejected;
}
