#include "machine/file_backup.h"

#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using Result = FileBackup::Result;

const Bytes OLD_BYTES = {'o', 'l', 'd', 0, 1, 2, 3, 0xFF};
const Bytes NEW_BYTES = {'n', 'e', 'w'};
const Bytes USER_BYTES = {'u', 's', 'e', 'r'};
const fs::perms RIGHTS = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;

// An earlier backup is told apart by its first byte, for these tests.
bool startsWithO(const std::string& path)
{
    const Bytes bytes = readFileBytes(path);
    return !bytes.empty() && bytes[0] == 'o';
}

bool sameFile(const std::string& a, const std::string& b)
{
    struct stat first {}, second {};
    return ::lstat(a.c_str(), &first) == 0 && ::lstat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev
        && first.st_ino == second.st_ino;
}


std::vector<long> withOpen(std::vector<long> calls)
{
    calls.push_back(SYS_openat);
    return calls;
}

// A file and the name of its backup in a fresh folder.
struct BackupPlace {
    std::string folder;
    std::string file;
    std::string backup;

    explicit BackupPlace(const std::string& name)
        : folder(makeTempFolder(name)), file(folder + "/d.dsk"), backup(file + "-orig")
    {
        arrange();
    }
    void arrange() const
    {
        fs::remove_all(folder);
        fs::create_directory(folder);
        writeFileBytes(file, OLD_BYTES);
        fs::permissions(file, RIGHTS);
    }
    // The new file takes the file's name, as a rewrite does.
    void replaceFile() const
    {
        writeFileBytes(folder + "/new", NEW_BYTES);
        fs::rename(folder + "/new", file);
    }
    // Backup, replacement, placement: 0 when the backup was made.
    int replaceKeepingBackup() const
    {
        FileBackup backup(file, this->backup, startsWithO);
        if (backup.result() != Result::pending)
            return 1;
        replaceFile();
        backup.place();
        return backup.result() == Result::made ? 0 : 2;
    }
};

} // namespace

// The backup is ready before the file is replaced, and takes its name only
// after: a second name of the old file, or, where the file system gives no
// file a second name, a copy with the file's rights. Either way the old
// file is what stays under the backup's name.
TEST(FileBackup, TheOldFileTakesTheBackupNameOnceTheFileIsReplaced)
{
    for (bool secondNames : {true, false}) {
        SCOPED_TRACE(secondNames ? "second names" : "no second names");
        BackupPlace place("backup-free");
        const ChildEnd end = secondNames ? ChildEnd{false, place.replaceKeepingBackup()}
                                         : runWithFailingSystemCalls(LINK_SYSTEM_CALLS, EPERM, [] {}, [&] {
                                               return place.replaceKeepingBackup();
                                           });

        EXPECT_EQ(end.exitCode, 0);
        EXPECT_EQ(readFileBytes(place.file), NEW_BYTES);
        EXPECT_EQ(readFileBytes(place.backup), OLD_BYTES);
        EXPECT_EQ(permissionsOf(place.backup), RIGHTS);
        EXPECT_EQ(folderEntries(place.folder), (std::vector<std::string>{"d.dsk", "d.dsk-orig"}));
    }
}

// Killed at each of its system calls from the backup to its placement: the
// file's name holds the old file or the new one, the backup's name nothing
// or the old file, and never a second name of the file in use, whose later
// writes would change it too.
TEST(FileBackup, ABackupKilledAtAnyStepIsNeverASecondNameOfTheFileInUse)
{
    BackupPlace place("backup-killed");
    int kills = 0;
    const auto check = [&](const ChildEnd& end) {
        ++kills;
        SCOPED_TRACE("killed at system call " + std::to_string(end.systemCall));
        const Bytes now = readFileBytes(place.file);
        EXPECT_TRUE(now == OLD_BYTES || now == NEW_BYTES);
        if (fs::exists(place.backup)) {
            EXPECT_EQ(readFileBytes(place.backup), OLD_BYTES);
            EXPECT_FALSE(sameFile(place.backup, place.file));
        }
        for (const std::string& entry : folderEntries(place.folder))
            EXPECT_TRUE(entry == "d.dsk" || entry == "d.dsk-orig" || entry == "new" || entry.ends_with(".tmp"))
                << entry;
    };
    const ChildEnd last = killAtEachSystemCall([&] { place.arrange(); }, [&] { return place.replaceKeepingBackup(); },
                                               check);

    EXPECT_EQ(last.exitCode, 0);
    EXPECT_GT(kills, 3);
    EXPECT_EQ(readFileBytes(place.backup), OLD_BYTES);
}

