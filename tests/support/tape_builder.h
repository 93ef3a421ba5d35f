// Builds small CDT/TZX tape images in memory for the tape tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct TurboTiming {
    uint16_t pilotPulse = 2168;
    uint16_t sync1Pulse = 667;
    uint16_t sync2Pulse = 735;
    uint16_t zeroBitPulse = 855;
    uint16_t oneBitPulse = 1710;
    uint16_t pilotCount = 3223;
    uint8_t usedBits = 8;
    uint16_t pause = 1000;
};

class TapeBuilder {
public:
    TapeBuilder();

    TapeBuilder& standardData(uint16_t pause, const std::vector<uint8_t>& data);
    TapeBuilder& turboData(const TurboTiming& timing, const std::vector<uint8_t>& data);
    TapeBuilder& pureTone(uint16_t pulse, uint16_t count);
    TapeBuilder& pulseSequence(const std::vector<uint16_t>& pulses);
    TapeBuilder& pureData(uint16_t zeroBitPulse, uint16_t oneBitPulse, uint8_t usedBits, uint16_t pause,
                          const std::vector<uint8_t>& data);
    TapeBuilder& directRecording(uint16_t sampleLength, uint16_t pause, uint8_t usedBits,
                                 const std::vector<uint8_t>& data);
    TapeBuilder& pause(uint16_t milliseconds);
    // CSW block of compression 1 (RLE) or 2 (Z-RLE, compressed here with zlib).
    TapeBuilder& csw(uint8_t compression, uint32_t sampleRate, uint16_t pause, const std::vector<uint32_t>& pulses);
    // A CSW block around coded bytes exactly as given.
    TapeBuilder& cswCoded(uint8_t compression, uint32_t sampleRate, uint16_t pause, const std::vector<uint8_t>& coded);
    // Any bytes as they are: info blocks, unknown ids, damaged data.
    TapeBuilder& raw(const std::vector<uint8_t>& bytes);

    const std::vector<uint8_t>& bytes() const { return image; }
    // Writes the image under ::testing::TempDir() and returns its path.
    std::string write(const std::string& name) const;

    static std::vector<uint8_t> rle(const std::vector<uint32_t>& pulses);
    static std::vector<uint8_t> zlibCompress(const std::vector<uint8_t>& bytes);
    // The zlib stream of the pattern repeated times times, compressed piece
    // by piece: a few kilobytes that inflate to as much as asked.
    static std::vector<uint8_t> zlibRepeated(const std::vector<uint8_t>& pattern, uint64_t times);

private:
    void put16(uint16_t value);
    void put24(uint32_t value);
    void put32(uint32_t value);
    void putBytes(const std::vector<uint8_t>& bytes);

    std::vector<uint8_t> image;
};

// A tape of a tone and a recording of some 200 KB of pulses that do not
// compress, cut in half, as a copy cut short: its last block runs some
// 100 KB past the end of the file.
std::vector<uint8_t> tapeCutInALongRecording();
