// Setting a time range on the shown pattern, the remaining-step count, clearing a
// pattern, and giving the range with the mouse on the time chart.
#include <algorithm>

#include <QFrame>
#include <QLabel>

#include "core/database.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/input_filters.h"
#include "core/list_grids.h"
#include "core/messages.h"
#include "core/patterns.h"
#include "core/strings.h"
#include "core/timechart.h"
#include "core/trap.h"
#include "core/uc_numeric.h"
#include "core/upkeep.h"
#include "dao/database.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "patterns/frm_pattern.h"
#include "runtime/numeric.h"
#include "widget_props.h"

using namespace patterns::detail;

namespace {
// Minutes in a day: 24 * 60. It is also the mark the chart reports at its right-hand end.
constexpr int kEndOfDay = 1440;
// Rounds a minute down to its ten-minute mark: 437 becomes 430.
int floorTen(int m) { return m / 10 * 10; }
}  // namespace

// ---- The Set button ----

void frmPattern::cmdSet_Click() {
    // The page is disabled while the step is written and re-enabled at the end, whatever the
    // outcome.
    setEnabled(false);
    const int start = fieldStart();
    const int end = fieldEnd();
    // Message grid row r stands for channel r - 1. With no active row, the channel comes out
    // negative.
    const int channel = sstMessage_->activeRow() - 1;
    if (end <= start) {
        gfniMsgBox(102);
    } else if (channel < 0) {
        // No channel is chosen (a chosen grid row without a range clears the choice).
        forms::beep();
    } else {
        patterns::typDayStepSet rec;
        rec.iPatternNo = pattern_;
        rec.iStart = static_cast<std::int16_t>(start);
        rec.iEnd = static_cast<std::int16_t>(end);
        rec.iMessage = static_cast<std::int16_t>(channel);
        // When the step grid is in single-select mode and its active row holds a time, that step's
        // old start, end and message go into rec. applyRange then treats the range as an edit of
        // that step.
        const int r = sstDayStep_->activeRow();
        if (r > 0 && !sstDayStep_->text(2, r).empty() &&
            sstDayStep_->operationMode() == forms::Grid::OperationMode::SingleSelect) {
            rec.iOldStart = static_cast<std::int16_t>(patterns::gridTimeToMinutes(sstDayStep_->text(2, r)));
            rec.iOldEnd = static_cast<std::int16_t>(patterns::gridTimeToMinutes(sstDayStep_->text(3, r)));
            rec.iOldMessage = static_cast<std::int16_t>(runtime::val(sstDayStep_->text(4, r)));
        }
        bool set = false;
        // A thrown error leaves set false, so the grid, chart and fields keep their state.
        core::trapped([&] { set = pfnfSetDayStepData(rec); });
        if (set) {
            psbShowDayStep(pattern_);
            gsbDrawPatternChart(*picTimeChart_, pattern_);
            psbSetStepRemain();
            core::trapped([] { gsbSetMessageUse(); });
            gsbShowMessageList(*sstMessage_, 1);
            shpTimeSet_->hide();
            // The fields move on to the next range: 08:00–09:30 becomes 09:30–09:30. An end of
            // 24:00 resets both fields to 00:00 instead.
            if (unmHour(1)->Value() == 24) {
                for (int i = 0; i < 2; ++i) unmHour(i)->SetValue(0), unmMinute(i)->SetValue(0);
            } else {
                unmHour(0)->SetValue(unmHour(1)->Value());
                unmMinute(0)->SetValue(unmMinute(1)->Value());
            }
            // "0" clears the selected step number, so the next Set adds a step rather than editing
            // one.
            setStepNo("0");
        }
    }
    setEnabled(true);
    gsbSetFocusNum(unmHour(0));
}

bool frmPattern::pfnfSetDayStepData(const patterns::typDayStepSet& rec) {
    // The remaining count comes from the tag that psbSetStepRemain keeps, so it must be current
    // before this runs.
    int remain = static_cast<int>(runtime::val(stepRemainTag_));
    std::vector<patterns::DayStep> steps = patterns::readDaySteps(rec.iPatternNo);
    const int before = static_cast<int>(steps.size());
    if (patterns::applyRange(steps, rec) == patterns::RangeEdit::MissingOldStep) {
        gsbErrorMsg("更新なのに登録がない（pfnfSetDayStepData）", true);
        return false;
    }
    // Example: remain 3 with 5 steps before and 7 after leaves 1. With 9 after it leaves -1, and
    // the message is shown before anything is written.
    remain += before - static_cast<int>(steps.size());
    if (remain < 0) {
        gfniMsgBox(106);
        return false;
    }
    // One transaction: the pattern is rewritten whole or stays as it was.
    patterns::writeDaySteps(rec.iPatternNo, steps);
    gfChanged = vbTrue;
    return true;
}

