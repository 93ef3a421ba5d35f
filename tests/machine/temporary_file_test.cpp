#include "machine/temporary_file.h"

#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The temporary file's name for a random part, as this process makes it.
std::string candidate(const std::string& target, uint32_t part)
{
    char hex[9];
    std::snprintf(hex, sizeof hex, "%08x", part);
    return target + "." + std::to_string(getpid()) + "-" + hex + ".tmp";
}

// Random parts handed out in turn.
std::function<uint32_t()> sequence(std::vector<uint32_t> parts)
{
    return [parts, next = size_t{0}]() mutable { return parts.at(next++); };
}

} // namespace

// Names taken by a file, a link to a file elsewhere and a link to nothing
// are passed over and never written through; the next free one is used.
TEST(TemporaryFile, NamesTakenByFilesOrLinksArePassedOverAndLeftAsTheyWere)
{
    const std::string folder = makeTempFolder("temporary-taken");
    const std::string outside = makeTempFolder("temporary-outside");
    const std::string target = folder + "/data.bin";
    writeFileText(target, "old");
    writeFileText(candidate(target, 1), "somebody's file");
    writeFileText(outside + "/linked", "linked file");
    fs::create_symlink(outside + "/linked", candidate(target, 2));
    fs::create_symlink(outside + "/absent", candidate(target, 3));

    TemporaryFile temporary(target, LinkedTarget::fileBehind, sequence({1, 2, 3, 4}));
    ASSERT_TRUE(temporary.isOpen()) << temporary.error().message();
    EXPECT_EQ(temporary.path(), candidate(target, 4));
    temporary.stream() << "new";
    ASSERT_TRUE(temporary.renameOverTarget()) << temporary.error().message();

    EXPECT_EQ(readFileText(target), "new");
    EXPECT_EQ(readFileText(candidate(target, 1)), "somebody's file");
    EXPECT_EQ(fs::read_symlink(candidate(target, 2)), outside + "/linked");
    EXPECT_EQ(readFileText(outside + "/linked"), "linked file");
    EXPECT_EQ(fs::read_symlink(candidate(target, 3)), outside + "/absent");
    EXPECT_FALSE(fs::exists(outside + "/absent"));
    EXPECT_EQ(folderEntries(outside), std::vector<std::string>{"linked"});
    EXPECT_EQ(folderEntries(folder).size(), 4u);
}

// Whatever goes wrong, the target stays as it was, nothing is left behind
// and nobody else's file is removed.
TEST(TemporaryFile, FailuresLeaveTheTargetAndSayWhy)
{
    const std::string folder = makeTempFolder("temporary-failures");
    const std::string target = folder + "/data.bin";
    writeFileText(target, "old");

    {
        TemporaryFile dropped(target);
        dropped.stream() << "never renamed";
    }
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"data.bin"});

    {
        const FileSizeLimit full(100);
        TemporaryFile tooLarge(target);
        ASSERT_TRUE(tooLarge.isOpen());
        tooLarge.stream() << std::string(1000, 'x');
        EXPECT_FALSE(tooLarge.close());
        EXPECT_FALSE(tooLarge.renameOverTarget());
        EXPECT_EQ(tooLarge.error(), std::make_error_code(std::errc::file_too_large));
    }
    EXPECT_EQ(readFileText(target), "old");
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"data.bin"});

    writeFileText(candidate(target, 7), "somebody's file");
    {
        TemporaryFile noName(target, LinkedTarget::fileBehind, [] { return 7u; });
        EXPECT_FALSE(noName.isOpen());
        EXPECT_EQ(noName.error(), std::make_error_code(std::errc::file_exists));
        EXPECT_FALSE(noName.renameOverTarget());
    }
    EXPECT_EQ(readFileText(candidate(target, 7)), "somebody's file");
    EXPECT_EQ(readFileText(target), "old");

    TemporaryFile noFolder(folder + "/missing/data.bin");
    EXPECT_FALSE(noFolder.isOpen());
    EXPECT_EQ(noFolder.error(), std::make_error_code(std::errc::no_such_file_or_directory));
}

