/*
 * Builds CDT tape images of CPC files in the firmware's record layout, for tests that load them.
 * basicFile tokenises program text into a CpcFile. cpcTape cuts the contents into blocks and makes
 * a header record and a data record for each, through cpcHeader and cpcRecord. addRecord then
 * stores each record in one of two block layouts.
 */
#include "support/cpc_tape.h"

#include "basic/basic_tokenizer.h"
#include "support/tape_builder.h"

#include <algorithm>
#include <sstream>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint8_t HEADER_SYNC = 0x2C;
constexpr uint8_t DATA_SYNC = 0x16;

// A firmware record: sync byte, the data in 256-byte segments (the last one
// padded with zeros), each followed by its CRC, then a trailer of 32 one
// bits. The CRC is CCITT (polynomial 0x1021, from 0xFFFF) over the segment,
// stored inverted, high byte first.
Bytes cpcRecord(uint8_t sync, const Bytes& data)
{
    Bytes record{sync};
    // start == 0 makes even empty data one zero-padded segment. For 300 bytes the record is the
    // sync byte, then two segments of 256 bytes plus 2 CRC bytes each (the second padded with 212
    // zeros), then 4 trailer bytes: 521 bytes in all.
    for (size_t start = 0; start == 0 || start < data.size(); start += 256) {
        uint16_t crc = 0xFFFF;
        for (size_t i = start; i < start + 256; ++i) {
            const uint8_t byte = i < data.size() ? data[i] : 0;
            record.push_back(byte);
            // Each byte enters most significant bit first, through the CRC's high byte.
            crc = static_cast<uint16_t>(crc ^ byte << 8);
            for (int bit = 0; bit < 8; ++bit)
                crc = static_cast<uint16_t>(crc & 0x8000 ? crc << 1 ^ 0x1021 : crc << 1);
        }
        crc = static_cast<uint16_t>(~crc);
        record.push_back(static_cast<uint8_t>(crc >> 8));
        record.push_back(static_cast<uint8_t>(crc));
    }
    record.insert(record.end(), 4, 0xFF);
    return record;
}

// Low byte first; only the low 16 bits of value are kept.
void put16(Bytes& bytes, size_t at, size_t value)
{
    bytes[at] = static_cast<uint8_t>(value);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

// The 64-byte header record of the block of the file at offset.
Bytes cpcHeader(const CpcFile& file, uint8_t block, size_t offset, size_t length)
{
    Bytes header(64, 0);
    std::copy_n(file.name.begin(), std::min<size_t>(file.name.size(), 16), header.begin());
    header[16] = block;
    // For a 2300-byte file, block 2 at offset 2048 with 252 bytes has 2048 + 252 >= 2300, so it is
    // marked last, and its load address is file.load + 2048.
    header[17] = offset + length >= file.contents.size() ? 0xFF : 0; // last block
    header[18] = file.type;
    put16(header, 19, length);
    put16(header, 21, file.load + offset);
    header[23] = block == 1 ? 0xFF : 0; // first block
    put16(header, 24, file.contents.size());
    return header;
}

void addRecord(TapeBuilder& tape, const TurboTiming& timing, CpcRecordBlocks blocks, const Bytes& record)
{
    if (blocks == CpcRecordBlocks::TURBO_DATA) {
        tape.turboData(timing, record);
        return;
    }
    tape.pureTone(timing.pilotPulse, timing.pilotCount)
        .pulseSequence({timing.sync1Pulse, timing.sync2Pulse})
        .pureData(timing.zeroBitPulse, timing.oneBitPulse, timing.usedBits, timing.pause, record);
}

} // namespace

CpcFile basicFile(const std::string& name, const std::string& text)
{
    const BasicTokenizer tokenizer;
    CpcFile file{name, CPC_FILE_BASIC, PROGRAM_START, {}};
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line))
        if (const auto tokens = tokenizer.tokenizeLine(line))
            file.contents.insert(file.contents.end(), tokens->bytes.begin(), tokens->bytes.end());
    // Two zero bytes follow the last line; text lines for which the tokenizer returns nothing are
    // left out.
    file.contents.insert(file.contents.end(), {0, 0});
    return file;
}

TwoBlockProgram twoBlockProgram(const std::string& name)
{
    constexpr int LINES = 16, VALUES = 40;
    std::string text = "10 s=0:FOR i=1 TO " + std::to_string(LINES * VALUES) +
                       ":READ a:s=s+a:NEXT:PRINT \"ZARVO\";s\n";
    long sum = 0;
    for (int line = 0; line < LINES; ++line) {
        text += std::to_string(100 + line) + " DATA ";
        for (int k = 0; k < VALUES; ++k) {
            const int value = (line * 37 + k * 11) % 1000;
            sum += value;
            if (k > 0)
                text += ',';
            text += std::to_string(value);
        }
        text += "\n";
    }
    return {basicFile(name, text), "ZARVO " + std::to_string(sum)};
}

// A record's leader is 2048 one bits; the sync pulses are the zero bit that
// ends it.
Bytes cpcTape(const CpcFile& file, uint16_t zeroPulse, uint16_t silenceMilliseconds, CpcRecordBlocks blocks)
{
    TapeBuilder tape;
    if (silenceMilliseconds > 0)
        tape.pause(silenceMilliseconds);
    TurboTiming timing;
    timing.zeroBitPulse = timing.sync1Pulse = timing.sync2Pulse = zeroPulse;
    // A one bit is two pulses of twice the zero length, so 4096 pilot pulses make the 2048 one
    // bits of the leader; at CPC_1000_BAUD a one pulse is 2334 T-states.
    timing.oneBitPulse = timing.pilotPulse = static_cast<uint16_t>(2 * zeroPulse);
    timing.pilotCount = 4096;
    uint8_t block = 1;
    // offset == 0 gives an empty file one header and an empty data record; a 2300-byte file gives
    // blocks of 2048 and 252 bytes.
    for (size_t offset = 0; offset == 0 || offset < file.contents.size(); offset += CPC_TAPE_BLOCK_SIZE, ++block) {
        const size_t length = std::min(CPC_TAPE_BLOCK_SIZE, file.contents.size() - offset);
        timing.pause = 15;
        addRecord(tape, timing, blocks, cpcRecord(HEADER_SYNC, cpcHeader(file, block, offset, length)));
        timing.pause = 2000;
        const auto data = file.contents.begin() + static_cast<std::ptrdiff_t>(offset);
        addRecord(tape, timing, blocks, cpcRecord(DATA_SYNC, Bytes(data, data + static_cast<std::ptrdiff_t>(length))));
    }
    return tape.bytes();
}
