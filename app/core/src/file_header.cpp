/*
 * Writes and checks the header at the front of the program's data files: a file code, a kind, a
 * version and the time of writing, each time field stored as a BCD byte. gsbWriteFileHeader writes
 * the header with a provisional code, and gsbSetFileCode then overwrites that code with the one
 * matching the path's extension, crd or kvp. gfnfCheckDataFile reads the fields back through a
 * read-only handle and trims each to its character count. It then judges extension, size, code,
 * kind and version in that order and returns the first fault's code, logging its text when
 * gintLogMode is set.
 */
#include "core/file_header.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <fstream>
#include <ostream>

#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "read_only_file.h"
#include "runtime/datetime.h"
#include "runtime/error.h"
#include "text/text.h"

namespace {

// Upper-case hex without a prefix: 65 gives 41.
std::string hexUpper(std::uintmax_t v) {
    char buf[24];
    std::snprintf(buf, sizeof buf, "%jX", v);
    return buf;
}

// The final file code of a path by its extension.
std::string_view codeFor(const std::string& ext) {
    if (ext == "crd") return kFileCodeCrd;
    if (ext == "kvp") return kFileCodeKvp;
    // Any other extension gets eight blanks.
    return "        ";
}

// A fixed-length read of `count` bytes at `offset`; what lies past the end reads as blanks.
std::string readField(int fd, std::size_t offset, std::size_t count) {
    std::string bytes(count, ' ');
    const ssize_t got = ::pread(fd, bytes.data(), count, static_cast<off_t>(offset));
    // A failed read (-1) or a short read leaves the rest blank, so the string is always count
    // bytes long.
    std::fill(bytes.begin() + (got > 0 ? got : 0), bytes.end(), ' ');
    return bytes;
}

// The first n characters of a text read from the file, shown as the program's text.
std::string leadingChars(const std::string& ansi, std::size_t n) {
    const std::string text = text::fromCp932(ansi);
    std::size_t i = 0, chars = 0;
    while (i < text.size() && chars < n) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Steps by the UTF-8 lead byte; a stray continuation byte counts as one character by
        // itself.
        i += c < 0x80 ? 1 : c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        ++chars;
    }
    // min covers a sequence cut short at the end of the text.
    return text.substr(0, std::min(i, text.size()));
}

// Empty text means the header passed; the result then stays kDataFileGood.
struct Verdict {
    std::int16_t result = kDataFileGood;
    std::string text;
};

Verdict judgeHeader(const std::string& ext, std::uintmax_t length, const std::string& code, const std::string& kind) {
    const bool kvp = ext == "kvp";
    // The first failing check wins, in this order: extension, size, code, kind.
    if (!kvp && ext != "crd") return {kDataFileBadExtension, "拡張子（" + ext + "）が一致しない。"};
    // A size of 65 bytes or less is too short; each extension has its own code.
    if (length <= 65) return {kvp ? kKvpTooShort : kCrdTooShort, "ファイルサイズ（" + hexUpper(length) + "）が小さい。"};
    if (code != (kvp ? kFileCodeKvp : kFileCodeCrd))
        return {kvp ? kKvpBadCode : kCrdBadCode, "ファイルコード（" + code + "）が一致しない。"};
    if (kind != kFileKind) return {kvp ? kKvpBadKind : kCrdBadKind, "ファイルの種類（" + kind + "）が一致しない。"};
    return {};
}

}  // namespace

std::uint8_t gfnbToBcd(std::uint8_t value) {
    // Only the last two decimal digits are kept: 45 becomes 0x45, and 123 becomes 0x23.
    const int v = value % 100;
    return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10));
}

std::uint8_t gfnbFromBcd(std::uint8_t value) {
    const int high = value >> 4, low = value & 0x0F;
    // A high nibble above 9 gives 0. A low nibble above 9 is dropped: 0x3A gives 3, 0x0A gives 0
    // and 0x59 gives 59.
    if (high > 9) return 0;
    if (high == 0) return static_cast<std::uint8_t>(low > 9 ? 0 : low);
    return static_cast<std::uint8_t>(low > 9 ? high : high * 10 + low);
}

