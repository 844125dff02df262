// Assigning and removing special days in the calendar: the two modes, the pattern choice,
// blocks dragged on a month grid, the day pop-up menu, clearing every special day, the
// question to edit a pattern without steps, and the public record operations.
#include <QGroupBox>
#include <QPoint>
#include <QLabel>
#include <QGuiApplication>
#include <QMenu>

#include "calendar/schedule_window.h"
#include "calendar/year_window.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/list_grids.h"
#include "core/messages.h"
#include "core/patterns.h"
#include "core/schedule.h"
#include "core/strings.h"
#include "core/trap.h"
#include "core/upkeep.h"
#include "dao/database.h"
#include "forms/controls.h"
#include "forms/grid.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "runtime/datetime.h"
#include "runtime/error.h"
#include "runtime/format.h"
#include "schedule_colours.h"
#include "text/text.h"

namespace {

// The runner lives in a function-local static. When a test has installed one, sstMonth_MouseUp
// hands it the pop-up menu instead of calling exec, so no modal menu loop runs.
frmSchedule::PopUpRunner& popUpRunner() {
    static frmSchedule::PopUpRunner runner;
    return runner;
}

// The icons of the modes, by their image number.
Qt::CursorShape modeCursor(int image) { return image == 5 ? Qt::PointingHandCursor : Qt::ForbiddenCursor; }

// Clears a flag on every way out of a scope.
class FlagGuard {
public:
    // Sets the flag on construction and clears it in the destructor. An early return or an
    // exception out of the guarded scope therefore still clears it.
    explicit FlagGuard(bool& flag) : flag_(flag) { flag_ = true; }
    ~FlagGuard() { flag_ = false; }
    FlagGuard(const FlagGuard&) = delete;
    FlagGuard& operator=(const FlagGuard&) = delete;

private:
    bool& flag_;
};

// Builds a WHERE fragment for one day. Year Y, month 3, day 5 gives "fldYear = Y And fldMonth = 3
// And fldDay = 5", which is used both with findFirst and inside a NOT (...) clause.
std::string dateCriteria(const runtime::DateTime& d) {
    return "fldYear = " + std::to_string(d.year) + " And fldMonth = " + std::to_string(d.month) +
           " And fldDay = " + std::to_string(d.day);
}

// Any text that runtime::parseDate rejects raises error 13 instead of returning a value. Callers
// never see an empty date.
runtime::DateTime dateOf(const std::string& text) {
    const auto d = runtime::parseDate(text);
    if (!d) runtime::raise(13);
    return *d;
}

}  // namespace

// Replaces the shared runner. Passing an empty runner makes the menu fall back to exec at the
// pointer.
void frmSchedule::setPopUpRunnerForTesting(PopUpRunner runner) { popUpRunner() = std::move(runner); }

// ---- Mode and pattern ----

void frmSchedule::optMode_Click(int index) {
    // Delete mode (index 0) keeps pattern 255 and cursor image 1, which modeCursor turns into the
    // forbidden cursor. Register mode takes the selected pattern row and image 5, the pointing
    // hand.
    core::trapped([&] {
        mintMode = index;
        int p = 255;
        mouseIcon_ = 1;
        if (index == 1) {
            // The pattern list row maps to a pattern number: row 1 gives 0, and row 2 gives 1 + 8
            // = 9, the same as patternOfRow.
            p = sstDayPattern->activeRow() - 1;
            if (p > 0) p += 8;
            mouseIcon_ = 5;
        }
        fraPattern->unsetCursor();
        sstDayPattern->setEnabled(true);
        // Every month grid gets the mode's cursor and block selection, and loses any half-made
        // selection from the previous mode.
        for (int i = 0; i < 4; ++i) {
            fraMonth[i]->setCursor(modeCursor(mouseIcon_));
            sstMonth[i]->setEnabled(true);
            sstMonth[i]->setSelectBlockOptions(forms::Grid::kSelectBlocks | forms::Grid::kSelectColumns |
                                               forms::Grid::kSelectRows | forms::Grid::kSelectAll);
            sstMonth[i]->clearSelection();
            sstMonth[i]->update();
        }
        // setPatternNo does nothing when the caption is unchanged. Calling lblPatternNo_Change
        // directly still redraws the chart for the same pattern.
        if (patternNo() != p)
            setPatternNo(p);
        else
            lblPatternNo_Change();
    });
}

