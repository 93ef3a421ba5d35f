/*
 * Reads and writes the pulse-length bytes of CSW blocks. RLEInputStream decodes the plain coded
 * bytes one pulse at a time against a budget of the block's byte count. ZRLEInputStream inflates
 * one chunk at a time into a decoded buffer and reads pulses from it through nextByte() and
 * ensureDecoded(); ensureDecoded() turns a decoding error into the end of the stream.
 * ZRLEOutputStream gathers sampled levels into runs, codes each finished run as a pulse, buffers
 * the bytes and deflates them into the target. Only finish() writes the end of the zlib stream.
 */
#include "storage/csw_stream.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>

RLEInputStream::RLEInputStream(std::istream& source, int64_t codedBytes) : source(source), bytesRemaining(codedBytes) {}

bool RLEInputStream::hasMore() { return bytesRemaining > 0; }

uint32_t RLEInputStream::nextPulse()
{
    if (bytesRemaining <= 0)
        return 0;
    const int first = source.get();
    // The budget is counted down before the end-of-file test, and an early end of file zeroes it,
    // so hasMore() turns false.
    --bytesRemaining;
    if (first == std::char_traits<char>::eof()) {
        bytesRemaining = 0;
        return 0;
    }
    if (first != 0)
        return static_cast<uint32_t>(first);
    unsigned char bytes[4] = {};
    // A long pulse needs four more bytes inside the block. When fewer remain or the read fails,
    // the stream ends and 0 is returned instead of a partial length.
    if (bytesRemaining < 4 || !source.read(reinterpret_cast<char*>(bytes), 4)) {
        bytesRemaining = 0;
        return 0;
    }
    bytesRemaining -= 4;
    // Bytes 10 27 00 00 (hex) give 10000. The top byte is widened before shifting so that a value
    // of 128 or more does not shift into the sign of an int.
    return bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<uint32_t>(bytes[3]) << 24;
}

ZRLEInputStream::ZRLEInputStream(std::istream& source, int64_t compressedBytes)
    : source(source), bytesRemaining(compressedBytes), input(CHUNK_SIZE), decoded(CHUNK_SIZE)
{
    if (inflateInit(&inflater) != Z_OK)
        throw std::runtime_error("Error al inicializar el flujo de descompresión.");
}

ZRLEInputStream::~ZRLEInputStream() { inflateEnd(&inflater); }

bool ZRLEInputStream::hasMore() { return ensureDecoded(); }

uint32_t ZRLEInputStream::nextPulse()
{
    uint8_t first = 0;
    wholePulse = nextByte(first);
    // When nothing could be decoded, first stays 0 and wholePulse is false, so 0 is returned as
    // the end.
    if (first != 0 || !wholePulse)
        return first;
    uint32_t pulse = 0;
    for (int shift = 0; shift < 32; shift += 8) {
        uint8_t byte = 0;
        // All four bytes are tried even after one is missing, and missing ones count as zero. A
        // stream ending after two bytes gives their little-endian value and lastPulseWhole()
        // false.
        wholePulse = nextByte(byte) && wholePulse;
        pulse |= static_cast<uint32_t>(byte) << shift;
    }
    return pulse;
}

std::size_t ZRLEInputStream::bufferedBytes() const { return decodedSize; }

bool ZRLEInputStream::nextByte(uint8_t& byte)
{
    if (!ensureDecoded())
        return false;
    byte = decoded[cursor++];
    return true;
}

bool ZRLEInputStream::ensureDecoded()
{
    // A damaged stream keeps what was decoded before the damage and then ends.
    // Every refill decodes bytes, consumes input or ends the stream.
    while (cursor >= decodedSize && !finished && !damaged) {
        // Only the bytes of this refill count. A refill that throws after inflating leaves its
        // decodedSize, so those bytes are still read before the stream ends.
        decodedSize = 0;
        cursor = 0;
        try {
            refill();
        } catch (const std::runtime_error&) {
            damaged = true;
        }
    }
    return cursor < decodedSize;
}

