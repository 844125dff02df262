// CP932 through glibc's iconv. "CP932", not "SHIFT_JIS": glibc's SHIFT_JIS lacks the
// Windows mappings (U+FF5E "～" fails, U+FF0D "－" differs).
#include <errno.h>
#include <iconv.h>

#include <optional>
#include <stdexcept>

#include "text/text.h"
#include "utf8.h"

namespace text {

namespace {

// Owns one iconv descriptor. The instances below are thread_local because a descriptor carries
// conversion state from one iconv call to the next.
class Converter {
public:
    Converter(const char* to, const char* from) : cd_(iconv_open(to, from)) {
        if (cd_ == reinterpret_cast<iconv_t>(-1)) throw std::runtime_error("iconv cannot convert to CP932");
    }
    ~Converter() { iconv_close(cd_); }
    Converter(const Converter&) = delete;
    Converter& operator=(const Converter&) = delete;

    // Converts `in`; on an invalid sequence writes '?' and skips `skip(rest)` bytes, or,
    // when `skip` gives nothing, gives up and returns nothing.
    template <typename Skip>
    std::optional<std::string> run(std::string_view in, Skip skip) {
        // Clears any state left by an earlier run, including one that `refuse` abandoned midway.
        iconv(cd_, nullptr, nullptr, nullptr, nullptr);
        std::string out;
        char buf[1024];
        char* src = const_cast<char*>(in.data());
        std::size_t left = in.size();
        while (left > 0) {
            char* dst = buf;
            std::size_t room = sizeof buf;
            // Each call stops when the input ends, when `buf` is full (E2BIG) or at a sequence it
            // cannot convert. What was converted before the stop is appended first, so it is kept
            // either way.
            std::size_t r = iconv(cd_, &src, &left, &dst, &room);
            out.append(buf, dst);
            // E2BIG only means `buf` filled up, and the loop goes round again. Any other error,
            // including an incomplete sequence at the end (EINVAL), goes to `skip`.
            if (r == static_cast<std::size_t>(-1) && errno != E2BIG) {
                const std::optional<std::size_t> n = skip(std::string_view(src, left));
                if (!n) return std::nullopt;
                out += '?';
                src += *n;
                left -= *n;
                iconv(cd_, nullptr, nullptr, nullptr, nullptr);
            }
        }
        return out;
    }

private:
    iconv_t cd_;
};

Converter& toCp932Converter() {
    thread_local Converter c("CP932", "UTF-8");
    return c;
}

Converter& fromCp932Converter() {
    thread_local Converter c("UTF-8", "CP932");
    return c;
}

// These are the CP932 first bytes of two-byte characters: 0x81–0x9F and 0xE0–0xFC.
bool isLeadByte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Makes run return nothing at the first character that has no conversion.
std::optional<std::size_t> refuse(std::string_view) { return std::nullopt; }

// What CP932 gives back for the text, or nothing when a character has no CP932 form.
std::optional<std::string> throughCp932(std::string_view utf8) {
    const std::optional<std::string> bytes = toCp932Converter().run(utf8, refuse);
    if (!bytes) return std::nullopt;
    return fromCp932(*bytes);
}

}  // namespace

std::string toCp932(std::string_view utf8) {
    // The whole UTF-8 character is skipped, so each unconvertible character gives exactly one '?'.
    return *toCp932Converter().run(utf8, [](std::string_view rest) { return std::optional(utf8Length(rest)); });
}

std::string fromCp932(std::string_view cp932) {
    return *fromCp932Converter().run(cp932, [](std::string_view rest) {
        // A lead byte with a byte after it skips two, so a bad pair becomes a single '?'. A lead
        // byte at the very end skips one.
        return std::optional(rest.size() >= 2 && isLeadByte(static_cast<unsigned char>(rest[0])) ? std::size_t{2}
                                                                                                 : std::size_t{1});
    });
}

// The check is a round trip. U+301C goes to CP932 and comes back as U+FF5E, so this gives false
// while encodesInCp932 gives true.
bool holdsInCp932(std::string_view utf8) { return throughCp932(utf8) == utf8; }

bool encodesInCp932(std::string_view utf8) { return throughCp932(utf8).has_value(); }

std::string keepCp932(std::string_view utf8) {
    // When the round trip already matches, the text is returned as it is, without converting it
    // again character by character.
    if (holdsInCp932(utf8)) return std::string(utf8);
    std::string out;
    for (std::size_t i = 0; i < utf8.size();) {
        const std::size_t n = utf8Length(utf8.substr(i));
        // A character without a CP932 form gives nothing and is dropped. One that reads back
        // differently is appended in its read-back form.
        if (const std::optional<std::string> back = throughCp932(utf8.substr(i, n))) out += *back;
        i += n;
    }
    return out;
}

// An unconvertible character counts as one byte, the width of its '?'.
int lenB(std::string_view utf8) { return static_cast<int>(toCp932(utf8).size()); }

std::string leftB(std::string_view utf8, int bytes) {
    std::string out;
    int used = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t n = utf8Length(utf8.substr(i));
        std::string_view ch = utf8.substr(i, n);
        // Each character is measured on its own. For "aあ" with bytes=2: 'a' uses 1, then 1+2 > 2
        // stops the loop, giving "a". A negative count breaks before the first character.
        int width = static_cast<int>(toCp932(ch).size());
        if (used + width > bytes) break;
        out += ch;
        used += width;
        i += n;
    }
    return out;
}

}  // namespace text
