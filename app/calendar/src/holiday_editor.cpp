// The holiday-rule editor: the rule grid, loading a rule into the inputs, storing and
// deleting a rule, the default rules of Master.dat, and the Enter key's focus moves.
#include "calendar/holiday_editor.h"

#include <QApplication>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QVBoxLayout>

#include "core/calendar.h"
#include "core/database.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/help.h"
#include "core/input_filters.h"
#include "core/messages.h"
#include "core/strings.h"
#include "core/trap.h"
#include "core/uc_numeric.h"
#include "dao/database.h"
#include "forms/accessible.h"
#include "forms/controls.h"
#include "forms/fonts.h"
#include "forms/grid.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "runtime/error.h"
#include "runtime/numeric.h"
#include "schedule_colours.h"
#include "wizard/host.h"

namespace {

// The grid has seven visible columns after the hidden column 0: date text, name, holiday,
// substitute holiday, Sunday holiday, month and day code. The code reads columns 6 and 7 back as
// the row's key, so they must stay in step with tblSyukujitu.
constexpr int kColumns = 7;
// Design row count; psbShowSyukujitu raises the grid's rows above it when the document holds more
// rules.
constexpr int kGridRows = 25;
constexpr int kNameBytes = 20;

QString qs(const char* utf8) { return QString::fromUtf8(utf8); }

// Strips trailing ASCII spaces only; other blanks stay in the name.
std::string rtrim(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

int number(const std::string& s) { return static_cast<int>(runtime::val(s)); }

// Day codes 41..87 are the n-th weekday rules, decoded in lblSyukujituNo_Change as tens minus 4
// for the week and units minus 1 for the weekday. Codes 1..31 are fixed days of the month.
bool isVariableDay(int code) { return code > 40 && code <= 87; }

// Unselects both option buttons of a pair, which an exclusive group does not allow.
void clearOptions(forms::OptionButton* const (&opts)[2]) {
    // Exclusivity is switched off first, since an exclusive pair keeps one button checked. It is
    // restored once both are cleared.
    for (auto* o : opts) o->setAutoExclusive(false);
    for (auto* o : opts) o->setChecked(false);
    for (auto* o : opts) o->setAutoExclusive(true);
}

}  // namespace

frmSyukujitu::frmSyukujitu(QWidget* parent) : QDialog(parent) {
    setObjectName("frmSyukujitu");
    setFont(forms::formFont());  // laid out for it, whatever the desktop's font
    setWindowTitle(qs("祝日の編集"));
    // Application-modal: the rest of the program takes no input while the editor is open.
    setWindowModality(Qt::ApplicationModal);
    buildControls();
}

frmSyukujitu::~frmSyukujitu() = default;

void frmSyukujitu::buildControls() {
    auto* root = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    root->addLayout(body);

    sstSyukujitu = new forms::Grid(this);
    sstSyukujitu->setMaxCols(kColumns);
    sstSyukujitu->setMaxRows(kGridRows);
    // Column 0 stays hidden; the visible layout starts at column 1.
    sstSyukujitu->setColHidden(0, true);
    static const char* const kTitles[] = {"日付", "祝日名", "祝日", "振替休日", "日曜祝日", "月", "日にち"};
    static const double kWidths[] = {13.62, 23.75, 4.25, 4.25, 4.25, 4, 4};
    for (int c = 1; c <= kColumns; ++c) {
        sstSyukujitu->setText(c, 0, kTitles[c - 1]);
        sstSyukujitu->setColWidth(c, kWidths[c - 1]);
    }
    sstSyukujitu->setOperationMode(forms::Grid::OperationMode::SingleSelect);
    sstSyukujitu->setTextTip("編集する祝日を選択してください。");
    forms::nameField(sstSyukujitu, qs("祝日"));
    sstSyukujitu->setMinimumHeight(360);
    body->addWidget(sstSyukujitu);
    // A click on the header row (row 0) is ignored by sstSyukujitu_Click.
    connect(sstSyukujitu, &forms::Grid::click, this, [this](int c, int r) { sstSyukujitu_Click(c, r); });
    connect(sstSyukujitu, &forms::Grid::mouseUp, this, [this] { sstSyukujitu_MouseUp(); });
    // The arrows choose the rule they move to, as a click does, so that 削除 and 登録 act
    // on the rule the inputs show.
    connect(sstSyukujitu, &forms::Grid::keyMove, this, [this](int c, int r) { sstSyukujitu_Click(c, r); });

    auto* side = new QVBoxLayout;
    body->addLayout(side);
    fraSet = new QGroupBox(qs("登録"), this);
    auto* set = new QGridLayout(fraSet);
    lblComment = new QLabel(qs("祝日名"), fraSet);
    txtComment = new forms::TextBox(fraSet);
    txtComment->setToolTip(qs("祝日名を入力してください。"));
    // The filter lets eventFilter see the name box's focus-in, which selects its text.
    txtComment->installEventFilter(this);
    lblComment->setBuddy(txtComment);
    set->addWidget(lblComment, 0, 0);
    set->addWidget(txtComment, 0, 1, 1, 3);
    // The month box is limited to 1..12; unmMonth_Change narrows the day box to that month's
    // length.
    unmMonth = new UcNumeric(fraSet);
    unmMonth->SetMax(12);
    unmMonth->SetMin(1);
    Label2 = new QLabel(qs("月"), fraSet);
    set->addWidget(unmMonth, 1, 1);
    set->addWidget(Label2, 1, 2);
    forms::nameField(unmMonth, Label2->text());
    // Index 0 is the fixed-day choice and index 1 the n-th weekday choice. For the equinox and
    // rule-day rows neither is checked, and cmdSet_Click uses that to tell them apart.
    optSyukujitu[0] = new forms::OptionButton(qs("固定日"), fraSet);
    optSyukujitu[1] = new forms::OptionButton(qs("変動日"), fraSet);
    unmDay = new UcNumeric(fraSet);
    unmDay->SetMax(31);
    unmDay->SetMin(1);
    Label4 = new QLabel(qs("日"), fraSet);
    set->addWidget(optSyukujitu[0], 2, 0);
    set->addWidget(unmDay, 2, 1);
    set->addWidget(Label4, 2, 2);
    forms::nameField(unmDay, Label4->text());
    cboWeekNo = new QComboBox(fraSet);
    // Combo indices 0..4 stand for the 1st..5th week. cmdSet_Click adds 1 to get the week number.
    for (const char* s : {"第１", "第２", "第３", "第４", "第５"}) cboWeekNo->addItem(qs(s));
    cboWeekNo->setToolTip(qs("祝日の週を選択してください。"));
    cboWeek = new QComboBox(fraSet);
    for (const char* s : {"日曜日", "月曜日", "火曜日", "水曜日", "木曜日", "金曜日", "土曜日"}) cboWeek->addItem(qs(s));
    cboWeek->setToolTip(qs("祝日の曜日を選択してください。"));
    set->addWidget(optSyukujitu[1], 3, 0);
    set->addWidget(cboWeekNo, 3, 1);
    set->addWidget(cboWeek, 3, 2);
    // Both buttons share one handler, which reads the check states rather than the index.
    for (int i = 0; i < 2; ++i) connect(optSyukujitu[i], &forms::OptionButton::click, this, [this] { optSyukujitu_Click(); });
    connect(unmMonth, &UcNumeric::Change, this, [this] { unmMonth_Change(); });
    connect(txtComment, &forms::TextBox::change, this, [this] { txtComment_Change(); });
    cmdSet = new forms::CommandButton(qs("登録"), fraSet);
    cmdSet->setToolTip(qs("入力内容を登録します。"));
    cmdDelete = new forms::CommandButton(qs("削除"), fraSet);
    cmdDelete->setToolTip(qs("登録内容を削除します。"));
    set->addWidget(cmdSet, 4, 1);
    set->addWidget(cmdDelete, 4, 2);
    side->addWidget(fraSet);
    connect(cmdSet, &forms::CommandButton::click, this, [this] { cmdSet_Click(); });
    connect(cmdDelete, &forms::CommandButton::click, this, [this] { cmdDelete_Click(); });

    cmdReadMaster = new forms::CommandButton(qs("既定値を読み込む"), this);
    cmdReadMaster->setToolTip(qs("既定値の祝日を読み込み現在の登録と置き換えます。"));
    cmdSaveMaster = new forms::CommandButton(qs("既定値として保存"), this);
    cmdSaveMaster->setToolTip(
        qs("現在の祝日を既定値として設定します。既定値に設定すると、以後の新規作成時に反映されます。"));
    cmdBack = new forms::CommandButton(qs("戻る"), this);
    cmdBack->setToolTip(qs("祝日スケジュールの登録に戻ります。"));
    // The hidden caption holds the selected row number as text. It starts at "1", which is why
    // Form_Load and cmdReadMaster_Click load row 1 directly instead of through selectRow.
    lblSyukujituNo = new QLabel("1", this);
    lblSyukujituNo->setVisible(false);
    for (QWidget* w : std::initializer_list<QWidget*>{cmdReadMaster, cmdSaveMaster, lblSyukujituNo}) side->addWidget(w);
    side->addStretch(1);
    side->addWidget(cmdBack);
    connect(cmdReadMaster, &forms::CommandButton::click, this, [this] { cmdReadMaster_Click(); });
    connect(cmdSaveMaster, &forms::CommandButton::click, this, [this] { cmdSaveMaster_Click(); });
    connect(cmdBack, &forms::CommandButton::click, this, [this] { cmdBack_Click(); });

    lblHint = new QLabel(qs("※春分の日、秋分の日は年によって自動計算されますが実際\r\n"
                            "　の日にちと異なる場合があります。\r\n"
                            "※「国民の休日」とは、その前日及び翌日が祝日である日の\r\n"
                            "　ことを言います。但し、その日が祝日のときを除きます。"),
                         this);
    root->addWidget(lblHint);

    menuBar = new QMenuBar(this);
    root->setMenuBar(menuBar);
    mnuHelp = menuBar->addMenu(qs("ﾍﾙﾌﾟ(&H)"));
    mnuHelpContents = mnuHelp->addAction(qs("目次(&C)"), this, [] { gsbHelpContents(); });
    mnuHelpKeyWord = mnuHelp->addAction(qs("ｷｰﾜｰﾄﾞ(&I)"), this, [] { gsbHelpIndex(); });
    mnuHelpWindow = mnuHelp->addAction(qs("この画面に関するﾍﾙﾌﾟ(&W)"), this, [] { gsbHelpContext(kHelpHolidayEditor); });

    // Form_KeyPress receives the key code by reference; setting it to 0 swallows the key.
    keys_ = new forms::KeyPreview(this);
    keys_->keyPress = [this](int& keyAscii) { Form_KeyPress(keyAscii); };
}

bool frmSyukujitu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == txtComment && event->type() == QEvent::FocusIn) txtComment_GotFocus();
    // The base result is returned, so the focus event still reaches the name box.
    return QDialog::eventFilter(watched, event);
}

