// The end of the calendar: in its last years the ten-year range runs past December 2099,
// the last month the calendar can hold. The page, its scroller and the repeat rules stop
// there.
#include <QLabel>
#include <QGroupBox>
#include <QScrollBar>
#include <QTableWidget>
#include <QStyle>
#include <QStyleOptionSlider>

#include "calendar_fixture.h"
#include "forms/controls.h"

namespace {

using caltest::Calendar;
using caltest::Document;
using caltest::YearRow;

std::string caption(QGroupBox* box) { return box->title().toStdString(); }

// A click with the mouse on a part of a scroll bar (its arrow or the track beside the thumb).
void clickPart(QScrollBar* bar, QStyle::SubControl part) {
    QStyleOptionSlider opt;
    opt.initFrom(bar);
    opt.subControls = QStyle::SC_All;
    opt.orientation = bar->orientation();
    opt.minimum = bar->minimum();
    opt.maximum = bar->maximum();
    opt.sliderPosition = bar->sliderPosition();
    opt.sliderValue = bar->value();
    opt.singleStep = bar->singleStep();
    opt.pageStep = bar->pageStep();
    opt.upsideDown = bar->invertedAppearance();
    const QRect r = bar->style()->subControlRect(QStyle::CC_ScrollBar, &opt, part, bar);
    ASSERT_FALSE(r.isEmpty());
    QTest::mouseClick(bar, Qt::LeftButton, {}, r.center());
}

struct EndCase {
    runtime::DateTime today;
    const char* firstShown;  // the caption of the first month grid at load
    int months;              // the scroller's last value
};

const EndCase kEndCases[] = {
    {{2091, 6, 1, 9, 0, 0}, "２０９１年　６月", 108},  // nine years to December 2099
    {{2099, 12, 31, 9, 0, 0}, "２０９９年　９月", 12},  // the last four months at once
};

TEST_F(Calendar, TheScrollerEndsWithDecember2099) {
    addSpecialDay(2099, 12, 31, 12, "大晦日");
    for (const EndCase& c : kEndCases) {
        SCOPED_TRACE(c.firstShown);
        clock_.set(c.today);
        forms::resetBeepCount();
        frmSchedule& w = load();
        EXPECT_EQ(caption(w.fraMonth[0]), c.firstShown);
        EXPECT_EQ(w.vscJump->maximum(), c.months);
        EXPECT_EQ(forms::beepCount(), 0);

        // Page on down the track until the scroller moves no more, then try its arrow.
        for (int click = 0; click < 60; ++click) {
            const int before = w.vscJump->value();
            clickPart(w.vscJump, QStyle::SC_ScrollBarAddPage);
            if (w.vscJump->value() == before) break;
        }
        const int beeps = forms::beepCount();
        EXPECT_GE(beeps, 1);
        clickPart(w.vscJump, QStyle::SC_ScrollBarAddLine);
        EXPECT_EQ(forms::beepCount(), beeps + 1);

        EXPECT_EQ(w.vscJump->value(), c.months - 3);
        EXPECT_EQ(caption(w.fraMonth[0]), "２０９９年　９月");
        EXPECT_EQ(caption(w.fraMonth[3]), "２０９９年　１２月");
        const forms::Grid& dec = *w.sstMonth[3];  // December 2099 begins on a Tuesday
        EXPECT_EQ(dec.text(5, 9), "31");
        EXPECT_EQ(dec.text(5, 10), "D");  // the special day on its last day
        EXPECT_TRUE(w.isEnabled());
        EXPECT_TRUE(w.vscJump->isEnabled());
        window_.reset();  // closes the document, as the page's unload does
        gsbOpenDatabase(gdbWork, file("Regist.dat"));
    }
}

// Past December 2099 the calendar holds none of the document's ten years: the page says so
// and its month grids stay without a month, whatever a hand does on them; the rest of the
// page still serves.
TEST_F(Calendar, PastTheLastYearThePageSaysSoAndItsEmptyMonthsTakeNoHand) {
    clock_.set({2100, 1, 1, 9, 0, 0});
    dialogs_.expect("今日の日付がカレンダーの範囲（２０９９年１２月まで）を過ぎています。");
    frmSchedule& w = load();
    EXPECT_EQ(dialogs_.pending(), 0u);
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(caption(w.fraMonth[i]), "");
        EXPECT_EQ(w.sstMonth[i]->text(4, 3), "");
    }
    // The words stay on the page once the box is gone.
    EXPECT_TRUE(w.lblPastEnd->isVisible());
    EXPECT_EQ(w.lblPastEnd->text().toStdString(), "今日の日付がカレンダーの範囲（２０９９年１２月まで）を過ぎています。");
    click(0, 4, 3, Qt::LeftButton);
    click(1, 4, 3, Qt::RightButton);
    mouseDrag(2, 2, 1, 5, 4);
    w.sstMonth[3]->setFocus(Qt::TabFocusReason);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Menu);
    EXPECT_TRUE(specialDays().empty());
    EXPECT_TRUE(w.isEnabled());

    // Handed to the pattern editor and back, the months are coloured again: none.
    QTableWidget* list = w.sstDayPattern->table();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(list->model()->index(1, 1)).center());
    QTest::mouseClick(w.cmdEdit, Qt::LeftButton);
    ASSERT_EQ(edited_.size(), 1u);
    calendar::returnFromPatternEditor();
    EXPECT_TRUE(w.isEnabled());
    EXPECT_EQ(caption(w.fraMonth[0]), "");
}

class RulesAtTheEnd : public Document {
protected:
    // Confirms a rule of pattern 9 with the mouse; the rows the list showed.
    int confirm(int mode, const std::string& date) {
        int shown = -1;
        frmYear::setModalRunnerForTesting([&](frmYear& w) {
            shown = 0;
            while (shown < w.sstYear->maxRows() && !w.sstYear->text(1, shown + 1).empty()) ++shown;
            w.show();
            QTest::mouseClick(w.cmdYes, Qt::LeftButton);
        });
        frmYear list;
        list.mfnfShowForm(9, mode, date);
        return shown;
    }
};

TEST_F(RulesAtTheEnd, ARuleWalksNoFurtherThanDecember2099) {
    struct Case {
        runtime::DateTime today;
        int mode;
        const char* anchor;
        int rows;
        YearRow last;
    };
    const Case cases[] = {
        {{2091, 6, 1, 9, 0, 0}, 1, "2091/6/8", 108, {2099, 12, 11, 9, "毎月第２金曜日"}},
        {{2091, 6, 1, 9, 0, 0}, 2, "2091/1/30", 99, {2099, 12, 30, 9, "毎月３０日"}},
        {{2091, 6, 1, 9, 0, 0}, 3, "2092/2/29", 2, {2096, 2, 29, 9, "毎年２月２９日"}},
        {{2099, 12, 31, 9, 0, 0}, 2, "2099/12/31", 7, {2099, 12, 31, 9, "毎月３１日"}},
        {{2099, 12, 31, 9, 0, 0}, 3, "2099/3/1", 1, {2099, 3, 1, 9, "毎年３月１日"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor);
        clock_.set(c.today);
        exec("DELETE FROM tblYear");
        EXPECT_EQ(confirm(c.mode, c.anchor), c.rows);
        const auto rows = specialDays();
        ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows));
        EXPECT_EQ(rows.back(), c.last);
    }
}

}  // namespace
