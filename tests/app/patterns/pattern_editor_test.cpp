// The day-pattern editor driven through its controls on a new document.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QTableWidget>
#include <QTest>

#include <cmath>

#include "core/timechart.h"
#include "core/uc_numeric.h"
#include "forms/services.h"
#include "patterns/frm_pattern.h"
#include "patterns/links.h"
#include "patterns_fixture.h"
#include "wizard/pages.h"

namespace {

using patterntest::hm;
using Steps = std::vector<patterns::DayStep>;

// Holds at most one editor at a time in ed_ and frees it in TearDown. open() overwrites ed_
// without freeing it, so a test that opens a second editor deletes the first itself. A test whose
// editor ends itself sets ed_ to nullptr so TearDown does not delete it again.
class Editor : public patterntest::Document {
protected:
    void TearDown() override {
        delete ed_;
        // Clears the print hook so that a lambda which captured a test's local vector is never
        // called after that test ends.
        patterns::setPrintEntry({});
        Document::TearDown();
    }
    // Builds an editor on the pattern number as the program would. For numbers outside 1 to 20 the
    // editor unloads itself during this call, as the range test checks.
    frmPattern& open(int pattern) {
        ed_ = new frmPattern;
        ed_->msbShowForm(pattern);
        return *ed_;
    }
    // Splits minutes into the start fields (index 0) and the end fields (index 1): 17:30 = 1050
    // gives hour 17 and minute 30, and 1440 gives hour 24 and minute 0. Each hour is set before
    // its minute, because hour 24 forces the end minute to 0 and locks it.
    void setRange(int start, int end) {
        ed_->unmHour(0)->SetValue(start / 60);
        ed_->unmMinute(0)->SetValue(start % 60);
        ed_->unmHour(1)->SetValue(end / 60);
        ed_->unmMinute(1)->SetValue(end % 60);
    }
    // Picks the channel in the message grid at column 1, row channel + 1, so channel 0 is row 1,
    // the stopped row. It then presses 登録 as a click would.
    void set(int start, int end, int channel) {
        setRange(start, end);
        ed_->sstMessage()->setActiveCell(1, channel + 1);
        ed_->cmdSet_Click();
    }
    // Reads the step grid by column and row: columns 2, 3 and 4 hold start, end and channel, and
    // row 1 is the first range of the day.
    std::string cell(int col, int row) const { return ed_->sstDayStep()->text(col, row); }
    // The chart point of a minute on the upright chart.
    double yOf(int minute) const {
        // Maps a minute onto the chart's vertical axis: half a label height down, then the 1440
        // minutes spread over the height less one label height. With height 1500 and label height
        // 60, minute 720 lands at 720 * 1440 / 1440 + 30 = 750.
        const auto& m = ed_->chartMetrics();
        return minute * (m.height - m.labelHeight) / 1440 + m.labelHeight / 2;
    }