// ---- Load ----

void frmSyukujitu::Form_Load() {
    core::trapped([&] {
        // The window is hidden and disabled while the grid is filled, so no half-loaded state can
        // be clicked.
        setVisible(false);
        setEnabled(false);
        move(0, 0);
        psbShowSyukujitu();
        unmMonth->SetValue(1);
        unmMonth->SetMax(12);
        unmMonth->SetMin(1);
        adjustSize();
        if (gintLogMode) lblSyukujituNo->setVisible(true);
        // The caption already reads "1", so selectRow(1) would return early; the change handler is
        // called directly to load row 1.
        lblSyukujituNo_Change();
        // Back stays disabled across doEvents, so a queued click cannot close the window before
        // loading finishes.
        cmdBack->setEnabled(false);
        setEnabled(true);
        forms::doEvents();
        gsbSetFocus(txtComment);
        // Loaded before it is shown, where the focus cannot be set yet: the name box is
        // named as the one that takes it when the window is shown.
        if (!isVisible()) txtComment->setFocus(Qt::OtherFocusReason);
        update();
        cmdBack->setEnabled(true);
    });
}

// ---- The grid ----

std::int32_t frmSyukujitu::pfnlSyukujituColor(int value) { return value == 255 ? 0xFFFFFF : kHolidayColour; }

