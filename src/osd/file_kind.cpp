/*
 * Defines one record per file kind for the run; the lower and upper ROM records share folder and
 * extension but stay apart.
 */
#include "osd/file_kind.h"

FileKind ROM_FILE_KIND{"roms", ".rom"};
FileKind DISK_FILE_KIND{"disks", ".dsk"};
FileKind TAPE_FILE_KIND{"tapes", ".cdt"};
FileKind SNAPSHOT_FILE_KIND{"snapshots", ".sna"};
FileKind MACHINE_FILE_KIND{"machines", ".cpc"};
FileKind SCREENSHOT_FILE_KIND{"screenshots", ".png"};
FileKind BASIC_FILE_KIND{"bas", ".bas"};
FileKind UPPER_ROM_FILE_KIND{"roms", ".rom"};
