#include "machine/file_backup.h"

#include "support/child_process.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/syscall.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<uint8_t>;
using Result = FileBackup::Result;
using InTheWay = FileBackup::InTheWay;

const Bytes OLD_BYTES = {'o', 'l', 'd', 0, 1, 2, 3, 0xFF};
const Bytes NEW_BYTES = {'n', 'e', 'w'};
const Bytes USER_BYTES = {'u', 's', 'e', 'r'};
const fs::perms RIGHTS = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;

// An earlier backup is told apart by its first byte, for these tests.
bool startsWithO(const std::string& path, const std::string&)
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
    // The temporary files of the folder.
    std::vector<std::string> temporaryFiles() const
    {
        std::vector<std::string> names;
        for (const std::string& entry : folderEntries(folder))
            if (entry.ends_with(".tmp"))
                names.push_back(entry);
        return names;
    }
};

} // namespace

// The backup is ready before the file is replaced, and takes its name only
// after: a second name of the old file, or, where the file system gives no
// file a second name, a copy with the file's rights. Either way, whatever
// the file system refuses, the old file is what stays under the backup's
// name, and nothing else is left.
TEST(FileBackup, TheOldFileTakesTheBackupNameOnceTheFileIsReplaced)
{
    for (const FileSystemKind& kind : FILE_SYSTEM_KINDS) {
        SCOPED_TRACE(kind.name);
        BackupPlace place("backup-free");
        const ChildEnd end = runWithRefusedSystemCalls(kind.refused, [] {}, [&] { return place.replaceKeepingBackup(); });

        EXPECT_EQ(end.exitCode, 0);
        EXPECT_EQ(readFileBytes(place.file), NEW_BYTES);
        EXPECT_EQ(readFileBytes(place.backup), OLD_BYTES);
        EXPECT_EQ(permissionsOf(place.backup), RIGHTS);
        EXPECT_EQ(folderEntries(place.folder), (std::vector<std::string>{"d.dsk", "d.dsk-orig"}));
    }
}

// Killed at each of its system calls from the backup to its placement, on
// each kind of file system, with the backup's name free or a second name of
// the file: the file's name holds the old file or the new one; the old
// file is always in some file of the folder; the backup's name holds
// nothing, the old file or, while an empty file of the program's own
// claims it, nothing yet; and it is never a second name of the file in use,
// whose later writes would change it too.
TEST(FileBackup, ABackupKilledAtAnyStepAlwaysLeavesTheOldFileSomewhere)
{
    for (const FileSystemKind& kind : FILE_SYSTEM_KINDS)
        for (bool secondName : {false, true}) {
            SCOPED_TRACE(std::string(kind.name) + (secondName ? ", the backup's name a second name" : ""));
            BackupPlace place("backup-killed");
            const auto prepare = [&] {
                place.arrange();
                if (secondName)
                    fs::create_hard_link(place.file, place.backup);
                refuseSystemCalls(kind.refused);
            };
            int kills = 0;
            const auto check = [&](const ChildEnd& end) {
                ++kills;
                SCOPED_TRACE("killed at system call " + std::to_string(end.systemCall));
                const Bytes now = readFileBytes(place.file);
                EXPECT_TRUE(now == OLD_BYTES || now == NEW_BYTES);
                EXPECT_FALSE(entriesHolding(place.folder, OLD_BYTES).empty());
                if (fs::exists(place.backup)) {
                    const Bytes backup = readFileBytes(place.backup);
                    EXPECT_TRUE(backup == OLD_BYTES || backup.empty());
                    EXPECT_TRUE(!sameFile(place.backup, place.file) || (secondName && now == OLD_BYTES));
                }
                for (const std::string& entry : folderEntries(place.folder))
                    EXPECT_TRUE(entry == "d.dsk" || entry == "d.dsk-orig" || entry == "new" || entry.ends_with(".tmp"))
                        << entry;
            };
            const ChildEnd last = killAtEachSystemCall(prepare, [&] { return place.replaceKeepingBackup(); }, check);

            EXPECT_EQ(last.exitCode, 0);
            EXPECT_GT(kills, 3);
            EXPECT_EQ(readFileBytes(place.backup), OLD_BYTES);
            EXPECT_FALSE(sameFile(place.backup, place.file));
        }
}

