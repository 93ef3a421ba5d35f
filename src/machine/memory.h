// The CPC address space: 64 KB seen as four 16 KB quarters.
//
// Each quarter shows one 16 KB RAM page through the page map. For reads the
// lower ROM (the OS) may cover quarter 0 and the selected upper ROM quarter
// 3; writes always land in the RAM under them. The base 64 KB is four fixed
// pages; expansion RAM comes in 64 KB blocks of four pages, which the Gate
// Array's RAM configurations 0-7 map into the quarters (at most 8 blocks).
// The video fetch reads the base pages directly and never sees ROM.
//
// Base pages may be watched: a write to a quarter that shows one first tells
// the watcher, so that video drawing behind the CPU catches up before the
// memory it shows changes.
#pragma once

#include "machine/io_device.h"

#include <cstdint>
#include <string>

class Memory {
public:
    static constexpr uint32_t PAGE_SIZE = 16384;
    static constexpr uint8_t MAX_EXPANSION_BLOCKS = 8;
    static constexpr uint8_t MAX_EXTRA_PAGES = MAX_EXPANSION_BLOCKS * 4;
    static constexpr uint8_t UPPER_ROM_SLOTS = 32;

    uint8_t extraPageCount = 0;
    uint8_t expansionBlockCount = 0;
    uint8_t* basePages[4] = {};
    uint8_t* extraPages[MAX_EXTRA_PAGES] = {};
    uint8_t* pageMap[4] = {};
    uint8_t* lowerRom = nullptr;
    uint8_t* currentUpperRom = nullptr;
    uint8_t* upperRoms[UPPER_ROM_SLOTS] = {};
    std::string lowerRomFile;
    std::string upperRomFiles[UPPER_ROM_SLOTS];
    bool upperRomEnabled = false;
    bool lowerRomEnabled = true;
    // What reads see in each quarter: the page map with the enabled ROMs laid
    // over it. Rebuilt whenever the map, an enable or the current upper ROM changes.
    const uint8_t* readMap[4] = {};

    Memory();
    ~Memory();
    Memory(const Memory&) = delete;
    Memory& operator=(const Memory&) = delete;

    void read(uint16_t address, uint8_t& value) const { value = readMap[address >> 14][address & 0x3FFF]; }

    void write(uint16_t address, uint8_t value)
    {
        if (watchedQuarter[address >> 14]) [[unlikely]]
            beforeWatchedWrite();
        pageMap[address >> 14][address & 0x3FFF] = value;
    }

    // Watches the base pages of the mask (bit n for page n) for writes.
    void watchBasePages(uint8_t pages)
    {
        if (pages != watchedBasePages) {
            watchedBasePages = pages;
            refreshWatch();
        }
    }
    IDeferredTime* writeWatcher = nullptr;

    void setLowerRomEnabled(bool enabled);
    void setUpperRomEnabled(bool enabled);
    void setCurrentUpperRom(uint8_t* image);
    // Call after changing the ROM images or the page map directly.
    void refreshReadMap();

    // Takes the file as the lower ROM once it has been read whole into an
    // image of its own; false, with the lower ROM and its name as they were,
    // when the file is not a ROM image. The file already loaded is read again.
    bool loadLowerRom(const std::string& path);

    void setRamConfig(uint8_t block, uint8_t config);
    void mapBasePages();
    // Blocks beyond the limit of 8 are not added; returns how many were.
    // New blocks are cleared.
    uint8_t addExpansionBlocks(uint8_t count);
    void releaseExpansion();
    void setExpansionBlocks(uint8_t count);
    // Zeroes every base and expansion page.
    void clearRam();

private:
    uint8_t watchedBasePages = 0;
    // Whether each quarter shows a watched page.
    bool watchedQuarter[4] = {};

    void refreshWatch();
    [[gnu::cold, gnu::noinline]] void beforeWatchedWrite();
};

// A ROM image file is a regular file of 1 to 16,384 bytes, read whole
// before any image changes. A new 16 KB image holding the file, a short
// file's tail zero, or null when it is not a ROM image; the second form says
// why ("empty", "larger than 16 KB", NO_SUCH_FILE...).
uint8_t* loadRomImage(const std::string& path);
uint8_t* loadRomImage(const std::string& path, std::string& problem);
// Points one ROM slot at a file; true when the slot's content changed. An
// empty path empties the slot; a file that is not a ROM image, like the
// slot's own file, leaves the slot as it is.
bool setRomSlot(uint8_t*& image, std::string& fileName, const std::string& path);
