/*
 * Turns argv into a LaunchOptions record. parseLaunchOptions walks the arguments with an
 * ArgCursor, matches each option by its exact text and takes the option's value with the next call
 * to next(). Values that need checking go through helpers: languageOf for -l, parseBinaryLoad with
 * parseHex for -b, and readMemoryPages for -m. The model and the language are only remembered
 * during the walk. They become a ROM set after every argument has been read, so -l may come before
 * or after the model option.
 */
#include "frontend/launch_options.h"

#include "frontend/startup_files.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <limits>
#include <stdexcept>
#include <string_view>

std::unique_ptr<LaunchOptions> LAUNCH_OPTIONS = std::make_unique<LaunchOptions>();

const char* const USAGE_TEXT = "Instructions for use:\n"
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
                               "\n";

namespace {

constexpr const char* BINARY_ERROR = "Invalid argument for -b, use from 0000 to FFFF. Example: -b file.bin:4000\n";
constexpr uint32_t HIGHEST_ADDRESS = 0xFFFF;
// The position of a code is the language number passed to romSetIndex, so reordering this list
// changes which ROM each code selects.
constexpr std::array<std::string_view, 4> LANGUAGES = {"en", "es", "da", "fr"};

// Compares byte by byte after tolower, so "EN" matches "en". The cast to unsigned char keeps bytes
// above 127 out of tolower's undefined negative range.
bool equalsIgnoringCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Gives -1 for any code not in the list, and parseLaunchOptions then leaves -l open for a later,
// recognised one.
int languageOf(const std::string& code)
{
    for (std::size_t i = 0; i < LANGUAGES.size(); ++i)
        if (equalsIgnoringCase(code, LANGUAGES[i]))
            return static_cast<int>(i);
    return -1;
}

// Gives the value of one hex digit in either case, and -1 for any other character; parseHex uses
// the -1 to find where the digits end.
int hexDigit(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// A hexadecimal number as the C library reads one: blanks, a sign and a 0x
// prefix are accepted. False without digits or with anything after them; a
// number beyond 32 bits gives UINT64_MAX.
bool parseHex(const std::string& text, uint64_t& value)
{
    std::size_t i = 0;
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        negative = text[i++] == '-';
    // The 0x is skipped only when a hex digit follows it. For "0x" alone, the 0 is read as the
    // digit and the x then fails the parse.
    const bool prefixed = i + 2 < text.size() && text[i] == '0' && (text[i + 1] == 'x' || text[i + 1] == 'X');
    if (prefixed && hexDigit(text[i + 2]) >= 0)
        i += 2;
    uint64_t number = 0;
    std::size_t digits = 0;
    // Accumulation stops once the value passes 32 bits, but digits are still counted and consumed,
    // so the value stays below 2^36 and never wraps. For example, "123456789" passes 32 bits at
    // its ninth digit and ends as UINT64_MAX.
    for (; i < text.size() && hexDigit(text[i]) >= 0; ++i, ++digits)
        if (number <= UINT32_MAX)
            number = number * 16 + static_cast<uint64_t>(hexDigit(text[i]));
    if (digits == 0 || i < text.size())
        return false;
    // A negative value wraps in 32 bits: "-1" gives 0xFFFFFFFF, which the caller then refuses as
    // above FFFF, and "-0" stays 0.
    value = number > UINT32_MAX ? UINT64_MAX : negative ? uint32_t(0u - static_cast<uint32_t>(number)) : number;
    return true;
}

// Empty when the argument is a file and an address; otherwise why it is not.
std::string parseBinaryLoad(const std::string& argument, BinaryLoad& load)
{
    // The first colon splits the argument, so everything after it, any further colon included,
    // must be the hex address. For example, "game.bin:4000" gives file "game.bin" and address
    // 0x4000.
    const std::size_t colon = argument.find(':');
    if (colon == std::string::npos)
        return "no address";
    uint64_t address = 0;
    if (!parseHex(argument.substr(colon + 1), address))
        return "no hexadecimal address";
    if (address > HIGHEST_ADDRESS)
        return "address above FFFF";
    load = {argument.substr(0, colon), static_cast<uint16_t>(address)};
    return {};
}

void readMemoryPages(const std::string& argument, LaunchOptions& options)
{
    // stoi skips leading blanks and stops at the first non-digit, so "3k" gives 3. Text with no
    // number, or a number beyond int, throws a logic_error subclass, and the option is ignored.
    // extraMemoryBlocks then stays as it was: -1, unless an earlier -m set it.
    int pages = 0;
    try {
        pages = std::stoi(argument);
    } catch (const std::logic_error&) {
        return;
    }
    // The start-up clamps the total to what the memory map holds, and says so.
    options.extraMemoryBlocks = static_cast<int16_t>(std::clamp<int>(pages, 0, std::numeric_limits<int16_t>::max()));
}

} // namespace

// Advances only while an argument is left, so an option given last receives the empty text, and
// the parse loop then ends.
std::string ArgCursor::next()
{
    if (index >= count)
        return {};
    return argv[index++];
}

bool parseLaunchOptions(int argc, char** argv, LaunchOptions& options, std::ostream& out, std::ostream& err)
{
    // Starts at 1 to skip the program name.
    ArgCursor args{1, argc, argv};
    // Set by the first accepted model option or -c. After that, any later model option or -c is
    // refused.
    bool configurationChosen = false;
    int model = -1;
    int language = -1;
    while (args.index < args.count) {
        const std::string argument = args.next();
        const bool isModel = argument == "-464" || argument == "-664" || argument == "-6128";
        // A refused model option matches none of the branches below, so it is reported as an
        // unknown argument.
        if (isModel && !configurationChosen) {
            model = argument == "-464" ? CPC464 : argument == "-664" ? CPC664 : CPC6128;
            configurationChosen = true;
        } else if (argument == "-c" && !configurationChosen) {
            // -c as the last argument stores an empty file name, yet it still counts as the chosen
            // configuration.
            options.configFile = args.next();
            configurationChosen = true;
        } else if (argument == "-l" && language < 0) {
            language = languageOf(args.next());
        } else if (argument == "-m") {
            readMemoryPages(args.next(), options);
        } else if (argument == "-mo") {
            options.paletteName = args.next();
        } else if (argument == "-da") {
            options.diskA = args.next();
        } else if (argument == "-db") {
            options.diskB = args.next();
        } else if (argument == "-t") {
            options.tape = args.next();
        } else if (argument == "-s") {
            options.snapshot = args.next();
        } else if (argument == "-sl") {
            options.scanlines = true;
        } else if (argument == "-b") {
            const std::string binary = args.next();
            BinaryLoad load;
            if (const std::string problem = parseBinaryLoad(binary, load); problem.empty()) {
                options.binaries.push_back(load);
            } else {
                // The console line names the part before the colon, or the whole argument when
                // there is no colon.
                reportNotLoaded(err, BINARY_LOAD_WHAT, binary.substr(0, binary.find(':')), problem);
                err << BINARY_ERROR;
            }
        } else if (argument == "-p") {
            // The text is stored with a carriage return appended.
            options.pasteText = args.next() + "\r";
        } else if (argument == "--help") {
            out << USAGE_TEXT;
            // Returns at once, so any arguments after --help are never read.
            return false;
        } else {
            err << "Unknown argument: " << argument << "\n";
        }
    }
    // -l without a model option leaves romSet untouched. A model with no -l, or with an
    // unrecognised one, takes ENGLISH.
    if (model >= 0) {
        const uint8_t chosen = language < 0 ? uint8_t{ENGLISH} : static_cast<uint8_t>(language);
        options.romSet = ROM_SETS[romSetIndex(static_cast<uint8_t>(model), chosen)];
        options.modelGiven = true;
    }
    return true;
}
