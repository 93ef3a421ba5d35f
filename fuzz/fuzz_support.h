// What every fuzz target shares: a scratch folder for the parsers that take
// a path, and the seeds the target builds for its corpus.
//
// A target is one file: it defines LLVMFuzzerTestOneInput and fuzzSeeds(),
// and gets one zarvo_fuzz_target line in fuzz/CMakeLists.txt. Started with
// the environment variable ZARVO_FUZZ_SEEDS naming a folder, a target writes
// its seeds there and exits instead of fuzzing.
//
// The scratch folder lies in /dev/shm (else the system's temporary folder),
// one per process, and is removed when the process exits normally. Each input
// is written over the same file, so nothing piles up between runs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct FuzzSeed {
    std::string name;
    std::vector<uint8_t> bytes;
};

// Defined by each target.
std::vector<FuzzSeed> fuzzSeeds();

FuzzSeed textSeed(std::string name, std::string_view text);

const std::string& scratchFolder();
// Replaces the scratch file of that name with the bytes and returns its
// path; aborts when it cannot be written, which is no finding of the target.
std::string writeScratchFile(const std::string& name, const uint8_t* data, size_t size);