// A backup name left as a second name of the file itself (by a kill in an
// older version) is no backup: it is made anew at once, as a true copy.
TEST(FileBackup, ABackupNameThatIsTheFileItselfIsReplacedByACopy)
{
    for (bool secondNames : {true, false}) {
        SCOPED_TRACE(secondNames ? "second names" : "no second names");
        BackupPlace place("backup-same-file");
        fs::create_hard_link(place.file, place.backup);
        const auto makeBackup = [&] {
            FileBackup backup(place.file, place.backup, startsWithO);
            return backup.result() == Result::made ? 0 : 1;
        };
        const ChildEnd end = secondNames ? ChildEnd{false, makeBackup()}
                                         : runWithFailingSystemCalls(LINK_SYSTEM_CALLS, EPERM, [] {}, makeBackup);

        EXPECT_EQ(end.exitCode, 0);
        EXPECT_FALSE(sameFile(place.backup, place.file));
        EXPECT_EQ(readFileBytes(place.backup), OLD_BYTES);
        EXPECT_EQ(permissionsOf(place.backup), RIGHTS);
        writeFileBytes(place.file, NEW_BYTES);
        EXPECT_EQ(readFileBytes(place.backup), OLD_BYTES);
        EXPECT_EQ(folderEntries(place.folder), (std::vector<std::string>{"d.dsk", "d.dsk-orig"}));
    }
}

// Killed at each of its system calls while it makes that second name into
// a copy: the backup's name holds the second name or the whole copy.
TEST(FileBackup, ACopyOverTheFilesSecondNameKilledAtAnyStepLeavesOneOrTheOther)
{
    BackupPlace place("backup-same-file-killed");
    int kills = 0;
    const auto check = [&](const ChildEnd& end) {
        ++kills;
        SCOPED_TRACE("killed at system call " + std::to_string(end.systemCall));
        EXPECT_EQ(readFileBytes(place.file), OLD_BYTES);
        EXPECT_EQ(readFileBytes(place.backup), OLD_BYTES);
        for (const std::string& entry : folderEntries(place.folder))
            EXPECT_TRUE(entry == "d.dsk" || entry == "d.dsk-orig" || entry.ends_with(".tmp")) << entry;
    };
    const auto prepare = [&] {
        place.arrange();
        fs::create_hard_link(place.file, place.backup);
    };
    const ChildEnd last = killAtEachSystemCall(prepare, [&] {
        FileBackup made(place.file, place.backup, startsWithO);
        return made.result() == Result::made ? 0 : 1;
    }, check);

    EXPECT_EQ(last.exitCode, 0);
    EXPECT_GT(kills, 5);
    EXPECT_FALSE(sameFile(place.backup, place.file));
}

