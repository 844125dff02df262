// Another card put into the reader in place of the one shown, faster than the window's poll
// looks, with the real control over the emulated reader: the copy, the save and the restore
// find it before they act. Each stops with the report of the card gone, touches nothing and
// shows the card in the reader; started again, it acts on that card whole.
#ifdef KV_CARD_END_TO_END
#include "card/message_set.h"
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
    // The window shows the card in the reader: the time of each of its channels.
    void expectShown(const emulator::Card& card) {
        const Content c = contentOf(card);
        const std::size_t bytes = card.blockBytes();
        for (int ch = 1; ch <= 12; ++ch) {
            const auto it = c.messages.find(ch);
            const std::size_t blocks = it == c.messages.end() ? 0 : (it->second.size() + bytes - 1) / bytes;
            EXPECT_EQ(w().sstCardMsg->text(5, ch), std::to_string(blocks * bytes / 8)) << ch;
        }
        EXPECT_TRUE(w().lblCardError->isHidden());
    }
};

// A card with messages on channels 1 and 2, and room; the card put in holds nine.
std::shared_ptr<emulator::Card> shownCard() { return recorded(0xA4, 40, 2); }
std::shared_ptr<emulator::Card> otherCard() { return recorded(0xA4, 4, 9); }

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

}  // namespace
}  // namespace cardtest
#endif
