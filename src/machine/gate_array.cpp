#include "machine/gate_array.h"

#include "machine/crtc.h"
#include "machine/memory.h"
#include "machine/monitor.h"
#include "machine/z80.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr uint16_t PORT_BIT_15 = 0x8000;
constexpr uint16_t PORT_BIT_13 = 0x2000;
constexpr uint8_t BLANK_LINES_AFTER_VSYNC = 26;
constexpr uint8_t LINES_PER_INTERRUPT = 52;
// MA bits 0-9 are the video address bits 1-10: the bytes of consecutive
// MA lie side by side up to the end of each block of 1024.
constexpr uint32_t MA_BLOCK = 1024;

} // namespace

bool GateArray::out(uint16_t port, uint8_t value)
{
    if (port & PORT_BIT_15) {
        if (port & PORT_BIT_13)
            return false;
        selectUpperRom(value);
        return true;
    }
    if (crtc)
        crtc->catchUp();
    switch (value >> 6) {
    case 0:
        selectedPen = (value & 0x10) ? BORDER : (value & 15);
        break;
    case 1:
        if (inks[selectedPen] != (value & 31)) {
            inks[selectedPen] = value & 31;
            coloursStale = true;
        }
        break;
    case 2:
        pendingMode = value & 3;
        lowerRomDisabled = (value >> 2) & 1;
        upperRomDisabled = (value >> 3) & 1;
        memory->setLowerRomEnabled(!lowerRomDisabled);
        memory->setUpperRomEnabled(!upperRomDisabled);
        // Bit 4 restarts the interrupt counter and withdraws a request the
        // CPU has not taken yet.
        if (value & 0x10) {
            lineCounter = 0;
            if (cpu)
                cpu->interruptRequest = 0;
        }
        break;
    default:
        selectRamConfig(static_cast<uint8_t>(((value >> 3) & 7) | ((~(port >> 8)) & 7) << 3), value & 7);
        break;
    }
    return true;
}

void GateArray::selectUpperRom(uint8_t number)
{
    upperRom = number;
    memory->setCurrentUpperRom(number < Memory::UPPER_ROM_SLOTS && memory->upperRoms[number]
                                   ? memory->upperRoms[number]
                                   : memory->upperRoms[0]);
}

void GateArray::selectRamConfig(uint8_t block, uint8_t config)
{
    ramBlock = block;
    ramConfig = config & 7;
    memory->setRamConfig(ramBlock, ramConfig);
}

bool GateArray::in(uint16_t, uint8_t&) { return false; }

void GateArray::reset()
{
    mode = 1;
    decoder = MODE_DECODERS[1];
    coloursStale = true;
    memory->setLowerRomEnabled(true);
    lineCounter = 0;
    ramConfig = 0;
    ramBlock = 0;
    signals.hsync = nextSignals.hsync = 0;
    signals.displayEnable = nextSignals.displayEnable = 1;
    previousHsync = 0;
    hsyncsInVsync = 0;
    monitor->resetBeam();
}

void GateArray::interruptAttended() { lineCounter &= 0x1F; }

void GateArray::decodeMode0(uint8_t byte, uint8_t* out) const { std::memcpy(out, MODE_PENS[0][byte].data(), 8); }

void GateArray::decodeMode1(uint8_t byte, uint8_t* out) const { std::memcpy(out, MODE_PENS[1][byte].data(), 8); }

void GateArray::decodeMode2(uint8_t byte, uint8_t* out) const { std::memcpy(out, MODE_PENS[2][byte].data(), 8); }

void GateArray::decodeMode3(uint8_t byte, uint8_t* out) const { std::memcpy(out, MODE_PENS[3][byte].data(), 8); }

void GateArray::requestInterrupt()
{
    if (cpu)
        cpu->interruptRequest = 1;
}

void GateArray::startVsync()
{
    hsyncsInVsync = 0;
    monitorVsync = 1;
}

// The monitor's flyback: the lines after a VSYNC that ends its frame are
// blank. A VSYNC it lets pass, early in its frame, blanks nothing.
void GateArray::blankIfVsyncTaken(bool hsync)
{
    if (monitor->takesVsync(hsync))
        blankLines = BLANK_LINES_AFTER_VSYNC;
}

