// The special-day list: the window, its opening, the full list of the ten-year range, the
// sortable grid, and the deletions offered in log mode.
#include "calendar/year_window.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "core/database.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/help.h"
#include "core/messages.h"
#include "core/strings.h"
#include "core/trap.h"
#include "dao/database.h"
#include "forms/accessible.h"
#include "forms/controls.h"
#include "forms/fonts.h"
#include "forms/grid.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "runtime/datetime.h"
#include "runtime/error.h"
#include "runtime/format.h"
#include "runtime/numeric.h"
#include "schedule_colours.h"
#include "text/text.h"

namespace {

// One runner is shared by every frmYear. It stays empty unless setModalRunnerForTesting fills it,
// and runModal calls exec only while it is empty.
frmYear::ModalRunner& modalRunner() {
    static frmYear::ModalRunner runner;
    return runner;
}

// Six data columns, numbered 1 to 6; grid column 0 exists but is hidden.
constexpr int kColumns = 6;
// This is only the starting row count. psbShowYearList raises it when a full list has more rows,
// and never lowers it.
constexpr int kInitialRows = 20;

void setLabelColour(QLabel* l, forms::Colour c) { forms::setBackAndText(l, c); }

// The label is owned by its parent widget. Its colours are set afterwards by the constructor.
QLabel* legend(const char* text, QWidget* parent) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setFrameShape(QFrame::Box);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// The first n characters of a text.
std::string leftChars(const std::string& s, int n) {
    // Counts by Unicode code points, not UTF-16 units, so a character outside the basic plane
    // counts once. A text of n or fewer characters comes back unchanged; a text of 25 characters
    // with n = 20 comes back as its first 20.
    const QString q = QString::fromStdString(s);
    const auto ucs = q.toUcs4();
    if (ucs.size() <= n) return s;
    return QString::fromUcs4(reinterpret_cast<const char32_t*>(ucs.constData()), n).toStdString();
}

// Column numbers follow the grid's visible columns. The chosen column is sorted in `order`, and
// ties fall back to date order. Column 0, -1 or any other value gives plain date order. `order` is
// pasted into the SQL as is, and the callers here pass only "ASC" or "DESC".
std::string orderClause(int column, const std::string& order) {
    switch (column) {
    case 1: return " ORDER BY fldYear " + order + ", fldMonth ASC, fldDay ASC";
    case 2: return " ORDER BY fldMonth " + order + ", fldYear ASC, fldDay ASC";
    case 3: return " ORDER BY fldDay " + order + ", fldYear ASC, fldMonth ASC";
    case 4: return " ORDER BY fldWeek " + order + ", fldYear ASC, fldMonth ASC, fldDay ASC";
    case 5: return " ORDER BY fldPattern " + order + ", fldYear ASC, fldMonth ASC, fldDay ASC";
    case 6: return " ORDER BY fldComment " + order + ", fldYear ASC, fldMonth ASC, fldDay ASC";
    default: return " ORDER BY fldYear ASC, fldMonth ASC, fldDay ASC";
    }
}

// The grid is as wide as its columns, so that none is cut at its right edge; room for
// the vertical scroll bar is kept, since the list may be longer than the grid.
void fitGridToColumns(forms::Grid& grid) {
    const QTableWidget* table = grid.table();
    // Starts from both frame sides plus the scroll bar's hinted width, counted whether or not the
    // bar is showing.
    int width = 2 * table->frameWidth() + table->verticalScrollBar()->sizeHint().width();
    // The row header adds width only while it is visible.
    if (!table->verticalHeader()->isHidden()) width += table->verticalHeader()->width();
    for (int c = 0; c < table->columnCount(); ++c)
        if (!table->isColumnHidden(c)) width += table->columnWidth(c);
    // A minimum, not a fixed width, so the layout may widen the grid but not cut it. It must run
    // after the column widths are set.
    grid.setMinimumWidth(width);
}

}  // namespace

// Replaces the shared runner, so runModal uses it instead of exec for every later window.
void frmYear::setModalRunnerForTesting(ModalRunner runner) { modalRunner() = std::move(runner); }

