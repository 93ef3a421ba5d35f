// The BASIC program actions that need no file selector.
#include "basic/program_loader.h"
#include "frontend/actions.h"
#include "frontend/program.h"

void onReloadProgram()
{
    const std::string notice = reloadProgramFile(*MACHINE);
    if (!notice.empty())
        showNotice(notice);
}
