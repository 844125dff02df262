// The data check before a card write, and its list of findings.
#include "shell/error_check.h"

#include <algorithm>

#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>

#include "core/database.h"
#include "core/globals.h"
#include "core/help.h"
#include "core/input_filters.h"
#include "core/strings.h"
#include "core/upkeep.h"
#include "dao/database.h"
#include "forms/accessible.h"
#include "forms/fonts.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "runtime/datetime.h"

namespace {

// Designed positions and sizes are in twips, 15 to a pixel, so px() turns them into pixels: the
// 9495-twip dialog width becomes 633 px.
constexpr int kTwips = 15;
constexpr const char* kNotRegistered = "は内容が登録されていません。";
// Designed widths of the three list columns in twips, which come out as 133, 400 and 46 px.
// fitColumns keeps them as the least width of each column.
constexpr int kColumnTwips[] = {2000, 6000, 700};

// Integer division rounds down, so px(700) is 46, not 46.7.
int px(int twips) { return twips / kTwips; }

// Restores the ordinary pointer however the check ends.
struct PointerGuard {
    // run sets the hourglass and returns early when mode 0 finds nothing, and any check can throw.
    // This destructor brings the default pointer back on every one of those exits.
    ~PointerGuard() { forms::setScreenPointer(forms::vbDefault); }
};

}  // namespace

// Every widget is placed by hand at fixed twip positions. The dialog is fixed in size, so nothing
// moves if the text is longer.
frmError::frmError(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("frmError");
    setFont(forms::formFont());  // laid out for it, whatever the desktop's font
    setWindowTitle("エラー一覧");
    auto* bar = new QMenuBar(this);
    mnuPrint_ = bar->addAction("印刷(&P)");
    mnuHelp_ = bar->addMenu("ﾍﾙﾌﾟ(&H)");
    connect(mnuHelp_->addAction("目次(&C)"), &QAction::triggered, [] { gsbHelpContents(); });
    connect(mnuHelp_->addAction("ｷｰﾜｰﾄﾞ(&I)"), &QAction::triggered, [] { gsbHelpIndex(); });
    connect(mnuHelp_->addAction("この画面に関するﾍﾙﾌﾟ(&W)"), &QAction::triggered,
            [] { gsbHelpContext(kHelpDataCheck); });
    // The print menu exists but prints nothing; the window hides it on load.
    mnuPrint_->setVisible(false);

    lblHint_ = new QLabel("以下のエラーが見つかりました。\nエラーの種類に警告がある場合は警告エラーを解決するまで"
                          "カードに書き込みできません。",
                          this);
    lvwError_ = new QTreeWidget(this);
    lvwError_->setRootIsDecorated(false);
    lvwError_->setColumnCount(3);
    lvwError_->setHeaderLabels({"登録の種類", "エラー情報", "種類"});
    for (int c = 0; c < 3; ++c) lvwError_->setColumnWidth(c, px(kColumnTwips[c]));
    lvwError_->header()->setSectionsClickable(true);
    forms::nameField(lvwError_, windowTitle());  // the list is what the window is named for
    connect(lvwError_->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { lvwError_ColumnClick(column); });

    cmdBack_ = new QPushButton("戻る", this);
    cmdBack_->setToolTip("カードに書込みに戻ります。");
    cmdNext_ = new QPushButton("次へ", this);
    cmdNext_->setToolTip("書き込みデータの作成を続けます。");
    cmdNext_->setDefault(true);
    connect(cmdBack_, &QPushButton::clicked, this, [this] { cmdBack_Click(); });
    connect(cmdNext_, &QPushButton::clicked, this, [this] { cmdNext_Click(); });

    fraWorking_ = new QGroupBox("動作中", this);
    pgbWorking_ = new QProgressBar(fraWorking_);
    pgbWorking_->setRange(0, 100);
    lblWorking_ = new QLabel("エラーの検索中", fraWorking_);
    lblWorking_->setBuddy(pgbWorking_);
    fraWorking_->setGeometry(0, 0, px(4800), px(1100));
    lblWorking_->setGeometry(px(240), px(300), px(4300), px(300));
    pgbWorking_->setGeometry(px(240), px(660), px(4300), px(300));
    fraWorking_->hide();

    // The menu bar's height shifts every twip position down, so the layout starts below the bar
    // whatever height the style gives it.
    const int top = bar->sizeHint().height();
    lblHint_->setGeometry(px(120), top + px(120), px(9255), px(540));
    lvwError_->setGeometry(px(120), top + px(720), px(9255), px(4920));
    cmdBack_->setGeometry(px(6120), top + px(5820), px(1500), px(420));
    cmdNext_->setGeometry(px(7800), top + px(5820), px(1500), px(420));
    setFixedSize(px(9495), top + px(6420));
}

