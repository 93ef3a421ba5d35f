// F2 of the file selector: a new file in the folder listed.
//
// The name typed (trimmed; the kind's extension added unless it already ends
// with it in any case) must be a plain name: one holding "/", "\" or ".."
// is refused, so nothing is made outside the folder shown. A name that is
// taken asks "Overwrite?": a disk image or tape is then blanked again (never
// one inserted in a drive or the deck), any other file is only selected, for
// the save that follows to replace it: Return then chooses it without asking
// again, as it chooses a file made here. Tapes get the blank tape, disk images
// the layout picked in the format list, other kinds an empty file. Every
// file is written through a temporary file that takes the name only once
// complete (a link of that name is replaced, what it led to stays); a
// failure adds no row and says why in an alert. F2 does nothing while the
// drives are listed: no folder is shown then.
#include "osd/blank_images.h"
#include "osd/file_selection.h"
#include "osd/little_select.h"

#include "frontend/key_actions.h"
#include "machine/string_utils.h"
#include "machine/whole_file.h"

#include <algorithm>

namespace fs = std::filesystem;

namespace {

constexpr char TAPE_EXTENSION[] = ".cdt";
constexpr char DISK_EXTENSION[] = ".dsk";

bool endsWithLowered(const std::string& name, const std::string& extension)
{
    return name.size() >= extension.size() &&
           asciiLowered(name.substr(name.size() - extension.size())) == extension;
}

bool isPlainName(const std::string& name)
{
    return name.find_first_of("/\\") == std::string::npos && name.find("..") == std::string::npos;
}

} // namespace

void OSD_FileSelection::onF2()
{
    if (!allowNew || listingDrives)
        return;
    std::string typed;
    if (editInStatusRow("Name: ", NAME_LENGTH, "", typed))
        createFile(typed);
    finishCommand();
}

void OSD_FileSelection::createFile(const std::string& typed)
{
    std::string name = trimmed(typed);
    if (name.empty())
        return;
    if (!endsWithLowered(name, kind->extension))
        name += kind->extension;
    if (!isPlainName(name))
        return showAlert({CREATE_REFUSED, "A name cannot hold /, \\ or .."});
    const fs::path target = directory / name;
    const bool tape = kind->extension == TAPE_EXTENSION;
    const bool disk = kind->extension == DISK_EXTENSION;

    std::error_code error;
    const fs::file_type entry = fs::symlink_status(target, error).type();
    if (entry == fs::file_type::none)
        return showAlert({CREATE_REFUSED, error.message().substr(0, ALERT_LINE_LENGTH)});
    if (entry != fs::file_type::not_found) {
        const fs::file_type file = fs::status(target, error).type();
        if (file == fs::file_type::directory)
            return showAlert({CREATE_REFUSED, "A folder has that name"});
        if (file == fs::file_type::not_found)
            return showAlert({CREATE_REFUSED, "A broken link has that name"});
        if (file != fs::file_type::regular)
            return showAlert({CREATE_REFUSED, "That name is no regular file"});
        if ((tape || disk) && isFileInUse(target, filesInUse()))
            return showAlert({CREATE_REFUSED, "It is inserted in a drive or the deck"});
        if (!askYesNo({"A file with that name already exists", "", "Overwrite?  (Y/N)"}))
            return;
        // The save that follows replaces it; Escape from here keeps it whole.
        if (!tape && !disk)
            return selectFileRow(name);
    }

    std::vector<uint8_t> bytes;
    if (tape)
        bytes = blankTapeImage();
    uint8_t format = 0;
    if (disk) {
        if (!chooseDiskFormat(format))
            return;
        bytes = blankDiskImage(DISK_FORMATS[format]);
    }
    // A link of that name gives way to the new file; what it led to stays.
    const bool written = replaceFile(target.string(), bytes, error, LinkedTarget::link);
    if (disk) {
        const OsdDrawStep step;
        screen->restoreUnder();
    }
    if (!written)
        return showAlert({CREATE_REFUSED, error.message().substr(0, ALERT_LINE_LENGTH)});
    selectFileRow(name);
}

bool OSD_FileSelection::chooseDiskFormat(uint8_t& format)
{
    OSD_SimpleSelect formats(screen);
    formats.title = "Select a disk format";
    for (uint8_t i = 0; i < std::size(DISK_FORMATS); ++i)
        formats.addOption(i, DISK_FORMATS[i].name);
    screen->saveUnder(formats);
    formats.show();
    const auto* row = static_cast<const OSD_IntStringOption*>(formats.chosen);
    if (!formats.result() || !row || QUIT_REQUESTED) {
        const OsdDrawStep step;
        screen->restoreUnder();
        return false;
    }
    // The list stays up until the image is written.
    format = static_cast<uint8_t>(row->value);
    return true;
}

void OSD_FileSelection::selectFileRow(const std::string& name)
{
    agreedToWrite.push_back(directory / name);
    const auto isFileNamed = [&](const auto& row) {
        const auto& file = static_cast<const OSD_FileItem&>(*row);
        return !file.isDirectory && file.name == name;
    };
    auto found = std::find_if(rows.begin(), rows.end(), isFileNamed);
    if (found == rows.end()) {
        const auto place = std::find_if(rows.begin(), rows.end(), [&](const auto& row) {
            const auto& file = static_cast<const OSD_FileItem&>(*row);
            return !file.isDirectory && !(file.name < name);
        });
        found = rows.insert(place, std::make_unique<OSD_FileItem>(name, false));
    }
    selected = static_cast<int32_t>(found - rows.begin());
    topRow = std::clamp(selected - visibleRows / 2, 0, std::max(0, rowCount() - visibleRows));
    drawList();
}
