/*
 * Checks how the drive list is built from mount-table text and a home path, and what the host's
 * own list holds. The list starts with the root. The home folder comes next when it is absolute
 * and not the root. Then each mount point of a real file system follows once, in table order, with
 * octal escapes decoded and a trailing slash dropped. Pseudo file systems, tmpfs, cgroup2,
 * squashfs, a line with too few fields and an empty line add nothing. The second /home line is
 * also dropped.
 */
#include "osd/logical_drives.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

TEST(OsdLogicalDrives, RootHomeAndTheMountPointsOfRealFileSystemsEachOnce)
{
    // \040 and \134 are the mount table's octal escapes for a space and a backslash.
    const std::string mounts = "sysfs /sys sysfs rw,nosuid 0 0\n"
                               "proc /proc proc rw 0 0\n"
                               "udev /dev devtmpfs rw 0 0\n"
                               "tmpfs /run tmpfs rw 0 0\n"
                               "/dev/sda2 / ext4 rw,relatime 0 0\n"
                               "cgroup2 /sys/fs/cgroup cgroup2 rw 0 0\n"
                               "/dev/sda3 /home ext4 rw 0 0\n"
                               "/dev/sdb1 /media/user/USB\\040STICK vfat rw 0 0\n"
                               "/dev/loop3 /snap/core/123 squashfs ro 0 0\n"
                               "/dev/sdc1 /mnt/back\\134slash/ ext4 rw 0 0\n"
                               "server:/export /mnt/nfs nfs4 rw 0 0\n"
                               "/dev/sda3 /home ext4 rw 0 0\n"
                               "truncated-line\n"
                               "\n";
    // "/home/user/" appears without its slash and before "/home", and the "/" mount is not
    // repeated after the root row.
    EXPECT_EQ(logicalDrivesFrom(mounts, "/home/user/"),
              (std::vector<std::string>{"/", "/home/user", "/home", "/media/user/USB STICK", "/mnt/back\\slash",
                                        "/mnt/nfs"}));
}

TEST(OsdLogicalDrives, AHomeThatIsTheRootOrNotAbsoluteAddsNoRow)
{
    EXPECT_EQ(logicalDrivesFrom("", "/"), (std::vector<std::string>{"/"}));
    EXPECT_EQ(logicalDrivesFrom("", ""), (std::vector<std::string>{"/"}));
    EXPECT_EQ(logicalDrivesFrom("", "relative/home"), (std::vector<std::string>{"/"}));
}

TEST(OsdLogicalDrives, TheHostListStartsWithTheRootAndHoldsNoPseudoFileSystem)
{
    const std::vector<std::string> drives = listLogicalDrives();
    ASSERT_FALSE(drives.empty());
    EXPECT_EQ(drives.front(), "/");
    for (const char* pseudo : {"/proc", "/sys", "/dev"})
        EXPECT_EQ(std::count(drives.begin(), drives.end(), pseudo), 0) << pseudo;
    // The home row is checked only when HOME is set and longer than "/".
    if (const char* home = std::getenv("HOME"); home && std::string(home).size() > 1) {
        ASSERT_GT(drives.size(), 1u);
        EXPECT_EQ(drives[1], std::string(home));
    }
}
