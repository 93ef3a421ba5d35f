/*
 * Replays the CRTC, Gate Array and monitor one character tick at a time, starting from a snapshot
 * of a Machine's chips, and draws into its own buffer so the result can be compared with the
 * machine's picture. The constructor copies every counter, register, pipeline stage and the
 * picture, then places itself ahead of the other devices on the bus. Port writes update its
 * register copies through out and writeRegister. Each tick samples the CRTC outputs and runs the
 * Gate Array on the signals from two ticks before, through gateArraySide, outputCharacter and
 * pens. It then sends pixels through emit and putPixel, and only after that advances counters,
 * lineEnd and newFrame.
 */
#include "support/reference_video.h"

#include "machine/machine.h"

#include <algorithm>
#include <cstring>

namespace {

// The beam area in pixels that putPixel draws into; each beam line fills two rows of 768 in
// buffer.
constexpr int WIDTH = 768;
constexpr int LINES = 272;

// Bit n of the byte as 0 or 1; pens builds pen numbers out of these.
uint8_t bit(uint8_t byte, int n) { return (byte >> n) & 1; }

} // namespace

ReferenceVideo::ReferenceVideo(Machine& m) : machine(m)
{
    const CRTC& c = m.crtc;
    selected = c.selectedRegister;
    std::memcpy(r, c.registers, sizeof r);
    hsyncCounter = c.hsyncCounter;
    vsyncCounter = c.vsyncCounter;
    rasterCounter = c.rasterCounter;
    rasterAddress = c.rasterAddress;
    adjustCounter = c.adjustCounter;
    hsync = c.hsync;
    vsync = c.vsync;
    displayEnable = c.displayEnable;
    horizontalDisplay = c.horizontalDisplay;
    verticalDisplay = c.verticalDisplay;
    skewDisplay = c.skewDisplay;
    inAdjust = c.inAdjust;
    address = c.address;
    startAddress = c.startAddress;
    lineAddress = c.lineAddress;
    nextLineAddress = c.nextLineAddress;
    hsyncWidth = c.hsyncWidth;
    vsyncHeight = c.vsyncHeight;
    characterCounter = c.characterCounter;
    rowCounter = c.rowCounter;

    const GateArray& g = m.gateArray;
    selectedPen = g.selectedPen;
    std::memcpy(inks, g.inks, sizeof inks);
    mode = g.mode;
    pendingMode = g.pendingMode;
    signals = {g.signals.hsync, g.signals.displayEnable, g.signals.address};
    nextSignals = {g.nextSignals.hsync, g.nextSignals.displayEnable, g.nextSignals.address};
    previousHsync = g.previousHsync;
    previousVsync = g.previousVsync;
    hsyncsInVsync = g.hsyncsInVsync;
    hsyncLength = g.hsyncLength;
    blankLines = g.blankLines;
    monitorVsync = g.monitorVsync;

    const Monitor& mo = m.monitor;
    hShift = mo.hShift;
    hsyncInput = mo.hsyncInput;
    lineCharacters = mo.lineCharacters;
    hsyncDelay = mo.hsyncDelay;
    hsyncLocked = mo.hsyncLocked;
    repaintCountdown = mo.repaintCountdown;
    frameLines = mo.frameLines;
    beamX = mo.beamX;
    beamY = mo.beamY;
    // With no picture on the machine, the buffer keeps its zero start.
    if (mo.pixels)
        std::copy(mo.pixels, mo.pixels + buffer.size(), buffer.begin());

    // In front of the CRTC: the same writes, and each microsecond first.
    IO_Device* devices[DeviceList::CAPACITY];
    // Every device is taken off and then put back after this one, in the order they had.
    const uint8_t count = m.devices.count;
    std::copy(m.devices.items, m.devices.items + count, devices);
    for (uint8_t i = 0; i < count; ++i)
        m.removeDevice(devices[i]);
    m.addDevice(this);
    for (uint8_t i = 0; i < count; ++i)
        m.addDevice(devices[i]);
}

// Leaves the bus so the machine no longer ticks or writes to this object.
ReferenceVideo::~ReferenceVideo() { machine.removeDevice(this); }

