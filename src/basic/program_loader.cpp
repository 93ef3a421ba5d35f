/*
 * Reads a BASIC text file, tokenises it line by line and writes the result into emulated memory
 * where BASIC keeps its program, then reports the outcome on standard error. loadProgram splits
 * the raw bytes into lines, hands each to tokenizeLine and gathers the results through addLine in
 * line-number order. It calls storeProgram only once the whole file has been read, so a refusal
 * before that point leaves memory untouched. loadProgramFile and reloadProgramFile wrap this,
 * sharing LAST_PROGRAM_PATH between them, and may then type "run".
 */
#include "basic/program_loader.h"

#include "basic/auto_typer.h"
#include "basic/basic_tokenizer.h"
#include "frontend/key_actions.h"
#include "frontend/startup_files.h"

#include <algorithm>
#include <fstream>
#include <iostream>

std::string LAST_PROGRAM_PATH;

namespace {

constexpr std::string_view BYTE_ORDER_MARK = "\xEF\xBB\xBF";
constexpr std::size_t READ_CHUNK = 4096;

// Little-endian: the low byte is at address and the high byte follows; the cast makes the second
// address wrap from 0xFFFF to 0.
uint16_t readWord(const Memory& memory, uint16_t address)
{
    uint8_t low = 0;
    uint8_t high = 0;
    memory.read(address, low);
    memory.read(static_cast<uint16_t>(address + 1), high);
    return static_cast<uint16_t>(low | high << 8);
}

void writeWord(Memory& memory, uint16_t address, uint16_t value)
{
    memory.write(address, static_cast<uint8_t>(value));
    memory.write(static_cast<uint16_t>(address + 1), static_cast<uint8_t>(value >> 8));
}

// The model indexes BASIC_POINTERS, so only 0 to 2 pass; every indexing is guarded by this.
bool validModel(int32_t model) { return model >= 0 && model < static_cast<int32_t>(std::size(BASIC_POINTERS)); }

} // namespace

bool BasicTokenizer::loadProgram(const std::string& path, Memory& memory, int32_t model)
{
    std::string problem;
    return loadProgram(path, memory, model, problem);
}

bool BasicTokenizer::loadProgram(const std::string& path, Memory& memory, int32_t model, std::string& problem)
{
    if (!validModel(model)) {
        problem = "no BASIC for CPC model " + std::to_string(model);
        return false;
    }
    // A FIFO or a device would block the program or never end.
    problem = fileProblem(path);
    if (!problem.empty())
        return false;
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        problem = "cannot be opened";
        return false;
    }
    std::string line;
    std::size_t lineInFile = 0;
    bool afterCarriageReturn = false;
    skipped.clear();
    // Closes the gathered line: it strips a byte-order mark from the first line only, tokenises,
    // stores or lists the line, and clears it for the next. It returns false only when the tokens
    // are too long.
    const auto endLine = [&]() {
        if (++lineInFile == 1 && line.starts_with(BYTE_ORDER_MARK))
            line.erase(0, BYTE_ORDER_MARK.size());
        std::string_view dropped;
        if (std::optional<BasicLine> tokenized = tokenizeLine(line, model, dropped)) {
            // The length word and line number take 4 bytes, so a 305-byte line leaves 301 token
            // bytes and is refused.
            if (tokenized->bytes.size() - 4 > MAX_LINE_TOKEN_BYTES) {
                problem = "line " + std::to_string(tokenized->number) + " is too long for BASIC";
                return false;
            }
            addLine(std::move(*tokenized));
        } else if (line.find_first_not_of(" \t") != std::string::npos) {
            skipped.push_back({lineInFile, dropped});
        }
        line.clear();
        return true;
    };
    std::string chunk(READ_CHUNK, '\0');
    // The last read, which hits end of file, still hands its bytes over through gcount before the
    // loop ends.
    while (file) {
        file.read(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        for (std::streamsize i = 0; i < file.gcount(); ++i) {
            const char c = chunk[static_cast<std::size_t>(i)];
            // An LF right after a CR is swallowed, so "a\r\nb" gives two lines while "a\r\rb"
            // gives three, the middle one empty.
            if (c == '\n' && afterCarriageReturn) {
                afterCarriageReturn = false;
                continue;
            }
            afterCarriageReturn = c == '\r';
            if (c == '\n' || c == '\r') {
                if (!endLine())
                    return false;
                continue;
            }
            // A byte-order mark is not part of the line's length.
            const std::size_t mark = lineInFile == 0 && line.starts_with(BYTE_ORDER_MARK) ? BYTE_ORDER_MARK.size() : 0;
            if (c == '\0') {
                problem = "holds a NUL byte: not a text file";
                return false;
            }
            // The check comes before the append: a line already holding 255 characters, not
            // counting the mark, refuses the 256th.
            if (line.size() - mark >= MAX_LINE_CHARACTERS) {
                problem = "a line is longer than " + std::to_string(MAX_LINE_CHARACTERS) + " characters";
                return false;
            }
            line += c;
        }
    }
    // bad() tells a real read failure from the end-of-file state that ends the loop normally.
    if (file.bad()) {
        problem = "read error";
        return false;
    }
    // A last line without its line end; a file that ends with one has none.
    if (!line.empty() && !endLine())
        return false;
    // Reached only after every line was read and tokenised, so all earlier refusals leave memory
    // as it was.
    if (!storeProgram(memory, model)) {
        problem = "the program does not fit below HIMEM";
        return false;
    }
    return true;
}

