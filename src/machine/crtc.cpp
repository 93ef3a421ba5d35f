#include "machine/crtc.h"

#include "machine/memory.h"
#include "machine/monitor.h"

#include <algorithm>

namespace {

uint8_t crtcFunction(uint16_t port) { return (port >> 8) & 0x43; }

// R0 values at which the monitor locks its lines to the HSYNC.
bool locksHsync(uint8_t r0) { return r0 >= 62 && r0 <= 64; }

// The monitor's restart code for an HSYNC width (R3 bits 3-0).
uint8_t hsyncDelayOf(uint8_t width)
{
    return width == 0 ? 4 : static_cast<uint8_t>(std::min<int>(width, 6) - 2);
}

} // namespace

bool CRTC::out(uint16_t port, uint8_t value)
{
    switch (crtcFunction(port)) {
    case 0:
        selectedRegister = value;
        return true;
    case 1:
        if (selectedRegister < 18) {
            catchUp();
            writeRegister(selectedRegister, value);
        }
        return true;
    default:
        return false;
    }
}

bool CRTC::in(uint16_t port, uint8_t& value)
{
    switch (crtcFunction(port)) {
    case 2:
        value = 0xFF;
        return true;
    case 3:
        value = selectedRegister >= 10 && selectedRegister <= 17 ? registers[selectedRegister] : 0;
        return true;
    default:
        return false;
    }
}

void CRTC::writeRegister(uint8_t index, uint8_t value)
{
    registers[index] = value & CRTC_REGISTER_MASKS[index];
    applySideEffects(index);
    plainAhead = 0;
}

void CRTC::applySideEffects(uint8_t index)
{
    switch (index) {
    case 0:
        gateArray->monitor->hsyncLocked = locksHsync(registers[0]);
        break;
    case 3:
        hsyncWidth = registers[3] & 15 ? registers[3] & 15 : 16;
        vsyncHeight = registers[3] >> 4 ? registers[3] >> 4 : 16;
        gateArray->monitor->hsyncDelay = hsyncDelayOf(registers[3] & 15);
        break;
    case 8:
        skewDisplay = (registers[8] & 0x30) == 0x30 ? 0 : 1;
        break;
    case 12:
    case 13:
        startAddress = static_cast<uint16_t>(((registers[12] << 8) & 0x3F00) | registers[13]);
        break;
    default:
        break;
    }
}

void CRTC::reset()
{
    for (uint8_t i = 0; i < CRTC_RESET_VALUES.size(); ++i) {
        registers[i] = CRTC_RESET_VALUES[i] & CRTC_REGISTER_MASKS[i];
        if (i != 8)
            applySideEffects(i);
    }
    rasterCounter = 0;
    hsync = 0;
    vsync = 0;
    characterCounter = 0;
    rowCounter = 0;
    skewDisplay = 1;
    inAdjust = 0;
    address = 0;
    owedMicros = 0;
    plainAhead = 0;
}

void CRTC::tickMany(uint8_t count)
{
    catchUp();
    for (uint8_t i = 0; i < count; ++i)
        tick();
    plainAhead = 0;
}

[[gnu::flatten]] void CRTC::catchUp()
{
    while (owedMicros > 0) {
        if (plainAhead == 0) {
            tick();
            --owedMicros;
            plainAhead = plainTicksAhead();
            continue;
        }
        const uint32_t count = std::min(owedMicros, plainAhead);
        runPlain(count);
        owedMicros -= count;
        plainAhead -= count;
    }
}

// How many of the next ticks are plain (see the header); the base pages
// their characters show are watched for CPU writes.
uint32_t CRTC::plainTicksAhead()
{
    // Ticks before the counter meets a register: reaching R0 ends the tick
    // after, reaching R1 or R2 (outside HSYNC) the tick itself, and an HSYNC
    // ends in the tick that starts with its counter at the width.
    const auto untilReaching = [this](uint8_t value) -> uint32_t {
        const auto distance = static_cast<uint8_t>(value - characterCounter);
        return distance == 0 ? 255 : distance - 1u;
    };
    uint32_t count = gateArray->plainCharactersAhead(vsync, hsync, MAX_PLAIN_RUN);
    if (count == 0)
        return 0;
    count = std::min(count, uint32_t{static_cast<uint8_t>(registers[0] - characterCounter)});
    // The samples' MA follows the counter, which wraps round at 256.
    count = std::min(count, 256u - characterCounter);
    count = std::min(count, untilReaching(registers[1]));
    count = std::min(count, hsync ? uint32_t{static_cast<uint8_t>(hsyncWidth - hsyncCounter)}
                                  : untilReaching(registers[2]));
    if (count == 0)
        return 0;
    // HSYNC characters show no memory; a run that shows none leaves the
    // watch as it is (watching more only costs a catch-up).
    if (hsync)
        return count;
    const auto pageOf = [](uint16_t address) { return static_cast<uint8_t>(1u << (address >> 14)); };
    const GateArray& ga = *gateArray;
    uint8_t pages = 0;
    if (ga.signals.displayEnable)
        pages |= pageOf(ga.signals.address);
    if (ga.nextSignals.displayEnable)
        pages |= pageOf(ga.nextSignals.address);
    if (displayEnable) {
        const auto first = static_cast<uint16_t>(lineAddress + characterCounter);
        pages |= pageOf(videoAddress(first, 0)) | pageOf(videoAddress(static_cast<uint16_t>(first + count - 1), 0));
    }
    if (pages)
        ga.memory->watchBasePages(pages);
    return count;
}

