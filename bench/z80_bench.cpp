// Runs ZEXDOC on the Z80 with a flat 64 KB memory and an empty bus, as the
// exerciser test runs it (stretches of runUntil between BDOS calls), and
// prints the wall time and the emulated speed. When libz80ex is installed,
// runs the same program on it too, in its documented step loop with plain
// memory and port callbacks, the two taking turns of the same emulated time,
// and prints the ratio of the two times.
// Usage: z80_bench [program.com] [tests: stop after that many result lines]
#include "../tests/support/cpm_shim.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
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

    Z80ex()
    {
        if (!library)
            return;
        create = reinterpret_cast<decltype(create)>(dlsym(library, "z80ex_create"));
        step = reinterpret_cast<decltype(step)>(dlsym(library, "z80ex_step"));
        getReg = reinterpret_cast<decltype(getReg)>(dlsym(library, "z80ex_get_reg"));
        setReg = reinterpret_cast<decltype(setReg)>(dlsym(library, "z80ex_set_reg"));
        destroy = reinterpret_cast<decltype(destroy)>(dlsym(library, "z80ex_destroy"));
    }
    bool usable() const { return create && step && getReg && setReg && destroy; }
};

// The plain memory of the documented callbacks; the CP/M shim sits in the
// opcode fetch: BDOS at 0x0005, the end at 0x0000.
struct Z80exRun {
    uint8_t bytes[65536] = {};
    const Z80ex* lib = nullptr;
    std::string console;
    uint64_t lines = 0;
    uint64_t maxLines = UINT64_MAX;
    bool done = false;
};

Z80EX_BYTE readMemory(Z80EX_CONTEXT* cpu, Z80EX_WORD address, int m1State, void* data)
{
    auto& run = *static_cast<Z80exRun*>(data);
    if (m1State && (address == 0x0005 || address == 0x0000)) {
        if (address == 0x0000) {
            run.done = true;
        } else {
            const size_t before = run.console.size();
            const Z80EX_WORD bc = run.lib->getReg(cpu, regBC);
            cpmBdosCall(run.console, static_cast<uint8_t>(bc), run.lib->getReg(cpu, regDE),
                        [&](uint16_t a) { return run.bytes[a]; });
            run.lines += static_cast<uint64_t>(std::count(run.console.begin() + static_cast<std::ptrdiff_t>(before),
                                                          run.console.end(), '\n'));
            run.done = run.lines >= run.maxLines;
        }
    }
    return run.bytes[address];
}
void writeMemory(Z80EX_CONTEXT*, Z80EX_WORD address, Z80EX_BYTE value, void* data)
{
    static_cast<Z80exRun*>(data)->bytes[address] = value;
}
Z80EX_BYTE readPort(Z80EX_CONTEXT*, Z80EX_WORD, void*) { return 0xFF; }
void writePort(Z80EX_CONTEXT*, Z80EX_WORD, Z80EX_BYTE, void*) {}
Z80EX_BYTE readInterruptVector(Z80EX_CONTEXT*, void*) { return 0xFF; }

// The same CP/M program on z80ex, stepped in turns until it ends or has
// printed maxLines lines.
class Z80exProgram {
public:
    Z80exProgram(const std::vector<uint8_t>& program, uint64_t maxLines)
    {
        if (!lib.usable())
            return;
        run->lib = &lib;
        run->maxLines = maxLines;
        std::copy(program.begin(), program.end(), run->bytes + 0x0100);
        run->bytes[0x0005] = 0xC9;
        run->bytes[0x0006] = 0x00;
        run->bytes[0x0007] = 0xF0;
        cpu = lib.create(readMemory, run.get(), writeMemory, run.get(), readPort, nullptr, writePort, nullptr,
                         readInterruptVector, nullptr);
        lib.setReg(cpu, regPC, 0x0100);
        lib.setReg(cpu, regSP, 0xF000);
    }
    ~Z80exProgram()
    {
        if (cpu)
            lib.destroy(cpu);
    }
    Z80exProgram(const Z80exProgram&) = delete;
    Z80exProgram& operator=(const Z80exProgram&) = delete;

    bool usable() const { return cpu != nullptr; }
    bool done() const { return run->done; }
    // At least the T-states, in z80ex's documented step loop.
    void runTStates(uint64_t count)
    {
        for (const uint64_t end = tstates + count; tstates < end && !run->done;)
            tstates += static_cast<uint64_t>(lib.step(cpu));
    }
    const std::string& console() const { return run->console; }

    uint64_t tstates = 0;

private:
    Z80ex lib;
    std::unique_ptr<Z80exRun> run = std::make_unique<Z80exRun>();
    Z80EX_CONTEXT* cpu = nullptr;
};
#endif

} // namespace

int main(int argc, char** argv)
{
    const std::string path = argc > 1 ? argv[1] : ZARVO_SHARED_DIR "/z80/zexdoc.com";
    // The title line comes first, then one line per test.
    const uint64_t maxLines = argc > 2 ? std::strtoull(argv[2], nullptr, 10) + 1 : UINT64_MAX;
    const std::vector<uint8_t> program = readFileBytes(path);

    Memory memory;
    memory.clearRam();
    DeviceList bus;
    Z80 cpu(&memory, &bus);
    if (!loadCpmProgram(cpu, program)) {
        std::fprintf(stderr, "Cannot load %s\n", path.c_str());
        return 1;
    }
#ifdef ZARVO_HAVE_Z80EX
    Z80exProgram other(program, maxLines);
    double otherSeconds = 0;
#endif
    // The two cores take turns of MICROS_PER_TURN emulated microseconds, so
    // a host that speeds up or slows down meanwhile weighs on both alike.
    constexpr uint64_t MICROS_PER_TURN = 50'000'000;
    std::string console;
    uint64_t lines = 0;
    double seconds = 0;
    bool ended = false;
    for (;;) {
        if (!ended) {
            auto start = std::chrono::steady_clock::now();
            const std::string printed = runCpmProgram(cpu, MICROS_PER_TURN, maxLines - lines);
            seconds += secondsSince(start);
            console += printed;
            lines += static_cast<uint64_t>(std::count(printed.begin(), printed.end(), '\n'));
            ended = cpmProgramEnded(cpu) || lines >= maxLines;
        }
#ifdef ZARVO_HAVE_Z80EX
        if (other.usable() && !other.done()) {
            const auto start = std::chrono::steady_clock::now();
            other.runTStates(4 * MICROS_PER_TURN);
            otherSeconds += secondsSince(start);
            continue;
        }
#endif
        if (ended)
            break;
    }

    std::fputs(console.c_str(), stdout);
    const double micros = static_cast<double>(cpu.elapsedMicros);
    std::printf("\nZarvo Z80: %.0f emulated microseconds in %.2f s\n", micros, seconds);
    std::printf("  %.1f million emulated microseconds per second: %.1f MHz (4 T-states per microsecond)\n",
                micros / seconds / 1e6, 4 * micros / seconds / 1e6);
#ifdef ZARVO_HAVE_Z80EX
    if (other.usable()) {
        std::printf("libz80ex: %llu T-states in %.2f s (%.1f MHz)%s\n",
                    static_cast<unsigned long long>(other.tstates), otherSeconds,
                    static_cast<double>(other.tstates) / otherSeconds / 1e6,
                    other.console() == console ? "" : ", console differs");
        std::printf("time ratio (this core / libz80ex): %.2f\n", seconds / otherSeconds);
    }
#endif
    return 0;
}