// Walks the pixels from last to first, so x and y end on the lowest-index difference, the first in
// reading order; -1 means the machine has no picture to compare.
int ReferenceVideo::differences(int* x, int* y) const
{
    const uint32_t* real = machine.monitor.pixels;
    if (!real)
        return -1;
    int count = 0;
    for (int i = static_cast<int>(buffer.size()) - 1; i >= 0; --i)
        if (buffer[i] != real[i]) {
            ++count;
            if (x)
                *x = i % Screen::WIDTH;
            if (y)
                *y = i / Screen::WIDTH;
        }
    return count;
}

bool ReferenceVideo::out(uint16_t port, uint8_t value)
{
    // Decodes the port from bits 8, 9 and 14. All clear selects a CRTC register, only bit 8 set
    // writes the selected one, and any other write with bit 15 clear goes to the Gate Array. For
    // example, port 0x7F00 gives f = 0x43 and reaches the switch. Every path returns false, so the
    // real chips behind it still get the write.
    const uint8_t f = (port >> 8) & 0x43;
    if (f == 0) {
        selected = value;
        return false;
    }
    if (f == 1) {
        // Indexes above 17 have no copy in r and are dropped.
        if (selected <= 17)
            writeRegister(selected, value);
        return false;
    }
    if (port & 0x8000)
        return false;
    // The top two value bits choose the function. Bit 4 picks the border (pen 16) over pens 0 to
    // 15, inks keep five bits, and a mode waits in pendingMode until the end of an HSYNC.
    switch (value >> 6) {
    case 0: selectedPen = (value & 0x10) ? 16 : (value & 15); break;
    case 1: inks[selectedPen] = value & 31; break;
    case 2: pendingMode = value & 3; break;
    default: break;
    }
    return false;
}

void ReferenceVideo::writeRegister(uint8_t index, uint8_t value)
{
    r[index] = value & CRTC_REGISTER_MASKS[index];
    switch (index) {
    // Only R0 of 62, 63 or 64 lets emit restart lines at the end of the HSYNC.
    case 0: hsyncLocked = r[0] == 62 || r[0] == 63 || r[0] == 64; break;
    case 3: {
        // Example: R3 = 0x8E gives an HSYNC of 14 characters, a VSYNC of 8 lines and hsyncDelay
        // min(14, 6) − 2 = 4; a zero nibble stands for 16.
        const int width = r[3] & 15;
        hsyncWidth = width ? width : 16;
        vsyncHeight = (r[3] >> 4) ? (r[3] >> 4) : 16;
        hsyncDelay = width == 0 ? 4 : static_cast<uint8_t>(std::min(width, 6) - 2);
        break;
    }
    // Skew is off only when R8 bits 4 and 5 are both set, and counters then keeps display enable
    // low.
    case 8: skewDisplay = (r[8] & 0x30) == 0x30 ? 0 : 1; break;
    case 12:
    // Six bits of R12 go above R13; for example, R12 = 0x30 with R13 = 0 gives 0x3000, which tick
    // maps to 0xC000.
    case 13: startAddress = static_cast<uint16_t>(((r[12] << 8) & 0x3F00) | r[13]); break;
    default: break;
    }
}

void ReferenceVideo::tick()
{
    // 1. The outputs of the current character.
    if (displayEnable) {
        const auto m = static_cast<uint16_t>(lineAddress + characterCounter);
        // Each character takes two bytes. The top two bits of m move to bits 14–15, its low ten
        // bits double into bits 1–10, and the raster fills bits 11–13. For example, m = 0x3005 on
        // raster 2 gives 0xC000 | 0x00A | 0x1000 = 0xD00A.
        address = static_cast<uint16_t>(((m << 2) & 0xC000) | ((m << 1) & 0x7FE) | rasterAddress);
    }
    const Signals sample{hsync, displayEnable, address};
    // 2. The Gate Array on the sample of two ticks before.
    const uint8_t v = vsync;
    // The Gate Array sees VSYNC at once, but HSYNC, display enable and address reach it two ticks
    // late, through signals and nextSignals.
    const Signals s = signals;
    gateArraySide(v, s);
    // 3. The pipeline.
    previousVsync = v;
    // The previous values record what this tick saw, for edge checks on the next tick; the
    // pipeline shifts only after it has been used.
    previousHsync = s.hsync;
    signals = nextSignals;
    nextSignals = sample;
    // 4. The counters.
    counters();
}

