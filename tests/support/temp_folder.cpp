/*
 * Makes folders under the test temporary directory whose names carry the process id, and records
 * each one in a static list whose destructor removes them when the process ends. tempPath,
 * writeTempFile and writeTempText share one such folder for loose files. The listing helpers give
 * names sorted in byte order.
 */
#include "support/temp_folder.h"

#include "support/file_bytes.h"

#include <algorithm>
#include <filesystem>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

// Adds owner permissions to every directory first, so that remove_all can empty folders a test
// made read-only; all errors are ignored.
void removeFolder(const fs::path& folder)
{
    std::error_code error;
    for (const auto& entry : fs::recursive_directory_iterator(folder, error))
        if (entry.is_directory(error))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, error);
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(folder, error);
}

// Removes the folders a test process made when it ends.
struct MadeFolders {
    std::vector<fs::path> paths;
    ~MadeFolders()
    {
        for (const fs::path& path : paths)
            removeFolder(path);
    }
};

// Static, so its destructor runs at process exit, after every test.
MadeFolders madeFolders;

} // namespace

std::string makeTempFolder(const std::string& name)
{
    // For example, pid 4242 and name "files" give "zarvo-4242-files".
    const fs::path folder = fs::path(::testing::TempDir()) / ("zarvo-" + std::to_string(getpid()) + "-" + name);
    removeFolder(folder);
    fs::create_directories(folder);
    madeFolders.paths.push_back(folder);
    return folder.string();
}

// Loose files go into a folder of this process, so that test processes run
// side by side never write each other's files.
std::string tempPath(const std::string& name)
{
    // Made on the first call only; later calls reuse it.
    static const std::string folder = makeTempFolder("files");
    return folder + "/" + name;
}

std::string writeTempFile(const std::string& name, const std::vector<uint8_t>& bytes)
{
    const std::string path = tempPath(name);
    writeFileBytes(path, bytes);
    return path;
}

std::string writeTempText(const std::string& name, const std::string& text)
{
    const std::string path = tempPath(name);
    writeFileText(path, text);
    return path;
}

std::vector<std::string> folderEntries(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> entriesHolding(const std::string& folder, const std::vector<uint8_t>& bytes)
{
    std::vector<std::string> names;
    for (const std::string& name : folderEntries(folder)) {
        const std::string path = folder + "/" + name;
        // symlink_status keeps links from being followed, so only regular files are read.
        if (fs::is_regular_file(fs::symlink_status(path)) && readFileBytes(path) == bytes)
            names.push_back(name);
    }
    return names;
}
