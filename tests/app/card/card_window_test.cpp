// The card window against a scripted control: its pages, the card status and information
// it shows, and initialising and repairing a card.
#include "card_window_fixture.h"
#include "help/help.h"

#include <QAccessible>
#include <QTableWidget>

namespace cardtest {
namespace {

using card::dispid::CardStatus;
using card::dispid::Format;
using card::dispid::ReadCardInfo;
using card::dispid::Repair;

class Pages : public CardWindow {};

// Each form number is opened on a fresh window and checked for its title, the widgets it shows and
// hides, and the service-only parts that stay hidden. Only form 6 is opened after newDocument(),
// the same setup the other tests use before opening page 6.
TEST_F(Pages, EachPageShowsItsFramesAndButtons) {
    // The names in shown and hidden are keys into the widgets map below; a name that is not in the
    // map makes at() throw std::out_of_range, which fails the test.
    struct Case {
        int formNo;
        const char* caption;
        std::vector<const char*> shown, hidden;
    };
    const std::vector<Case> cases = {
        {5, "カードから読込", {"fraCard", "cmdBack", "cmdRead"}, {"fraWrite", "tabMessage", "fraAction", "cmdWrite", "cmdNext"}},
        {6, "カードに書込", {"fraCard", "fraWrite", "cmdWrite", "cmdBack", "cmdNext"}, {"tabMessage", "fraAction", "cmdRead"}},
        {7, "カードのコピー／初期化", {"fraCard", "fraAction", "cmdBack"}, {"fraWrite", "tabMessage", "cmdWrite", "cmdRead", "cmdNext"}},
        {8, "メッセージの編集", {"fraCard", "tabMessage", "cmdBack"}, {"fraWrite", "fraAction", "cmdWrite", "cmdRead", "cmdNext"}},
        {20, "ファームウェアのバージョンアップ", {"fraCard", "fraCardFirmware", "fraProgram", "lblHint", "cmdBack"},
         {"fraWrite", "tabMessage", "fraAction", "cmdWrite", "cmdRead", "cmdNext"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.formNo);
        if (c.formNo == 6) newDocument();
        // Dropping the previous case's window makes open() build a new one, so no visibility is
        // left over from the form opened before.
        window_.reset();
        frmCard& f = open(c.formNo);
        // Rebuilt on each pass because f refers to the window just opened; the pointers from the
        // previous pass belong to a window that has been destroyed.
        const std::map<std::string, QWidget*> widgets = {
            {"fraCard", f.fraCard}, {"fraWrite", f.fraWrite}, {"tabMessage", f.tabMessage}, {"fraAction", f.fraAction},
            {"cmdWrite", f.cmdWrite}, {"cmdNext", f.cmdNext}, {"cmdBack", f.cmdBack}, {"cmdRead", f.cmdRead},
            {"fraCardFirmware", f.fraCardFirmware}, {"fraProgram", f.fraProgram}, {"lblHint", f.lblHint}};
        EXPECT_EQ(f.windowTitle().toStdString(), c.caption);
        for (const char* name : c.shown) EXPECT_FALSE(widgets.at(name)->isHidden()) << name;
        for (const char* name : c.hidden) EXPECT_TRUE(widgets.at(name)->isHidden()) << name;
        // The print menu is the one entry that differs by page: it is visible on form 7 and hidden
        // on every other form.
        EXPECT_EQ(f.mnuPrint->menuAction()->isVisible(), c.formNo == 7);
        // Copying, the settings write and the restore tab are service functions.
        EXPECT_TRUE(f.fraCopy->isHidden());
        // gfServiceMode is not set in this test, so the settings checkbox and tab index 3 stay
        // hidden on every form; ServiceModeShowsTheServiceFunctions checks the opposite case.
        EXPECT_TRUE(f.chkSchedule->isHidden());
        EXPECT_FALSE(f.tabMessage->isTabVisible(3));
    }
}

// The grids show no heading row; a screen reader still hears each column's caption, both as
// the column's description and as the heading of a cell.
TEST_F(Pages, GridsWithoutHeadingsNameTheirColumns) {
    // Page 6 after newDocument(), as in the other tests that open the write page.
    newDocument();
    frmCard& f = open(6);
    const std::vector<std::pair<forms::Grid*, std::vector<QString>>> grids = {
        {f.sstCardSchedule, {"スケジュール", "登録"}},
        {f.sstWriteSchedule, {"スケジュール", "登録"}},
        {f.sstWriteMsg, {"番号", "メッセージ名"}},
        {f.sstCardMsg, {"番号", "メッセージ名", "録音時間", "応答", "録音時間 (ms)"}},
    };
    for (const auto& [grid, captions] : grids) {
        // Row 0 holds the captions and must be hidden, so the checks below read captions that are
        // not visible on screen.
        ASSERT_TRUE(grid->rowHidden(0));
        QAccessibleInterface* face = QAccessible::queryAccessibleInterface(grid->table());
        ASSERT_TRUE(face && face->tableInterface());
        // Accessible column indexes start at 0 and line up with the captions list. The message
        // grid is checked for its first five columns only.
        for (int c = 0; c < static_cast<int>(captions.size()); ++c) {
            SCOPED_TRACE(captions[c].toStdString());
            EXPECT_EQ(face->tableInterface()->columnDescription(c), captions[c]);
            // Cell (0, c) lies in the hidden heading row; each such cell must still report exactly
            // one heading cell, carrying the caption.
            QAccessibleInterface* cell = face->tableInterface()->cellAt(0, c);
            ASSERT_TRUE(cell && cell->tableCellInterface());
            const auto headings = cell->tableCellInterface()->columnHeaderCells();
            ASSERT_EQ(headings.size(), 1);
            EXPECT_EQ(headings.first()->text(QAccessible::Name), captions[c]);
            // The heading cell is handed over unowned; the registry frees it.
            QAccessible::deleteAccessibleInterface(QAccessible::registerAccessibleInterface(headings.first()));
        }
    }
}

TEST_F(Pages, ReadButtonIsTheForwardButtonAndFormNineKeepsThePage) {
    frmCard& f = open(5);
    EXPECT_EQ(f.cmdRead->text().toStdString(), "次へ");
    EXPECT_EQ(tip(f.cmdBack), "メニューに戻ります。");
    // Form 9 is sent to a window already on page 5; the title and the read button show that page 5
    // stays in place.
    f.msbShowForm(9, 0);
    EXPECT_EQ(f.windowTitle().toStdString(), "カードから読込");
    EXPECT_FALSE(f.cmdRead->isHidden());
}

TEST_F(Pages, ServiceModeShowsTheServiceFunctions) {
    // Set before open() so the page is built in service mode, which shows the copy frame, the
    // program frame and tab 3.
    gfServiceMode = vbTrue;
    frmCard& f = open(7);
    EXPECT_FALSE(f.fraCopy->isHidden());
    EXPECT_FALSE(f.fraProgram->isHidden());
    EXPECT_TRUE(f.tabMessage->isTabVisible(3));
}

TEST_F(Pages, OpeningAPageStartsThePollWithAutoReadOff) {
    // Only the property writes made while the page opens matter here; the cast keeps the unused
    // reference from drawing a warning.
    frmCard& f = open(7);
    (void)f;
    std::vector<std::string> puts;
    // Keeps the log entries that start with "put " (rfind from position 0 is a prefix test); each
    // has the form "put <id>=<value>".
    for (const auto& e : fake().log)
        if (e.rfind("put ", 0) == 0) puts.push_back(e);
    // StandbyMonitor, AutoRead, CheckInterval, UpDateInterval, CheckCard, Enabled, in order.
    const std::vector<std::string> start = {"put 22=True", "put 4=False", "put 14=1000", "put 2=500", "put 13=True", "put 1=True"};
    // std::search needs the six writes to be consecutive and in this order among the puts; other
    // puts may come before or after them.
    auto it = std::search(puts.begin(), puts.end(), start.begin(), start.end());
    EXPECT_NE(it, puts.end());
}

TEST_F(Pages, HelpContextFollowsWhatIsVisible) {
    help::RecordingViewer viewer;
    // The expected help contexts per form. Form 8 asks once for each of its four tabs, in tab
    // order, and the fourth tab gives -1. Form 20 records no context at all.
    const std::pair<int, std::vector<long>> cases[] = {{5, {130}}, {6, {110}}, {7, {170}}, {8, {140, 150, 160, -1}}, {20, {}}};
    for (const auto& [formNo, contexts] : cases) {
        SCOPED_TRACE(formNo);
        if (formNo == 6) newDocument();
        window_.reset();
        frmCard& f = open(formNo);
        // Cleared after open() so that only the help requests made below are compared.
        viewer.clear();
        if (formNo == 8) {
            for (int tab = 0; tab < 4; ++tab) {
                f.tabMessage->setCurrentIndex(tab);
                f.mnuHelpWindow_Click();
            }
        } else {
            f.mnuHelpWindow_Click();
        }
        EXPECT_EQ(viewer.contexts(), contexts);
    }
}

TEST_F(Pages, CardNameEditorOpensEverywhereButOnTheWritePage) {
    // Status 0 gives a readable card, so the name label holds the card's name before the
    // double-click.
    prepare = [](FakeCard& c) {
        c.setStatus(0);
        c.props[card::dispid::CardName] = com::Variant::bstr("ＡＢＣ");
    };
    frmCard& f = open(7);
    // On page 7 the double-click hides the label and shows editor 1, filled with the card's name.
    f.lblCardName_DblClick();
    EXPECT_FALSE(f.txtCardName[1]->isHidden());
    EXPECT_EQ(f.txtCardName[1]->text().toStdString(), "ＡＢＣ");
    EXPECT_TRUE(f.lblCardName->isHidden());

    // The same double-click on the write page leaves the editor hidden.
    window_.reset();
    newDocument();
    frmCard& g = open(6);
    g.lblCardName_DblClick();
    EXPECT_TRUE(g.txtCardName[1]->isHidden());
}

// ---------------------------------------------------------------------------------------

class Status : public CardWindow {};

TEST_F(Status, UnusableCardsAreShownAndReportedOnce) {
    struct Case {
        std::int32_t status;
        const char* headline;
        const char* tooltip;
        const char* report;  // nullptr: no message box
    };
    const Case cases[] = {
        {101, "カードなし", "カードを挿入してください。", nullptr},
        {112, "アダプタが認識できません", "カードアダプタの接続を確認してください。", nullptr},
        {102, "無効なカード", "ＫＶ－Ｍ５８Ｓのカードではありません。(102)", "ＫＶ－Ｍ５８Ｓのカードではありません。[102]"},
        {103, "壊れたカード", "このカードは使用できません。", "カードが壊れています。このカードは使用できません。[103]"},
        {601, "無効なカード", "カードのバージョンが違います。(601)", "カードのバージョンが違います。[601]"},
        {602, "壊れたカード", "管理用データが壊れています。このカードは使用できません。",
         "管理用データが壊れています。このカードは使用できません。[602]"},
        {999, "不明なエラー", "不明なエラーです。(999)", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        // The box appears while the page opens, so it is expected before open(). pending() at 0
        // afterwards confirms it was shown.
        if (c.report) dialogs_.expect(c.report);
        // c is captured by reference; the lambda is used only during this pass's open(), while c
        // is still alive.
        prepare = [&](FakeCard& f) { f.setStatus(c.status); };
        window_.reset();
        frmCard& f = open(7);
        EXPECT_EQ(text(f.lblCardError), c.headline);
        EXPECT_EQ(tip(f.lblCardError), c.tooltip);
        EXPECT_FALSE(f.lblCardError->isHidden());
        // In these cases status 101 keeps the button-text colour, and every other status turns the
        // headline to 255.
        EXPECT_EQ(f.lblCardError->property("foreColor").toInt(), c.status == 101 ? forms::vbButtonText : 255);
        EXPECT_EQ(dialogs_.pending(), 0u);
        // Nothing but navigation works without a usable card.
        EXPECT_FALSE(f.cmdInitial->isEnabled());
        EXPECT_FALSE(f.sstCardMsg->isEnabled());
        EXPECT_TRUE(f.cmdBack->isEnabled());
        // No card information is read for any of these statuses, and only the back button stays
        // enabled.
        EXPECT_EQ(fake().calls(ReadCardInfo), 0);
        // The same status again changes nothing and reports nothing.
        fake().fire(card::eventid::StatusChange, {com::Variant::i4(c.status)});
        EXPECT_EQ(dialogs_.pending(), 0u);
    }
}

TEST_F(Status, DecliningToInitialiseLeavesOnlyInitialiseUsable) {
    prepare = [](FakeCard& c) { c.setStatus(111); };
    // Status 111 offers to initialise; answering vbNo leaves cmdInitial as the only card action
    // enabled, and Format is never called.
    dialogs_.expect("初期化されていません。\r\n今すぐ初期化しますか？", forms::vbNo);
    frmCard& f = open(7);
    EXPECT_EQ(text(f.lblCardError), "初期化されていません");
    EXPECT_TRUE(f.cmdInitial->isEnabled());
    EXPECT_FALSE(f.cmdCopy->isEnabled());
    EXPECT_EQ(fake().calls(Format), 0);
}

// The card is read: what the status calls for shows over the card frame itself, not over
// the panel that says the card is being read.
TEST_F(Status, TheVerdictOnTheCardShowsWithoutTheReadingPanel) {
    // Each box is given by a part of its prompt only; the full prompts appear in the other tests.
    const std::pair<std::int32_t, const char*> cases[] = {
        {111, "今すぐ初期化しますか？"}, {605, "今すぐ修復しますか？"}, {102, "ＫＶ－Ｍ５８Ｓのカードではありません。"}};
    for (const auto& [status, box] : cases) {
        SCOPED_TRACE(status);
        WatchedDialogs boxes;
        std::vector<bool> panel;
        // The look hook runs as each box is shown and records whether the reading panel is visible
        // to the window at that moment; returning nullopt leaves the answer to the expectation.
        boxes.look = [&](const forms::MessageBoxRequest&) -> std::optional<int> {
            panel.push_back(window_->picLoadMessage->isVisibleTo(window_.get()));
            return std::nullopt;
        };
        boxes.expect(box, forms::vbNo);
        // The init-capture copies the status into the lambda, which open() calls on this pass.
        prepare = [status = status](FakeCard& c) { c.setStatus(status); };
        window_.reset();
        open(7);
        EXPECT_EQ(boxes.pending(), 0u);
        // Exactly one box was shown, and the panel was hidden when it appeared.
        EXPECT_EQ(panel, std::vector<bool>{false});
    }
}

TEST_F(Status, RepairRunsWithTheStatusAndTheCardIsReadAgain) {
    // The second 605: the card is still the broken one after the answer.
    prepare = [](FakeCard& c) { c.results[CardStatus] = {605, 605, 0}; };
    // Two boxes in order: the repair offer, answered vbYes, then the completion notice. The third
    // status read, 0, leaves the card usable and the error label hidden.
    dialogs_.expect("スケジュールデータが壊れています。\r\n今すぐ修復しますか？", forms::vbYes)
        .expect("修復が完了しました。");
    frmCard& f = open(7);
    EXPECT_EQ(fake().calls(Repair), 1);
    // One log entry must read exactly "36(605)": a call to id 36 with the status 605 as its
    // argument, following the "<id>(" form that Messages::calls filters on.
    EXPECT_NE(std::find(fake().log.begin(), fake().log.end(), "36(605)"), fake().log.end());
    EXPECT_EQ(fake().calls(ReadCardInfo), 3);  // before and after the question, and to show the card
    EXPECT_TRUE(f.lblCardError->isHidden());
    EXPECT_TRUE(f.cmdInitial->isEnabled());
    // The poll is left as the repair found it.
    EXPECT_TRUE(fake().props[card::dispid::CheckCard].asBool());
}

TEST_F(Status, InitialiseOfferedByTheStatusReportsAFailedFormat) {
    prepare = [](FakeCard& c) {
        // Both status reads return 111, and the single format returns 108, which the second box
        // reports in brackets.
        c.results[CardStatus] = {111, 111};
        c.results[Format] = {108};
    };
    dialogs_.expect("今すぐ初期化しますか？", forms::vbYes)
        .expect("初期化中にエラーが発生しました。[108]");
    // After a format that ran the status is read again; a second 111 equal to the one shown
    // is not classified again.
    open(7);
    EXPECT_EQ(fake().calls(Format), 1);
}

TEST_F(Status, CardInformationIsShown) {
    prepare = [](FakeCard& c) {
        c.setStatus(0);
        c.props[card::dispid::CardName] = com::Variant::bstr("営業所");
        c.props[card::dispid::CardSize] = com::Variant::i4(3600);
        c.props[card::dispid::CardRemain] = com::Variant::i4(65000);
        c.props[card::dispid::RecBoard] = com::Variant::boolean(true);
        c.props[card::dispid::BusyCircuit] = com::Variant::boolean(true);
        c.indexed[{card::dispid::VersionCard, 0}] = com::Variant::i2(1);
        c.indexed[{card::dispid::VersionCard, 1}] = com::Variant::i2(0);
        c.indexed[{card::dispid::VersionCard, 2}] = com::Variant::i2(5);
        c.indexed[{card::dispid::PatternSet, 8}] = com::Variant::boolean(true);
        c.indexed[{card::dispid::MessageAnsRec, 3}] = com::Variant::boolean(true);
        c.indexed[{card::dispid::MessageName, 3}] = com::Variant::bstr("受付");
        c.indexed[{card::dispid::MessageTime, 3}] = com::Variant::i4(65000);
        // The dates set here are the ones shown in full-width digits in lblCScheduleUpdate.
        c.setDates(2026, 12, 1);
    };
    frmCard& f = open(7);
    EXPECT_TRUE(f.lblCardError->isHidden());
    EXPECT_EQ(text(f.lblCardName), "営業所");
    // The three VersionCard parts 1, 0 and 5 appear as "1.05", followed by "Rec" and "Busy"
    // because RecBoard and BusyCircuit are true.
    EXPECT_EQ(text(f.lblCardVersion), "本体Ver. 1.05 Rec Busy");
    // The card size 3600 is kept as the label's tag property, not as its text.
    EXPECT_EQ(f.lblCardTime->property("tag").toString().toStdString(), "3600");
    EXPECT_EQ(f.sstCardSchedule->text(2, 1), "なし");
    EXPECT_EQ(f.sstCardSchedule->text(2, 2), "あり");
    EXPECT_EQ(text(f.lblCScheduleUpdate), "２０２６年１２月０１日");
    // Message slot 3 fills column 3 of the message grid: its name in row 2, its answer-and-record
    // flag in row 4, and its time of 65000 in row 5.
    EXPECT_EQ(f.sstCardMsg->text(2, 3), "受付");
    EXPECT_EQ(f.sstCardMsg->text(4, 3), "録音");
    EXPECT_EQ(f.sstCardMsg->text(5, 3), "65000");
    // An answer-and-record channel shows the answer column, except on the write page.
    EXPECT_FALSE(f.sstCardMsg->colHidden(4));
    // No program on the card.
    EXPECT_EQ(f.sstCardMsg->text(2, 13), "ﾌｧｰﾑｳｪｱﾃﾞｰﾀ Ver.-.--");
    EXPECT_TRUE(f.cmdInitial->isEnabled());

    window_.reset();
    newDocument();
    frmCard& g = open(6);
    // The same card on the write page hides the answer column.
    EXPECT_TRUE(g.sstCardMsg->colHidden(4));
}

TEST_F(Status, AFailedInformationReadIsReported) {
    prepare = [](FakeCard& c) {
        c.setStatus(0);
        // A card information read that returns 106 shows 106 in the box, the tooltip and the
        // status label.
        c.results[ReadCardInfo] = {106};
    };
    dialogs_.expect("カード情報読み込み中にエラーが発生しました。[106]");
    frmCard& f = open(7);
    EXPECT_EQ(text(f.lblCardError), "カード情報読取エラー");
    EXPECT_EQ(tip(f.lblCardError), "カード情報を読み込み中にエラーが発生しました。(106)");
    EXPECT_EQ(text(f.lblCardStatus), "106");
}

TEST_F(Status, EventsOfTheControlReachTheDiagnosticLabels) {
    frmCard& f = open(7);
    // Events fired by the fake control reach the labels directly. The second argument of
    // PositionChange is also kept as the window's working length.
    fake().fire(card::eventid::ModeChange, {com::Variant::i4(3)});
    fake().fire(card::eventid::PositionChange, {com::Variant::i4(5), com::Variant::i4(40)});
    EXPECT_EQ(text(f.lblMode), "Mode：3");
    EXPECT_EQ(text(f.lblPosition), "5");
    EXPECT_EQ(text(f.lblLength), "40");
    EXPECT_EQ(f.workingLength(), 40);
}

// ---------------------------------------------------------------------------------------

class Initialise : public CardWindow {
protected:
    void SetUp() override {
        // Set before the base SetUp so that every Initialise test starts on a usable card.
        prepare = [](FakeCard& c) { c.setStatus(0); };
        CardWindow::SetUp();
    }
};

TEST_F(Initialise, NoLeavesTheCardAloneAndDoesNotReadItAgain) {
    open(7);
    // The count is taken after open(), so only status reads caused by the click are compared.
    const int reads = fake().calls(CardStatus);
    dialogs_.expect("このカードを初期化してもよろしいですか？", forms::vbNo);
    w().cmdInitial_Click();
    EXPECT_EQ(fake().calls(Format), 0);
    EXPECT_EQ(fake().calls(CardStatus), reads);
    EXPECT_TRUE(w().cmdInitial->isEnabled());
}

TEST_F(Initialise, ResultsAreReportedAndTheCardIsReadAgain) {
    const std::pair<std::int32_t, const char*> cases[] = {
        {0, "カードを初期化しました。"}, {108, "カードの初期化中にエラーが発生しました。[108]"}};
    for (const auto& [result, message] : cases) {
        SCOPED_TRACE(result);
        window_.reset();
        open(7);
        // Format's result is set after the page opens and before the click that uses it.
        fake().results[Format] = {result};
        const int reads = fake().calls(CardStatus);
        dialogs_.expect("初期化すると、すべてのデータが消去されます。", forms::vbYes).expect(message);
        w().cmdInitial_Click();
        EXPECT_EQ(fake().calls(Format), 1);
        EXPECT_EQ(fake().calls(CardStatus), reads + 2);  // the card after the answer, and after the format
        // No operation is left running after the report, and the window and its initialise button
        // are enabled again.
        EXPECT_EQ(w().working(), nullptr);
        EXPECT_TRUE(w().cmdInitial->isEnabled());
        EXPECT_TRUE(w().isEnabled());
    }
}

}  // namespace
}  // namespace cardtest
