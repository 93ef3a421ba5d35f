// Choosing a file in an action's file selector as a user does: the kind's
// folder pointed at a test folder, the keys pushed before the hot key.
#pragma once

#include "osd/file_kind.h"
#include "support/file_kind_folder.h"
#include "support/temp_folder.h"
#include "support/window_script.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <string>

// A folder of the running test's own that the kind's selectors list, from
// their first row, for the life of the object (the kind is put back as it
// was afterwards), with a watchdog that ends a selector left waiting.
class SelectorFolder {
public:
    const std::string path;

    explicit SelectorFolder(FileKind& kind)
        : path(makeTempFolder(::testing::UnitTest::GetInstance()->current_test_info()->name())), folder(kind, path)
    {
    }

private:
    FileKindFolder folder;
    // Long enough for a booted machine to run a while under the sanitizers.
    Watchdog watchdog{std::chrono::seconds(60)};
};

// Return on the file row at index (0 the first file) of a selector over a
// folder without sub-folders, whose first row is "..".
inline void pushChooseFile(int index)
{
    pushKey(SDLK_HOME);
    pushKeyTimes(SDLK_DOWN, index + 1);
    pushKey(SDLK_RETURN);
}

// F2 in the selector with the name typed: creates the file, or, for a disk,
// asks for the format, where Return takes the first (the data format).
inline void pushNewFile(const std::string& name, bool disk = false)
{
    pushKey(SDLK_F2);
    pushTyped(name);
    pushKey(SDLK_RETURN);
    if (disk)
        pushKey(SDLK_RETURN);
    pushKey(SDLK_RETURN);
}