// A character in or just after HSYNC, or in VSYNC.
void GateArray::synchronisingCharacter(uint8_t vsync, CrtcSignals character)
{
    if (character.hsync) {
        hsyncLength = previousHsync ? hsyncLength + 1 : 1;
        uint8_t monitorSync = 0;
        if (vsync && previousVsync) {
            monitorSync = monitorVsync;
        } else if (vsync) {
            startVsync();
            monitorSync = 1;
        } else {
            monitorVsync = 0;
        }
        const bool monitorHsync = hsyncLength >= 1 && hsyncLength <= GateArray::MONITOR_HSYNC_MICROS;
        if (monitorSync)
            blankIfVsyncTaken(monitorHsync);
        monitor->emitCharacter(monitorHsync, monitorSync, nullptr, nullptr);
    } else if (previousHsync) {
        if (pendingMode != NO_PENDING_MODE) {
            mode = pendingMode;
            decoder = MODE_DECODERS[mode];
            pendingMode = NO_PENDING_MODE;
        }
        coloursStale = !coloursCurrent();
        hsyncLength = 99;
        if (blankLines > 0)
            --blankLines;
        ++lineCounter;
        if (vsync && ++hsyncsInVsync == 2) {
            monitorVsync = 0;
            if (lineCounter & 0x20)
                requestInterrupt();
            lineCounter = 0;
        } else if (!vsync && lineCounter >= LINES_PER_INTERRUPT) {
            lineCounter = 0;
            requestInterrupt();
        }
        vsyncOrOutput(vsync, character);
    } else {
        vsyncOrOutput(vsync, character);
    }
    previousVsync = vsync;
    previousHsync = character.hsync;
}

// A character outside HSYNC: blank in the monitor's VSYNC when the monitor
// takes it, else output.
void GateArray::vsyncOrOutput(uint8_t vsync, CrtcSignals character)
{
    if (vsync && (!previousVsync || monitorVsync)) {
        if (!previousVsync)
            startVsync();
        blankIfVsyncTaken(false);
        if (blankLines > 0) {
            monitor->emitCharacter(false, true, nullptr, nullptr);
            return;
        }
    } else if (!vsync) {
        monitorVsync = 0;
    }
    outputCharacter(character);
}

void GateArray::plainCharacters(const PlainSamples& samples)
{
    previousVsync = samples.vsync;
    monitorVsync = 0;
    const uint32_t count = samples.count;
    monitor->takeCharacters(count);
    if (samples.hsync)
        hsyncLength = static_cast<uint8_t>(hsyncLength + count);
    if (monitor->lineUnseen()) {
        monitor->passCharacters(count);
    } else if (samples.hsync || blankLines > 0) {
        for (uint32_t i = 0; i < count; ++i)
            monitor->drawBlank();
    } else {
        bringColoursUpToDate();
        if (count >= 1)
            drawCharacter(signals);
        if (count >= 2)
            drawCharacter(nextSignals);
        // The samples but the last two, all of one kind.
        drawSamples(samples, count >= 2 ? count - 2 : 0);
    }
    signals = count >= 2 ? samples[count - 2] : nextSignals;
    nextSignals = samples[count - 1];
}

// The hot loop of the picture: the first `drawn` samples, in stretches
// drawn in place where the Monitor allows, else one by one. In place, a
// character is only looked at where its slot's key differs.
void GateArray::drawSamples(const PlainSamples& samples, uint32_t drawn)
{
    for (uint32_t i = 0; i < drawn;) {
        const Monitor::Stretch stretch = monitor->placedStretch(drawn - i);
        if (stretch.count == 0) {
            drawCharacter(samples[i++]);
            continue;
        }
        if (samples.enable)
            drawPictureStretch(stretch, static_cast<uint16_t>(samples.firstMa + i), samples.rasterAddress);
        else
            drawBorderStretch(stretch);
        monitor->passCharacters(stretch.count);
        i += stretch.count;
    }
}

