// Writes beyond a given size fail in this process while the object lives, as
// on a full disk (SIGXFSZ is ignored meanwhile, so the write just fails).
// The console fails too when it is a file longer than the limit (a test
// process's output kept in a log): its streams take writes again afterwards.
#pragma once

#include <sys/resource.h>

#include <csignal>
#include <iostream>

struct FileSizeLimit {
    rlimit saved{};
    void (*savedHandler)(int) = nullptr;

    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        savedHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = saved;
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, savedHandler);
        std::cout.clear();
        std::cerr.clear();
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};
