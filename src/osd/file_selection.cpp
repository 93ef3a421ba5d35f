#include "osd/file_selection.h"

#include "frontend/key_actions.h"
#include "machine/string_utils.h"
#include "osd/line_editor.h"
#include "osd/plain_window.h"
#include "osd/question_window.h"

#include <algorithm>
#include <iostream>

namespace fs = std::filesystem;

namespace {

constexpr char NEW_HELP[] = " F2 New |";
constexpr char COMMON_HELP[] = " F3 Search | F8 Delete";
constexpr char DRIVES_HELP[] = " | F9 Drives";
// The drives have no file to make or delete.
constexpr char DRIVE_LIST_HELP[] = " F3 Search | F9 Drives";
constexpr char ELLIPSIS[] = "...";
// Follows the folder on the header row while a search text filters the files.
constexpr char SEARCH_LABEL[] = "  Search: ";

// "Error: cannot open the folder "disks": No such file or directory".
void reportError(const char* what, const fs::path& path, const std::error_code& error)
{
    std::cerr << "Error: " << what << " \"" << path.string() << "\": " << error.message() << '\n';
}

// The canonical form of the folder; false, with the error reported, when it has none.
bool resolveFolder(const fs::path& folder, fs::path& canonical)
{
    std::error_code error;
    canonical = fs::canonical(folder, error);
    if (error)
        reportError("cannot open the folder", folder, error);
    return !error;
}

// The absolute form of a folder that cannot be resolved (it is missing or
// out of reach): its existing part resolved, the rest as written, so that
// its parent is the folder it was looked for in.
fs::path unresolvedForm(const fs::path& folder)
{
    std::error_code error;
    fs::path form = fs::weakly_canonical(folder, error);
    if (error)
        form = fs::absolute(folder, error).lexically_normal();
    if (!form.has_filename() && form != form.root_path())
        form = form.parent_path();
    return form;
}

// Extension from the last dot, dot included; "" without a dot.
std::string extensionOf(const std::string& name)
{
    const size_t dot = name.rfind('.');
    return dot == std::string::npos ? std::string() : name.substr(dot);
}

// A relative folder that does not climb out of the working folder.
bool insideWorkingFolder(const fs::path& folder)
{
    return !folder.empty() && folder.is_relative() &&
           std::none_of(folder.begin(), folder.end(), [](const fs::path& part) { return part == ".."; });
}

// The path below the folder, or empty when the path is not below it.
fs::path pathBelow(const fs::path& path, const fs::path& folder)
{
    fs::path below = path.lexically_relative(folder);
    if (below.empty() || below == "." || *below.begin() == "..")
        return {};
    return below;
}

// The path from the working folder of a file inside it, reached directly or
// through a link among its entries (a "roms" that links to a shared folder):
// named so, a configuration moves with the folder. Any other path as it is.
// Where several links lead to folders that hold the file, the one that leads
// deepest names it.
fs::path fromWorkingFolder(const fs::path& path)
{
    std::error_code error;
    const fs::path working = fs::canonical(fs::current_path(error), error);
    if (error)
        return path;
    if (fs::path below = pathBelow(path, working); !below.empty())
        return below;
    fs::path best = path;
    fs::path bestLink;
    std::size_t bestDepth = 0;
    for (fs::directory_iterator entry(working, error); !error && entry != fs::directory_iterator();
         entry.increment(error)) {
        std::error_code linkError;
        if (!entry->is_symlink(linkError))
            continue;
        const fs::path target = fs::canonical(entry->path(), linkError);
        const fs::path below = linkError ? fs::path() : pathBelow(path, target);
        if (below.empty())
            continue;
        const auto depth = static_cast<std::size_t>(std::distance(target.begin(), target.end()));
        const fs::path link = entry->path().filename();
        if (depth > bestDepth || (depth == bestDepth && link < bestLink)) {
            best = link / below;
            bestLink = link;
            bestDepth = depth;
        }
    }
    return best;
}

} // namespace

OSD_FileSelection::OSD_FileSelection(const std::string& title, Screen* screen, FileKind& kind)
    : OSD_BigSelect(screen), directory(kind.directory), kind(&kind)
{
    this->title = title;
    width = WIDTH;
    height = HEIGHT;
    headerRow = 1;
    firstItemRow = 2;
    visibleRows = VISIBLE_ROWS;
    statusRow = HEIGHT - 1;
    hasHeader = true;
    hasStatus = true;
    selected = kind.selectedIndex;
    topRow = kind.topRow;
}

fs::path OSD_FileSelection::chosenPath()
{
    const auto* row = static_cast<const OSD_FileItem*>(chosen);
    chosen = nullptr;
    if (!row || row->isDirectory)
        return {};
    return fromWorkingFolder(directory / row->name);
}

void OSD_FileSelection::draw()
{
    OSD_TitledWindow::draw();
    drawPathHeader();
    showKeyHelp();
    const std::vector<std::string> folderRefused = makeOwnFolder();
    readDirectory();
    keepPositionInList();
    drawList();
    // Over the whole selector, so that the user sees where it failed.
    if (!folderRefused.empty())
        showAlert(folderRefused);
}