// Rebuilds the whole grid from tblSyukujitu. The row with fldDay = 0 is the settings row and is
// never listed. Rules are ordered by month and then by day code.
void frmSyukujitu::psbShowSyukujitu() {
    psbSetFormEnabled(false);
    {
        dao::Recordset rs =
            gdbWork.openRecordset("SELECT * FROM tblSyukujitu WHERE Not fldDay = 0 ORDER BY fldMonth ASC, fldDay ASC;");
        forms::Grid& g = *sstSyukujitu;
        // The inner block ends the recordset and the refill guard before psbSetFormEnabled(true)
        // runs.
        forms::GridRefill refill(g);
        // Every rule is shown: the grid grows past its design rows when the document holds more.
        g.setMaxRows(std::max<long>(kGridRows, rs.recordCount()));
        g.clearText(1, 1, forms::Grid::kAll, forms::Grid::kAll);
        g.setBlockBackColor(1, 1, forms::Grid::kAll, forms::Grid::kAll, 0xFFFFFF);
        g.setBlockForeColor(1, 1, forms::Grid::kAll, forms::Grid::kAll, forms::vbBlack);
        // The holiday and substitute columns and the key columns 6..7 are shown only in log mode.
        for (int c = 3; c <= kColumns; ++c) g.setColHidden(c, gintLogMode == 0);
        g.fitToColumns();
        g.setBlockBackColor(1, 1, 2, forms::Grid::kAll, kListBack);
        for (int row = 1; !rs.eof(); rs.moveNext(), ++row) {
            const int month = rs["fldMonth"].toInt(), code = rs["fldDay"].toInt();
            // A null pattern is shown as 255, which pfnlSyukujituColor paints white; any other
            // value gets the holiday colour.
            const int holiday = rs["fldSyukujitu"].isNull() ? 255 : rs["fldSyukujitu"].toInt();
            const int monday = rs["fldMonday"].isNull() ? 255 : rs["fldMonday"].toInt();
            g.setText(1, row, gfnsGetSyukujituStr(month, code));
            g.setText(2, row, rs["fldName"].toText());
            // Column 5 repeats fldSyukujitu, while column 4 shows fldMonday.
            const int shown[] = {holiday, monday, holiday};
            for (int c = 3; c <= 5; ++c) {
                g.setText(c, row, gfnsGetDayTypeStr(shown[c - 3], 0));
                g.setBackColor(c, row, pfnlSyukujituColor(shown[c - 3]));
            }
            g.setText(6, row, std::to_string(month));
            g.setText(7, row, std::to_string(code));
            // An n-th weekday rule has no substitute or Sunday-holiday entry, so those two cells
            // are blanked and painted black.
            if (isVariableDay(code)) {
                g.clearText(4, row, 5, row);
                g.setBlockBackColor(4, row, 5, row, forms::vbBlack);
            }
        }
    }
    psbSetFormEnabled(true);
}