    frmPattern* ed_ = nullptr;
};

// Each case is one kind of pattern: 3 a weekday pattern, 8 the holiday pattern and 12 a
// special-day pattern. The flags say which selector row, check box, name box and buttons its
// editor shows.
TEST_F(Editor, OpensEachKindOfPatternWithItsOwnControls) {
    struct Case {
        int pattern;
        bool weekdays, holiday, special, back, ok;
        const char* caption;
    };
    // Marks holidays as in use in the settings row, so opening pattern 8 asks no holiday question
    // and needs no scripted answer.
    exec("UPDATE tblSyukujitu SET fldSyukujitu = 8 WHERE fldDay = 0");
    for (const Case& c : {Case{3, true, false, false, true, false, "曜日スケジュールの編集"},
                          Case{8, false, true, false, true, false, "祝日スケジュールの編集"},
                          Case{12, false, false, true, false, true, "特定日スケジュールの編集"}}) {
        SCOPED_TRACE(c.pattern);
        frmPattern& ed = open(c.pattern);
        EXPECT_EQ(ed.currentPattern(), c.pattern);
        EXPECT_EQ(!ed.optPattern(1)->isHidden(), c.weekdays);
        EXPECT_EQ(!ed.optPattern(8)->isHidden(), c.holiday);
        EXPECT_EQ(!ed.optPattern(9)->isHidden(), c.special);
        EXPECT_EQ(!ed.chkSyukujitu()->isHidden(), c.holiday);
        EXPECT_EQ(!ed.txtComment()->isHidden(), c.special);
        EXPECT_EQ(!ed.cmdBack()->isHidden(), c.back);
        EXPECT_EQ(!ed.cmdOk()->isHidden(), c.ok);
        EXPECT_EQ(ed.windowTitle().toStdString(), c.caption);
        // The selector button of the opened pattern is the one switched on.
        EXPECT_TRUE(ed.optPattern(c.pattern)->value());
        // Freed here and set to nullptr, so the next open and TearDown never touch the old editor.
        delete ed_;
        ed_ = nullptr;
    }
}

// The raised frame round the editing area runs through no control: each one shown lies
// wholly inside it or wholly outside (the message column, its hint and the legend).
TEST_F(Editor, TheEditingFrameCrossesNoControl) {
    // Patterns 1, 8 and 9 give the three layouts of the editing area. Only 8 asks about holidays,
    // and the answer here is No.
    for (int n : {1, 8, 9}) {
        SCOPED_TRACE(n);
        if (n == 8) dialogs_.expect("祝日を使用しますか？", forms::vbNo);
        // Frees the previous pass's editor. On the first pass ed_ is nullptr and the delete does
        // nothing.
        delete ed_;
        frmPattern& ed = open(n);
        ed.show();
        const QRect frame = ed.editFrame();
        // The frame is compared with the direct children of the 登録 button's parent through their
        // geometry, that is, in that parent's coordinates.
        QWidget* client = ed.cmdSet()->parentWidget();
        int inside = 0;
        for (QWidget* w : client->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
            if (!w->isVisible()) continue;
            const QRect g = w->geometry();
            // Shrinking the frame by one pixel on each side means a control that touches the
            // frame's own line counts as crossing it, not as lying inside.
            const bool within = frame.adjusted(1, 1, -1, -1).contains(g);
            inside += within;
            EXPECT_TRUE(within || !frame.intersects(g)) << w->metaObject()->className() << " "
                                                        << w->property("text").toString().toStdString();
        }
        // Counting the controls inside keeps the test from passing on a frame that encloses
        // nothing.
        EXPECT_GE(inside, 8);  // the chart, the step grid, the time fields and their labels
    }
}

// A fresh document has no steps for pattern 1. The grid shows one 0:00-24:00 stopped row and an
// empty second row, and both the label text and its tag show all 24 steps free.
TEST_F(Editor, AnEmptyPatternShowsOneStoppedRowAndTwentyFourFreeSteps) {
    frmPattern& ed = open(1);
    EXPECT_EQ(cell(2, 1), " 0:00");
    EXPECT_EQ(cell(3, 1), "24:00");
    EXPECT_EQ(cell(4, 1), "停止");
    EXPECT_EQ(cell(2, 2), "");
    EXPECT_EQ(ed.lblStepRemain()->text().toStdString(), "24");
    EXPECT_EQ(ed.lblStepRemainTag(), "24");
}

// 0 and 21 lie just outside 1 to 20 and 25 lies well beyond. Each beeps once, giving three beeps.
TEST_F(Editor, PatternNumbersOutsideOneToTwentyBeepAndClose) {
    for (int n : {0, 21, 25}) {
        frmPattern& ed = open(n);
        EXPECT_TRUE(ed.isUnloaded()) << n;
        ed_ = nullptr;  // it ends itself
        // Runs pending events so the editor's own closing completes before the next pass opens
        // another one.
        forms::doEvents();
    }
    EXPECT_EQ(forms::beepCount(), 3);
}

// Steps are stored as (start minute, channel), and each lasts until the next; channel 0 ends a
// range. So 9:00-17:00 on channel 1 stores two steps and leaves 24 - 2 = 22.
TEST_F(Editor, SettingRangesRewritesTheStepsAndMovesTheFieldsOn) {
    frmPattern& ed = open(2);
    set(hm(9, 0), hm(17, 0), 1);
    EXPECT_EQ(steps(2), (Steps{{hm(9, 0), 1}, {hm(17, 0), 0}}));
    EXPECT_EQ(ed.lblStepRemain()->text().toStdString(), "22");
    EXPECT_EQ(gfChanged, vbTrue);
    // After a set, the start fields move on to the end just used, ready for the next range.
    EXPECT_EQ(ed.unmHour(0)->Value(), 17);
    EXPECT_EQ(cell(2, 2), " 9:00");
    // The new range is row 2, because row 1 holds the stopped 0:00-9:00.
    EXPECT_EQ(cell(4, 2), " 1");
    set(hm(12, 0), hm(13, 0), 2);
    // A range inside another splits it: 12:00-13:00 on channel 2 inserts two steps, and the 13:00
    // step returns to channel 1.
    EXPECT_EQ(steps(2), (Steps{{hm(9, 0), 1}, {hm(12, 0), 2}, {hm(13, 0), 1}, {hm(17, 0), 0}}));
    // Replacing the chosen row 12:00-13:00.
    ed.sstDayStep_Click(1, 3);
    // Choosing grid row 3, the 12:00-13:00 range, loads its times into the fields and its channel
    // 2 into the message grid at row 3.
    EXPECT_EQ(ed.lblStepNo()->text().toStdString(), "3");
    EXPECT_EQ(ed.unmHour(0)->Value(), 12);
    EXPECT_EQ(ed.sstMessage()->activeRow(), 3);
    set(hm(15, 0), hm(16, 0), 2);
    // Setting while a row is chosen replaces that row. 12:00-13:00 drops back to stopped (channel
    // 0), not to the surrounding channel 1, and 15:00-16:00 on channel 2 splits the later range.
    EXPECT_EQ(steps(2), (Steps{{hm(9, 0), 1}, {hm(12, 0), 0}, {hm(13, 0), 1}, {hm(15, 0), 2}, {hm(16, 0), 1}, {hm(17, 0), 0}}));
    set(0, 1440, 0);
    // The whole day on channel 0 clears every step.
    EXPECT_TRUE(steps(2).empty());
    EXPECT_EQ(ed.lblStepRemain()->text().toStdString(), "24");
    // Once the whole day is cleared, the fields go back to zero.
    EXPECT_EQ(ed.unmHour(0)->Value() + ed.unmMinute(0)->Value() + ed.unmHour(1)->Value(), 0);
}

// Twenty-four steps fill the pattern. Step i starts at 1:00 plus i half hours, on channel 1 or 2
// in turn, so step 3 is 2:30 on channel 2 and the last step is 12:30.
TEST_F(Editor, RefusesAnEndNotAfterTheStartAndAnEditBeyondTwentyFourSteps) {
    Steps full;
    for (int i = 0; i < 24; ++i) full.push_back({hm(1 + i / 2, (i % 2) * 30), i % 2 + 1});
    addSteps(3, full);
    frmPattern& ed = open(3);
    // With no steps left, the remaining count is drawn in colour 255.
    EXPECT_EQ(ed.lblStepRemain()->property("foreColor").toLongLong(), 255);
    // 10:00-10:00 has an end that is not after its start, so it is refused with this message.
    dialogs_.expect("終了時刻が不正です。");
    set(hm(10, 0), hm(10, 0), 1);
    // 20:00-21:00 on channel 3 would add two steps to a full pattern, so it is refused.
    dialogs_.expect("残り登録数がないので、登録できません。");
    set(hm(20, 0), hm(21, 0), 3);
    EXPECT_EQ(steps(3), full);
    // Neither refusal marks the document as changed.
    EXPECT_EQ(gfChanged, vbFalse);
    // Moving a step keeps the count at 24 and is accepted.
    set(hm(0, 30), hm(1, 0), 1);
    // 0:30-1:00 on channel 1 runs into the 1:00 step that already starts channel 1. The stored
    // steps still number 24, so the edit is accepted.
    EXPECT_EQ(steps(3).size(), 24u);
    // Zero pending means both scripted messages above were used.
    EXPECT_EQ(dialogs_.pending(), 0u);
}

// With no row chosen in the message grid there is no channel, so the set beeps once and stores
// nothing.
TEST_F(Editor, SetWithNoChannelChosenWritesNothing) {
    frmPattern& ed = open(1);
    setRange(hm(9, 0), hm(10, 0));
    ed.sstMessage()->clearSelection();
    ed.cmdSet_Click();
    EXPECT_TRUE(steps(1).empty());
    EXPECT_EQ(forms::beepCount(), 1);
}

// Nineteen steps at 1:00 to 19:00 leave 5 free, still in the normal button text colour. A further
// range adds two steps and leaves 3, which is drawn in colour 255.
TEST_F(Editor, RemainingStepsTurnRedAtFour) {
    Steps s;
    for (int i = 0; i < 19; ++i) s.push_back({hm(i + 1, 0), i % 2 + 1});
    addSteps(1, s);
    frmPattern& ed = open(1);
    EXPECT_EQ(ed.lblStepRemain()->text().toStdString(), "5");
    EXPECT_EQ(ed.lblStepRemain()->property("foreColor").toLongLong(), forms::vbButtonText);
    set(hm(21, 0), hm(22, 0), 3);
    EXPECT_EQ(ed.lblStepRemain()->text().toStdString(), "3");
    EXPECT_EQ(ed.lblStepRemain()->property("foreColor").toLongLong(), 255);
}

// Chart positions round down to ten minutes: a press at 9:07 sets the start to 9:00, and a drag to
// 17:23 sets the end to 17:20. The range shape shows only while the range is not empty.
TEST_F(Editor, ChartPressesAndDragsFillTheTimeFieldsInTenMinuteSteps) {
    frmPattern& ed = open(1);
    ed.picTimeChart_MouseDown(forms::vbLeftButton, 0, yOf(hm(9, 7)));
    EXPECT_EQ(ed.unmHour(0)->Value() * 60 + ed.unmMinute(0)->Value(), hm(9, 0));
    EXPECT_TRUE(ed.shpTimeSet()->isHidden());
    ed.picTimeChart_MouseMove(forms::vbLeftButton, 0, yOf(hm(17, 23)));
    EXPECT_EQ(ed.unmHour(1)->Value() * 60 + ed.unmMinute(1)->Value(), hm(17, 20));
    EXPECT_FALSE(ed.shpTimeSet()->isHidden());
    EXPECT_EQ(ed.picTimeTag(), "17:20");
    // Dragging the end above the start leaves an empty range.
    ed.picTimeChart_MouseMove(forms::vbLeftButton, 0, yOf(hm(8, 0)));
    // An end dragged above the start is pulled back to the start, 9:00. This gives an empty range
    // and hides the shape.
    EXPECT_EQ(ed.unmHour(1)->Value(), 9);
    EXPECT_TRUE(ed.shpTimeSet()->isHidden());
    ed.picTimeChart_MouseMove(forms::vbLeftButton, 0, yOf(hm(17, 0)));
    ed.picTimeChart_MouseUp(forms::vbLeftButton, 0, yOf(hm(17, 0)));
    // Releasing the button hides the time box.
    EXPECT_TRUE(ed.picTime()->isHidden());
    // Grabbing the edges of the shown range, or starting anew.
    ed.picTimeChart_MouseDown(forms::vbLeftButton, 0, yOf(hm(9, 5)));
    // 9:05 lies on the start edge of the shown 9:00-17:00 range, so the press grabs that edge
    // (mode 1) instead of starting a new range.
    EXPECT_EQ(ed.dragMode(), 1);
    ed.picTimeChart_MouseMove(forms::vbLeftButton, 0, yOf(hm(18, 0)));
    // Dragging the start past the 17:00 end stops it there, leaving 17:00-17:00.
    EXPECT_EQ(ed.unmHour(0)->Value(), 17);  // the start stops at the end
    ed.picTimeChart_MouseDown(forms::vbLeftButton, 0, yOf(hm(17, 5)));
    EXPECT_EQ(ed.dragMode(), 0);  // an empty range shows no edges to grab
    // A press away from any edge starts a new range at 12:00.
    ed.picTimeChart_MouseDown(forms::vbLeftButton, 0, yOf(hm(12, 0)));
    EXPECT_EQ(ed.dragMode(), 0);
    EXPECT_EQ(ed.unmHour(0)->Value(), 12);
    // Below the last line: 23:00 twice, and dragging changes nothing.
    ed.picTimeChart_MouseDown(forms::vbLeftButton, 0, 99999);
    // A y far below the chart gives mode 3 and sets both hour fields to 23. Moves in this mode
    // leave the fields as they are.
    EXPECT_EQ(ed.dragMode(), 3);
    ed.picTimeChart_MouseMove(forms::vbLeftButton, 0, yOf(hm(5, 0)));
    EXPECT_EQ(ed.unmHour(0)->Value(), 23);
    EXPECT_EQ(ed.unmHour(1)->Value(), 23);
}

// Real mouse events, sent through Qt to the pixel where the chart draws each minute's line, must
// reach the same marks as the handlers called directly in the test above.
TEST_F(Editor, APressWithTheMouseTakesTheMarkUnderThePointer) {
    frmPattern& ed = open(1);
    ed.show();
    forms::PictureBox* chart = ed.picTimeChart();
    // The pixel on which the chart draws the line of a minute.
    const auto pixelOf = [&](int minute) {
        // gsbGetChartScale gives the minute's line in twips. At 15 twips per pixel, rounded to the
        // nearest pixel, a Top of 1507 becomes floor(100.47 + 0.5) = 100. The x is a third of the
        // chart's width.
        FrameRect r;
        gsbGetChartScale(*chart, static_cast<std::int16_t>(minute), r);
        return QPoint(chart->width() / 3, static_cast<int>(std::floor(r.Top / 15.0 + 0.5)));
    };
    struct Case {
        int pressedAt, start;
    };
    // A press between marks takes the ten-minute mark at or before it, so 9:07 gives 9:00, while
    // 12:30 and 0:00 stay as they are.
    for (const Case& c : {Case{hm(9, 0), hm(9, 0)}, Case{hm(9, 7), hm(9, 0)}, Case{hm(20, 0), hm(20, 0)},
                          Case{hm(0, 0), 0}, Case{hm(12, 30), hm(12, 30)}}) {
        SCOPED_TRACE(c.pressedAt);
        QTest::mouseClick(chart, Qt::LeftButton, {}, pixelOf(c.pressedAt));
        EXPECT_EQ(ed.unmHour(0)->Value() * 60 + ed.unmMinute(0)->Value(), c.start);
    }
    // A drag shows the range from the pressed mark to the mark under the pointer.
    QTest::mousePress(chart, Qt::LeftButton, {}, pixelOf(hm(8, 0)));
    // A move built by hand carries the held left button in its button state, which the chart needs
    // in order to treat the move as a drag.
    QMouseEvent move(QEvent::MouseMove, pixelOf(hm(17, 23)), chart->mapToGlobal(pixelOf(hm(17, 23))), Qt::NoButton,
                     Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(chart, &move);
    QTest::mouseRelease(chart, Qt::LeftButton, {}, pixelOf(hm(17, 23)));
    EXPECT_EQ(ed.unmHour(0)->Value() * 60 + ed.unmMinute(0)->Value(), hm(8, 0));
    EXPECT_EQ(ed.unmHour(1)->Value() * 60 + ed.unmMinute(1)->Value(), hm(17, 20));
}

// With steps 9:00 ch1, 12:00 ch2 and 13:00 ch1, the 12:00 line is the border between rows 2 and 3.
// The double click picks row 2, 9:00-12:00 on channel 1, which is message row 2. The sequence
// down, up, double click, up follows the event order of a double click.
TEST_F(Editor, DoubleClickOnTheChartChoosesTheEarlierRowOnABorder) {
    addSteps(1, {{hm(9, 0), 1}, {hm(12, 0), 2}, {hm(13, 0), 1}});
    frmPattern& ed = open(1);
    ed.picTimeChart_MouseDown(forms::vbLeftButton, 0, yOf(hm(12, 0)));
    ed.picTimeChart_MouseUp(forms::vbLeftButton, 0, yOf(hm(12, 0)));
    ed.picTimeChart_DblClick();
    ed.picTimeChart_MouseUp(forms::vbLeftButton, 0, yOf(hm(12, 0)));
    EXPECT_EQ(ed.lblStepNo()->text().toStdString(), "2");
    EXPECT_EQ(ed.sstDayStep()->operationMode(), forms::Grid::OperationMode::SingleSelect);
    EXPECT_EQ(ed.unmHour(0)->Value(), 9);
    EXPECT_EQ(ed.unmHour(1)->Value(), 12);
    EXPECT_EQ(ed.sstMessage()->activeRow(), 2);
}

// The arrows in the step grid choose the range they move to, as a click does: the time
// fields and the channel show it, and 登録 replaces it. The keyboard stays in the grid.
TEST_F(Editor, TheArrowsChooseARangeOfTheStepGrid) {
    // These steps give row 1 0:00-9:00 stopped, row 2 9:00-12:00 on channel 1, row 3 12:00-13:00
    // on channel 2, row 4 13:00-17:00 on channel 1, row 5 17:00-24:00 stopped, and an empty row 6.
    addSteps(2, {{hm(9, 0), 1}, {hm(12, 0), 2}, {hm(13, 0), 1}, {hm(17, 0), 0}});
    frmPattern& ed = open(2);
    ed.show();
    ed.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ed));
    QTableWidget* steps = ed.sstDayStep()->table();
    // Model index (1, 1) is the grid's second row, shown as step 2.
    QTest::mouseClick(steps->viewport(), Qt::LeftButton, {}, steps->visualRect(steps->model()->index(1, 1)).center());
    ASSERT_EQ(ed.lblStepNo()->text().toStdString(), "2");
    ASSERT_TRUE(ed.unmHour(0)->isAncestorOf(QApplication::focusWidget())) << "a click hands on to the start hour";
    // Shift+Tab takes the focus back from the start hour to the step grid, where the keys below
    // must arrive.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
    ASSERT_EQ(QApplication::focusWidget(), steps);

