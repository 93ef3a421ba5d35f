/*
 * Tests how a DiskDrive ties an opened DiskImage to its unit's slot in an FDC. insert opens the
 * file and stores the image pointer in the controller's unitImage entry for that unit. A failed
 * insert leaves the previous image and the refused file as they were. Replacement and eject update
 * the controller's pointers.
 */
#include "storage/disk_drive.h"

#include <gtest/gtest.h>

#include "storage/fdc.h"
#include "support/dsk_builder.h"
#include "support/file_bytes.h"
#include "support/temp_folder.h"

TEST(DiskDrive, InsertRegistersTheImageWithTheController)
{
    const std::string folder = makeTempFolder("drive-insert");
    const std::string path = DskBuilder::dataFormat(true, 2).write(folder + "/a.dsk");
    FDC fdc;
    DiskDrive drive(1, fdc);
    ASSERT_TRUE(drive.insert(path));
    ASSERT_NE(drive.image, nullptr);
    EXPECT_EQ(fdc.unitImage[1], drive.image.get());
    // Only the drive's own unit, 1 here, gets the image; unit 0 stays empty.
    EXPECT_EQ(fdc.unitImage[0], nullptr);
}

TEST(DiskDrive, InsertRefusesFilesThatAreNotDiskImagesAndLeavesThemUntouched)
{
    const std::string folder = makeTempFolder("drive-refuse");
    const std::string disk = DskBuilder::dataFormat(true, 2).write(folder + "/a.dsk");
    const std::vector<uint8_t> text(4096, 'T');
    writeFileBytes(folder + "/notes.txt", text);
    FDC fdc;
    DiskDrive drive(0, fdc);
    // A missing file fails while the drive is empty, and the controller slot stays null.
    EXPECT_FALSE(drive.insert(folder + "/missing.dsk"));
    EXPECT_EQ(drive.image, nullptr);
    EXPECT_EQ(fdc.unitImage[0], nullptr);
    ASSERT_TRUE(drive.insert(disk));
    DiskImage* held = drive.image.get();
    // A text file is refused, and the drive keeps the image it held, still registered with the
    // controller.
    EXPECT_FALSE(drive.insert(folder + "/notes.txt"));
    EXPECT_EQ(drive.image.get(), held);
    EXPECT_EQ(fdc.unitImage[0], held);
    // The refused file's bytes are unchanged, so the failed open did not write to it.
    EXPECT_EQ(readFileBytes(folder + "/notes.txt"), text);
}

TEST(DiskDrive, InsertReplacesAndEjectClearsTheControllersImages)
{
    const std::string folder = makeTempFolder("drive-replace");
    const std::string first = DskBuilder::dataFormat(true, 2).write(folder + "/a.dsk");
    const std::string second = DskBuilder::dataFormat(false, 3).write(folder + "/b.dsk");
    FDC fdc;
    DiskDrive drive(2, fdc);
    ASSERT_TRUE(drive.insert(first));
    // A command naming unit 2 makes its image the current one.
    fdc.out(0xFB7F, 0x04);
    fdc.out(0xFB7F, 0x02);
    ASSERT_EQ(fdc.currentImage, drive.image.get());
    ASSERT_TRUE(drive.insert(second));
    // Replacing the image drops the controller's current pointer rather than leaving it on the old
    // image.
    EXPECT_EQ(fdc.currentImage, nullptr);
    EXPECT_EQ(fdc.unitImage[2], drive.image.get());
    EXPECT_EQ(drive.image->fileName, second);
    drive.eject();
    EXPECT_EQ(drive.image, nullptr);
    EXPECT_EQ(fdc.unitImage[2], nullptr);
}
