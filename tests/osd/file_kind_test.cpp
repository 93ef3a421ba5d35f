/*
 * Checks the fixed file kinds. Each must name its folder and extension, and start with no
 * remembered row or scroll. The upper ROM kind shares the ROM folder and extension but is a
 * separate object.
 */
#include "osd/file_kind.h"

#include <gtest/gtest.h>

TEST(OsdFileKind, EachKindHasItsFolderAndExtensionAndStartsAtTheFirstRow)
{
    const struct {
        const FileKind* kind;
        const char* folder;
        const char* extension;
    } kinds[] = {
        {&ROM_FILE_KIND, "roms", ".rom"},           {&DISK_FILE_KIND, "disks", ".dsk"},
        {&TAPE_FILE_KIND, "tapes", ".cdt"},         {&SNAPSHOT_FILE_KIND, "snapshots", ".sna"},
        {&MACHINE_FILE_KIND, "machines", ".cpc"},   {&SCREENSHOT_FILE_KIND, "screenshots", ".png"},
        {&BASIC_FILE_KIND, "bas", ".bas"},          {&UPPER_ROM_FILE_KIND, "roms", ".rom"},
    };
    // The folder name is streamed with each failure so that the failing kind can be told apart.
    for (const auto& k : kinds) {
        EXPECT_EQ(k.kind->directory, std::filesystem::path(k.folder)) << k.folder;
        EXPECT_EQ(k.kind->extension, k.extension) << k.folder;
        EXPECT_EQ(k.kind->selectedIndex, 0) << k.folder;
        EXPECT_EQ(k.kind->topRow, 0) << k.folder;
    }
    // The two ROM kinds remember their places apart.
    EXPECT_NE(&ROM_FILE_KIND, &UPPER_ROM_FILE_KIND);
}
