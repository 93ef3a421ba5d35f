// A new file beside a target file, written in full and only then renamed
// over the target, so the target is either as it was or wholly replaced.
//
// The file is created exclusively (O_CREAT | O_EXCL, which never opens an
// existing file and never follows a link, not even a dangling one) as
// "<target>.<process id>-<random part>.tmp"; while a name is taken another
// random part is tried. So no file or link of the user's is ever written
// through, two programs writing beside one target never share a file, and
// the leftovers of a program killed while writing can never use up the
// names. It lies in the target's folder, so the rename stays on one file
// system, and gets the access rights 0666 less the umask. The stream works
// on the created descriptor itself: the file is never opened again by name.
// Unless it took the target's name, the file is removed when the object
// goes.
#pragma once

#include "machine/descriptor_stream.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

// A fresh random number for a temporary file's name.
uint32_t randomNamePart();

class TemporaryFile {
public:
    // Names tried before the creation gives up.
    static constexpr int NAME_TRIES = 100;

    // Creates the file; isOpen says whether that worked, error why not.
    explicit TemporaryFile(const std::string& target, const std::function<uint32_t()>& randomPart = randomNamePart);
    ~TemporaryFile();
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    bool isOpen() const { return file.isOpen(); }
    const std::string& path() const { return name; }
    // Read and write, from offset 0.
    DescriptorStream& stream() { return file; }
    // Gives the file these access rights, through its descriptor.
    bool setPermissions(std::filesystem::perms permissions);
    // False when any of the data written may not have reached the disk.
    bool close() { return file.close(); }
    // Closes the file when still open, then renames it over the target;
    // false, with the target untouched, when either fails.
    bool renameOverTarget();
    // Why the creation, a write, the close or the rename failed.
    std::error_code error() const { return failure ? failure : file.error(); }

private:
    std::string target;
    std::string name;
    std::error_code failure;
    DescriptorStream file;
    bool renamed = false;

    // The descriptor of a file created under a name no file has, or -1.
    int create(const std::function<uint32_t()>& randomPart);
};
