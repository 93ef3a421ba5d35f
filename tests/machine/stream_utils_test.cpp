#include "machine/stream_utils.h"

#include "support/file_bytes.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;

TEST(StreamUtils, ReadUint24IsLittleEndianAndMissingBytesReadAsZero)
{
    std::istringstream full(std::string("\x01\x02\x83\x04", 4));
    uint32_t value = 0;
    readUint24(full, value);
    EXPECT_EQ(value, 0x830201u);
    EXPECT_EQ(full.get(), 0x04);

    std::istringstream shortStream(std::string("\xFF", 1));
    readUint24(shortStream, value);
    EXPECT_EQ(value, 0xFFu);
}

TEST(StreamUtils, CopyStreamBytesCopiesAcrossChunksAndReportsShortInput)
{
    std::string data(20000, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    std::istringstream in(data);
    std::ostringstream out;
    EXPECT_TRUE(copyStreamBytes(in, 17000, out));
    EXPECT_EQ(out.str(), data.substr(0, 17000));

    std::ostringstream rest;
    EXPECT_FALSE(copyStreamBytes(in, 5000, rest));
}

TEST(StreamUtils, ReplaceFileContentsSwapsInTheWholeFileAndLeavesOtherFilesAlone)
{
    const std::string folder = makeTempFolder("replace_file");
    const std::string path = folder + "/data.bin";
    writeFileText(path, "old");
    writeFileText(path + ".tmp", "a file of the user's");
    const uint8_t bytes[] = {1, 2, 3, 0, 5};
    ASSERT_TRUE(replaceFileContents(path, bytes, sizeof bytes));
    EXPECT_EQ(readFileBytes(path), std::vector<uint8_t>(bytes, bytes + sizeof bytes));
    EXPECT_EQ(readFileText(path + ".tmp"), "a file of the user's");
    EXPECT_EQ(std::distance(fs::directory_iterator(folder), fs::directory_iterator()), 2);

    EXPECT_FALSE(replaceFileContents(folder + "/missing/data.bin", bytes, sizeof bytes));
    EXPECT_FALSE(fs::exists(folder + "/missing"));
}
