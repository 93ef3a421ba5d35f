// The BASIC program actions: load a text file into memory, load the last one
// again, save the program in memory as a text file.
#include "basic/program_loader.h"
#include "basic/program_saver.h"
#include "frontend/actions.h"
#include "frontend/file_choice.h"
#include "frontend/program.h"

void onLoadProgram()
{
    const std::string path = chooseFile("Select a file", BASIC_FILE_KIND, false);
    if (!path.empty())
        showNotice(loadProgramFile(*MACHINE, path));
}

void onReloadProgram()
{
    const std::string notice = reloadProgramFile(*MACHINE);
    if (!notice.empty())
        showNotice(notice);
}

void onSaveProgram()
{
    const std::string path = chooseFileToWrite("Select or create a file", BASIC_FILE_KIND);
    if (!path.empty())
        showNotice(saveProgramFile(*MACHINE, path));
}
