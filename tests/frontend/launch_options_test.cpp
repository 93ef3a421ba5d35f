/*
 * Tests parseLaunchOptions on argument lists through a helper that builds argv and captures the
 * text written to out and err. Table-driven cases cover how model, language and config options
 * choose the ROM set, how -m reads a page count, and how -b splits a file from a hexadecimal
 * address. Further tests cover value options, unknown arguments and --help. In these cases the
 * first model or config option is taken and any later one is reported as unknown. Parsing goes on
 * after an error and stops only for help.
 */
#include "frontend/launch_options.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace {

// run starts true but is always overwritten by parse with the parser's return value.
struct Parsed {
    LaunchOptions options;
    bool run = true;
    std::string out;
    std::string err;
};

// Takes the list by value so it can put the program name first and hand out writable pointers into
// its own strings. No string is added after the pointers are taken, so they stay valid for the
// call.
Parsed parse(std::vector<std::string> arguments)
{
    arguments.insert(arguments.begin(), "zarvo");
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    // argv ends with a null pointer as in main, and argc excludes it.
    argv.push_back(nullptr);
    Parsed parsed;
    std::ostringstream out, err;
    parsed.run = parseLaunchOptions(static_cast<int>(arguments.size()), argv.data(), parsed.options, out, err);
    parsed.out = out.str();
    parsed.err = err.str();
    return parsed;
}

struct ModelCase {
    std::vector<std::string> arguments;
    const char* romSetName; // empty: no model given
    const char* err;
};

// From these cases: -l matches letter case loosely ("FR" gives French), works before or after the
// model, and keeps English with -664. Once a language is accepted, a later -l and its value are
// unknown, but an unrecognised one ("xx") leaves room for a later -l. A model after -c, or -c
// after a model, is reported together with any value.
const ModelCase MODEL_CASES[] = {
    {{"-6128"}, "CPC6128 English", ""},
    {{"-464", "-6128"}, "CPC464 English", "Unknown argument: -6128\n"},
    {{"-6128", "-l", "FR"}, "CPC6128 French", ""},
    {{"-l", "da", "-464"}, "CPC464 Danish", ""},
    {{"-664", "-l", "es"}, "CPC664 English", ""},
    {{"-464", "-l", "es", "-l", "fr"}, "CPC464 Spanish", "Unknown argument: -l\nUnknown argument: fr\n"},
    {{"-6128", "-l", "xx", "-l", "da"}, "CPC6128 Danish", ""},
    {{"-l", "fr"}, "", ""},
    {{"-c", "my.cpc", "-464"}, "", "Unknown argument: -464\n"},
    {{"-464", "-c", "my.cpc"}, "CPC464 English", "Unknown argument: -c\nUnknown argument: my.cpc\n"},
};

struct MemoryCase {
    const char* argument;
    int16_t blocks;
    const char* err;
};

// From these cases: leading space and a plus sign are accepted and trailing text is ignored ("
// +7x" gives 7); 40 is kept unclamped. Text with no number, overflow and empty text give -1, the
// value when -m is absent, and "-3" gives 0. No case writes an error.
const MemoryCase MEMORY_CASES[] = {
    {"2", 2, ""},    {" +7x", 7, ""},          {"31", 31, ""}, {"40", 40, ""},
    {"abc", -1, ""}, {"99999999999", -1, ""}, {"-3", 0, ""},  {"", -1, ""},
};

struct BinaryCase {
    const char* argument;
    const char* file;
    uint16_t address;
    const char* refusal; // empty: accepted
};