    struct Case {
        Qt::Key key;
        const char* stepNo;
        int startHour, endHour, messageRow;  // the fields as the chosen range shows them
    };
    const Case cases[] = {
        {Qt::Key_Down, "3", 12, 13, 3},  // 12:00-13:00 on channel 2
        {Qt::Key_Down, "4", 13, 17, 2},
        {Qt::Key_Down, "5", 17, 24, 1},  // 17:00-24:00 stopped
        {Qt::Key_Down, "0", 17, 24, 1},  // an empty row chooses nothing and keeps the fields
        {Qt::Key_PageUp, "1", 0, 9, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stepNo);
        QTest::keyClick(QApplication::focusWidget(), c.key);
        EXPECT_EQ(ed.lblStepNo()->text().toStdString(), c.stepNo);
        EXPECT_EQ(ed.unmHour(0)->Value(), c.startHour);
        EXPECT_EQ(ed.unmHour(1)->Value(), c.endHour);
        EXPECT_EQ(ed.sstMessage()->activeRow(), c.messageRow);
        // An empty row leaves the grid read-only, while a range row leaves it in single selection.
        EXPECT_EQ(ed.sstDayStep()->operationMode(), *c.stepNo == '0' ? forms::Grid::OperationMode::ReadOnly
                                                                       : forms::Grid::OperationMode::SingleSelect);
        EXPECT_EQ(QApplication::focusWidget(), steps);
    }
}

