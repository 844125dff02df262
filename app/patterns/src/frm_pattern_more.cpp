// The editor's message channels (names and answer modes), the holiday switches of the
// holiday pattern, and its buttons, name field and menus.
#include <cmath>

#include <QAction>
#include <QFrame>
#include <QLabel>
#include <QMenu>

#include "core/database.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/help.h"
#include "core/input_filters.h"
#include "core/messages.h"
#include "core/strings.h"
#include "core/timechart.h"
#include "core/trap.h"
#include "core/uc_numeric.h"
#include "core/upkeep.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "patterns/frm_pattern.h"
#include "patterns/frm_pattern_copy.h"
#include "patterns/links.h"
#include "runtime/numeric.h"
#include "widget_props.h"
#include "wizard/host.h"

using namespace patterns::detail;

namespace {

constexpr int kNameBytes = 20;

// Strips trailing spaces only. On an empty or all-space string, find_last_not_of gives npos, and
// npos + 1 wraps to 0, so everything is erased: "Ab  " becomes "Ab" and "   " becomes "".
std::string rtrim(std::string s) {
    s.erase(s.find_last_not_of(' ') + 1);
    return s;
}

}  // namespace

// ---- Message channels ----

void frmPattern::sstMessage_DblClick(int col, int row) {
    // Row 1 would map to channel 0 (row - 1), so no name box opens for it, for rows at or above
    // it, or for column 3.
    if (row <= 1 || col == 3) return;
    // A name still waiting for room keeps its box.
    if (shown(txtMsgName_) && !storeChannelName()) return;
    // Rows are measured in twips here; the row heights are rescaled by the screen's twips per
    // pixel before the box is placed.
    double h0 = sstMessage_->rowHeight(0);
    double h1 = sstMessage_->rowHeight(1);
    // Example: at 15 twips per pixel, k = 10 and j = 10, so both heights stay as they are. At 12,
    // 15/12*10 = 12.5 rounds half-even to 12, so j = 8: row 0 is counted at 0.8 of its height and
    // each channel row at 1.2.
    const int k = static_cast<int>(runtime::roundHalfEven(15.0 / forms::twipsPerPixelY() * 10));
    const int j = 20 - k;
    h0 = runtime::roundHalfEven(j / 10.0 * h0);
    h1 = runtime::roundHalfEven(k / 10.0 * h1);
    // Top of the clicked row: the header plus (row - 1) channel rows. Row 3, for example, gives h0
    // + 2*h1.
    const double offset = (row - 1) * h1 + h0;
    // The box's left edge lies column 1's width past the grid's left edge, so it covers column 2,
    // which holds the name.
    const double w1 = sstMessage_->cellRect(1, 1).width();
    txtMsgName_->move(sstMessage_->x() + static_cast<int>(w1 / forms::twipsPerPixelX()),
                      sstMessage_->y() + static_cast<int>(offset / forms::twipsPerPixelY()));
    sstMessage_->setActiveCell(2, row);
    const std::string name = sstMessage_->text(2, row);
    txtMsgName_->setText(qs(name));
    // The tag keeps the name as it was shown, so storeChannelName writes only when the text really
    // changed.
    msgNameTag_ = name;
    // The channel is fixed here, so a later change of the grid's active row cannot redirect the
    // store.
    msgNameCh_ = row - 1;
    txtMsgName_->raise();
    txtMsgName_->show();
    gsbSetFocus(txtMsgName_);
}

// Called on every edit, so the box never holds more than kNameBytes.
void frmPattern::txtMsgName_Change() { keepCardName(txtMsgName_, kNameBytes); }

// The result is dropped: on failure storeChannelName has already shown the box again, so the typed
// name is not lost.
void frmPattern::txtMsgName_LostFocus() { storeChannelName(); }