// A rename to a free target takes the name only while nothing has it: a
// file, folder or link that appears there first stays as it is. So it is
// on every kind of file system, by whatever way it has of taking a name.
TEST(TemporaryFile, ARenameToAFreeTargetNeverReplacesWhatHasTheName)
{
    const std::string folder = makeTempFolder("temporary-free-target");
    const std::string target = folder + "/copy.bin";
    const struct {
        const char* name;
        std::function<void()> take;
        fs::file_type kind;
    } cases[] = {
        {"free", [] {}, fs::file_type::regular},
        {"a file", [&] { writeFileText(target, "somebody's file"); }, fs::file_type::regular},
        {"a folder", [&] { fs::create_directory(target); }, fs::file_type::directory},
        {"a link to nothing", [&] { fs::create_symlink(folder + "/absent", target); }, fs::file_type::symlink},
    };
    for (const FileSystemKind& system : FILE_SYSTEM_KINDS)
        for (const auto& t : cases) {
            SCOPED_TRACE(std::string(system.name) + ", " + t.name);
            const bool free = std::string(t.name) == "free";
            const ChildEnd end = runWithRefusedSystemCalls(system.refused, [] {}, [&] {
                TemporaryFile temporary(target, LinkedTarget::link);
                temporary.stream() << "new";
                t.take();
                const bool renamed = temporary.renameToFreeTarget();
                return renamed == free && (free || temporary.error() == std::errc::file_exists) ? 0 : 1;
            });
            EXPECT_EQ(end.exitCode, 0);
            EXPECT_EQ(fs::symlink_status(target).type(), t.kind);
            if (t.kind == fs::file_type::regular) {
                EXPECT_EQ(readFileText(target), free ? "new" : "somebody's file");
            }
            EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"copy.bin"});
            fs::remove(target);
        }
}

// The temporary names beside a target, and the process that made them, are
// told apart from every other name.
TEST(TemporaryFile, TemporaryNamesAreToldWithTheirProcess)
{
    const std::string target = "disks/f.dsk-orig";
    const struct {
        std::string path;
        long process;
    } cases[] = {
        {candidate(target, 0x0badf00d), getpid()},
        {target + ".1-ffffffff.tmp", 1},
        {target + ".4194304-0123abcd.tmp", 4194304},
        {target + ".tmp", -1},
        {target + ".12-0123abc.tmp", -1},
        {target + ".12-0123abcde.tmp", -1},
        {target + ".12-0123abcg.tmp", -1},
        {target + ".-0123abcd.tmp", -1},
        {target + ".1x-0123abcd.tmp", -1},
        {target + ".12-0123abcd.tmpx", -1},
        {target + "-1.12-0123abcd.tmp", -1},
        {"disks/f.dsk.12-0123abcd.tmp", -1},
        {"f.dsk-orig.12-0123abcd.tmp", -1},
    };
    for (const auto& t : cases) {
        SCOPED_TRACE(t.path);
        long process = -1;
        EXPECT_EQ(isTemporaryNameOf(t.path, target, process), t.process >= 0);
        EXPECT_EQ(process, t.process);
    }
    TemporaryFile made(tempPath("told.bin"));
    long process = 0;
    EXPECT_TRUE(isTemporaryNameOf(made.path(), tempPath("told.bin"), process));
    EXPECT_EQ(process, getpid());
}

// A target reached through links: the file at their end is replaced beside
// itself and keeps its rights; every link stays a link to it.
TEST(TemporaryFile, ATargetBehindLinksIsReplacedWhereItIsWithItsRights)
{
    const std::string folder = makeTempFolder("temporary-linked");
    const std::string outside = makeTempFolder("temporary-linked-outside");
    const std::string real = outside + "/real.bin";
    writeFileText(real, "old");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(real, outside + "/absolute");
    const fs::path relative = fs::path("..") / fs::path(outside).filename() / "absolute";
    fs::create_symlink(relative, folder + "/relative");

    TemporaryFile temporary(folder + "/relative");
    ASSERT_TRUE(temporary.isOpen()) << temporary.error().message();
    EXPECT_EQ(fs::path(temporary.path()).parent_path(), fs::path(temporary.replaced()).parent_path());
    EXPECT_TRUE(fs::equivalent(temporary.replaced(), real));
    temporary.stream() << "new";
    ASSERT_TRUE(temporary.renameOverTarget()) << temporary.error().message();

    EXPECT_EQ(readFileText(folder + "/relative"), "new");
    EXPECT_EQ(fs::read_symlink(folder + "/relative"), relative);
    EXPECT_EQ(fs::read_symlink(outside + "/absolute"), real);
    EXPECT_EQ(fs::status(real).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(folderEntries(folder), std::vector<std::string>{"relative"});
    EXPECT_EQ(folderEntries(outside), (std::vector<std::string>{"absolute", "real.bin"}));
}

// Names up to the longest a name may be still get a temporary file of their
// own in their folder.
TEST(TemporaryFile, LongNamesGetAShorterTemporaryNameInTheirFolder)
{
    const std::string folder = makeTempFolder("temporary-long");
    for (const std::size_t length : {200u, 235u, 240u, 255u}) {
        SCOPED_TRACE(length);
        const std::string target = folder + "/" + std::string(length, 'n');
        writeFileText(target, "old");
        TemporaryFile temporary(target);
        ASSERT_TRUE(temporary.isOpen()) << temporary.error().message();
        EXPECT_EQ(fs::path(temporary.path()).parent_path(), fs::path(folder));
        temporary.stream() << "new";
        ASSERT_TRUE(temporary.renameOverTarget()) << temporary.error().message();
        EXPECT_EQ(readFileText(target), "new");
        EXPECT_EQ(folderEntries(folder).size(), 1u);
        fs::remove(target);
    }
}