// Hour 24 forces the end minute to 0 and locks it, dropping the 30 set first. Going back to 23
// unlocks the minute.
TEST_F(Editor, EndHourTwentyFourFixesTheEndMinute) {
    frmPattern& ed = open(1);
    ed.unmMinute(1)->SetValue(30);
    ed.unmHour(1)->SetValue(24);
    EXPECT_EQ(ed.unmMinute(1)->Value(), 0);
    EXPECT_FALSE(ed.unmMinute(1)->Enabled());
    ed.unmHour(1)->SetValue(23);
    EXPECT_TRUE(ed.unmMinute(1)->Enabled());
}

// Form_KeyPress with 13, the Enter key code, must consume the key by setting it to 0 and move the
// focus on.
TEST_F(Editor, EnterMovesTheFocusThroughTheTimeFields) {
    frmPattern& ed = open(1);
    // The editor is made the active window so that setFocus below shows up in
    // QApplication::focusWidget.
    ed.activateWindow();
    QApplication::setActiveWindow(&ed);
    const auto enterFrom = [&](QWidget* from) {
        from->setFocus();
        int key = 13;
        ed.Form_KeyPress(key);
        EXPECT_EQ(key, 0);
        return QApplication::focusWidget();
    };
    ed.unmHour(1)->SetValue(23);
    EXPECT_TRUE(ed.unmMinute(1)->isAncestorOf(enterFrom(ed.unmHour(1)->textBox())));
    // With hour 24 the end minute is disabled, so Enter skips it and lands on the message grid or
    // a control inside it.
    ed.unmHour(1)->SetValue(24);
    QWidget* next = enterFrom(ed.unmHour(1)->textBox());
    EXPECT_TRUE(next == ed.sstMessage() || ed.sstMessage()->isAncestorOf(next));
}

