/*
 * Builds emulated cards from one input byte that packs chip, second chip, fill and a small count,
 * and reports what a card holds. Cards in use take their typed blocks from a real document that
 * the control writes once onto a formatted emulated card; full cards add messages to that layout
 * until the map is used up. templateOf builds each card and its view once per byte, makeCard gives
 * each input a block-by-block copy, and viewOfNew returns the untouched view for comparison.
 * applyFault turns a kind and a parameter into one reader fault.
 */
#include "cards.h"

#include <algorithm>
#include <memory>
#include <stdexcept>
#include <string>

#include "card/card_data.h"
#include "control/message.h"
#include "control/methods.h"
#include "control/reader_port.h"
#include "control/state.h"
#include "core/globals.h"
#include "emulator/fixtures.h"
#include "emulator_port.h"
#include "program.h"

namespace fuzz {
namespace {

namespace fx = emulator::fixtures;
namespace hd = emulator::fixtures::header;

// The four typed blocks as the program writes them, without their two-byte sum, plus the card and
// data versions taken from the header.
struct TypedContent {
    std::vector<std::uint8_t> settings, dayPatterns, calendar, names;
    std::array<std::uint8_t, 3> cardVersion{}, dataVersion{};
};

// Little-endian 16-bit value; b must hold the byte at at + 1.
std::uint16_t word(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint16_t>(b[at] | b[at + 1] << 8);
}

// Little-endian 32-bit value from two words, low word first; bytes 10 00 02 00 give 0x00020010.
std::uint32_t longAt(const std::vector<std::uint8_t>& b, std::size_t at) {
    return static_cast<std::uint32_t>(word(b, at) | std::uint32_t{word(b, at + 2)} << 16);
}

// A new document with a little of everything, written to a card as the card window does.
TypedContent writtenByTheProgram() {
    // Makes the same new document as make_corpus's documents() and builds its card image. The
    // control then writes that image onto a formatted card with the first known chip. Any non-zero
    // result from WriteCardData throws, and so does view.typed.at when a typed block is missing
    // from the card.
    useProgramFolder();
    openNewDocument();
    gdbWork.execute("UPDATE tblMessage SET fldComment = '受付 ﾒｯｾｰｼﾞ' WHERE fldCh = 1");
    gdbWork.execute("INSERT INTO tblDayStep (fldPatternNo, fldHour, fldMinute, fldMessage) VALUES (2, 9, 30, 1)");
    card::WriteModeRecord record{};
    card::msbGetWriteMode(record);
    for (std::size_t i = card::kRecordSettings; i < record.size(); ++i) record[i] = 4;
    const std::string image = programFile("Typed.crd");
    if (!card::mfnfMakeCardData(image, record, {})) throw std::runtime_error("no card image");

    auto reader = std::make_shared<emulator::Reader>();
    auto card = fx::formatted(emulator::kKnownChipCodes[0]);
    reader->insert(card);
    control::setReaderPort(std::make_unique<control_test::EmulatorPort>(reader));
    control::setActionMode(control::ModeStandby);
    const int written = control::WriteCardData(image);
    control::setReaderPort(nullptr);
    if (written != 0) throw std::runtime_error("the card write failed: " + std::to_string(written));

    const CardView view = viewOf(*card);
    auto content = [&](std::uint8_t type) {
        std::vector<std::uint8_t> bytes = view.typed.at(type);
        bytes.resize(fx::usedBytes(type) - 2);  // the builder adds the sum
        return bytes;
    };
    TypedContent typed{content(fx::kSettingsBlock), content(fx::kDayPatternBlock), content(fx::kCalendarBlock),
                       content(fx::kNamesBlock)};
    // The versions are read from the header that the control wrote, not from the document.
    const auto head = card->peek(0, hd::kBytes);
    std::copy_n(head.begin() + hd::kCardVersion, 3, typed.cardVersion.begin());
    std::copy_n(head.begin() + hd::kDataVersion, 3, typed.dataVersion.begin());
    return typed;
}

const TypedContent& programTyped() {
    // The static local is built on the first call only; if that build throws, the next call tries
    // again, as the language requires.
    static const TypedContent typed = writtenByTheProgram();
    return typed;
}

// Message bytes that differ by channel and by block, so that a block in the wrong place shows.
std::vector<std::uint8_t> message(int channel, std::size_t bytes, std::size_t blockBytes) {
    // Byte i is the low byte of i * 7 + channel * 29 + (i / blockBytes) * 13, so each channel
    // starts from a different byte and each block shifts by 13. For channel 1, byte 0 is 29.
    // blockBytes must not be zero.
    std::vector<std::uint8_t> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<std::uint8_t>(i * 7 + static_cast<std::size_t>(channel) * 29 + i / blockBytes * 13);
    return data;
}

// Rounds up: 2 * block + 800 bytes need 3 blocks when block is larger than 800.
std::size_t blocksFor(std::size_t bytes, std::size_t blockBytes) { return (bytes + blockBytes - 1) / blockBytes; }

fx::Layout inUse(const CardChoice& choice) {
    const TypedContent& typed = programTyped();
    fx::Layout layout;
    layout.firstChip = choice.firstChip;
    layout.secondChip = choice.secondChip;
    layout.settings = typed.settings;
    layout.dayPatterns = typed.dayPatterns;
    layout.calendar = typed.calendar;
    layout.names = typed.names;
    layout.cardVersion = typed.cardVersion;
    layout.dataVersion = typed.dataVersion;
    // Block size comes from a card with the chosen chips, so message sizes scale with the chip.
    const std::size_t block = emulator::Card(choice.firstChip, choice.secondChip).blockBytes();
    // Channel 1 fills one block less 48 bytes, and channel 2 spans three blocks. The firmware
    // channel fills the firmware area, with its first three bytes set as the version.
    layout.messages.push_back({1, message(1, block - 48, block)});
    layout.messages.push_back({2, message(2, 2 * block + 800, block)});
    auto firmware = message(control::kFirmwareChannel, control::kFirmwareAreaBytes, block);
    firmware[0] = 1, firmware[1] = 2, firmware[2] = 3;  // the program's version
    layout.messages.push_back({control::kFirmwareChannel, std::move(firmware)});
    return layout;
}

// Channels 3..12 take every free block of the card in use but `left`.
fx::Layout full(CardChoice choice) {
    // The chip bits of the byte are ignored here, and every full card has one chip of the first
    // known kind.
    choice.firstChip = emulator::kKnownChipCodes[0];
    choice.secondChip = emulator::kNoChip;
    fx::Layout layout = inUse(choice);
    const emulator::Card shape(choice.firstChip);
    const std::size_t block = shape.blockBytes();
    std::size_t taken = 6;  // header, journal, four typed blocks
    for (const auto& m : layout.messages) taken += blocksFor(m.data.size(), block);
    // count, 0 to 3, is the number of blocks left free; the rest of the map is the room to share
    // out.
    const std::size_t room = fx::mapLength(shape) - taken - static_cast<std::size_t>(choice.count);
    for (int ch = 3; ch <= 12; ++ch) {
        // Shares room over ten channels, giving the first room % 10 channels one extra block. With
        // room 23, channels 3 to 5 get 3 blocks and the other seven get 2.
        const std::size_t blocks = room / 10 + (static_cast<std::size_t>(ch - 3) < room % 10 ? 1 : 0);
        // Each channel falls 16 * ch bytes short of its blocks, so its last block is partly filled
        // yet still needs all of them. A channel whose share is zero gets no message.
        if (blocks > 0) layout.messages.push_back({ch, message(ch, blocks * block - 16 * static_cast<std::size_t>(ch), block)});
    }
    return layout;
}

bool isTyped(std::uint8_t type) {
    return type == fx::kSettingsBlock || type == fx::kDayPatternBlock || type == fx::kCalendarBlock ||
           type == fx::kNamesBlock;
}

// applyFault selects a command with param / 4 % 7, so parameter 12 selects index 3, the fourth
// entry.
constexpr std::uint8_t kFaultCommands[] = {emulator::kAnyCommand, 1, 2, 3, 4, 0x12, 0x13};
constexpr int kInjectedFaults = 11;  // emulator::Fault, Busy .. SilentAfterData

}  // namespace

// Bits 0 to 2 index kKnownChipCodes, bit 3 adds a second chip of the same kind, bits 4 and 5 are
// the fill, and bits 6 and 7 the count. Byte 0x5D gives chip 5, two chips, fill 1 and count 1.
CardChoice cardChoice(std::uint8_t byte) {
    CardChoice choice;
    choice.firstChip = emulator::kKnownChipCodes[byte & 7];
    if (byte & 8) choice.secondChip = choice.firstChip;
    choice.fill = static_cast<Fill>(byte >> 4 & 3);
    choice.count = byte >> 6;
    return choice;
}

// Packs the fields that cardChoice unpacks. chipIndex and count are masked, so larger values wrap,
// and fill must fit two bits.
std::uint8_t cardByte(std::size_t chipIndex, bool secondChip, Fill fill, int count) {
    return static_cast<std::uint8_t>((chipIndex & 7) | (secondChip ? 8 : 0) | static_cast<int>(fill) << 4 |
                                     (count & 3) << 6);
}

namespace {

// A card not formatted yet, with data left in the first sector of block 1 and of the last
// block, and past the first sector of block 3.
std::shared_ptr<emulator::Card> blankWithLeftovers(const CardChoice& choice) {
    // The 0x3C sectors are written at offsets relative to the card's block size. The last block is
    // the lower of map length and block count, so it always lies on the card and within the map.
    auto card = fx::blank(choice.firstChip, choice.secondChip);
    const std::size_t block = card->blockBytes();
    const std::vector<std::uint8_t> data(emulator::kSectorBytes, 0x3C);
    card->poke(1 * block, data);
    card->poke(3 * block + emulator::kSectorBytes, data);
    card->poke((std::min(fx::mapLength(*card), card->blockCount()) - 1) * block, data);
    return card;
}

// For Formatted, count 0 gives a formatted card, 1 a blank card, and 2 or 3 a blank card with
// leftovers. For BrokenOff the count goes to the journal fixture with the first chip only. A fill
// outside the four cases gives nullptr.
std::shared_ptr<emulator::Card> build(const CardChoice& choice) {
    switch (choice.fill) {
    case Fill::Formatted:
        if (choice.count == 0) return fx::formatted(choice.firstChip, choice.secondChip);
        if (choice.count == 1) return fx::blank(choice.firstChip, choice.secondChip);
        return blankWithLeftovers(choice);
    case Fill::InUse: return fx::build(inUse(choice));
    case Fill::Full: return fx::build(full(choice));
    case Fill::BrokenOff: return fx::journalLeftSet(static_cast<std::uint8_t>(choice.count), choice.firstChip);
    }
    return nullptr;
}

// Each card is built once; an input gets a copy of it.
struct Template {
    std::shared_ptr<emulator::Card> card;
    // Read from the card as built, before any input works on a copy of it.
    CardView view;
};

const Template& templateOf(std::uint8_t byte) {
    // One entry per byte, so at most 256 cards are built, each on its first use. References
    // returned stay valid because inserting into a std::map moves no existing element.
    static std::map<std::uint8_t, Template> made;
    auto it = made.find(byte);
    if (it == made.end()) {
        auto card = build(cardChoice(byte));
        CardView view = viewOf(*card);
        it = made.emplace(byte, Template{std::move(card), std::move(view)}).first;
    }
    return it->second;
}

}  // namespace

// The copy has the template's chips and only the blocks the template holds data for, so a session
// never alters the template that later inputs copy.
std::shared_ptr<emulator::Card> makeCard(std::uint8_t byte) {
    const emulator::Card& from = *templateOf(byte).card;
    auto card = std::make_shared<emulator::Card>(from.firstChip(), from.secondChip());
    const std::size_t block = from.blockBytes();
    for (std::size_t b = 0; b < from.blockCount(); ++b)
        if (const std::uint8_t* data = from.blockData(b)) card->poke(b * block, std::span(data, block));
    return card;
}

// The view of the card before any session, for comparing with the card after one.
const CardView& viewOfNew(std::uint8_t byte) { return templateOf(byte).view; }

// Reduces kind modulo kFaultKinds. 0 applies nothing, 1 to 4 call the matching reader method with
// param, and 5 onward inject fault kind - 5, counted param % 4 + 1 times, on command
// kFaultCommands[param / 4 % 7]. With param 13 that is 2 times on command 3. Returns false when no
// fault was applied, including fault indexes of kInjectedFaults or more.
bool applyFault(emulator::Reader& reader, std::uint8_t kind, std::uint8_t param) {
    switch (kind % kFaultKinds) {
    case 0: return false;
    case 1: reader.pullCardAfter(param); return true;
    case 2: reader.failErase(param); return true;
    case 3: reader.refuseDataOn(param); return true;
    case 4: reader.refuseUnerasedWrites(true); return true;
    default: {
        const int fault = kind % kFaultKinds - 5;
        if (fault >= kInjectedFaults) return false;
        reader.inject(static_cast<emulator::Fault>(fault), param % 4 + 1, kFaultCommands[param / 4 % 7]);
        return true;
    }
    }
}

CardView viewOf(const emulator::Card& card) {
    CardView view;
    const auto head = card.peek(0, hd::kBytes);
    // The header counts only when its first eight bytes match kOwnId and the stored sum equals
    // blockSum over the bytes before it. Otherwise the view is returned with nothing else filled.
    view.headerValid = std::equal(head.begin(), head.begin() + 8, fx::kOwnId) &&
                       word(head, hd::kSum) == fx::blockSum(std::span(head).first(hd::kSum));
    if (!view.headerValid) return view;
    const std::size_t block = card.blockBytes();
    const std::size_t length = std::min(fx::mapLength(card), card.blockCount());
    // Block 0 holds the header, so the map is read from entry 1. Channel blocks are appended in
    // map order, and a block with no data counts as 0xFF bytes. Free blocks are counted, and
    // separately those holding any byte other than 0xFF. Only the first block of each typed kind
    // is kept.
    for (std::size_t i = 1; i < length; ++i) {
        const std::uint8_t type = head[hd::kMap + i];
        if (type >= 1 && type <= 24) {
            auto& bytes = view.channels[type - 1];
            const std::uint8_t* data = card.blockData(i);
            if (data)
                bytes.insert(bytes.end(), data, data + block);
            else
                bytes.resize(bytes.size() + block, 0xFF);
        } else if (type == fx::kFreeBlock) {
            ++view.freeBlocks;
            const std::uint8_t* data = card.blockData(i);
            if (data && std::any_of(data, data + block, [](std::uint8_t b) { return b != 0xFF; })) ++view.freeHoldingData;
        } else if (isTyped(type) && !view.typed.count(type)) {
            view.typed[type] = card.peek(i * block, fx::usedBytes(type));
        }
    }
    for (std::size_t ch = 0; ch < 24; ++ch) {
        // Channel lengths are stored in units of 16 bytes, so 0x30 means 768 bytes. A channel is
        // cut back to its length and never extended.
        const std::size_t bytes = std::size_t{longAt(head, hd::kChannelLengths + 4 * ch)} * 16;
        if (view.channels[ch].size() > bytes) view.channels[ch].resize(bytes);
    }
    return view;
}

}  // namespace fuzz
