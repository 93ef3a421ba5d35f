// An SNA snapshot read into a CPC 6128 without ROMs (its RAM, expansion
// block and disk controller) and run for a few hundred microseconds from the
// state it gives. A snapshot that loads is encoded again, and that file must
// load into a fresh machine.
//
// The work is bounded: the file is at most 1 MB (larger ones are refused
// unread; tools/run-fuzz gives at most 64 KB of RAM) and the run is fixed.
#include "fuzz_support.h"

#include "frontend/snapshot.h"
#include "machine/machine.h"

#include <cstdlib>
#include <memory>

namespace {

constexpr uint64_t RUN_MICROS = 400;

std::unique_ptr<Machine> bareMachine(uint8_t expansionBlocks = 1)
{
    auto machine = std::make_unique<Machine>();
    machine->model = CPC6128;
    machine->createDiskController();
    machine->memory.addExpansionBlocks(expansionBlocks);
    machine->reset();
    return machine;
}

std::vector<uint8_t> withVersion(std::vector<uint8_t> file, uint8_t version)
{
    file[0x10] = version;
    return file;
}

} // namespace

// Snapshots of 64 KB: files of the expansion RAM too would be longer than
// 128 KB, which AddressSanitizer maps afresh for every copy, slowing the
// target fourfold; the expansion pages are loaded by the same loop.
std::vector<FuzzSeed> fuzzSeeds()
{
    auto machine = bareMachine(0);
    machine->cpu.PC = 0x4000;
    machine->memory.basePages[1][0] = 0x18; // JR -2: a loop to run
    machine->memory.basePages[1][1] = 0xFE;
    const std::vector<uint8_t> version3 = encodeSnapshot(*machine);
    machine->cpu.PC = 0x8000;
    machine->cpu.IFF1 = machine->cpu.IFF2 = 1;
    machine->memory.basePages[2][0] = 0x76; // HALT until an interrupt
    return {
        {"version3.sna", version3},
        {"version2.sna", withVersion(version3, 2)},
        {"version1.sna", withVersion(version3, 1)},
        {"halted.sna", encodeSnapshot(*machine)},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = writeScratchFile("machine.sna", data, size);
    auto machine = bareMachine();
    if (!readSnapshot(*machine, path))
        return 0;
    machine->run(RUN_MICROS);
    auto reloaded = bareMachine();
    if (!applySnapshot(*reloaded, encodeSnapshot(*machine)))
        std::abort();
    return 0;
}