// Only column 2 of a channel row opens the name box; column 3 and the stop row, row 1, do not.
TEST_F(Editor, RenamesAChannelInPlace) {
    frmPattern& ed = open(1);
    ed.sstMessage_DblClick(3, 3);  // column 3 starts nothing
    ed.sstMessage_DblClick(2, 1);  // neither does the stop row
    EXPECT_TRUE(ed.txtMsgName()->isHidden());
    ed.sstMessage_DblClick(2, 3);
    EXPECT_FALSE(ed.txtMsgName()->isHidden());
    // Losing the focus with the text unchanged writes nothing and leaves the document unchanged.
    ed.txtMsgName_LostFocus();  // unchanged: nothing written
    EXPECT_EQ(gfChanged, vbFalse);
    ed.sstMessage_DblClick(2, 3);
    // A name longer than 20 bytes is cut as it is set, with one beep. The ten full-width
    // characters kept fill the 20 bytes at two bytes each.
    ed.txtMsgName()->setText(QString::fromUtf8("営業時間外のご案内です。お問い合わせ  "));
    EXPECT_EQ(forms::beepCount(), 1);  // cut to 20 bytes
    ed.txtMsgName_LostFocus();
    // Row 3 of the message grid is channel 2, so the name lands in the tblMessage row where fldCh
    // is 2.
    EXPECT_EQ(textOf("SELECT fldComment FROM tblMessage WHERE fldCh = 2"), "営業時間外のご案内で");
    EXPECT_EQ(ed.sstMessage()->text(2, 3), "営業時間外のご案内で");
    EXPECT_EQ(gfChanged, vbTrue);
}

