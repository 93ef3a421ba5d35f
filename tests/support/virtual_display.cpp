#include "support/virtual_display.h"

#include "support/file_bytes.h"
#include "support/program_run.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <random>

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace {

// An authority file of one cookie for any display on this host (family
// FamilyWild, no address, no display number): the server reads it at its
// start, before its display is known, and every client finds it there.
bool writeAuthority(const std::string& path)
{
    std::array<char, 16> cookie{};
    std::random_device random;
    for (char& byte : cookie)
        byte = static_cast<char>(random());
    const auto field = [](const std::string& bytes) {
        return std::string{static_cast<char>(bytes.size() >> 8), static_cast<char>(bytes.size() & 0xFF)} + bytes;
    };
    const std::string entry = std::string("\xFF\xFF", 2) + field("") + field("") + field("MIT-MAGIC-COOKIE-1") +
                              field(std::string(cookie.data(), cookie.size()));
    std::filesystem::remove(path);
    const int out = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0)
        return false;
    const bool written = write(out, entry.data(), entry.size()) == static_cast<ssize_t>(entry.size());
    return close(out) == 0 && written;
}

// The display number the server writes on the pipe once it takes
// connections; empty when it ends first or takes longer than a slow host may.
std::string readDisplayNumber(int from)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(PROGRAM_WAIT_SECONDS);
    std::string number;
    for (;;) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now()).count();
        if (left <= 0)
            return "";
        pollfd ready{from, POLLIN, 0};
        const int polled = poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR)
            continue;
        char digit = 0;
        if (polled <= 0 || read(from, &digit, 1) != 1)
            return "";
        if (digit == '\n')
            return number;
        number += digit;
    }
}

} // namespace

VirtualDisplay::VirtualDisplay(std::string folder)
    : folder(std::move(folder)), authorityFile(this->folder + "/authority")
{
    std::filesystem::create_directories(this->folder);
    int ready[2];
    if (!writeAuthority(authorityFile) || pipe2(ready, O_CLOEXEC) != 0)
        return;
    server = std::make_unique<BackgroundProcess>(
        std::vector<std::string>{"Xvfb", "-displayfd", std::to_string(ready[1]), "-nolisten", "tcp", "-auth",
                                 authorityFile, "-noreset", "-r", "-screen", "0",
                                 std::to_string(WIDTH) + "x" + std::to_string(HEIGHT) + "x24", "-fbdir",
                                 this->folder},
        this->folder + "/console.txt", std::vector<std::string>{}, ready[1]);
    close(ready[1]);
    const std::string number = server->started() ? readDisplayNumber(ready[0]) : "";
    close(ready[0]);
    if (number.empty())
        return;
    display = ":" + number;
    x11 = std::make_unique<X11Client>(display, authorityFile);
}

std::vector<std::string> VirtualDisplay::wrapper() const
{
    return {"env", "DISPLAY=" + display, "XAUTHORITY=" + authorityFile};
}

std::string VirtualDisplay::console() const { return readFileText(folder + "/console.txt"); }
