// Copying the card in the reader to other cards, against a scripted control.
#include <QTest>

#include <deque>
#include <filesystem>
#include <fstream>

#include "card/image.h"
#include "card_window_fixture.h"

namespace cardtest {
namespace {

using namespace card::dispid;

// Fixture for the copy page (form 7) over the scripted control. The source card reads as a zeroed
// image, a message reads as a short "RIFF" file, and the last image written to a target is kept in
// written_ so that tests can check its bytes by offset.
class Copy : public CardWindow {
protected:
    void SetUp() override {
        // Service mode is set on both sides of CardWindow::SetUp, so it is on while the fixture is
        // built and again when open(7) shows the copy page.
        gfServiceMode = vbTrue;
        prepare = [](FakeCard& c) { c.setStatus(0); };
        CardWindow::SetUp();
        gfServiceMode = vbTrue;
        open(7);
        FakeCard& c = fake();
        // The control is given the work file's path as its first argument; the fake fills it with
        // kImageSize zero bytes as the source's data.
        c.onCall[ReadCardData] = [](std::span<com::Variant> args) {
            shelltest::writeFile(args[0].asString(), std::string(card::kImageSize, '\0'));
        };
        c.onCall[ReadMessage] = [](std::span<com::Variant> args) { shelltest::writeFile(args[1].asString(), "RIFF"); };
        c.onCall[WriteCardData] = [this](std::span<com::Variant> args) { written_ = shelltest::readFile(args[0].asString()); };
    }
    // Dialog answers are queued in the order the copy asks. The opening confirmation always comes
    // first, and any box left unasked fails the test.
    void start(std::initializer_list<std::pair<const char*, int>> answers) {
        showCard();
        dialogs_.expect("現在のカードを他のカードにコピーします。", forms::vbYes);
        for (const auto& [text, answer] : answers) dialogs_.expect(text, answer);
        w().cmdCopy_Click();
        EXPECT_EQ(dialogs_.pending(), 0u);
    }
    // Each log entry beginning with "30(" is a per-channel write. The rfind at position 0 is a
    // prefix test, and an empty "()" after the channel marks an erase.
    std::vector<std::string> writes() const {
        std::vector<std::string> out;
        for (const auto& e : fake().log)
            if (e.rfind("30(", 0) == 0) out.push_back(e);
        return out;
    }
    std::string written_;
};

constexpr const char* kInsert = "コピー先のカードを挿入してください。";
constexpr const char* kMore = "続けて別のカードに書き込みますか？";

// The source has a schedule and no message times, so no message is read. Every one of the 13
// channels, 1 to 12 and 24, is erased on the target.
TEST_F(Copy, AnEmptySourceErasesEveryChannelOfTheTarget) {
    fake().setDates(2026, 12, 1);  // a schedule, no settings
    w().chkCopySetting->setChecked(true);
    // The first target is not initialised: it is formatted without a question.
    fake().results[GetCardError] = {111, 0};
    start({{kInsert, forms::vbOK}, {kMore, forms::vbNo}});
    EXPECT_EQ(fake().calls(Format), 1);
    EXPECT_EQ(fake().calls(ReadMessage), 0);
    const std::vector<std::string> erased = {"30(1)()", "30(2)()", "30(3)()", "30(4)()", "30(5)()", "30(6)()", "30(7)()",
                                             "30(8)()", "30(9)()", "30(10)()", "30(11)()", "30(12)()", "30(24)()"};
    EXPECT_EQ(writes(), erased);
    ASSERT_EQ(written_.size(), card::kImageSize);
    // The byte goes through unsigned char before int, so 0xFF reads as 255 and not -1.
    const auto at = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(written_[i])); };
    // Settings blanked (the source has none), schedule, names and pattern names written.
    EXPECT_EQ(at(card::kWriteModeAt + 24), 2);
    EXPECT_EQ(at(card::kWriteModeAt + 25), 4);
    EXPECT_EQ(at(card::kWriteModeAt + 26), 4);
    EXPECT_EQ(at(card::kWriteModeAt + 27), 6);
    EXPECT_EQ(at(card::kWriteModeAt + 28), 4);
    EXPECT_EQ(at(0x202C), 0);
    EXPECT_EQ(at(card::kDataVersionAt), 1);
    EXPECT_EQ(at(card::kDataVersionAt + 1), 5);
    // Every work file is gone and the card is read again.
    EXPECT_FALSE(exists("CardData.crd"));
    EXPECT_EQ(w().working(), nullptr);
    EXPECT_TRUE(w().cmdCopy->isEnabled());
}

