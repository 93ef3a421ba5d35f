// Small CDT/TZX tapes built byte by byte, and file helpers for tape tests.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <vector>

using Bytes = std::vector<uint8_t>;

// An empty folder of that name under the test's temporary directory.
inline std::filesystem::path makeTestFolder(const std::string& name)
{
    const std::filesystem::path folder = std::filesystem::path(::testing::TempDir()) / name;
    std::filesystem::remove_all(folder);
    std::filesystem::create_directories(folder);
    return folder;
}

inline void writeBytes(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

inline Bytes readBytes(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The 10-byte header followed by the blocks.
inline Bytes tapeImage(std::initializer_list<Bytes> blocks)
{
    Bytes image = {'Z', 'X', 'T', 'a', 'p', 'e', '!', 0x1A, 1, 20};
    for (const Bytes& block : blocks)
        image.insert(image.end(), block.begin(), block.end());
    return image;
}

inline Bytes pureToneBlock(uint16_t pulse, uint16_t count)
{
    return {0x12, uint8_t(pulse), uint8_t(pulse >> 8), uint8_t(count), uint8_t(count >> 8)};
}

inline Bytes pauseBlock(uint16_t milliseconds)
{
    return {0x20, uint8_t(milliseconds), uint8_t(milliseconds >> 8)};
}

// Pure data: 855/1710 T-state bits, all bits of the last byte used, no pause.
inline Bytes pureDataBlock(const Bytes& data)
{
    const uint32_t n = static_cast<uint32_t>(data.size());
    Bytes block = {0x14, 0x57, 0x03, 0xAE, 0x06, 8, 0, 0, uint8_t(n), uint8_t(n >> 8), uint8_t(n >> 16)};
    block.insert(block.end(), data.begin(), data.end());
    return block;
}

inline uint32_t littleEndian(const Bytes& bytes, size_t at, int size)
{
    uint32_t value = 0;
    for (int i = 0; i < size; ++i)
        value |= static_cast<uint32_t>(bytes.at(at + i)) << (8 * i);
    return value;
}