// Whatever else has the backup's name, before the backup or by the time it
// is placed, stays as it is: an earlier backup is kept as the backup;
// anything else is in the way, and no backup is kept.
TEST(FileBackup, WhatElseHasTheNameStaysAndIsAnEarlierBackupOrInTheWay)
{
    const std::string outside = makeTempFolder("backup-taken-outside");
    writeFileBytes(outside + "/own", USER_BYTES);
    struct Case {
        const char* name;
        std::function<void(const std::string& file, const std::string& backup)> arrange;
        Result result;
        std::function<void(const std::string& backup)> check;
    };
    const auto holds = [](const Bytes& bytes) {
        return [bytes](const std::string& backup) {
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(backup)));
            EXPECT_EQ(readFileBytes(backup), bytes);
        };
    };
    const auto linksTo = [](const std::string& target) {
        return [target](const std::string& backup) { EXPECT_EQ(fs::read_symlink(backup), target); };
    };
    const Bytes earlier = {'o', 'l', 'd', 'e', 'r'};
    const Case cases[] = {
        {"an earlier backup", [&](auto&, auto& backup) { writeFileBytes(backup, earlier); }, Result::earlierKept,
         holds(earlier)},
        {"the user's own file", [](auto&, auto& backup) { writeFileBytes(backup, USER_BYTES); }, Result::inTheWay,
         holds(USER_BYTES)},
        {"a folder",
         [](auto&, auto& backup) {
             fs::create_directory(backup);
             writeFileBytes(backup + "/keep", USER_BYTES);
         },
         Result::inTheWay,
         [](const std::string& backup) { EXPECT_EQ(folderEntries(backup), std::vector<std::string>{"keep"}); }},
        {"a link to a file elsewhere", [&](auto&, auto& backup) { fs::create_symlink(outside + "/own", backup); },
         Result::inTheWay, linksTo(outside + "/own")},
        {"a link to nothing", [&](auto&, auto& backup) { fs::create_symlink(outside + "/absent", backup); },
         Result::inTheWay, linksTo(outside + "/absent")},
        {"a link to the file itself", [](auto& file, auto& backup) { fs::create_symlink(file, backup); },
         Result::inTheWay, [](const std::string&) {}},
    };
    for (const Case& t : cases)
        for (bool beforeTheBackup : {true, false}) {
            SCOPED_TRACE(std::string(t.name) + (beforeTheBackup ? ", there before" : ", there by the placement"));
            BackupPlace place("backup-taken");
            {
                if (beforeTheBackup)
                    t.arrange(place.file, place.backup);
                FileBackup backup(place.file, place.backup, startsWithO);
                EXPECT_EQ(backup.result(), beforeTheBackup ? t.result : Result::pending);
                if (!beforeTheBackup)
                    t.arrange(place.file, place.backup);
                place.replaceFile();
                backup.place();
                EXPECT_EQ(backup.result(), t.result);
                EXPECT_EQ(backup.name(), place.backup);
            }
            t.check(place.backup);
            if (std::string(t.name) == "a link to the file itself") {
                EXPECT_EQ(fs::read_symlink(place.backup), place.file);
            }
            EXPECT_EQ(readFileBytes(outside + "/own"), USER_BYTES);
            EXPECT_FALSE(fs::exists(outside + "/absent"));
            EXPECT_EQ(folderEntries(place.folder), (std::vector<std::string>{"d.dsk", "d.dsk-orig"}));
        }
}

// The replacement the backup was made for did not happen: the backup goes,
// and a copy made at once goes only while the name still holds it.
TEST(FileBackup, AWithdrawnBackupGoesUnlessTheNameHoldsAnotherFileByThen)
{
    for (bool secondNames : {true, false}) {
        SCOPED_TRACE(secondNames ? "second names" : "no second names");
        BackupPlace place("backup-withdrawn");
        const ChildEnd end = runWithFailingSystemCalls(secondNames ? std::vector<long>{} : LINK_SYSTEM_CALLS, EPERM,
                                                       [] {}, [&] {
                                                           FileBackup backup(place.file, place.backup, startsWithO);
                                                           const bool pending = backup.result() == Result::pending;
                                                           backup.withdraw();
                                                           backup.place();
                                                           return pending ? 0 : 1;
                                                       });
        EXPECT_EQ(end.exitCode, 0);
        EXPECT_EQ(folderEntries(place.folder), std::vector<std::string>{"d.dsk"});
        EXPECT_EQ(readFileBytes(place.file), OLD_BYTES);
    }
    for (bool nameTakenMeanwhile : {false, true}) {
        SCOPED_TRACE(nameTakenMeanwhile ? "another file has the name by then" : "the copy has the name");
        BackupPlace place("backup-withdrawn-copy");
        fs::create_hard_link(place.file, place.backup);
        FileBackup backup(place.file, place.backup, startsWithO);
        ASSERT_EQ(backup.result(), Result::made);
        if (nameTakenMeanwhile) {
            fs::remove(place.backup);
            writeFileBytes(place.backup, USER_BYTES);
        }
        backup.withdraw();
        EXPECT_EQ(fs::exists(place.backup), nameTakenMeanwhile);
        if (nameTakenMeanwhile) {
            EXPECT_EQ(readFileBytes(place.backup), USER_BYTES);
        }
        EXPECT_EQ(readFileBytes(place.file), OLD_BYTES);
    }
}

// A backup that cannot be written fails with the system's reason and
// leaves no file behind.
TEST(FileBackup, ABackupThatCannotBeWrittenFailsWithTheReason)
{
    BackupPlace place("backup-failed");
    const ChildEnd end = runWithFailingSystemCalls(withOpen(LINK_SYSTEM_CALLS), EROFS, [] {}, [&] {
        FileBackup backup(place.file, place.backup, startsWithO);
        return backup.result() == Result::failed && backup.error() == std::errc::read_only_file_system ? 0 : 1;
    });
    EXPECT_EQ(end.exitCode, 0);
    EXPECT_EQ(folderEntries(place.folder), std::vector<std::string>{"d.dsk"});
}
