// The dialogs that change the machine: model and ROM set, RAM size, pokes,
// upper and lower ROMs.
//
// The model, RAM, upper-ROM and lower-ROM dialogs save what lies under their
// window and put it back when it closes; the poke list leaves its drawing for
// the Monitor's next frames to paint over. Nothing is applied after Escape or
// a quit request.
//
// Every change goes through the machine's one configuration routine, which
// ejects the disks of a CPC 464 chosen, and says so. An upper ROM file that
// does not load, or a disc ROM for a CPC 464 (which has no disk drive for
// it), leaves its slot as it was, and the machine is reset all the same; the
// console and the notice name the slot and the file. A lower ROM file that
// does not load leaves the OS in place and is named on the console.
#include "frontend/actions.h"
#include "frontend/ejected_disks.h"
#include "frontend/key_actions.h"
#include "frontend/program.h"
#include "frontend/startup_files.h"
#include "machine/machine.h"
#include "machine/string_utils.h"
#include "osd/file_selection.h"
#include "osd/little_select.h"
#include "osd/poke_selection.h"
#include "osd/upper_rom_selection.h"

#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace {

constexpr uint8_t POKE_ROWS = 16;
constexpr unsigned KB_PER_BLOCK = 64;
constexpr const char* ROM_IMAGE_WHAT = "ROM image";

// The language the lower ROM's file name tells, as " English", or "".
std::string lowerRomLanguage(const Memory& memory)
{
    const uint8_t language = romFileLanguage(memory.lowerRomFile);
    if (language >= ROM_LANGUAGE_COUNT)
        return "";
    std::string text = " ";
    text += ROM_LANGUAGES[language].name;
    return text;
}

// Total RAM with the given expansion blocks, as " 128 KB".
std::string ramSizeText(unsigned blocks)
{
    std::string kb = std::to_string((blocks + 1) * KB_PER_BLOCK);
    if (kb.size() < 4)
        kb.insert(0, 4 - kb.size(), ' ');
    return kb + " KB";
}

// The value of the row picked with Return, or -1.
int32_t chosenValue(const OSD_Selection& list)
{
    const auto* row = static_cast<const OSD_IntStringOption*>(list.chosen);
    return row ? row->value : -1;
}

// The ROM image for an upper slot of the machine; none, with the reason,
// when the file is not one or is a disc ROM the machine has no drive for.
std::optional<RomImage> readUpperRom(const Machine& machine, const std::string& path, std::string& problem)
{
    std::optional<RomImage> rom = readRom(path, problem);
    if (rom && !hasDiskInterface(machine.model) && isDiscRom(rom->bytes.get())) {
        problem = "a disc ROM, and ";
        problem += NO_DISK_DRIVE;
        return std::nullopt;
    }
    return rom;
}

} // namespace

void onCpcModel()
{
    OSD_SimpleSelect list(SCREEN);
    list.title = "Select a CPC model";
    for (uint8_t i = 0; i < ROM_SET_COUNT; ++i)
        list.addOption(i, std::string(ROM_SETS[i].name));
    list.setStatus(std::string(" Current: ") + MODEL_NAMES[MACHINE->model] + lowerRomLanguage(MACHINE->memory));
    showOverPicture(list);
    if (const int32_t set = chosenValue(list); set >= 0) {
        ConfigChange change;
        MACHINE->selectRomSet(static_cast<uint8_t>(set), change);
        MACHINE->reset();
        if (const std::string ejected = reportEjectedDisks(change, std::cerr); !ejected.empty())
            showNotice(ejected);
    }
}

