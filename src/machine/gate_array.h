// The Gate Array: the CPC's custom chip for colours, screen mode, ROM
// enables, RAM banking and the video interrupt.
//
// Port side: OUT with port bit 15 clear is a Gate Array function chosen by
// the value's bits 7-6: 00 pen select (bit 4 selects the border), 01 ink of
// the selected pen, 10 mode (in force from the end of the next HSYNC), the
// two ROM enables (at once) and the interrupt counter reset (bit 4, which
// also withdraws an interrupt request not yet taken), 11 RAM
// configuration, whose 64 KB block also takes the inverted low bits of the
// port's high byte (&7F blocks 0-7, &7E blocks 8-15...). OUT with bit 15
// set and bit 13 clear (&DFxx) selects the upper ROM; an empty or missing
// slot selects slot 0. The chip never answers IN.
//
// Video side (run by the CRTC's tick, one character per microsecond, or by
// its deferred time in runs of plain characters, plainCharacters): the
// CRTC outputs reach it two microseconds late, VSYNC without delay. Each
// character is decoded from two bytes of base RAM in the current mode and
// handed to the Monitor as 16 colours, or as border, or blank while in
// HSYNC and, after a VSYNC that ends the monitor's frame, for its 26 lines
// of flyback; a VSYNC early in the monitor's frame is let pass and the
// picture goes on under it (demos split the screen into several CRTC
// frames, each with its own VSYNC). The colours go as the
// Monitor's buffer pixels, made once per byte value for the decoder, inks
// and palette in force and made again when any of them changes. The
// monitor sees at most the first 4 microseconds of each HSYNC, and its
// VSYNC ends at the second HSYNC of the CRTC's VSYNC.
//
// Interrupts: the line counter counts HSYNC ends; at 52 it raises the
// CPU's interrupt line and restarts. At the second HSYNC of a VSYNC it
// restarts too, raising the interrupt only when it had reached 32. The
// CPU's acknowledge clears its bit 5, so the next interrupt is at least
// 20 lines away.
#pragma once

#include "machine/io_device.h"
#include "machine/monitor.h"

#include <algorithm>
#include <array>
#include <cstdint>

class CRTC;
class Memory;
class Z80;

// The CRTC outputs of one character as the video side sees them.
struct CrtcSignals {
    uint8_t hsync = 0;
    uint8_t displayEnable = 0;
    uint16_t address = 0;
};

// The CPC's video address of a CRTC memory address (MA) and raster address
// (the raster line in bits 11-13): bits 1-10 from MA 0-9, 14-15 from MA 12-13.
inline uint16_t videoAddress(uint16_t ma, uint16_t rasterAddress)
{
    return static_cast<uint16_t>(((ma << 2) & 0xC000) | ((ma << 1) & 0x7FE) | rasterAddress);
}

// Plain CRTC ticks seen from the video side: `count` samples, all with the
// same HSYNC, VSYNC and display enable; while enabled, sample i shows MA
// firstMa + i, else they all hold heldAddress.
struct PlainSamples {
    uint32_t count;
    uint8_t hsync;
    uint8_t vsync;
    uint8_t enable;
    uint16_t firstMa;
    uint16_t rasterAddress;
    uint16_t heldAddress;

    CrtcSignals operator[](uint32_t i) const
    {
        return {hsync, enable, enable ? videoAddress(static_cast<uint16_t>(firstMa + i), rasterAddress) : heldAddress};
    }
};

class GateArray : public IO_Device, public IAttendedInterruptReceiver {
public:
    // Turns one video byte into 8 pen numbers, leftmost pixel first.
    using Decoder = void (GateArray::*)(uint8_t byte, uint8_t* pens) const;

    static constexpr uint8_t BORDER = 16;
    static constexpr uint8_t NO_PENDING_MODE = 0xFF;
    // The monitor sees at most this much of each HSYNC.
    static constexpr uint8_t MONITOR_HSYNC_MICROS = 4;

