#include "support/fdc_port.h"

#include <stdexcept>

namespace {

constexpr uint64_t GIVE_UP = 50'000'000;

} // namespace

uint8_t FdcPort::status()
{
    uint8_t value = 0xFF;
    fdc.in(STATUS, value);
    wait(1);
    return value;
}

void FdcPort::wait(uint32_t microseconds)
{
    for (uint32_t i = 0; i < microseconds; ++i)
        fdc.tickMany(1);
    now += microseconds;
}

uint8_t FdcPort::readData()
{
    uint8_t value = 0xFF;
    fdc.in(DATA, value);
    return value;
}

void FdcPort::writeData(uint8_t value) { fdc.out(DATA, value); }

FdcCommandResult FdcPort::run(const std::vector<uint8_t>& command, const std::vector<uint8_t>& toWrite)
{
    const uint64_t start = now;
    auto pollReady = [&] {
        uint8_t s;
        while (!((s = status()) & 0x80))
            if (now - start > GIVE_UP)
                throw std::runtime_error("FDC never raised RQM");
        return s;
    };
    FdcCommandResult result;
    for (uint8_t byte : command) {
        if ((pollReady() & 0x40) != 0)
            throw std::runtime_error("FDC wants to send before the command is complete");
        writeData(byte);
    }
    size_t written = 0;
    for (;;) {
        const uint8_t s = pollReady();
        if ((s & 0x20) == 0)
            break;
        result.byteTimes.push_back(now);
        if (s & 0x40) {
            result.data.push_back(readData());
        } else {
            writeData(written < toWrite.size() ? toWrite[written] : 0);
            ++written;
        }
    }
    while ((pollReady() & 0x50) == 0x50)
        result.results.push_back(readData());
    return result;
}
