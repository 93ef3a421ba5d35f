// The ROM sets: which firmware a model boots.
//
// A set names the OS ROM (the lower ROM), the BASIC ROM (upper slot 0) and,
// for the models with a disk interface, the disc ROM (upper slot 7), as file
// names inside the ROM folder. The CPC 464 sets have no disc ROM. The CPC
// 464 and 6128 come in four languages, told by the end of the OS ROM's file
// name; the CPC 664 in English only.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

enum : uint8_t { CPC464 = 0, CPC664 = 1, CPC6128 = 2 };
// The models as messages name them.
inline constexpr std::string_view CPC_MODEL_NAMES[] = {"CPC 464", "CPC 664", "CPC 6128"};

// The CPC 664 and 6128 have a disk controller and drives; the 464 has none.
constexpr bool hasDiskInterface(int32_t model) { return model != CPC464; }
// The 64 KB expansion blocks a model has of its own: the 6128's second 64 KB.
constexpr uint8_t builtInExpansionBlocks(int32_t model) { return model == CPC6128 ? 1 : 0; }

struct RomSet {
    uint8_t model;
    std::string_view name;
    std::string_view osRom;
    std::string_view basicRom;
    std::string_view discRom;
};

inline constexpr RomSet ROM_SETS[] = {
    {CPC464, "CPC464 English", "OS_464_UK.rom", "BASIC_464_UK.rom", ""},
    {CPC464, "CPC464 Spanish", "OS_464_ES.rom", "BASIC_464_UK.rom", ""},
    {CPC464, "CPC464 Danish", "OS_464_DK.rom", "BASIC_464_UK.rom", ""},
    {CPC464, "CPC464 French", "OS_464_FR.rom", "BASIC_464_UK.rom", ""},
    {CPC664, "CPC664 English", "OS_664_UK.rom", "BASIC_664_UK.rom", "AMSDOS.rom"},
    {CPC6128, "CPC6128 English", "OS_6128_UK.rom", "BASIC_6128_UK.rom", "AMSDOS.rom"},
    {CPC6128, "CPC6128 Spanish", "OS_6128_ES.rom", "BASIC_6128_ES.rom", "AMSDOS.rom"},
    {CPC6128, "CPC6128 Danish", "OS_6128_DK.rom", "BASIC_6128_DK.rom", "AMSDOS.rom"},
    {CPC6128, "CPC6128 French", "OS_6128_FR.rom", "BASIC_6128_FR.rom", "AMSDOS.rom"},
};

inline constexpr uint8_t ROM_SET_COUNT = sizeof(ROM_SETS) / sizeof(ROM_SETS[0]);
// The set the start-up falls back to.
inline constexpr uint8_t DEFAULT_ROM_SET = 5;
// Upper slots of the set's BASIC and disc ROMs.
inline constexpr uint8_t BASIC_ROM_SLOT = 0;
inline constexpr uint8_t DISC_ROM_SLOT = 7;

// In the order of the 464 and 6128 sets.
enum : uint8_t { ENGLISH = 0, SPANISH = 1, DANISH = 2, FRENCH = 3 };

struct RomLanguage {
    // How an OS ROM's file name of the language ends, in any case.
    std::string_view suffix;
    std::string_view name;
};

inline constexpr RomLanguage ROM_LANGUAGES[] = {
    {"_uk.rom", "English"},
    {"_es.rom", "Spanish"},
    {"_dk.rom", "Danish"},
    {"_fr.rom", "French"},
};
inline constexpr uint8_t ROM_LANGUAGE_COUNT = sizeof(ROM_LANGUAGES) / sizeof(ROM_LANGUAGES[0]);

// The language an OS ROM's file name tells, or ROM_LANGUAGE_COUNT for a
// name that tells none.
uint8_t romFileLanguage(const std::string& file);
// The set of the model in the language (0 to 3); the CPC 664 has English only.
uint8_t romSetIndex(uint8_t model, uint8_t language);
