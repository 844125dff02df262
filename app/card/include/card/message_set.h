#pragma once
// A saved message set: a folder holding Msg_01.wav .. Msg_12.wav (the recorded channels)
// and the name list Msg.txt (the card name and the twelve message names, Shift-JIS).
#include <array>
#include <string>

namespace card {

struct NameList {
    std::string cardName;
    std::array<std::string, 12> names;  // channels 1..12
};

// "<folder>/Msg_NN.wav" and "<folder>/Msg.txt".
std::string messageWavePath(const std::string& folder, int ch);
std::string nameListPath(const std::string& folder);

// Writes the 13 lines of Msg.txt. A file that cannot be written raises the run-time error of
// its cause: 61 the disk is full, 70 the place takes no writes (read-only), 53 the folder is
// gone, 75 any other.
void writeNameList(const std::string& path, const NameList& list);
// Flushes the set's files to the disk, then the folder's entries, so that a set told saved
// outlasts a power cut (its files are written in place, after the old ones were deleted).
// Raises 57 when the disk fails it, 61 when it has no room left.
void syncMessageSet(const std::string& folder);
// Reads Msg.txt by its reading rules: the card-name line (the one that starts with
// "カード名"), name lines of channels 1..12 (later lines replace earlier ones), every other
// line ignored.
NameList readNameList(const std::string& path);

}  // namespace card
