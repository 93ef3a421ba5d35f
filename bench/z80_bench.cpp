// Runs ZEXDOC on the Z80 with a flat 64 KB memory and an empty bus and prints
// the wall time and the emulated speed. When libz80ex is installed, runs the
// same program on it too and prints the ratio of the two times.
// Usage: z80_bench [program.com] [max steps]
#include "../tests/support/cpm_shim.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

#if __has_include(<z80ex/z80ex.h>)
#include <dlfcn.h>
#include <z80ex/z80ex.h>
#define ZARVO_HAVE_Z80EX 1
#endif

namespace {

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

#ifdef ZARVO_HAVE_Z80EX
// libz80ex is loaded at run time, so the build does not depend on it.
struct Z80ex {
    void* library = dlopen("libz80ex.so.1", RTLD_NOW);
    decltype(&z80ex_create) create = nullptr;
    decltype(&z80ex_step) step = nullptr;
    decltype(&z80ex_get_reg) getReg = nullptr;
    decltype(&z80ex_set_reg) setReg = nullptr;
    decltype(&z80ex_destroy) destroy = nullptr;
    decltype(&z80ex_last_op_type) lastOpType = nullptr;

    Z80ex()
    {
        if (!library)
            return;
        create = reinterpret_cast<decltype(create)>(dlsym(library, "z80ex_create"));
        step = reinterpret_cast<decltype(step)>(dlsym(library, "z80ex_step"));
        getReg = reinterpret_cast<decltype(getReg)>(dlsym(library, "z80ex_get_reg"));
        setReg = reinterpret_cast<decltype(setReg)>(dlsym(library, "z80ex_set_reg"));
        destroy = reinterpret_cast<decltype(destroy)>(dlsym(library, "z80ex_destroy"));
        lastOpType = reinterpret_cast<decltype(lastOpType)>(dlsym(library, "z80ex_last_op_type"));
    }
    bool usable() const { return create && step && getReg && setReg && destroy && lastOpType; }
};

struct FlatMemory {
    uint8_t bytes[65536] = {};
};

Z80EX_BYTE readMemory(Z80EX_CONTEXT*, Z80EX_WORD address, int, void* memory)
{
    return static_cast<FlatMemory*>(memory)->bytes[address];
}
void writeMemory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* memory)
{
    static_cast<FlatMemory*>(memory)->bytes[address] = value;
}
Z80EX_BYTE readPort(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
void writePort(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE readInterruptVector(Z80EX_CONTEXT*, void*) { return 0xFF; }

// The same CP/M shim as for this core; the wall seconds, or a negative value.
double runOnZ80ex(const std::vector<uint8_t>& program, uint64_t maxSteps, uint64_t& tstates)
{
    Z80ex lib;
    if (!lib.usable())
        return -1;
    auto* memory = new FlatMemory;
    std::copy(program.begin(), program.end(), memory->bytes + 0x0100);
    memory->bytes[0x0005] = 0xC9;
    memory->bytes[0x0006] = 0x00;
    memory->bytes[0x0007] = 0xF0;
    Z80EX_CONTEXT* cpu =
        lib.create(readMemory, memory, writeMemory, memory, readPort, nullptr, writePort, nullptr, readInterruptVector, nullptr);
    lib.setReg(cpu, regPC, 0x0100);
    lib.setReg(cpu, regSP, 0xF000);
    std::string console;
    tstates = 0;
    const auto start = std::chrono::steady_clock::now();
    // z80ex steps over a prefix on its own: count whole instructions only.
    for (uint64_t instructions = 0; instructions < maxSteps; instructions += lib.lastOpType(cpu) == 0) {
        const Z80EX_WORD pc = lib.getReg(cpu, regPC);
        if (pc == 0x0000)
            break;
        if (pc == 0x0005) {
            const Z80EX_WORD bc = lib.getReg(cpu, regBC), de = lib.getReg(cpu, regDE);
            if ((bc & 0xFF) == 2)
                console += static_cast<char>(de & 0xFF);
            else if ((bc & 0xFF) == 9)
                for (uint16_t a = de; memory->bytes[a] != '$'; ++a)
                    console += static_cast<char>(memory->bytes[a]);
        }
        tstates += static_cast<uint64_t>(lib.step(cpu));
    }
    const double seconds = secondsSince(start);
    lib.destroy(cpu);
    delete memory;
    return seconds;
}
#endif

} // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : ZARVO_SHARED_DIR "/z80/zexdoc.com";
    const uint64_t maxSteps = argc > 2 ? std::strtoull(argv[2], nullptr, 10) : UINT64_MAX;
    const std::vector<uint8_t> program = readFileBytes(path);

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
    const double seconds = secondsSince(start);

    std::fputs(console.c_str(), stdout);
    const double micros = static_cast<double>(cpu.elapsedMicros);
    std::printf("\nZarvo Z80: %llu instructions, %.0f emulated microseconds in %.2f s\n",
                static_cast<unsigned long long>(steps), micros, seconds);
    std::printf("  %.1f million emulated microseconds per second: %.1f MHz (4 T-states per microsecond)\n",
                micros / seconds / 1e6, 4 * micros / seconds / 1e6);
#ifdef ZARVO_HAVE_Z80EX
    uint64_t tstates = 0;
    const double z80exSeconds = runOnZ80ex(program, steps, tstates);
    if (z80exSeconds > 0) {
        std::printf("libz80ex: %llu T-states in %.2f s (%.1f MHz)\n", static_cast<unsigned long long>(tstates),
                    z80exSeconds, tstates / z80exSeconds / 1e6);
        std::printf("time ratio (this core / libz80ex): %.2f\n", seconds / z80exSeconds);
    }
#endif
    return 0;
}
