// The drives a file selector's F9 lists. Linux has no drive letters: the
// "drives" are the root folder, the user's home folder and the mount points
// of the file systems that can hold the user's files, in that order, each
// once. Mount points come from /proc/self/mounts in its order; those of
// pseudo and memory file systems (PSEUDO_FILE_SYSTEMS: kernel interfaces
// such as proc, sysfs and cgroup, device and memory systems such as
// devtmpfs and tmpfs, the read-only package images of squashfs and the
// layers of container overlays) are left out.
//
// listLogicalDrives() reads the host; logicalDrivesFrom() does the work on
// the text of a mount table and a home folder, for tests. A selector holds
// a DriveLister, so a test can hand in its own drives.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::string_view PSEUDO_FILE_SYSTEMS[] = {
    "autofs",  "binfmt_misc", "bpf",    "cgroup",   "cgroup2",    "configfs",  "debugfs",
    "devpts",  "devtmpfs",    "efivarfs", "fuse.gvfsd-fuse", "fuse.portal", "fusectl", "hugetlbfs",
    "mqueue",  "nsfs",        "overlay", "proc",    "pstore",     "ramfs",     "rpc_pipefs",
    "securityfs", "selinuxfs", "squashfs", "sysfs", "tmpfs",      "tracefs",
};

using DriveLister = std::function<std::vector<std::string>()>;

// Mount table lines are "device mount-point type options dump pass", with
// blanks and backslashes in the mount point written as octal escapes (\040).
std::vector<std::string> logicalDrivesFrom(const std::string& mountTable, const std::string& home);
std::vector<std::string> listLogicalDrives();