std::vector<std::string> OSD_FileSelection::makeOwnFolder()
{
    if (directory != kind->folder || !insideWorkingFolder(directory))
        return {};
    std::error_code error;
    if (fs::is_directory(directory, error))
        return {};
    // One level only: a missing parent is an error, not made.
    fs::create_directory(directory, error);
    if (!error)
        return {};
    reportError("cannot make the folder", directory, error);
    return {FOLDER_REFUSED, directory.string().substr(0, ALERT_LINE_LENGTH),
            error.message().substr(0, ALERT_LINE_LENGTH)};
}

void OSD_FileSelection::showKeyHelp()
{
    if (listingDrives)
        setStatus(DRIVE_LIST_HELP);
    else
        setStatus(std::string(allowNew ? NEW_HELP : "") + COMMON_HELP + DRIVES_HELP);
}

void OSD_FileSelection::drawPathHeader()
{
    if (listingDrives)
        drawHeaderText(DRIVES_HEADER, "");
    else
        drawHeaderText(directory.string(), searchText.empty() ? std::string() : SEARCH_LABEL + searchText);
}

void OSD_FileSelection::drawHeaderText(const std::string& text, const std::string& tail)
{
    const size_t room = width > 2 ? width - 2u : 0u;
    const size_t textRoom = room > tail.size() ? room - tail.size() : 0u;
    std::string shown = text;
    if (shown.size() > textRoom)
        shown = textRoom > 3 ? ELLIPSIS + shown.substr(shown.size() - (textRoom - 3)) : std::string();
    shown = (shown + tail).substr(0, room);
    const OsdDrawStep step;
    const auto row = static_cast<uint8_t>(y + headerRow);
    screen->background = BAR_BACKGROUND;
    screen->fillCells(x, row, width, 1);
    screen->foreground = BAR_TEXT;
    screen->drawText(static_cast<uint16_t>(static_cast<uint8_t>(x + 1) * Screen::CELL_WIDTH),
                     static_cast<uint16_t>(row * Screen::CELL_HEIGHT), shown);
}

void OSD_FileSelection::readDirectory()
{
    listingDrives = false;
    rows.clear();
    fs::path canonical;
    const bool resolved = resolveFolder(directory, canonical);
    // A folder that cannot be resolved keeps its ".." row: the way out.
    directory = resolved ? std::move(canonical) : unresolvedForm(directory);
    if (directory.parent_path() != directory)
        rows.push_back(std::make_unique<OSD_FileItem>("..", true));
    if (!resolved)
        return;

    std::vector<std::string> folders;
    std::vector<std::string> files;
    const std::string search = asciiLowered(searchText);
    std::error_code error;
    fs::directory_iterator entry(directory, error);
    const char* failure = error ? "cannot list the folder" : "cannot list all of the folder";
    for (; !error && entry != fs::directory_iterator(); entry.increment(error)) {
        std::error_code statusError;
        const fs::file_status status = entry->status(statusError);
        const std::string name = entry->path().filename().string();
        if (statusError) {
            // A dangling link leads nowhere: it is no entry to list.
            if (statusError != std::errc::no_such_file_or_directory)
                reportError("not listed, cannot read", entry->path(), statusError);
            continue;
        }
        if (fs::is_directory(status))
            folders.push_back(name);
        else if (fs::is_regular_file(status) && asciiLowered(extensionOf(name)) == kind->extension &&
                 (search.empty() || asciiLowered(name).find(search) != std::string::npos))
            files.push_back(name);
    }
    if (error)
        reportError(failure, directory, error);
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    for (std::string& name : folders)
        rows.push_back(std::make_unique<OSD_FileItem>(std::move(name), true));
    for (std::string& name : files)
        rows.push_back(std::make_unique<OSD_FileItem>(std::move(name), false));
}

void OSD_FileSelection::keepPositionInList()
{
    const int32_t count = rowCount();
    selected = std::clamp(selected, 0, std::max(0, count - 1));
    topRow = std::clamp(topRow, 0, std::max(0, count - visibleRows));
    if (selected < topRow)
        topRow = selected;
    else if (visibleRows > 0 && selected >= topRow + visibleRows)
        topRow = selected - visibleRows + 1;
}

void OSD_FileSelection::drawRow(bool highlighted)
{
    if (!hasRow(selected))
        return;
    const OSD_FileItem& row = item(selected);
    const auto screenRow = static_cast<uint8_t>(y + firstItemRow + selected - topRow);
    // A folder's name ends before the cell where "<DIR>" starts.
    const size_t room = row.isDirectory ? std::max(width, uint8_t{7}) - 7u : std::max(width, uint8_t{2}) - 2u;
    drawListRow(screenRow, row.name.substr(0, room), highlighted);
    if (row.isDirectory)
        screen->drawText(static_cast<uint16_t>(static_cast<uint8_t>(x + width - 6) * Screen::CELL_WIDTH),
                         static_cast<uint16_t>(screenRow * Screen::CELL_HEIGHT), DIRECTORY_MARK);
}

void OSD_FileSelection::showNewListing()
{
    selected = 0;
    topRow = 0;
    drawPathHeader();
    showKeyHelp();
    drawList();
    presentScreen();
}