void BasicTokenizer::addLine(BasicLine line)
{
    // Finds the first line whose number is not below the new one: an equal number is replaced,
    // anything else is inserted there.
    const auto place = std::lower_bound(lines.begin(), lines.end(), line.number,
                                        [](const BasicLine& other, uint16_t number) { return other.number < number; });
    if (place != lines.end() && place->number == line.number)
        *place = std::move(line);
    else
        lines.insert(place, std::move(line));
}

bool BasicTokenizer::storeProgram(Memory& memory, int32_t model) const
{
    if (!validModel(model))
        return false;
    const BasicPointers& pointers = BASIC_POINTERS[model];
    // Summed in 32 bits, so a program past 64 KB cannot wrap round before the HIMEM test. Example:
    // if HIMEM reads 0x1000, end may be at most 0x0FFF.
    uint32_t end = PROGRAM_START;
    for (const BasicLine& line : lines)
        end += static_cast<uint32_t>(line.bytes.size());
    // The end marker's two bytes, the last of them at most at HIMEM.
    if (end + 1 > readWord(memory, pointers.himem))
        return false;

    uint16_t address = PROGRAM_START;
    for (const BasicLine& line : lines)
        for (const uint8_t byte : line.bytes)
            memory.write(address++, byte);
    // address is now just past the last line; these two zero bytes are the end marker.
    writeWord(memory, address, 0);
    // The variables, the arrays and the free memory start where the program
    // ends, as after BASIC's own LOAD: a variable made before RUN would
    // otherwise land in the new program.
    for (uint16_t pointer = 0; pointer < BASIC_POINTER_COUNT; ++pointer)
        writeWord(memory, static_cast<uint16_t>(pointers.programEnd + 2 * pointer), static_cast<uint16_t>(address + 2));
    return true;
}

void runAfterLoad(Machine& machine)
{
    if (RUNTIME_OPTIONS.runAfterLoad)
        startAutoTyper("run\n", machine.keyboard, machine.memory, machine.model);
}

namespace {

constexpr std::size_t MAX_SKIPPED_LINES_NAMED = 10;

void reportSkippedLines(std::ostream& out, const std::string& path,
                        const std::vector<BasicTokenizer::SkippedLine>& skipped)
{
    // At most ten skipped lines are named one per line; any others are only counted.
    const std::size_t named = std::min(skipped.size(), MAX_SKIPPED_LINES_NAMED);
    for (std::size_t i = 0; i < named; ++i)
        out << "BASIC line skipped: " << path << ":" << skipped[i].lineInFile << " (" << skipped[i].reason << ")\n";
    if (skipped.size() > named)
        out << "BASIC lines skipped: " << path << " (" << skipped.size() - named << " more)\n";
    out << std::flush;
}

// Loads the file into the machine; false, naming it and the reason on the
// console, when it does not load. The lines it passed over are named too.
bool loadProgramTold(Machine& machine, const std::string& path)
{
    // A fresh tokenizer for each load, so lines and skipped always start empty.
    BasicTokenizer tokenizer;
    std::string problem;
    if (tokenizer.loadProgram(path, machine.memory, machine.model, problem)) {
        // Skipped lines are reported only after a successful load.
        reportSkippedLines(std::cerr, path, tokenizer.skipped);
        return true;
    }
    reportNotLoaded(std::cerr, BASIC_PROGRAM_WHAT, path, problem);
    return false;
}

} // namespace

std::string loadProgramFile(Machine& machine, const std::string& path)
{
    if (!loadProgramTold(machine, path))
        return "Program not loaded";
    // The path is remembered only after success and before "run" is typed.
    LAST_PROGRAM_PATH = path;
    runAfterLoad(machine);
    return "Program loaded";
}

std::string reloadProgramFile(Machine& machine)
{
    if (LAST_PROGRAM_PATH.empty())
        return {};
    // LAST_PROGRAM_PATH is kept on failure, so a later reload tries the same file again.
    if (!loadProgramTold(machine, LAST_PROGRAM_PATH))
        return "Program not loaded";
    runAfterLoad(machine);
    return "Program reloaded";
}