// F2 renames the channel of the chosen row, as a double click on its name does, whichever
// of its cells has the cursor; the "停止" row has no name to rename.
TEST_F(Editor, F2RenamesTheChosenChannel) {
    frmPattern& ed = open(1);
    ed.show();
    ed.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&ed));
    // Tab focus puts the cursor on row 2, channel 1. Up then moves it to row 1, the stop row,
    // where F2 does nothing.
    ed.sstMessage()->setFocus(Qt::TabFocusReason);
    ASSERT_EQ(ed.sstMessage()->activeRow(), 2);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_F2);
    EXPECT_TRUE(ed.txtMsgName()->isHidden()) << "the stop row";
    // Two Downs reach row 3, channel 2, and End moves to its last cell. F2 still opens the name
    // box there and gives it the focus.
    for (Qt::Key k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_End, Qt::Key_F2}) QTest::keyClick(QApplication::focusWidget(), k);
    ASSERT_TRUE(ed.txtMsgName()->isVisible());
    ASSERT_EQ(QApplication::focusWidget(), ed.txtMsgName());
    QTest::keyClicks(ed.txtMsgName(), "Night");
    // Return commits the typed name and closes the box.
    QTest::keyClick(ed.txtMsgName(), Qt::Key_Return);
    EXPECT_TRUE(ed.txtMsgName()->isHidden());
    EXPECT_EQ(textOf("SELECT fldComment FROM tblMessage WHERE fldCh = 2"), "Night");
    EXPECT_EQ(ed.sstMessage()->text(2, 3), "Night");
}

// Brand mode shows the answer-recording grid. Its row 0 switches every channel: off when any
// channel is on, and on for all nine when none is. Row 1 beeps, and row n toggles channel n - 1.
TEST_F(Editor, AnswerModesSwitchPerChannelAndAllAtOnce) {
    gfBrandMode = vbTrue;
    exec("UPDATE tblMessage SET fldAnsRec = True WHERE fldCh IN (2, 5)");
    frmPattern& ed = open(1);
    EXPECT_TRUE(ed.mnuMsgAnsRec()->isChecked());  // no note while loading
    EXPECT_FALSE(ed.sstAnsRec()->isHidden());
    ed.sstAnsRec_Click(1, 0);
    EXPECT_EQ(intOf("SELECT Count(*) FROM tblMessage WHERE fldCh <= 9 And fldAnsRec <> 0"), 0);
    EXPECT_TRUE(ed.lblAnsRec()->isHidden());
    ed.sstAnsRec_Click(1, 0);
    EXPECT_EQ(intOf("SELECT Count(*) FROM tblMessage WHERE fldCh <= 9 And fldAnsRec <> 0"), 9);
    ed.sstAnsRec_Click(1, 1);
    EXPECT_EQ(forms::beepCount(), 1);
    // Row 4 is channel 3, which is switched off alone.
    ed.sstAnsRec_Click(1, 4);
    EXPECT_EQ(intOf("SELECT fldAnsRec FROM tblMessage WHERE fldCh = 3"), 0);
    // With eight channels on, row 0 switches them all off again.
    ed.sstAnsRec_Click(1, 0);
    gfChanged = vbFalse;
    // Unchecking with no recording channel writes nothing, yet hides the grid.
    ed.mnuMsgAnsRec_Click();
    EXPECT_EQ(gfChanged, vbFalse);
    EXPECT_TRUE(ed.sstAnsRec()->isHidden());
    // Switching the feature back on with no recording channel shows this notice and shows the grid
    // again.
    dialogs_.expect("応答録音機能を使用するには");
    ed.mnuMsgAnsRec_Click();
    EXPECT_FALSE(ed.sstAnsRec()->isHidden());
}