void OSD_FileSelection::finishCommand()
{
    showKeyHelp();
    {
        const OsdDrawStep step;
        drawCounter();
    }
    presentScreen();
}

void OSD_FileSelection::onEnter()
{
    if (!hasRow(selected))
        return;
    const OSD_FileItem& row = item(selected);
    if (!row.isDirectory) {
        if (askBeforeReplacing && !mayWrite(directory / row.name) &&
            !confirmOnFile("Replace the file", row.name))
            return;
        chosen = rows[selected].get();
        kind->directory = directory;
        kind->selectedIndex = selected;
        kind->topRow = topRow;
        done = true;
        close();
        return;
    }
    fs::path canonical;
    if (!(row.name == ".." ? resolveParent(canonical) : resolveFolder(directory / row.name, canonical)))
        return;
    directory = std::move(canonical);
    readDirectory();
    showNewListing();
}

bool OSD_FileSelection::resolveParent(fs::path& canonical) const
{
    // The folder listed is canonical, or the absolute form of a missing one:
    // its parent is what ".." names, and the nearest folder above that
    // exists is the way out of one that has gone.
    fs::path folder = directory;
    std::error_code error;
    do {
        folder = folder.parent_path();
        canonical = fs::canonical(folder, error);
    } while (error && folder.parent_path() != folder);
    if (error)
        reportError("cannot open the folder", folder, error);
    return !error;
}

bool OSD_FileSelection::mayWrite(const fs::path& path) const
{
    if (std::find(agreedToWrite.begin(), agreedToWrite.end(), path) != agreedToWrite.end())
        return true;
    std::error_code error;
    return fs::symlink_status(path, error).type() == fs::file_type::not_found;
}

void OSD_FileSelection::onF3()
{
    std::string text = searchText;
    if (editInStatusRow("Search: ", SEARCH_LENGTH, searchText, text) && text != searchText) {
        searchText = text;
        readDirectory();
        showNewListing();
    }
    finishCommand();
}

void OSD_FileSelection::onF8()
{
    if (!hasRow(selected))
        return;
    const OSD_FileItem& row = item(selected);
    const fs::path path = directory / row.name;
    if (row.isDirectory || isFileInUse(path, filesInUse())) {
        showAlert({DELETE_REFUSED});
        return;
    }
    std::error_code error;
    const fs::file_type type = fs::symlink_status(path, error).type();
    if (type != fs::file_type::regular && type != fs::file_type::symlink) {
        showAlert({DELETE_REFUSED});
        return;
    }
    if (!confirmOnFile("Delete the file", row.name))
        return;
    // remove() unlinks the entry itself: a link goes, what it leads to stays.
    if (!fs::remove(path, error) || error) {
        showAlert({DELETE_REFUSED});
        return;
    }
    rows.erase(rows.begin() + selected);
    const int32_t count = rowCount();
    if (selected >= count)
        selected = std::max(0, count - 1);
    topRow = std::clamp(topRow, 0, std::max(0, count - visibleRows));
    drawList();
    presentScreen();
}

void OSD_FileSelection::onF9()
{
    rows.clear();
    for (const std::string& drive : listDrives())
        rows.push_back(std::make_unique<OSD_FileItem>(drive, true));
    listingDrives = true;
    selected = 0;
    topRow = 0;
    drawPathHeader();
    drawList();
    finishCommand();
}

void OSD_FileSelection::showAlert(const std::vector<std::string>& lines)
{
    OSD_AlertWindow alert(screen);
    alert.background = ALERT_BACKGROUND;
    alert.foreground = ALERT_TEXT;
    alert.lines = lines;
    screen->saveUnder(alert);
    alert.show();
    const OsdDrawStep step;
    screen->restoreUnder();
}

bool OSD_FileSelection::askYesNo(const std::vector<std::string>& lines)
{
    OSD_QuestionWindow question(screen);
    question.background = ALERT_BACKGROUND;
    question.foreground = ALERT_TEXT;
    question.lines = lines;
    screen->saveUnder(question);
    question.show();
    const OsdDrawStep step;
    screen->restoreUnder();
    return question.answeredYes();
}

bool OSD_FileSelection::confirmOnFile(const char* command, const std::string& name)
{
    return askYesNo({command, name.substr(0, QUESTION_NAME_LENGTH), "", "Are you sure?  (Y/N)"});
}

bool OSD_FileSelection::editInStatusRow(const std::string& prompt, uint8_t maxLength, const std::string& initial,
                                        std::string& out)
{
    const auto row = static_cast<uint8_t>(y + statusRow);
    {
        const OsdDrawStep step;
        screen->background = BAR_BACKGROUND;
        screen->foreground = BAR_TEXT;
        screen->drawTextCell(static_cast<uint8_t>(x + 1), row, prompt);
    }
    OSD_LineEditor editor(screen, static_cast<uint8_t>(x + 1 + prompt.size()), row, maxLength, initial,
                          FIELD_BACKGROUND, FIELD_TEXT);
    return editor.run(out) && !QUIT_REQUESTED;
}