namespace {
// Row 1 of the pattern list is the "停止" row and means pattern 0. Rows 2 to 13 map to patterns 9 to
// 20; for example, row 5 gives 12.
int patternOfRow(int row) { return row <= 1 ? 0 : row + 7; }
}  // namespace

// Only follows the cursor. Unlike the mouse release below, this does not switch the mode.
void frmSchedule::sstDayPattern_CurrentChanged() { setPatternNo(patternOfRow(sstDayPattern->activeRow())); }

void frmSchedule::sstDayPattern_MouseUp() {
    setPatternNo(patternOfRow(sstDayPattern->activeRow()));
    // Picking a pattern while in delete mode turns the register option on.
    if (mintMode == 0) optMode[1]->setValue(true);
}

// ---- Month grids ----

void frmSchedule::sstMonth_MouseDown(int index, int button) {
    // A left press lets the user drag a block; the grid rests without cursor otherwise.
    if (button == forms::vbLeftButton) sstMonth[index]->setOperationMode(forms::Grid::OperationMode::Normal);
}

void frmSchedule::sstMonth_MouseUp(int index, int button, int, double x, double y) {
    // The pop-up menu's exec and the doEvents inside msbEnableWindow can deliver another release
    // while this one is still running. The guard makes such a nested call return at once.
    if (inMouseUp_) return;
    FlagGuard reentry(inMouseUp_);
    forms::Grid& g = *sstMonth[index];
    core::trapped([&] {
        g.setRedraw(false);
        // The selection is read before restGrid clears it. Reversing these two lines would leave
        // the block with no cells.
        const auto selected = g.selection();
        restGrid(g);
        // A grid without a month holds no day to act on.
        if (!runtime::parseDate(sstMonthTag[index] + "1")) return;

        typYearBlock block;
        const auto first = dateOf(sstMonthTag[index] + "1");
        block.Year = first.year;
        block.Month = first.month;
        block.Pattern = patternNo();
        const int w1 = runtime::weekday(first);
        if (selected) {
            // Columns 1 to 7 are the weekdays and each week uses two grid rows, so a selected row
            // r belongs to week (r + 1) / 2. For example, rows 3 to 6 give weeks 2 to 3. A whole
            // row or column selected (kAll) spans weekdays 1 to 7 or weeks 1 to 6.
            block.DayFrom = selected->col == forms::Grid::kAll ? 1 : selected->col;
            block.DayTo = selected->col == forms::Grid::kAll ? 7 : selected->col2;
            block.WeekFrom = selected->row == forms::Grid::kAll ? 1 : (selected->row + 1) / 2;
            block.WeekTo = selected->row == forms::Grid::kAll ? 6 : (selected->row2 + 1) / 2;
        }

        // Hit test in week and column units, with the divisors kept at 1 or more. Starting at
        // mlngHeadHeight plus 1.5 week heights gives week 2; measurements taken in Form_Load set
        // the divisors.
        const long week = (static_cast<long>(y) - mlngHeadHeight) / std::max(1L, mlngWeekHeight) + 1;
        const long column = (static_cast<long>(x) - mlngLeft) / std::max(1L, mlngColWidth) + 1;
        std::string date;
        // Over the headings (or left of the first column) the pointer is on no day.
        if (static_cast<long>(y) >= mlngHeadHeight && week >= 0 && column >= 0) {
            // mfniCellToDay can give zero, a negative number or a number past the month's end.
            // Such values form no valid date, and the isDate test below rejects them.
            const int d = mfniCellToDay(static_cast<int>(week), w1, static_cast<int>(column));
            date = runtime::format(sstMonthTag[index] + std::to_string(d), "yyyy年mm月dd日");
        }

        if (button == forms::vbRightButton) {
            if (runtime::isDate(date)) {
                const bool deleting = mintMode == 0;
                // Only delete mode shows the separator and the item that clears every special day.
                mnuPopUpSplit0->setVisible(deleting);
                mnuPopUpAllYear->setVisible(deleting);
                // Each item's caption comes from gfnsGetYearDayStr for the clicked date.
                // mnuPopUpMenu_Click later parses item 0's caption back into the date it acts on.
                for (int k = 0; k < 4; ++k) mnuPopUpMenu[k]->setText(QString::fromStdString(gfnsGetYearDayStr(k, date)));
                g.setOperationMode(forms::Grid::OperationMode::Normal);
                // Marks the clicked day on its number row, 2 * week - 1, so the user sees which
                // day the menu is about.
                g.setActiveCell(static_cast<int>(column), static_cast<int>(2 * week - 1));
                // Set before the menu opens. Each item's click handler clears it; otherwise the
                // release that closed the menu is swallowed below.
                mfPopUp = true;
                if (popUpRunner())
                    popUpRunner()(*mnuPopUp);
                else  // at the day it acts on, where a click or the menu key pointed
                    mnuPopUp->exec(g.mapToGlobal(QPoint(static_cast<int>(x) / forms::twipsPerPixelX(),
                                                        static_cast<int>(y) / forms::twipsPerPixelY())));
                // Closed without a choice: only a click that closed it has a release to
                // come; after Escape the next release is a drag of its own.
                if (mfPopUp && QGuiApplication::mouseButtons() == Qt::NoButton) mfPopUp = false;
            }
        } else if (button == forms::vbLeftButton) {
            if (mfPopUp) {
                // This release belongs to the click that dismissed the pop-up menu.
                mfPopUp = false;
            } else if (selected) {
                // Recolouring happens only when at least one record was written or deleted. In
                // delete mode, a block with no special days changes nothing, so nothing is
                // redrawn.
                const bool changed = mintMode == 1 ? mfnfSetYearBlock(block) : mfnfDelYearBlock(block);
                if (changed) {
                    msbEnableWindow(false);
                    recolourBlock(index, block);
                    if (mintMode == 1) msbAskEditPattern(block.Pattern);
                    // msbAskEditPattern may hand over to the editor, which sets minimised_ and
                    // hides the page. In that case the page stays disabled until msbShowForm
                    // brings it back.
                    if (!minimised_) msbEnableWindow(true);
                }
            }
        }

    });
    // The grid rests and the pattern list is brought up to date whatever the disk did.
    g.clearSelection();
    // Runs after the trapped body even when it returned early, so the grid is never left in Normal
    // mode with a selection.
    restGrid(g);
    g.setTextTip("");
    g.setRedraw(true);
    // Pattern use, error and holiday flags are recomputed after every release, then the list is
    // redrawn with them.
    core::trapped([] {
        gsbSetPatternUse();
        gsbSetPatternError();
        gsbSetSyukujituPattern();
    });
    gsbShowPatternList(*sstDayPattern, true);
}