// Starts the monitor VSYNC and the 26 lines that outputCharacter leaves blank; gateArraySide
// counts these down at each end of an HSYNC.
void ReferenceVideo::startVsync()
{
    hsyncsInVsync = 0;
    blankLines = 26;
    monitorVsync = 1;
}

void ReferenceVideo::gateArraySide(uint8_t v, Signals s)
{
    // While HSYNC is high, no picture is drawn. hsyncLength counts its ticks, and the monitor gets
    // HSYNC only for ticks 1 to 4. VSYNC is kept if it continues, started on a rising edge, or
    // dropped.
    if (s.hsync) {
        hsyncLength = previousHsync ? hsyncLength + 1 : 1;
        uint8_t monitorSync;
        if (v && previousVsync) {
            monitorSync = monitorVsync;
        } else if (v) {
            startVsync();
            monitorSync = 1;
        } else {
            monitorVsync = 0;
            monitorSync = 0;
        }
        emit(hsyncLength >= 1 && hsyncLength <= 4, monitorSync, nullptr, nullptr);
        return;
    }
    // The falling edge of HSYNC marks a new line. The pending mode takes effect and one blank line
    // is used up. Inside VSYNC the HSYNCs are counted, and the second one ends the monitor's
    // VSYNC.
    if (previousHsync) {
        if (pendingMode != 0xFF) {
            mode = pendingMode;
            pendingMode = 0xFF;
        }
        // 99 only needs to lie outside 1 to 4; the next HSYNC restarts the count at 1.
        hsyncLength = 99;
        if (blankLines > 0)
            --blankLines;
        if (v) {
            ++hsyncsInVsync;
            if (hsyncsInVsync == 2) {
                monitorVsync = 0;
                if (!previousVsync) {
                    startVsync();
                    emit(false, true, nullptr, nullptr);
                } else {
                    outputCharacter(s);
                }
            } else if (previousVsync) {
                if (monitorVsync)
                    emit(false, true, nullptr, nullptr);
                else
                    outputCharacter(s);
            } else {
                startVsync();
                emit(false, true, nullptr, nullptr);
            }
        } else {
            monitorVsync = 0;
            outputCharacter(s);
        }
        return;
    }
    // With no HSYNC edge, a continuing VSYNC shows the monitor VSYNC until an HSYNC count clears
    // it, a rising VSYNC starts one, and outside VSYNC the character is drawn.
    if (v && previousVsync) {
        if (monitorVsync)
            emit(false, true, nullptr, nullptr);
        else
            outputCharacter(s);
    } else if (v) {
        startVsync();
        emit(false, true, nullptr, nullptr);
    } else {
        monitorVsync = 0;
        outputCharacter(s);
    }
}

void ReferenceVideo::outputCharacter(Signals s)
{
    // During the blank lines after a VSYNC start, emit draws its fixed grey.
    if (blankLines > 0) {
        emit(false, false, nullptr, nullptr);
        return;
    }
    uint8_t colours[16];
    if (!s.displayEnable) {
        // With display enable low, the whole character is in the border ink.
        std::fill(std::begin(colours), std::end(colours), inks[16]);
    } else {
        const uint16_t next = static_cast<uint16_t>(s.address + 1);
        // Address 0xD00A, for example, reads base page 3 at offsets 0x100A and 0x100B. Each byte
        // fills 8 pixels through pens, and inks then turns the pens into hardware colours.
        pens(machine.memory.basePages[s.address >> 14][s.address & 0x3FFF], colours);
        pens(machine.memory.basePages[next >> 14][next & 0x3FFF], colours + 8);
        for (uint8_t& c : colours)
            c = inks[c];
    }
    emit(false, false, colours, colours + 8);
}