// A caption that is not a number yields row 0, the header.
int frmSyukujitu::selectedRow() const { return lblSyukujituNo->text().toInt(); }

void frmSyukujitu::selectRow(int row) {
    const QString text = QString::number(row);
    // Reselecting the current row does not reload the inputs, so edits typed into them survive the
    // click.
    if (lblSyukujituNo->text() == text) return;  // an unchanged caption raises no change
    lblSyukujituNo->setText(text);
    lblSyukujituNo_Change();
}

void frmSyukujitu::sstSyukujitu_Click(int, int row) {
    if (row >= 1) selectRow(row);
}

// Uses the grid's active row rather than the event position, then returns the keyboard to the name
// box.
void frmSyukujitu::sstSyukujitu_MouseUp() {
    const int row = sstSyukujitu->activeRow();
    if (row >= 1) selectRow(row);
    gsbSetFocus(txtComment);
}

void frmSyukujitu::lblSyukujituNo_Change() {
    core::trapped([&] {
        forms::Grid& g = *sstSyukujitu;
        const int r = selectedRow();
        g.setActiveCell(1, r);
        txtComment->setText(QString::fromStdString(g.text(2, r)));
        const int month = number(g.text(6, r));
        const int code = number(g.text(7, r));
        // Column 7 decides whether the row holds a rule; an empty row means a new rule on storing.
        const bool hasRule = !g.text(7, r).empty();
        unmMonth->SetEnabled(true);
        // Only an equinox or rule-day row leaves a code here; cmdSet_Click reads it when neither
        // option is checked.
        unmDayTag.clear();
        int weekNo = 0, weekday = 1;
        if (!hasRule) {
            for (auto* o : optSyukujitu) o->setEnabled(true);
            optSyukujitu[0]->setValue(true);
            unmMonth->SetValue(1);
            unmDay->SetValue(1);
        } else if (code >= 1 && code <= 31) {
            for (auto* o : optSyukujitu) o->setEnabled(true);
            optSyukujitu[0]->setValue(true);
            unmMonth->SetValue(month);
            // The day is set after the month, since unmMonth_Change resets the day to 1.
            unmDay->SetValue(code);
        } else if (code == kHolidayEquinox || code == kHolidayRuleDay) {
            unmMonth->SetEnabled(false);
            clearOptions(optSyukujitu);
            for (auto* o : optSyukujitu) o->setEnabled(false);
            // With both options cleared, optSyukujitu_Click disables the day box and both combos.
            optSyukujitu_Click();
            unmMonth->SetValue(code == kHolidayRuleDay ? 1 : month);
            // The rule day is stored with month 0, but the month box cannot show 0, so it shows 1
            // while the tag keeps 0.
            unmMonthTag = std::to_string(code == kHolidayRuleDay ? 0 : month);
            unmDay->SetValue(1);
            unmDayTag = std::to_string(code);
        } else {
            for (auto* o : optSyukujitu) o->setEnabled(true);
            optSyukujitu[1]->setValue(true);
            unmMonth->SetValue(month);
            unmDay->SetValue(1);
            // Example: code 52 gives 5 - 4 = 1 (第２) and 2 - 1 = 1 (月曜日).
            weekNo = code / 10 - 4;
            weekday = code % 10 - 1;
        }
        // For fixed and empty rows the combos fall back to index 0 (第１) and 1 (月曜日).
        cboWeekNo->setCurrentIndex(weekNo);
        cboWeek->setCurrentIndex(weekday);
    });
}