// Reads the month's day bytes and names once, then rewrites only the cells inside the block, on
// their type rows 2 * week. The rest of the month keeps its colours.
void frmSchedule::recolourBlock(int index, const typYearBlock& block) {
    core::DayBytes days;
    core::DayNames names;
    gsbOpenScheduleTables(true);
    gsbGetScheduleData(block.Year, block.Month, days, names);
    gsbOpenScheduleTables(false);
    forms::Grid& g = *sstMonth[index];
    const std::string& tag = sstMonthTag[index];
    const int w1 = runtime::weekday(dateOf(tag + "1"));
    g.setRedraw(false);
    for (int week = block.WeekFrom; week <= block.WeekTo; ++week) {
        for (int column = block.DayFrom; column <= block.DayTo; ++column) {
            const int d = mfniCellToDay(week, w1, column);
            // Cells of the block that fall before the 1st or after the month's last day are
            // skipped.
            if (!runtime::isDate(tag + std::to_string(d))) continue;
            g.setBackColor(column, 2 * week, gfnlGetPatternColor(days(d)));
            g.setText(column, 2 * week, gfnsGetDayTypeStr(days(d), 1));
            // Register mode keeps the tooltips until the four months are coloured again.
            if (mintMode == 0) mstrDayName[index][d] = names(d);
        }
    }
    g.setRedraw(true);
}

