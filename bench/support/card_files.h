#pragma once
// The files the card benchmarks hand the control: message sound and card data files.
#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace bench_support {

inline void writeBytes(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream(file, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Message bytes (8,000 a second); another `seed` differs in every byte.
inline std::vector<std::uint8_t> sound(std::size_t bytes, unsigned seed) {
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i) data[i] = static_cast<std::uint8_t>(i * seed + seed);
    return data;
}

// A card data file as the card window writes it: every part taken from the file. Files
// of another `seed` differ in every block.
inline std::vector<std::uint8_t> cardDataFile(unsigned seed) {
    std::vector<std::uint8_t> f(0x7000, 0);
    const std::string id = "KV-M58S1";
    std::copy(id.begin(), id.end(), f.begin());
    f[1187] = 1;
    f[1188] = 5;
    for (std::size_t i = 0; i < 48; ++i) f[0x2000 + i] = static_cast<std::uint8_t>(i + seed);
    f[0x2000 + 44] = 1;
    for (std::size_t i = 0; i < 2046; ++i) f[0x3000 + i] = static_cast<std::uint8_t>((i + seed) % 10);
    for (std::size_t i = 0; i < 4094; ++i) f[0x4000 + i] = static_cast<std::uint8_t>((i + seed) % 7 + 1);
    for (std::size_t i = 0; i < 1576; ++i) f[0x5000 + i] = static_cast<std::uint8_t>('A' + (i + seed) % 26);
    const std::array<std::uint8_t, 5> record = {4, 4, 4, 6, 4};
    std::copy(record.begin(), record.end(), f.begin() + 0x6010 + 24);
    return f;
}

}  // namespace bench_support