// Answering Yes once to kMore makes two targets. The single read of channel 3 from the source
// serves both, so channel 3 is written twice.
TEST_F(Copy, RecordedChannelsAndSettingsGoToEveryTarget) {
    fake().setDates(2026, 12, 1, 2026, 11, 30);
    fake().indexed[{MessageTime, 3}] = com::Variant::i4(5000);
    fake().props[CardTime] = com::Variant::i4(60000);
    w().chkCopySetting->setChecked(true);
    start({{kInsert, forms::vbOK}, {kMore, forms::vbYes}, {kInsert, forms::vbOK}, {kMore, forms::vbNo}});
    EXPECT_EQ(fake().calls(ReadMessage), 1);
    EXPECT_EQ(fake().calls(WriteCardData), 2);
    int channel3 = 0;
    for (const auto& e : writes())
        if (e.find("Card03ch.wav") != std::string::npos) ++channel3;
    EXPECT_EQ(channel3, 2);
    const auto at = [&](std::size_t i) { return static_cast<int>(static_cast<unsigned char>(written_[i])); };
    EXPECT_EQ(at(card::kWriteModeAt + 24), 4);
    EXPECT_EQ(at(0x202C), 1);
    EXPECT_FALSE(exists("Card03ch.wav"));
}

// A target full to its last block refuses the change of its data (107) until its messages,
// which the copy erases anyway, are gone: they go first, once.
TEST_F(Copy, AFullTargetIsErasedBeforeItsDataIsWritten) {
    // dataWrites are the results WriteCardData returns, one per call, in order.
    struct Case {
        const char* name;
        std::deque<std::int32_t> dataWrites;
        std::vector<const char*> boxes;
        bool written;  // the messages reach the target
    };
    const Case cases[] = {
        {"room once erased", {107, 0}, {kInsert, kMore}, true},
        {"no room even then", {107, 107}, {kInsert, "スケジュールデータの書き込み中にエラーが発生しました。[107]"}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The log is cleared for each case, so only this run's commands are compared.
        fake().log.clear();
        fake().setDates(2026, 12, 1);
        fake().indexed[{MessageTime, 3}] = com::Variant::i4(5000);
        fake().props[CardTime] = com::Variant::i4(60000);
        fake().results[WriteCardData] = c.dataWrites;
        showCard();
        dialogs_.expect("現在のカードを他のカードにコピーします。", forms::vbYes);
        for (const char* box : c.boxes) dialogs_.expect(box, box == kMore ? forms::vbNo : forms::vbOK);
        QTest::mouseClick(w().cmdCopy, Qt::LeftButton);
        EXPECT_EQ(dialogs_.pending(), 0u);
        std::vector<std::string> changes;
        for (const auto& e : fake().log)
            if (e.rfind("27(", 0) == 0 || e.rfind("30(", 0) == 0) changes.push_back(e.substr(0, e.find(')') + 1));
        // Expected order: the refused data write, the 13 erases, the data write again, then
        // channel 3's message only if that second write succeeded.
        std::vector<std::string> expected = {"27(" + file("CardData.crd") + ")"};
        for (int ch : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 24}) expected.push_back("30(" + std::to_string(ch) + ")");
        expected.push_back("27(" + file("CardData.crd") + ")");
        if (c.written) expected.push_back("30(3)");
        EXPECT_EQ(changes, expected);
    }
}

// Each GetCardError call also shrinks CardTime to 1000. By the third card, which passes the check,
// channel 1's 9000 no longer fits.
TEST_F(Copy, UnsuitableTargetsAskForAnotherCard) {
    fake().setDates(2026, 12, 1);
    fake().indexed[{MessageTime, 1}] = com::Variant::i4(9000);
    fake().props[CardTime] = com::Variant::i4(60000);
    // No card, a foreign card, then a card too small for the messages.
    fake().results[GetCardError] = {101, 102, 0};
    fake().onCall[GetCardError] = [this](std::span<com::Variant>) { fake().props[CardTime] = com::Variant::i4(1000); };
    // After 101 the copy simply asks for a card again; 102 is reported first. Cancel on the last
    // insert box ends the copy.
    start({{kInsert, forms::vbOK},
           {kInsert, forms::vbOK},
           {"このカードにはコピー出来ません。[102]", forms::vbOK},
           {kInsert, forms::vbOK},
           {"録音残時間が足りません。", forms::vbOK},
           {kInsert, forms::vbCancel}});
    EXPECT_EQ(fake().calls(WriteCardData), 0);
    // No channel 1 work file is left behind after the copy gives up.
    EXPECT_FALSE(exists("Card01ch.wav"));
}

