// The ways a start-up file can be there without being a regular file, with
// the reason the start-up gives for each and the one its save at exit gives:
// made in a folder under a name.
#pragma once

#include <sys/stat.h>

#include <filesystem>
#include <string>

struct NonRegularFile {
    const char* what;
    const char* reason;
    // What a save over it gives as the reason it failed.
    const char* notSaved;
    // False when it could not be made. A link leads to "<name>.pipe".
    bool (*make)(const std::filesystem::path& folder, const std::string& name);
};

inline bool makeFifo(const std::filesystem::path& path) { return mkfifo(path.c_str(), 0600) == 0; }

inline const NonRegularFile NON_REGULAR_FILES[] = {
    {"a FIFO", "not a regular file", "Invalid argument",
     [](const std::filesystem::path& folder, const std::string& name) { return makeFifo(folder / name); }},
    {"a folder", "a folder, not a file", "Is a directory",
     [](const std::filesystem::path& folder, const std::string& name) {
         return std::filesystem::create_directory(folder / name);
     }},
    {"a link to a FIFO", "not a regular file", "Invalid argument",
     [](const std::filesystem::path& folder, const std::string& name) {
         std::error_code error;
         std::filesystem::create_symlink(name + ".pipe", folder / name, error);
         return makeFifo(folder / (name + ".pipe")) && !error;
     }},
};

// Removes what a NON_REGULAR_FILES row made.
inline void removeNonRegularFile(const std::filesystem::path& folder, const std::string& name)
{
    std::error_code error;
    std::filesystem::remove_all(folder / name, error);
    std::filesystem::remove(folder / (name + ".pipe"), error);
}
