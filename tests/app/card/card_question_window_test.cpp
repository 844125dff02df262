// The card in the reader around the window's questions and operations, with the real control
// over the emulated reader. Before a format or a repair: another card put in while the question
// is open is left exactly as it was, and the card-gone report (101) is told in place of a
// success; a card taken out and put back while the question is open counts as gone too.
#ifdef KV_CARD_END_TO_END
#include "device_cards.h"

namespace cardtest {
namespace {

class QuestionCard : public DeviceCards {};

// A card whose day patterns fail their sum: the status reader offers the repair (605).
std::shared_ptr<emulator::Card> brokenCard() {
    auto card = recorded(0xA4, 40, 3);
    const auto head = card->peek(0, fx::header::kBytes);
    for (std::size_t b = 1; b < fx::mapLength(*card); ++b)
        if (head[fx::header::kMap + b] == fx::kDayPatternBlock)
            card->poke(b * card->blockBytes(), std::vector<std::uint8_t>{0x09});
    return card;
}

TEST_F(QuestionCard, ACardPutInWhileAnInitialiseOrRepairQuestionIsOpenIsLeftAsItWas) {
    enum class Hand { Swap, PullAndPutBack };
    const struct Case {
        const char* name;
        std::function<std::shared_ptr<emulator::Card>()> asked;  // the card the question is about
        const char* question;
        const char* ends;
        Hand hand = Hand::Swap;
    } cases[] = {
        {"the Initialise button", [] { return recorded(0xA4, 40, 3); }, "このカードを初期化してもよろしいですか？",
         "カードの初期化中にエラーが発生しました。[101]"},
        {"the Initialise button, the card taken out and put back", [] { return recorded(0xA4, 40, 3); },
         "このカードを初期化してもよろしいですか？", "カードの初期化中にエラーが発生しました。[101]", Hand::PullAndPutBack},
        {"the offer to initialise a blank card", [] { return fx::blank(0xA4); }, "今すぐ初期化しますか？",
         "初期化中にエラーが発生しました。[101]"},
        {"the offer to repair a broken card", brokenCard, "今すぐ修復しますか？", "修復中にエラーが発生しました。[101]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        window_.reset();
        const auto asked = c.asked();
        const auto put = c.hand == Hand::Swap ? recorded(0xA4, 4, 9) : asked;
        const std::vector<std::uint8_t> askedBefore = asked->image(), putBefore = put->image();
        reader_->insert(asked);
        WatchedDialogs boxes;
        bool seen = false;
        boxes.look = [&](const forms::MessageBoxRequest& box) -> std::optional<int> {
            if (seen || box.prompt.find(c.question) == std::string::npos) return std::nullopt;
            seen = true;
            if (c.hand == Hand::Swap) reader_->insert(put);
            if (c.hand == Hand::PullAndPutBack) changeByHand(put);
            return forms::vbYes;
        };
        const bool button = std::string(c.question).find("よろしいですか") != std::string::npos;
        boxes.expect(c.ends);
        open(7);
        if (button) click(w().cmdInitial);
        EXPECT_TRUE(seen);
        EXPECT_EQ(boxes.pending(), 0u);
        EXPECT_EQ(w().working(), nullptr);
        EXPECT_EQ(put->image(), putBefore) << "the card put in is untouched";
        EXPECT_EQ(asked->image(), askedBefore);
        expectShown(*put);
    }
}

// The card taken out while the window was busy, and put back once the operation has shown
// the reader empty: the window's poll finds it, with no 更新.
TEST_F(QuestionCard, ACardPutBackAfterAnOperationIsShownAsItIs) {
    newDocument();
    const auto card = recorded(0xA4, 40, 3);
    openOn(card, 6);
    reader_->pull();
    dialogs_.expect("データ書き込み中にエラーが発生しました。[101]");
    click(w().cmdWrite);
    ASSERT_EQ(dialogs_.pending(), 0u);
    EXPECT_EQ(text(w().lblCardError), "カードなし");
    reader_->insert(card);
    EXPECT_TRUE(QTest::qWaitFor([&] { return w().lblCardError->isHidden(); }, 30000));
    expectShown(*card);
}

}  // namespace
}  // namespace cardtest
#endif
