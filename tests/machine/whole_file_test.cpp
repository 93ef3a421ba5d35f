#include "machine/whole_file.h"

#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

namespace fs = std::filesystem;

TEST(WholeFile, ReadTakesFilesUpToTheLimitOnly)
{
    const std::string folder = makeTempFolder("whole-read");
    const std::string path = folder + "/ten";
    writeFileText(path, "0123456789");
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(readWholeFile(path, 10, bytes));
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), "0123456789");
    EXPECT_FALSE(readWholeFile(path, 9, bytes));
    EXPECT_FALSE(readWholeFile(folder, 1 << 20, bytes));
    EXPECT_FALSE(readWholeFile(folder + "/none", 1 << 20, bytes));
}

TEST(WholeFile, ReplacingNeverTakesOverAFileNamedLikeItsTemporary)
{
    const std::string folder = makeTempFolder("whole-replace");
    const std::string path = folder + "/data.bin";
    writeFileText(path, "old");
    writeFileText(path + ".0.tmp", "somebody's file");
    ASSERT_TRUE(replaceFile(path, {'n', 'e', 'w'}));
    EXPECT_EQ(readFileText(path), "new");
    EXPECT_EQ(readFileText(path + ".0.tmp"), "somebody's file");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);
}

TEST(WholeFile, ReplacingInAMissingFolderFailsAndCreatesNothing)
{
    const std::string folder = makeTempFolder("whole-missing");
    EXPECT_FALSE(replaceFile(folder + "/missing/data.bin", {1, 2, 3}));
    EXPECT_FALSE(fs::exists(folder + "/missing"));
}

TEST(WholeFile, AFailedReplacementSaysWhy)
{
    const std::string folder = makeTempFolder("whole-why");
    fs::create_directory(folder + "/folder");
    writeFileText(folder + "/locked", "kept");
    fs::permissions(folder + "/locked", fs::perms::owner_read);
    const struct {
        std::string path;
        std::errc reason;
    } cases[] = {
        {folder + "/missing/data.bin", std::errc::no_such_file_or_directory},
        {folder + "/folder", std::errc::is_a_directory},
        {folder + "/locked", std::errc::permission_denied},
    };
    for (const auto& c : cases) {
        std::error_code error;
        EXPECT_FALSE(replaceFile(c.path, {1, 2, 3}, error)) << c.path;
        EXPECT_EQ(error, std::make_error_code(c.reason)) << c.path << ": " << error.message();
    }
    EXPECT_EQ(readFileText(folder + "/locked"), "kept");
    std::error_code error;
    EXPECT_TRUE(replaceFile(folder + "/new.bin", {1}, error));
    EXPECT_FALSE(error);
}

// Saves killed half-way leave their temporary files behind, in the naming of
// earlier versions ("<name>.N.tmp") and in the present one: however many
// there are, the next save finds a name of its own and leaves them alone.
TEST(WholeFile, LeftoversOfKilledSavesNeverStopASave)
{
    const std::string folder = makeTempFolder("whole-leftovers");
    const std::string path = folder + "/data.bin";
    writeFileText(path, "old");
    constexpr int LEFTOVERS = 150;
    for (int n = 0; n < LEFTOVERS; ++n) {
        writeFileText(path + "." + std::to_string(n) + ".tmp", "stale");
        char part[9];
        std::snprintf(part, sizeof part, "%08x", n * 0x01010101u);
        writeFileText(path + "." + std::to_string(getpid()) + "-" + part + ".tmp", "stale");
    }
    ASSERT_TRUE(replaceFile(path, {'n', 'e', 'w'}));
    EXPECT_EQ(readFileText(path), "new");
    const std::vector<std::string> names = folderEntries(folder);
    EXPECT_EQ(names.size(), 2u * LEFTOVERS + 1);
    for (const std::string& name : names) {
        if (name != "data.bin") {
            EXPECT_EQ(readFileText(folder + "/" + name), "stale") << name;
        }
    }
}

// A save over a file reached through a link writes the file the link leads
// to and keeps its access rights; the link stays.
TEST(WholeFile, ReplacingKeepsLinksAndAccessRights)
{
    const std::string folder = makeTempFolder("whole-linked");
    const std::string outside = makeTempFolder("whole-linked-outside");
    writeFileText(outside + "/real.bin", "old");
    fs::permissions(outside + "/real.bin", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(outside + "/real.bin", folder + "/data.bin");
    ASSERT_TRUE(replaceFile(folder + "/data.bin", {'n', 'e', 'w'}));
    EXPECT_TRUE(fs::is_symlink(folder + "/data.bin"));
    EXPECT_EQ(readFileText(outside + "/real.bin"), "new");
    EXPECT_EQ(fs::status(outside + "/real.bin").permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"data.bin"});
    EXPECT_EQ(folderEntries(outside), std::vector<std::string>{"real.bin"});
}

// A save to a name that was free, where a file of somebody's appears while
// it is written (stopped as it first tries to give its file the name): that
// file stays as it is and the save fails with EEXIST, on every kind of file
// system; a save to a free name that stays free writes it.
TEST(WholeFile, ASaveToAFreeNameReplacesNoFileThatAppearsMeanwhile)
{
    const auto givesAName = [](long call) {
        return call == SYS_renameat2 || call == SYS_rename || call == SYS_renameat || call == SYS_link
            || call == SYS_linkat;
    };
    for (const FileSystemKind& kind : FILE_SYSTEM_KINDS)
        for (bool appears : {true, false}) {
            SCOPED_TRACE(std::string(kind.name) + (appears ? ", a file appears" : ""));
            const std::string folder = makeTempFolder("whole-appears");
            const std::string path = folder + "/saved.sna";
            const ChildEnd end = runStoppedAtSystemCall(
                givesAName, [&] { refuseSystemCalls(kind.refused); },
                [&] {
                    std::error_code error;
                    const bool saved = replaceFile(path, {'n', 'e', 'w'}, error);
                    return saved != appears && (!appears || error == std::errc::file_exists) ? 0 : 1;
                },
                [&] {
                    if (appears)
                        writeFileText(path, "somebody's");
                });

            EXPECT_EQ(end.exitCode, 0);
            EXPECT_EQ(readFileText(path), appears ? "somebody's" : "new");
            EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"saved.sna"});
        }
}
