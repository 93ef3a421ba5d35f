// Opens a tape of a million one-byte blocks and one of 333,333 empty pauses,
// then plays the first edge, which passes over all of them, and prints the
// seconds each step took.
#include "storage/tape.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace {

double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

void measure(const char* name, const std::string& blocks)
{
    const std::string path = (std::filesystem::temp_directory_path() / "zarvo_tape_index_bench.cdt").string();
    std::ofstream(path, std::ios::binary) << "ZXTape!\x1a\x01\x14" << blocks;
    const auto start = std::chrono::steady_clock::now();
    Tape tape;
    if (!tape.open(path)) {
        std::printf("%s: not opened\n", name);
        return;
    }
    const double opened = seconds(start);
    const auto playStart = std::chrono::steady_clock::now();
    tape.runEdge();
    std::printf("%s: %u blocks, open %.3f s, first edge %.3f s\n", name, tape.blockCount(), opened,
                seconds(playStart));
    std::filesystem::remove(path);
}

} // namespace

int main()
{
    measure("group ends", std::string(1000000, '\x22'));
    std::string pauses;
    for (int i = 0; i < 333333; ++i)
        pauses.append("\x20\x00\x00", 3);
    measure("empty pauses", pauses);
    return 0;
}