// The dialog has no parent. busyPanel_ may be null, and it is hidden only once the list is built.
frmYear::frmYear(QWidget* busyPanel) : QDialog(nullptr), busyPanel_(busyPanel) {
    setObjectName("frmYear");
    setFont(forms::formFont());  // laid out for it, whatever the desktop's font
    // Blocks input to every other window of the application while this one is open.
    setWindowModality(Qt::ApplicationModal);
    buildControls();
    // Load: the legend colours, the request labels in log mode, no change yet.
    setLabelColour(lblWeek, gfnlGetPatternColor(0));
    setLabelColour(lblSyukujitu, gfnlGetPatternColor(32));
    setLabelColour(lblYear, gfnlGetPatternColor(96));
    // The request labels are filled in every mode, because cmdYes_Click reads them back. They are
    // only shown in log mode.
    for (QLabel* l : {lblPatternNo, lblDay, lblMode}) l->setVisible(gintLogMode != 0);
    // Stays false until a rule write or a deletion succeeds; mfnfShowForm returns it.
    result_ = false;
}

frmYear::~frmYear() = default;

// Must run before the constructor colours lblWeek, lblSyukujitu and lblYear, since those labels
// are created here.
void frmYear::buildControls() {
    auto* root = new QHBoxLayout(this);
    auto* left = new QVBoxLayout;
    root->addLayout(left);

    sstYear = new forms::Grid(this);
    sstYear->setFont(QFont(QString::fromUtf8("ＭＳ ゴシック")));
    sstYear->setMaxCols(kColumns);
    sstYear->setMaxRows(kInitialRows);
    // Titles and widths go to columns 1 to 6, with the titles in row 0.
    sstYear->setColHidden(0, true);
    static const char* const kTitles[] = {"年", "月", "日", "曜日", "ｽｹｼﾞｭｰﾙ", "備考"};
    // The remark column holds the twenty bytes of a remark the list keeps: twenty cells.
    static const double kWidths[] = {8.5, 5, 5, 5, 7, 20};
    for (int c = 1; c <= kColumns; ++c) {
        sstYear->setText(c, 0, kTitles[c - 1]);
        sstYear->setColWidth(c, kWidths[c - 1]);
    }
    // Read-only until mfnfShowForm switches it to extended selection for log mode's list.
    sstYear->setOperationMode(forms::Grid::OperationMode::ReadOnly);
    forms::nameField(sstYear, QString::fromUtf8("特定日スケジュール"));
    sstYear->setMinimumHeight(300);
    // Needs the widths set above, or the minimum would be computed from default widths.
    fitGridToColumns(*sstYear);
    left->addWidget(sstYear);
    // Clicks on title row 0 sort the list. Right-button presses go to the delete-all path.
    connect(sstYear, &forms::Grid::click, this, [this](int c, int r) { sstYear_Click(c, r); });
    connect(sstYear, &forms::Grid::mouseDown, this, [this](int b, int s, double, double) { sstYear_MouseDown(b, s); });

    lblHint = new QLabel(QString::fromUtf8("※タイトル行をクリックすると、その項目で並び替えが出来ます。"), this);
    left->addWidget(lblHint);

    auto* buttons = new QHBoxLayout;
    cmdResetSort = new forms::CommandButton(QString::fromUtf8("並び替えの解除"), this);
    cmdDelete = new forms::CommandButton(QString::fromUtf8("削除"), this);
    cmdDelete->setToolTip(QString::fromUtf8("選択された特定日を削除します。"));
    // Shown only in list mode while log mode is on.
    cmdDelete->setVisible(false);
    cmdBack = new forms::CommandButton(QString::fromUtf8("戻る"), this);
    cmdBack->setToolTip(QString::fromUtf8("特定日スケジュールの登録に戻ります。"));
    for (QWidget* w : std::initializer_list<QWidget*>{cmdResetSort, cmdDelete, cmdBack}) buttons->addWidget(w);
    left->addLayout(buttons);
    connect(cmdResetSort, &forms::CommandButton::click, this, [this] { cmdResetSort_Click(); });
    connect(cmdDelete, &forms::CommandButton::click, this, [this] { cmdDelete_Click(); });
    connect(cmdBack, &forms::CommandButton::click, this, [this] { cmdBack_Click(); });

    auto* right = new QVBoxLayout;
    root->addLayout(right);
    // The confirmation panel is hidden in list mode. sstYear_MouseDown uses its hidden state to
    // tell list mode from rule mode.
    fraSet = new QGroupBox(this);
    auto* set = new QVBoxLayout(fraSet);
    lblSetTitle = new QLabel(QString::fromUtf8("日付"), fraSet);
    lblSet = new QLabel(fraSet);
    lblTitleSchedule = new QLabel(QString::fromUtf8("スケジュール"), fraSet);
    lblPattern = new QLabel(fraSet);
    lblMessage = new QLabel(fraSet);
    cmdYes = new forms::CommandButton(QString::fromUtf8("はい"), fraSet);
    cmdNo = new forms::CommandButton(QString::fromUtf8("いいえ"), fraSet);
    for (QWidget* w : std::initializer_list<QWidget*>{lblSetTitle, lblSet, lblTitleSchedule, lblPattern, lblMessage})
        set->addWidget(w);
    auto* answers = new QHBoxLayout;
    answers->addWidget(cmdYes);
    answers->addWidget(cmdNo);
    set->addLayout(answers);
    right->addWidget(fraSet);
    connect(cmdYes, &forms::CommandButton::click, this, [this] { cmdYes_Click(); });
    connect(cmdNo, &forms::CommandButton::click, this, [this] { cmdNo_Click(); });

    fraSchedule = new QGroupBox(QString::fromUtf8("表示項目"), this);
    auto* legends = new QVBoxLayout(fraSchedule);
    lblWeek = legend("曜日スケジュール", fraSchedule);
    lblSyukujitu = legend("祝日スケジュール", fraSchedule);
    lblYear = legend("特定日スケジュール", fraSchedule);
    for (QLabel* l : {lblWeek, lblSyukujitu, lblYear}) legends->addWidget(l);
    right->addWidget(fraSchedule);

    // These three labels carry the request as text from storeRequest to cmdYes_Click.
    lblMode = new QLabel(this);
    lblDay = new QLabel(this);
    lblPatternNo = new QLabel(this);
    for (QLabel* l : {lblMode, lblDay, lblPatternNo}) right->addWidget(l);
    right->addStretch(1);

    menuBar = new QMenuBar(this);
    root->setMenuBar(menuBar);
    mnuHelp = menuBar->addMenu(QString::fromUtf8("ﾍﾙﾌﾟ(&H)"));
    mnuHelpContents = mnuHelp->addAction(QString::fromUtf8("目次(&C)"), this, [] { gsbHelpContents(); });
    mnuHelpKeyWord = mnuHelp->addAction(QString::fromUtf8("ｷｰﾜｰﾄﾞ(&I)"), this, [] { gsbHelpIndex(); });
    mnuHelpWindow = mnuHelp->addAction(QString::fromUtf8("この画面に関するﾍﾙﾌﾟ(&W)"), this,
                                       [this] { mnuHelpWindow_Click(); });

    // Enter does nothing in this window.
    keys_ = new forms::KeyPreview(this);
    // keyAscii is passed by reference; setting it to 0 swallows the key.
    keys_->keyPress = [](int& keyAscii) {
        if (keyAscii == 13) keyAscii = 0;
    };
}

