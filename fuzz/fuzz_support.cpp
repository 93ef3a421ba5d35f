/*
 * Gives each fuzz target its scratch folder, its scratch files and, when asked, its seed corpus.
 * The folder is made on the first call to scratchFolder(), which writeScratchFile makes too, and
 * is held in function-local statics, so its destructor removes it when the process exits normally.
 * LLVMFuzzerInitialize runs before any input: with ZARVO_FUZZ_SEEDS set, it writes fuzzSeeds()
 * into that folder and exits with the status of writeSeeds, 0 or 1.
 */
#include "fuzz_support.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <unistd.h>

namespace {

namespace fs = std::filesystem;

struct ScratchFolder {
    fs::path path;

    ScratchFolder()
    {
        std::error_code error;
        const fs::path base = fs::is_directory("/dev/shm", error) ? fs::path("/dev/shm") : fs::temp_directory_path();
        path = base / ("zarvo-fuzz-" + std::to_string(getpid()));
        // A folder left by an earlier process with the same id must go first: create_directories
        // returns false for a folder that already exists, and that would abort.
        fs::remove_all(path, error);
        if (!fs::create_directories(path, error)) {
            std::fprintf(stderr, "cannot make the scratch folder %s\n", path.c_str());
            std::abort();
        }
    }
    ~ScratchFolder()
    {
        std::error_code error;
        fs::remove_all(path, error);
    }
};

bool writeBytes(const std::string& path, const uint8_t* data, size_t size)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(data), static_cast<std::streamsize>(size));
    out.close();
    // Checked after close, so a failure to flush the bytes counts too.
    return !out.fail();
}

int writeSeeds(const fs::path& folder)
{
    std::error_code error;
    fs::create_directories(folder, error);
    for (const FuzzSeed& seed : fuzzSeeds())
        if (!writeBytes((folder / seed.name).string(), seed.bytes.data(), seed.bytes.size())) {
            std::fprintf(stderr, "cannot write the seed %s\n", seed.name.c_str());
            return 1;
        }
    return 0;
}

} // namespace

FuzzSeed textSeed(std::string name, std::string_view text)
{
    return {std::move(name), std::vector<uint8_t>(text.begin(), text.end())};
}

const std::string& scratchFolder()
{
    static const ScratchFolder folder;
    static const std::string path = folder.path.string();
    return path;
}

std::string writeScratchFile(const std::string& name, const uint8_t* data, size_t size)
{
    const std::string path = scratchFolder() + "/" + name;
    if (!writeBytes(path, data, size)) {
        std::fprintf(stderr, "cannot write the scratch file %s\n", path.c_str());
        std::abort();
    }
    return path;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    if (const char* folder = std::getenv("ZARVO_FUZZ_SEEDS"))
        std::exit(writeSeeds(folder));
    return 0;
}
