// The files of a saved message set and the reading and writing of its name list.
#include "card/message_set.h"

#include <fstream>

#include "core/files.h"
#include "core/new_file.h"
#include "core/strings.h"
#include "dao/files.h"
#include "text/text.h"

namespace card {
namespace {

// The full-width colon that separates a key from its value in each name-list line; afterColon
// searches for it.
const char* const kColon = "：";

std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// Returns what follows the first full-width colon, or an empty string if there is none: "01
// メッセージ名：挨拶" gives "挨拶".
std::string afterColon(const std::string& line) {
    const auto at = line.find(kColon);
    return at == std::string::npos ? std::string() : line.substr(at + std::string(kColon).size());
}

}  // namespace

// The channel is zero-padded to two digits: channel 3 gives "Msg_03.wav" and channel 12 gives
// "Msg_12.wav".
std::string messageWavePath(const std::string& folder, int ch) {
    return gfnsAddBackslash(folder) + "Msg_" + (ch < 10 ? "0" : "") + std::to_string(ch) + ".wav";
}

std::string nameListPath(const std::string& folder) { return gfnsAddBackslash(folder) + "Msg.txt"; }

void writeNameList(const std::string& path, const NameList& list) {
    std::string bytes = text::toCp932("カード名 　　　：" + list.cardName) + "\r\n";
    for (int ch = 1; ch <= 12; ++ch)
        bytes += text::toCp932((ch < 10 ? "0" : "") + std::to_string(ch) + " メッセージ名：" +
                               list.names[static_cast<std::size_t>(ch - 1)]) +
                 "\r\n";
    core::writeWholeFile(path, bytes);
}

void syncMessageSet(const std::string& folder) {
    if (gfnfFileExists(nameListPath(folder))) dao::syncFile(nameListPath(folder));
    for (int ch = 1; ch <= 12; ++ch)
        if (gfnfFileExists(messageWavePath(folder, ch))) dao::syncFile(messageWavePath(folder, ch));
    dao::syncFolder(folder);
}

NameList readNameList(const std::string& path) {
    NameList list;
    std::ifstream in(path, std::ios::binary);
    std::string raw;
    while (std::getline(in, raw)) {
        // Lines written by writeNameList end in CRLF, and getline leaves the CR behind.
        if (!raw.empty() && raw.back() == '\r') raw.pop_back();
        const std::string line = text::fromCp932(raw);
        // Only the line that starts with the key names the card: a message may be called
        // "カード名の案内".
        if (line.rfind("カード名", 0) == 0) {
            list.cardName = gfnsLeftB(afterColon(line), 20);
        } else if (line.find("メッセージ名") != std::string::npos) {
            std::size_t digits = 0;
            while (digits < line.size() && line[digits] >= '0' && line[digits] <= '9') ++digits;
            // More than four digits is treated as no number, so stoi cannot overflow; "05
            // メッセージ名：…" gives 5, while a line with no leading digits gives 0 and is skipped.
            const int ch = digits == 0 || digits > 4 ? 0 : std::stoi(line.substr(0, digits));
            if (ch < 1 || ch > 12) continue;
            // Trailing spaces are trimmed from message names only; the card name is kept as read.
            list.names[static_cast<std::size_t>(ch - 1)] = rtrim(gfnsLeftB(afterColon(line), 20));
        }
    }
    return list;
}

}  // namespace card