// Holds the request as label text, because cmdYes_Click parses it back with toInt. lblPattern gets
// the pattern's name for the confirmation panel.
void frmYear::storeRequest(int iPattern, int iMode, const std::string& sDate) {
    lblMode->setText(QString::number(iMode));
    lblPatternNo->setText(QString::number(iPattern));
    lblDay->setText(QString::fromStdString(sDate));
    lblPattern->setText(QString::fromStdString(gfnsGetDayTypeStr(iPattern, 0)));
}

// A negative iMode opens the full list; 0 to 3 open a rule's confirmation. After the modal run it
// returns result_, which is true only after a write or deletion. An error trapped before the
// window closes still ends in unload below.
bool frmYear::mfnfShowForm(int iPattern, int iMode, const std::string& sDate) {
    core::trapped([&] {
        storeRequest(iPattern, iMode, sDate);
        if (iMode < 0) {
            // An empty ten-year range shows message 120 and closes without ever showing the
            // window.
            if (pfniMakeYearShowList() == 0) {
                gfniMsgBox(120);
                unload();
                return;
            }
            // Column -1 gives date order and also grows the grid to the row count.
            psbShowYearList(-1, "ASC");
            if (busyPanel_) busyPanel_->setVisible(false);
            for (QWidget* w : std::initializer_list<QWidget*>{fraSet, fraSchedule, cmdNo, cmdYes, lblMessage})
                w->setVisible(false);
            cmdBack->setVisible(true);
            setWindowTitle(QString::fromUtf8("特定日スケジュールの確認"));
            psbEnableForm(true);
            // Only in log mode can several rows be selected and deleted.
            if (gintLogMode) {
                sstYear->setOperationMode(forms::Grid::OperationMode::ExtendedSelect);
                cmdDelete->setVisible(true);
            }
        } else {
            // count is the number of dates whose day source is 3. With pattern 255 only those
            // dates are listed.
            const int count = pfniMakeYearShowRule(iMode, sDate, iPattern);
            psbShowYearList(-1, "ASC");
            if (busyPanel_) busyPanel_->setVisible(false);
            // A delete rule that meets no special day shows message 117 and closes.
            if (iPattern == 255 && count == 0) {
                gfniMsgBox(117);
                unload();
                return;
            }
            for (QWidget* w : std::initializer_list<QWidget*>{fraSet, fraSchedule, cmdNo, cmdYes}) w->setVisible(true);
            cmdBack->setVisible(false);
            lblSet->setText(QString::fromStdString(gfnsGetYearDayStr(iMode, sDate)));
            const bool deleting = iPattern == 255;
            setWindowTitle(QString::fromUtf8(deleting ? "特定日スケジュールの削除" : "特定日スケジュールの登録"));
            lblMessage->setText(QString::fromUtf8(deleting ? "これらの登録が削除されます。\r\nよろしいですか？"
                                                           : "これらの登録に上書きされます。\r\nよろしいですか？"));
            fraSet->setTitle(QString::fromUtf8(deleting ? "削除内容" : "登録内容"));
            lblPattern->setVisible(!deleting);
            lblTitleSchedule->setVisible(!deleting);
            lblMessage->setVisible(true);
            psbEnableForm(true);
            forms::beep();
        }
        // Resizes to the controls made visible or hidden above, before the window is shown.
        adjustSize();
        // Blocks until unload calls done.
        runModal();
    });
    // A window closed by a button is not unloaded twice, because unload checks unloaded_.
    if (!unloaded_) unload();
    return result_;
}