// From these cases: the file is the text before the first colon, so "a:b:4000" names file a and
// "c:\\x.bin:FFFF" names c. The address is hexadecimal with an optional 0x or 0X prefix and
// leading whitespace or plus. Trailing characters, an empty or bare prefix, a second prefix and a
// decimal point are refused as not hexadecimal. Values over FFFF and negative ones are refused as
// above FFFF, and a missing colon as no address.
const BinaryCase BINARY_CASES[] = {
    {"game.bin:C000", "game.bin", 0xC000, ""},
    {"f: 0x4000", "f", 0x4000, ""},
    {"f:\t+0X4000", "f", 0x4000, ""},
    {"f:0", "f", 0, ""},
    {"f:FFFF", "f", 0xFFFF, ""},
    {"a:b:4000", "a", 0, "File for -b not loaded: a (no hexadecimal address)\n"},
    {"f:4000zz", "f", 0, "File for -b not loaded: f (no hexadecimal address)\n"},
    {"f:0x", "f", 0, "File for -b not loaded: f (no hexadecimal address)\n"},
    {"f:0xZZ", "f", 0, "File for -b not loaded: f (no hexadecimal address)\n"},
    {"f:4000 ", "f", 0, "File for -b not loaded: f (no hexadecimal address)\n"},
    {"f:12.5", "f", 0, "File for -b not loaded: f (no hexadecimal address)\n"},
    {"f:0x0x10", "f", 0, "File for -b not loaded: f (no hexadecimal address)\n"},
    {"f:FFFFFFFFF0", "f", 0, "File for -b not loaded: f (address above FFFF)\n"},
    {"x:12345", "x", 0, "File for -b not loaded: x (address above FFFF)\n"},
    {"f:100000000", "f", 0, "File for -b not loaded: f (address above FFFF)\n"},
    {"f:-1", "f", 0, "File for -b not loaded: f (address above FFFF)\n"},
    {"c:\\x.bin:FFFF", "c", 0, "File for -b not loaded: c (no hexadecimal address)\n"},
    {"game.bin", "game.bin", 0, "File for -b not loaded: game.bin (no address)\n"},
    {"game.bin:zz", "game.bin", 0, "File for -b not loaded: game.bin (no hexadecimal address)\n"},
    {"game.bin:", "game.bin", 0, "File for -b not loaded: game.bin (no hexadecimal address)\n"},
    {"", "", 0, "File for -b not loaded:  (no address)\n"},
};

} // namespace

TEST(LaunchOptions, ModelLanguageAndConfigOptionsChooseTheRomSet)
{
    for (const ModelCase& model : MODEL_CASES) {
        SCOPED_TRACE(model.arguments[0] + " ...");
        const Parsed parsed = parse(model.arguments);
        // A model counts as given exactly when the case names a ROM set, so the name is compared
        // only then.
        EXPECT_EQ(parsed.options.modelGiven, *model.romSetName != '\0');
        if (parsed.options.modelGiven) {
            EXPECT_EQ(parsed.options.romSet.name, model.romSetName);
        }
        EXPECT_EQ(parsed.err, model.err);
    }
    // -c is taken only when it comes first; after a model it is reported and the config file stays
    // empty.
    EXPECT_EQ(parse({"-c", "my.cpc", "-464"}).options.configFile, "my.cpc");
    EXPECT_EQ(parse({"-464", "-c", "my.cpc"}).options.configFile, "");
}

TEST(LaunchOptions, MemoryPagesAreReadAsADecimalNumberAndClampedOnlyAtStartUp)
{
    for (const MemoryCase& memory : MEMORY_CASES) {
        SCOPED_TRACE(memory.argument);
        const Parsed parsed = parse({"-m", memory.argument});
        EXPECT_EQ(parsed.options.extraMemoryBlocks, memory.blocks);
        EXPECT_EQ(parsed.err, memory.err);
    }
}

