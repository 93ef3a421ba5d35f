// The word given when a configuration takes the disk drives away: a CPC 464
// has none, and the disks that were in them are ejected.
#pragma once

#include "machine/machine_config.h"

#include <ostream>
#include <string>

// Names the disks ejected on err, as "Disks ejected: the CPC 464 has no
// disk drive (A: disks/a.dsk, B: disks/b.dsk)", and returns the words before
// the brackets for the notice; "" and nothing said when none was.
std::string reportEjectedDisks(const ConfigChange& change, std::ostream& err);
