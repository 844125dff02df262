// Another card put into the reader in place of the one shown, faster than the window's poll
// looks: the operations that work from the card's information find it before they act. Each
// stops with the report of the card gone (101), touches nothing and shows the card in the
// reader. Against a scripted control for every such operation, where a value changed behind
// the window is another card; and with the real control over the emulated reader for the
// copy, the save and the restore, which, started again, act on that card whole.
#include <QRadioButton>
#include <QTabBar>
#include <QTest>
#include <QTimer>

#include <optional>

#include "card/message_set.h"
#include "card_window_fixture.h"
#include "wave_files.h"

namespace cardtest {
namespace {

using namespace card::dispid;

class UnseenCard : public CardWindow {
protected:
    void SetUp() override {
        gfServiceMode = vbTrue;  // the firmware box is a service function
        prepare = [](FakeCard& c) {
            c.setStatus(0);
            c.indexed[{MessageTime, 2}] = com::Variant::i4(4000);
            c.indexed[{MessageName, 2}] = com::Variant::bstr("営業時間");
            c.indexed[{MessageTime, 24}] = com::Variant::i4(192);
            c.props[CardRemain] = com::Variant::i4(100000);
            c.results[ByteToTime] = {1000};
        };
        CardWindow::SetUp();
        gfServiceMode = vbTrue;
    }
    void click(QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); }
    void clickTab(int index) {
        QTabBar* bar = w().tabMessage->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
    // The card in the reader now: channel 3 recorded as well.
    void swap() { fake().indexed[{MessageTime, 3}] = com::Variant::i4(8192); }
};

TEST_F(UnseenCard, AnOperationOnTheCardsListStopsBeforeItActs) {
    const std::string wave = file("message.wav");
    shelltest::writeFile(wave, muLaw(8000));
    const struct Case {
        const char* name;
        int page;
        std::function<QWidget*(WatchedDialogs&)> reach;  // as far as the button that starts it
        const char* stops;
        bool duringQuestion = false;  // the card goes in while the operation asks its question
    } cases[] = {
        {"erase the channel", 8, [&](WatchedDialogs&) { clickTab(1); return w().cmdErease; },
         "メッセージの消去中にエラーが発生しました。[101]"},
        {"erase all", 8,
         [&](WatchedDialogs&) {
             clickTab(1);
             click(w().optErease[1]);
             return w().cmdErease;
         },
         "メッセージの消去中にエラーが発生しました。[101]"},
        {"erase all, the card put in during its question", 8,
         [&](WatchedDialogs& boxes) {
             clickTab(1);
             click(w().optErease[1]);
             boxes.expect("すべてのメッセージを消去してもよろしいですか？", forms::vbYes);
             return w().cmdErease;
         },
         "メッセージの消去中にエラーが発生しました。[101]", true},
        {"write a file", 8,
         [&](WatchedDialogs& boxes) {
             boxes.expectFile(forms::FileDialogRequest::Open, wave);
             click(w().cmdOpenFile);
             return w().cmdDo;
         },
         "メッセージの書き込み中にエラーが発生しました。[101]"},
        {"swap", 8,
         [&](WatchedDialogs&) {
             click(w().optWriteMode[1]);
             return w().cmdDo;
         },
         "メッセージの入れ替え中にエラーが発生しました。[101]"},
        {"erase the firmware", 7, [&](WatchedDialogs&) { return w().cmdEraseProgram; },
         "ﾌｧｰﾑｳｪｱﾃﾞｰﾀの消去中にエラーが発生しました。[101]"},
        {"write the firmware", 7, [&](WatchedDialogs&) { return w().cmdWriteProgram; },
         "ファームウェアデータの書き込み中にエラーが発生しました。[101]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_.reset();
        open(c.page);
        WatchedDialogs boxes;
        boxes.look = [&](const forms::MessageBoxRequest& box) -> std::optional<int> {
            if (c.duringQuestion && box.prompt.find("よろしいですか？") != std::string::npos) swap();
            return std::nullopt;
        };
        QWidget* start = c.reach(boxes);
        if (!c.duringQuestion) swap();
        boxes.expect(c.stops);
        click(start);
        EXPECT_EQ(boxes.pending(), 0u);
        for (const com::DispId changes : {WriteMessage, WriteMsgName, ReplaceMessage})
            EXPECT_EQ(fake().calls(changes), 0) << changes;
        EXPECT_EQ(w().sstCardMsg->text(5, 3), "8192") << "the card in the reader is shown";
        EXPECT_EQ(w().working(), nullptr);
    }
}

// The read page: a freshly formatted card put in unseen holds no schedule. The control's card
// information is what it last read, so the card goes in as the control would find it at its
// next read of the information.
TEST_F(UnseenCard, TheReadLooksForTheScheduleOnTheCardInTheReader) {
    const auto shown = prepare;
    prepare = [shown](FakeCard& c) {
        shown(c);
        c.setDates(2026, 12, 1, 2026, 12, 1);
    };
    open(5);
    fake().onCall[ReadCardInfo] = [this](std::span<com::Variant>) {
        fake().setDates(0, 0, 0);
        swap();
    };
    dialogs_.expect("スケジュールデータがありません。");
    click(w().cmdRead);
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_EQ(fake().calls(ReadCardData), 0);
    EXPECT_EQ(w().sstCardMsg->text(5, 3), "8192") << "the card in the reader is shown";
    EXPECT_EQ(w().working(), nullptr);
}

}  // namespace
}  // namespace cardtest

#ifdef KV_CARD_END_TO_END
#include "device_cards.h"

namespace cardtest {
namespace {

class CardSwap : public DeviceCards {
protected:
    // The window shows `shown`; `other` goes in between two looks of its poll.
    void swapUnseen(const std::shared_ptr<emulator::Card>& shown, const std::shared_ptr<emulator::Card>& other,
                    int page) {
        openOn(shown, page);
        ASSERT_EQ(w().sstCardMsg->text(5, 9), "0");
        reader_->insert(other);
    }
};

// A card with messages on channels 1 and 2, and room; the card put in holds nine.
std::shared_ptr<emulator::Card> shownCard() { return recorded(0xA4, 40, 2); }
std::shared_ptr<emulator::Card> otherCard() { return recorded(0xA4, 4, 9); }
// A card of the same face as `card`, as written from the same document: its information,
// names and sizes alike, its recordings others.
std::shared_ptr<emulator::Card> twinOf(const emulator::Card& of) {
    auto card = std::make_shared<emulator::Card>(of.firstChip());
    card->poke(0, of.image());
    const auto head = card->peek(0, fx::header::kBytes);
    for (std::size_t b = 1; b < fx::mapLength(*card); ++b)
        if (head[fx::header::kMap + b] >= 1 && head[fx::header::kMap + b] <= 12)
            card->poke(b * card->blockBytes(), std::vector<std::uint8_t>(64, 0x5A));
    return card;
}

TEST_F(CardSwap, TheSaveStopsAndSavesTheCardInTheReaderWhenStartedAgain) {
    const auto other = otherCard();
    swapUnseen(shownCard(), other, 8);
    const Content before = contentOf(*other);
    clickTab(2);
    click(w().cmdFolder[0]);
    dialogs_.expect("メッセージの保存中にエラーが発生しました。[101]");
    click(w().cmdSave);
    ASSERT_EQ(dialogs_.pending(), 0u);
    EXPECT_TRUE(std::filesystem::is_empty(folder_));
    EXPECT_EQ(contentOf(*other), before);
    expectShown(*other);

    saveSet();
    for (int ch = 1; ch <= 9; ++ch) EXPECT_TRUE(std::filesystem::exists(card::messageWavePath(folder_, ch))) << ch;
}

TEST_F(CardSwap, TheRestoreStopsAndRestoresOntoTheCardInTheReaderWhenStartedAgain) {
    const auto set = recorded(0xA4, 60, 3);
    openOn(set, 8);
    saveSet();
    const auto other = otherCard();
    swapUnseen(shownCard(), other, 8);
    const Content before = contentOf(*other);
    clickTab(3);
    click(w().cmdFolder[1]);
    dialogs_.expect("メッセージの復元中にエラーが発生しました。[101]");
    click(w().cmdRestore);
    ASSERT_EQ(dialogs_.pending(), 0u);
    EXPECT_EQ(contentOf(*other), before);
    expectShown(*other);

    restoreSet();
    expectRestored(contentOf(*set), contentOf(*other));
}

TEST_F(CardSwap, TheCopyStopsAndCopiesTheCardInTheReaderWhenStartedAgain) {
    const auto other = otherCard();
    swapUnseen(shownCard(), other, 7);
    const Content before = contentOf(*other);
    dialogs_.expect("コピーします。", forms::vbYes).expect("カードのコピー中にエラーが発生しました。[101]");
    click(w().cmdCopy);
    ASSERT_EQ(dialogs_.pending(), 0u);
    EXPECT_EQ(contentOf(*other), before);
    expectShown(*other);

    const auto target = fx::blank(0xA4);
    copyOnto(target);
    expectCopied(contentOf(*other), contentOf(*target));
}

// The files of a folder and their bytes.
std::map<std::string, std::string> filesIn(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files[entry.path().filename().string()] = shelltest::readFile(entry.path().string());
    return files;
}

// 中止 clicked while a transfer of the operation runs, as the hand does it; another card is
// put in while the question is open. Whatever the answer, the card put in is left exactly as
// it was, no success is told, and the window shows the card in the reader. The same card
// left in, or a card pulled while the question is open, ends as it should: a card found gone
// ends the operation at the step it was asked at, before anything more is done.
TEST_F(CardSwap, ACardPutInWhileTheCancelQuestionIsOpenIsLeftAsItWas) {
    const auto set = recorded(0xA4, 60, 3);
    openOn(set, 8);
    saveSet();
    const std::string setFolder = folder_;
    const auto setFiles = filesIn(setFolder);
    // Twin: the card taken out and one of the same face (written from one document, other
    // recordings) put in, as a hand does it.
    enum class During { Swap, Same, Pull, Twin };
    const auto restore = [&](WatchedDialogs& boxes) -> QWidget* {
        folder_ = setFolder;
        clickTab(3);
        click(w().cmdFolder[1]);
        boxes.expect("復元しますか？", forms::vbYes);
        return w().cmdRestore;
    };
    // A save into a new folder: nothing of another card may go into it.
    const auto saveNew = [&](WatchedDialogs&) -> QWidget* {
        folder_ = file("another set");
        std::filesystem::create_directory(folder_);
        clickTab(2);
        click(w().cmdFolder[0]);
        return w().cmdSave;
    };
    // A copy whose source goes while it is read: no target is asked for.
    const auto copySource = [&](WatchedDialogs& boxes) -> QWidget* {
        boxes.expect("コピーします。", forms::vbYes);
        return w().cmdCopy;
    };
    const struct Case {
        const char* name;
        int page;
        const char* clickIn;  // the step whose transfer the click comes in
        std::function<QWidget*(WatchedDialogs&)> reach;
        const char* afterNo;
        const char* afterYes;
        During during = During::Swap;
        bool inTransfer = true;  // false: the click comes as the progress window opens
    } cases[] = {
        {"restore", 8, "応答メッセージ２の復元中",
         restore,
         "応答メッセージ３の復元中にエラーが発生しました。[101]", "の復元中にエラーが発生しました。(32755)"},
        {"restore, the same card left in", 8, "応答メッセージ２の復元中",
         restore,
         "メッセージの復元が終了しました。", "の復元中にエラーが発生しました。(32755)", During::Same},
        {"restore, the card pulled", 8, "応答メッセージ２の復元中",
         restore,
         "応答メッセージ３の復元中にエラーが発生しました。[101]", "の復元中にエラーが発生しました。(32755)", During::Pull},
        {"save", 8, "応答メッセージ１の保存中", saveNew,
         "応答メッセージ２の保存中にエラーが発生しました。[101]", "応答メッセージ２の保存にエラーが発生しました。(32755)"},
        {"save, the card changed for a twin", 8, "応答メッセージ１の保存中", saveNew,
         "応答メッセージ２の保存中にエラーが発生しました。[101]", "応答メッセージ２の保存にエラーが発生しました。(32755)",
         During::Twin},
        {"erase all", 8, "応答メッセージ１の消去中",
         [&](WatchedDialogs& boxes) {
             clickTab(1);
             click(w().optErease[1]);
             boxes.expect("すべてのメッセージを消去してもよろしいですか？", forms::vbYes);
             return w().cmdErease;
         },
         "応答メッセージ２の消去中にエラーが発生しました。[101]", "応答メッセージ２の消去中にエラーが発生しました。(32755)"},
        {"copy", 7, "応答メッセージ１の書き込み中",
         [&](WatchedDialogs& boxes) {
             boxes.look = [this, target = fx::blank(0xA4), inner = boxes.look](
                              const forms::MessageBoxRequest& box) mutable -> std::optional<int> {
                 if (box.prompt.find("コピー先のカードを挿入してください。") != std::string::npos && target)
                     reader_->insert(std::move(target));
                 return inner(box);
             };
             boxes.expect("コピーします。", forms::vbYes).expect("コピー先のカードを挿入してください。", forms::vbOK);
             return w().cmdCopy;
         },
         "応答メッセージ２の書き込み中にエラーが発生しました。[101]", "カードのコピー中にエラーが発生しました。(32755)"},
        // The source pulled: what was read of it goes onto no target, none is asked for.
        {"copy, the source pulled", 7, "応答メッセージ１の読み込み中",
         copySource,
         "応答メッセージ２の読み込み中にエラーが発生しました。[101]", "カードのコピー中にエラーが発生しました。(32755)",
         During::Pull},
        {"copy, the source changed for a twin", 7, "応答メッセージ１の読み込み中",
         copySource,
         "応答メッセージ２の読み込み中にエラーが発生しました。[101]", "カードのコピー中にエラーが発生しました。(32755)",
         During::Twin},
        {"restore, the card changed for a twin", 8, "応答メッセージ２の復元中",
         restore,
         "応答メッセージ３の復元中にエラーが発生しました。[101]", "の復元中にエラーが発生しました。(32755)", During::Twin},
        // Into a folder that holds a whole set, which stays as it was.
        {"save over a set, the card pulled at its first step", 8, "メッセージの保存中",
         [&](WatchedDialogs& boxes) {
             folder_ = file("kept set");
             std::filesystem::remove_all(folder_);
             std::filesystem::copy(setFolder, folder_);
             clickTab(2);
             click(w().cmdFolder[0]);
             boxes.expect("上書きしますか？", forms::vbYes);
             return w().cmdSave;
         },
         "応答メッセージ１のファイル削除中にエラーが発生しました。[101]",
         "応答メッセージ１のファイル削除にエラーが発生しました。(32755)", During::Pull, false},
    };
    for (const Case& c : cases) {
        for (const int answer : {forms::vbNo, forms::vbYes}) {
            SCOPED_TRACE(testing::Message() << c.name << (answer == forms::vbNo ? ", いいえ" : ", はい"));
            openOn(recorded(0xA4, 40, 3), c.page);
            auto other = otherCard();
            Content before = contentOf(*other);
            WatchedDialogs boxes;
            bool asked = false;
            std::optional<bool> cancelLive;  // 中止 under the card-gone report
            boxes.look = [&](const forms::MessageBoxRequest& box) -> std::optional<int> {
                if (box.prompt.find("[101]") != std::string::npos && w().working())
                    cancelLive = w().working()->cmdCancel()->isEnabled();
                if (box.prompt.find("中止しますか？") == std::string::npos) return std::nullopt;
                asked = true;
                if (c.during == During::Swap) reader_->insert(other);
                if (c.during == During::Pull) reader_->pull();
                if (c.during == During::Twin) {
                    other = twinOf(*reader_->card());
                    before = contentOf(*other);
                    changeByHand(other);
                }
                return answer;
            };
            QWidget* start = c.reach(boxes);
            // The hand on 中止 while the step's transfer runs.
            QTimer hand;
            hand.setInterval(0);
            QObject::connect(&hand, &QTimer::timeout, [&] {
                frmWorking* working = w().working();
                if (!working || !working->isVisible() || (c.inTransfer && w().crdKVM58().ActionMode() == 0) ||
                    working->lblWorking()->text() != QString::fromUtf8(c.clickIn))
                    return;
                hand.stop();
                QTest::mouseClick(working->cmdCancel(), Qt::LeftButton);
            });
            hand.start();
            boxes.expect(answer == forms::vbNo ? c.afterNo : c.afterYes);
            click(start);
            hand.stop();
            EXPECT_TRUE(asked);
            EXPECT_EQ(boxes.pending(), 0u);
            EXPECT_NE(cancelLive, std::optional<bool>(true)) << "中止 stays greyed while the operation ends";
            EXPECT_EQ(w().working(), nullptr);
            if (c.during == During::Swap || c.during == During::Twin) {
                EXPECT_EQ(contentOf(*other), before) << "the card put in is untouched";
                expectShown(*other);
            } else if (c.during == During::Pull) {
                EXPECT_EQ(text(w().lblCardError), "カードなし");
            }
            if (std::string(c.name).starts_with("save") && c.inTransfer) {
                EXPECT_FALSE(std::filesystem::exists(card::messageWavePath(folder_, 2))) << "nothing of another card saved";
                EXPECT_FALSE(std::filesystem::exists(card::messageWavePath(folder_, 3)));
                std::filesystem::remove_all(folder_);
            }
            if (!c.inTransfer) {
                EXPECT_EQ(filesIn(folder_), setFiles) << "the set in the folder as it was";
            }
        }
    }
}

}  // namespace
}  // namespace cardtest
#endif