// The dialog lives only for this one check. It is built on the stack, runs, and is destroyed when
// the check returns.
bool frmError::gfnfCheckDataError(int iMode, QWidget* owner) {
    frmError window(owner);
    return window.run(iMode);
}

// In mode 0, true means there were no findings or the user chose Next; false means Back or close.
// In any other mode, true means findings were shown, whichever button closed the list; false means
// none were found and only a message was shown.
bool frmError::run(int iMode) {
    PointerGuard pointer;
    // In a non-zero mode the dialog first shrinks to the progress frame and shows modeless while
    // the checks run. Its buttons and menus are disabled until the findings are ready.
    if (iMode != 0) {
        fraWorking_->move(0, 0);
        fraWorking_->show();
        setFixedSize(fraWorking_->width(), fraWorking_->height());
        cmdNext_->hide();
        show();
        psbEnableControls(false);
    }
    forms::setScreenPointer(forms::vbHourglass);
    psbSetProgress(5, "");
    gsbSetPatternUse();
    psbSetProgress(15, "");
    gsbSetMessageUse();
    psbSetProgress(50, "");
    gsbSetPatternError();
    if (iMode == 0) lvwError_->hide();
    lvwError_->clear();
    psbSetProgress(74, "");

    checkSpecialDayPatterns();
    // Only checkSpecialDayPatterns adds level-1 (警告) items, and it runs first. So counting here
    // means only those items disable Next; the level-2 items added after this point are listed but
    // never block.
    const bool blocking = lvwError_->topLevelItemCount() > 0;
    psbSetProgress(78, "");
    checkWeekdayPatterns();
    checkHolidayPattern();
    checkCalendarYears();
    psbSetProgress(100, "");

    lvwError_->show();
    fitColumns();
    cmdNext_->setEnabled(!blocking);
    const bool found = lvwError_->topLevelItemCount() > 0;
    bool answer;
    if (iMode == 0) {
        forms::setScreenPointer(forms::vbDefault);
        if (!found) return true;
        forms::beep();
        // exec returns once leave has set mfBack_, so the answer reflects Back or Next (closing
        // the window counts as Back).
        exec();
        answer = !mfBack_;
    } else {
        hide();
        if (found) {
            fraWorking_->hide();
            // The dialog is resized from the progress frame to the full list size of 639 by 448
            // px.
            setFixedSize(px(9585), px(6720));
            psbEnableControls(true);
            forms::beep();
            exec();
            answer = true;
        } else {
            forms::MsgBox("エラーは見つかりませんでした。", forms::vbOKOnly);
            answer = false;
        }
    }
    return answer;
}

// The designed widths are a minimum: no heading or finding is shown cut.
void frmError::fitColumns() {
    // Each column is first sized to its widest text, then widened back to its designed width if
    // that is larger. A message needing 520 px keeps 520; a short kind column stays at 133.
    for (int c = 0; c < 3; ++c) {
        lvwError_->resizeColumnToContents(c);
        lvwError_->setColumnWidth(c, std::max(lvwError_->columnWidth(c), px(kColumnTwips[c])));
    }
}

// A special-day pattern the calendar uses but that has no steps blocks the card write.
void frmError::checkSpecialDayPatterns() {
    // Patterns 9 to 20 are the ones this check treats as special days. Each one marked in use with
    // zero steps becomes a blocking level-1 item.
    auto rs = gdbWork.openRecordset(
        "SELECT fldNo FROM tblDayPattern WHERE fldUse <> 0 And fldStep = 0 And fldNo Between 9 And 20");
    for (; !rs.eof(); rs.moveNext())
        psbAddErrorItem("特定日スケジュール", gfnsGetPatternName(rs["fldNo"].toInt()) + kNotRegistered, 1);
}

void frmError::checkWeekdayPatterns() {
    auto rs = gdbWork.openRecordset(
        "SELECT fldNo, fldStep FROM tblDayPattern WHERE fldNo Between 1 And 7 ORDER BY fldNo ASC");
    // An empty weekday set and a set with no pattern matching fldStep = True give the same single
    // finding. Only when some pattern has steps is each stepless weekday pattern listed by name.
    if (rs.eof()) {
        psbAddErrorItem("曜日スケジュール", "曜日スケジュールが１つも登録されていません。", 2);
        return;
    }
    rs.findFirst("fldStep = True");
    if (rs.noMatch()) {
        psbAddErrorItem("曜日スケジュール", "曜日スケジュールが１つも登録されていません。", 2);
        return;
    }
    for (rs.findFirst("fldStep = False"); !rs.noMatch(); rs.findNext("fldStep = False"))
        psbAddErrorItem("曜日スケジュール", gfnsGetPatternName(rs["fldNo"].toInt()) + kNotRegistered, 2);
}