// Hides the box first, then writes only for a channel above 0 whose trimmed text differs from the
// tag. It returns false only when the write threw, in which case the box is shown again. A name
// that reaches no row still counts as handled.
bool frmPattern::storeChannelName() {
    txtMsgName_->hide();
    const std::string name = rtrim(txtMsgName_->text().toStdString());
    // The channel whose row the box was opened over (the grid's active row until then).
    const int ch = msgNameCh_;
    bool set = false;
    if (ch > 0 && name != msgNameTag_ && !core::trapped([&] { set = pfnfSetMessageData(ch, name); })) {
        // The disk would not take it: the name stays in its box, to be stored once there is room.
        txtMsgName_->show();
        return false;
    }
    // Channel ch is shown on grid row ch + 1, the reverse of the row - 1 used when the box opened.
    if (set) sstMessage_->setText(2, ch + 1, name);
    return true;
}

// Finds the channel's row by fldCh and stores the name in fldComment, marking the document
// changed. If no row matches, it logs the error and returns false without writing.
bool frmPattern::pfnfSetMessageData(int iCh, const std::string& sName) {
    auto rs = gdbWork.openRecordset("SELECT * FROM tblMessage");
    rs.findFirst("fldCh = " + std::to_string(iCh));
    if (rs.noMatch()) {
        gsbErrorMsg("指定メッセージチャンネルがない（pfnfSetMessageData）", true);
        return false;
    }
    rs.edit();
    rs.set("fldComment", sName);
    rs.update();
    gfChanged = vbTrue;
    return true;
}

// Loads the answer-record flag of channels 1 to 9 into column 1 of sstAnsRec_, channel c on row c
// + 1. If any flag is on, the menu is unchecked and then clicked; the click toggles it back to
// checked and shows the grid.
void frmPattern::psbShowAnsRec() {
    bool any = false;
    auto rs = gdbWork.openRecordset("SELECT * FROM tblMessage WHERE fldCh Between 1 And 9 ORDER BY fldCh ASC;");
    for (; !rs.eof(); rs.moveNext()) {
        const bool rec = rs["fldAnsRec"].toBool();
        sstAnsRec_->setText(1, rs["fldCh"].toInt() + 1, rec ? "1" : "0");
        any = any || rec;
    }
    if (any) {
        mnuMsgAnsRec_->setChecked(false);
        mnuMsgAnsRec_Click();
    }
}

// Redraw stays off while the cells change. Row 1 only beeps. Any row from 2 on toggles that one
// channel, a value of 0 meaning off.
void frmPattern::sstAnsRec_Click(int col, int row) {
    sstAnsRec_->setRedraw(false);
    if (row == 1) {
        forms::beep();
        sstAnsRec_->setRedraw(true);
        return;
    }
    bool on = false;
    std::string where;
    if (row >= 2) {
        on = runtime::val(sstAnsRec_->text(1, row)) == 0;
        sstAnsRec_->setText(1, row, on ? "1" : "0");
        where = "fldCh = " + std::to_string(row - 1);
    } else {
        // A click on row 0 (col >= 0) turns every channel on, unless any is already on; then it
        // turns them all off. The menu's call (-1, -1) leaves on false, so every channel goes off.
        if (col >= 0) {
            on = true;
            for (int r = 2; r <= sstAnsRec_->maxRows(); ++r)
                if (runtime::val(sstAnsRec_->text(1, r)) == 1) on = false;
        }
        for (int r = 2; r <= sstAnsRec_->maxRows(); ++r) sstAnsRec_->setText(1, r, on ? "1" : "0");
        where = "fldCh Between 1 And 9";
    }
    sstAnsRec_->setRedraw(true);
    // Only rows whose mode really changes count, so an unchanged channel does not mark
    // the document changed.
    long n = 0;
    // The extra condition limits the update to rows whose mode differs, so n counts real changes
    // only.
    const bool written = core::trapped([&] {
        n = gdbWork.execute("UPDATE tblMessage SET fldAnsRec = " + std::string(on ? "True" : "False") + " WHERE " +
                            where + (on ? " And (fldAnsRec Is Null Or fldAnsRec = 0)" : " And fldAnsRec <> 0"));
    });
    // After a failed write, the grid is reloaded from tblMessage, which undoes the toggle made
    // above.
    if (!written) {
        // The grid shows the modes the document kept.
        auto rs = gdbWork.openRecordset("SELECT fldCh, fldAnsRec FROM tblMessage WHERE fldCh Between 1 And 9");
        for (; !rs.eof(); rs.moveNext()) sstAnsRec_->setText(1, rs["fldCh"].toInt() + 1, rs["fldAnsRec"].toBool() ? "1" : "0");
    }
    if (n > 0) {
        gfChanged = vbTrue;
        gsbDrawPatternChart(*picTimeChart_, pattern_);
    }
    // The label follows the gfAnsRec that gsbCheckAnsRec leaves, whether or not anything was
    // written.
    gsbCheckAnsRec();
    lblAnsRec_->setVisible(gfAnsRec != 0);
}

