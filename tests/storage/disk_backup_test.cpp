/*
 * Checks the search for leftover backup temporaries: files named after a backup plus a process id
 * and a counter, ending in .tmp. A forked child that has already exited supplies the id of a
 * process that no longer runs. The test then builds one file for each way a candidate is kept or
 * rejected, and checks both leftoverBackups and leftoverBackupNotes, which works from the image
 * alone.
 */
#include "storage/disk_backup.h"

#include "support/dsk_builder.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The id of a process that has ended.
long endedProcess()
{
    // The child exits at once and the parent reaps it with waitpid, so the returned id belonged to
    // a process that has ended.
    const pid_t child = ::fork();
    if (child == 0)
        ::_exit(0);
    int status = 0;
    ::waitpid(child, &status, 0);
    return child;
}

} // namespace

// Among the temporary files beside a backup's name, the leftover backups
// are those of processes that no longer run (or of this one) holding a
// disk image that is neither the image nor its backup, oldest first.
TEST(DiskBackup, LeftoverBackupsAreTheDisksFoundNowhereElse)
{
    const std::string folder = makeTempFolder("disk-backup-leftovers");
    const std::string image = DskBuilder::dataFormat(true, 2).write(folder + "/f.dsk");
    const std::string backup = image + "-orig";
    // A standard two-track disk for the backup, with contents different from the extended image,
    // so a file's contents show which one it copies.
    const std::vector<uint8_t> backupBytes = DskBuilder::dataFormat(false, 2).bytes();
    writeFileBytes(backup, backupBytes);
    const std::string ended = std::to_string(endedProcess());
    const std::string ours = std::to_string(::getpid());
    const auto leftover = [&](const std::string& process, const char* part) {
        return backup + "." + process + "-" + part + ".tmp";
    };
    const std::string older = leftover(ended, "00000001");
    const std::string newer = leftover(ours, "00000002");
    // A three-track disk unlike both the image and the backup. The older leftover holds it and the
    // newer holds a one-track cut of it, so the two also differ from each other.
    DskBuilder other = DskBuilder::dataFormat(true, 3);
    other.write(older);
    other.tracks = 1;
    other.trackList.resize(1);
    other.write(newer);
    // The newer file gets a write time an hour later, so oldest-first order puts older before
    // newer.
    fs::last_write_time(newer, fs::last_write_time(older) + std::chrono::hours(1));
    // None of the following may be listed: a copy of the image, a copy of the backup, a symlink, a
    // file that is not a disk image, a hard link to the image, the file of process 1, which is
    // running, and a name with no process part.
    fs::copy_file(image, leftover(ended, "00000003"));
    writeFileBytes(leftover(ended, "00000004"), backupBytes);
    fs::create_symlink(older, leftover(ended, "00000005"));
    writeFileText(leftover(ended, "00000006"), "no disk image\n");
    fs::create_hard_link(image, leftover(ended, "00000007"));
    fs::copy_file(older, leftover("1", "00000008"));
    fs::copy_file(older, backup + ".tmp");
    fs::copy_file(older, image + ".bak." + ended + "-00000009.tmp");

    // Only older and newer qualify, in order of write time.
    EXPECT_EQ(leftoverBackups(image, backup), (std::vector<std::string>{older, newer}));
    // The notes search also finds the temporary under the image's .bak name, and lists it after
    // the two backups.
    const std::vector<BackupNote> notes = leftoverBackupNotes(image);
    ASSERT_EQ(notes.size(), 3u);
    EXPECT_EQ(notes[0], (BackupNote{{}, older, {}}));
    EXPECT_EQ(notes[1], (BackupNote{{}, newer, {}}));
    EXPECT_EQ(notes[2], (BackupNote{{}, image + ".bak." + ended + "-00000009.tmp", {}}));
}
