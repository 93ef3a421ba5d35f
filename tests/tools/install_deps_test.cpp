// tools/install-deps with the host's package tools stood in for: dpkg knows
// the packages of a list, apt-get writes down what it is asked to do.
#include "support/file_bytes.h"
#include "support/host_tools.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Some of what builds and runs the program, and some of what only the tests use.
const std::vector<std::string> BUILD_PACKAGES{"cmake", "g++", "libsdl2-dev", "libsdl2-image-dev", "libgtest-dev"};
// The first case expects none of these on a machine asking only for the run's set.
const std::vector<std::string> TEST_PACKAGES{"z80asm", "cpmtools", "libdsk-utils", "fuse-emulator-utils", "xvfb",
                                             "xdotool", "xclip",   "openbox",      "clang"};

struct InstallRun {
    ToolRun run;
    std::vector<std::string> aptCalls; // apt-get's arguments, one call a row
};

// Runs the script with the packages installed ("*": every package).
InstallRun installDeps(const std::string& arguments, const std::vector<std::string>& installed)
{
    const fs::path folder = makeTempFolder("install-deps");
    const fs::path bin = folder / "bin";
    fs::create_directory(bin);
    std::string known;
    for (const std::string& package : installed)
        known += package + "\n";
    writeFileText((folder / "installed").string(), known);
    const std::string log = (folder / "apt.log").string();
    const struct {
        const char* name;
        std::string script;
    } standIns[] = {
        {"dpkg", "[ \"$1\" = -s ] && grep -qxF -e \"$2\" -e '*' " + shellQuoted((folder / "installed").string())},
        {"apt-get", "echo \"$*\" >> " + shellQuoted(log)},
        {"sudo", "exec \"$@\""},
    };
    for (const auto& standIn : standIns) {
        const fs::path path = bin / standIn.name;
        writeFileText(path.string(), "#!/bin/sh\n" + standIn.script + "\n");
        fs::permissions(path, fs::perms::owner_all);
    }
    // The arguments go in unquoted, so an empty string passes no argument at all.
    InstallRun result{runTool("PATH=" + shellQuoted(bin.string()) + ":\"$PATH\" " +
                              shellQuoted(ZARVO_SOURCE_DIR "/tools/install-deps") + " " + arguments),
                      {}};
    // No log means apt-get was never called: the list stays empty.
    std::istringstream calls(fs::exists(log) ? readFileText(log) : "");
    for (std::string call; std::getline(calls, call);)
        result.aptCalls.push_back(call);
    return result;
}

// The packages of an "install -y --no-install-recommends ..." call.
std::vector<std::string> installedBy(const std::string& call)
{
    std::istringstream words(call);
    std::vector<std::string> packages;
    for (std::string word; words >> word;)
        if (word != "install" && word.rfind('-', 0) != 0)
            packages.push_back(word);
    return packages;
}

bool holds(const std::vector<std::string>& packages, const std::string& package)
{
    return std::find(packages.begin(), packages.end(), package) != packages.end();
}

// a is taken by value, so the caller's list is left as it was.
std::vector<std::string> joined(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

} // namespace

TEST(InstallDeps, InstallsWhatBuildsAndRunsTheProgramAndTheTestToolsOnlyWhenAskedFor)
{
    const struct {
        const char* what;
        const char* arguments;
        std::vector<std::string> installed;
        std::vector<std::string> wanted;    // among those installed by the call
        std::vector<std::string> notWanted; // none of them installed
    } cases[] = {
        {"a fresh machine, the run's set", "", {}, BUILD_PACKAGES, TEST_PACKAGES},
        {"a fresh machine, the tests' set", "--tests", {}, joined(BUILD_PACKAGES, TEST_PACKAGES), {}},
        {"the run's set installed, the tests' asked for", "--tests", BUILD_PACKAGES, TEST_PACKAGES, BUILD_PACKAGES},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const InstallRun install = installDeps(c.arguments, c.installed);
        EXPECT_EQ(install.run.exitCode, 0) << install.run.output;
        // Exactly two calls are expected: update, then one install call.
        ASSERT_EQ(install.aptCalls.size(), 2u) << install.run.output;
        EXPECT_EQ(install.aptCalls[0], "update");
        const std::vector<std::string> packages = installedBy(install.aptCalls[1]);
        for (const std::string& package : c.wanted)
            EXPECT_TRUE(holds(packages, package)) << package;
        for (const std::string& package : c.notWanted)
            EXPECT_FALSE(holds(packages, package)) << package;
    }
}

TEST(InstallDeps, AMachineThatHasEverythingAsksAptNothingAndAnUnknownOptionIsRefused)
{
    // With "*" every dpkg -s query succeeds, so nothing is missing and not even update is run.
    const InstallRun complete = installDeps("--tests", {"*"});
    EXPECT_EQ(complete.run.exitCode, 0) << complete.run.output;
    EXPECT_TRUE(complete.aptCalls.empty());

    // A misspelled option must be refused with exit code 2 and only the usage line.
    const InstallRun unknown = installDeps("--test", {});
    EXPECT_EQ(unknown.run.exitCode, 2);
    EXPECT_EQ(unknown.run.output, "usage: tools/install-deps [--tests]\n");
    EXPECT_TRUE(unknown.aptCalls.empty());
}