void gsbWriteFileHeader(std::ostream& file) {
    const runtime::DateTime t = runtime::now();  // one reading feeds every field
    // Zero-filled, so every byte between the fields stays 0.
    std::array<char, kHeaderWrittenBytes> bytes{};
    std::copy(kFileCodeProvisional.begin(), kFileCodeProvisional.end(), bytes.begin() + kHeaderCodeAt);
    std::copy(kFileKind.begin(), kFileKind.end(), bytes.begin() + kHeaderKindAt);
    std::copy(kFileVersion.begin(), kFileVersion.end(), bytes.begin() + kHeaderVersionAt);
    // Byte 16 stays 0: the file grows over it.
    const std::array<int, 9> fields = {t.year / 1000, t.year % 1000 / 100, t.year % 100 / 10, t.year % 10,
                                       t.month, t.day, t.hour, t.minute, t.second};
    // The year goes in as four one-digit bytes so that each byte stays under 100: 2024 is written
    // as 02 00 02 04, followed by month through second.
    for (std::size_t i = 0; i < fields.size(); ++i)
        bytes[kHeaderTimeAt + i] = static_cast<char>(gfnbToBcd(static_cast<std::uint8_t>(fields[i])));
    file.seekp(0);
    file.write(bytes.data(), bytes.size());
    if (!file) runtime::raise(runtime::err::DeviceIo);
}

void gsbSetFileCode(const std::string& path) {
    if (!gfnfFileExists(path)) return;
    const std::string_view code = codeFor(gfnsGetExtension(path));
    // Opening with in | out does not truncate and fails on a missing file, so only the code bytes
    // change.
    std::fstream file(path, std::ios::in | std::ios::out | std::ios::binary);
    if (!file) runtime::raiseWith(runtime::err::PathFileAccess, path);
    file.seekp(kHeaderCodeAt);
    file.write(code.data(), static_cast<std::streamsize>(code.size()));
    file.close();
    // close sets failbit when the flush fails, so a write error is caught here.
    if (file.fail()) runtime::raise(runtime::err::DeviceIo);
}

std::int16_t gfnfCheckDataFile(const std::string& path) {
    const std::string ext = gfnsGetExtension(path);
    Verdict v;
    struct stat st {};
    // The attributes are checked by path before the file is opened; regular() on the open handle
    // then confirms the same file is still a regular one.
    if (!gfnfCheckFileAttr(path)) {
        v = {kDataFileAttr, "ファイルの属性エラー"};
    } else if (const core::ReadOnlyFile file(path, runtime::err::PathFileAccess); !file.regular(st)) {
        // Made something else since it was looked at.
        v = {kDataFileAttr, "ファイルの属性エラー"};
    } else {
        // A short file reads as padded.
        const std::string code = leadingChars(readField(file.fd(), kHeaderCodeAt, 20), 8);
        const std::string kind = leadingChars(readField(file.fd(), kHeaderKindAt, 20), 4);
        const std::string version = leadingChars(readField(file.fd(), kHeaderVersionAt, 20), 3);
        // The size judged is the one taken from the open handle.
        v = judgeHeader(ext, static_cast<std::uintmax_t>(st.st_size), code, kind);
        // The version is compared only when everything else passed, so an earlier fault keeps its
        // own code.
        if (v.text.empty() && version != kFileVersion)
            v = {kDataFileBadVersion, "バージョン（" + version + "）が一致しない。"};
    }
    // Only a failure is logged, and only in log mode; the result is returned either way.
    if (!v.text.empty() && gintLogMode) gsbDebugMsg("ファイルエラー！\r\n" + v.text);
    return v.result;
}