TEST(LaunchOptions, BinaryLoadsTakeAFileAndAnAddressUpToFFFFAndRefusalsNameTheFile)
{
    // The same general line follows each case's refusal text on err.
    const std::string error = "Invalid argument for -b, use from 0000 to FFFF. Example: -b file.bin:4000\n";
    for (const BinaryCase& binary : BINARY_CASES) {
        SCOPED_TRACE(binary.argument);
        const bool valid = *binary.refusal == '\0';
        const Parsed parsed = parse({"-b", binary.argument});
        EXPECT_EQ(parsed.err, valid ? "" : binary.refusal + error);
        // Stops here on a wrong count so that binaries[0] is never read from an empty list.
        ASSERT_EQ(parsed.options.binaries.size(), valid ? 1u : 0u);
        if (valid) {
            EXPECT_EQ(parsed.options.binaries[0].file, binary.file);
            EXPECT_EQ(parsed.options.binaries[0].address, binary.address);
        }
    }
    // The refused "bad" is dropped and the two valid loads keep their order.
    const Parsed twice = parse({"-b", "one:4000", "-b", "bad", "-b", "two:FFFF"});
    ASSERT_EQ(twice.options.binaries.size(), 2u);
    EXPECT_EQ(twice.options.binaries[0].file, "one");
    EXPECT_EQ(twice.options.binaries[1].address, 0xFFFF);
}

TEST(LaunchOptions, ValueOptionsTakeTheNextArgumentAndTheLastWins)
{
    // -da given twice keeps the last disk; the final -t has no value and leaves tape empty without
    // an error. -p appends a carriage return ("cat" becomes "cat\r"), and -sl takes no value.
    const Parsed parsed = parse({"-da", "a.dsk", "-db", "b.dsk", "-t", "t.cdt", "-s", "s.sna", "-mo", "green",
                                 "-sl", "-p", "cat", "-da", "c.dsk", "-t"});
    EXPECT_TRUE(parsed.run);
    EXPECT_EQ(parsed.options.diskA, "c.dsk");
    EXPECT_EQ(parsed.options.diskB, "b.dsk");
    EXPECT_EQ(parsed.options.tape, "");
    EXPECT_EQ(parsed.options.snapshot, "s.sna");
    EXPECT_EQ(parsed.options.paletteName, "green");
    EXPECT_TRUE(parsed.options.scanlines);
    EXPECT_EQ(parsed.options.pasteText, "cat\r");
    EXPECT_EQ(parsed.err, "");

    const Parsed none = parse({});
    EXPECT_FALSE(none.options.scanlines);
    EXPECT_FALSE(none.options.modelGiven);
    EXPECT_EQ(none.options.extraMemoryBlocks, -1);
    EXPECT_EQ(none.options.pasteText, "");
}

TEST(LaunchOptions, UnknownArgumentsAreReportedAndParsingGoesOn)
{
    // "file" is unknown too, since -sl takes no value that could consume it.
    const Parsed parsed = parse({"-x", "-sl", "file"});
    EXPECT_TRUE(parsed.run);
    EXPECT_TRUE(parsed.options.scanlines);
    EXPECT_EQ(parsed.err, "Unknown argument: -x\nUnknown argument: file\n");
}

TEST(LaunchOptions, HelpPrintsTheUsageTextAndStopsAtOnce)
{
    // -q before --help is reported, but -z after it is not, since parsing stops at help and the
    // parser returns false.
    const Parsed parsed = parse({"-q", "--help", "-z"});
    EXPECT_FALSE(parsed.run);
    EXPECT_EQ(parsed.err, "Unknown argument: -q\n");
    EXPECT_EQ(parsed.out, "Instructions for use:\n"
                          "\n"
                          "Arguments:\n"
                          "  -464                 use default CPC464\n"
                          "  -664                 use default CPC664\n"
                          "  -6128                use default CPC6128\n"
                          "  -c <config-file>     configuration file to use\n"
                          "  -l <language>        rom language (only for 464 and 6128)\n"
                          "  -m <ext-mem-pages>   set extended memory pages of 64k\n"
                          "                       (4 banks of 16kb each one)\n"
                          "  -mo <palette>        monitor palette\n"
                          "  -da <disk-file>      disk image in drive A\n"
                          "  -db <disk-file>      disk image in drive B\n"
                          "  -t <cassete-file>    cassette image in tape\n"
                          "  -s <snapshot-file>   start with snapshot file\n"
                          "  -b <file>:<address>  load file in memory address at startup\n"
                          "                       it is possible to use several files\n"
                          "  -p \"<text>\"          paste text at startup\n"
                          "\n");
}