// Splits a byte into 8 pixel pens for the current mode. Mode 0 gives two pens, each 4 pixels wide,
// mode 1 gives four pens 2 wide, and mode 2 gives eight one-pixel pens of 0 or 1. In mode 0, byte
// 0x80 gives p0 = 1 and p1 = 0.
void ReferenceVideo::pens(uint8_t b, uint8_t* out) const
{
    switch (mode) {
    case 0: {
        const auto p0 = static_cast<uint8_t>(bit(b, 7) | bit(b, 3) << 1 | bit(b, 5) << 2 | bit(b, 1) << 3);
        const auto p1 = static_cast<uint8_t>(bit(b, 6) | bit(b, 2) << 1 | bit(b, 4) << 2 | bit(b, 0) << 3);
        for (int i = 0; i < 4; ++i) {
            out[i] = p0;
            out[4 + i] = p1;
        }
        break;
    }
    case 1:
        for (int i = 0; i < 4; ++i)
            out[2 * i] = out[2 * i + 1] = static_cast<uint8_t>(bit(b, 7 - i) | bit(b, 3 - i) << 1);
        break;
    case 2:
        for (int i = 0; i < 8; ++i)
            out[i] = bit(b, 7 - i);
        break;
    default: {
        // Mode 3 takes its two pens from bits 7/3 and 6/2 and draws each for 2 pixels, with 2
        // pixels of pen 0 before each.
        const auto p0 = static_cast<uint8_t>(bit(b, 7) | bit(b, 3) << 1);
        const auto p1 = static_cast<uint8_t>(bit(b, 6) | bit(b, 2) << 1);
        const uint8_t pattern[8] = {0, 0, p0, p0, 0, 0, p1, p1};
        std::copy(pattern, pattern + 8, out);
        break;
    }
    }
}

void ReferenceVideo::counters()
{
    // characterCounter runs from 0 to R0, so R0 = 63 makes a line of 64 characters; the wrap ends
    // the line and turns horizontal display back on.
    if (characterCounter == r[0]) {
        horizontalDisplay = 1;
        characterCounter = 0;
        lineEnd();
    } else {
        ++characterCounter;
    }
    uint8_t enable;
    // Reaching R1 ends horizontal display and records the next row's start address, which lineEnd
    // takes up only on a row's last line.
    if (characterCounter == r[1]) {
        horizontalDisplay = 0;
        enable = 0;
        nextLineAddress = static_cast<uint16_t>(lineAddress + r[1]);
    } else {
        enable = horizontalDisplay && verticalDisplay && skewDisplay;
    }
    // HSYNC starts when the counter hits R2 and drops once hsyncCounter reaches hsyncWidth; for
    // example, a width of 14 keeps it high for 14 samples.
    if (hsync) {
        if (hsyncCounter == hsyncWidth)
            hsync = 0;
        else
            ++hsyncCounter;
    } else if (characterCounter == r[2]) {
        hsync = 1;
        hsyncCounter = 1;
    }
    // The display enable set here is what the next tick samples.
    displayEnable = enable;
}

void ReferenceVideo::lineEnd()
{
    // Within a row, the raster goes up by one and rasterAddress by 0x800 (raster 3 gives 0x1800).
    // Past R9, the row counter steps and the row start comes from nextLineAddress.
    if (rasterCounter < r[9]) {
        rasterCounter = (rasterCounter + 1) & 31;
        rasterAddress = (rasterAddress + 0x800) & 0x3800;
    } else {
        lineAddress = nextLineAddress;
        rasterCounter = 0;
        rasterAddress = 0;
        rowCounter = (rowCounter + 1) & 0x7F;
    }
    // A line that never reaches R1 makes the next row repeat this address.
    nextLineAddress = lineAddress;
    // During the vertical adjust, only adjust lines are counted up to R5; the VSYNC height, R6 and
    // R7 are not checked.
    if (inAdjust) {
        adjustCounter = (adjustCounter + 1) & 31;
        if (adjustCounter == r[5]) {
            inAdjust = 0;
            newFrame();
        }
        return;
    }
    if (vsync) {
        ++vsyncCounter;
        if (vsyncCounter == vsyncHeight)
            vsync = 0;
    }
    if (rowCounter == r[6] && rasterCounter == 0)
        verticalDisplay = 0;
    // Past R4 rows, the frame goes on into R5 adjust lines, or ends at once when R5 is zero.
    if (rowCounter > r[4]) {
        if (r[5] != 0) {
            inAdjust = 1;
            adjustCounter = 0;
        } else {
            newFrame();
            return;
        }
    }
    // VSYNC starts on the first line of row R7.
    if (rowCounter == r[7] && (r[9] == 0 || rasterCounter == 0)) {
        vsync = 1;
        vsyncCounter = 0;
    }
}

