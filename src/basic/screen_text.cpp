/*
 * Recognises the characters on screen by matching each cell's pixels against the OS ROM font:
 * readScreenText maps every glyph's eight row bytes to its code, then reduces each cell of the 25
 * rows from the CRTC start address to a signature with the mode's function and looks it up.
 */
#include "basic/screen_text.h"

#include "machine/machine.h"

#include <unordered_map>

namespace {

constexpr uint16_t RASTER_BLOCK = 0x800;
constexpr uint16_t FONT_OFFSET = 0x3900; // glyph of character 32
constexpr int FIRST_GLYPH = 32;
constexpr int LAST_GLYPH = 126;
constexpr int TEXT_ROWS = 25;
constexpr int ROW_BYTES = 80;

// The eight pixel rows of a cell lie 2 KB apart, and the offset wraps inside its 2 KB block, so
// row 3 of offset 0x7FF reads byte 0x1FFF.
uint8_t cellByte(const uint8_t* page, uint16_t offset, int row) { return page[row * RASTER_BLOCK + (offset & 0x7FF)]; }

// Pen of pixel 0-3 of a mode-1 byte.
uint8_t mode1Pen(uint8_t byte, int pixel) { return ((byte >> (7 - pixel)) & 1) | (((byte >> (3 - pixel)) & 1) << 1); }

// Pen of pixel 0 or 1 of a mode-0 byte (pixel 0 in bits 7, 3, 5, 1 from pen bit 0 up).
uint8_t mode0Pen(uint8_t byte, int pixel)
{
    const uint8_t bits = pixel == 0 ? byte >> 1 : byte;
    return ((bits >> 6) & 1) | (((bits >> 2) & 1) << 1) | (((bits >> 4) & 1) << 2) | ((bits & 1) << 3);
}

// A signature bit is set where the pixel's pen differs from the cell's top-right pixel.
template <uint8_t (*pen)(uint8_t, int), int PIXELS_PER_BYTE>
uint64_t penSignature(const uint8_t* page, uint16_t offset)
{
    // The top-right pixel is the last pixel of the cell's last byte in row 0: in mode 1 the byte
    // at offset + 1, pixel 3; in mode 0 offset + 3, pixel 1.
    const uint8_t paper = pen(cellByte(page, offset + 8 / PIXELS_PER_BYTE - 1, 0), PIXELS_PER_BYTE - 1);
    uint64_t signature = 0;
    for (int row = 0; row < 8; ++row)
        for (int pixel = 0; pixel < 8; ++pixel) {
            const uint8_t byte = cellByte(page, offset + pixel / PIXELS_PER_BYTE, row);
            // Pixels enter row by row from the left, so row 0's leftmost pixel ends in bit 63, the
            // same order as the font keys.
            signature = signature << 1 | (pen(byte, pixel % PIXELS_PER_BYTE) != paper);
        }
    return signature;
}

} // namespace

uint64_t cellSignatureMode2(const uint8_t* page, uint16_t offset)
{
    uint64_t signature = 0;
    for (int row = 0; row < 8; ++row)
        signature = signature << 8 | cellByte(page, offset, row);
    // Bit 0 of row 0 is the top-right pixel; when it is set, all bits are inverted so that pixel's
    // colour reads 0.
    return (cellByte(page, offset, 0) & 1) ? ~signature : signature;
}

uint64_t cellSignatureMode1(const uint8_t* page, uint16_t offset) { return penSignature<mode1Pen, 4>(page, offset); }

uint64_t cellSignatureMode0(const uint8_t* page, uint16_t offset) { return penSignature<mode0Pen, 2>(page, offset); }

bool readScreenText(const uint8_t* osRom, const uint8_t* screenPage, uint8_t mode, uint8_t r12, uint8_t r13,
                    std::string& text)
{
    using Signature = uint64_t (*)(const uint8_t*, uint16_t);
    static constexpr Signature SIGNATURES[3] = {cellSignatureMode0, cellSignatureMode1, cellSignatureMode2};
    static constexpr int CELL_BYTES[3] = {4, 2, 1};
    if (!osRom || !screenPage || mode > 2)
        return false;

    std::unordered_map<uint64_t, char> glyphs;
    for (int c = FIRST_GLYPH; c <= LAST_GLYPH; ++c) {
        uint64_t key = 0;
        for (int row = 0; row < 8; ++row)
            key = key << 8 | osRom[FONT_OFFSET + (c - FIRST_GLYPH) * 8 + row];
        glyphs[key] = static_cast<char>(c);
    }

    // R12's low two bits and R13 form a word address, doubled to bytes: R12 = 0x30, R13 = 0x28
    // gives 80.
    const uint16_t start = 2 * (((r12 & 3) << 8) | r13);
    const int cellBytes = CELL_BYTES[mode];
    text.clear();
    for (int row = 0; row < TEXT_ROWS; ++row) {
        for (int cell = 0; cell < ROW_BYTES / cellBytes; ++cell) {
            const uint16_t offset = (start + ROW_BYTES * row + cell * cellBytes) % RASTER_BLOCK;
            const auto glyph = glyphs.find(SIGNATURES[mode](screenPage, offset));
            text += glyph == glyphs.end() ? '?' : glyph->second;
        }
        text += '\n';
    }
    return true;
}

bool readScreenText(const Machine& machine, std::string& text)
{
    const uint8_t r12 = machine.crtc.registers[12];
    // Bits 4-5 of R12 pick the base RAM page: 0x30 selects page 3.
    return readScreenText(machine.memory.lowerRom, machine.memory.basePages[(r12 >> 4) & 3], machine.gateArray.mode,
                          r12, machine.crtc.registers[13], text);
}
