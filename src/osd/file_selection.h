// The file selector: the window in which every action that opens or saves a
// file picks it. It lists one folder of one FileKind: ".." (except at a
// root), the sub-folders, then the files with the kind's extension (any case),
// each group in byte order of the names. Symbolic links count as what they
// lead to; a dangling link is left out, and an entry whose status cannot be
// read (a link loop, a permission error) is skipped with an "Error: " line on
// standard error while the rest is listed. A folder that cannot be resolved
// or read lists ".." alone, with an "Error: " line that says what failed;
// ".." then leads to the nearest folder above it that exists.
//
// A selector that opens on its kind's own folder (FileKind::folder, relative
// to the working folder) makes that one folder when it is missing, so that a
// fresh working folder can take the first file and a load selector opens on
// an empty folder with its ".." row; one that cannot be made is named in an
// alert over the selector. Folders remembered from a choice or opened by the
// user are never made.
//
// Use by an action:
//   OSD_FileSelection selector("Select a disk image", SCREEN, DISK_FILE_KIND);
//   selector.allowNew = true;              // for actions that write the file
//   selector.askBeforeReplacing = true;    // for actions that write over it
//   selector.show();
//   if (selector.result()) {
//       const std::filesystem::path path = selector.chosenPath();
//       if (!path.empty()) ...use path.string()...
//   }
// Escape gives result false; a quit request gives true with no path. Only a
// file row chosen with Return changes the FileKind: the next selector of the
// kind opens in that folder with the same row and page, brought into the list
// when the folder has shrunk meanwhile.
//
// Keys: the list moves of OSD_BigSelect; Return opens a folder row or
// chooses a file row (with askBeforeReplacing, a file that exists only after
// a Y/N question naming it, unless F2 made it or was told to overwrite it in
// this selector; N or Escape leave the selector open on the row); F2 creates
// a file (only with allowNew; new_file.cpp); F3 edits the search text (a
// case-insensitive part of the file names; folder rows are always listed),
// which stays in force through the folders this selector opens and is shown
// on the header row after the folder; F8 deletes the selected file after a
// Y/N question (a link is removed, never what it leads to; a file in use,
// inserted in a drive or the cassette deck, is refused); F9 lists the drives
// (see logical_drives.h), which Return opens; the key help then offers only
// F3 and F9, for there is no file to make or delete.
//
// filesInUse and listDrives are the selector's view of the machine and of the
// host; tests replace them. Names are the host's bytes, shown as UTF-8.
#pragma once

#include "osd/big_select.h"
#include "osd/file_kind.h"
#include "osd/files_in_use.h"
#include "osd/logical_drives.h"

#include <filesystem>
#include <string>
#include <vector>

class OSD_FileItem : public OSD_SelectionItem {
public:
    std::string name; // "..", a folder, a file or a drive's folder
    bool isDirectory;

    OSD_FileItem(std::string name, bool isDirectory) : name(std::move(name)), isDirectory(isDirectory) {}
    std::string text() const override { return name; }
};

class OSD_FileSelection : public OSD_BigSelect {
public:
    static constexpr uint8_t WIDTH = 54;
    static constexpr uint8_t HEIGHT = 28;
    static constexpr uint8_t VISIBLE_ROWS = 25;
    static constexpr uint8_t SEARCH_LENGTH = 33;
    static constexpr uint8_t NAME_LENGTH = 35;
    static constexpr OsdRgb FIELD_BACKGROUND{0xFF, 0xFF, 0x80};
    static constexpr OsdRgb FIELD_TEXT{0x00, 0x00, 0x00};
    static constexpr OsdRgb ALERT_BACKGROUND{0xFA, 0x00, 0x00};
    static constexpr OsdRgb ALERT_TEXT{0xFA, 0xFA, 0xFA};
    static constexpr char DIRECTORY_MARK[] = "<DIR>";
    static constexpr char DRIVES_HEADER[] = "Local drives";
    static constexpr char DELETE_REFUSED[] = "The file cannot be deleted";
    static constexpr char CREATE_REFUSED[] = "The file cannot be created";
    static constexpr char FOLDER_REFUSED[] = "The folder cannot be created";
    // Alert lines stay within the grid.
    static constexpr size_t ALERT_LINE_LENGTH = 60;
    // The part of a file's name that a question shows.
    static constexpr size_t QUESTION_NAME_LENGTH = 48;

