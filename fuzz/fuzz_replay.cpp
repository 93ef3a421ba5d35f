// A fuzz target without libFuzzer, for the sanitizer build: each input file
// named on the command line is read whole and given to the target once, in
// order, where AddressSanitizer and UndefinedBehaviorSanitizer see what it
// does. An input that takes more than a minute ends the process (SIGALRM), one
// that leaves it holding more than 2 GB fails the run, as under libFuzzer; the
// line before names the input.
#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv);
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr unsigned INPUT_SECONDS = 60;
constexpr long MEMORY_LIMIT_KB = 2048L * 1024;

} // namespace

int main(int argc, char** argv)
{
    LLVMFuzzerInitialize(&argc, &argv);
    for (int i = 1; i < argc; ++i) {
        std::printf("Running: %s\n", argv[i]);
        std::fflush(stdout);
        std::ifstream file(argv[i], std::ios::binary);
        const std::vector<uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
        if (!file) {
            std::fprintf(stderr, "cannot read %s\n", argv[i]);
            return 1;
        }
        alarm(INPUT_SECONDS);
        LLVMFuzzerTestOneInput(bytes.data(), bytes.size());
        alarm(0);
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        if (usage.ru_maxrss > MEMORY_LIMIT_KB) {
            std::fprintf(stderr, "more than 2 GB of memory held\n");
            return 1;
        }
    }
    return 0;
}
