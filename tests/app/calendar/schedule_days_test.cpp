// Assigning and removing special days in the calendar: blocks, weekday headings, the day
// pop-up menu, the question to edit an empty pattern, and the public record operations.
#include <QAction>
#include <QLabel>
#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include "calendar_fixture.h"
#include "forms/controls.h"

namespace {

using caltest::Calendar;
using caltest::YearRow;
using forms::Grid;

// The end of the question asked when a day is given a pattern that has no steps yet. Tests queue
// the answer with dialogs_.expect, matching on this text, before the drag or menu item that
// triggers it.
constexpr const char* kAskEdit = "は内容が登録されていません。今すぐ登録しますか？";

// April 2026 begins on a Wednesday; the tests show it in the first grid.
class Days : public Calendar {
protected:
    // Loads the window and sets the scroller to 4, so grid 0 shows April 2026. The scroller counts
    // months from January 2026 as 1, so value 12 shows December.
    frmSchedule& april() {
        frmSchedule& w = load();
        scrollTo(4);
        return w;
    }
    // Returns only the day-of-month of each special-day row with the given pattern, in the order
    // specialDays gives them. Months are not told apart, so tests that use it keep their rows in
    // one month.
    std::vector<int> daysOf(int pattern) {
        std::vector<int> out;
        for (const YearRow& r : specialDays())
            if (r.pattern == pattern) out.push_back(r.day);
        return out;
    }
};

TEST_F(Days, ABlockRegistersItsRealDaysAndAsksToEditAnEmptyPattern) {
    frmSchedule& w = april();
    // Pattern 9, chosen at load, has no steps here, so the question comes. Answering no registers
    // the days without opening the editor.
    dialogs_.expect(kAskEdit, forms::vbNo);
    drag(0, {2, 1, 6, 4});  // Monday of week 1 to Friday of week 2
    // The drag covers ten day cells, Monday to Friday of weeks 1 and 2. The two empty cells before
    // the 1st are skipped, which leaves 1–3 and 6–10 April: eight rows.
    EXPECT_EQ(daysOf(9), (std::vector<int>{1, 2, 3, 6, 7, 8, 9, 10}));
    for (const YearRow& r : specialDays()) EXPECT_EQ(r.comment, "");
    EXPECT_TRUE(gfChanged);
    // Row 2 is the pattern row under week 1's day numbers. Pattern 9 shows as A, and 10 shows as
    // B.
    EXPECT_EQ(w.sstMonth[0]->text(4, 2), "A");  // Wednesday 1 April
    // Special days get this background, while a plain weekday's pattern cell gets 0xFFC0C0.
    EXPECT_EQ(w.sstMonth[0]->backColor(4, 2), 0xC0FFC0);
    EXPECT_EQ(w.sstMonth[0]->text(2, 2), "");   // the Monday before the 1st stays empty
    // The selection is cleared after registering, so no block stays marked for the next drag.
    EXPECT_FALSE(w.sstMonth[0]->selection().has_value());
    EXPECT_TRUE(w.isEnabled());
    // The rows written make the pattern used: its list cell shows it is in use without steps.
    EXPECT_EQ(w.sstDayPattern->backColor(1, 2), 0x8080FF);
}

TEST_F(Days, AWeekdayHeadingRemovesEverySaturdayOfTheMonth) {
    for (int d : {4, 10, 11, 18, 25}) addSpecialDay(2026, 4, d, 9, "x");
    frmSchedule& w = april();
    // optMode[0] switches to delete mode, which is mintMode 0.
    w.optMode[0]->setValue(true);
    EXPECT_EQ(w.mintMode, 0);
    // Grid::kAll as both row bounds selects all of column 7, Saturday, as a click on its heading
    // does.
    drag(0, {7, Grid::kAll, 7, Grid::kAll});
    // 4, 11, 18 and 25 April are the month's Saturdays, so only Friday 10 April survives.
    EXPECT_EQ(daysOf(9), (std::vector<int>{10}));
    EXPECT_EQ(w.sstMonth[0]->text(7, 2), "停止");  // Saturday 4 April is a weekday again
    EXPECT_EQ(w.sstMonth[0]->backColor(7, 2), 0xFFC0C0);
}

TEST_F(Days, RegisteringStopOrAPatternWithStepsAsksNothingAndReplacesTheRow) {
    addSpecialDay(2026, 4, 1, 10, "古い備考");
    // One step makes pattern 9 a used pattern, so no question is queued and none may come.
    addStep(9, 9, 0, 1);
    frmSchedule& w = april();
    drag(0, {4, 1, 4, 2});  // Wednesday 1 April
    // The old pattern-10 row with its remark is replaced, not duplicated: one row remains, and its
    // comment is emptied.
    EXPECT_EQ(specialDays(), (std::vector<YearRow>{{2026, 4, 1, 9, ""}}));

    // List row 1 is the stop entry, whose pattern number is 0. Registering it asks nothing either.
    w.sstDayPattern->setActiveCell(1, 1);  // "停止"
    EXPECT_EQ(w.lblPatternNo->text(), "0");
    // A single cell on the day-number row is enough to register that day.
    drag(0, {5, 1, 5, 1});  // Thursday 2 April
    EXPECT_EQ(specialDays().back(), (YearRow{2026, 4, 2, 0, ""}));
    EXPECT_EQ(w.sstMonth[0]->text(5, 2), "停止");
    // Stop, held as a special day, keeps the special-day background, unlike the same text on a
    // plain weekday.
    EXPECT_EQ(w.sstMonth[0]->backColor(5, 2), 0xC0FFC0);
}

TEST_F(Days, AfterAPopUpClosedWithEscapeTheNextDragRegisters) {
    frmSchedule& w = april();
    w.show();
    // An empty runner makes the window show its real QMenu, which the timer below must close.
    frmSchedule::setPopUpRunnerForTesting({});  // the real menu, closed with Escape
    QTimer escape;
    // The repeating timer fires while the right-click blocks inside the menu's loop, and sends
    // Escape to whatever popup is active.
    QObject::connect(&escape, &QTimer::timeout, [] {
        if (QWidget* menu = QApplication::activePopupWidget()) QTest::keyClick(menu, Qt::Key_Escape);
    });
    escape.start(10);
    click(0, 4, 1, Qt::RightButton);  // Wednesday 1 April
    // Stopped at once, so that no later popup gets an Escape.
    escape.stop();
    // The pop-up flag clears even though no action ran; the drag below then registers as usual.
    EXPECT_FALSE(w.mfPopUp);
    dialogs_.expect(kAskEdit, forms::vbNo);
    mouseDrag(0, 4, 1, 5, 3);  // Wednesday and Thursday of weeks 1 and 2
    // Rows 1 and 3 are the day rows of weeks 1 and 2, so the four cells are 1, 2, 8 and 9 April.
    EXPECT_EQ(daysOf(9), (std::vector<int>{1, 2, 8, 9}));
}

TEST_F(Days, ARightClickOnAWeekdayHeadingOpensNoDayMenu) {
    frmSchedule& w = april();
    w.show();
    int menus = 0;
    // Counts menu openings instead of showing the menu.
    frmSchedule::setPopUpRunnerForTesting([&](QMenu&) { ++menus; });
    click(0, 4, 0, Qt::RightButton);  // the heading "水"
    EXPECT_EQ(menus, 0);
    EXPECT_FALSE(w.mfPopUp);
    click(0, 4, 1, Qt::RightButton);  // Wednesday 1 April below it
    EXPECT_EQ(menus, 1);
}

TEST_F(Days, ThePopUpOffersTheDayAndItsRulesAndClearingOnlyInDeleteMode) {
    // A row far past the ten listed years. The delete-all item below removes it too.
    addSpecialDay(2040, 1, 1, 9);
    addStep(9, 9, 0, 1);
    frmSchedule& w = april();
    std::vector<std::string> captions;
    bool allYearShown = true;
    rightClick(0, 4, 1, [&](QMenu&) {
        for (QAction* a : w.mnuPopUpMenu) captions.push_back(a->text().toStdString());
        allYearShown = w.mnuPopUpAllYear->isVisible();
        // The first item registers the single date with the chosen pattern.
        w.mnuPopUpMenu[0]->trigger();
    });
    EXPECT_EQ(captions, (std::vector<std::string>{"２０２６年０４月０１日", "毎月第１水曜日", "毎月１日", "毎年４月１日"}));
    // In register mode the delete-all item stays hidden.
    EXPECT_FALSE(allYearShown);
    EXPECT_EQ(specialDays().front(), (YearRow{2026, 4, 1, 9, ""}));
    EXPECT_EQ(w.sstMonth[0]->text(4, 2), "A");
    EXPECT_FALSE(w.mfPopUp);

    w.optMode[0]->setValue(true);
    // Clearing asks first; answering yes lets it run.
    dialogs_.expect("登録されている全ての特定日スケジュールが削除されます。", forms::vbYes);
    rightClick(0, 4, 1, [&](QMenu&) {
        allYearShown = w.mnuPopUpAllYear->isVisible();
        w.mnuPopUpAllYear->trigger();
    });
    EXPECT_TRUE(allYearShown);
    // The 2040 row goes too, not only the month shown.
    EXPECT_TRUE(specialDays().empty());
    // With its row gone, 1 April falls back to the weekday pattern, stop.
    EXPECT_EQ(w.sstMonth[0]->text(4, 2), "停止");
}

// The menu key opens the day's menu at the day it acts on, wherever the pointer rests.
TEST_F(Days, TheMenuKeyOpensTheDaysMenuAtTheDay) {
    frmSchedule& w = april();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Parks the pointer in a screen corner, far from the day, so the menu's place cannot come from
    // the cursor.
    QCursor::setPos(QApplication::primaryScreen()->geometry().bottomRight() - QPoint(4, 4));
    Grid& g = *w.sstMonth[0];
    g.setFocus(Qt::TabFocusReason);
    const auto key = [](Qt::Key k) { QTest::keyClick(QApplication::focusWidget(), k); };
    key(Qt::Key_Down);
    while (g.activeRow() < 3) key(Qt::Key_Down);
    while (g.activeCol() < 4) key(Qt::Key_Right);
    // Column 4 row 3 is Wednesday of week 2, the day row under week 1's pattern row.
    ASSERT_EQ(g.text(4, 3), "8");  // Wednesday 8 April
    const QRect twips = g.cellRect(4, 3);
    // cellRect is in twips; dividing by 15 gives pixels at 96 dpi (1440 / 96). For example, a
    // 900-twip cell is 60 pixels wide.
    const QRect day(g.mapToGlobal(QPoint(twips.x() / 15, twips.y() / 15)), QSize(twips.width() / 15, twips.height() / 15));

    QPoint opened;
    QString first;
    QTimer hand;
    // Records the first visible menu's position and first caption only once; a set `opened` stops
    // later ticks. It then closes the menu with Escape.
    QObject::connect(&hand, &QTimer::timeout, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (!menu || !menu->isVisible() || !opened.isNull()) return;
        opened = menu->pos();
        first = menu->actions().front()->text();
        QTest::keyClick(menu, Qt::Key_Escape);
    });
    hand.start(10);
    key(Qt::Key_Menu);
    EXPECT_EQ(first.toStdString(), "２０２６年０４月０８日");
    EXPECT_TRUE(day.contains(opened)) << opened.x() << "," << opened.y() << " is not on the day";
    // Closing the menu with Escape registers nothing.
    EXPECT_TRUE(specialDays().empty());
}

