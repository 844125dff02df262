// 中止 clicked by hand on the progress window at every transfer of the operations of several
// steps, and confirmed with はい when the operation asks at its next step. A confirmed cancel
// ends the operation there with the cancel's number, and no transfer of a later step runs;
// where no step follows the transfer, 中止 is grey and the click does nothing. Never a success
// after a confirmed cancel.
#include <QRadioButton>
#include <QTabBar>
#include <QTest>

#include <filesystem>

#include "card/image.h"
#include "card/message_set.h"
#include "card_window_fixture.h"
#include "text/text.h"
#include "wave_files.h"

namespace cardtest {
namespace {

using namespace card::dispid;

// The transfers the operations make, each a step the hand may click 中止 in.
constexpr com::DispId kTransfers[] = {ReadCardData, ReadMessage, GetCardError, ReadCardInfo, WriteCardData,
                                      WriteMessage, WriteMsgName, WriteCardName};

class LateCancel : public CardWindow {
protected:
    void SetUp() override {
        gfServiceMode = vbTrue;  // the copy and the restore tab are service functions
        CardWindow::SetUp();
        gfServiceMode = vbTrue;
        folder_ = file("set");
        card::setFolderChooser([this](const std::string&, const std::string&, int) { return folder_; });
    }
    void TearDown() override {
        card::setFolderChooser({});
        CardWindow::TearDown();
    }
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    void clickTab(int index) {
        QTabBar* bar = w().tabMessage->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    std::string folder_;
};

// A card with messages on channels 2 and 3 and names on channels 2 and 5.
void cardWithMessages(FakeCard& c) {
    c.setStatus(0);
    c.setDates(2026, 12, 1);
    c.indexed[{MessageTime, 2}] = com::Variant::i4(4000);
    c.indexed[{MessageTime, 3}] = com::Variant::i4(4000);
    c.indexed[{MessageName, 2}] = com::Variant::bstr("営業時間");
    c.indexed[{MessageName, 5}] = com::Variant::bstr("名前だけ");
    c.props[CardTime] = com::Variant::i4(600000);
    c.props[CardRemain] = com::Variant::i4(100000);
    c.results[ByteToTime] = {1000};
    c.onCall[ReadCardData] = [](std::span<com::Variant> args) {
        shelltest::writeFile(args[0].asString(), std::string(card::kImageSize, '\0'));
    };
    c.onCall[ReadMessage] = [](std::span<com::Variant> args) { shelltest::writeFile(args[1].asString(), muLaw(100)); };
}

struct Box {
    const char* says;
    int answer;
};

TEST_F(LateCancel, AConfirmedCancelEndsTheOperationAtItsNextStep) {
    // ends[k - 1]: the transfers made when 中止 is confirmed during transfer k; 0 where 中止
    // is grey because no step follows.
    const auto run = [](std::initializer_list<std::pair<int, int>> spans) {
        std::vector<int> ends;
        for (const auto& [count, end] : spans) ends.insert(ends.end(), static_cast<std::size_t>(count), end);
        return ends;
    };
    constexpr const char* kInsert = "コピー先のカードを挿入してください。";
    // A set of channel 4's message and name, with channel 12's message or without it.
    const auto restoreOf = [&](bool channel12) {
        return [&, channel12]() -> QWidget* {
            std::filesystem::remove_all(folder_);
            std::filesystem::create_directory(folder_);
            shelltest::writeFile(card::nameListPath(folder_), text::toCp932("カード名 　　　：支店\r\n04 メッセージ名：案内\r\n"));
            shelltest::writeFile(card::messageWavePath(folder_, 4), muLaw(100));
            if (channel12) shelltest::writeFile(card::messageWavePath(folder_, 12), muLaw(100));
            clickTab(3);
            click(w().cmdFolder[1]);
            return w().cmdRestore;
        };
    };
    const struct Case {
        const char* name;
        std::function<void(FakeCard&)> card;
        int page;
        std::function<QWidget*()> reach;  // goes as far as the button that starts the operation
        std::function<std::vector<Box>(int k)> boxes;  // the boxes before the end, 中止 pressed in transfer k
        const char* success;
        const char* cancelled;
        std::vector<int> ends;
    } cases[] = {
        // Reads channels 2 and 3; the read of channel 3 is the last step.
        {"save", cardWithMessages, 8,
         [&] {
             clickTab(2);
             click(w().cmdFolder[0]);
             return w().cmdSave;
         },
         [](int) { return std::vector<Box>{}; }, "メッセージの保存が終了しました。",
         "応答メッセージ３の保存にエラーが発生しました。(32755)", {1, 0}},
        // Channel 2's message and name, channel 3's message and name, channel 5's name.
        {"erase all", cardWithMessages, 8,
         [&] {
             clickTab(1);
             click(w().optErease[1]);
             return w().cmdErease;
         },
         [](int) { return std::vector<Box>{{"すべてのメッセージを消去してもよろしいですか？", forms::vbYes}}; },
         "メッセージの消去が終了しました。", "の消去中にエラーが発生しました。(32755)", {2, 2, 4, 4, 0}},
        {"erase all of one channel",
         [](FakeCard& c) {
             cardWithMessages(c);
             c.indexed.erase({MessageTime, 3});
             c.indexed.erase({MessageName, 5});
         },
         8,
         [&] {
             clickTab(1);
             click(w().optErease[1]);
             return w().cmdErease;
         },
         [](int) { return std::vector<Box>{{"すべてのメッセージを消去してもよろしいですか？", forms::vbYes}}; },
         "メッセージの消去が終了しました。", "", {0, 0}},
        // The source (its data, channels 2 and 3), the target's check and information, its data,
        // the thirteen erases, channels 2 and 3. The copy's last progress step follows the last
        // transfer: it ends there.
        {"copy", cardWithMessages, 7, [&] { return w().cmdCopy; },
         [&](int k) {
             std::vector<Box> boxes = {{"現在のカードを他のカードにコピーします。", forms::vbYes}};
             if (k > 3) boxes.push_back({kInsert, forms::vbOK});
             return boxes;
         },
         "", "カードのコピー中にエラーが発生しました。(32755)",
         run({{1, 1}, {1, 2}, {1, 3}, {2, 5}, {1, 6}, {13, 19}, {1, 20}, {1, 21}})},
        // The card name, the erases of channels 2 and 3, the names cleared (2, 5) and written
        // (4), the messages of channels 4 and 12: channel 12's is the last step.
        {"restore", cardWithMessages, 8,
         restoreOf(true),
         [](int) { return std::vector<Box>{{"復元しますか？", forms::vbYes}}; }, "メッセージの復元が終了しました。",
         "の復元中にエラーが発生しました。(32755)", {1, 2, 3, 5, 5, 6, 7, 0}},
        // The same without channel 12's message: channel 4's is the last step.
        {"restore of a set without channel 12", cardWithMessages, 8,
         restoreOf(false),
         [](int) { return std::vector<Box>{{"復元しますか？", forms::vbYes}}; }, "メッセージの復元が終了しました。",
         "の復元中にエラーが発生しました。(32755)", {1, 2, 3, 5, 5, 6, 0}},
    };
    for (const Case& c : cases) {
        // k = 0: the operation whole, to count its transfers.
        for (int k = 0; k <= static_cast<int>(c.ends.size()); ++k) {
            SCOPED_TRACE(testing::Message() << c.name << ", 中止 in transfer " << k);
            std::filesystem::remove_all(folder_);
            std::filesystem::create_directory(folder_);
            int made = 0;
            bool asked = false;
            prepare = [&](FakeCard& f) {
                c.card(f);
                for (const com::DispId id : kTransfers) {
                    auto before = f.onCall[id];
                    f.onCall[id] = [&, before](std::span<com::Variant> args) {
                        if (before) before(args);
                        frmWorking* working = window_ ? window_->working() : nullptr;
                        if (!working || !working->isVisible()) return;
                        if (++made == k) QTest::mouseClick(working->cmdCancel(), Qt::LeftButton);
                    };
                }
            };
            open(c.page);
            WatchedDialogs boxes;
            boxes.look = [&](const forms::MessageBoxRequest& box) -> std::optional<int> {
                if (box.prompt.find("中止しますか？") == std::string::npos) return std::nullopt;
                asked = true;
                return forms::vbYes;
            };
            QWidget* start = c.reach();
            for (const Box& b : c.boxes(k)) boxes.expect(b.says, b.answer);
            const bool grey = k > 0 && c.ends[static_cast<std::size_t>(k - 1)] == 0;
            if (k == 0 || grey) {
                if (c.page == 7) {
                    boxes.expect(kInsert, forms::vbOK).expect("続けて別のカードに書き込みますか？", forms::vbNo);
                } else {
                    boxes.expect(c.success);
                }
            } else {
                boxes.expect(c.cancelled);
            }
            click(start);
            EXPECT_EQ(boxes.pending(), 0u);
            EXPECT_EQ(asked, k > 0 && !grey);
            // A cancel is asked about at the next step, the card's information read before it.
            EXPECT_EQ(made, k == 0 || grey ? static_cast<int>(c.ends.size()) : c.ends[static_cast<std::size_t>(k - 1)] + 1);
            EXPECT_EQ(w().working(), nullptr);
            window_.reset();
        }
    }
}

}  // namespace
}  // namespace cardtest

#ifdef KV_CARD_END_TO_END
#include <QLabel>
#include <QTimer>

#include "device_cards.h"

namespace cardtest {
namespace {

class CancelWait : public DeviceCards {};

// 中止 clicked early in a channel's restore or erase: the question waits for that transfer to
// end, which on a large card takes seconds. Meanwhile the progress window says that the click
// was taken; under the question it names the step the question is asked at.
TEST_F(CancelWait, TheProgressWindowSaysTheCancelIsWaitingForTheQuestion) {
    openOn(recorded(0xA4, 60, 3), 8);
    saveSet();
    const struct Case {
        const char* name;
        std::function<QWidget*(WatchedDialogs&)> reach;
        const char* clickIn;
        const char* under;
        const char* ends;
    } cases[] = {
        {"restore",
         [&](WatchedDialogs& boxes) {
             clickTab(3);
             click(w().cmdFolder[1]);
             boxes.expect("復元しますか？", forms::vbYes);
             return w().cmdRestore;
         },
         "応答メッセージ２の復元中", "応答メッセージ３の復元中", "メッセージの復元が終了しました。"},
        {"erase all",
         [&](WatchedDialogs& boxes) {
             clickTab(1);
             click(w().optErease[1]);
             boxes.expect("すべてのメッセージを消去してもよろしいですか？", forms::vbYes);
             return w().cmdErease;
         },
         "応答メッセージ１の消去中", "応答メッセージ２の消去中", "メッセージの消去が終了しました。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        openOn(recorded(0xA4, 40, 3), 8);
        // What the label shows while the transfer runs on.
        struct Painted : QObject {
            std::function<bool()> transferring;
            std::vector<QString> texts;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Paint && transferring()) texts.push_back(static_cast<QLabel*>(o)->text());
                return false;
            }
        } painted;
        painted.transferring = [this] { return w().crdKVM58().ActionMode() != 0; };
        QLabel* label = nullptr;
        QTimer hand;
        hand.setInterval(0);
        QObject::connect(&hand, &QTimer::timeout, [&] {
            frmWorking* working = w().working();
            if (!working || !working->isVisible() || w().crdKVM58().ActionMode() == 0 ||
                working->lblWorking()->text() != QString::fromUtf8(c.clickIn))
                return;
            hand.stop();
            label = working->lblWorking();
            QTest::mouseClick(working->cmdCancel(), Qt::LeftButton);
            label->installEventFilter(&painted);
        });
        QString under;
        std::vector<QString> waited;
        WatchedDialogs boxes;
        boxes.look = [&](const forms::MessageBoxRequest& box) -> std::optional<int> {
            if (box.prompt.find("中止しますか？") == std::string::npos) return std::nullopt;
            label->removeEventFilter(&painted);
            waited = painted.texts;
            under = label->text();
            return forms::vbNo;
        };
        QWidget* start = c.reach(boxes);
        boxes.expect(c.ends);
        hand.start();
        click(start);
        hand.stop();
        EXPECT_EQ(boxes.pending(), 0u);
        EXPECT_FALSE(waited.empty()) << "nothing was drawn while the transfer ran on";
        for (const QString& t : waited) EXPECT_EQ(t, QString::fromUtf8("中止しています…"));
        EXPECT_EQ(under, QString::fromUtf8(c.under));
    }
}

}  // namespace
}  // namespace cardtest
#endif
