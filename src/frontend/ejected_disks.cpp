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
    err << DISKS_EJECTED << " (" << joined(disks, ", ") << ")" << std::endl;
    return DISKS_EJECTED;
}
