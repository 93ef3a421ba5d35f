// Runs ZEXDOC on the Z80 with a flat 64 KB memory and an empty bus, and prints
// the wall time and the emulated speed. Usage: z80_bench [program.com] [max steps]
#include "../tests/support/cpm_shim.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : ZARVO_SHARED_DIR "/z80/zexdoc.com";
    const uint64_t maxSteps = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : UINT64_MAX;
    const std::vector<uint8_t> program = readBinaryFile(path);

    Memory memory;
    memory.clearRam();
    DeviceList bus;
    Z80 cpu(&memory, &bus);
    if (!loadCpmProgram(cpu, program)) {
        std::fprintf(stderr, "Cannot load %s\n", path.c_str());
        return 1;
    }
    const auto start = std::chrono::steady_clock::now();
    uint64_t steps = 0;
    const std::string console = runCpmProgram(cpu, maxSteps, &steps);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();

    std::fputs(console.c_str(), stdout);
    const double micros = static_cast<double>(cpu.elapsedMicros);
    std::printf("\n%llu instructions, %.0f emulated microseconds in %.2f s\n", static_cast<unsigned long long>(steps),
                micros, seconds);
    std::printf("%.1f emulated microseconds per second: %.1f MHz (4 T-states per microsecond), %.1fx a CPC\n",
                micros / seconds, 4 * micros / seconds / 1e6, micros / seconds / 1e6);
    return 0;
}