TEST_F(Days, ARightClickOutsideTheMonthShowsNoMenu) {
    april();
    bool shown = false;
    // Column 2 row 1 is the empty Monday cell before 1 April.
    rightClick(0, 2, 1, [&](QMenu&) { shown = true; });  // the Monday before 1 April
    EXPECT_FALSE(shown);
}

TEST_F(Days, ARuleFromThePopUpRegistersAndOffersTheEditor) {
    frmSchedule& w = april();
    // Confirms the rule list as soon as it would be shown.
    frmYear::setModalRunnerForTesting([](frmYear& list) { list.cmdYes_Click(); });
    dialogs_.expect(kAskEdit, forms::vbYes);
    // Item 1 is the monthly rule for the day's weekday and week, first Wednesday for 1 April.
    rightClick(0, 4, 1, [&](QMenu&) { w.mnuPopUpMenu[1]->trigger(); });
    const auto rows = specialDays();
    // One first Wednesday a month, from January 2026 through December 2035: 10 × 12 = 120 rows.
    ASSERT_EQ(rows.size(), 120u);
    // January 2026's first Wednesday is the 7th, since the 1st is a Thursday.
    EXPECT_EQ(rows.front(), (YearRow{2026, 1, 7, 9, "毎月第１水曜日"}));
    EXPECT_EQ(rows.back(), (YearRow{2035, 12, 5, 9, "毎月第１水曜日"}));
    ASSERT_EQ(edited_.size(), 1u);
    // Answering yes to the question hands pattern 9 to the editor and minimises the window.
    EXPECT_EQ(edited_[0].first, 9);
    EXPECT_TRUE(w.minimised());
}