// ---- Inputs ----

void frmSyukujitu::optSyukujitu_Click() {
    // When neither option is checked, this disables the day box and resets it to 1, as for a
    // weekday rule.
    const bool fixed = optSyukujitu[0]->isChecked();
    if (!fixed) unmDay->SetValue(1);
    unmDay->SetEnabled(fixed);
    cboWeekNo->setEnabled(optSyukujitu[1]->isChecked());
    cboWeek->setEnabled(optSyukujitu[1]->isChecked());
}

void frmSyukujitu::unmMonth_Change() {
    unmDay->SetValue(1);
    // The day box's maximum follows the chosen month's day count, and the day goes back to 1 first
    // so it never exceeds the new maximum.
    unmDay->SetMax(gfniGetMonthDays(static_cast<int>(unmMonth->Value()), 0));
    unmDay->SetMin(1);
}

void frmSyukujitu::txtComment_GotFocus() { gsbSelectAll(txtComment); }

// Keeps the name box within the kNameBytes limit as the user types.
void frmSyukujitu::txtComment_Change() { keepCardName(txtComment, kNameBytes); }

// ---- Storing a rule ----

void frmSyukujitu::cmdSet_Click() {
    // The window is disabled for the whole store and re-enabled after the trapped block, whether
    // or not it succeeded.
    setEnabled(false);
    core::trapped([&] {
        const std::string name = rtrim(txtComment->text().toStdString());
        int month = static_cast<int>(unmMonth->Value());
        int code = static_cast<int>(unmDay->Value());
        // Combo indices are 0-based; the code builder takes 1-based week and weekday numbers.
        const int week = cboWeekNo->currentIndex() + 1;
        const int weekday = cboWeek->currentIndex() + 1;
        if (optSyukujitu[1]->isChecked()) {
            code = holidayNthCode(week, weekday);
        } else if (!optSyukujitu[0]->isChecked()) {
            code = number(unmDayTag) == kHolidayRuleDay ? kHolidayRuleDay : kHolidayEquinox;
            month = number(unmMonthTag);
            if (code == kHolidayEquinox) unmMonth->SetValue(month);
        }
        const std::string date = gfnsGetSyukujituStr(month, code);
        forms::Grid& g = *sstSyukujitu;
        const int sel = selectedRow();
        // An empty selected row passes old month and code 0, which pfnfSetSyukujitu takes as
        // adding a rule. The rule day, with month 0 but a nonzero code, still counts as an update.
        const bool hadRule = !g.text(7, sel).empty();
        const int oldMonth = hadRule ? number(g.text(6, sel)) : 0;
        const int oldCode = hadRule ? number(g.text(7, sel)) : 0;
        if (pfnfSetSyukujitu(oldMonth, oldCode, name, month, code)) {
            int target = sel;
            // A new rule whose date text matches an existing row overwrote that rule (after
            // confirmation), so it is written into that row instead of the empty one.
            if (!hadRule) {
                for (int r = 1; r <= g.maxRows(); ++r) {
                    if (g.text(1, r) == date) {
                        target = r;
                        break;
                    }
                }
            }
            writeRuleRow(target, date, name, month, code);
            // Moves to the next row and loads it, except after the grid's last row.
            if (target != g.maxRows()) selectRow(target + 1);
        }
    });
    setEnabled(true);
    gsbSetFocus(txtComment);
}