void frmYear::runModal() {
    if (modalRunner())
        modalRunner()(*this);
    else
        exec();
}

// Buttons, early exits and mfnfShowForm can all reach this point; the flag keeps the table drop
// and done to a single run.
void frmYear::unload() {
    if (unloaded_) return;
    unloaded_ = true;
    // A disk that fails here leaves the list's table for the next list to replace.
    core::trapped([&] { gsbDropTable(gdbWork, "tblYearShow"); });
    // The dialog code is always 0; callers get the outcome through result_.
    done(0);
}

// ---- The full list ----

void frmYear::recreateShowTable() {
    // Drops the list table of any earlier list, then copies tblYearShow from the master data file
    // into the work database.
    gsbDropTable(gdbWork, "tblYearShow");
    gdbWork.selectIntoFrom(gstrDataPath + std::string(kMasterDat), "tblYearShow", "tblYearShow");
}

int frmYear::pfniMakeYearShowList() {
    recreateShowTable();
    // The window covers ten years: for a current year Y, rows from Y through Y+9.
    const int y0 = runtime::today().year;
    dao::Recordset rs = gdbWork.openRecordset("SELECT * FROM tblYear WHERE fldYear Between " + std::to_string(y0) +
                                              " And " + std::to_string(y0 + 9) +
                                              " ORDER BY fldYear ASC, fldMonth ASC, fldDay ASC");
    int count = 0;
    // All inserts go in one commit.
    dao::Transaction batch(gdbWork);
    for (; !rs.eof(); rs.moveNext()) {
        // The running count doubles as fldNo, starting at 1.
        ++count;
        const int y = rs["fldYear"].toInt(), m = rs["fldMonth"].toInt(), d = rs["fldDay"].toInt();
        const int week = runtime::weekday(runtime::dateSerial(y, m, d));
        gdbWork.execute(
            "INSERT INTO tblYearShow (fldNo, fldYear, fldMonth, fldDay, fldWeek, fldPattern, fldSchedule, fldComment) "
            "VALUES (?1, ?2, ?3, ?4, ?5, ?6, 3, ?7)",
            {count, y, m, d, week, rs["fldPattern"].toInt(), gfnsLeftB(rs["fldComment"].toText(), 20)});
    }
    batch.commit();
    // A zero here makes mfnfShowForm show message 120.
    return count;
}

