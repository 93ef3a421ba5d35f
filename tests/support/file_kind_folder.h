// Points a program-wide FileKind at a test's folder, from its first row, so
// that the action's file selector lists that folder; the kind is put back as
// it was when the object goes.
#pragma once

#include "osd/file_kind.h"

#include <string>

class FileKindFolder {
public:
    FileKindFolder(FileKind& kind, const std::string& folder) : kind(kind), saved(kind)
    {
        kind.directory = folder;
        kind.selectedIndex = 0;
        kind.topRow = 0;
    }
    ~FileKindFolder() { kind = saved; }
    FileKindFolder(const FileKindFolder&) = delete;
    FileKindFolder& operator=(const FileKindFolder&) = delete;

private:
    FileKind& kind;
    FileKind saved;
};
