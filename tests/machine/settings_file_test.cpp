/*
 * Checks SettingsFile's key=value text format. load merges lines into values: it trims keys and
 * values, skips lines starting with '#' or lacking '=', and lets later lines win. getInt and
 * setInt convert through the map, and save writes every entry so that load gives the map back.
 * load refuses files that are not regular, or that exceed MAX_BYTES, before reading them. The
 * support helpers create and read the files in temporary folders.
 */
#include "machine/settings_file.h"

#include "machine/whole_file.h"
#include "support/fifo_release.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <iterator>
#include <stdexcept>

namespace {

} // namespace

TEST(SettingsFile, LoadSkipsCommentsAndLinesWithoutEqualsAndLaterLinesWin)
{
    // Only a '#' in the first column marks a comment, so " #c=3" becomes key "#c" while "#b=2" is
    // skipped. "d" has no '=', and "a = 1 " trims to "1" before "a=7" replaces it.
    const std::string path = writeTempText("settings_lines.cfg", "a = 1 \n#b=2\n #c=3\nd\na=7");
    SettingsFile settings;
    ASSERT_TRUE(settings.load(path));
    const std::unordered_map<std::string, std::string> expected = {{"a", "7"}, {"#c", "3"}};
    EXPECT_EQ(settings.values, expected);
}

TEST(SettingsFile, KeyEndsAtFirstEqualsAndCarriageReturnsAreTrimmed)
{
    // "k=x=y" splits at its first '=', "=5" gives the empty key, and the tabs, spaces and "\r"
    // around "name" and "two words" are trimmed.
    const std::string path = writeTempText("settings_split.cfg", "k=x=y\r\n=5\r\n\tname\t=\t two words \r\n");
    SettingsFile settings;
    ASSERT_TRUE(settings.load(path));
    const std::unordered_map<std::string, std::string> expected = {{"k", "x=y"}, {"", "5"}, {"name", "two words"}};
    EXPECT_EQ(settings.values, expected);
}

TEST(SettingsFile, LoadOfMissingFileFailsAndKeepsEntries)
{
    SettingsFile settings;
    settings.values = {{"kept", "1"}};
    EXPECT_FALSE(settings.load(tempPath("no_such_folder/none.cfg")));
    // The failed load leaves the existing entry untouched.
    EXPECT_EQ(settings.values.size(), 1u);
}

TEST(SettingsFile, LoadKeepsEntriesTheFileDoesNotSet)
{
    const std::string path = writeTempText("settings_merge.cfg", "b=2\n");
    SettingsFile settings;
    settings.values = {{"a", "1"}, {"b", "old"}};
    ASSERT_TRUE(settings.load(path));
    EXPECT_EQ(settings.values.at("a"), "1");
    EXPECT_EQ(settings.values.at("b"), "2");
}

TEST(SettingsFile, GetIntConvertsLeadingNumberAndRejectsOthers)
{
    struct Case {
        const char* value;
        int expected;
    };
    // Conversion reads a leading, optionally signed number and ignores the rest, so "12abc" gives
    // 12. 2147483647, the largest int, is still accepted.
    const Case numbers[] = {{"12abc", 12}, {"-5", -5}, {"+8", 8}, {"2147483647", 2147483647}, {"007", 7}};
    for (const Case& c : numbers) {
        SettingsFile settings;
        settings.values = {{"k", c.value}};
        int out = 0;
        EXPECT_TRUE(settings.getInt("k", out)) << c.value;
        EXPECT_EQ(out, c.expected) << c.value;
    }

    SettingsFile settings;
    settings.values = {{"word", "abc"}, {"empty", ""}, {"huge", "99999999999"}, {"tooLow", "-2147483649"}};
    int out = 42;
    EXPECT_THROW(settings.getInt("word", out), std::invalid_argument);
    EXPECT_THROW(settings.getInt("empty", out), std::invalid_argument);
    // 99999999999 and -2147483649 lie outside int, so they throw out_of_range, while "abc" and ""
    // throw invalid_argument.
    EXPECT_THROW(settings.getInt("huge", out), std::out_of_range);
    EXPECT_THROW(settings.getInt("tooLow", out), std::out_of_range);
    try {
        settings.getInt("word", out);
    } catch (const std::invalid_argument& error) {
        EXPECT_STREQ(error.what(), "stoi");
    }
    // A missing key returns false and leaves out at 42.
    EXPECT_FALSE(settings.getInt("absent", out));
    EXPECT_EQ(out, 42);
}