// ---- Block writer and deleter ----

namespace {

// Runs f(day, recordset, valid) for every cell of the block over the month's tblYear rows.
template <class F>
bool forEachBlockDay(const typYearBlock& block, F&& f) {
    // All of the month's tblYear rows are opened once, and each cell then does a findFirst on
    // fldDay. A cell with no record leaves the recordset at noMatch for f to test.
    dao::Recordset rs = gdbWork.openRecordset("SELECT * FROM tblYear WHERE fldYear = " + std::to_string(block.Year) +
                                              " And fldMonth = " + std::to_string(block.Month));
    const std::string prefix = std::to_string(block.Year) + "/" + std::to_string(block.Month) + "/";
    const int w1 = runtime::weekday(dateOf(prefix + "1"));
    dao::Transaction batch(gdbWork);  // the block's days are written together or not at all
    bool changed = false;
    for (int week = block.WeekFrom; week <= block.WeekTo; ++week) {
        for (int column = block.DayFrom; column <= block.DayTo; ++column) {
            const int d = frmSchedule::mfniCellToDay(week, w1, column);
            rs.findFirst("fldDay = " + std::to_string(d));
            // The search runs before this test, but f is called only for real days of the month.
            // Cells outside the month add nothing to the result.
            if (!runtime::isDate(prefix + std::to_string(d))) continue;
            if (f(d, rs)) changed = true;
        }
    }
    batch.commit();
    // gfChanged is set only when some cell reported a change, so an empty delete leaves the
    // document unmarked.
    if (changed) gfChanged = vbTrue;
    return changed;
}

}  // namespace

bool frmSchedule::mfnfSetYearBlock(const typYearBlock& block) {
    // For each real day of the block, a day without a record gets a new one with its year, month
    // and day. A day with a record is edited in place. Both take the block's comment and pattern,
    // so every cell counts as changed.
    return forEachBlockDay(block, [&](int d, dao::Recordset& rs) {
        if (rs.noMatch()) {
            rs.addNew();
            rs.set("fldYear", block.Year);
            rs.set("fldMonth", block.Month);
            rs.set("fldDay", d);
        } else {
            rs.edit();
        }
        rs.set("fldComment", block.Comment);
        rs.set("fldPattern", block.Pattern);
        rs.update();
        return true;
    });
}

bool frmSchedule::mfnfDelYearBlock(const typYearBlock& block) {
    // Deletes only days that have a record. The result is true only when at least one record was
    // removed.
    return forEachBlockDay(block, [&](int, dao::Recordset& rs) {
        if (rs.noMatch()) return false;
        rs.deleteRecord();
        return true;
    });
}

// ---- Pop-up menu ----

void frmSchedule::mnuPopUpMenu_Click(int index) {
    msbEnableWindow(false);
    showLoadMessage("スケジュール検索中");
    core::trapped([&] {
        // The date is read back from item 0's caption, which sstMonth_MouseUp filled for the
        // clicked day. A caption that does not parse raises inside the trap.
        const std::string date = text::toNarrow(mnuPopUpMenu[0]->text().toStdString());
        const runtime::DateTime d = dateOf(date);
        const int w1 = runtime::weekday(runtime::DateTime{d.year, d.month, 1});
        const int wd = runtime::weekday(d);
        // Finds the week row of the day from the weekday of the 1st. Day 5 of a month starting on
        // weekday 4 falls on weekday 1: (5 + 4 - 1) / 7 + 1 = 2.
        const int week = mfniDayToRow(d.day, w1, wd);
        int p = patternNo();
        // Delete mode acts with pattern 255 whatever the pattern list shows.
        if (mintMode == 0) p = 255;
        bool changed = false;
        if (index == 0) {
            // Item 0 acts on the single cell at week and weekday wd through the same block writer
            // or deleter. The other items hand the day and the item index to the frmYear list.
            const typYearBlock block{d.year, d.month, week, week, wd, wd, p, ""};
            changed = mintMode == 1 ? mfnfSetYearBlock(block) : mfnfDelYearBlock(block);
        } else {
            frmYear list(picLoadMessage);
            changed = list.mfnfShowForm(p, index, date);
        }
        if (changed) {
            // The four months are redrawn in full because items 1 to 3 can touch days outside the
            // clicked one.
            msbDrawYear();
            msbAskEditPattern(p);
        }
    });
    hideLoadMessage();
    if (!minimised_) msbEnableWindow(true);
    // Cleared after the work, so the left release that follows a chosen item is not treated as a
    // new drag.
    mfPopUp = false;
}

