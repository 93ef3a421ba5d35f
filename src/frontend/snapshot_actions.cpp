// Load and Save of SNA snapshots, over the snapshot selector.
#include "frontend/actions.h"
#include "frontend/file_choice.h"
#include "frontend/program.h"
#include "frontend/snapshot.h"

void onLoadSnapshot()
{
    // An empty path, as from a cancelled dialog, shows no notice and changes nothing.
    const std::string path = chooseFile("Select a snapshot file", SNAPSHOT_FILE_KIND, false);
    if (!path.empty())
        showNotice(loadSnapshotNotice(*MACHINE, path));
}

void onSaveSnapshot()
{
    // The same for saving, through a dialog that also takes a new file name.
    const std::string path = chooseFileToWrite("Select or create a file", SNAPSHOT_FILE_KIND);
    if (!path.empty())
        showNotice(saveSnapshotNotice(*MACHINE, path));
}
