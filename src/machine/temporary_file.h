// A new file beside a target file, written in full and only then renamed
// over the target, so the target is either as it was or wholly replaced.
//
// A target reached through links is the file at the end of them: the new
// file is made beside that file and renamed over it, so the links stay as
// they are and keep leading to the file the user keeps. A file made anew in
// place of whatever has its name (a blank image) replaces the link instead,
// and what it led to stays as it was.
//
// The file is created exclusively (O_CREAT | O_EXCL, which never opens an
// existing file and never follows a link, not even a dangling one) as
// "<target>.<process id>-<random part>.tmp"; while a name is taken another
// random part is tried. A target whose name leaves no room for that ending
// gets the shorter ".<process id>-<random part>.tmp" in its folder. So no
// file or link of the user's is ever written through, two programs writing
// beside one target never share a file, and the leftovers of a program
// killed while writing can never use up the names. It lies in the target's
// folder, so the rename stays on one file system. It gets the access rights
// of the target when there is one (0666 less the umask otherwise). The
// stream works on the created descriptor itself: the file is never opened
// again by name. Unless it took the target's name or is kept, the file is
// removed when the object goes.
#pragma once

#include "machine/descriptor_stream.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

// A fresh random number for a temporary file's name.
uint32_t randomNamePart();

// The file a path leads to: the path itself unless it is a link, else where
// its links lead, relative links taken from the folder of their link. A loop
// of links ends as the last link read.
std::string resolveLinks(const std::string& path);

// Gives the file a second name beside target, named as a temporary file
// beside it is; that name, or an empty string with errno set when no name
// could be given.
std::string linkUnderTemporaryName(const std::string& file, const std::string& target);

// Whether the path is that of a temporary file beside target, as named
// here, and the id of the process that made it. The shorter names of
// targets whose names leave no room for the ending belong to none.
bool isTemporaryNameOf(const std::string& path, const std::string& target, long& process);

// Gives the file the name only while no file or link has it: one that has
// it stays as it is, and the error is EEXIST. Where renames cannot be told
// to leave a name alone (RENAME_NOREPLACE refused, as by NFS and many FUSE
// file systems), the file takes the name as a second name and then loses
// its first; where files get no second names either (FAT), an empty file
// created exclusively under the name takes it first, and the rename
// replaces only that. No error on success.
std::error_code renameToFreeName(const std::string& from, const std::string& to);

// What a target that is a link stands for.
enum class LinkedTarget { fileBehind, link };

class TemporaryFile {
public:
    // Names tried before the creation gives up.
    static constexpr int NAME_TRIES = 100;

    // Creates the file; isOpen says whether that worked, error why not.
    explicit TemporaryFile(const std::string& target, LinkedTarget linked = LinkedTarget::fileBehind,
                           const std::function<uint32_t()>& randomPart = randomNamePart);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool isOpen() const { return file.isOpen(); }
    const std::string& path() const { return name; }
    // The file that is replaced: the target, with its links resolved unless
    // the link is replaced.
    const std::string& replaced() const { return target; }
    // Read and write, from offset 0.
    DescriptorStream& stream() { return file; }
    // False when any of the data written may not have reached the disk.
    bool close() { return file.close(); }
    // Closes the file when still open, then renames it over the target;
    // false, with the target untouched, when either fails.
    bool renameOverTarget();
    // The same, but only while no file or link has the target's name: one
    // that has it stays as it is and the rename fails (error() is EEXIST).
    // See renameToFreeName.
    bool renameToFreeTarget();
    // The file stays under its own name when the object goes.
    void keep() { stays = true; }
    // Why the creation, a write, the close or the rename failed.
    std::error_code error() const { return failure ? failure : file.error(); }

private:
    std::string target;
    std::string name;
    std::error_code failure;
    DescriptorStream file;
    // Renamed or kept: not removed when the object goes.
    bool stays = false;

    // The descriptor of a file created under a name no file has, or -1.
    int create(const std::function<uint32_t()>& randomPart);
    // Gives the new file the target's access rights, when there is a target.
    void takeTargetPermissions(int descriptor);
    // The renames: over the target, or only to a free one.
    bool renameToTarget(bool replacing);
};