    Z80* cpu = nullptr;
    Memory* memory = nullptr;
    int16_t selectedPen = 0;
    uint8_t inks[17] = {};
    uint8_t mode = 1;
    uint8_t pendingMode = NO_PENDING_MODE;
    uint8_t lineCounter = 0;
    uint8_t ramConfig = 0;
    // The 64 KB block that ramConfig was written for.
    uint8_t ramBlock = 0;
    uint8_t upperRomDisabled = 1;
    uint8_t lowerRomDisabled = 1;
    // The number last written to the upper ROM select, kept for snapshots.
    uint8_t upperRom = 0;
    CrtcSignals signals;
    CrtcSignals nextSignals;
    uint8_t previousHsync = 0;
    uint8_t previousVsync = 0;
    uint8_t hsyncsInVsync = 0;
    uint8_t hsyncLength = 99;
    uint8_t blankLines = 0;
    uint8_t monitorVsync = 0;
    Decoder decoder = &GateArray::decodeMode1;
    Monitor* monitor = nullptr;
    // The CRTC that runs this chip's video side, caught up before each
    // function is applied.
    CRTC* crtc = nullptr;

    bool out(uint16_t port, uint8_t value) override;
    // Upper ROM select: the slot's image, or slot 0's when it is empty or
    // there is no such slot.
    void selectUpperRom(uint8_t number);
    // RAM configuration config (0-7) of a 64 KB block.
    void selectRamConfig(uint8_t block, uint8_t config);
    bool in(uint16_t port, uint8_t& value) override;
    void reset() override;
    // The chip's microseconds run inside the CRTC's tick.
    void tick() override {}
    void tickMany(uint8_t) override {}
    void interruptAttended() override;

    void decodeMode0(uint8_t byte, uint8_t* pens) const;
    void decodeMode1(uint8_t byte, uint8_t* pens) const;
    void decodeMode2(uint8_t byte, uint8_t* pens) const;
    void decodeMode3(uint8_t byte, uint8_t* pens) const;

    // One microsecond of the video side: processes `signals` with the CRTC's
    // current VSYNC, and moves the two-character pipeline on to `sample`.
    void videoCharacter(uint8_t vsync, CrtcSignals sample)
    {
        const CrtcSignals character = signals;
        signals = nextSignals;
        nextSignals = sample;
        // By far the most characters lie outside HSYNC and VSYNC.
        if (character.hsync || previousHsync || vsync) {
            synchronisingCharacter(vsync, character);
            return;
        }
        previousVsync = 0;
        monitorVsync = 0;
        outputCharacter(character);
    }

    // How many of the next characters, at most `most`, are plain, with the
    // CRTC's VSYNC and HSYNC as they are: without VSYNC or past the
    // monitor's part of it, the Monitor in the middle of a line, and either
    // picture or flyback (no HSYNC in the pipeline or just before; for
    // picture, colours current) or HSYNC past the monitor's part.
    uint32_t plainCharactersAhead(uint8_t vsync, uint8_t hsync, uint32_t most) const
    {
        if (vsync && (!previousVsync || monitorVsync))
            return 0;
        if (hsync) {
            if (!signals.hsync || !nextSignals.hsync || !previousHsync || hsyncLength < MONITOR_HSYNC_MICROS)
                return 0;
            most = std::min<uint32_t>(most, 0xFF - hsyncLength);
        } else if (signals.hsync || nextSignals.hsync || previousHsync || (coloursStale && blankLines == 0)) {
            return 0;
        }
        return monitor->plainCharactersAhead(most);
    }
    // Takes plain samples as their ticks would: draws the two characters of
    // the pipeline and all samples but the last two, which it keeps.
    void plainCharacters(const PlainSamples& samples);

private:
    // The buffer pixels of each video byte and of the border for the
    // decoder, inks and monitor palette they were made with; a byte's entry
    // is made the first time the byte is shown after any of those changed.
    struct Colours {
        uint32_t ofByte[256][8];
        uint32_t madeIn[256];
        uint32_t border[16];
        uint32_t generation;
        Decoder decoder;
        uint8_t inks[17];
        const Monitor* monitor;
        uint32_t paletteVersion;
    };

    Colours colours = {};
    // Whether the byte colours may be behind the inks, decoder or palette:
    // set by an ink write that changes an ink and at reset, and found anew
    // at each HSYNC end, which also catches inks written from outside the
    // chip and palette changes.
    bool coloursStale = true;

