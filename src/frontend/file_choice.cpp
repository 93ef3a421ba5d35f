#include "frontend/file_choice.h"

#include "frontend/program.h"
#include "osd/file_selection.h"

std::string chooseFile(const std::string& title, FileKind& kind, bool allowNew)
{
    OSD_FileSelection selector(title, SCREEN, kind);
    selector.allowNew = allowNew;
    selector.show();
    return chosenFile(selector);
}
