/*
 * Owns the RAM pages and ROM images and keeps three per-quarter tables in step. pageMap holds the
 * RAM page each quarter writes, readMap holds the same pages with the enabled ROMs laid over
 * quarters 0 and 3, and watchedQuarter marks quarters whose base page writeWatcher watches. Every
 * change to the pages, the ROM enables or the selected upper ROM ends in refreshReadMap, which
 * rebuilds the other two tables from pageMap. Expansion RAM is added and freed in blocks of four
 * pages at the end of extraPages.
 */
#include "machine/memory.h"

#include "machine/whole_file.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

uint8_t* newPage() { return new uint8_t[Memory::PAGE_SIZE]; }

// RAM starts cleared, so a run does not depend on what the heap held.
uint8_t* newClearedPage() { return new uint8_t[Memory::PAGE_SIZE](); }

// Quarter contents of the RAM configurations: 0-3 name base pages B0-B3,
// 4-7 name expansion pages E0-E3 of the selected block.
constexpr uint8_t RAM_CONFIGS[8][4] = {
    {0, 1, 2, 3}, {0, 1, 2, 7}, {4, 5, 6, 7}, {0, 3, 2, 7},
    {0, 4, 2, 3}, {0, 5, 2, 3}, {0, 6, 2, 3}, {0, 7, 2, 3},
};

} // namespace

Memory::Memory()
{
    for (auto& page : basePages)
        page = newClearedPage();
    mapBasePages();
}

Memory::~Memory()
{
    for (auto* page : basePages)
        delete[] page;
    for (auto* page : extraPages)
        delete[] page;
    delete[] lowerRom;
    for (auto* rom : upperRoms)
        delete[] rom;
}

// Restores B0-B3 in order and redoes the ROM overlay and the watch flags.
void Memory::mapBasePages()
{
    std::copy(std::begin(basePages), std::end(basePages), pageMap);
    refreshReadMap();
}

void Memory::refreshReadMap()
{
    for (int q = 0; q < 4; ++q)
        readMap[q] = pageMap[q];
    // The ROMs replace only what reads see; writes to quarters 0 and 3 still reach the RAM in
    // pageMap.
    if (lowerRomEnabled && lowerRom)
        readMap[0] = lowerRom;
    if (upperRomEnabled && currentUpperRom)
        readMap[3] = currentUpperRom;
    refreshWatch();
}

void Memory::refreshWatch()
{
    for (int q = 0; q < 4; ++q) {
        // Only base pages can be watched. With bit 3 of watchedBasePages set, quarter 3 is watched
        // while it holds B3, and stops being watched once RAM config 1 maps E3 there.
        const auto* const page = std::find(std::begin(basePages), std::end(basePages), pageMap[q]);
        watchedQuarter[q] =
            writeWatcher && page != std::end(basePages) && (watchedBasePages >> (page - std::begin(basePages)) & 1);
    }
}

// writeWatcher is used without a check; watchedQuarter is true only while it is set.
void Memory::beforeWatchedWrite() { writeWatcher->catchUp(); }

void Memory::setLowerRomEnabled(bool enabled)
{
    lowerRomEnabled = enabled;
    refreshReadMap();
}

void Memory::setUpperRomEnabled(bool enabled)
{
    upperRomEnabled = enabled;
    refreshReadMap();
}

void Memory::setCurrentUpperRom(uint8_t* image)
{
    currentUpperRom = image;
    refreshReadMap();
}

bool Memory::loadLowerRom(const std::string& path)
{
    uint8_t* image = loadRomImage(path);
    if (!image)
        return false;
    delete[] lowerRom;
    lowerRom = image;
    lowerRomFile = path;
    refreshReadMap();
    return true;
}

// A block number at or beyond the count falls back to block 0. For example, block 1 with config 2
// uses extraPages 4 to 7 for the four quarters. With no expansion, the base mapping stays.
void Memory::setRamConfig(uint8_t block, uint8_t config)
{
    mapBasePages();
    if (expansionBlockCount == 0)
        return;
    const unsigned first = block < expansionBlockCount ? 4u * block : 0u;
    const uint8_t* layout = RAM_CONFIGS[config & 7];
    for (int q = 0; q < 4; ++q)
        pageMap[q] = layout[q] < 4 ? basePages[layout[q]] : extraPages[first + layout[q] - 4];
    refreshReadMap();
}

uint8_t Memory::addExpansionBlocks(uint8_t count)
{
    uint8_t added = 0;
    // Stops at MAX_EXPANSION_BLOCKS and returns how many blocks were actually added, which can be
    // fewer than asked.
    while (added < count && expansionBlockCount < MAX_EXPANSION_BLOCKS) {
        for (int i = 0; i < 4; ++i)
            extraPages[extraPageCount++] = newClearedPage();
        ++expansionBlockCount;
        ++added;
    }
    return added;
}

void Memory::releaseExpansion() { setExpansionBlocks(0); }

void Memory::setExpansionBlocks(uint8_t count)
{
    // Growing keeps the existing pages and their contents, and does not change the mapping.
    count = std::min(count, MAX_EXPANSION_BLOCKS);
    if (count > expansionBlockCount) {
        addExpansionBlocks(count - expansionBlockCount);
        return;
    }
    if (count == expansionBlockCount)
        return;
    // The base pages are mapped first, so no quarter is left pointing at an expansion page about
    // to be freed.
    mapBasePages();
    while (extraPageCount > 4 * count) {
        --extraPageCount;
        delete[] extraPages[extraPageCount];
        extraPages[extraPageCount] = nullptr;
    }
    expansionBlockCount = count;
}

void Memory::clearRam()
{
    for (auto* page : basePages)
        std::memset(page, 0, PAGE_SIZE);
    for (uint8_t i = 0; i < extraPageCount; ++i)
        std::memset(extraPages[i], 0, PAGE_SIZE);
}

uint8_t* loadRomImage(const std::string& path)
{
    std::string problem;
    return loadRomImage(path, problem);
}

uint8_t* loadRomImage(const std::string& path, std::string& problem)
{
    std::vector<uint8_t> bytes;
    std::error_code error;
    // A file shorter than a page is padded with zeros, e.g. 8192 bytes fill the start and the rest
    // is cleared.
    if (!readWholeFile(path, Memory::PAGE_SIZE, bytes, error)) {
        problem = readProblem(error, Memory::PAGE_SIZE);
        return nullptr;
    }
    if (bytes.empty()) {
        problem = "empty";
        return nullptr;
    }
    uint8_t* image = newPage();
    std::memcpy(image, bytes.data(), bytes.size());
    std::memset(image + bytes.size(), 0, Memory::PAGE_SIZE - bytes.size());
    return image;
}

bool setRomSlot(uint8_t*& image, std::string& fileName, const std::string& path)
{
    // The same name does nothing and returns false, even if the file changed on disk. A failed
    // load also returns false and leaves the slot as it was.
    if (path == fileName)
        return false;
    if (path.empty()) {
        delete[] image;
        image = nullptr;
        fileName.clear();
        return true;
    }
    uint8_t* loaded = loadRomImage(path);
    if (!loaded)
        return false;
    delete[] image;
    image = loaded;
    fileName = path;
    return true;
}
