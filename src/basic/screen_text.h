// Reading the text shown on the CPC screen.
//
// The screen memory is cut into character cells of the current mode, each
// cell reduced to a 64-bit signature that ignores its two colours (one byte
// per pixel row, row 0 in the top byte, leftmost pixel in bit 7; a bit is set
// where the pixel differs from the cell's top-right pixel, taken as paper),
// and the signature looked up among the glyphs of the OS ROM's font (codes
// 32 to 126; of two codes with the same glyph the higher one wins). The
// layout is the firmware's standard one: 25 rows of 80 bytes from the CRTC
// start address (R12/R13), wrapping within each 2 KB raster block of the
// 16 KB page that R12's bits 4-5 select. Another CRTC width is not followed.
// Every read stays inside the 16 KB page and the 16 KB ROM image.
#pragma once

#include <cstdint>
#include <string>


// Signatures of the cell at offset (0-2047) of a 16 KB screen page.
uint64_t cellSignatureMode2(const uint8_t* page, uint16_t offset);
uint64_t cellSignatureMode1(const uint8_t* page, uint16_t offset);
uint64_t cellSignatureMode0(const uint8_t* page, uint16_t offset);

// The 25 rows of the screen, each followed by a line feed; cells that match
// no glyph read "?". False without a font or in mode 3, which has no cells.
bool readScreenText(const uint8_t* osRom, const uint8_t* screenPage, uint8_t mode, uint8_t r12, uint8_t r13,
                    std::string& text);

class Machine;
// The same for the machine's lower ROM, Gate Array mode, CRTC start address
// and the base RAM page the CRTC shows.
bool readScreenText(const Machine& machine, std::string& text);