void frmPattern::psbSetStepRemain() {
    // The count also feeds stepRemainTag_, which pfnfSetDayStepData reads, so it is refreshed
    // after every write.
    const int remain = kMaxStepsPerPattern - gfniGetStepCount(pattern_);
    stepRemainTag_ = std::to_string(remain);
    lblStepRemain_->setText(qs(stepRemainTag_));
    // With four or fewer steps left, the number is drawn in colour 255 instead of button text.
    const forms::Colour fore = remain > 4 ? forms::vbButtonText : 255;
    lblStepRemain_->setProperty("foreColor", static_cast<qlonglong>(fore));
    QPalette p = lblStepRemain_->palette();
    // The button text of the window is the text of the page it lies on.
    p.setColor(QPalette::WindowText, fore == forms::vbButtonText
                                         ? lblStepRemain_->parentWidget()->palette().color(QPalette::Active, QPalette::WindowText)
                                         : forms::toQColor(fore));
    lblStepRemain_->setPalette(p);
}

// Clears a pattern's steps and, for a special pattern, its name. It returns false and beeps (when
// fAsk) if the row is missing or there is nothing to clear: no steps and, for a special pattern,
// no name. It also returns false if the user declines.
bool frmPattern::pfnfClearPattern(int iPatternNo, bool fAsk) {
    auto rs = gdbWork.openRecordset("SELECT * FROM tblDayPattern");
    rs.findFirst("fldNo = " + std::to_string(iPatternNo));
    if (rs.noMatch()) {
        if (fAsk) forms::beep();
        return false;
    }
    const bool special = iPatternNo >= kPatternSpecialFirst;
    if (!rs["fldStep"].toBool() && !(special && !rs["fldName"].toText().empty())) {
        if (fAsk) forms::beep();
        return false;
    }
    if (fAsk) {
        const std::string name = gfnsGetPatternName(iPatternNo);
        // A special pattern that is in use gets a prompt saying it is used on special days; every
        // other pattern gets the plain delete question.
        const std::string prompt = rs["fldUse"].toBool() && special
                                       ? name + "は特定日で使用されています。\r\n削除してもよろしいですか？"
                                       : name + "を削除してもよろしいですか？";
        if (forms::MsgBox(prompt, forms::vbYesNo | forms::vbQuestion) != forms::vbYes) return false;
    }
    dao::Transaction tx(gdbWork);  // the row and its steps go together
    rs.edit();
    if (special) rs.set("fldName", "");
    rs.set("fldStep", false);
    rs.update();
    psbDeleteDayStep(iPatternNo);
    tx.commit();
    gfChanged = vbTrue;
    return true;
}

// Removes every step of the pattern. pfnfClearPattern calls it inside its transaction, after the
// pattern row has been updated.
void frmPattern::psbDeleteDayStep(int iPatternNo) {
    gdbWork.execute("DELETE FROM tblDayStep WHERE fldPatternNo = " + std::to_string(iPatternNo));
}

// ---- The time fields ----

int frmPattern::fieldStart() const { return static_cast<int>(unmHour(0)->Value() * 60 + unmMinute(0)->Value()); }
// Both fields in minutes from midnight: 09:30 gives 570, and 24:00 gives 1440.
int frmPattern::fieldEnd() const { return static_cast<int>(unmHour(1)->Value() * 60 + unmMinute(1)->Value()); }

// Splits minutes into hour and minute: 570 gives 9 and 30.
void frmPattern::setStart(int minute) {
    unmHour(0)->SetValue(minute / 60);
    unmMinute(0)->SetValue(minute % 60);
}

void frmPattern::setEnd(int minute) {
    unmHour(1)->SetValue(minute / 60);
    unmMinute(1)->SetValue(minute % 60);
}

void frmPattern::unmTime_Change(bool hour, int index) {
    // An end hour of 24 forces the minute to 0 and locks it, so the end never passes 1440.
    if (hour && index == 1) {
        if (unmHour(1)->Value() == 24) {
            unmMinute(1)->SetValue(0);
            unmMinute(1)->SetEnabled(false);
        } else {
            unmMinute(1)->SetEnabled(true);
        }
    }
    psbShowTimeSet();
}

// Hidden when the range is empty or reversed. Otherwise it spans from the start's mark to the
// end's mark, 19 units deeper. It is converted with the chart's own twips per pixel and is at
// least one pixel each way.
void frmPattern::psbShowTimeSet() {
    const int start = fieldStart();
    const int end = fieldEnd();
    if (start >= end) {
        shpTimeSet_->hide();
        return;
    }
    FrameRect s, e;
    gsbGetChartScale(*picTimeChart_, static_cast<std::int16_t>(start), s);
    gsbGetChartScale(*picTimeChart_, static_cast<std::int16_t>(end), e);
    shpRect_ = FrameRect{s.Left, s.Top, s.Right, e.Bottom + 19};
    const int tx = picTimeChart_->twipsPerPixelX(), ty = picTimeChart_->twipsPerPixelY();
    shpTimeSet_->setGeometry(shpRect_.Left / tx, shpRect_.Top / ty, std::max(1, (shpRect_.Right - shpRect_.Left) / tx),
                             std::max(1, (shpRect_.Bottom - shpRect_.Top) / ty));
    shpTimeSet_->show();
}

