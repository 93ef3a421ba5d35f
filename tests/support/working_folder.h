// A fresh, empty working folder for the running test, as the program finds
// one after its set-up: the process works in it and every program-wide
// FileKind lists its own relative folder there from the first row. The
// process's folder and the kinds are put back when the object goes.
#pragma once

#include "osd/file_kind.h"
#include "support/file_kind_folder.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

class FreshWorkingFolder {
public:
    const std::string path =
        makeTempFolder(std::string("working-") + ::testing::UnitTest::GetInstance()->current_test_info()->name());

    FreshWorkingFolder() { std::filesystem::current_path(path); }
    ~FreshWorkingFolder() { std::filesystem::current_path(previous); }
    FreshWorkingFolder(const FreshWorkingFolder&) = delete;
    FreshWorkingFolder& operator=(const FreshWorkingFolder&) = delete;

private:
    const std::filesystem::path previous = std::filesystem::current_path();
    const FileKindFolder kinds[8] = {
        atStart(ROM_FILE_KIND),        atStart(DISK_FILE_KIND),       atStart(TAPE_FILE_KIND),
        atStart(SNAPSHOT_FILE_KIND),   atStart(MACHINE_FILE_KIND),    atStart(SCREENSHOT_FILE_KIND),
        atStart(BASIC_FILE_KIND),      atStart(UPPER_ROM_FILE_KIND),
    };

    static FileKindFolder atStart(FileKind& kind) { return {kind, kind.folder.string()}; }
};
