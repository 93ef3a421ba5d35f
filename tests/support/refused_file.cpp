/*
 * Sets up refused-file cases for an action's file selector. makeRefusedFile lays the file down,
 * chooseRefusedFile gives the key stages, and consoleOfRefusal runs the action while capturing
 * standard error.
 */
#include "support/refused_file.h"

#include "support/console_text.h"
#include "support/file_bytes.h"
#include "support/file_size_limit.h"
#include "support/window_script.h"

#include <filesystem>
#include <optional>

namespace fs = std::filesystem;

namespace {

// Small enough that no file an action writes fits.
constexpr rlim_t FULL_DISK_BYTES = 16;

void makeRefusedFile(const RefusedFile& refused, const std::string& path)
{
    // remove_all also clears a folder left by a folderAfterListing case, and readOnly then keeps
    // only the read bits for everyone.
    fs::remove_all(path);
    writeFileText(path, refused.content);
    if (refused.refusal == Refusal::readOnly)
        fs::permissions(path, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

} // namespace

ScriptStages chooseRefusedFile(const RefusedFile& refused, const std::string& path, bool writing)
{
    // A file that is gone leaves nothing to replace, so no Y is pressed.
    const bool replacing = writing && refused.refusal != Refusal::goneAfterListing;
    return {[] { pushKeys({SDLK_HOME, SDLK_DOWN}); },
            [refusal = refused.refusal, path, replacing] {
                if (refusal == Refusal::goneAfterListing || refusal == Refusal::folderAfterListing)
                    fs::remove(path);
                if (refusal == Refusal::folderAfterListing)
                    fs::create_directory(path);
                pushKey(SDLK_RETURN);
                if (replacing)
                    pushKey(SDLK_y);
            }};
}

std::string consoleOfRefusal(const RefusedFile& refused, const std::string& path, const std::function<void()>& press)
{
    makeRefusedFile(refused, path);
    const ConsoleText console;
    // The size limit is set only after the file is made, so its content is written whole, and it
    // lasts until the function returns.
    std::optional<FileSizeLimit> fullDisk;
    if (refused.refusal == Refusal::fullDisk)
        fullDisk.emplace(FULL_DISK_BYTES);
    press();
    return console.text.str();
}
