#pragma once
// Message wave files built byte by byte for the card window's tests.
#include <cstdint>
#include <string>

namespace cardtest {

inline std::string le32(std::uint32_t v) {
    return {static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

// A mu-law message file with `samples` sample bytes, and whatever chunks come before and
// after them.
inline std::string muLaw(std::size_t samples, const std::string& after = {}, const std::string& before = {}) {
    const std::string fmt = std::string("\x07\x00\x01\x00", 4) + le32(8000) + le32(8000) + std::string("\x01\x00\x08\x00", 4);
    const std::string body = "WAVEfmt " + le32(16) + fmt + before + "data" + le32(static_cast<std::uint32_t>(samples)) +
                             std::string(samples, '\x7f') + after;
    return "RIFF" + le32(static_cast<std::uint32_t>(body.size())) + body;
}

}  // namespace cardtest