void frmSyukujitu::writeRuleRow(int row, const std::string& date, const std::string& name, int month, int code) {
    forms::Grid& g = *sstSyukujitu;
    g.setText(1, row, date);
    g.setText(2, row, name);
    g.setText(6, row, std::to_string(month));
    g.setText(7, row, std::to_string(code));
    // Column 3 is left as it is. Columns 4 and 5 are blacked out for a weekday rule, or turned
    // white again when a fixed day replaces one; their text is not refilled.
    for (int c = 4; c <= 5; ++c) {
        if (isVariableDay(code)) {
            g.setText(c, row, "");
            g.setBackColor(c, row, forms::vbBlack);
        } else if (g.backColor(c, row) == forms::vbBlack) {
            g.setBackColor(c, row, 0xFFFFFF);
        }
    }
}

bool frmSyukujitu::pfnfSetSyukujitu(int iOldMonth, int iOldDay, const std::string& sName, int iMonth, int iDay) {
    // The new key as a search condition, for example "fldMonth = 5 And fldDay = 3".
    const std::string pair = "fldMonth = " + std::to_string(iMonth) + " And fldDay = " + std::to_string(iDay);
    dao::Recordset rs;
    if (iOldMonth != 0 || iOldDay != 0) {
        const std::string old = "fldMonth = " + std::to_string(iOldMonth) + " And fldDay = " + std::to_string(iOldDay);
        {
            // Searches every row except the one being edited, so keeping the same key is allowed
            // but moving onto another rule's key is refused with message 105.
            dao::Recordset others = gdbWork.openRecordset("SELECT * FROM tblSyukujitu WHERE Not (" + old + ")");
            others.findFirst(pair);
            if (!others.noMatch()) {
                gfniMsgBox(105);
                return false;
            }
        }
        rs = gdbWork.openRecordset("SELECT * FROM tblSyukujitu");
        rs.findFirst(old);
        // The grid showed a rule the table no longer has; this is reported as an error and nothing
        // is written.
        if (rs.noMatch()) {
            gsbErrorMsg("更新なのに登録がない（pfnfSetSyukujitu）", true);
            return false;
        }
        if (gfniMsgBox(4) != forms::vbYes) return false;
        rs.edit();
    } else {
        rs = gdbWork.openRecordset("SELECT * FROM tblSyukujitu");
        rs.findFirst(pair);
        // A new key gets a new row with both patterns unset. An existing key is overwritten only
        // after message 5 is confirmed.
        if (rs.noMatch()) {
            rs.addNew();
            rs.set("fldSyukujitu", kPatternNotSet);
            rs.set("fldMonday", kPatternNotSet);
        } else {
            if (gfniMsgBox(5) != forms::vbYes) return false;
            rs.edit();
        }
    }
    rs.set("fldMonth", iMonth);
    rs.set("fldDay", iDay);
    rs.set("fldName", sName);
    // A variable-day rule has no substitute holiday of its own.
    if (isVariableDay(iDay)) rs.set("fldMonday", kPatternNotSet);
    rs.update();
    // Marks the open document as changed.
    gfChanged = vbTrue;
    return true;
}

