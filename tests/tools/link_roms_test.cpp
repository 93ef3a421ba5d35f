// tools/link-roms, run in a working folder of its own with a shared ROM
// folder (of stand-in images) beside it as ../shared/roms.
#include "machine/rom_set.h"
#include "support/file_bytes.h"
#include "support/host_tools.h"
#include "support/temp_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace fs = std::filesystem;

namespace {

// Every file the ROM sets name: what the script must find in roms.
void writeImages(const fs::path& folder)
{
    // Also makes the missing parents, as with shared/roms under the base folder.
    fs::create_directories(folder);
    // An image name found in more than one set is just written again with the same text.
    for (const RomSet& set : ROM_SETS)
        for (const std::string_view image : {set.osRom, set.basicRom, set.discRom})
            if (!image.empty())
                writeFileText((folder / image).string(), "stand-in image");
}

// What "roms" must be once the script has run, checked in the switch below.
enum class After { linked, ownFolder, emptyFolder, file, none, danglingLink };

struct LinkCase {
    const char* what;
    bool shared;                               // ../shared/roms exists
    std::function<void(const fs::path&)> roms; // makes what the working folder has as "roms"
    After after;
    const char* says; // in the one line on stderr; nullptr: silent
    // Only checked when says is set; a warning that still succeeds overrides it with 0.
    int exitCode = 1; // when it says something
};

const LinkCase LINK_CASES[] = {
    {"no roms", true, [](const fs::path&) {}, After::linked, nullptr},
    {"an empty roms folder, as a ROM selector leaves it", true, [](const fs::path& roms) { fs::create_directory(roms); },
     After::linked, nullptr},
    {"a roms folder with every image", true, [](const fs::path& roms) { writeImages(roms); }, After::ownFolder, nullptr},
    // Enough for the models whose images are there.
    {"a roms folder with some images", true,
     [](const fs::path& roms) {
         // OS_464_UK.rom is absent, so the script warns but still exits 0.
         fs::create_directory(roms);
         writeFileText((roms / "OS_6128_UK.rom").string(), "mine");
     },
     After::ownFolder, "roms is a folder of its own without OS_464_UK.rom", 0},
    {"a roms folder with other files", true,
     [](const fs::path& roms) {
         fs::create_directory(roms);
         writeFileText((roms / "notes.txt").string(), "mine");
     },
     After::ownFolder, "roms is a folder of its own without OS_464_UK.rom"},
    {"a roms file", true, [](const fs::path& roms) { writeFileText(roms.string(), "mine"); }, After::file,
     "roms is not a folder: move it away"},
    {"a link to nothing", true, [](const fs::path& roms) { fs::create_symlink("gone", roms); }, After::danglingLink,
     "roms links to gone, which is not there"},
    {"no roms and nothing to link", false, [](const fs::path&) {}, After::none, "no roms folder here and no ../shared/roms"},
    {"an empty roms folder and nothing to link", false, [](const fs::path& roms) { fs::create_directory(roms); },
     After::emptyFolder, "roms lacks OS_464_UK.rom"},
};

} // namespace

TEST(LinkRoms, LinksTheSharedImagesWhereRomsIsMissingOrEmptyAndOtherwiseSaysWhatToDo)
{
    for (const LinkCase& c : LINK_CASES) {
        SCOPED_TRACE(c.what);
        // A new base folder for each case, so no case sees what another one left behind.
        const fs::path base = makeTempFolder("link-roms");
        const fs::path work = base / "work";
        const fs::path roms = work / "roms";
        fs::create_directories(work);
        if (c.shared)
            writeImages(base / "shared" / "roms");
        // The dangling link's target "gone" is relative and resolves inside work, where nothing
        // has that name.
        c.roms(roms);

        // Run from inside work, so ../shared/roms resolves against the case's own base folder.
        const ToolRun run =
            runTool("cd " + shellQuoted(work.string()) + " && " + shellQuoted(ZARVO_SOURCE_DIR "/tools/link-roms"));
        if (c.says) {
            EXPECT_EQ(run.exitCode, c.exitCode);
            // A result of 0 from rfind at position 0 means the output starts with the script's
            // prefix.
            EXPECT_EQ(run.output.rfind("tools/link-roms: ", 0), 0u) << run.output;
            EXPECT_NE(run.output.find(c.says), std::string::npos) << run.output;
            // The only newline is the last character, so the output is exactly one line.
            EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << "one line: " << run.output;
        } else {
            EXPECT_EQ(run.exitCode, 0) << run.output;
            EXPECT_EQ(run.output, "");
        }
        // The error_code overload makes read_symlink give an empty path instead of throwing when
        // roms is not a link.
        std::error_code error;
        switch (c.after) {
        case After::linked:
            EXPECT_TRUE(fs::is_symlink(roms));
            // The link must be the relative path; reading a file through it proves that it
            // resolves.
            EXPECT_EQ(fs::read_symlink(roms, error), "../shared/roms");
            EXPECT_TRUE(fs::is_regular_file(roms / "OS_6128_UK.rom"));
            break;
        case After::ownFolder:
            EXPECT_FALSE(fs::is_symlink(roms));
            EXPECT_TRUE(fs::is_directory(roms));
            EXPECT_FALSE(fs::is_empty(roms));
            break;
        case After::emptyFolder:
            EXPECT_TRUE(fs::is_directory(roms) && fs::is_empty(roms));
            break;
        case After::file:
            EXPECT_EQ(readFileText(roms.string()), "mine");
            break;
        case After::none:
            // symlink_status makes even a dangling link count as existing.
            EXPECT_FALSE(fs::exists(fs::symlink_status(roms)));
            break;
        case After::danglingLink:
            EXPECT_EQ(fs::read_symlink(roms, error), "gone");
            break;
        }
    }
}
