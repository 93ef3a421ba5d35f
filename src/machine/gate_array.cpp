#include "machine/gate_array.h"

#include "machine/memory.h"
#include "machine/monitor.h"
#include "machine/z80.h"

#include <cstring>

namespace {

constexpr uint16_t PORT_BIT_15 = 0x8000;
constexpr uint16_t PORT_BIT_13 = 0x2000;
constexpr uint8_t BLANK_LINES_AFTER_VSYNC = 26;
constexpr uint8_t LINES_PER_INTERRUPT = 52;
constexpr uint8_t MONITOR_HSYNC_MICROS = 4;

} // namespace

bool GateArray::out(uint16_t port, uint8_t value)
{
    if (port & PORT_BIT_15) {
        if (port & PORT_BIT_13)
            return false;
        memory->setCurrentUpperRom(value < Memory::UPPER_ROM_SLOTS && memory->upperRoms[value]
                                       ? memory->upperRoms[value]
                                       : memory->upperRoms[0]);
        return true;
    }
    switch (value >> 6) {
    case 0:
        selectedPen = (value & 0x10) ? BORDER : (value & 15);
        break;
    case 1:
        inks[selectedPen] = value & 31;
        break;
    case 2:
        pendingMode = value & 3;
        lowerRomDisabled = (value >> 2) & 1;
        upperRomDisabled = (value >> 3) & 1;
        memory->setLowerRomEnabled(!lowerRomDisabled);
        memory->setUpperRomEnabled(!upperRomDisabled);
        if (value & 0x10)
            lineCounter = 0;
        break;
    default: {
        ramConfig = value & 7;
        const auto block = static_cast<uint8_t>(((value >> 3) & 7) | ((~(port >> 8)) & 7) << 3);
        memory->setRamConfig(block, ramConfig);
        break;
    }
    }
    return true;
}

bool GateArray::in(uint16_t, uint8_t&) { return false; }

void GateArray::reset()
{
    mode = 1;
    decoder = MODE_DECODERS[1];
    memory->setLowerRomEnabled(true);
    lineCounter = 0;
    ramConfig = 0;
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
    blankLines = BLANK_LINES_AFTER_VSYNC;
    monitorVsync = 1;
}

void GateArray::videoCharacter(uint8_t vsync, const CrtcSignals& sample)
{
    if (signals.hsync) {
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
        monitor->emitCharacter(hsyncLength >= 1 && hsyncLength <= MONITOR_HSYNC_MICROS, monitorSync, nullptr,
                               nullptr);
    } else if (previousHsync) {
        if (pendingMode != NO_PENDING_MODE) {
            mode = pendingMode;
            decoder = MODE_DECODERS[mode];
            pendingMode = NO_PENDING_MODE;
        }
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
        vsyncOrOutput(vsync);
    } else {
        vsyncOrOutput(vsync);
    }
    previousVsync = vsync;
    previousHsync = signals.hsync;
    signals = nextSignals;
    nextSignals = sample;
}

// A character outside HSYNC: blank for the monitor's VSYNC, else output.
void GateArray::vsyncOrOutput(uint8_t vsync)
{
    if (vsync && !previousVsync) {
        startVsync();
        monitor->emitCharacter(false, true, nullptr, nullptr);
    } else if (vsync && monitorVsync) {
        monitor->emitCharacter(false, true, nullptr, nullptr);
    } else {
        if (!vsync)
            monitorVsync = 0;
        outputCharacter();
    }
}

void GateArray::outputCharacter()
{
    if (blankLines > 0) {
        monitor->emitCharacter(false, false, nullptr, nullptr);
        return;
    }
    if (!signals.displayEnable) {
        std::memset(pens, inks[BORDER], sizeof pens);
    } else {
        const uint16_t address = signals.address;
        const uint16_t next = static_cast<uint16_t>(address + 1);
        (this->*decoder)(memory->basePages[address >> 14][address & 0x3FFF], pens);
        (this->*decoder)(memory->basePages[next >> 14][next & 0x3FFF], pens + 8);
        for (uint8_t& pen : pens)
            pen = inks[pen];
    }
    monitor->emitCharacter(false, false, pens, pens + 8);
}