// ---- Deleting a rule ----

void frmSyukujitu::cmdDelete_Click() {
    core::trapped([&] {
        forms::Grid& g = *sstSyukujitu;
        const int r = selectedRow();
        // Column 6 empty means no rule is selected and nothing happens. The deleted row stays as a
        // blank gap; later rows do not move up.
        if (!g.text(6, r).empty() && pfnfDeleteSyukujitu(number(g.text(6, r)), number(g.text(7, r)))) {
            g.clearText(1, r, kColumns, r);
            g.setBlockBackColor(3, r, 5, r, 0xFFFFFF);
            // Reloads the now-empty row, which resets the inputs to a new fixed day.
            lblSyukujituNo_Change();
        }
        gsbSetFocus(txtComment);
    });
}

bool frmSyukujitu::pfnfDeleteSyukujitu(int iMonth, int iDay) {
    dao::Recordset rs = gdbWork.openRecordset("SELECT * FROM tblSyukujitu");
    rs.findFirst("fldMonth = " + std::to_string(iMonth) + " And fldDay = " + std::to_string(iDay));
    // A key missing from the table returns False without asking.
    if (rs.noMatch()) return false;
    if (gfniMsgBox(2) != forms::vbYes) return false;
    rs.deleteRecord();
    gfChanged = vbTrue;
    return true;
}

// ---- Default rules ----

namespace {

// Replaces the rule rows of db by those of the attached file; the settings row stays.
void replaceRules(dao::Database& db, const std::string& from) {
    // The source must have the same tblSyukujitu column layout, since the insert copies every
    // column.
    auto source = db.attach(from, "src");
    // The delete and the insert are committed together. The fldDay = 0 filter keeps db's own
    // settings row and skips the source's.
    dao::Transaction swap(db);
    db.execute("DELETE FROM tblSyukujitu WHERE Not fldDay = 0");
    db.execute("INSERT INTO tblSyukujitu SELECT * FROM src.tblSyukujitu WHERE Not fldDay = 0");
    swap.commit();
}

}  // namespace