// ---- The grid ----

void frmYear::psbShowYearList(int column, const std::string& order) {
    dao::Recordset rs = gdbWork.openRecordset("SELECT * FROM tblYearShow" + orderClause(column, order));
    forms::GridRefill refill(*sstYear);
    forms::Grid& g = *sstYear;
    // Only a full redraw (column below 0) grows the grid. Sorting reuses the same rows, since the
    // row count does not change.
    if (column < 0 && g.maxRows() < rs.recordCount()) g.setMaxRows(rs.recordCount());
    // Every cell below the title row is cleared and recoloured, so a shorter list leaves no stale
    // text behind.
    g.clearText(1, 1, forms::Grid::kAll, forms::Grid::kAll);
    g.setBlockBackColor(1, 1, forms::Grid::kAll, forms::Grid::kAll, kListBack);
    g.setBlockForeColor(1, 1, forms::Grid::kAll, forms::Grid::kAll, forms::vbBlack);
    static const Qt::Alignment kAlign[] = {Qt::AlignRight, Qt::AlignRight, Qt::AlignRight,
                                           Qt::AlignHCenter, Qt::AlignHCenter, Qt::AlignLeft};
    for (int row = 1; !rs.eof(); rs.moveNext(), ++row) {
        const int y = rs["fldYear"].toInt(), m = rs["fldMonth"].toInt(), d = rs["fldDay"].toInt();
        const int week = rs["fldWeek"].toInt();
        // Multiplication binds before |, so schedule 3 with pattern 5 gives 96 | 5 = 101. The two
        // parts stay apart only while the pattern is below 32.
        const int code = rs["fldSchedule"].toInt() * 32 | rs["fldPattern"].toInt();
        g.setText(1, row, text::toWide(std::to_string(y)));
        g.setText(2, row, text::toWide(std::to_string(m)));
        g.setText(3, row, text::toWide(std::to_string(d)));
        g.setText(4, row, runtime::format(runtime::dateSerial(y, m, d), "aaa"));
        // Week 1 gets kSundayText, week 7 gets kSaturdayText, and any other day is black.
        g.setForeColor(4, row, week == 1 ? kSundayText : week == 7 ? kSaturdayText : forms::vbBlack);
        g.setText(5, row, gfnsGetDayTypeStr(code, 1));
        g.setBackColor(5, row, gfnlGetPatternColor(code));
        g.setText(6, row, leftChars(rs["fldComment"].toText(), 20));
        for (int c = 1; c <= kColumns; ++c)
            if (auto* item = g.table()->item(row - 1, c - 1)) item->setTextAlignment(kAlign[c - 1] | Qt::AlignVCenter);
    }
}

// Disabling sets the hourglass first, and enabling restores the pointer. doEvents lets the change
// repaint before long work starts.
void frmYear::psbEnableForm(bool fEnable) {
    if (!fEnable) forms::setScreenPointer(forms::vbHourglass);
    for (QWidget* w : std::initializer_list<QWidget*>{sstYear, cmdBack, cmdYes, cmdNo, cmdDelete, cmdResetSort})
        w->setEnabled(fEnable);
    mnuHelp->setEnabled(fEnable);
    if (fEnable) forms::setScreenPointer(forms::vbDefault);
    setEnabled(fEnable);
    forms::doEvents();
}

