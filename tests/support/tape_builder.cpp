/*
 * Assembles a TZX tape image in memory. The constructor writes the signature and version 1.20.
 * Each block method appends one block ID and its fields, low byte first, and returns the builder
 * for chaining. CSW blocks are RLE coded and may be zlib packed, zlibRepeated packs a long
 * repetition without building it whole, and write saves the image to a temporary file.
 */
#include "support/tape_builder.h"

#include "support/temp_folder.h"

#include <zlib.h>

#include <algorithm>

TapeBuilder::TapeBuilder() : image{'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20} {}

// Low byte first; put24 and put32 build on this, so put24(0x123456) appends 56 34 12.
void TapeBuilder::put16(uint16_t value)
{
    image.push_back(static_cast<uint8_t>(value));
    image.push_back(static_cast<uint8_t>(value >> 8));
}

void TapeBuilder::put24(uint32_t value)
{
    put16(static_cast<uint16_t>(value));
    image.push_back(static_cast<uint8_t>(value >> 16));
}

void TapeBuilder::put32(uint32_t value)
{
    put16(static_cast<uint16_t>(value));
    put16(static_cast<uint16_t>(value >> 16));
}

void TapeBuilder::putBytes(const std::vector<uint8_t>& bytes) { image.insert(image.end(), bytes.begin(), bytes.end()); }

TapeBuilder& TapeBuilder::standardData(uint16_t pause, const std::vector<uint8_t>& data)
{
    image.push_back(0x10);
    put16(pause);
    // The standard block keeps its length to 16 bits, while the turbo, pure data and direct
    // recording blocks take 24.
    put16(static_cast<uint16_t>(data.size()));
    putBytes(data);
    return *this;
}

TapeBuilder& TapeBuilder::turboData(const TurboTiming& timing, const std::vector<uint8_t>& data)
{
    image.push_back(0x11);
    put16(timing.pilotPulse);
    put16(timing.sync1Pulse);
    put16(timing.sync2Pulse);
    put16(timing.zeroBitPulse);
    put16(timing.oneBitPulse);
    put16(timing.pilotCount);
    image.push_back(timing.usedBits);
    put16(timing.pause);
    put24(static_cast<uint32_t>(data.size()));
    putBytes(data);
    return *this;
}

TapeBuilder& TapeBuilder::pureTone(uint16_t pulse, uint16_t count)
{
    image.push_back(0x12);
    put16(pulse);
    put16(count);
    return *this;
}

TapeBuilder& TapeBuilder::pulseSequence(const std::vector<uint16_t>& pulses)
{
    image.push_back(0x13);
    // The pulse count takes a single byte.
    image.push_back(static_cast<uint8_t>(pulses.size()));
    for (uint16_t pulse : pulses)
        put16(pulse);
    return *this;
}

TapeBuilder& TapeBuilder::pureData(uint16_t zeroBitPulse, uint16_t oneBitPulse, uint8_t usedBits, uint16_t pause,
                                   const std::vector<uint8_t>& data)
{
    image.push_back(0x14);
    put16(zeroBitPulse);
    put16(oneBitPulse);
    image.push_back(usedBits);
    put16(pause);
    put24(static_cast<uint32_t>(data.size()));
    putBytes(data);
    return *this;
}

TapeBuilder& TapeBuilder::directRecording(uint16_t sampleLength, uint16_t pause, uint8_t usedBits,
                                          const std::vector<uint8_t>& data)
{
    image.push_back(0x15);
    put16(sampleLength);
    put16(pause);
    image.push_back(usedBits);
    put24(static_cast<uint32_t>(data.size()));
    putBytes(data);
    return *this;
}

TapeBuilder& TapeBuilder::pause(uint16_t milliseconds)
{
    image.push_back(0x20);
    put16(milliseconds);
    return *this;
}

TapeBuilder& TapeBuilder::csw(uint8_t compression, uint32_t sampleRate, uint16_t pause,
                              const std::vector<uint32_t>& pulses)
{
    // Compression 2 zlib-packs the RLE bytes; any other value stores them as they are.
    const std::vector<uint8_t> coded = compression == 2 ? zlibCompress(rle(pulses)) : rle(pulses);
    return cswCoded(compression, sampleRate, pause, coded);
}

TapeBuilder& TapeBuilder::cswCoded(uint8_t compression, uint32_t sampleRate, uint16_t pause,
                                   const std::vector<uint8_t>& coded)
{
    image.push_back(0x18);
    // The block length counts the ten bytes that follow: pause 2, rate 3, compression 1 and the
    // 4-byte pulse count, which is written as 0.
    put32(static_cast<uint32_t>(coded.size() + 10));
    put16(pause);
    put24(sampleRate);
    image.push_back(compression);
    put32(0);
    putBytes(coded);
    return *this;
}

TapeBuilder& TapeBuilder::raw(const std::vector<uint8_t>& bytes)
{
    putBytes(bytes);
    return *this;
}

std::string TapeBuilder::write(const std::string& name) const
{
    return writeTempFile(name, image);
}

std::vector<uint8_t> TapeBuilder::rle(const std::vector<uint32_t>& pulses)
{
    std::vector<uint8_t> bytes;
    for (uint32_t pulse : pulses) {
        // Pulses of 1 to 255 take one byte; 0 and longer pulses take a 0 followed by four bytes,
        // low first, so 300 gives 00 2C 01 00 00.
        if (pulse > 0 && pulse < 256) {
            bytes.push_back(static_cast<uint8_t>(pulse));
            continue;
        }
        bytes.push_back(0);
        for (int shift = 0; shift < 32; shift += 8)
            bytes.push_back(static_cast<uint8_t>(pulse >> shift));
    }
    return bytes;
}

std::vector<uint8_t> TapeBuilder::zlibCompress(const std::vector<uint8_t>& bytes)
{
    // compressBound sizes the buffer so that one call holds all the output, and size comes back as
    // the packed length.
    uLongf size = compressBound(static_cast<uLong>(bytes.size()));
    std::vector<uint8_t> packed(size);
    compress2(packed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9);
    packed.resize(size);
    return packed;
}

std::vector<uint8_t> TapeBuilder::zlibRepeated(const std::vector<uint8_t>& pattern, uint64_t times)
{
    // Input goes in pieces of 4096 patterns; times = 10000, for example, gives pieces of 4096,
    // 4096 and 1808. Memory therefore stays at one piece however large times is.
    constexpr uint64_t PIECE_PATTERNS = 4096;
    std::vector<uint8_t> piece;
    for (uint64_t i = 0; i < PIECE_PATTERNS; ++i)
        piece.insert(piece.end(), pattern.begin(), pattern.end());
    z_stream deflater{};
    deflateInit(&deflater, 9);
    std::vector<uint8_t> packed;
    uint8_t out[65536];
    auto drain = [&](int flush) {
        int result = Z_OK;
        do {
            deflater.next_out = out;
            deflater.avail_out = sizeof out;
            result = deflate(&deflater, flush);
            packed.insert(packed.end(), out, out + (sizeof out - deflater.avail_out));
        } while (deflater.avail_out == 0 && result != Z_STREAM_END);
    };
    for (uint64_t done = 0; done < times; done += PIECE_PATTERNS) {
        const uint64_t patterns = std::min(PIECE_PATTERNS, times - done);
        deflater.next_in = piece.data();
        deflater.avail_in = static_cast<uInt>(patterns * pattern.size());
        drain(Z_NO_FLUSH);
    }
    drain(Z_FINISH);
    deflateEnd(&deflater);
    return packed;
}

std::vector<uint8_t> tapeCutInALongRecording()
{
    std::vector<uint32_t> pulses(200000);
    uint32_t noise = 1;
    for (uint32_t& pulse : pulses) {
        noise = noise * 1103515245u + 12345u;
        // Every pulse lands in 1 to 255, so RLE spends one byte on each.
        pulse = 1 + (noise >> 16) % 255;
    }
    std::vector<uint8_t> tape = TapeBuilder().pureTone(1000, 2).csw(2, 44100, 0, pulses).bytes();
    // Halving the image cuts the final CSW block short of its stated length.
    tape.resize(tape.size() / 2);
    return tape;
}