// The menu toggles its own check mark. Hiding the grid also runs sstAnsRec_Click(-1, -1), which
// switches every channel's answer recording off. The chart is redrawn in both cases.
void frmPattern::mnuMsgAnsRec_Click() {
    mnuMsgAnsRec_->setChecked(!mnuMsgAnsRec_->isChecked());
    if (mnuMsgAnsRec_->isChecked()) {
        if (isEnabled()) gfniMsgBox(301);
        sstAnsRec_->show();
    } else {
        sstAnsRec_->hide();
        lblAnsRec_->hide();
        sstAnsRec_Click(-1, -1);
    }
    gsbDrawPatternChart(*picTimeChart_, pattern_);
}

// ---- Holiday switches ----

void frmPattern::psbShowSyukujituOption() {
    // The switches live in the tblSyukujitu row with fldDay = 0. If that row is missing, it is
    // inserted with 255 in both switch fields and then read back.
    auto rs = gdbWork.openRecordset("SELECT fldSyukujitu, fldMonday FROM tblSyukujitu WHERE fldDay = 0");
    if (rs.eof()) {
        gdbWork.execute(
            "INSERT INTO tblSyukujitu (fldMonth, fldDay, fldComment, fldSyukujitu, fldMonday) VALUES (0, 0, ?1, 255, 255)",
            {std::string(kHolidaySettingsComment)});
        rs = gdbWork.openRecordset("SELECT fldSyukujitu, fldMonday FROM tblSyukujitu WHERE fldDay = 0");
    }
    // Each switch counts as on when its field holds anything other than kPatternNotSet.
    const bool holiday = rs["fldSyukujitu"].toInt() != kPatternNotSet;
    const bool furikae = rs["fldMonday"].toInt() != kPatternNotSet;
    // Showing the stored row is no user's choice: it must not ask or write anything.
    syukujituGuard_ = true;
    showingOptions_ = true;
    chkSyukujitu_->setValue(holiday ? forms::vbChecked : forms::vbUnchecked);
    chkFurikae_->setValue(furikae ? forms::vbChecked : forms::vbUnchecked);
    showingOptions_ = false;
    syukujituGuard_ = false;
    // The pattern's edit controls, the substitute-holiday box among them, are usable only while
    // the holiday switch is on.
    psbSetEditEnabled(holiday);
}

// Writes fldSyukujitu as kPatternHoliday or kPatternNotSet. The "Not ... =" condition skips a row
// that already holds the value, so n counts changed rows only and an unchanged switch leaves
// gfChanged alone.
void frmPattern::psbSetSyukujituOption(bool fHoliday, int iFurikae) {
    const int v = fHoliday ? kPatternHoliday : kPatternNotSet;
    long n = gdbWork.execute("UPDATE tblSyukujitu SET fldSyukujitu = " + std::to_string(v) +
                             " WHERE fldDay = 0 And Not fldSyukujitu = " + std::to_string(v));
    // fldMonday is written only when iFurikae is one of the two pattern values; any other value
    // leaves it as it is.
    if (iFurikae == kPatternHoliday || iFurikae == kPatternNotSet)
        n += gdbWork.execute("UPDATE tblSyukujitu SET fldMonday = " + std::to_string(iFurikae) +
                             " WHERE fldDay = 0 And Not fldMonday = " + std::to_string(iFurikae));
    if (n > 0) gfChanged = vbTrue;
}