void frmSyukujitu::cmdReadMaster_Click() {
    if (gfniMsgBox(14) != forms::vbYes) return;
    psbSetFormEnabled(false);
    core::trapped([&] {
        replaceRules(gdbWork, gstrDataPath + std::string(kMasterDat));
        gfChanged = vbTrue;
        psbShowSyukujitu();
        // If row 1 is already selected, selectRow(1) would do nothing, so the change handler is
        // called to show the refreshed row.
        if (selectedRow() == 1)
            lblSyukujituNo_Change();
        else
            selectRow(1);
    });
    psbSetFormEnabled(true);
}

void frmSyukujitu::cmdSaveMaster_Click() {
    if (gfniMsgBox(15) != forms::vbYes) return;
    psbSetFormEnabled(false);
    core::trapped([&] {
        // The document file is closed before it is attached as the source of the copy into
        // Master.dat.
        gsbCloseDatabase(gdbWork);
        {
            // The document is reopened however the copy ends.
            struct Reopen {
                // The destructor reopens the document when the block ends, including when an
                // exception leaves it.
                ~Reopen() { gsbOpenDatabase(gdbWork, gstrDataPath + std::string(kRegistDat)); }
            } reopen;
            dao::Database master;
            gsbOpenDatabase(master, gstrDataPath + std::string(kMasterDat));
            // Only Master.dat changes, so gfChanged is left alone.
            replaceRules(master, gstrDataPath + std::string(kRegistDat));
            gsbCloseDatabase(master);
        }
    });
    psbSetFormEnabled(true);
}

// ---- Keys, closing, busy switch ----

void frmSyukujitu::Form_KeyPress(int& keyAscii) {
    // Only Enter (13) is handled. It is swallowed and moves the focus along the inputs. From the
    // name box it goes to the month, or to 登録 when the month is disabled for the equinox or rule
    // day. Next come the checked option, then the day or the week number, then the weekday, and
    // finally 登録.
    if (keyAscii != 13) return;
    keyAscii = 0;
    QWidget* active = QApplication::focusWidget();
    if (!active) return;
    // Matches children too, since the number boxes and combos take the focus in inner editors.
    const auto in = [active](QWidget* w) { return w == active || w->isAncestorOf(active); };
    if (in(txtComment)) {
        if (unmMonth->Enabled())
            gsbSetFocusNum(unmMonth);
        else
            gsbSetFocus(cmdSet);
    } else if (in(unmMonth)) {
        // With neither option checked this goes to the fixed-day button.
        gsbSetFocus(optSyukujitu[1]->isChecked() ? optSyukujitu[1] : optSyukujitu[0]);
    } else if (in(optSyukujitu[0])) {
        gsbSetFocusNum(unmDay);
    } else if (in(optSyukujitu[1])) {
        gsbSetFocus(cboWeekNo);
    } else if (in(cboWeekNo)) {
        gsbSetFocus(cboWeek);
    } else if (in(cboWeek) || in(unmDay)) {
        gsbSetFocus(cmdSet);
    }
}

void frmSyukujitu::cmdBack_Click() {
    setEnabled(false);
    setVisible(false);
    forms::doEvents();
    // The host window is enabled again after the dialog ends; psbSetFormEnabled had disabled it
    // while busy.
    done(0);
    if (QWidget* w = wizard::hostWindow()) w->setEnabled(true);
}

void frmSyukujitu::psbSetFormEnabled(bool fEnable) {
    // The window is disabled first, so nothing can be clicked while Back and the help menu switch
    // state.
    setEnabled(false);
    if (!fEnable) forms::setScreenPointer(forms::vbHourglass);
    cmdBack->setEnabled(fEnable);
    mnuHelp->setEnabled(fEnable);
    if (fEnable) forms::setScreenPointer(forms::vbDefault);
    setEnabled(fEnable);
    // The host window is switched along with the editor, and doEvents repaints both at once.
    if (QWidget* w = wizard::hostWindow()) w->setEnabled(fEnable);
    forms::doEvents();
}
