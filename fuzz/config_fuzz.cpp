// The key=value files of the start-up: the input loaded as a machine
// configuration (Machine::loadConfig) and as the window geometry
// ("window.cfg"). A configuration that loads is saved and must load again,
// and so must a geometry written back. The machine has an operating system
// to begin with: a configuration never leaves it without one.
#include "fuzz_support.h"

#include "frontend/program.h"
#include "machine/machine.h"

#include <cstdlib>
#include <sstream>
#include <vector>

namespace {

void checkConfigRoundTrip(Machine& machine)
{
    const std::string saved = scratchFolder() + "/saved.cpc";
    Machine reloaded;
    if (!machine.saveConfig(saved) || !reloaded.loadConfig(saved) || reloaded.model != machine.model
        || reloaded.memory.expansionBlockCount != machine.memory.expansionBlockCount)
        std::abort();
}

void checkGeometryRoundTrip(const WindowGeometry& geometry)
{
    const std::string saved = scratchFolder() + "/saved.cfg";
    std::ostringstream out;
    if (!writeWindowGeometry(saved, geometry))
        std::abort();
    const WindowGeometry again = readWindowGeometry(saved, out);
    if (again.x != geometry.x || again.y != geometry.y || again.width != geometry.width
        || again.height != geometry.height || !out.str().empty())
        std::abort();
}

// A lower ROM image in the scratch folder, written once.
const std::string& scratchOsRom()
{
    static const std::vector<uint8_t> image(Memory::PAGE_SIZE, 0xC9);
    static const std::string path = writeScratchFile("os.rom", image.data(), image.size());
    return path;
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds()
{
    return {
        textSeed("last_config.cpc", "cpc_type=2\nram=1\nmonitor_palette1=0\nmonitor_palette2=3\n"
                                    "monitor_scanlines=1\nlower_rom=\nupper_rom.7=roms/AMSDOS.rom\n"),
        textSeed("odd.cpc", "# comment\n cpc_type = 1 \r\nram=99\nmonitor_palette2=-7\nk=x=y\n=5\nupper_rom.31=\n"),
        textSeed("bad.cpc", "cpc_type=12abc\nmonitor_palette1=99999999999\n"),
        textSeed("window.cfg", "window.x=10\nwindow.y=-20\nwindow.width=768\nwindow.height=544\n"),
    };
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = writeScratchFile("config.cpc", data, size);
    Machine machine;
    if (!machine.memory.loadLowerRom(scratchOsRom()))
        std::abort();
    if (machine.loadConfig(path))
        checkConfigRoundTrip(machine);
    std::ostringstream out;
    checkGeometryRoundTrip(readWindowGeometry(path, out));
    return 0;
}
