/*
 * Checks which files count as in use by the current machine. The test writes a blank disk and tape
 * into a temporary folder, plus a copy with the same bytes, a hard link and a relative symlink. It
 * then inserts the disk and tape into a Machine made current through the global MACHINE pointer,
 * and expects machineFilesInUse to list exactly those two paths. isFileInUse then matches any path
 * that reaches the same file, but not an equal copy or a missing name. MACHINE is put back right
 * after the list is read.
 */
#include "osd/files_in_use.h"

#include "machine/machine.h"
#include "osd/blank_images.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace fs = std::filesystem;

TEST(OsdFilesInUse, TheMachinesDisksAndTapeAreInUseByAnyPathThatLeadsToThem)
{
    const std::string folder = makeTempFolder("files-in-use");
    const std::string disk = folder + "/a.dsk";
    const std::string tape = folder + "/t.cdt";
    writeFileBytes(disk, blankDiskImage(DISK_FORMATS[0]));
    writeFileBytes(tape, blankTapeImage());
    writeFileBytes(folder + "/copy.dsk", blankDiskImage(DISK_FORMATS[0]));
    fs::create_hard_link(disk, folder + "/hard.dsk");
    // The link target is relative, so it resolves against the folder that holds the link, not the
    // working directory.
    fs::create_symlink("t.cdt", folder + "/link.cdt");

    Machine machine;
    Machine* const before = MACHINE;
    MACHINE = &machine;
    // With nothing inserted, and before the disk controller exists, the list is empty.
    EXPECT_TRUE(machineFilesInUse().empty());
    machine.createDiskController();
    ASSERT_TRUE(machine.drives[1]->insert(disk));
    ASSERT_TRUE(machine.tapeDeck.insert(tape));
    const std::vector<std::string> inUse = machineFilesInUse();
    MACHINE = before;
    EXPECT_EQ(inUse, (std::vector<std::string>{disk, tape}));

    // This path leaves the folder through .. and comes back in by the folder's own name, so a
    // plain string comparison with the inserted path would not match it.
    const std::string roundabout = "../" + fs::path(folder).filename().string() + "/a.dsk";
    for (const std::string used : {"a.dsk", "hard.dsk", "t.cdt", "link.cdt", roundabout.c_str()})
        EXPECT_TRUE(isFileInUse(fs::path(folder) / used, inUse)) << used;
    for (const char* free : {"copy.dsk", "missing.dsk"})
        EXPECT_FALSE(isFileInUse(fs::path(folder) / free, inUse)) << free;
}

TEST(OsdFilesInUse, WithoutAMachineNothingIsInUse)
{
    Machine* const before = MACHINE;
    MACHINE = nullptr;
    EXPECT_TRUE(machineFilesInUse().empty());
    MACHINE = before;
}