// Enables or disables, as a group, every control that edits the holiday pattern. This includes the
// substitute-holiday check box, the message-action menu and the answer-record grid.
void frmPattern::psbSetEditEnabled(bool fEnable) {
    for (QWidget* w : std::initializer_list<QWidget*>{sstDayStep_, cmdSyukujitu_, cmdCopy_, cmdDel_, unmHour_[0],
                                                      unmMinute_[0], unmHour_[1], unmMinute_[1], sstMessage_,
                                                      picTimeChart_, cmdSet_, chkFurikae_, lblPattern_})
        w->setEnabled(fEnable);
    mnuMsgAction_->setEnabled(fEnable);
    sstAnsRec_->setEnabled(fEnable);
}

void frmPattern::chkSyukujitu_Click() {
    // The guard stops this handler from running again when it sets the box itself below.
    if (syukujituGuard_) return;
    syukujituGuard_ = true;
    bool use = true;
    if (chkSyukujitu_->value() != forms::vbChecked) {
        // Unchecking asks first. If the user declines, the check is put back with the guard still
        // set, so nothing is written.
        if (gfniMsgBox(12) != forms::vbYes) {
            chkSyukujitu_->setValue(forms::vbChecked);
            syukujituGuard_ = false;
            return;
        }
        use = false;
    }
    shpTimeSet_->hide();
    hideTimeBox();
    // On success the edit controls follow the new setting. On a failed write, the box returns to
    // the opposite of use, which is what the document still holds.
    if (core::trapped([&] { psbSetSyukujituOption(use, 0); }))
        psbSetEditEnabled(use);
    else
        chkSyukujitu_->setValue(use ? forms::vbUnchecked : forms::vbChecked);  // as the document has it
    syukujituGuard_ = false;
}

void frmPattern::chkFurikae_Click() {
    // chkFurikae_ is enabled only while the holiday switch is on, so writing fHoliday as true
    // leaves that field unchanged; only fldMonday can change.
    if (showingOptions_) return;
    const bool on = chkFurikae_->value() == forms::vbChecked;
    if (core::trapped([&] { psbSetSyukujituOption(true, on ? kPatternHoliday : kPatternNotSet); })) return;
    // The flag keeps the reset below from running this handler a second time.
    showingOptions_ = true;  // back to what the document has, without a second click
    chkFurikae_->setValue(on ? forms::vbUnchecked : forms::vbChecked);
    showingOptions_ = false;
}

void frmPattern::cmdSyukujitu_Click() {
    // The page stays disabled until showHolidayEditor returns.
    setEnabled(false);
    patterns::showHolidayEditor(this);
    setEnabled(true);
}

// ---- Buttons ----

void frmPattern::cmdBack_Click() {
    // While the special-day pattern's first option button is shown, Back restores the host's step
    // bar and returns to the schedule. Otherwise it goes to the wizard's previous step.
    if (shown(optPattern(kPatternSpecialFirst))) {
        if (wizard::Host* h = wizard::host()) h->setStepBarEnabled(true);
        unload();
        patterns::showSchedule();
    } else if (wizard::Host* h = wizard::host()) {
        h->msbShowBack();
    }
}

void frmPattern::cmdOk_Click() {
    // Leaves only when both the channel name and the pattern name were stored.
    if (!storeEdits()) return;
    unload();
    patterns::showSchedule();
}

void frmPattern::cmdNext_Click() {
    if (wizard::Host* h = wizard::host()) h->msbShowNext();
}

