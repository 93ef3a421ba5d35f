// Pulse streams of CSW recording blocks.
//
// A CSW block stores its signal as pulse lengths counted in samples, coded
// as RLE: one byte per pulse of 1 to 255 samples, or a zero byte followed by
// the length as a 32-bit little-endian value. Z-RLE is the same bytes as one
// zlib stream. The input streams read the coded bytes of one block straight
// from the tape file; the output stream turns a sequence of sampled levels
// into Z-RLE bytes written to a target stream.
//
// Z-RLE input is read and inflated in chunks of 65,530 bytes, one chunk of
// decoded bytes at a time, so a block whose data expands a thousandfold holds
// no more memory than any other; a stream whose zlib data is damaged or ends
// early delivers what could be decoded and then ends.
// Output is buffered 65,535 bytes at a time and deflated at level 9.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <istream>
#include <memory>
#include <ostream>
#include <vector>

class I_RLEInputStream {
public:
    virtual ~I_RLEInputStream() = default;
    virtual bool hasMore() = 0;
    // Next pulse length in samples; 0 once the stream has run out.
    virtual uint32_t nextPulse() = 0;
};

class RLEInputStream final : public I_RLEInputStream {
public:
    RLEInputStream(std::istream& source, int64_t codedBytes);
    bool hasMore() override;
    uint32_t nextPulse() override;

private:
    std::istream& source;
    int64_t bytesRemaining;
};

class ZRLEInputStream final : public I_RLEInputStream {
public:
    static constexpr uint32_t CHUNK_SIZE = 65530;

    // Throws std::runtime_error when the inflate state cannot be set up.
    ZRLEInputStream(std::istream& source, int64_t compressedBytes);
    ~ZRLEInputStream() override;
    ZRLEInputStream(const ZRLEInputStream&) = delete;
    ZRLEInputStream& operator=(const ZRLEInputStream&) = delete;

    bool hasMore() override;
    uint32_t nextPulse() override;
    // Whether the data held all of the last pulse, not only its start.
    bool lastPulseWhole() const { return wholePulse; }
    // Decoded bytes held, at most CHUNK_SIZE.
    std::size_t bufferedBytes() const;

private:
    // False when no byte could be decoded.
    bool nextByte(uint8_t& byte);
    // Inflates at most one chunk into the decoded bytes; throws std::runtime_error.
    void refill();
    // Refills when the decoded bytes are used up; false when nothing more comes.
    bool ensureDecoded();

    std::istream& source;
    int64_t bytesRemaining;
    z_stream inflater{};
    std::vector<uint8_t> input;
    size_t inputPending = 0;
    std::vector<uint8_t> decoded;
    size_t decodedSize = 0;
    size_t cursor = 0;
    bool finished = false;
    bool damaged = false;
    bool wholePulse = false;
};

class I_RLEOutputStream {
public:
    virtual ~I_RLEOutputStream() = default;
    virtual void add(uint8_t level, uint8_t samples) = 0;
    virtual uint32_t compressedSize() = 0;
    virtual uint32_t pulseCount() = 0;
    virtual void finish() = 0;
};

// Runs of equal levels become pulses. The samples before the first change of
// level (unless startWith gave their level) and the run in progress at the
// end are not stored.
class ZRLEOutputStream final : public I_RLEOutputStream {
public:
    static constexpr uint32_t BUFFER_SIZE = 65535;
    static constexpr uint32_t CHUNK_SIZE = 65530;

    // Throws std::runtime_error when the deflate state cannot be set up.
    explicit ZRLEOutputStream(std::ostream& target);
    ~ZRLEOutputStream() override;
    ZRLEOutputStream(const ZRLEOutputStream&) = delete;
    ZRLEOutputStream& operator=(const ZRLEOutputStream&) = delete;

    // Throw std::runtime_error on a compression error or after finish.
    void add(uint8_t level, uint8_t samples) override;
    void finish() override;
    // Counts the samples before the first change of level as a run of the
    // given level, so that a recording keeps the silence it starts with.
    void startWith(uint8_t firstLevel);

    uint32_t compressedSize() override;
    // The pulses written: the run in progress is not one of them.
    uint32_t pulseCount() override;

private:
    void putRun(uint32_t length);
    void putByte(uint8_t byte);
    void flush();

    std::ostream& target;
    std::unique_ptr<uint8_t[]> inputBuffer;
    uint16_t inputFill = 0;
    z_stream deflater{};
    std::unique_ptr<uint8_t[]> outputChunk;
    bool closed = false;
    uint8_t level = 0;
    bool started = false;
    uint32_t runLength = 0;
    uint32_t pulses = 0;
    uint32_t samples = 0;
};
