/*
 * Maps an OS ROM file name to its language and a model with a language to its index in ROM_SETS,
 * following that table's order.
 */
#include "machine/rom_set.h"

#include "machine/string_utils.h"

namespace {

constexpr uint8_t CPC664_SET = 4;
constexpr uint8_t CPC6128_FIRST_SET = 5;

} // namespace

uint8_t romFileLanguage(const std::string& file)
{
    const std::string lowered = asciiLowered(file);
    // The first suffix found anywhere in the lowered name wins, so "OS_6128_FR.ROM" gives 3.
    for (uint8_t language = 0; language < ROM_LANGUAGE_COUNT; ++language)
        if (lowered.find(ROM_LANGUAGES[language].suffix) != std::string::npos)
            return language;
    return ROM_LANGUAGE_COUNT;
}

uint8_t romSetIndex(uint8_t model, uint8_t language)
{
    switch (model) {
    case CPC464:
        return language;
    case CPC664:
        return CPC664_SET;
    default:
        // Any model other than these two counts as a 6128: French (3) gives 5 + 3 = 8.
        return static_cast<uint8_t>(CPC6128_FIRST_SET + language);
    }
}