    bool allowNew = false;
    bool askBeforeReplacing = false;
    std::filesystem::path directory;
    FileKind* kind; // not owned
    std::string searchText;
    FilesInUse filesInUse = machineFilesInUse;
    DriveLister listDrives = listLogicalDrives;

    OSD_FileSelection(const std::string& title, Screen* screen, FileKind& kind);

    // The file row chosen with Return: a file inside the working folder by
    // its path from there, also when it is reached through a link among the
    // working folder's entries (a "roms" that links to a shared folder), so
    // that what names it moves with the folder; any other by the folder
    // joined with its name. Empty when none was chosen. Clears the choice: a
    // second call gives an empty path.
    std::filesystem::path chosenPath();

    void draw() override;
    void onEnter() override;
    void onF2() override;
    void onF3() override;
    void onF8() override;
    void onF9() override;
    void drawRow(bool highlighted) override;
    virtual void showKeyHelp();

    // The folder (or "Local drives") on the header row, its end when too
    // long, followed by the search text while one is in force.
    void drawPathHeader();
    // Makes the folder canonical and lists it; leaves selected and topRow alone.
    void readDirectory();
    bool showsDrives() const { return listingDrives; }

private:
    bool listingDrives = false;
    // Files that F2 made, or was told to overwrite, in this selector.
    std::vector<std::filesystem::path> agreedToWrite;

    OSD_FileItem& item(int32_t index) { return static_cast<OSD_FileItem&>(*rows[index]); }
    // The text cut at its start to leave room for the tail, which is shown whole.
    void drawHeaderText(const std::string& text, const std::string& tail);
    // A changed listing from its first row: header, rows, counter, present.
    void showNewListing();
    // The end of a command: the key help over the prompt, the counter, present.
    void finishCommand();
    // The page brought back into the list: selected on a row, topRow on a page.
    void keepPositionInList();
    // Makes the kind's own folder when this selector opens on it and finds
    // it missing; the alert's lines when it cannot, none otherwise.
    std::vector<std::string> makeOwnFolder();
    // ".." of the folder listed, or the nearest folder above that exists.
    bool resolveParent(std::filesystem::path& canonical) const;
    // The path names nothing, or F2 made it or was told to overwrite it here.
    bool mayWrite(const std::filesystem::path& path) const;
    void showAlert(const std::vector<std::string>& lines);
    bool askYesNo(const std::vector<std::string>& lines);
    // "<command>", the file's name, "Are you sure?  (Y/N)"; true on Y.
    bool confirmOnFile(const char* command, const std::string& name);
    bool editInStatusRow(const std::string& prompt, uint8_t maxLength, const std::string& initial,
                         std::string& out);

    // F2: the file named, made in the folder listed.
    void createFile(const std::string& typed);
    // Which DISK_FORMATS row to write; false when cancelled.
    bool chooseDiskFormat(uint8_t& format);
    // Selects the row of the file F2 made or may overwrite, inserting it in
    // order when missing; Return chooses it without a question.
    void selectFileRow(const std::string& name);
};

// Gives the selector another size before it is shown: its header row stays
// row 1, the list fills the rows from row 2 and the status is the last row.
inline void resizeSelector(OSD_FileSelection& selector, uint8_t width, uint8_t height)
{
    selector.width = width;
    selector.height = height;
    selector.visibleRows = static_cast<uint8_t>(height - 3);
    selector.statusRow = static_cast<uint8_t>(height - 1);
}

// The file chosen in a selector that has been shown, as UTF-8 text; "" when
// none was (Escape, a quit request).
inline std::string chosenFile(OSD_FileSelection& selector)
{
    return selector.result() ? selector.chosenPath().string() : std::string();
}