void frmSchedule::mnuPopUpAllYear_Click() {
    core::trapped([&] {
        if (mfnfClearYear()) msbDrawYear();
    });
    mfPopUp = false;
}

void frmSchedule::mnuPopUpCancel_Click() { mfPopUp = false; }

bool frmSchedule::mfnfClearYear() {
    // Nothing is deleted unless message 6 is answered Yes.
    if (gfniMsgBox(6) != forms::vbYes) return false;
    // When the delete reports zero rows, the document is left unmarked and the months are not
    // redrawn.
    if (gdbWork.execute("DELETE FROM tblYear") == 0) return false;
    gfChanged = vbTrue;
    return true;
}

// ---- The question to edit a pattern without steps ----

void frmSchedule::msbAskEditPattern(int iPatternNo) {
    // Only patterns in the special range are asked about.
    if (iPatternNo < kPatternSpecialFirst || iPatternNo > kPatternSpecialLast) return;
    // The pattern's list row is iPatternNo - 7, the inverse of patternOfRow. When that row already
    // shows kSpecialColour, no question is asked.
    if (sstDayPattern->backColor(1, iPatternNo - 7) == kSpecialColour) return;
    const std::string prompt = gfnsGetPatternName(iPatternNo) + "は内容が登録されていません。今すぐ登録しますか？";
    if (forms::MsgBox(prompt, forms::vbQuestion | forms::vbYesNo, gfnsAppTitle()) == forms::vbYes) handToEditor(iPatternNo);
}

// ---- Public record operations ----

bool frmSchedule::mfnfSetYearDay(const std::string& sDate, const std::string& sSearch, int iPatternNo,
                                 const std::string& sComment, bool fBeep) {
    const runtime::DateTime date = dateOf(sDate);
    bool result = false;
    // An empty sSearch registers sDate: it inserts a new record, or, after message 5 when fBeep is
    // set, overwrites the existing one.
    if (sSearch.empty()) {
        dao::Recordset rs = gdbWork.openRecordset("SELECT * FROM tblYear");
        rs.findFirst(dateCriteria(date));
        if (rs.noMatch()) {
            rs.addNew();
            rs.set("fldYear", date.year);
            rs.set("fldMonth", date.month);
            rs.set("fldDay", date.day);
        } else if (fBeep && gfniMsgBox(5) == forms::vbNo) {
            return false;
        } else {
            rs.edit();
        }
        rs.set("fldPattern", iPatternNo);
        rs.set("fldComment", sComment);
        rs.update();
        result = true;
    } else {
        // A non-empty sSearch moves the record found at that date to sDate.
        const runtime::DateTime from = dateOf(sSearch);
        // The moved record itself is excluded from the clash search, so keeping the same date
        // while changing the pattern or comment is allowed.
        dao::Recordset others = gdbWork.openRecordset("SELECT * FROM tblYear WHERE Not (" + dateCriteria(from) + ")");
        others.findFirst(dateCriteria(date));
        if (!others.noMatch()) {
            gfniMsgBox(105);
            return false;
        }
        dao::Recordset rs = gdbWork.openRecordset("SELECT * FROM tblYear");
        rs.findFirst(dateCriteria(from));
        // A move whose source record does not exist is reported as an error and changes nothing.
        if (rs.noMatch()) {
            gsbErrorMsg("更新なのに登録がない（mfnfSetYearDay）", true);
            return false;
        }
        if (fBeep && gfniMsgBox(4) == forms::vbNo) return false;
        rs.edit();
        rs.set("fldYear", date.year);
        rs.set("fldMonth", date.month);
        rs.set("fldDay", date.day);
        rs.set("fldPattern", iPatternNo);
        rs.set("fldComment", sComment);
        rs.update();
        result = true;
    }
    // Reached only by the two successful paths. Every early return leaves gfChanged as it was.
    gfChanged = vbTrue;
    return result;
}

