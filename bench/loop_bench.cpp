// The whole program as a user runs it: the real start-up, main loop, window
// and presents, measured from inside the main loop's event pump.
//
//   loop_bench                 every case, headless and under Xvfb
//   loop_bench CASE [SECONDS]  one case in this process, in this display
//
// Cases:
//   idle        BASIC prompt at normal speed: share of a core, pace
//   time-loop   10 PRINT TIME/300 at normal speed: TIME advance per wall second
//   plasma      yet_another_plasma.dsk at normal speed: pace
//   turbo-idle  BASIC prompt in turbo: emulated seconds per wall second
//   turbo-dtc   dtc_cpc.dsk in turbo: emulated seconds per wall second
//
// Without arguments each case runs in a child process of its own, in a
// scratch folder (the program writes window.cfg and machines/ there), once
// with SDL's dummy video driver and its software renderer, and once under
// xvfb-run with SDL's defaults.
#include "basic/auto_typer.h"
#include "basic/screen_text.h"
#include "frontend/key_actions.h"
#include "frontend/program.h"

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

constexpr double MICROS_PER_SECOND = 1e6;

struct Case {
    const char* name;
    const char* what;
    double seconds;       // wall seconds measured
    const char* disk;     // inserted in drive A, or none
    const char* typed;    // the -p text
    double loadSeconds;   // emulated seconds in turbo before measuring (loading)
    double settleSeconds; // emulated seconds after that before measuring
    bool turbo;           // measured in turbo
};

const Case CASES[] = {
    {"idle", "idle BASIC, normal speed", 10, nullptr, nullptr, 3, 1, false},
    {"time-loop", "BASIC loop printing TIME/300, normal speed", 60, nullptr, "10 PRINT TIME/300\r20 GOTO 10\rRUN\r", 0,
     2, false},
    {"plasma", "yet_another_plasma.dsk, normal speed", 60, "yet_another_plasma.dsk", "RUN\"-yap!\r", 20, 2, false},
    {"turbo-idle", "idle BASIC, turbo", 10, nullptr, nullptr, 3, 0, true},
    {"turbo-dtc", "dtc_cpc.dsk, turbo", 10, "dtc_cpc.dsk", "RUN\"-dtc\r", 20, 0, true},
};

double cpuSeconds()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

double wallSeconds()
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// The last number on the CPC's screen, or NaN.
double lastNumberOnScreen(const Machine& machine)
{
    std::string text;
    if (!readScreenText(machine, text))
        return NAN;
    const std::size_t end = text.find_last_of("0123456789");
    if (end == std::string::npos)
        return NAN;
    std::size_t start = text.find_last_not_of("0123456789.", end);
    start = start == std::string::npos ? 0 : start + 1;
    return std::atof(text.substr(start, end + 1 - start).c_str());
}

bool showsReady(const Machine& machine)
{
    std::string text;
    return readScreenText(machine, text) && text.find("Ready") != std::string::npos;
}

struct Reading {
    double wall, cpu, emulated, timeValue;
    int frames;
    bool basicReady; // BASIC's text with Ready on the screen
};

// Watches the run from the event pump, once per emulated frame.
struct Watch {
    const Case& bench;
    enum { LOADING, SETTLING, MEASURING } phase = LOADING;
    double settleUntil = 0;
    Reading start{}, end{};
    int presents = 0;

    Reading read(const Machine& machine) const
    {
        return {wallSeconds(), cpuSeconds(), static_cast<double>(machine.cpu.elapsedMicros) / MICROS_PER_SECOND,
                bench.typed && std::strstr(bench.typed, "TIME") ? lastNumberOnScreen(machine) : NAN, presents,
                showsReady(machine)};
    }

    void poll(Machine& machine)
    {
        const double emulated = static_cast<double>(machine.cpu.elapsedMicros) / MICROS_PER_SECOND;
        switch (phase) {
        case LOADING:
            // Typing runs in turbo by itself; the load is hurried along too.
            if (AUTO_TYPER || LAUNCH_OPTIONS || emulated < bench.loadSeconds) {
                if (bench.loadSeconds > 0)
                    TURBO_SPEED = true;
                return;
            }
            TURBO_SPEED = bench.turbo;
            settleUntil = emulated + bench.settleSeconds;
            phase = SETTLING;
            return;
        case SETTLING:
            if (emulated < settleUntil)
                return;
            start = read(machine);
            phase = MEASURING;
            return;
        case MEASURING:
            if (wallSeconds() - start.wall < bench.seconds)
                return;
            end = read(machine);
            QUIT_REQUESTED = true;
            return;
        }
    }
};