    void requestInterrupt();
    void startVsync();
    void blankIfVsyncTaken(bool hsync);
    void synchronisingCharacter(uint8_t vsync, CrtcSignals character);
    void vsyncOrOutput(uint8_t vsync, CrtcSignals character);
    void outputCharacter(CrtcSignals character);
    // Makes the byte colours anew when they may be stale and are.
    void bringColoursUpToDate();
    // A character of a plain run, taken by the Monitor already.
    void drawCharacter(CrtcSignals character);
    // The first `drawn` samples of a plain run, which the Monitor took already.
    void drawSamples(const PlainSamples& samples, uint32_t drawn);
    void drawPictureStretch(const Monitor::Stretch& stretch, uint16_t firstMa, uint16_t rasterAddress);
    void drawBorderStretch(const Monitor::Stretch& stretch);
    bool coloursCurrent() const;
    void remakeColours();
    const uint32_t* coloursOf(uint8_t byte)
    {
        if (colours.madeIn[byte] != colours.generation) [[unlikely]]
            makeColours(byte);
        return colours.ofByte[byte];
    }
    void makeColours(uint8_t byte);
    Monitor::PixelHalves coloursOf(CrtcSignals character);
    // The first of a character's two bytes of base RAM.
    const uint8_t* videoBytes(uint16_t address) const;
    // The Monitor's key of a character (Monitor::characterKey, borderKey).
    uint32_t keyOf(CrtcSignals character) const;
};

constexpr std::array<GateArray::Decoder, 4> MODE_DECODERS = {
    &GateArray::decodeMode0, &GateArray::decodeMode1, &GateArray::decodeMode2, &GateArray::decodeMode3};

namespace gate_array_tables {

constexpr uint8_t bit(uint8_t byte, int n) { return (byte >> n) & 1; }

constexpr std::array<std::array<uint8_t, 2>, 256> mode0Pixels()
{
    std::array<std::array<uint8_t, 2>, 256> table{};
    for (int i = 0; i < 256; ++i) {
        const auto b = static_cast<uint8_t>(i);
        table[i][0] = static_cast<uint8_t>(bit(b, 7) | bit(b, 3) << 1 | bit(b, 5) << 2 | bit(b, 1) << 3);
        table[i][1] = static_cast<uint8_t>(bit(b, 6) | bit(b, 2) << 1 | bit(b, 4) << 2 | bit(b, 0) << 3);
    }
    return table;
}

constexpr std::array<std::array<uint8_t, 4>, 256> mode1Pixels()
{
    std::array<std::array<uint8_t, 4>, 256> table{};
    for (int i = 0; i < 256; ++i)
        for (int p = 0; p < 4; ++p)
            table[i][p] = static_cast<uint8_t>(bit(static_cast<uint8_t>(i), 7 - p) |
                                               bit(static_cast<uint8_t>(i), 3 - p) << 1);
    return table;
}

// Eight pens of every byte in every mode, leftmost pixel first; mode 3
// shows pen 0 in the first two positions of each group of four.
constexpr std::array<std::array<std::array<uint8_t, 8>, 256>, 4> modePens()
{
    std::array<std::array<std::array<uint8_t, 8>, 256>, 4> table{};
    const auto pixels0 = mode0Pixels();
    const auto pixels1 = mode1Pixels();
    for (int i = 0; i < 256; ++i) {
        const auto b = static_cast<uint8_t>(i);
        const auto p0 = static_cast<uint8_t>(bit(b, 7) | bit(b, 3) << 1);
        const auto p1 = static_cast<uint8_t>(bit(b, 6) | bit(b, 2) << 1);
        const uint8_t mode3[8] = {0, 0, p0, p0, 0, 0, p1, p1};
        for (int x = 0; x < 8; ++x) {
            table[0][i][x] = pixels0[i][x / 4];
            table[1][i][x] = pixels1[i][x / 2];
            table[2][i][x] = bit(b, 7 - x);
            table[3][i][x] = mode3[x];
        }
    }
    return table;
}

} // namespace gate_array_tables

// The two pens of each mode-0 byte and the four of each mode-1 byte.
constexpr auto MODE0_PIXELS = gate_array_tables::mode0Pixels();
constexpr auto MODE1_PIXELS = gate_array_tables::mode1Pixels();
// What the decoders copy: the 8 pixel pens of each byte, by mode.
constexpr auto MODE_PENS = gate_array_tables::modePens();