// The model's own size first (64 KB, the 6128's 128 KB), then every size the
// expansion holds above it.
void onRamSize()
{
    OSD_SimpleSelect list(SCREEN);
    list.title = "Select RAM size";
    for (uint8_t blocks = builtInExpansionBlocks(MACHINE->model); blocks <= Memory::MAX_EXPANSION_BLOCKS; ++blocks)
        list.addOption(blocks, ramSizeText(blocks));
    list.setStatus(" Current: " + std::to_string((MACHINE->memory.expansionBlockCount + 1u) * KB_PER_BLOCK) + " KB");
    showOverPicture(list);
    const int32_t blocks = chosenValue(list);
    if (blocks >= 0 && blocks != MACHINE->memory.expansionBlockCount) {
        MachineConfig config;
        config.expansionBlocks = static_cast<uint8_t>(blocks);
        MACHINE->applyConfig(std::move(config));
        MACHINE->reset();
    }
}

void onInsertPokes()
{
    OSD_PokeSelection list(SCREEN);
    list.title = "Pokes";
    for (uint8_t number = 1; number <= POKE_ROWS; ++number)
        list.rows.push_back(std::make_unique<OSD_PokeItem>(number));
    list.width = 40;
    list.height = 19;
    list.hasHeader = true;
    list.headerRow = 1;
    list.header = "     Address : Value";
    list.firstItemRow = 2;
    list.visibleRows = POKE_ROWS;
    list.hasStatus = true;
    list.statusRow = 18;
    list.status = " ENTER Modify | F8 Remove | F10 Accept";
    list.show();
    if (!list.result())
        return;
    for (const auto& row : list.rows)
        if (const auto& poke = static_cast<const OSD_PokeItem&>(*row); !poke.empty)
            MACHINE->memory.write(poke.address, poke.value);
}

void onSelectUpperRoms()
{
    Memory& memory = MACHINE->memory;
    OSD_UpperRomSelection list(SCREEN);
    list.title = "Change Upper ROMs";
    for (uint8_t slot = 0; slot < Memory::UPPER_ROM_SLOTS; ++slot)
        list.rows.push_back(
            std::make_unique<OSD_UpperRomItem>(slot, memory.upperRomFiles[slot], memory.upperRoms[slot] != nullptr));
    list.width = 50;
    list.height = 18;
    list.firstItemRow = 1;
    list.visibleRows = 16;
    list.hasStatus = true;
    list.statusRow = 17;
    showOverPicture(list);
    if (!list.result())
        return;
    MachineConfig config;
    std::vector<std::string> refused;
    for (uint8_t slot = 0; slot < Memory::UPPER_ROM_SLOTS; ++slot) {
        const std::string& file = static_cast<const OSD_UpperRomItem&>(*list.rows[slot]).fileName;
        if (file == memory.upperRomFiles[slot])
            continue;
        std::string problem;
        config.upperRoms[slot] = file.empty() ? RomImage{} : readUpperRom(*MACHINE, file, problem);
        if (!config.upperRoms[slot]) {
            const std::string name = "slot " + std::to_string(slot);
            reportNotLoaded(std::cerr, ROM_IMAGE_WHAT, file, "upper ROM " + name + ": " + problem);
            refused.push_back(name + ": " + std::filesystem::path(file).filename().string());
        }
    }
    MACHINE->applyConfig(std::move(config));
    MACHINE->reset();
    if (!refused.empty())
        showNotice("Not valid file in " + joined(refused, ", "));
}

// The chosen file replaces the lower ROM only once it has been read whole:
// a file that does not load leaves the OS in place and the machine running.
void onSelectLowerRom()
{
    OSD_FileSelection selector("Select a Lower ROM image", SCREEN, ROM_FILE_KIND);
    resizeSelector(selector, 44, 23);
    showOverPicture(selector);
    const std::string path = chosenFile(selector);
    if (path.empty())
        return;
    MachineConfig config;
    std::string problem;
    config.lowerRom = readRom(path, problem);
    if (!config.lowerRom) {
        reportNotLoaded(std::cerr, ROM_IMAGE_WHAT, path, "lower ROM: " + problem);
        showNotice("Not valid file");
        return;
    }
    MACHINE->applyConfig(std::move(config));
    MACHINE->reset();
}