// With no settings row (fldDay 0), the holiday editor creates one when the answer is No. Holidays
// and substitute holidays are both stored as 255, the off value, and the editor is locked.
TEST_F(Editor, HolidayPatternAsksToUseHolidaysAndNoLocksTheEditor) {
    exec("DELETE FROM tblSyukujitu WHERE fldDay = 0");
    exec("UPDATE tblSyukujitu SET fldSyukujitu = 8");
    dialogs_.expect("祝日を使用しますか？", forms::vbNo);
    frmPattern& ed = open(8);
    EXPECT_EQ(intOf("SELECT fldSyukujitu FROM tblSyukujitu WHERE fldDay = 0"), 255);
    EXPECT_EQ(intOf("SELECT fldMonday FROM tblSyukujitu WHERE fldDay = 0"), 255);
    EXPECT_EQ(textOf("SELECT fldComment FROM tblSyukujitu WHERE fldDay = 0"), "登録値保持用");
    EXPECT_FALSE(ed.chkSyukujitu()->isChecked());
    EXPECT_FALSE(ed.cmdSet()->isEnabled());
    EXPECT_FALSE(ed.cmdSyukujitu()->isEnabled());
    // Ticking it asks nothing and enables editing.
    ed.chkSyukujitu()->setValue(forms::vbChecked);
    // Ticking the box writes the pattern number 8 into fldSyukujitu, the on value, without asking
    // anything.
    EXPECT_EQ(intOf("SELECT fldSyukujitu FROM tblSyukujitu WHERE fldDay = 0"), 8);
    EXPECT_TRUE(ed.cmdSet()->isEnabled());
}

// fldSyukujitu 255 with fldMonday 8 means holidays are off but substitute holidays were kept on.
// Answering Yes turns holidays on, and the substitute box shows fldMonday's 8 as ticked.
TEST_F(Editor, HolidaySwitchesWriteTheSettingsRow) {
    exec("UPDATE tblSyukujitu SET fldSyukujitu = 255, fldMonday = 8 WHERE fldDay = 0");
    dialogs_.expect("祝日を使用しますか？", forms::vbYes);
    frmPattern& ed = open(8);
    EXPECT_TRUE(ed.chkFurikae()->isChecked());
    EXPECT_EQ(intOf("SELECT fldSyukujitu FROM tblSyukujitu WHERE fldDay = 0"), 8);
    gfChanged = vbFalse;
    // Answering No to the stop question puts the tick back and writes nothing.
    dialogs_.expect("祝日の使用を停止しますか？", forms::vbNo);
    ed.chkSyukujitu()->setValue(forms::vbUnchecked);
    EXPECT_TRUE(ed.chkSyukujitu()->isChecked());
    EXPECT_EQ(gfChanged, vbFalse);
    dialogs_.expect("祝日の使用を停止しますか？", forms::vbYes);
    ed.chkSyukujitu()->setValue(forms::vbUnchecked);
    // Stopping holidays leaves fldMonday as it was.
    EXPECT_EQ(intOf("SELECT fldSyukujitu FROM tblSyukujitu WHERE fldDay = 0"), 255);
    EXPECT_EQ(intOf("SELECT fldMonday FROM tblSyukujitu WHERE fldDay = 0"), 8);
    EXPECT_FALSE(ed.cmdSyukujitu()->isEnabled());
    EXPECT_EQ(gfChanged, vbTrue);
    // Substitute holidays: ticking also switches holidays on; unticking only itself.
    ed.chkFurikae()->setValue(forms::vbUnchecked);
    // Unticking substitute holidays while holidays are already off asks nothing and writes 255 to
    // fldMonday only.
    EXPECT_EQ(intOf("SELECT fldMonday FROM tblSyukujitu WHERE fldDay = 0"), 255);
    ed.chkFurikae()->setValue(forms::vbChecked);
    EXPECT_EQ(intOf("SELECT fldMonday FROM tblSyukujitu WHERE fldDay = 0"), 8);
    EXPECT_EQ(intOf("SELECT fldSyukujitu FROM tblSyukujitu WHERE fldDay = 0"), 8);
}

