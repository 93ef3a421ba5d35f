// The file an action asks the user for, picked in the file selector over one
// kind of file. The selector is left on the picture when it closes: the
// Monitor's next frames paint over it.
#pragma once

#include "osd/file_kind.h"

#include <string>

// The path of the file chosen with Return; "" after Escape or a quit
// request, when the action does nothing. allowNew lets F2 create a file.
std::string chooseFile(const std::string& title, FileKind& kind, bool allowNew);

// As chooseFile with new files allowed, for an action that writes over the
// file chosen: Return on a file that exists asks first whether to replace
// it, unless F2 made it (or was told to overwrite it) in this selector.
std::string chooseFileToWrite(const std::string& title, FileKind& kind);
