#pragma once
// Cards as the device leaves them, in the emulated reader under the real control, and the
// card window driven over them as a person does it: what a card holds, judged byte by byte.
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

#include <filesystem>
#include <map>

#include "card_window_fixture.h"
#include "com/registry.h"
#include "emulated_reader.h"
#include "emulator/fixtures.h"
#include "text/text.h"

namespace cardtest {

namespace fx = emulator::fixtures;

inline std::size_t blockBytesOf(std::uint8_t chip) { return emulator::chipInfo(chip).sectorsPerBlock * emulator::kSectorBytes; }
inline std::size_t blocksOf(std::uint8_t chip) {
    return emulator::chipInfo(chip).chipClass >= 5 ? fx::header::kMaxMap : emulator::chipInfo(chip).blocks;
}

// A name field as the control stores one: the text, then zero bytes to 20.
inline void putName(std::vector<std::uint8_t>& names, std::size_t at, const std::string& name) {
    const std::string cp = ::text::toCp932(name);
    std::copy(cp.begin(), cp.end(), names.begin() + static_cast<std::ptrdiff_t>(at));
}

// A card as the device leaves it: schedule, settings and names written by the program once,
// then channels 1..9 recorded until no block is left. With `free` the recordings stop short
// and leave that many blocks.
inline std::shared_ptr<emulator::Card> recorded(std::uint8_t chip, std::size_t free = 0, std::size_t channels = 9) {
    fx::Layout l;
    l.firstChip = chip;
    l.cardVersion = {1, 0, 0};
    l.dataVersion = {1, 0, 0};
    l.settings.assign(48, 3);
    l.settings[44] = 1;
    l.settings[45] = 0x26, l.settings[46] = 0x12, l.settings[47] = 0x01;
    l.dayPatterns.resize(2046);
    for (std::size_t i = 0; i < l.dayPatterns.size(); ++i) l.dayPatterns[i] = static_cast<std::uint8_t>(i % 10);
    l.calendar.assign(4094, 0x21);
    l.calendar[3661] = 0x26, l.calendar[3662] = 0x12, l.calendar[3663] = 0x01;
    l.names.assign(4094, 0);
    putName(l.names, 0, "本社受付");
    const std::size_t bytes = blockBytesOf(chip);
    std::size_t left = blocksOf(chip) - 6 - free;
    for (std::size_t ch = 1; ch <= channels; ++ch) {
        putName(l.names, 256 + 20 * (ch - 1), "案内" + std::to_string(ch));
        const std::size_t blocks = ch == channels ? left : left / (channels - ch + 1);
        left -= blocks;
        // The last block of each message only partly used, as a recording ends.
        std::vector<std::uint8_t> data(blocks * bytes - 16 * ch);
        for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7 + ch);
        l.messages.push_back({static_cast<int>(ch), std::move(data)});
    }
    return fx::build(l);
}

// What a card holds, as the copy and the restore carry it.
struct Content {
    std::map<int, std::vector<std::uint8_t>> messages;  // channels 1..24 with their recorded bytes
    std::map<std::uint8_t, std::vector<std::uint8_t>> typed;
    std::size_t freeBlocks = 0;
    bool operator==(const Content&) const = default;
};

inline Content contentOf(const emulator::Card& card) {
    Content c;
    const auto head = card.peek(0, fx::header::kBytes);
    const std::size_t length = fx::mapLength(card);
    c.freeBlocks = static_cast<std::size_t>(head[fx::header::kFreeBlocks] | head[fx::header::kFreeBlocks + 1] << 8);
    for (std::size_t b = 1; b < length; ++b) {
        const std::uint8_t type = head[fx::header::kMap + b];
        if (type >= 1 && type <= 24) {
            const auto block = card.peek(b * card.blockBytes(), card.blockBytes());
            auto& m = c.messages[type];
            m.insert(m.end(), block.begin(), block.end());
        } else if (type != fx::kFreeBlock && type != fx::kBadBlock && type != fx::kJournalBlock) {
            c.typed[type] = card.peek(b * card.blockBytes(), fx::usedBytes(type));
        }
    }
    for (auto& [ch, bytes] : c.messages) {
        const std::size_t at = fx::header::kChannelLengths + 4 * static_cast<std::size_t>(ch - 1);
        const std::size_t units = head[at] | head[at + 1] << 8 | head[at + 2] << 16 | static_cast<std::size_t>(head[at + 3]) << 24;
        bytes.resize(units * 16);
    }
    return c;
}

// A name of the names block by the card's text rule.
inline std::string nameAt(const Content& c, std::size_t at) {
    std::string name;
    const auto& names = c.typed.at(fx::kNamesBlock);
    for (std::size_t i = at; i < at + 20 && names[i] != 0 && names[i] != 0xFF; ++i) name += static_cast<char>(names[i]);
    while (!name.empty() && name.back() == ' ') name.pop_back();
    return name;
}

inline std::vector<std::uint8_t> bytesOf(const Content& c, std::uint8_t type, std::size_t from, std::size_t to) {
    const auto& block = c.typed.at(type);
    return {block.begin() + static_cast<std::ptrdiff_t>(from), block.begin() + static_cast<std::ptrdiff_t>(to)};
}

