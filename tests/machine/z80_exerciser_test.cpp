// ZEXDOC and ZEXALL on the Z80: flat 64 KB of RAM, an empty bus, a minimal
// CP/M. Slow: ZEXALL runs about 5.8 billion instructions.
//
// The two run the same instructions on the same operands; ZEXALL checks
// every flag bit where ZEXDOC leaves bits 5 and 3 out. A group that passes
// in ZEXALL therefore passes in ZEXDOC, which runs only the groups ZEXALL
// cannot vouch for.
#include "support/cpm_shim.h"
#include "support/z80_system.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <vector>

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

// A group's name as the exerciser prints it, before the dots that pad it.
std::string groupName(const std::string& line) { return line.substr(0, line.find("..")); }

// Both programs begin with a jump to code that loads HL with the address of
// their table of groups: the addresses of the groups' descriptors, ended by
// 0. A descriptor holds its name 65 bytes in. Keeps the named groups alone
// in the table, in their order; false when the table is not where it should
// be or lacks one of them.
bool keepOnlyGroups(std::vector<uint8_t>& program, const std::set<std::string>& groups)
{
    constexpr size_t ORIGIN = 0x0100, NAME_OFFSET = 65, START_SEARCH = 16;
    const auto word = [&](size_t at) { return size_t(program[at] | program[at + 1] << 8); };
    if (program.size() < 3 || program[0] != 0xC3 || word(1) < ORIGIN)
        return false;
    size_t load = word(1) - ORIGIN;
    while (load < word(1) - ORIGIN + START_SEARCH && load < program.size() && program[load] != 0x21)
        ++load;
    if (load + 3 > program.size() || word(load + 1) < ORIGIN)
        return false;
    const size_t table = word(load + 1) - ORIGIN;
    std::vector<size_t> kept;
    for (size_t entry = table; entry + 1 < program.size() && word(entry) != 0; entry += 2) {
        const size_t name = word(entry) - ORIGIN + NAME_OFFSET;
        if (word(entry) < ORIGIN || name >= program.size())
            return false;
        const std::string text(program.begin() + std::ptrdiff_t(name),
                               program.begin() + std::ptrdiff_t(std::min(name + 40, program.size())));
        if (groups.count(groupName(text)))
            kept.push_back(word(entry));
    }
    if (kept.size() != groups.size())
        return false;
    kept.push_back(0);
    for (size_t i = 0; i < kept.size(); ++i) {
        program[table + 2 * i] = kept[i] & 0xFF;
        program[table + 2 * i + 1] = uint8_t(kept[i] >> 8);
    }
    return true;
}

// Runs the exerciser's groups, or only the given ones. Each group prints its
// name padded with dots, then "  OK" or "  ERROR ...".
Results runExerciser(const std::string& file, const std::set<std::string>& onlyGroups = {})
{
    Z80System system;
    Results results;
    std::vector<uint8_t> program = readFileBytes(std::string(ZARVO_SHARED_DIR "/z80/") + file);
    if (!onlyGroups.empty() && !keepOnlyGroups(program, onlyGroups))
        return results;
    if (!loadCpmProgram(system.cpu, program))
        return results;
    // ZEXALL ends after about 14 billion microseconds.
    std::istringstream console(runCpmProgram(system.cpu, 50'000'000'000ull));
    for (std::string line; std::getline(console, line);) {
        if (line.find("Tests complete") != std::string::npos)
            results.completed = true;
        const auto dots = line.find("..");
        if (dots == std::string::npos)
            continue;
        // Lines end in "\n\r" after an error report: drop the carriage returns.
        std::string name = groupName(line);
        std::erase(name, '\r');
        (line.find("OK", dots) != std::string::npos ? results.passed : results.failed).insert(name);
    }
    return results;
}

} // namespace

TEST(SlowZexdoc, TheGroupsThatZexallFailsPassOnTheDocumentedFlags)
{
    const Results results = runExerciser("zexdoc.com", ZEXALL_FAILING_GROUPS);
    EXPECT_TRUE(results.completed);
    EXPECT_EQ(results.passed, ZEXALL_FAILING_GROUPS);
    EXPECT_EQ(results.failed, std::set<std::string>{});
}

TEST(SlowZexall, EveryGroupPassesButTheUndocumentedFlagBitsOfScfCcfRrdRld)
{
    const Results results = runExerciser("zexall.com");
    EXPECT_TRUE(results.completed);
    EXPECT_EQ(results.passed.size(), GROUP_COUNT - ZEXALL_FAILING_GROUPS.size());
    EXPECT_EQ(results.failed, ZEXALL_FAILING_GROUPS);
}
