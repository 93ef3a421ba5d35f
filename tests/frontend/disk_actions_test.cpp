#include "frontend/actions.h"
#include "frontend/disk_actions.h"

#include "support/action_fixture.h"
#include "support/dsk_builder.h"
#include "support/file_bytes.h"
#include "support/hot_key.h"
#include "support/temp_folder.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

namespace {

// The drives of MACHINE driven through their hot keys; without a disk
// controller, as on a CPC 464, until one is created.
class DiskActionsTest : public ActionFixture {
protected:
    std::string folder;

    void SetUp() override
    {
        ActionFixture::SetUp();
        folder = makeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name());
    }

    std::string writeDisk(const std::string& name) const
    {
        return DskBuilder::dataFormat(true, 2).write(folder + "/" + name);
    }
};

} // namespace

TEST_F(DiskActionsTest, ProtectionFlipsOnTheDiskOfItsDriveOnlyAndNotInTheFile)
{
    machine->createDiskController();
    const std::string path = writeDisk("a.dsk");
    const auto bytes = readFileBytes(path);
    ASSERT_TRUE(machine->drives[0]->insert(path));
    DiskImage& image = *machine->drives[0]->image;

    pressHotKey(SDLK_F3, true);
    EXPECT_EQ(notice(), "Disk B unprotected");
    EXPECT_EQ(machine->drives[1]->image, nullptr);
    EXPECT_FALSE(image.writeProtected);

    pressHotKey(SDLK_F2, true);
    EXPECT_EQ(notice(), "Disk A protected");
    EXPECT_TRUE(image.writeProtected);
    pressHotKey(SDLK_F2, true);
    EXPECT_EQ(notice(), "Disk A unprotected");
    EXPECT_FALSE(image.writeProtected);
    EXPECT_EQ(readFileBytes(path), bytes);
}