// ---- Sorting ----

void frmYear::sstYear_Click(int col, int row) {
    // Only title-row clicks sort.
    if (row != 0) return;
    psbEnableForm(false);
    core::trapped([&] {
        if (col == 0) {
            psbShowYearList(0, "ASC");
            sortCol_ = 0;
        } else if (col == sortCol_) {
            psbShowYearList(col, "DESC");
            sortCol_ = 0;
        } else {
            psbShowYearList(col, "ASC");
            sortCol_ = col;
        }
    });
    // Runs even when the redraw failed, so the window never stays disabled.
    psbEnableForm(true);
}

void frmYear::cmdResetSort_Click() {
    psbEnableForm(false);
    // Acts as a click on the hidden column 0 title, which redraws in date order.
    sstYear_Click(0, 0);
    psbEnableForm(true);
}

// ---- Deleting (log mode) ----

void frmYear::cmdDelete_Click() {
    core::trapped([&] {
        QItemSelectionModel* sel = sstYear->table()->selectionModel();
        // An empty selection only beeps.
        if (!sel->hasSelection()) {
            forms::beep();
            return;
        }
        if (forms::MsgBox("選択された、登録をすべて削除しますか？", forms::vbYesNo | forms::vbQuestion, gfnsAppTitle()) !=
            forms::vbYes)
            return;
        psbEnableForm(false);
        long total = 0;
        dao::Transaction batch(gdbWork);  // the chosen rows go together or not at all
        // Each deleted row is deselected below, so the loop stops once the last selected row is
        // handled.
        for (int row = 1; row <= sstYear->maxRows() && sel->hasSelection(); ++row) {
            if (!sel->isRowSelected(row - 1, QModelIndex())) continue;
            // The date is read back from the text of grid columns 1 to 3.
            const auto number = [&](int c) { return static_cast<int>(runtime::val(text::toNarrow(sstYear->text(c, row)))); };
            // A row that matches nothing adds 0 to total.
            total += gdbWork.execute("DELETE FROM tblYear WHERE fldYear = ?1 And fldMonth = ?2 And fldDay = ?3",
                                     {number(1), number(2), number(3)});
            sel->select(sstYear->table()->model()->index(row - 1, 0),
                        QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
        }
        batch.commit();
        // The list is rebuilt only when something was deleted; otherwise it stays as it was.
        if (total > 0) {
            gfChanged = vbTrue;
            result_ = true;
            pfniMakeYearShowList();
            psbShowYearList(-1, "ASC");
        }
    });
    psbEnableForm(true);
}

void frmYear::sstYear_MouseDown(int button, int shift) {
    const int both = forms::vbShiftMask | forms::vbCtrlMask;
    // Needs the right button with both Shift and Ctrl held, though other keys may be held too. It
    // works in list mode only, whether or not log mode is on.
    if (button != forms::vbRightButton || (shift & both) != both || !fraSet->isHidden()) return;
    core::trapped([&] {
        if (forms::MsgBox("すべて削除しますか？", forms::vbYesNo | forms::vbQuestion, gfnsAppTitle()) != forms::vbYes)
            return;
        // If no row was deleted, nothing is marked changed.
        if (gdbWork.execute("DELETE FROM tblYear") == 0) return;
        gfChanged = vbTrue;
        result_ = true;
        pfniMakeYearShowList();
        psbShowYearList(-1, "ASC");
    });
}

// ---- Closing and help ----

void frmYear::cmdBack_Click() { unload(); }

// The help topic follows the window title set in mfnfShowForm; any other title opens no help.
void frmYear::mnuHelpWindow_Click() {
    const QString caption = windowTitle();
    if (caption == QString::fromUtf8("特定日スケジュールの確認"))
        gsbHelpContext(kHelpSpecialListView);
    else if (caption == QString::fromUtf8("特定日スケジュールの登録"))
        gsbHelpContext(kHelpSpecialListAdd);
    else if (caption == QString::fromUtf8("特定日スケジュールの削除"))
        gsbHelpContext(kHelpSpecialListDelete);
}