int runCase(const Case& bench, double seconds)
{
    Case timed = bench;
    if (seconds > 0)
        timed.seconds = seconds;
    std::vector<std::string> arguments = {"zarvo"};
    if (timed.disk)
        arguments.insert(arguments.end(), {"-da", std::string(ZARVO_SHARED_DIR "/software/") + timed.disk});
    if (timed.typed)
        arguments.insert(arguments.end(), {"-p", timed.typed});
    std::vector<char*> argv;
    for (std::string& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);

    Watch watch{timed};
    const int exitCode = runProgram(static_cast<int>(argv.size() - 1), argv.data(), [&watch](MainLoop& loop) {
        Machine& machine = loop.machine;
        const std::function<void()> pump = loop.pollEvents;
        loop.pollEvents = [&watch, &machine, pump] {
            pump();
            watch.poll(machine);
        };
        const std::function<bool()> gate = machine.monitor.presentGate;
        machine.monitor.presentGate = [&watch, gate] {
            const bool shown = gate();
            watch.presents += shown;
            return shown;
        };
    });
    if (exitCode != 0 || watch.phase != Watch::MEASURING || watch.end.wall == 0) {
        std::printf("  %s: did not run (exit %d)\n", timed.what, exitCode);
        return 1;
    }
    const double wall = watch.end.wall - watch.start.wall;
    const double pace = (watch.end.emulated - watch.start.emulated) / wall;
    std::printf("  %s: %.3f emulated s per wall s over %.0f s, %.1f %% of a core, %.1f presents per s", timed.what,
                pace, wall, 100 * (watch.end.cpu - watch.start.cpu) / wall,
                (watch.end.frames - watch.start.frames) / wall);
    if (!std::isnan(watch.start.timeValue))
        std::printf(", TIME/300 from %.2f to %.2f: %.3f per wall s", watch.start.timeValue, watch.end.timeValue,
                    (watch.end.timeValue - watch.start.timeValue) / wall);
    if (timed.disk)
        std::printf(", %s", watch.end.basicReady ? "demo did not start: BASIC shows Ready" : "demo running");
    std::printf("\n");
    return 0;
}

// Each case in a child process of its own, in a scratch folder with the ROMs.
void runAll(const char* self, const char* setup, const std::string& prefix)
{
    std::printf("--- %s\n", setup);
    std::fflush(stdout);
    char folderName[] = "/tmp/loop_bench_XXXXXX";
    if (!mkdtemp(folderName)) {
        std::printf("no scratch folder\n");
        return;
    }
    const std::filesystem::path folder = folderName;
    std::error_code error;
    std::filesystem::create_directory_symlink(ZARVO_SHARED_DIR "/roms", folder / "roms", error);
    for (const Case& bench : CASES) {
        const std::string command =
            "cd '" + folder.string() + "' && " + prefix + " '" + self + "' " + bench.name + " 2>/dev/null | grep '^  '";
        if (std::system(command.c_str()) != 0)
            std::printf("  %s: failed\n", bench.what);
        std::fflush(stdout);
    }
    std::filesystem::remove_all(folder, error);
}

} // namespace

int main(int argc, char** argv)
{
    if (argc > 1) {
        for (const Case& bench : CASES)
            if (std::strcmp(argv[1], bench.name) == 0)
                return runCase(bench, argc > 2 ? std::atof(argv[2]) : 0);
        std::fprintf(stderr, "unknown case %s\n", argv[1]);
        return 2;
    }
    const std::string self = std::filesystem::absolute(argv[0]).string();
    runAll(self.c_str(), "headless: SDL_VIDEODRIVER=dummy, SDL_RENDER_DRIVER=software",
           "SDL_VIDEODRIVER=dummy SDL_RENDER_DRIVER=software");
    runAll(self.c_str(), "Xvfb, SDL's defaults", "env -u SDL_VIDEODRIVER -u SDL_RENDER_DRIVER xvfb-run -a -s '-screen 0 1024x768x24'");
    return 0;
}
