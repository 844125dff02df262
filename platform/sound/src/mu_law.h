#pragma once
// µ-law samples as signed 16-bit ones, by table. Sound servers' ALSA plugins do not take
// µ-law, so the samples are decoded here and every device is handed 16-bit ones.
#include <array>
#include <cstdint>

namespace sound::detail {

constexpr std::int16_t decodeMuLaw(std::uint8_t code) {
    const int u = static_cast<std::uint8_t>(~code);
    const int exponent = (u >> 4) & 0x07;
    const int magnitude = ((((u & 0x0F) << 3) + 0x84) << exponent) - 0x84;
    return static_cast<std::int16_t>((u & 0x80) ? -magnitude : magnitude);
}

inline constexpr std::array<std::int16_t, 256> muLawTable = [] {
    std::array<std::int16_t, 256> table{};
    for (int code = 0; code < 256; ++code) table[static_cast<std::size_t>(code)] = decodeMuLaw(static_cast<std::uint8_t>(code));
    return table;
}();

}  // namespace sound::detail