bool frmSchedule::mfnfDelYearDay(const std::string& sSearch) {
    dao::Recordset rs = gdbWork.openRecordset("SELECT * FROM tblYear");
    // The date must parse, otherwise dateOf raises before the search.
    rs.findFirst(dateCriteria(dateOf(sSearch)));
    if (rs.noMatch()) return false;
    // Nothing is deleted unless message 2 is answered with something other than No.
    if (gfniMsgBox(2) == forms::vbNo) return false;
    rs.deleteRecord();
    gfChanged = vbTrue;
    return true;
}

int frmSchedule::pfniMakeYearData(int iPatternNo, const std::string& sDate) {
    // Looks for an existing pattern from kPatternSpecialFirst on with the same content as
    // iPatternNo. Only when none exists is a free slot taken and filled with a copy.
    int q = gfniFindSamePattern(iPatternNo, kPatternSpecialFirst);
    bool created = false;
    if (q < 0) {
        const int n = gfniGetFreePattern();
        // With no free slot, message 104 is shown and 255 is returned; the same value is returned
        // when the copy fails or the user declines.
        if (n <= 0) {
            gfniMsgBox(104);
            return 255;
        }
        if (!mfnfCopyPatternData(iPatternNo, n)) return 255;
        q = n;
        created = true;
    }
    // The formatted date is used both in the prompt and as the comment of the new record.
    const std::string D = runtime::format(sDate, "yyyy年mm月dd日");
    const std::string N = gfnsGetPatternName(iPatternNo);
    const std::string C = gfnsGetPatternName(q);
    std::string first;
    // The first sentence depends on whether iPatternNo is kPatternNewSpecial, whether a copy was
    // just made, and whether the match found is pattern 0.
    if (iPatternNo == kPatternNewSpecial)
        first = created ? "スケジュールを新しく '" + C + "' に作成しました。" : N + " は '" + C + "' と同じです。";
    else if (created)
        first = N + " と同じスケジュールを新しく '" + C + "' に作成しました。";
    else if (q != 0)
        first = N + "と同じスケジュールが '" + C + "' に見つかりました。";
    else
        first = N + " は '" + C + "' です。";
    const std::string prompt = first + "\r\n" + D + " に '" + C + "' を登録しますか？";
    int result = 255;
    if (forms::MsgBox(prompt, forms::vbQuestion | forms::vbYesNo, gfnsAppTitle()) == forms::vbYes) {
        // The record is written without the overwrite question, since the user has just answered
        // this prompt.
        if (mfnfSetYearDay(sDate, "", q, D, false)) gfChanged = vbTrue;
        result = q;
    } else if (created && forms::MsgBox("新しく作成した '" + C + "' を削除しますか？", forms::vbQuestion | forms::vbYesNo,
                                        gfnsAppTitle()) == forms::vbYes) {
        // Declining the deletion keeps the new copy. Accepting removes its steps and blanks its
        // name, and clears created so the pattern list is not refreshed below.
        gdbWork.execute("DELETE FROM tblDayStep WHERE fldPatternNo = " + std::to_string(q));
        gdbWork.execute("UPDATE tblDayPattern SET fldName = '' WHERE fldNo = " + std::to_string(q));
        created = false;
    }
    // The list is redrawn only when a new pattern stays, so its name and flags appear.
    if (created) {
        gfChanged = vbTrue;
        gsbSetPatternError();
        gsbShowPatternList(*sstDayPattern, true);
    }
    return result;
}