// A backup name left as a second name of the file itself (by a kill in an
// older version) is no backup yet; the replacement makes it one, holding
// the old file, which the new file's writes leave alone, with no file made.
TEST(FileBackup, ABackupNameThatIsTheFileItselfKeepsTheOldFileOnceReplaced)
{
    BackupPlace place("backup-same-file");
    fs::create_hard_link(place.file, place.backup);
    FileBackup backup(place.file, place.backup, startsWithO);
    EXPECT_EQ(backup.result(), Result::pending);
    EXPECT_EQ(folderEntries(place.folder), (std::vector<std::string>{"d.dsk", "d.dsk-orig"}));
    place.replaceFile();
    backup.place();

    EXPECT_EQ(backup.result(), Result::made);
    EXPECT_FALSE(sameFile(place.backup, place.file));
    EXPECT_EQ(readFileBytes(place.backup), OLD_BYTES);
    EXPECT_EQ(permissionsOf(place.backup), RIGHTS);
    writeFileBytes(place.file, USER_BYTES);
    EXPECT_EQ(readFileBytes(place.backup), OLD_BYTES);
    EXPECT_EQ(folderEntries(place.folder), (std::vector<std::string>{"d.dsk", "d.dsk-orig"}));
}

// Whatever else has the backup's name, before the backup or by the time it
// is placed, stays as it is. An earlier backup is kept as the backup.
// Anything else is in the way: found before, no backup is kept, or, when
// the caller asks for it, the old file is kept under a temporary name of
// its own; found at the placement, the pending backup is the only copy of
// the old file, and is kept so whatever the caller asked.
TEST(FileBackup, WhatElseHasTheNameStaysAndTheOldFileIsNeverDropped)
{
    const std::string outside = makeTempFolder("backup-taken-outside");
    writeFileBytes(outside + "/own", USER_BYTES);
    struct Case {
        const char* name;
        std::function<void(const std::string& file, const std::string& backup)> arrange;
        bool earlier;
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
        {"an earlier backup", [&](auto&, auto& backup) { writeFileBytes(backup, earlier); }, true, holds(earlier)},
        {"the user's own file", [](auto&, auto& backup) { writeFileBytes(backup, USER_BYTES); }, false,
         holds(USER_BYTES)},
        {"a folder",
         [](auto&, auto& backup) {
             fs::create_directory(backup);
             writeFileBytes(backup + "/keep", USER_BYTES);
         },
         false, [](const std::string& backup) { EXPECT_EQ(folderEntries(backup), std::vector<std::string>{"keep"}); }},
        {"a link to a file elsewhere", [&](auto&, auto& backup) { fs::create_symlink(outside + "/own", backup); },
         false, linksTo(outside + "/own")},
        {"a link to nothing", [&](auto&, auto& backup) { fs::create_symlink(outside + "/absent", backup); }, false,
         linksTo(outside + "/absent")},
        {"a link to the file itself", [](auto& file, auto& backup) { fs::create_symlink(file, backup); }, false,
         [](const std::string& backup) { EXPECT_EQ(fs::path(fs::read_symlink(backup)).filename(), "d.dsk"); }},
    };
    for (const Case& t : cases)
        for (InTheWay inTheWay : {InTheWay::noBackup, InTheWay::keepAside})
            for (bool beforeTheBackup : {true, false}) {
                SCOPED_TRACE(std::string(t.name) + (beforeTheBackup ? ", there before" : ", there by the placement")
                             + (inTheWay == InTheWay::keepAside ? ", kept aside when in the way" : ""));
                BackupPlace place("backup-taken");
                const bool keptAside = !t.earlier && (!beforeTheBackup || inTheWay == InTheWay::keepAside);
                std::string keptName;
                {
                    if (beforeTheBackup)
                        t.arrange(place.file, place.backup);
                    FileBackup backup(place.file, place.backup, startsWithO, inTheWay);
                    if (!beforeTheBackup)
                        t.arrange(place.file, place.backup);
                    place.replaceFile();
                    backup.place();
                    EXPECT_EQ(backup.result(),
                              t.earlier ? Result::earlierKept : keptAside ? Result::keptAside : Result::inTheWay);
                    EXPECT_EQ(backup.name(), place.backup);
                    EXPECT_FALSE(backup.error());
                    keptName = backup.keptName();
                }
                t.check(place.backup);
                EXPECT_EQ(readFileBytes(outside + "/own"), USER_BYTES);
                EXPECT_FALSE(fs::exists(outside + "/absent"));
                const std::vector<std::string> temporary = place.temporaryFiles();
                if (keptAside) {
                    ASSERT_EQ(temporary.size(), 1u);
                    EXPECT_EQ(keptName, place.folder + "/" + temporary[0]);
                    EXPECT_EQ(readFileBytes(keptName), OLD_BYTES);
                    EXPECT_EQ(permissionsOf(keptName), RIGHTS);
                } else {
                    EXPECT_EQ(keptName, "");
                    EXPECT_EQ(temporary, std::vector<std::string>{});
                }
                EXPECT_EQ(folderEntries(place.folder).size(), 2 + temporary.size());
            }
}

