/*
 * Opens one file selector over the given kind on the Screen and returns what chosenFile reads from
 * it; the two entry points differ only in the two flags they set.
 */
#include "frontend/file_choice.h"

#include "frontend/program.h"
#include "osd/file_selection.h"

namespace {

std::string choose(const std::string& title, FileKind& kind, bool allowNew, bool askBeforeReplacing)
{
    OSD_FileSelection selector(title, SCREEN, kind);
    selector.allowNew = allowNew;
    selector.askBeforeReplacing = askBeforeReplacing;
    // The flags must be set before show, because the selector is running by then; chosenFile reads
    // the result once show has returned.
    selector.show();
    return chosenFile(selector);
}

} // namespace

std::string chooseFile(const std::string& title, FileKind& kind, bool allowNew)
{
    return choose(title, kind, allowNew, false);
}

std::string chooseFileToWrite(const std::string& title, FileKind& kind) { return choose(title, kind, true, true); }