// The characters of MA firstMa on: their two bytes lie side by side in one
// page up to the end of a 1024-character block of MA. Both stretch loops
// are inlined into drawSamples' loop.
[[gnu::always_inline]] inline void GateArray::drawPictureStretch(const Monitor::Stretch& stretch, uint16_t firstMa,
                                                                  uint16_t rasterAddress)
{
    const uint32_t generation = colours.generation;
    for (uint32_t k = 0; k < stretch.count;) {
        const auto ma = static_cast<uint16_t>(firstMa + k);
        const uint32_t end = k + std::min<uint32_t>(stretch.count - k, MA_BLOCK - (ma & (MA_BLOCK - 1)));
        for (const uint8_t* bytes = videoBytes(videoAddress(ma, rasterAddress)); k < end; ++k, bytes += 2) {
            const uint32_t key = Monitor::characterKey(generation, bytes[0], bytes[1]);
            if (stretch.keys[k] != key) {
                stretch.keys[k] = key;
                const uint32_t* first = coloursOf(bytes[0]);
                monitor->drawInPlace(stretch.row + 16 * k, first, coloursOf(bytes[1]));
            }
        }
    }
}

// The border: one key for all its characters.
[[gnu::always_inline]] inline void GateArray::drawBorderStretch(const Monitor::Stretch& stretch)
{
    const uint32_t key = Monitor::borderKey(colours.generation);
    for (uint32_t k = 0; k < stretch.count; ++k) {
        if (stretch.keys[k] != key) {
            stretch.keys[k] = key;
            monitor->drawInPlace(stretch.row + 16 * k, colours.border, colours.border + 8);
        }
    }
}

// A character's 16 pixels, made first where they are not: the border's,
// or those of its two video bytes.
Monitor::PixelHalves GateArray::coloursOf(CrtcSignals character)
{
    if (!character.displayEnable)
        return {colours.border, colours.border + 8};
    const uint8_t* bytes = videoBytes(character.address);
    const uint32_t* first = coloursOf(bytes[0]);
    return {first, coloursOf(bytes[1])};
}

// A character outside HSYNC and VSYNC: blank in the flyback, else its colours.
void GateArray::outputCharacter(CrtcSignals character)
{
    if (blankLines > 0) {
        monitor->emitCharacter(false, false, nullptr, nullptr);
        return;
    }
    bringColoursUpToDate();
    monitor->emitPixels(keyOf(character), [&] { return coloursOf(character); });
}

void GateArray::drawCharacter(CrtcSignals character)
{
    monitor->drawKnownCharacter(keyOf(character), [&] { return coloursOf(character); });
}

// Video addresses are even: both bytes of a character lie in one page.
const uint8_t* GateArray::videoBytes(uint16_t address) const
{
    return memory->basePages[address >> 14] + (address & 0x3FFF);
}

uint32_t GateArray::keyOf(CrtcSignals character) const
{
    if (!character.displayEnable)
        return Monitor::borderKey(colours.generation);
    const uint8_t* bytes = videoBytes(character.address);
    return Monitor::characterKey(colours.generation, bytes[0], bytes[1]);
}

void GateArray::bringColoursUpToDate()
{
    if (coloursStale) [[unlikely]] {
        if (!coloursCurrent())
            remakeColours();
        coloursStale = false;
    }
}

// Whether the byte colours were made for the decoder, inks and palette in force.
bool GateArray::coloursCurrent() const
{
    return colours.decoder == decoder && std::memcmp(colours.inks, inks, BORDER) == 0 &&
           colours.inks[BORDER] == inks[BORDER] && colours.monitor == monitor &&
           colours.paletteVersion == monitor->paletteVersion();
}

void GateArray::remakeColours()
{
    colours.decoder = decoder;
    std::memcpy(colours.inks, inks, sizeof inks);
    colours.monitor = monitor;
    colours.paletteVersion = monitor->paletteVersion();
    std::fill(std::begin(colours.border), std::end(colours.border), monitor->colourOf(inks[BORDER]));
    if (++colours.generation == 0) {
        std::fill(std::begin(colours.madeIn), std::end(colours.madeIn), 0);
        colours.generation = 1;
        monitor->forgetDrawnCharacters();
    }
    if (colours.generation % Monitor::KEY_GENERATIONS == 0)
        monitor->forgetDrawnCharacters();
}

// The 8 pixels of a video byte: its pens in the current mode, their inks as the monitor shows them.
void GateArray::makeColours(uint8_t byte)
{
    uint8_t pens8[8];
    (this->*decoder)(byte, pens8);
    for (int i = 0; i < 8; ++i)
        colours.ofByte[byte][i] = monitor->colourOf(inks[pens8[i]]);
    colours.madeIn[byte] = colours.generation;
}
