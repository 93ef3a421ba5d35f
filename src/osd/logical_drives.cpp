/*
 * Turns a mount table into the F9 drive list. The mount point on each line is unescaped, pseudo
 * file systems are dropped, and addOnce keeps absolute folders in normal form, without duplicates,
 * after the root and the home folder. listLogicalDrives feeds it the host's /proc/self/mounts and
 * home folder.
 */
#include "osd/logical_drives.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <sstream>
#include <unistd.h>

namespace {

// "\040" and the like back to their bytes; other text as it is.
std::string unescapeMountPoint(const std::string& field)
{
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        const auto isOctal = [&](size_t k) { return k < field.size() && field[k] >= '0' && field[k] <= '7'; };
        // "/media/my\040disk" becomes "/media/my disk", since 0*64 + 4*8 + 0 = 32, a blank; a
        // backslash without three octal digits after it is kept.
        if (field[i] == '\\' && isOctal(i + 1) && isOctal(i + 2) && isOctal(i + 3)) {
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
        } else {
            out += field[i];
        }
    }
    return out;
}

bool isPseudoFileSystem(const std::string& type)
{
    return std::find(std::begin(PSEUDO_FILE_SYSTEMS), std::end(PSEUDO_FILE_SYSTEMS), type) !=
           std::end(PSEUDO_FILE_SYSTEMS);
}

// Without "." parts or a trailing separator, so one folder is one text.
std::string normalFolder(const std::string& folder)
{
    std::string normal = std::filesystem::path(folder).lexically_normal().string();
    // "/mnt/data/./" normalizes to "/mnt/data/" and loses its trailing "/"; a lone "/" is kept.
    while (normal.size() > 1 && normal.back() == '/')
        normal.pop_back();
    return normal;
}

void addOnce(std::vector<std::string>& drives, const std::string& folder)
{
    // Empty or relative folders, such as an empty home folder, are skipped.
    if (folder.empty() || folder.front() != '/')
        return;
    const std::string normal = normalFolder(folder);
    if (std::find(drives.begin(), drives.end(), normal) == drives.end())
        drives.push_back(normal);
}

std::string homeFolder()
{
    // HOME comes first, then the password database; the result is empty when neither gives a
    // folder.
    if (const char* home = std::getenv("HOME"); home && *home)
        return home;
    if (const passwd* user = getpwuid(getuid()); user && user->pw_dir)
        return user->pw_dir;
    return {};
}

} // namespace

std::vector<std::string> logicalDrivesFrom(const std::string& mountTable, const std::string& home)
{
    std::vector<std::string> drives{"/"};
    addOnce(drives, home);
    std::istringstream lines(mountTable);
    std::string line;
    while (std::getline(lines, line)) {
        std::istringstream fields(line);
        std::string device, mountPoint, type;
        // Lines with fewer than three fields are skipped.
        if (!(fields >> device >> mountPoint >> type) || isPseudoFileSystem(type))
            continue;
        addOnce(drives, unescapeMountPoint(mountPoint));
    }
    return drives;
}

std::vector<std::string> listLogicalDrives()
{
    // If the file cannot be read, the table is empty and only the root and the home folder are
    // listed.
    std::ifstream mounts("/proc/self/mounts");
    std::stringstream table;
    table << mounts.rdbuf();
    return logicalDrivesFrom(table.str(), homeFolder());
}
