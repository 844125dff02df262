// The keyboard alone, as a person who does not use a mouse: keys go to the widget that has
// the focus, and Tab, the arrows, Enter, Space and the context-menu key take the user from
// a new document through the schedule pages to a card written and a file saved.
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QDialog>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTabBar>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <functional>

#include "calendar/schedule_window.h"
#include "card/window.h"
#include "core/uc_numeric.h"
#include "forms/grid.h"
#include "journey.h"
#include "patterns/frm_pattern.h"
#include "shell/start_screen.h"

namespace journey {
namespace {

class KeyboardJourney : public Journey {
protected:
    static QWidget* focus() { return QApplication::focusWidget(); }
    static bool focusIn(const QWidget* w) { return focus() && (focus() == w || w->isAncestorOf(focus())); }

    // One key, to the widget that has the focus, or to the active window when none has
    // (a window that was disabled for a while keeps none; Tab then starts its chain again).
    void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        // A window that closed (the progress window, a pop-up menu) hands the activation back
        // to the main window, as the window manager does; the offscreen platform may leave it
        // with the closed window for a while.
        const QWindow* focused = QGuiApplication::focusWindow();
        if (!QApplication::activeWindow() || !focused || !focused->isVisible()) {
            main_->activateWindow();
            ASSERT_TRUE(QTest::qWaitFor([&] { return QGuiApplication::focusWindow() == main_->windowHandle(); }, 30000));
        }
        QWidget* target = focus() ? focus() : QApplication::activeWindow();
        ASSERT_NE(target, nullptr) << "no window to type into at " << where();
        QTest::keyClick(target, k, m);
        settle();
    }
    // Tab until the focus is in w, as a person looks for a control; the tab order must
    // reach it from wherever the focus is.
    void tabTo(const QWidget* w) {
        for (int i = 0; i < 80 && !focusIn(w); ++i) {
            key(Qt::Key_Tab);
            if (HasFatalFailure()) return;
        }
        ASSERT_TRUE(focusIn(w)) << "Tab never reaches " << w->objectName().toStdString() << " at " << where();
    }
    // While `run` runs, a hand answers the first window of its own that `wanted` accepts
    // with the keys `act` sends to it (a pop-up menu, a modal window).
    void withHand(const std::function<QWidget*()>& wanted, const std::function<void(QWidget&)>& act,
                  const std::function<void()>& run) {
        bool done = false;
        QTimer hand;
        QObject::connect(&hand, &QTimer::timeout, [&] {
            QWidget* w = done ? nullptr : wanted();
            if (!w || !w->isVisible()) return;
            done = true;
            act(*w);
        });
        hand.start(10);
        run();
        EXPECT_TRUE(done) << "nothing came up for the hand at " << where();
    }
};

TEST_F(KeyboardJourney, ANewDocumentToACardAndAFileWithTheKeysAlone) {
    const std::string saved = file("営業所.kvp");

    // The start screen's first button has the focus; Enter presses it.
    ASSERT_EQ(focus(), main_->startScreen()->cmdItem(0));
    key(Qt::Key_Return);
    ASSERT_EQ(where(), "曜日パターン");

    // Sunday's pattern: 9:00 to 17:00 on channel 2. Enter walks the time fields to the
    // message grid, where the arrows choose the channel, and on to 登録, which Space
    // presses (this window keeps Enter for its walk).
    auto* editor = page<frmPattern>();
    ASSERT_NE(editor, nullptr);
    ASSERT_TRUE(focusIn(editor->unmHour(0)));
    type("9");
    key(Qt::Key_Return);
    ASSERT_TRUE(focusIn(editor->unmMinute(0)));
    key(Qt::Key_Return);
    type("17");
    key(Qt::Key_Return);
    key(Qt::Key_Return);
    ASSERT_TRUE(focusIn(editor->sstMessage()));
    key(Qt::Key_Down);
    EXPECT_EQ(editor->sstMessage()->activeRow(), 3) << "channel 2";
    key(Qt::Key_Return);
    ASSERT_EQ(focus(), editor->cmdSet());
    key(Qt::Key_Space);
    EXPECT_EQ(editor->sstDayStep()->text(2, 2), " 9:00");
    EXPECT_EQ(editor->sstDayStep()->text(3, 2), "17:00");
    EXPECT_EQ(editor->sstDayStep()->text(4, 2), " 2");
    EXPECT_EQ(editor->sstDayStep()->text(4, 3), "停止");
    // Enter on 次へ is the window's own here too; Space presses it.
    tabTo(editor->cmdNext());
    dialogs_.expect("祝日を使用しますか？", forms::vbYes);
    key(Qt::Key_Space);
    ASSERT_EQ(where(), "休日パターン");
    editor = page<frmPattern>();
    ASSERT_NE(editor, nullptr);
    tabTo(editor->cmdNext());
    key(Qt::Key_Space);
    ASSERT_EQ(where(), "特定日スケジュール");

    // The calendar: "停止" chosen in the special-day grid, then a Wednesday of the first
    // month made a special day through the day's menu, which the context-menu key opens.
    auto* calendar = page<frmSchedule>();
    ASSERT_NE(calendar, nullptr);
    tabTo(calendar->sstDayPattern);
    key(Qt::Key_Up);
    EXPECT_EQ(calendar->lblPatternNo->text(), "0");
    forms::Grid& month = *calendar->sstMonth[0];
    tabTo(&month);
    key(Qt::Key_Down);
    while (month.activeRow() < 3) key(Qt::Key_Down);
    while (month.activeRow() > 3) key(Qt::Key_Up);
    while (month.activeCol() < 4) key(Qt::Key_Right);
    while (month.activeCol() > 4) key(Qt::Key_Left);
    ASSERT_EQ(month.backColor(4, 4), 0xFFC0C0) << "a weekday before";
    withHand([] { return qobject_cast<QMenu*>(QApplication::activePopupWidget()); },
             [](QWidget& menu) {
                 QTest::keyClick(&menu, Qt::Key_Down);
                 QTest::keyClick(&menu, Qt::Key_Return);
             },
             [&] { key(Qt::Key_Menu); });
    EXPECT_EQ(month.text(4, 4), "停止");
    EXPECT_EQ(month.backColor(4, 4), 0xC0FFC0) << "a special day";
    // The keyboard is still in the month once the calendar is redrawn: the window's focus,
    // which it has again as soon as the closed menu has handed the activation back.
    QWidget* kept = main_->focusWidget();
    EXPECT_TRUE(kept && (kept == &month || month.isAncestorOf(kept)))
        << "the month lost the focus while the calendar was redrawn";

    // Saved from the page's own menu: Alt+F, then S.
    dialogs_.expectFile(forms::FileDialogRequest::Save, saved);
    key(Qt::Key_F, Qt::AltModifier);
    QMenu* fileMenu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    ASSERT_NE(fileMenu, nullptr);
    QTest::keyClick(fileMenu, Qt::Key_S);
    settle();
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_TRUE(exists("営業所.kvp"));

    // On to the write page with Enter on 次へ; the blank card is initialised.
    tabTo(calendar->cmdNext);
    dialogs_.expect("今すぐ初期化しますか？", forms::vbYes);
    dialogs_.expect("初期化が完了しました。", forms::vbOK);
    key(Qt::Key_Return);
    ASSERT_EQ(where(), "カードに書込");
    auto* write = page<frmCard>();
    ASSERT_NE(write, nullptr);

    // 書込: the data check lists the empty weekday patterns, and Enter goes on past it.
    tabTo(write->cmdWrite);
    dialogs_.expect("書き込みが終了しました。");
    withHand([] { return qobject_cast<QDialog*>(QApplication::activeModalWidget()); },
             [](QWidget& check) {
                 QWidget* at = QApplication::focusWidget();
                 QTest::keyClick(at && check.isAncestorOf(at) ? at : &check, Qt::Key_Return);
             },
             [&] { key(Qt::Key_Return); });
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_EQ(write->sstCardSchedule->text(2, 1), "あり") << "the weekday patterns are on the card";

    // 次へ ends at the start screen: the document was saved, and nothing has changed since.
    tabTo(write->cmdNext);
    key(Qt::Key_Return);
    EXPECT_EQ(where(), "start");
    EXPECT_EQ(dialogs_.pending(), 0u);
    exitProgram();
}

// A message on the card renamed with the keys alone: F2 on the chosen channel opens its name,
// Enter writes it to the card, and 戻る leaves the keyboard on the menu it came from.
TEST_F(KeyboardJourney, AMessageRenamedOnTheCardWithF2AndBackToTheMenu) {
    tabTo(main_->startScreen()->cmdItem(4));
    dialogs_.expect("今すぐ初期化しますか？", forms::vbYes).expect("初期化が完了しました。", forms::vbOK);
    key(Qt::Key_Return);
    ASSERT_EQ(where(), "メッセージの編集");
    auto* card = page<frmCard>();
    ASSERT_NE(card, nullptr);
    tabTo(card->sstCardMsg);
    while (card->sstCardMsg->activeRow() < 3) key(Qt::Key_Down);
    key(Qt::Key_Right);
    key(Qt::Key_F2);
    ASSERT_TRUE(card->txtMsgName->isVisible()) << "F2 opened no name";
    ASSERT_EQ(focus(), card->txtMsgName);
    type("夜間");
    key(Qt::Key_Return);
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_TRUE(card->txtMsgName->isHidden());
    EXPECT_EQ(card->sstCardMsg->text(2, 3), "夜間") << "read back from the card";

    tabTo(card->cmdBack);
    key(Qt::Key_Return);
    ASSERT_EQ(where(), "start");
    EXPECT_EQ(focus(), main_->startScreen()->cmdItem(4)) << "the keyboard is nowhere after 戻る";
}

// Tab stops only at controls, each of which shows the focus, and goes through each screen
// as it is drawn: on the start screen ヘルプ before 終了, on the write page 書込 between the
// data to write and the card, before 戻る and 次へ.
TEST_F(KeyboardJourney, TabStopsAtControlsInTheOrderTheyAreDrawn) {
    // The widgets Tab stops at, from the focus round to it again.
    const auto tabStops = [&]() {
        std::vector<QWidget*> stops;
        QWidget* start = focus();
        for (int i = 0; i < 80; ++i) {
            key(Qt::Key_Tab);
            if (HasFatalFailure() || focus() == start) break;
            stops.push_back(focus());
        }
        stops.push_back(start);
        return stops;
    };
    const auto checkControls = [&](const std::vector<QWidget*>& stops) {
        for (QWidget* w : stops) {
            ASSERT_NE(w, nullptr) << "Tab left the keyboard nowhere at " << where();
            const bool control = qobject_cast<QAbstractButton*>(w) || qobject_cast<QLineEdit*>(w) ||
                                 qobject_cast<QAbstractItemView*>(w) || qobject_cast<QComboBox*>(w) ||
                                 qobject_cast<QTabBar*>(w) || qobject_cast<QAbstractSpinBox*>(w) ||
                                 // the calendar's month scroller, which draws its own focus frame
                                 qobject_cast<QScrollBar*>(w);
            EXPECT_TRUE(control) << "a Tab stop without a visible focus at " << where() << ": "
                                 << w->metaObject()->className() << " " << w->objectName().toStdString();
        }
    };

    frmWizard* start = main_->startScreen();
    ASSERT_EQ(focus(), start->cmdItem(0));
    const std::vector<QWidget*> menu = tabStops();
    std::vector<std::string> captions;
    for (QWidget* w : menu) captions.push_back(qobject_cast<QAbstractButton*>(w) ? qobject_cast<QAbstractButton*>(w)->text().toStdString() : "?");
    EXPECT_EQ(captions, (std::vector<std::string>{"ファイルから作る", "カードから作る", "カードのコピー／初期化",
                                                  "メッセージの編集", "ヘルプ", "終了", "新しくデータを作る"}));

    answerAt("休日パターン", {{"祝日を使用しますか？", forms::vbNo}});
    chooseMenu(1, "曜日パターン");
    checkControls(tabStops());
    walk("次へ", {"休日パターン", "特定日スケジュール"});
    tabTo(page<frmSchedule>()->cmdNext);
    checkControls(tabStops());
    answerAt("カードに書込", {{"今すぐ初期化しますか？", forms::vbYes}, {"初期化が完了しました。", forms::vbOK}});
    walk("次へ", {"カードに書込"});
    auto* write = page<frmCard>();
    ASSERT_NE(write, nullptr);
    tabTo(write->cmdNext);
    const std::vector<QWidget*> stops = tabStops();
    checkControls(stops);
    const auto at = [&](QWidget* w) { return std::find(stops.begin(), stops.end(), w) - stops.begin(); };
    const auto lastIn = [&](QWidget* frame) {
        long last = -1;
        for (long i = 0; i < static_cast<long>(stops.size()); ++i)
            if (frame->isAncestorOf(stops[static_cast<std::size_t>(i)])) last = i;
        return last;
    };
    ASSERT_LT(at(write->cmdWrite), static_cast<long>(stops.size())) << "書込 is no Tab stop";
    EXPECT_GT(at(write->cmdWrite), lastIn(write->fraWrite)) << "書込 before the data it writes";
    EXPECT_LT(at(write->cmdWrite), lastIn(write->fraCard)) << "書込 after the card";
    EXPECT_LT(lastIn(write->fraCard), at(write->cmdBack));
    EXPECT_LT(at(write->cmdBack), at(write->cmdNext));
}

// Every grid of the schedule pages and the write page lets Tab go on to the next control,
// and Shift+Tab come back.
TEST_F(KeyboardJourney, TabLeavesEveryGrid) {
    const auto leaveEachGrid = [&](QWidget* page) {
        ASSERT_NE(page, nullptr);
        int seen = 0;
        for (forms::Grid* grid : page->findChildren<forms::Grid*>()) {
            if (!grid->isVisible() || !grid->isEnabled()) continue;
            SCOPED_TRACE(where() + " " + std::to_string(seen));
            ++seen;
            grid->setFocus(Qt::TabFocusReason);
            ASSERT_TRUE(focusIn(grid));
            key(Qt::Key_Tab);
            EXPECT_FALSE(focusIn(grid)) << "Tab stays in the grid";
            key(Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_TRUE(focusIn(grid)) << "Shift+Tab does not come back";
            key(Qt::Key_Backtab, Qt::ShiftModifier);
            EXPECT_FALSE(focusIn(grid)) << "Shift+Tab stays in the grid";
        }
        EXPECT_GE(seen, 1);
    };
    chooseMenu(1, "曜日パターン");
    leaveEachGrid(page<frmPattern>());
    answerAt("休日パターン", {{"祝日を使用しますか？", forms::vbNo}});
    walk("次へ", {"休日パターン", "特定日スケジュール"});
    leaveEachGrid(page<frmSchedule>());
    answerAt("カードに書込", {{"今すぐ初期化しますか？", forms::vbNo}});
    walk("次へ", {"カードに書込"});
    leaveEachGrid(page<frmCard>());
}

}  // namespace
}  // namespace journey
