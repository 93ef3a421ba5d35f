// The machine settings and screenshot actions: a file chosen in a file
// selector, loaded into the machine or written from it, the outcome told in a
// notice. Loading does not reset the machine: the emulated program goes on
// with the loaded model, ROMs, RAM size and monitor settings. Both writers
// ask before they replace a file that exists, and replace it only once the
// new one is complete.
#include "frontend/actions.h"
#include "frontend/file_choice.h"
#include "frontend/program.h"
#include "frontend/screenshot.h"
#include "machine/machine.h"
#include "osd/file_selection.h"

void onLoadSettings()
{
    if (const std::string path = chooseFile("Select a CPC settings file", MACHINE_FILE_KIND, false); !path.empty())
        showNotice(MACHINE->loadConfig(path) ? "Settings loaded" : "Not valid file");
}

void onSaveCurrent()
{
    if (const std::string path = chooseFileToWrite("Select or create a file", MACHINE_FILE_KIND); !path.empty())
        showNotice(MACHINE->saveConfig(path) ? "Settings saved" : "Settings not saved");
}

// The selector is put away before the picture is written, so it is not in it.
void onSaveScreenshot()
{
    OSD_FileSelection selector("Select or create a file", SCREEN, SCREENSHOT_FILE_KIND);
    selector.allowNew = true;
    selector.askBeforeReplacing = true;
    showOverPicture(selector);
    if (const std::string path = chosenFile(selector); !path.empty())
        showNotice(saveScreenshot(*SCREEN, path));
}
