// A file chosen in an action's file selector that the action does not load
// or cannot write, and how it comes to be so: as it was made (of another
// kind, or without write permission, which holds even for root), changed by
// another program once the selector has listed it (gone, or a folder put in
// its place), or written onto a full disk.
//
//   const std::string told = consoleOfRefusal(c, path, [&] {
//       pressHotKeyStaged(key, altGr, chooseRefusedFile(c, path, writing));
//   });
#pragma once

#include "support/staged_script.h"

#include <functional>
#include <string>

enum class Refusal { asMade, readOnly, goneAfterListing, folderAfterListing, fullDisk };

struct RefusedFile {
    const char* what;
    Refusal refusal;
    // What the file holds when the selector lists it.
    std::string content;
    // What the console gives as the reason, after the path.
    std::string reason;
};

// The selector's script: Return on its first file row, the file at path
// changed as the case says once the folder has been listed; for a selector
// that writes, Y when it asks whether to replace the file there.
ScriptStages chooseRefusedFile(const RefusedFile& refused, const std::string& path, bool writing);

// Makes the case's file at path (in place of whatever an earlier case left),
// runs the action with press, on a full disk for a fullDisk case, and
// returns what it wrote on standard error meanwhile.
std::string consoleOfRefusal(const RefusedFile& refused, const std::string& path, const std::function<void()>& press);