void frmError::checkHolidayPattern() {
    // The settings row is the one with fldDay = 0. A fldSyukujitu of 255 is what this check takes
    // as holidays not in use.
    auto settings = gdbWork.openRecordset("SELECT fldSyukujitu, fldMonday FROM tblSyukujitu WHERE fldDay = 0");
    settings.moveFirst();  // a missing settings row surfaces as "no current record"
    const bool inUse = settings["fldSyukujitu"].toInt() != 255;
    psbSetProgress(84, "");
    auto rs = gdbWork.openRecordset("SELECT fldNo, fldStep FROM tblDayPattern WHERE fldNo =8 ORDER BY fldNo ASC");
    // Pattern 8 is read as the holiday pattern. Like the settings row, it must exist, or moveFirst
    // fails.
    rs.moveFirst();
    const bool hasSteps = rs["fldStep"].toInt() != 0;
    psbSetProgress(90, "");
    // A mismatch in either direction gives one level-2 finding: in use but with no steps, or with
    // steps but not in use. When use and steps agree, nothing is added.
    if (inUse && !hasSteps)
        psbAddErrorItem("祝日スケジュール", gfnsGetPatternName(rs["fldNo"].toInt()) + kNotRegistered, 2);
    else if (hasSteps && !inUse)
        psbAddErrorItem("祝日スケジュール", "祝日の使用が設定されていません。", 2);
    psbSetProgress(92, "");
    psbSetProgress(96, "");
}

void frmError::checkCalendarYears() {
    // The window covers the current year y through y + 9, ten years in all. Rows only outside that
    // range count as none.
    const int y = runtime::today().year;
    auto rs = gdbWork.openRecordset("SELECT * FROM tblYear WHERE fldYear Between " + std::to_string(y) + " And " +
                                    std::to_string(y + 9));
    if (rs.recordCount() == 0)
        psbAddErrorItem("特定日スケジュール", "特定日スケジュールの登録が１つもされていません。", 2);
}

// Level 1 shows as 警告 with the critical icon; any other level shows as 注意 with the warning icon.
// The level is stored under Qt::UserRole with the first column.
void frmError::psbAddErrorItem(const std::string& sKind, const std::string& sMessage, int iLevel) {
    auto* item = new QTreeWidgetItem(lvwError_, {QString::fromStdString(sKind), QString::fromStdString(sMessage),
                                                 iLevel == 1 ? "警告" : "注意"});
    item->setIcon(0, style()->standardIcon(iLevel == 1 ? QStyle::SP_MessageBoxCritical
                                                       : QStyle::SP_MessageBoxWarning));
    item->setData(0, Qt::UserRole, iLevel);
}

// The pointer goes to default while the bar and label change, then back to hourglass. An empty
// sText leaves the label as it was.
void frmError::psbSetProgress(int iValue, const std::string& sText) {
    forms::setScreenPointer(forms::vbDefault);
    if (!sText.empty()) {
        lblWorking_->setText(QString::fromStdString(sText));
        lblWorking_->repaint();
    }
    pgbWorking_->setValue(iValue);
    forms::setScreenPointer(forms::vbHourglass);
    update();
}

// The progress bar is reset to 0, and it and its label are visible only while the controls are
// disabled.
void frmError::psbEnableControls(bool fEnable) {
    if (!fEnable) forms::setScreenPointer(forms::vbHourglass);
    cmdNext_->setEnabled(fEnable);
    cmdBack_->setEnabled(fEnable);
    mnuHelp_->setEnabled(fEnable);
    mnuPrint_->setEnabled(fEnable);
    pgbWorking_->setValue(0);
    lblWorking_->setVisible(!fEnable);
    pgbWorking_->setVisible(!fEnable);
    if (fEnable) forms::setScreenPointer(forms::vbDefault);
    forms::doEvents();
}

// Focus goes to Next when it is enabled. When blocking findings disabled it, focus goes to Back.
void frmError::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    gsbSetFocus(cmdNext_->isEnabled() ? static_cast<QWidget*>(cmdNext_) : cmdBack_);
}

// mfBack_ is set before done so that run reads it after exec returns. Back ends with Rejected,
// Next with Accepted.
void frmError::leave(bool back) {
    mfBack_ = back;
    setEnabled(false);
    hide();
    forms::doEvents();
    done(back ? QDialog::Rejected : QDialog::Accepted);
}

void frmError::cmdBack_Click() { leave(true); }
void frmError::cmdNext_Click() { leave(false); }
// Escape and the close request take the Back path, so they also record mfBack_ as true.
void frmError::reject() { cmdBack_Click(); }

// A click on the sort column flips the order; another column sorts ascending.
void frmError::lvwError_ColumnClick(int column) {
    if (column == sortColumn_) {
        sortDescending_ = !sortDescending_;
    } else {
        sortColumn_ = column;
        sortDescending_ = false;
    }
    lvwError_->sortItems(sortColumn_, sortDescending_ ? Qt::DescendingOrder : Qt::AscendingOrder);
}
