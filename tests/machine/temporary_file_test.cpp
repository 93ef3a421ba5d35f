#include "machine/temporary_file.h"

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

    TemporaryFile temporary(target, sequence({1, 2, 3, 4}));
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
        TemporaryFile noName(target, [] { return 7u; });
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