// ---- Mouse on the chart ----

void frmPattern::setChartPointer(int image) {
    // Image 2 (the vertical size cursor) marks an edge of the range that can be dragged; any other
    // image shows the cross.
    chartPointer_ = image;
    picTimeChart_->setCursor(image == 2 ? Qt::SizeVerCursor : Qt::CrossCursor);
}

void frmPattern::hideTimeBox() {
    picTime_->hide();
    // Clearing the tag makes the next mouse move show the box again, even at the same time.
    picTimeTag_.clear();
}

void frmPattern::picTimeChart_MouseDown(int button, double x, double y) {
    if (button != forms::vbLeftButton) return;
    // m is the minute mark under the pointer, in minutes from midnight.
    const int m = patterns::chartMarkUnderPointer(metrics_, x, y);
    const int start = fieldStart();
    const int end = fieldEnd();
    if (shown(shpTimeSet_)) {
        // With the range shown, a press on the start's ten-minute mark drags the start (mode 1),
        // and a press on the end's mark drags the end (mode 2). The start is tested first, so it
        // wins when both share a mark.
        if (m == floorTen(start)) {
            dragMode_ = 1;
            return;
        }
        if (m == floorTen(end)) {
            dragMode_ = 2;
            return;
        }
    }
    setChartPointer(1);
    dragMode_ = 0;
    if (m < floorTen(start)) {
        setEnd(m);
        setStart(m);
    } else if (m == kEndOfDay) {
        setStart(23 * 60);
        setEnd(23 * 60);
        dragMode_ = 3;
    } else {
        setStart(m);
        setEnd(m);
    }
    // A new range is not an edit of a listed step, so the selected step number is cleared.
    setStepNo("0");
}

void frmPattern::picTimeChart_MouseMove(int button, double x, double y) {
    const int m = patterns::chartMarkUnderPointer(metrics_, x, y);
    const std::string text = gfnsTimeToStr(m / 60, m % 60);
    // The time box moves only when its text changes, and sits 1.5 box heights above the pointer.
    if (picTimeTag_ != text) {
        const int tx = forms::twipsPerPixelX(), ty = forms::twipsPerPixelY();
        const double h = picTime_->height() * ty;
        picTime_->move(static_cast<int>((x + chartLeft_) / tx), static_cast<int>((y + chartTop_ - 1.5 * h) / ty));
        picTime_->raise();
        picTimeTag_ = text;
        picTime_->setText(qs(text));
        picTime_->show();
    }
    const int start = fieldStart();
    const int end = fieldEnd();
    // While the left button is held, modes 0 and 2 move the end, never below the start. Mode 1
    // moves the start, never past the end. The cursor is left as it is during the drag.
    if (button & forms::vbLeftButton) {
        if (dragMode_ == 0 || dragMode_ == 2)
            setEnd(m < start ? start : m);
        else if (dragMode_ == 1)
            setStart(end < m ? end : m);
        return;
    }
    // Without a button, the cursor turns to the size cursor over either edge of the shown range.
    const bool edge = shown(shpTimeSet_) && (m == floorTen(start) || m == floorTen(end));
    setChartPointer(edge ? 2 : 1);
}

void frmPattern::picTimeChart_MouseUp(int button, double x, double y) {
    // On a double-click release, the first listed step holding the clicked minute is selected.
    // Rows are scanned until the first empty start. Example: steps 08:00–09:00 and 09:00–10:00
    // with m = 540: row 1 matches, since 480 < 540 <= 540.
    if (button == forms::vbLeftButton && dblClick_) {
        const int m = patterns::pfniGetChartMinute(metrics_, x, y);
        for (int r = 1; r <= sstDayStep_->maxRows(); ++r) {
            const std::string from = sstDayStep_->text(2, r);
            if (from.empty()) break;
            const int s = patterns::gridTimeToMinutes(from);
            const int e = patterns::gridTimeToMinutes(sstDayStep_->text(3, r));
            if (s == m || (s < m && e >= m)) {
                // When that step is already shown, lblStepNo_Change runs directly, because setting
                // the same label text would change nothing.
                if (lblStepNo_->text().toStdString() == std::to_string(r))
                    lblStepNo_Change();
                else
                    setStepNo(std::to_string(r));
                sstDayStep_->setOperationMode(forms::Grid::OperationMode::SingleSelect);
                sstDayStep_->setActiveCell(1, r);
                gsbSetFocusNum(unmHour(0));
                break;
            }
        }
    }
    // The double-click mark is cleared on every release, so only the release that follows a
    // double-click selects a step.
    dblClick_ = false;
    hideTimeBox();
}