// A failed source read ends the copy before any target is looked at, so GetCardError is never
// called.
TEST_F(Copy, AFailedSourceReadEndsTheCopy) {
    fake().results[ReadCardData] = {106};
    start({{"スケジュールデータの読み込み中にエラーが発生しました。[106]", forms::vbOK}});
    EXPECT_EQ(fake().calls(GetCardError), 0);
    EXPECT_EQ(w().working(), nullptr);
}

TEST_F(Copy, ACancelInTheProgressWindowEndsWithItsNumber) {
    fake().setDates(2026, 12, 1);
    // gfCancel is set during the source read, as a confirmed 中止 would set it. The copy then ends
    // before touching any target and removes its work file.
    fake().onCall[ReadCardData] = [](std::span<com::Variant> args) {
        shelltest::writeFile(args[0].asString(), std::string(card::kImageSize, '\0'));
        gfCancel = vbTrue;
    };
    start({{"カードのコピー中にエラーが発生しました。(32755)", forms::vbOK}});
    EXPECT_EQ(fake().calls(GetCardError), 0);
    EXPECT_FALSE(exists("CardData.crd"));
    EXPECT_EQ(w().working(), nullptr);
}

TEST_F(Copy, ATargetThatStaysUninitialisedIsRefusedOrCancelled) {
    struct Case {
        // Each case runs with the flag shared through the fixture, so it is cleared at the end of
        // each case.
        bool cancel;  // confirmed in the progress window while the target is formatted
        std::vector<std::pair<const char*, int>> then;
    };
    const Case cases[] = {
        {false, {{"このカードにはコピー出来ません。[111]", forms::vbOK}, {kInsert, forms::vbCancel}}},
        {true, {{"カードのコピー中にエラーが発生しました。(32755)", forms::vbOK}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cancel ? "cancel" : "refused");
        fake().setDates(2026, 12, 1);
        fake().log.clear();
        // Formats "successfully" and still reads as not initialised; a copy that kept
        // trying would meet a pulled card after a few rounds.
        fake().results[GetCardError] = {111};
        int formats = 0;
        // In the cancel case the flag is raised inside the format itself. The counter switches the
        // card to 101 on the fifth format, which ends the copy if it keeps trying.
        fake().onCall[Format] = [&](std::span<com::Variant>) {
            if (c.cancel) gfCancel = vbTrue;
            if (++formats == 5) fake().results[GetCardError] = {101};
        };
        showCard();
        dialogs_.expect("現在のカードを他のカードにコピーします。", forms::vbYes).expect(kInsert, forms::vbOK);
        for (const auto& [says, answer] : c.then) dialogs_.expect(says, answer);
        QTest::mouseClick(w().cmdCopy, Qt::LeftButton);
        EXPECT_EQ(dialogs_.pending(), 0u);
        // Only one format is attempted per target in either case.
        EXPECT_EQ(formats, 1);
        EXPECT_EQ(fake().calls(WriteCardData), 0);
        EXPECT_EQ(w().working(), nullptr);
        // Cleared so the next case and later tests start without a pending cancel.
        gfCancel = vbFalse;
    }
}

// Channel 1 alone (9000) fits the card's 10000. With chkCopyProgram set, channel 24's 2000 is
// added, giving 11000, so the target is refused for lack of time.
TEST_F(Copy, TheCapacityCheckCountsTheFirmwareThatIsCopied) {
    fake().setDates(2026, 12, 1);
    fake().indexed[{MessageTime, 1}] = com::Variant::i4(9000);
    fake().indexed[{MessageTime, 24}] = com::Variant::i4(2000);
    fake().props[CardTime] = com::Variant::i4(10000);
    w().chkCopyProgram->setChecked(true);
    showCard();
    dialogs_.expect("現在のカードを他のカードにコピーします。", forms::vbYes)
        .expect(kInsert, forms::vbOK)
        .expect("録音残時間が足りません。")
        .expect(kInsert, forms::vbCancel);
    QTest::mouseClick(w().cmdCopy, Qt::LeftButton);
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_EQ(fake().calls(WriteCardData), 0);
}

}  // namespace
}  // namespace cardtest
