// Times the BASIC line tokeniser and the saver's listing over a program of
// typical lines, and prints the lines handled per wall second (a fuzzer
// feeds the tokeniser one input after another).
// Usage: basic_tokenizer_bench
#include "basic/basic_tokenizer.h"
#include "basic/program_saver.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// Six lines that together cover loops, string literals, DATA items with a colon inside quotes, DEF
// FN, &-prefixed numbers and exponents, a bar command, ON ERROR and ON BREAK, and both REM and
// apostrophe comments, so the rate reflects a mix of token kinds.
const char* const LINES[] = {
    "10 FOR i=1 TO 10 STEP 2:PRINT \"value\";i*2.5,CHR$(65+i):NEXT i",
    "20 IF a>b AND c$<>\"x\" THEN GOSUB 1000 ELSE GOTO 40000",
    "30 DATA 1,\"two:three\",4 ,  five:DEF FNarea(r)=PI*r^2:DEFINT a-z",
    "40 a=&FF+&X101+1E5+2.5E-3:|DIR,\"*.bas\":ON ERROR GOTO 0:ON BREAK GOSUB 500",
    "50 REM a comment that runs to the end of the line, with : colons",
    "60 x=INSTR(a$,\"b\")+MAX(1,2)+MIN(3,4)+ROUND(1.55,1):' and a comment",
};
// Each pass tokenises all six lines, so each timing covers 2000 × 6 = 12,000 lines.
constexpr int PASSES = 2000;

double seconds(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

} // namespace

int main()
{
    // The tokeniser is built and timed on its own, so its construction cost is kept out of the
    // per-line rate.
    const auto buildStart = std::chrono::steady_clock::now();
    BasicTokenizer tokenizer;
    std::printf("tokeniser built in %.2f ms\n", seconds(buildStart) * 1e3);

    std::size_t bytes = 0;
    const auto start = std::chrono::steady_clock::now();
    for (int pass = 0; pass < PASSES; ++pass)
        for (const char* line : LINES)
            bytes += tokenizer.tokenizeLine(line)->bytes.size();
    const double tokenizing = seconds(start);
    // The listing loop below also lists all six lines per pass, so this same count of 12,000 gives
    // its rate too.
    const double lines = static_cast<double>(PASSES) * std::size(LINES);
    std::printf("tokenised %.0f lines per second (%zu bytes)\n", lines / tokenizing, bytes);

    Memory memory;
    for (const char* line : LINES)
        tokenizer.addLine(*tokenizer.tokenizeLine(line));
    memory.write(BASIC_POINTERS[2].himem, 0xFF);
    memory.write(BASIC_POINTERS[2].himem + 1, 0xA6);
    // Stores the program with the same pointer set, index 2, whose himem bytes were just written.
    tokenizer.storeProgram(memory, 2);
    std::string text;
    const auto listStart = std::chrono::steady_clock::now();
    for (int pass = 0; pass < PASSES; ++pass)
        listProgram(memory, text);
    std::printf("listed %.0f lines per second\n", lines / seconds(listStart));
    return 0;
}