// A placement the file system fails, on a second name or on a copy, even
// by every way of taking a free name: the old file stays under its
// temporary name, which the backup gives with the reason.
TEST(FileBackup, APlacementThatFailsKeepsTheOldFileAndSaysWhere)
{
    struct Case {
        const char* name;
        std::vector<RefusedCall> whilePlacing;
        int reason;
    };
    const std::vector<RefusedCall> everyWay =
        NO_REPLACE_REFUSED + LINKS_REFUSED + std::vector<RefusedCall>{{SYS_openat, EACCES}};
    const Case cases[] = {
        {"a rename that fails", {{SYS_renameat2, EIO, 4, RENAME_NOREPLACE}}, EIO},
        {"no way of taking a free name", everyWay, EACCES},
    };
    for (const Case& t : cases)
        for (bool secondNames : {true, false}) {
            SCOPED_TRACE(std::string(t.name) + (secondNames ? "" : ", no second names"));
            BackupPlace place("backup-not-placed");
            std::unique_ptr<FileBackup> backup;
            const auto prepare = [&] {
                if (!secondNames)
                    refuseSystemCalls(LINKS_REFUSED);
                backup = std::make_unique<FileBackup>(place.file, place.backup, startsWithO);
                place.replaceFile();
            };
            const ChildEnd end = runWithRefusedSystemCalls(t.whilePlacing, prepare, [&] {
                if (backup->result() != Result::pending)
                    return 1;
                backup->place();
                const bool told = backup->result() == Result::keptAside && backup->error().value() == t.reason
                    && backup->keptName().ends_with(".tmp");
                backup.reset();
                return told ? 0 : 2;
            });

            EXPECT_EQ(end.exitCode, 0);
            EXPECT_FALSE(fs::exists(place.backup));
            const std::vector<std::string> temporary = place.temporaryFiles();
            ASSERT_EQ(temporary.size(), 1u);
            EXPECT_EQ(readFileBytes(place.folder + "/" + temporary[0]), OLD_BYTES);
            EXPECT_EQ(readFileBytes(place.file), NEW_BYTES);
            EXPECT_EQ(folderEntries(place.folder).size(), 2u);
        }
}

// The replacement the backup was made for did not happen: the pending
// backup goes, and every name stays as it was, a backup's name that is the
// file's second name too.
TEST(FileBackup, AWithdrawnBackupLeavesEveryNameAsItWas)
{
    for (bool secondNames : {true, false})
        for (bool backupIsTheFile : {false, true}) {
            SCOPED_TRACE(std::string(secondNames ? "second names" : "no second names")
                         + (backupIsTheFile ? ", the backup's name a second name" : ""));
            BackupPlace place("backup-withdrawn");
            if (backupIsTheFile)
                fs::create_hard_link(place.file, place.backup);
            const std::vector<std::string> before = folderEntries(place.folder);
            const ChildEnd end = runWithFailingSystemCalls(secondNames ? std::vector<long>{} : LINK_SYSTEM_CALLS, EPERM,
                                                           [] {}, [&] {
                                                               FileBackup backup(place.file, place.backup, startsWithO);
                                                               const bool pending = backup.result() == Result::pending;
                                                               backup.withdraw();
                                                               backup.place();
                                                               return pending ? 0 : 1;
                                                           });
            EXPECT_EQ(end.exitCode, 0);
            EXPECT_EQ(folderEntries(place.folder), before);
            EXPECT_EQ(readFileBytes(place.file), OLD_BYTES);
            EXPECT_EQ(backupIsTheFile, sameFile(place.file, place.backup));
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