// Pattern 11 is given a special-day use; pattern 2 is not.
TEST_F(Editor, ClearingAPatternAsksAndKeepsOrEmptiesItsName) {
    addSteps(2, {{hm(9, 0), 1}});
    addSteps(11, {{hm(9, 0), 1}});
    exec("UPDATE tblDayPattern SET fldName = 'Sale' WHERE fldNo IN (2, 11)");
    exec("INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern) VALUES (2027, 5, 1, 11)");
    frmPattern& ed = open(2);
    // A weekday pattern is cleared after one question and keeps its name.
    dialogs_.expect("を削除してもよろしいですか？", forms::vbYes);
    ed.cmdDel_Click();
    EXPECT_TRUE(steps(2).empty());
    EXPECT_EQ(textOf("SELECT fldName FROM tblDayPattern WHERE fldNo = 2"), "Sale");
    // With no steps left, the delete beeps and asks nothing.
    ed.cmdDel_Click();  // nothing left to clear
    EXPECT_EQ(forms::beepCount(), 1);
    delete ed_;
    ed_ = nullptr;
    frmPattern& sp = open(11);
    // A pattern in use on a special day asks a different question. No keeps its step; Yes clears
    // the steps and also empties the name.
    dialogs_.expect("は特定日で使用されています。", forms::vbNo);
    sp.cmdDel_Click();
    EXPECT_EQ(steps(11).size(), 1u);
    dialogs_.expect("は特定日で使用されています。", forms::vbYes);
    sp.cmdDel_Click();
    EXPECT_TRUE(steps(11).empty());
    EXPECT_EQ(textOf("SELECT fldName FROM tblDayPattern WHERE fldNo = 11"), "");
    // Leaving the name box without typing writes no name.
    sp.txtComment_LostFocus();
    EXPECT_EQ(textOf("SELECT fldName FROM tblDayPattern WHERE fldNo = 11"), "");
    // Trailing spaces are cut before the name is stored, and the selector's tool tip shows the
    // stored name.
    sp.txtComment()->setText("Winter ");
    sp.txtComment_LostFocus();
    EXPECT_EQ(textOf("SELECT fldName FROM tblDayPattern WHERE fldNo = 11"), "Winter");
    EXPECT_EQ(sp.optPattern(11)->toolTip().toStdString(), "Winter");
}

// Patterns 1 and 9, the one open, both have steps. Pattern 10 is set on a special day but has no
// steps of its own. Patterns 2 and 11 have neither and keep the plain button face.
TEST_F(Editor, SelectorColoursFollowStepsAndErrors) {
    addSteps(1, {{hm(9, 0), 1}});
    addSteps(9, {{hm(9, 0), 1}});
    exec("INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern) VALUES (2027, 5, 1, 10)");
    frmPattern& ed = open(9);
    const auto colour = [&](int n) { return ed.optPattern(n)->property("backColor").toLongLong(); };
    EXPECT_EQ(colour(1), 0xFFC0C0);
    EXPECT_EQ(colour(2), forms::vbButtonFace);
    EXPECT_EQ(colour(9), 0xC0FFC0);
    EXPECT_EQ(colour(10), 0x8080FF);
    EXPECT_EQ(colour(11), forms::vbButtonFace);
}

// Each print menu passes a mode and a pattern number to the print hook. Printing pattern 8 gives
// mode 8, the holiday list gives mode 2 with 0, special pattern 11 gives mode 9, the message list
// gives mode 0 with 0, and weekday pattern 4 gives mode 7.
TEST_F(Editor, PrintAndHelpMenusPassTheirModes) {
    std::vector<std::pair<int, int>> calls;
    patterns::setPrintEntry([&](int mode, int no) { calls.emplace_back(mode, no); });
    exec("UPDATE tblSyukujitu SET fldSyukujitu = 8 WHERE fldDay = 0");
    open(8).mnuPrintPrint_Click();
    ed_->mnuPrintSyukujitu_Click();
    // ed_ is deleted without being cleared; the next open overwrites it before TearDown runs.
    delete ed_;
    open(11).mnuPrintPrint_Click();
    ed_->mnuPrintMsg_Click();
    delete ed_;
    open(4).mnuPrintPrint_Click();
    EXPECT_EQ(calls, (std::vector<std::pair<int, int>>{{8, 8}, {2, 0}, {9, 11}, {0, 0}, {7, 4}}));
}

// Wizard form 2 shows the editor on weekday pattern 1, and form 3 shows it on holiday pattern 8.
// Form 1 builds a different page.
TEST_F(Editor, TheWizardOpensWeekdaysForFormTwoAndHolidaysForFormThree) {
    patterns::registerPages();
    exec("UPDATE tblSyukujitu SET fldSyukujitu = 8 WHERE fldDay = 0");
    for (auto [form, pattern] : {std::pair{2, 1}, std::pair{3, 8}}) {
        wizard::Page* page = wizard::makePage(form, nullptr);
        EXPECT_EQ(page->objectName().toStdString(), "frmPattern");
        page->msbShowForm(form, 1);
        EXPECT_EQ(static_cast<frmPattern*>(page)->currentPattern(), pattern);
        delete page;
    }
    wizard::Page* settings = wizard::makePage(1, nullptr);
    EXPECT_EQ(settings->objectName().toStdString(), "frmSetting");
    delete settings;
    // Unregisters the three forms so that later tests do not build these pages.
    for (int form : {1, 2, 3}) wizard::registerPage(form, {});
}

}  // namespace