TEST_F(Days, SetYearDayAddsOverwritesAndMovesSpecialDays) {
    frmSchedule& w = load();
    EXPECT_TRUE(w.mfnfSetYearDay("2027/5/1", "", 10, "メモ"));
    EXPECT_EQ(specialDays(), (std::vector<YearRow>{{2027, 5, 1, 10, "メモ"}}));

    dialogs_.expect("上書きしますか？", forms::vbNo);
    // Declining the overwrite returns false, and the row keeps pattern 10.
    EXPECT_FALSE(w.mfnfSetYearDay("2027/5/1", "", 11, ""));
    dialogs_.expect("上書きしますか？", forms::vbYes);
    EXPECT_TRUE(w.mfnfSetYearDay("2027/5/1", "", 11, "新"));
    // A false last argument overwrites without asking.
    EXPECT_TRUE(w.mfnfSetYearDay("2027/5/1", "", 12, "黙って", false));
    EXPECT_EQ(specialDays(), (std::vector<YearRow>{{2027, 5, 1, 12, "黙って"}}));

    addSpecialDay(2027, 6, 1, 9);
    dialogs_.expect("同じ日付の登録があります。");
    // Moving 5/1 onto 6/1 is refused because 6/1 already has a row.
    EXPECT_FALSE(w.mfnfSetYearDay("2027/6/1", "2027/5/1", 9, ""));
    dialogs_.expect("上書きしてもいいですか？", forms::vbYes);
    // Moving to a free date asks once, writes the new row and drops the old one.
    EXPECT_TRUE(w.mfnfSetYearDay("2027/7/1", "2027/5/1", 13, "移動"));
    EXPECT_EQ(specialDays(), (std::vector<YearRow>{{2027, 6, 1, 9, ""}, {2027, 7, 1, 13, "移動"}}));
    dialogs_.expect("内部エラーが発生しました。");
    // 5/1 no longer exists, so moving from it shows an error and ends the program with a throw.
    EXPECT_THROW(w.mfnfSetYearDay("2027/8/1", "2027/5/1", 9, ""), forms::ProgramEnded);

    // Deleting a date with no row returns false without asking.
    EXPECT_FALSE(w.mfnfDelYearDay("2030/1/1"));
    // Two answers are queued in order, one for each delete call below.
    dialogs_.expect("削除してもいいですか？", forms::vbNo).expect("削除してもいいですか？", forms::vbYes);
    EXPECT_FALSE(w.mfnfDelYearDay("2027/6/1"));
    EXPECT_TRUE(w.mfnfDelYearDay("2027/6/1"));
    // Only the 7/1 row is left.
    EXPECT_EQ(specialDays().size(), 1u);
}

TEST_F(Days, MakeYearDataCopiesAPatternIntoAFreeSpecialPattern) {
    addStep(2, 8, 30, 1);
    frmSchedule& w = load();
    dialogs_.expect("と同じスケジュールを新しく", forms::vbYes);
    // Pattern 9, the first special pattern, is free, so the steps of pattern 2 are copied into it.
    // The date becomes the comment.
    EXPECT_EQ(w.pfniMakeYearData(2, "2027/3/3"), 9);
    EXPECT_EQ(specialDays(), (std::vector<YearRow>{{2027, 3, 3, 9, "2027年03月03日"}}));
    EXPECT_EQ(intOf("SELECT COUNT(*) FROM tblDayStep WHERE fldPatternNo = 9"), 1);

    // The same steps are found the second time; declining registers nothing.
    dialogs_.expect("と同じスケジュールが", forms::vbNo);
    // The copy with the same steps is found again, and declining returns 255 with nothing written.
    EXPECT_EQ(w.pfniMakeYearData(2, "2027/3/4"), 255);
    EXPECT_EQ(specialDays().size(), 1u);
}

}  // namespace