class DeviceCards : public CardWindow {
protected:
    void SetUp() override {
        reader_ = emulatedReader();
        ASSERT_NE(reader_, nullptr);
        gfServiceMode = vbTrue;  // copying and the restore tab are service functions
        CardWindow::SetUp();
        gfServiceMode = vbTrue;
        com::registerLibraryClass(card::kControlClass, shelltest::builtMasterDat().parent_path() / "libRDXKVM58.so");
        folder_ = file("set");
        std::filesystem::create_directory(folder_);
        card::setFolderChooser([this](const std::string&, const std::string&, int) { return folder_; });
    }
    void TearDown() override {
        window_.reset();
        card::setFolderChooser({});
        com::unregisterClass(card::kControlClass);
        CardWindow::TearDown();
    }

    // The card goes into the reader and the page opens on it, a blank card initialised on
    // the window's offer.
    void openOn(std::shared_ptr<emulator::Card> card, int page) {
        window_.reset();
        const bool blank = card->blockData(0) == nullptr;
        reader_->insert(std::move(card));
        if (blank) dialogs_.expect("今すぐ初期化しますか？", forms::vbYes).expect("初期化が完了しました。");
        open(page);
        ASSERT_EQ(dialogs_.pending(), 0u);
        ASSERT_TRUE(w().lblCardError->isHidden()) << text(w().lblCardError);
    }
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    void clickTab(int index) {
        QTabBar* bar = w().tabMessage->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }

    // The copy of the card in the reader onto `target`, which goes in when the window asks
    // for it; the settings go along.
    void copyOnto(std::shared_ptr<emulator::Card> target) {
        WatchedDialogs boxes;
        boxes.look = [&](const forms::MessageBoxRequest& box) -> std::optional<int> {
            if (box.prompt.find("コピー先のカードを挿入してください。") != std::string::npos && target)
                reader_->insert(std::move(target));
            return std::nullopt;
        };
        boxes.expect("コピーします。", forms::vbYes)
            .expect("コピー先のカードを挿入してください。", forms::vbOK)
            .expect("続けて別のカードに書き込みますか？", forms::vbNo);
        click(w().chkCopySetting);
        click(w().cmdCopy);
        EXPECT_EQ(boxes.pending(), 0u);
    }

    // The messages of the card in the reader saved to the set's folder.
    void saveSet() {
        clickTab(2);
        click(w().cmdFolder[0]);
        dialogs_.expect("メッセージの保存が終了しました。");
        click(w().cmdSave);
        ASSERT_EQ(dialogs_.pending(), 0u);
    }
    void restoreSet() {
        clickTab(3);
        click(w().cmdFolder[1]);
        dialogs_.expect("復元しますか？", forms::vbYes).expect("メッセージの復元が終了しました。");
        click(w().cmdRestore);
        ASSERT_EQ(dialogs_.pending(), 0u);
    }

    // The window shows the card in the reader: the time of each of its channels.
    void expectShown(const emulator::Card& card) {
        const Content c = contentOf(card);
        const std::size_t bytes = card.blockBytes();
        for (int ch = 1; ch <= 12; ++ch) {
            const auto it = c.messages.find(ch);
            const std::size_t blocks = it == c.messages.end() ? 0 : (it->second.size() + bytes - 1) / bytes;
            EXPECT_EQ(w().sstCardMsg->text(5, ch), std::to_string(blocks * bytes / 8)) << ch;
        }
        EXPECT_TRUE(w().lblCardError->isHidden()) << text(w().lblCardError);
    }
    // The reader's slot: out, held out while the reader looks at it at least once (a hand
    // takes far longer than a look), then `card` in.
    void changeByHand(std::shared_ptr<emulator::Card> card) {
        reader_->pull();
        reader_->clearLog();
        EXPECT_TRUE(QTest::qWaitFor([&] { return !reader_->log().empty(); }, 30000)) << "the slot was never looked at";
        reader_->insert(std::move(card));
    }

    emulator::Reader* reader_ = nullptr;
    std::string folder_;
};

// The copy carries the messages, the schedule, the settings' first 48 bytes and the names.
inline void expectCopied(const Content& from, const Content& to) {
    EXPECT_EQ(to.messages, from.messages);
    EXPECT_EQ(to.typed.at(fx::kDayPatternBlock), from.typed.at(fx::kDayPatternBlock));
    EXPECT_EQ(to.typed.at(fx::kCalendarBlock), from.typed.at(fx::kCalendarBlock));
    EXPECT_EQ(bytesOf(to, fx::kSettingsBlock, 0, 48), bytesOf(from, fx::kSettingsBlock, 0, 48));
    for (const auto& [at, end] : {std::pair{0, 20}, {256, 496}, {512, 912}, {1024, 1576}})
        EXPECT_EQ(bytesOf(to, fx::kNamesBlock, at, end), bytesOf(from, fx::kNamesBlock, at, end)) << at;
}

// The restore carries the messages of channels 1..12, their names and the card name.
inline void expectRestored(const Content& set, const Content& to) {
    std::map<int, std::vector<std::uint8_t>> voices, restored;
    for (const auto& [ch, bytes] : set.messages)
        if (ch <= 12) voices[ch] = bytes;
    for (const auto& [ch, bytes] : to.messages)
        if (ch <= 12) restored[ch] = bytes;
    EXPECT_EQ(restored, voices);
    EXPECT_EQ(nameAt(to, 0), nameAt(set, 0));
    for (std::size_t ch = 1; ch <= 12; ++ch) EXPECT_EQ(nameAt(to, 256 + 20 * (ch - 1)), nameAt(set, 256 + 20 * (ch - 1))) << ch;
}

}  // namespace cardtest
