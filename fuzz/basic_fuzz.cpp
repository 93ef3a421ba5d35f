// A BASIC text file loaded as the load action loads it, into the memory of a
// CPC 6128 and of a CPC 464 (whose BASIC has fewer keywords), each BASIC
// keeping HIMEM at &A67B, and listed as the save action lists it. When the input is text (printable ASCII, tabs and line
// ends), its listing must load, and from then on saving is a fixed point: the
// listing of the listing loads into the same bytes and lists as the same
// text. (The first listing may differ from its source in more than blanks:
// numbers that only their spelling kept apart, "1E5.22", come back joined.)
// Passed over: listings with a line too long to load (the blanks a listing
// puts between tokens can make a line longer than its source), listings
// where a number is followed by a blank and a number (two number tokens side
// by side, which every load joins into one, so they never settle), and
// listings with three or more of "<", "=" and ">" in a row, blanks between
// them or not ("=<=": each load pairs them differently, as BASIC does).
//
// The tokeniser compiles its patterns once; each input starts it with no
// lines, and the memory is cleared.
#include "fuzz_support.h"

#include "basic/basic_tokenizer.h"
#include "basic/program_saver.h"
#include "machine/memory.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string_view>

namespace {

constexpr int32_t MODELS[] = {CPC6128, CPC464};
constexpr uint16_t HIMEM = 0xA67B;
// The longest line the loader takes.
constexpr size_t MAX_LINE = 255;

BasicTokenizer& tokenizer()
{
    static BasicTokenizer shared;
    return shared;
}

// Cleared for each load rather than made anew: fresh pages cost more than
// the rest of a run.
Memory& clearedMemory()
{
    static Memory shared;
    for (uint8_t* page : shared.basePages)
        std::memset(page, 0, Memory::PAGE_SIZE);
    return shared;
}

// Loads the file into cleared memory; the listing, or nothing when it did not load.
bool loadAndList(const std::string& path, int32_t model, std::vector<uint8_t>& program, std::string& listing)
{
    Memory& memory = clearedMemory();
    memory.write(BASIC_POINTERS[model].himem, HIMEM & 0xFF);
    memory.write(BASIC_POINTERS[model].himem + 1, HIMEM >> 8);
    BasicTokenizer& loader = tokenizer();
    loader.lines.clear();
    if (!loader.loadProgram(path, memory, model))
        return false;
    program.clear();
    for (const BasicLine& line : loader.lines)
        program.insert(program.end(), line.bytes.begin(), line.bytes.end());
    if (!listProgram(memory, listing))
        std::abort();
    return true;
}

bool isNumberCharacter(char c) { return (c >= '0' && c <= '9') || c == '.'; }
bool isComparison(char c) { return c == '<' || c == '=' || c == '>'; }

// Three or more comparison characters in a row, blanks aside.
bool hasComparisonRun(std::string_view line)
{
    int run = 0;
    for (const char c : line) {
        if (isComparison(c))
            ++run;
        else if (c != ' ')
            run = 0;
        if (run >= 3)
            return true;
    }
    return false;
}

// No line too long to load, no run of comparisons, and no number followed
// by a blank and a number after the line numbers.
bool settles(const std::string& listing)
{
    for (size_t start = 0; start < listing.size();) {
        const size_t end = std::min(listing.find("\r\n", start), listing.size());
        if (end - start > MAX_LINE || hasComparisonRun(std::string_view(listing).substr(start, end - start)))
            return false;
        for (size_t i = listing.find(' ', start) + 1; i + 2 < end; ++i)
            if (isNumberCharacter(listing[i]) && listing[i + 1] == ' ' && isNumberCharacter(listing[i + 2]))
                return false;
        start = end + 2;
    }
    return true;
}

bool isText(const uint8_t* data, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if ((data[i] < 0x20 || data[i] > 0x7E) && data[i] != '\t' && data[i] != '\r' && data[i] != '\n')
            return false;
    return true;
}

} // namespace

std::vector<FuzzSeed> fuzzSeeds()
{
    return {
        textSeed("hello.bas", "10 PRINT \"HELLO\"\r\n20 GOTO 10\r\n"),
        textSeed("numbers.bas", "10 a=1.5:b%=32768:c$=\"x\"\n20 PRINT &HFF,&X101,1E5,2.5E-3,0.1\n"),
        textSeed("flow.bas", "10 ON x GOSUB 100,200\n20 IF a THEN 10 ELSE 20\n30 ON ERROR GOTO 0\n"
                             "40 ON BREAK GOSUB 50\n50 ON SQ(1) GOSUB 60\n60 RETURN\n"),
        textSeed("text.bas", "10 REM  two  blanks\n20 DATA 1,\"a:b\",2:PRINT\n30 ' note\n40 |DIR\n"
                             "50 PRINT INKEY$,INKEY(1)\n60 DEF FNa(x)=x*2\n"),
        textSeed("odd.bas", "\xEF\xBB\xBF" "10 PRINT\r20 print 1 2 3\r\n70000 PRINT\nPRINT 1\n\t30\tA=1\n"),
    };
}

namespace {

void loadListAndLoadAgain(const std::string& path, const uint8_t* data, size_t size, int32_t model)
{
    std::vector<uint8_t> program;
    std::string listing;
    if (!loadAndList(path, model, program, listing) || !isText(data, size))
        return;
    std::vector<uint8_t> again;
    std::string listedAgain;
    for (int round = 0; round < 2; ++round) {
        if (!settles(listing))
            return;
        const auto* text = reinterpret_cast<const uint8_t*>(listing.data());
        if (!loadAndList(writeScratchFile("listed.bas", text, listing.size()), model, again, listedAgain))
            std::abort();
        if (round == 1 && (again != program || listedAgain != listing))
            std::abort();
        program.swap(again);
        listing.swap(listedAgain);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string path = writeScratchFile("program.bas", data, size);
    for (const int32_t model : MODELS)
        loadListAndLoadAgain(path, data, size, model);
    return 0;
}
