// Writes beyond a given size fail in this process while the object lives, as
// on a full disk (SIGXFSZ is ignored meanwhile, so the write just fails).
#pragma once

#include <sys/resource.h>

#include <csignal>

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
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;
};