void ZRLEInputStream::refill()
{
    if (finished)
        throw std::runtime_error("No se puede descomprimir: ya se alcanzó el final del archivo.");
    bool sourceEnded = bytesRemaining <= 0;
    if (inputPending == 0 && !sourceEnded) {
        // New input is read only when the previous input was fully taken, at most one chunk and
        // never beyond the block.
        const auto wanted = static_cast<std::streamsize>(std::min<int64_t>(bytesRemaining, CHUNK_SIZE));
        source.read(reinterpret_cast<char*>(input.data()), wanted);
        const std::streamsize got = source.gcount();
        bytesRemaining -= got;
        inputPending = static_cast<size_t>(got);
        sourceEnded = got == 0;
    }
    // One chunk of output per call: however far the data expands, only a
    // chunk of it is held; inflate keeps the rest of its work for the next call.
    inflater.next_in = input.data();
    inflater.avail_in = static_cast<uInt>(inputPending);
    inflater.next_out = decoded.data();
    inflater.avail_out = CHUNK_SIZE;
    const int result = inflate(&inflater, Z_NO_FLUSH);
    decodedSize = CHUNK_SIZE - inflater.avail_out;
    inputPending = inflater.avail_in;
    // Input that inflate did not take is moved to the front of the buffer and handed in again on
    // the next call.
    std::memmove(input.data(), inflater.next_in, inputPending);
    if (result == Z_STREAM_END) {
        finished = true;
        return;
    }
    if (result == Z_OK)
        return;
    // Z_BUF_ERROR: no progress was possible, so inflate wants input.
    if (result == Z_BUF_ERROR && inputPending == 0 && !sourceEnded)
        return;
    // The block's bytes are used up before the zlib stream ended: truncated data, which
    // ensureDecoded() treats as damage.
    if (result == Z_BUF_ERROR && inputPending == 0)
        throw std::runtime_error("Error: no hay más datos en el archivo para descomprimir.");
    throw std::runtime_error("Error durante la descompresión con miniz.");
}

ZRLEOutputStream::ZRLEOutputStream(std::ostream& target)
    : target(target), inputBuffer(new uint8_t[BUFFER_SIZE]), outputChunk(new uint8_t[CHUNK_SIZE])
{
    if (deflateInit(&deflater, 9) != Z_OK)
        throw std::runtime_error("Error al inicializar el flujo de compresión.");
}

ZRLEOutputStream::~ZRLEOutputStream() { deflateEnd(&deflater); }

void ZRLEOutputStream::add(uint8_t newLevel, uint8_t count)
{
    samples += count;
    // An equal level only lengthens the run in progress.
    if (newLevel == level) {
        runLength += count;
        return;
    }
    // The run before the first change of level has no start edge: dropped.
    if (started) {
        putRun(runLength);
        ++pulses;
    }
    started = true;
    level = newLevel;
    runLength = count;
}

void ZRLEOutputStream::startWith(uint8_t firstLevel)
{
    // The run is counted when it is written, as every other one.
    if (started)
        return;
    // The samples already added are kept in runLength and written as the first pulse at the next
    // change of level.
    started = true;
    level = firstLevel;
}

uint32_t ZRLEOutputStream::compressedSize() { return static_cast<uint32_t>(deflater.total_out); }

uint32_t ZRLEOutputStream::pulseCount() { return pulses; }

void ZRLEOutputStream::putRun(uint32_t length)
{
    // Runs of 1 to 255 take one byte. 0 and longer runs take a zero and four little-endian bytes:
    // 300 becomes 00 2C 01 00 00.
    if (length > 0 && length < 256) {
        putByte(static_cast<uint8_t>(length));
        return;
    }
    putByte(0);
    for (int shift = 0; shift < 32; shift += 8)
        putByte(static_cast<uint8_t>(length >> shift));
}

void ZRLEOutputStream::putByte(uint8_t byte)
{
    if (closed)
        throw std::runtime_error("No se pueden añadir bytes a un flujo cerrado.");
    inputBuffer[inputFill++] = byte;
    if (inputFill == BUFFER_SIZE)
        flush();
}

void ZRLEOutputStream::flush()
{
    if (inputFill == 0)
        return;
    deflater.next_in = inputBuffer.get();
    deflater.avail_in = inputFill;
    // Each pass deflates into one output chunk and writes what it produced, until deflate has
    // taken the whole buffer.
    while (deflater.avail_in > 0) {
        deflater.next_out = outputChunk.get();
        deflater.avail_out = CHUNK_SIZE;
        if (deflate(&deflater, Z_NO_FLUSH) != Z_OK)
            throw std::runtime_error("Error al comprimir datos con miniz.");
        target.write(reinterpret_cast<const char*>(outputChunk.get()), CHUNK_SIZE - deflater.avail_out);
    }
    inputFill = 0;
}

void ZRLEOutputStream::finish()
{
    if (closed)
        return;
    flush();
    int result = Z_OK;
    // Z_FINISH is repeated until Z_STREAM_END, because the remaining output may need more than one
    // chunk.
    do {
        deflater.next_out = outputChunk.get();
        deflater.avail_out = CHUNK_SIZE;
        result = deflate(&deflater, Z_FINISH);
        if (result != Z_OK && result != Z_STREAM_END)
            throw std::runtime_error("Error al finalizar la compresión con miniz.");
        target.write(reinterpret_cast<const char*>(outputChunk.get()), CHUNK_SIZE - deflater.avail_out);
    } while (result != Z_STREAM_END);
    // Once closed, putByte throws and a second finish() does nothing.
    closed = true;
}
