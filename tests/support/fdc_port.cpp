/*
 * Drives the FDC model through its status and data ports in simulated microseconds, counted in
 * now. Each status poll advances the clock by pollMicros. run keeps the controller's phases in
 * order: command bytes, then execution bytes, then result bytes. It throws when RQM stays low too
 * long. FdcRig::format chains seek, sense interrupt and format track.
 */
#include "support/fdc_port.h"

#include <algorithm>
#include <stdexcept>

namespace {

// Limit of simulated time, in microseconds, that one run may spend waiting for RQM.
constexpr uint64_t GIVE_UP = 50'000'000;

} // namespace

uint8_t FdcPort::status()
{
    uint8_t value = 0xFF;
    fdc.in(STATUS, value);
    wait(pollMicros);
    return value;
}

void FdcPort::wait(uint32_t microseconds)
{
    now += microseconds;
    // tickMany takes a byte, so the wait is split into steps of at most 255; for example, 600
    // ticks as 255, 255, 90.
    for (; microseconds > 0; microseconds -= std::min<uint32_t>(microseconds, UINT8_MAX))
        fdc.tickMany(static_cast<uint8_t>(std::min<uint32_t>(microseconds, UINT8_MAX)));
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
        // Bit 0x40 set means the FDC is sending, which must not happen while command bytes remain.
        if ((pollReady() & 0x40) != 0)
            throw std::runtime_error("FDC wants to send before the command is complete");
        writeData(byte);
    }
    size_t written = 0;
    for (;;) {
        const uint8_t s = pollReady();
        // Bit 0x20 clear ends the execution phase; bytes move only while it is set.
        if ((s & 0x20) == 0)
            break;
        result.byteTimes.push_back(now);
        if (s & 0x40) {
            result.data.push_back(readData());
        } else {
            // Once toWrite runs out, zeros are written, so the FDC never waits on the test.
            writeData(written < toWrite.size() ? toWrite[written] : 0);
            ++written;
        }
    }
    // Result bytes are read while bits 0x40 and 0x10 are both set; a command with no result phase
    // returns none.
    while ((pollReady() & 0x50) == 0x50)
        result.results.push_back(readData());
    return result;
}

std::vector<uint8_t> formatIds(uint8_t c, uint8_t h, uint8_t count, uint8_t first, uint8_t n)
{
    std::vector<uint8_t> ids;
    for (uint8_t k = 0; k < count; ++k)
        ids.insert(ids.end(), {c, h, static_cast<uint8_t>(first + k), n});
    return ids;
}

FdcCommandResult FdcRig::format(uint8_t unitByte, uint8_t cylinder, uint8_t n, const std::vector<uint8_t>& ids,
                                uint8_t filler)
{
    port.run({0x0F, unitByte, cylinder});
    // Sense interrupt status after the seek collects its result before the format is sent.
    port.run({0x08});
    // The sector count is the ID byte count divided by four; 0x52 is sent as the gap length.
    return port.run({0x4D, unitByte, n, static_cast<uint8_t>(ids.size() / 4), 0x52, filler}, ids);
}