TEST(SettingsFile, SaveAndLoadGiveBackTheSameMap)
{
    SettingsFile settings;
    // An empty value must also survive the round trip.
    settings.values = {{"lower_rom", ""}, {"upper_rom.7", "roms/AMSDOS.rom"}, {"a=b", "c"}};
    settings.setInt("negative", -5);
    settings.setInt("zero", 0);
    EXPECT_EQ(settings.values.at("negative"), "-5");

    const std::string path = tempPath("settings_round_trip.cfg");
    ASSERT_TRUE(settings.save(path));
    SettingsFile loaded;
    ASSERT_TRUE(loaded.load(path));

    // The key holding "=" is written as it is and splits at its first "=" again.
    std::unordered_map<std::string, std::string> expected = settings.values;
    expected.erase("a=b");
    expected.emplace("a", "b=c");
    EXPECT_EQ(loaded.values, expected);
}

TEST(SettingsFile, SaveTruncatesAndFailsWhenFileCannotBeCreated)
{
    const std::string path = writeTempText("settings_truncate.cfg", "old=1\nother=2\n");
    SettingsFile settings;
    settings.values = {{"new", "3"}};
    // Saving over a longer file leaves none of its old lines.
    ASSERT_TRUE(settings.save(path));
    SettingsFile loaded;
    ASSERT_TRUE(loaded.load(path));
    EXPECT_EQ(loaded.values, settings.values);

    EXPECT_FALSE(settings.save(tempPath("no_such_folder/out.cfg")));
}

TEST(SettingsFile, AFailedSaveKeepsTheOldFileWholeAndLeavesNothingBehind)
{
    const std::string folder = makeTempFolder("settings-full-disk");
    const std::string path = folder + "/machine.cpc";
    writeFileText(path, "cpc_type=2\nram=1\n");
    SettingsFile settings;
    for (int slot = 0; slot < 32; ++slot)
        settings.values["upper_rom." + std::to_string(slot)] = std::string(200, 'r');
    {
        // 32 values of 200 bytes each far exceed the 1000-byte limit, so the write fails partway.
        // The old file stays as it was, and it remains the only entry in the folder.
        const FileSizeLimit limit(1000);
        EXPECT_FALSE(settings.save(path));
    }
    EXPECT_EQ(readFileText(path), "cpc_type=2\nram=1\n");
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder), std::filesystem::directory_iterator()), 1);
}

// Refused on what was opened, before anything is read: a FIFO put in the
// file's place never blocks the open, and a file larger than any settings
// file is never read into memory.
TEST(SettingsFile, AFileThatIsNoRegularFileOrLargerThanAnySettingsFileIsRefusedUnread)
{
    const std::string folder = makeTempFolder("settings-refused");
    const std::string fifo = folder + "/fifo.cfg";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    const FifoRelease release(fifo);
    const std::string huge = folder + "/huge.cfg";
    writeFileText(huge, "ram=3\n");
    std::filesystem::resize_file(huge, uint64_t{1} << 30);
    const std::string largest = folder + "/largest.cfg";
    // "ram=3\n#" is 7 bytes, the run of x is MAX_BYTES - 8 bytes, and the newline adds 1, so the
    // file is exactly MAX_BYTES and still loads.
    writeFileText(largest, "ram=3\n#" + std::string(SettingsFile::MAX_BYTES - 8, 'x') + "\n");
    const struct {
        std::string path;
        std::errc error;
        const char* problem;
    } cases[] = {
        {fifo, std::errc::invalid_argument, "not a regular file"},
        {folder, std::errc::is_a_directory, "a folder, not a file"},
        {huge, std::errc::file_too_large, "larger than 1 MB"},
        {folder + "/none.cfg", std::errc::no_such_file_or_directory, "no such file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        SettingsFile settings;
        std::error_code error;
        EXPECT_FALSE(settings.load(c.path, error));
        // Each refusal sets its own error code, readProblem turns that code into the message, and
        // values stay empty.
        EXPECT_EQ(error, std::make_error_code(c.error)) << error.message();
        EXPECT_EQ(readProblem(error, SettingsFile::MAX_BYTES), c.problem);
        EXPECT_TRUE(settings.values.empty());
    }
    SettingsFile settings;
    std::error_code error;
    ASSERT_EQ(std::filesystem::file_size(largest), SettingsFile::MAX_BYTES);
    EXPECT_TRUE(settings.load(largest, error)) << error.message();
    EXPECT_EQ(settings.values.at("ram"), "3");
}
