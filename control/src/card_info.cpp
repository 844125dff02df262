/*
 * Turns a checked card into a cached summary, a dump file, or a card updated from a file. Each
 * public entry opens a LinkSession and runs rdxCheckCard to get a CardSnapshot (header, journal,
 * typed blocks, block size), then works only from that snapshot. The summary lives in one
 * mutex-guarded cache: rdxReadCardInfo clears it, fills a fresh CardInfo and stores the result
 * even after a failure, while cardInfo hands out copies. Writes collect TypedUpdate entries, drop
 * those the card already holds, and commit them together with the next header through a CardChange
 * on the card's journal block. File layout: header at 0, journal at 0x1000, settings, patterns,
 * calendar and names at 0x2000 to 0x5000, block size at 0x6000 and the write record at 0x6010.
 */
#include "control/card_info.h"

#include <algorithm>
#include <mutex>
#include <vector>

#include "card_file.h"
#include "control/card.h"
#include "control/errors.h"
#include "control/link.h"
#include "control/message.h"
#include "journal.h"

namespace control {
namespace {

using namespace cardError;

// Guards cache; storeCache writes it and cardInfo reads it, so a reader never sees a half-copied
// CardInfo.
std::mutex cacheMutex;
CardInfo cache;

void storeCache(const CardInfo& info) {
    std::lock_guard lock(cacheMutex);
    cache = info;
}

// Only the first byte decides, so an empty block is not blank.
bool isBlank(const std::vector<std::uint8_t>& block) { return !block.empty() && block[0] == 0xFF; }

// Three BCD bytes in the order year, month, day; an erased byte (0xFF) decodes as 0.
CardDate dateFrom(const std::uint8_t* bcd) { return {decodeBcd(bcd[0]), decodeBcd(bcd[1]), decodeBcd(bcd[2])}; }

// At 8 kHz mu-law a millisecond takes 8 bytes, so a 16384-byte block holds 2048 ms. The 6
// subtracted blocks are the header and the five typed blocks. Example: 1024 blocks of 16384 bytes
// with 4 bad give (1024-4-6)*2048 ms. The nominal size for the same card is 60*(16 MiB/524288) =
// 1920, capped at 1800.
void fillFromHeader(const CardHeader& h, std::size_t blockBytes, CardInfo& info) {
    info.blockMs = static_cast<long>(blockBytes / 8);
    info.totalBlocks = h.blocksFirstChip() + h.blocksSecondChip();
    info.freeBlocks = h.freeBlocks();
    info.badBlocks = h.badBlocks();
    // A header whose bad blocks leave no room (a damaged map) gives no recording time.
    info.cardTime = std::max(0L, info.totalBlocks - info.badBlocks - 6) * info.blockMs;
    info.cardRemain = info.freeBlocks * info.blockMs;
    const long nominal = 60 * static_cast<long>(static_cast<std::uint64_t>(info.totalBlocks) * blockBytes / 524288);
    info.cardSize = std::min(1800L, nominal);
    for (int ch = 1; ch <= kChannels; ++ch) {
        info.channelBlocks[ch - 1] = h.channelBlocks(ch);
        info.messageTime[ch - 1] = h.channelBlocks(ch) * info.blockMs;
        info.msgRecTime[ch - 1] = static_cast<long>(h.channelLength(ch)) * 2;
    }
    for (int i = 0; i < 3; ++i) {
        info.versionCard[i] = h.bytes[kCardVersionOffset + i];
        info.versionPC[i] = h.bytes[kDataVersionOffset + i];
    }
}

// The date sits at bytes 45 to 47; an all-zero date reads as {2, 1, 1}. Each flag is set only when
// its byte is exactly 1.
void fillFromSettings(const std::vector<std::uint8_t>& s, CardInfo& info) {
    info.upDateSetting = dateFrom(&s[45]);
    if (info.upDateSetting.year == 0 && info.upDateSetting.month == 0 && info.upDateSetting.day == 0)
        info.upDateSetting = {2, 1, 1};
    info.recBoard = s[286] == 1;
    info.busyCircuit = s[287] == 1;
}

// Patterns are 78-byte records. One counts as set when its first byte is 1 to 9, or 0 with byte 3
// at most 9; an erased record (0xFF) counts as unset.
void fillFromPatterns(const std::vector<std::uint8_t>& d, CardInfo& info) {
    for (std::size_t p = 0; p < info.patternSet.size(); ++p) {
        const std::uint8_t* record = &d[p * 78];
        info.patternSet[p] = (record[0] >= 1 && record[0] <= 9) || (record[0] == 0 && record[3] <= 9);
    }
}

// The schedule date sits at bytes 3661 to 3663, followed by one answer flag per channel from 3664.
void fillFromCalendar(const std::vector<std::uint8_t>& c, CardInfo& info) {
    info.upDateSchedule = dateFrom(&c[3661]);
    for (std::size_t ch = 0; ch < info.messageAnsRec.size(); ++ch) info.messageAnsRec[ch] = c[3664 + ch] == 1;
}

// The card name is at 0, then 20-byte slots for channel names from 256 and for pattern names from
// 512.
void fillFromNames(const std::vector<std::uint8_t>& n, CardInfo& info) {
    info.cardName = nameFromField(&n[0]);
    for (std::size_t ch = 0; ch < info.messageName.size(); ++ch) info.messageName[ch] = nameFromField(&n[256 + 20 * ch]);
    for (std::size_t p = 0; p < info.patternName.size(); ++p) info.patternName[p] = nameFromField(&n[512 + 20 * p]);
}

// Blank typed blocks are skipped and leave their defaults. Any fields filled before an error stay
// in info, and the caller caches them.
int readInfo(CardInfo& info) {
    CardSnapshot card;
    if (const int e = rdxCheckCard(card)) return e;
    fillFromHeader(card.header, card.blockBytes, info);

    using Fill = void (*)(const std::vector<std::uint8_t>&, CardInfo&);
    const std::pair<std::uint8_t, Fill> blocks[] = {{kBlockSettings, fillFromSettings},
                                                     {kBlockPatterns, fillFromPatterns},
                                                     {kBlockCalendar, fillFromCalendar},
                                                     {kBlockNames, fillFromNames}};
    for (const auto& [type, fill] : blocks)
        if (!isBlank(card.typed[type])) fill(card.typed[type], info);
    // The first three bytes of the firmware channel's first message block give the program
    // version.
    if (card.header.channelBlocks(kFirmwareChannel) > 0) {
        std::vector<std::uint8_t> first(card.blockBytes);
        std::size_t bytes = 0;
        if (const int e = rdxMessageBlock(kFirmwareChannel, 1, first, bytes)) return e;
        for (int i = 0; i < 3; ++i) info.versionProgram[i] = first[i];
    }
    // What was read stands only when the card was still there after the last read.
    return rdxConfirmCard();
}

// The card's settings block as a merge starts from it: a blank block counts as zeros.
std::vector<std::uint8_t> settingsForMerge(std::vector<std::uint8_t> card) {
    // Only the first 8 bytes are tested; when all are 0xFF the whole block becomes zeros.
    if (std::all_of(card.begin(), card.begin() + 8, [](std::uint8_t b) { return b == 0xFF; }))
        std::fill(card.begin(), card.end(), 0);
    return card;
}

// The first 48 bytes come from the file and the rest is zero, apart from flags 286 and 287. Those
// are ANDed, so a card flag of 1 with a file flag of 0 gives 0.
int mergedSettings(CardFile& file, const CardSnapshot& card, std::vector<TypedUpdate>& updates) {
    std::vector<std::uint8_t> fromFile(512);
    if (!file.readAt(0x2000, fromFile)) return FileRead;
    const auto current = settingsForMerge(card.typed.at(kBlockSettings));
    std::vector<std::uint8_t> merged(512, 0);
    std::copy_n(fromFile.begin(), 48, merged.begin());
    merged[286] = current[286] & fromFile[286];
    merged[287] = current[287] & fromFile[287];
    updates.push_back({kBlockSettings, merged});
    return Done;
}

// Reads a whole typed block (2048 or 4096 bytes here). readError lets each caller report a failed
// read in its own terms.
int blockFromFile(CardFile& file, long offset, std::uint8_t type, int readError, std::vector<TypedUpdate>& updates) {
    std::vector<std::uint8_t> block(typedBlockBytes(type));
    if (!file.readAt(offset, block)) return readError;
    updates.push_back({type, block});
    return Done;
}

// Starts from the card's names block and copies in only the ranges the record selects. Record[27]
// of 6 takes 240 bytes (12 slots), any other nonzero value 180 (9 slots). A record[25] of 2 erases
// bytes 1024 to 1575 instead of copying them.
int namesFromFile(CardFile& file, const std::uint8_t* record, const CardSnapshot& card,
                  std::vector<TypedUpdate>& updates) {
    std::vector<std::uint8_t> fromFile(4096);
    if (!file.readAt(0x5000, fromFile)) return FileRead;
    std::vector<std::uint8_t> names = card.typed.at(kBlockNames);
    auto take = [&](std::size_t from, std::size_t count) {
        std::copy_n(fromFile.begin() + static_cast<long>(from), count, names.begin() + static_cast<long>(from));
    };
    if (record[26] != 0) take(0, 20);
    if (record[27] != 0) take(256, record[27] == 6 ? 240 : 180);
    if (record[28] != 0) take(512, 400);
    if (record[25] == 2)
        std::fill(names.begin() + 1024, names.begin() + 1576, 0xFF);
    else if (record[25] != 0)
        take(1024, 552);
    updates.push_back({kBlockNames, names});
    return Done;
}

// Leaves out what the card already holds: a block rewritten with its own bytes, a blank
// block erased again.
std::vector<TypedUpdate> changesOnly(const CardSnapshot& card, std::vector<TypedUpdate> updates) {
    // Empty content means an erase, kept only when the card block is not already all 0xFF.
    // Otherwise the content gets its sum on a copy, so it compares byte for byte with what the
    // card holds, sum included.
    std::vector<TypedUpdate> changed;
    for (TypedUpdate& u : updates) {
        const auto& current = card.typed.at(u.type);
        if (u.content.empty()) {
            if (!std::all_of(current.begin(), current.end(), [](std::uint8_t b) { return b == 0xFF; }))
                changed.push_back(std::move(u));
            continue;
        }
        std::vector<std::uint8_t> withSum = u.content;
        storeBlockSum(withSum);
        if (withSum != current) changed.push_back(std::move(u));
    }
    return changed;
}

int commitToCard(const CardSnapshot& card, CardHeader& next, std::vector<TypedUpdate> updates) {
    CardChange change(card.header, rdxFindJournal(card.header, card.header.mapLength()));
    return change.commit(next, changesOnly(card, std::move(updates)), {});
}

// The id must match kModelId exactly, unlike the case-blind kind(). Record bytes 24 to 28 choose,
// per area, 0 to leave it, 2 to erase it, or any other value to take it from the file.
int writeCardData(CardFile& file, const CardSnapshot& card) {
    std::vector<std::uint8_t> head(kHeaderBytes);
    if (!file.readAt(0, head)) return FileRead;
    if (std::string_view(reinterpret_cast<const char*>(head.data()), 8) != kModelId) return FileFormat;
    if (head[kDataVersionOffset] > 1) return FileVersion;
    std::array<std::uint8_t, 29> record{};
    if (!file.readAt(0x6010, record)) return FileRead;

    CardHeader next = card.header;
    if (record[24] != 0 || record[25] != 0) {
        // Uses the cached summary from the last rdxReadCardInfo; a cached version of 0 skips the
        // check.
        const int cardVersion = cardInfo().versionCard[0];
        if (cardVersion != 0 && cardVersion < head[kDataVersionOffset]) return CardVersion;
        std::copy_n(head.begin() + kDataVersionOffset, 3, next.bytes.begin() + kDataVersionOffset);
    }
    std::vector<TypedUpdate> updates;
    if (record[24] == 2) {
        // A record[25] of 2 erases patterns and calendar here, and namesFromFile then erases the
        // names range tied to them.
        updates.push_back({kBlockSettings, {}});
    } else if (record[24] != 0) {
        if (const int e = mergedSettings(file, card, updates)) return e;
    }
    if (record[25] == 2) {
        updates.push_back({kBlockPatterns, {}});
        updates.push_back({kBlockCalendar, {}});
    } else if (record[25] != 0) {
        if (const int e = blockFromFile(file, 0x3000, kBlockPatterns, FileRead, updates)) return e;
        if (const int e = blockFromFile(file, 0x4000, kBlockCalendar, FileRead, updates)) return e;
    }
    if (record[25] != 0 || record[26] != 0 || record[27] != 0 || record[28] != 0)
        if (const int e = namesFromFile(file, record.data(), card, updates)) return e;
    return commitToCard(card, next, std::move(updates));
}

// Unlike writeCardData, every area is written whole, and the new header takes the file's 8-byte id
// and 6 bytes from the card version offset. The settings block changes only when its byte 44 is 1,
// and then only in its first 48 bytes.
int writeCardFile(CardFile& file, const CardSnapshot& card) {
    std::vector<std::uint8_t> head(kHeaderBytes);
    if (!file.readAt(0, head)) return WriteRefused;
    // Only a whole image of our own goes to the card: a half-built one would make the card
    // a kind that no repair undoes.
    if (std::string_view(reinterpret_cast<const char*>(head.data()), 8) != kModelId) return FileFormat;
    if (head[kDataVersionOffset] > 1) return FileVersion;
    CardHeader next = card.header;
    std::copy_n(head.begin(), 8, next.bytes.begin());
    std::copy_n(head.begin() + kCardVersionOffset, 6, next.bytes.begin() + kCardVersionOffset);

    // The journal of the card's own messages stays idle, whatever the file holds.
    std::vector<TypedUpdate> updates;
    std::vector<std::uint8_t> settings(512);
    if (!file.readAt(0x2000, settings)) return WriteRefused;
    if (settings[44] == 1) {
        std::vector<std::uint8_t> merged = card.typed.at(kBlockSettings);
        std::copy_n(settings.begin(), 48, merged.begin());
        updates.push_back({kBlockSettings, merged});
    }
    if (const int e = blockFromFile(file, 0x3000, kBlockPatterns, WriteRefused, updates)) return e;
    if (const int e = blockFromFile(file, 0x4000, kBlockCalendar, WriteRefused, updates)) return e;
    if (const int e = blockFromFile(file, 0x5000, kBlockNames, WriteRefused, updates)) return e;
    return commitToCard(card, next, std::move(updates));
}

// Zero-filling 0x7000 bytes first leaves zeros wherever a block is shorter than its 0x1000 slot.
// The block size follows little-endian at 0x6000: 16384 gives 00 40 00 00.
int dumpCard(CardFile& file, const CardSnapshot& card) {
    if (!file.writeAt(0, std::vector<std::uint8_t>(0x7000, 0))) return ReadFailed;
    if (!file.writeAt(0x0000, card.header.bytes) || !file.writeAt(0x1000, card.journal)) return ReadFailed;
    const std::pair<std::uint8_t, long> blocks[] = {
        {kBlockSettings, 0x2000}, {kBlockPatterns, 0x3000}, {kBlockCalendar, 0x4000}, {kBlockNames, 0x5000}};
    for (const auto& [type, offset] : blocks)
        if (!file.writeAt(offset, card.typed.at(type))) return ReadFailed;
    const auto size = static_cast<std::uint32_t>(card.blockBytes);
    const std::uint8_t sizeBytes[4] = {static_cast<std::uint8_t>(size), static_cast<std::uint8_t>(size >> 8),
                                       static_cast<std::uint8_t>(size >> 16), static_cast<std::uint8_t>(size >> 24)};
    return file.writeAt(0x6000, sizeBytes) ? Done : ReadFailed;
}

}  // namespace

CardInfo cardInfo() {
    std::lock_guard lock(cacheMutex);
    return cache;
}

// 0x9A and above, including erased 0xFF, give 0. Otherwise the high nibble supplies tens, so 0x25
// gives 25.
int decodeBcd(std::uint8_t value) {
    if (value >= 0x9A) return 0;
    if (value < 10) return value;
    return (value >> 4) * 10 + (value & 0x0F);
}

// Stops at kNameBytes, a NUL or 0xFF, then trims trailing spaces; leading spaces stay.
std::string nameFromField(const std::uint8_t* field) {
    std::string name;
    for (std::size_t i = 0; i < kNameBytes && field[i] != 0 && field[i] != 0xFF; ++i)
        name.push_back(static_cast<char>(field[i]));
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

int rdxReadCardInfo() {
    LinkSession session;
    // Clearing first means a reader during the read gets an empty summary, not the previous
    // card's.
    storeCache({});
    CardInfo info;
    const int e = readInfo(info);
    // What was read before a failure stays readable, as the getters always answered.
    storeCache(info);
    return e;
}

int rdxReadCardData(const std::string& fileName) {
    LinkSession session;
    CardSnapshot card;
    if (const int e = rdxCheckCard(card)) return e;
    // Opened with "wb" only after the check passes, so a failed check leaves any existing file
    // untouched.
    CardFile file(fileName, "wb");
    if (!file.valid()) return ReadFailed;
    int e = dumpCard(file, card);
    // The dump stands only when the card was still there after the last read.
    if (e == Done) e = rdxConfirmCard();
    const bool closed = file.close();
    // A failed close is reported only when everything before it succeeded.
    return e != Done ? e : closed ? Done : ReadFailed;
}

int rdxWriteCardData(const std::string& fileName) {
    LinkSession session;
    CardSnapshot card;
    if (const int e = rdxCheckCard(card)) return e;
    CardFile file(fileName, "rb");
    if (!file.valid()) return FileOpen;
    return writeCardData(file, card);
}

int rdxWriteCardFile(const std::string& fileName) {
    LinkSession session;
    CardSnapshot card;
    if (const int e = rdxCheckCard(card)) return e;
    CardFile file(fileName, "rb");
    if (!file.valid()) return WriteRefused;
    return writeCardFile(file, card);
}

// Returns 0 for a bad channel, a failed identify or a card not of our kind. The doubled length
// matches msgRecTime.
long rdxMessageLength(int channel) {
    if (channel < 1 || channel > kChannels) return 0;
    LinkSession session;
    CardHeader header;
    if (rdxIdentifyCard(header) != Done || header.kind() != KindOwn) return 0;
    return static_cast<long>(header.channelLength(channel)) * 2;
}

}  // namespace control