void ReferenceVideo::newFrame()
{
    rasterCounter = 0;
    rowCounter = 0;
    // R12/R13 are read only here, so a start address write shows from the next frame.
    lineAddress = startAddress;
    nextLineAddress = startAddress;
    rasterAddress = 0;
    verticalDisplay = 1;
    // R7 = 0, which the rules leave open: the VSYNC starts with the frame.
    if (r[7] == 0) {
        vsync = 1;
        vsyncCounter = 0;
    }
}

// Moves the monitor's beam over one character of 16 pixels. hs and vs are the syncs it sees, and a
// null first means a blank character.
void ReferenceVideo::emit(bool hs, bool vs, const uint8_t* first, const uint8_t* second)
{
    // 1. The line restart at the end of the monitor's HSYNC.
    bool restarted = false;
    // When the HSYNC seen on the previous character falls on a locked monitor, the line restarts
    // at a shift chosen by hsyncDelay; a delay of 0 leaves the line to end by length.
    if (hsyncInput && !hs && hsyncLocked && hsyncDelay != 0) {
        switch (hsyncDelay) {
        case 1:
        case 3: hShift = 8; beamX = -152; break;
        case 2: hShift = 16; beamX = -144; break;
        case 4: hShift = 0; beamX = -160; break;
        default: beamX = hShift - 160; break;
        }
        ++frameLines;
        ++beamY;
        hsyncInput = 0;
        lineCharacters = 0;
        restarted = true;
    }
    // 2. Or the line's end by itself.
    if (!restarted) {
        hsyncInput = hs;
        // Otherwise the line ends after 66 characters; the -1 becomes 0 at step 5.
        if (lineCharacters == 66) {
            ++frameLines;
            ++beamY;
            lineCharacters = -1;
            beamX = hShift - 160;
        }
    }
    // 3. The frame end.
    if ((vs && frameLines >= 273 && frameLines <= 351) || frameLines > 352) {
        beamY = (272 - frameLines) / 2 - 12;
        frameLines = 0;
        ++frames;
    }
    // 4. The pixels.
    const uint8_t(*palette)[3] = machine.monitor.palette;
    if (first) {
        for (int i = 0; i < 8; ++i)
            putPixel(palette[first[i]][0], palette[first[i]][1], palette[first[i]][2]);
        for (int i = 0; i < 8; ++i)
            putPixel(palette[second[i]][0], palette[second[i]][1], palette[second[i]][2]);
    } else {
        for (int i = 0; i < 16; ++i)
            putPixel(0x40, 0x40, 0x40);
    }
    // 5.
    ++lineCharacters;
}

void ReferenceVideo::putPixel(uint8_t red, uint8_t green, uint8_t blue)
{
    // The unsigned casts also reject negative beam positions.
    if (static_cast<unsigned>(beamX) < WIDTH && static_cast<unsigned>(beamY) < LINES) {
        const uint32_t c = uint32_t{red} << 16 | uint32_t{green} << 8 | blue;
        // Each beam line covers two buffer rows; the second is at half brightness when the monitor
        // draws scanlines.
        const int i = 2 * WIDTH * beamY + beamX;
        // Unchanged pixels are skipped unless a repaint countdown is running, and each pixel
        // written counts it down.
        if (buffer[i] != c || repaintCountdown != 0) {
            buffer[i] = c;
            buffer[i + WIDTH] = machine.monitor.scanlines
                                    ? static_cast<uint32_t>((red >> 1) << 16 | (green >> 1) << 8 | (blue >> 1))
                                    : c;
            if (repaintCountdown > 0)
                --repaintCountdown;
        }
    }
    ++beamX;
}
