// The step bar held grey, clicked by hand: while the calendar's day-pattern editor is up
// and while a card is written, a click on a step changes nothing, and no page of another
// step comes up beside the one shown.
#include <QPointer>
#include <QTableWidget>
#include <QTimer>

#include <string>
#include <vector>

#include "calendar/schedule_window.h"
#include "card/window.h"
#include "forms/grid.h"
#include "journey.h"
#include "patterns/frm_pattern.h"

namespace journey {
namespace {

class HeldBar : public Journey {
protected:
    // The step label of that caption.
    QLabel* step(const std::string& caption) const {
        for (int i = 0; i <= 10; ++i)
            if (main_->lblWizard(i)->text().toStdString() == caption) return main_->lblWizard(i);
        ADD_FAILURE() << "no step " << caption;
        return nullptr;
    }
    // A press on a label as a hand gives it, enabled or not.
    static void pressLabel(QLabel* l) {
        ASSERT_NE(l, nullptr);
        ASSERT_TRUE(l->isVisible());
        QTest::mouseClick(l, Qt::LeftButton);
    }
    // The object names of the pages drawn in the page area.
    std::vector<std::string> pagesShown() const {
        std::vector<std::string> names;
        for (auto* p : main_->clientArea()->findChildren<wizard::Page*>(Qt::FindDirectChildrenOnly))
            if (p->isVisible()) names.push_back(p->objectName().toStdString());
        return names;
    }
    // Opens the rich document at the calendar and hands pattern A (棚卸し) to the editor.
    void toCalendarsEditor() {
        dialogs_.expectFile(forms::FileDialogRequest::Open, richDocument());
        answerAt("休日パターン", {{"祝日を使用しますか？", forms::vbNo}});
        chooseMenu(2, "曜日パターン");
        walk("次へ", {"休日パターン", "特定日スケジュール"});
        if (HasFatalFailure()) return;
        auto* calendar = page<frmSchedule>();
        ASSERT_NE(calendar, nullptr);
        QTableWidget* list = calendar->sstDayPattern->table();
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 0)).center());
        settle();
        press("編集");
        ASSERT_EQ(pagesShown(), std::vector<std::string>{"frmPattern"});
    }
};

TEST_F(HeldBar, StepsClickedUnderTheCalendarsEditorChangeNothing) {
    toCalendarsEditor();
    ASSERT_FALSE(HasFatalFailure());
    auto* calendar = page<frmSchedule>();

    for (const char* caption : {"曜日パターン", "カードに書込", "メニュー"}) {
        SCOPED_TRACE(caption);
        pressLabel(step(caption));
        settle();
        EXPECT_EQ(where(), "特定日スケジュール");
        EXPECT_EQ(main_->activePage(), calendar);
        EXPECT_EQ(pagesShown(), std::vector<std::string>{"frmPattern"}) << "the editor alone";
        EXPECT_FALSE(main_->startScreen()->isVisible());
        EXPECT_EQ(dialogs_.pending(), 0u);
    }

    // The editor's 戻る gives the bar back, and a click on a step moves again.
    press("戻る");
    EXPECT_EQ(pagesShown(), std::vector<std::string>{"frmSchedule"});
    pressLabel(step("曜日パターン"));
    settle();
    EXPECT_EQ(where(), "曜日パターン");
    EXPECT_EQ(pagesShown(), std::vector<std::string>{"frmPattern"});
}

TEST_F(HeldBar, AStepChangeClosesTheEditorTheCalendarOpened) {
    toCalendarsEditor();
    ASSERT_FALSE(HasFatalFailure());
    const QPointer<QWidget> editor = main_->clientArea()->findChild<frmPattern*>();
    // No hand can reach the step bar now; the program itself leaves the step.
    dialogs_.expect("祝日を使用しますか？", forms::vbNo);
    main_->msbShowBack();
    settle();
    EXPECT_EQ(where(), "休日パターン");
    EXPECT_EQ(pagesShown(), std::vector<std::string>{"frmPattern"}) << "the holiday page alone";
    EXPECT_TRUE(editor.isNull()) << "the calendar's editor is gone";
}

TEST_F(HeldBar, AStepClickedDuringACardWriteChangesNothing) {
    dialogs_.expectFile(forms::FileDialogRequest::Open, richDocument());
    answerAt("休日パターン", {{"祝日を使用しますか？", forms::vbYes}});  // the data check then finds nothing
    chooseMenu(2, "曜日パターン");
    answerAt("カードに書込", {{"今すぐ初期化しますか？", forms::vbYes}, {"初期化が完了しました。", forms::vbOK}});
    walk("次へ", {"休日パターン", "特定日スケジュール", "カードに書込"});
    ASSERT_FALSE(HasFatalFailure());
    auto* card = page<frmCard>();
    ASSERT_NE(card, nullptr);

    // Once the write holds the bar and shows its progress, the hand clicks 曜日パターン.
    bool clicked = false;
    std::string whereAfter;
    std::vector<std::string> pagesAfter;
    bool progressAfter = false;
    QTimer hand;
    hand.setInterval(0);
    QObject::connect(&hand, &QTimer::timeout, [&] {
        QWidget* progress = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->objectName() == "frmWorking" && w->isVisible()) progress = w;
        if (!progress || main_->picWizard()->isEnabled()) return;
        hand.stop();
        QTest::mouseClick(step("曜日パターン"), Qt::LeftButton);
        clicked = true;
        whereAfter = where();
        pagesAfter = pagesShown();
        progressAfter = progress->isVisible();
    });
    hand.start();
    dialogs_.expect("書き込みが終了しました。");
    press("書込");
    hand.stop();
    ASSERT_TRUE(clicked) << "the write ended before the hand could click";
    EXPECT_EQ(whereAfter, "カードに書込");
    EXPECT_EQ(pagesAfter, std::vector<std::string>{"frmCard"});
    EXPECT_TRUE(progressAfter) << "the progress window stays";
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_EQ(where(), "カードに書込");
    EXPECT_EQ(main_->activePage(), card);
    EXPECT_EQ(pagesShown(), std::vector<std::string>{"frmCard"});
}

}  // namespace
}  // namespace journey
