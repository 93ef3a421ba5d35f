// ZEXDOC and ZEXALL on the Z80: flat 64 KB of RAM, an empty bus, a minimal
// CP/M. Slow: they run about 5.8 billion instructions each.
#include "support/cpm_shim.h"
#include "support/z80_system.h"

#include <gtest/gtest.h>

#include <set>
#include <sstream>
#include <string>

namespace {

// ZEXALL also checks the undocumented flag bits 5 and 3, which this Z80
// defines unlike the chip for SCF and CCF and for RRD and RLD.
const std::set<std::string> ZEXALL_FAILING_GROUPS = {"<daa,cpl,scf,ccf>", "<rrd,rld>"};
constexpr size_t GROUP_COUNT = 67;

struct Results {
    std::set<std::string> passed;
    std::set<std::string> failed;
    bool completed = false;
};

// Each group prints its name padded with dots, then "  OK" or "  ERROR ...".
Results runExerciser(const std::string& file)
{
    Z80System system;
    Results results;
    if (!loadCpmProgram(system.cpu, readFileBytes(std::string(ZARVO_SHARED_DIR "/z80/") + file)))
        return results;
    // Each ends after about 14 billion microseconds.
    std::istringstream console(runCpmProgram(system.cpu, 50'000'000'000ull));
    for (std::string line; std::getline(console, line);) {
        if (line.find("Tests complete") != std::string::npos)
            results.completed = true;
        const auto dots = line.find("..");
        if (dots == std::string::npos)
            continue;
        // Lines end in "\n\r" after an error report: drop the carriage returns.
        std::string name = line.substr(0, dots);
        std::erase(name, '\r');
        (line.find("OK", dots) != std::string::npos ? results.passed : results.failed).insert(name);
    }
    return results;
}

} // namespace

TEST(SlowZexdoc, EveryGroupPasses)
{
    const Results results = runExerciser("zexdoc.com");
    EXPECT_TRUE(results.completed);
    EXPECT_EQ(results.passed.size(), GROUP_COUNT);
    EXPECT_EQ(results.failed, std::set<std::string>{});
}

TEST(SlowZexall, EveryGroupPassesButTheUndocumentedFlagBitsOfScfCcfRrdRld)
{
    const Results results = runExerciser("zexall.com");
    EXPECT_TRUE(results.completed);
    EXPECT_EQ(results.passed.size(), GROUP_COUNT - ZEXALL_FAILING_GROUPS.size());
    EXPECT_EQ(results.failed, ZEXALL_FAILING_GROUPS);
}
