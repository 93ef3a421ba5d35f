// An SNA snapshot read into a machine without ROMs of the model the file
// names (a CPC 6128 with its expansion block and disk controller, a CPC 664
// or 464 with 64 KB) and run for a few hundred microseconds from the state
// it gives. A snapshot that loads is encoded again, and that file must load
// into a fresh machine.
//
// The work is bounded: the file is at most 1 MB (larger ones are refused
// unread; tools/run-fuzz gives at most 64 KB of RAM) and the run is fixed.
#include "fuzz_support.h"

#include "frontend/snapshot.h"
#include "machine/machine.h"

#include <cstdlib>
#include <memory>
#include <sstream>

namespace {

constexpr uint64_t RUN_MICROS = 400;
constexpr size_t MODEL_OFFSET = 0x6D;

std::unique_ptr<Machine> bareMachine(uint8_t model)
{
    auto machine = std::make_unique<Machine>();
    machine->model = model;
    if (model != CPC464)
        machine->createDiskController();
    if (model == CPC6128)
        machine->memory.addExpansionBlocks(1);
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
    auto machine = bareMachine(CPC664);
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
        {"model_6128.sna", [&] {
             std::vector<uint8_t> file = version3;
             file[MODEL_OFFSET] = CPC6128;
             return file;
         }()},
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = writeScratchFile("machine.sna", data, size);
    const uint8_t model = size > MODEL_OFFSET ? data[MODEL_OFFSET] % 3 : CPC6128;
    auto machine = bareMachine(model);
    std::ostringstream log;
    std::string problem;
    if (!readSnapshot(*machine, path, log, problem))
        return 0;
    machine->run(RUN_MICROS);
    auto reloaded = bareMachine(model);
    if (!applySnapshot(*reloaded, encodeSnapshot(*machine), log, problem))
        std::abort();
    return 0;
}