void frmPattern::cmdCopy_Click() {
    bool changed = false;
    // The copy dialog runs inside trapped. If it throws, changed stays false and nothing is
    // reloaded.
    core::trapped([&] {
        frmPatternCopy copy(this);
        // A true result means the pattern's data changed, so it is selected again to reload its
        // steps, chart and name.
        changed = copy.mfnfShowForm(pattern_, 0);
    });
    if (changed) optPattern_Click(pattern_);
}

void frmPattern::cmdDel_Click() {
    bool cleared = false;
    core::trapped([&] {
        gsbSetPatternError();
        // pfnfClearPattern asks for confirmation (fAsk true) and returns false when there is
        // nothing to clear or the user declines.
        cleared = pfnfClearPattern(pattern_, true);
    });
    if (cleared) {
        // Clearing the typed mark stops storePatternName from writing the old name back onto the
        // cleared pattern.
        commentTag_.clear();
        optPattern_Click(pattern_);
    }
}

void frmPattern::mnuFileSave_Click(bool saveAs) {
    // The work database is closed while the host saves the file and reopened afterwards from the
    // same path.
    gsbCloseDatabase(gdbWork);
    if (wizard::Host* h = wizard::host()) h->pfnfFileSave(saveAs ? "新規" : "");
    gsbOpenDatabase(gdbWork, gstrDataPath + std::string(kRegistDat));
}

void frmPattern::mnuPrintPrint_Click() {
    gsbCheckAnsRec();
    gsbSetPatternError();
    // Report kind 7 is used for weekday patterns, 8 for the holiday pattern and 9 for special-day
    // patterns. The pattern number is passed as well.
    if (isWeekdayPattern(pattern_))
        patterns::gsbShowPrinter(7, pattern_);
    else if (pattern_ == kPatternHoliday)
        patterns::gsbShowPrinter(8, kPatternHoliday);
    else
        patterns::gsbShowPrinter(9, pattern_);
}

void frmPattern::mnuPrintMsg_Click() { patterns::gsbShowPrinter(0, 0); }
void frmPattern::mnuPrintSyukujitu_Click() { patterns::gsbShowPrinter(2, 0); }

void frmPattern::mnuHelpWindow_Click() {
    if (isWeekdayPattern(pattern_))
        gsbHelpContext(kHelpWeekdayPattern);
    else if (pattern_ == kPatternHoliday)
        gsbHelpContext(kHelpHolidayPattern);
    else
        gsbHelpContext(kHelpSpecialPattern);
}

// ---- The special-day pattern's name ----

void frmPattern::txtComment_Change() {
    // Every edit keeps the name within kNameBytes and sets the typed mark that storePatternName
    // checks.
    keepCardName(txtComment_, kNameBytes);
    commentTag_ = "1";
}

void frmPattern::txtComment_LostFocus() { storePatternName(); }

bool frmPattern::storePatternName() {
    const std::string name = rtrim(txtComment_->text().toStdString());
    // Nothing is written for a pattern that is not special, or while the mark is not set. Both
    // cases count as success.
    if (!isSpecialPattern(pattern_) || runtime::val(commentTag_) == 0) return true;
    bool set = false;
    // A name the disk would not take stays in the field, still marked as typed.
    if (!core::trapped([&] { set = pfnfSetPatternName(pattern_, name); })) return false;
    // The option button's tooltip shows the stored name.
    if (set) setTip(optPattern(pattern_), name);
    return true;
}

bool frmPattern::storeEdits() {
    // The channel name is stored first, and storePatternName stands on the left of &&, so both
    // writes are tried even when one fails.
    const bool channel = !shown(txtMsgName_) || storeChannelName();
    return storePatternName() && channel;
}

// ---- Small window events ----

void frmPattern::Form_Click() {
    // A click on the form commits a channel name still open in its box.
    if (shown(txtMsgName_)) txtMsgName_LostFocus();
}

void frmPattern::Form_MouseMove() { hideTimeBox(); }
