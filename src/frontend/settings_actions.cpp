// The machine settings and screenshot actions: a file chosen in a file
// selector, loaded into the machine or written from it, the outcome told in a
// notice. Settings that change the model, a ROM or the RAM size reset the
// machine, as the model, ROM and RAM dialogs do: no CPC program goes on
// with its firmware or its memory changed under it. Monitor settings alone
// take effect on the running program. Settings refused change nothing, and
// the notice says why; a CPC 464's settings eject the disks and say so.
// Both writers ask before they replace a file that exists, and replace it
// only once the new one is complete. A file not loaded or not saved is named
// on the console with the reason.
#include "frontend/actions.h"
#include "frontend/ejected_disks.h"
#include "frontend/file_choice.h"
#include "frontend/program.h"
#include "frontend/screenshot.h"
#include "frontend/startup_files.h"
#include "machine/machine.h"
#include "osd/file_selection.h"

#include <iostream>
#include <string>

void onLoadSettings()
{
    const std::string path = chooseFile("Select a CPC settings file", MACHINE_FILE_KIND, false);
    if (path.empty())
        return;
    ConfigProblem problem;
    ConfigChange change;
    if (!MACHINE->loadConfig(path, problem, change)) {
        reportNotLoaded(std::cerr, MACHINE_CONFIG_WHAT, path, problem.reason);
        showNotice("Not valid file: " + problem.brief);
        return;
    }
    if (change.hardwareChanged)
        MACHINE->reset();
    const std::string ejected = reportEjectedDisks(change, std::cerr);
    showNotice(ejected.empty() ? "Settings loaded" : "Settings loaded. " + ejected);
}

void onSaveCurrent()
{
    const std::string path = chooseFileToWrite("Select or create a file", MACHINE_FILE_KIND);
    if (path.empty())
        return;
    std::string problem;
    if (MACHINE->saveConfig(path, problem)) {
        showNotice("Settings saved");
        return;
    }
    reportNotSaved(std::cerr, MACHINE_CONFIG_WHAT, path, problem);
    showNotice("Settings not saved");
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