// Plain ticks: the counter moves on, and the Gate Array takes the samples.
void CRTC::runPlain(uint32_t count)
{
    const PlainSamples samples{count, hsync, vsync, displayEnable, static_cast<uint16_t>(lineAddress + characterCounter),
                               rasterAddress, address};
    characterCounter = static_cast<uint8_t>(characterCounter + count);
    if (hsync)
        hsyncCounter = static_cast<uint8_t>(hsyncCounter + count);
    address = samples[count - 1].address;
    gateArray->plainCharacters(samples);
}

void CRTC::tick()
{
    if (displayEnable)
        address = videoAddress(static_cast<uint16_t>(lineAddress + characterCounter), rasterAddress);
    const CrtcSignals sample{hsync, displayEnable, address};
    const uint8_t vsyncBefore = vsync;
    advanceCounters();
    // The Gate Array's side of the microsecond works on what was sampled
    // before and never looks at the counters, so it may come after them.
    gateArray->videoCharacter(vsyncBefore, sample);
}

void CRTC::advanceCounters()
{
    if (characterCounter == registers[0]) {
        horizontalDisplay = 1;
        characterCounter = 0;
        lineEnd();
    } else {
        ++characterCounter;
    }
    uint8_t enable;
    if (characterCounter == registers[1]) {
        horizontalDisplay = 0;
        enable = 0;
        // Where the next row starts: where this line's display ended.
        nextLineAddress = static_cast<uint16_t>(lineAddress + registers[1]);
    } else {
        enable = horizontalDisplay & verticalDisplay & skewDisplay;
    }
    if (hsync) {
        if (hsyncCounter == hsyncWidth)
            hsync = 0;
        else
            ++hsyncCounter;
    } else if (characterCounter == registers[2]) {
        hsync = 1;
        hsyncCounter = 1;
    }
    displayEnable = enable;
}

void CRTC::lineEnd()
{
    if (rasterCounter < registers[9]) {
        rasterCounter = (rasterCounter + 1) & 31;
        rasterAddress = (rasterAddress + 0x800) & 0x3800;
    } else {
        lineAddress = nextLineAddress;
        rasterCounter = 0;
        rasterAddress = 0;
        rowCounter = (rowCounter + 1) & 0x7F;
    }
    // A line on which the counter never reaches R1 leaves the row's address as it is.
    nextLineAddress = lineAddress;
    if (inAdjust) {
        adjustCounter = (adjustCounter + 1) & 31;
        if (adjustCounter == registers[5]) {
            inAdjust = 0;
            newFrame();
        }
        return;
    }
    if (vsync && ++vsyncCounter == vsyncHeight)
        vsync = 0;
    if (rowCounter == registers[6] && rasterCounter == 0)
        verticalDisplay = 0;
    if (rowCounter > registers[4]) {
        if (registers[5] != 0) {
            inAdjust = 1;
            adjustCounter = 0;
        } else {
            newFrame();
            return;
        }
    }
    if (rowCounter == registers[7] && (registers[9] == 0 || rasterCounter == 0)) {
        vsync = 1;
        vsyncCounter = 0;
    }
}

void CRTC::newFrame()
{
    rasterCounter = 0;
    rowCounter = 0;
    lineAddress = startAddress;
    nextLineAddress = startAddress;
    rasterAddress = 0;
    verticalDisplay = 1;
    // The row tests are not made on this line; a VSYNC at row 0 starts here.
    if (registers[7] == 0) {
        vsync = 1;
        vsyncCounter = 0;
    }
}
