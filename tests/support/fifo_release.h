// A FIFO that a test gives to code that must not open it: should the code
// open it anyway and block, the FIFO is opened for writing and closed again
// after 30 s, so the blocked reader sees its end and the test fails instead
// of hanging. An empty path watches nothing.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

class FifoRelease {
public:
    explicit FifoRelease(std::string path) : path(std::move(path)), thread([this] { watch(); }) {}
    ~FifoRelease()
    {
        {
            const std::lock_guard lock(mutex);
            stopping = true;
        }
        wake.notify_all();
        thread.join();
    }
    FifoRelease(const FifoRelease&) = delete;
    FifoRelease& operator=(const FifoRelease&) = delete;

private:
    std::string path;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::thread thread;

    void watch()
    {
        std::unique_lock lock(mutex);
        if (path.empty() || wake.wait_for(lock, std::chrono::seconds(30), [this] { return stopping; }))
            return;
        // Opening without a reader fails: try until the blocked reader is there.
        while (!wake.wait_for(lock, std::chrono::milliseconds(100), [this] { return stopping; })) {
            const int fd = open(path.c_str(), O_WRONLY | O_NONBLOCK);
            if (fd >= 0) {
                close(fd);
                return;
            }
        }
    }
};

