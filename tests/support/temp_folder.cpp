#include "support/temp_folder.h"

#include <filesystem>

#include <gtest/gtest.h>
#include <unistd.h>

std::string makeTempFolder(const std::string& name)
{
    namespace fs = std::filesystem;
    const fs::path folder = fs::path(::testing::TempDir()) / ("zarvo-" + std::to_string(getpid()) + "-" + name);
    std::error_code error;
    fs::permissions(folder, fs::perms::owner_all, fs::perm_options::add, error);
    fs::remove_all(folder, error);
    fs::create_directories(folder);
    return folder.string();
}
