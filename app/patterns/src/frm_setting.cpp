// The device settings page: the grid built from the template, the entry frames and
// their value rules, and storing the grid, defaults and imports in the document.
#include "patterns/frm_setting.h"

#include <algorithm>
#include <filesystem>

#include <QAction>
#include <QApplication>
#include <QGroupBox>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollBar>
#include <QTableWidget>

#include "core/database.h"
#include "core/document_file.h"
#include "core/errors.h"
#include "core/file_header.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/help.h"
#include "core/input_filters.h"
#include "core/list_grids.h"
#include "core/messages.h"
#include "core/strings.h"
#include "core/trap.h"
#include "dao/database.h"
#include "forms/accessible.h"
#include "forms/client_area.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "patterns/links.h"
#include "runtime/error.h"
#include "runtime/numeric.h"
#include "widget_props.h"
#include "wizard/host.h"

using namespace patterns::detail;

namespace {

// Background given to every cell before the rows are filled.
constexpr forms::Colour kGridBack = 0xE2E2E2;
// Row and header heights in twips. For 20 visible rows, 20*255 + 270 = 5370 twips, which is 358 px
// at 15 twips per pixel.
constexpr int kRowTwips = 255;
constexpr int kHeadTwips = 270;
// Index of the clear key in cmdTenKey_; the keys for the digits 0 to 9 sit at their own value.
constexpr int kTenKeyClear = 10;
const char* const kBaseTitle = "機能設定";
// Columns copied into tblSetting by INSERT … SELECT, which names no target columns, so this order
// must match the document's table.
const char* const kSettingColumns = "fldType, fldOrder, fldNo, fldItem, fldValue, fldAddress";

// Uses the vertical ratio, with integer division truncating the result.
int twipsToPx(int twips) { return twips / forms::twipsPerPixelY(); }

// Log mode shows the number, type and hint columns too, wider than the grid: it scrolls
// sideways to each hint shown whole, and grows by the scroll bar so that the bar covers no row.
void roomForLogColumns(forms::Grid& grid) {
    if (!gintLogMode) return;
    QTableWidget* t = grid.table();
    // Callers set the grid's height first (setFixedHeight or fitToRows), so the scroll bar's
    // height is added only once per layout.
    t->resizeColumnToContents(6);
    if (t->horizontalHeader()->length() > t->width() - 2 * t->frameWidth())
        grid.setFixedHeight(grid.height() + t->horizontalScrollBar()->sizeHint().height());
}

// A file the import does not take: the reason is logged, and the user is shown the code
// opening it as a document shows.
void refuseImport(const core::DocumentRefusal& refusal) {
    // The log gets the code and any detail; the user sees only the code.
    gsbErrorMsg("機能登録書込み用ファイルエラー。(mnuFileRead_Click)\r\nErrorNo." + std::to_string(refusal.code) +
                    (refusal.detail.empty() ? "" : "\r\n" + refusal.detail),
                false);
    forms::MsgBox("ファイル形式を認識できませんでした。(" + std::to_string(refusal.code) + ")", forms::vbCritical);
}

// Type 1 and type 2 rows each get their own colour in column 1; any other type is white.
forms::Colour kindColour(int type) {
    switch (type) {
    case 1: return 0xC0FFFF;
    case 2: return 0xC0E0FF;
    default: return 0xFFFFFF;
    }
}

}  // namespace

frmSetting::frmSetting(QWidget* parent) : wizard::Page(parent) {
    setObjectName("frmSetting");
    buildControls();
    // Form_Load opens the document and fills the grid, so the controls must exist first.
    Form_Load();
}

frmSetting::~frmSetting() { unloadPage(); }

void frmSetting::unloadPage() {
    // The flag makes the unload run once, whether it comes from an explicit call or from the
    // destructor.
    if (unloaded_) return;
    unloaded_ = true;
    setEnabled(false);
    // Pending events run with the page disabled before msbSaveData stores its data and the work
    // database closes.
    forms::doEvents();
    msbSaveData();
    gsbCloseDatabase(gdbWork);
}

void frmSetting::buildControls() {
    resize(760, 576);
    menuBar_ = new QMenuBar(this);
    client_ = forms::makeClientArea(this, menuBar_);
    mnuFile_ = menuBar_->addMenu(qs("ﾌｧｲﾙ(&F)"));
    connect(mnuFile_->addAction(qs("上書き保存(&S)")), &QAction::triggered, this, [this] { mnuFileSave_Click(false); });
    connect(mnuFile_->addAction(qs("名前を付けて保存(&A)")), &QAction::triggered, this, [this] { mnuFileSave_Click(true); });
    mnuFile_->addSeparator();
    connect(mnuFile_->addAction(qs("インポート")), &QAction::triggered, this, [this] { mnuFileRead_Click(); });
    mnuPrint_ = menuBar_->addMenu(qs("印刷(&P)"));
    connect(mnuPrint_->addAction(qs("印刷(&P)")), &QAction::triggered, this, [this] { mnuPrintPrint_Click(); });
    mnuHelp_ = menuBar_->addMenu(qs("ﾍﾙﾌﾟ(&H)"));
    connect(mnuHelp_->addAction(qs("目次(&C)")), &QAction::triggered, this, [] { gsbHelpContents(); });
    connect(mnuHelp_->addAction(qs("ｷｰﾜｰﾄﾞ(&I)")), &QAction::triggered, this, [] { gsbHelpIndex(); });
    mnuHelpWindow_ = mnuHelp_->addAction(qs("この画面に関するﾍﾙﾌﾟ(&W)"));

    sstSetting_ = new forms::Grid(client_);
    sstSetting_->setGeometry(10, 10, 430, 400);
    sstSetting_->setMaxCols(7);
    const char* heads[] = {"番号", "項目", "登録内容", "登録値", "登録番号", "タイプ", "ヒント"};
    for (int c = 1; c <= 7; ++c) sstSetting_->setText(c, 0, heads[c - 1]);
    sstSetting_->setColHidden(0, true);
    sstSetting_->setColWidth(1, 4);
    sstSetting_->setColWidth(2, 20);  // ten full-width characters
    sstSetting_->setColWidth(3, 17);  // an eight-digit code in full-width digits
    sstSetting_->setColWidth(4, 9);
    sstSetting_->setOperationMode(forms::Grid::OperationMode::SingleSelect);
    sstSetting_->setTextTip("登録する番号を選択してください。");
    forms::nameField(sstSetting_, qs(kBaseTitle));
    // Converts the 0-based table row to the 1-based setting number. The grid's own filling is
    // ignored while settingUp_ is set.
    connect(sstSetting_->table(), &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (!settingUp_ && row >= 0) setSettingNo(std::to_string(row + 1));
    });

    fraHint_ = new QGroupBox(qs("説明"), client_);
    fraHint_->setGeometry(455, 10, 290, 110);
    lblHint_ = new QLabel(fraHint_);
    lblHint_->setWordWrap(true);
    lblHint_->setGeometry(10, 22, 270, 80);
    // Four entry frames share one position below the hint; visibleFrame reports which one is
    // shown.
    for (int i = 0; i < 4; ++i) {
        fraSet_[static_cast<std::size_t>(i)] = new QGroupBox(client_);
        fraSet_[static_cast<std::size_t>(i)]->resize(290, 250);
    }
    for (int k = 0; k <= kTenKeyClear; ++k) {
        const char* caps[] = {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "クリア"};
        auto* b = new forms::CommandButton(qs(caps[k]), fraSet_[0]);
        // The digits 1 to 9 take slots 0 to 8, three to a row; 0 takes slot 9 and clear takes slot
        // 10. Key 5 (slot 4) lands at x 75, y 100, and clear (slot 10) at x 75, y 180, 115 wide.
        const int slot = k == 0 ? 9 : k == kTenKeyClear ? 10 : k - 1;
        b->setGeometry(15 + (slot % 3) * 60, 60 + (slot / 3) * 40, k == kTenKeyClear ? 115 : 55, 36);
        b->installEventFilter(this);
        cmdTenKey_[static_cast<std::size_t>(k)] = b;
        connect(b, &forms::CommandButton::mouseDown, this, [this] { cmdTenKey_MouseDown(); });
        connect(b, &forms::CommandButton::click, this, [this] { cmdTenKey_Click(); });
        // Only the release handler is told which key it was.
        connect(b, &forms::CommandButton::mouseUp, this, [this, k] { cmdTenKey_MouseUp(k); });
    }
    // The typed value box is shown only in log mode (Form_Load).
    txtTenKey_ = new forms::TextBox(fraSet_[0]);
    txtTenKey_->setGeometry(15, 25, 175, 24);
    txtTenKey_->hide();
    forms::nameField(txtTenKey_, qs("登録値"));  // the column that shows what it holds
    connect(txtTenKey_, &forms::TextBox::change, this, [this] { txtTenKey_Change(); });
    for (int i = 0; i < 4; ++i) {
        auto* o = new forms::OptionButton(fraSet_[1]);
        o->setGeometry(20, 30 + 40 * i, 240, 30);
        optMode_[static_cast<std::size_t>(i)] = o;
        connect(o, &forms::OptionButton::click, this, [this, i] { optMode_Click(i); });
    }
    for (int i = 0; i < 10; ++i) {
        auto* o = new forms::OptionButton(QString::number(i), fraSet_[2]);
        // The options for 0 to 9 are laid out as two rows of five.
        o->setGeometry(20 + (i % 5) * 52, 40 + (i / 5) * 50, 48, 30);
        o->installEventFilter(this);
        optTimes_[static_cast<std::size_t>(i)] = o;
        connect(o, &forms::OptionButton::click, this, [this, i] { optTimes_Click(i); });
    }
    sstMessage_ = new forms::Grid(fraSet_[3]);
    sstMessage_->setGeometry(10, 22, 270, 220);
    sstMessage_->setMaxCols(3);
    sstMessage_->setMaxRows(9);
    sstMessage_->setText(1, 0, "番号");
    sstMessage_->setText(2, 0, "メッセージ名");
    sstMessage_->setText(3, 0, "応答");
    sstMessage_->setColHidden(0, true);
    sstMessage_->setColWidth(1, 4);
    sstMessage_->setColWidth(2, 21);  // a name of 20 bytes
    sstMessage_->setColWidth(3, 5);
    sstMessage_->fitToRows(9);
    sstMessage_->fitToColumns();
    // After fitting its rows and columns, the list is narrowed to its minimum width.
    sstMessage_->resize(sstMessage_->minimumWidth(), sstMessage_->height());
    sstMessage_->setOperationMode(forms::Grid::OperationMode::SingleSelect);
    forms::nameField(sstMessage_, qs("メッセージ"));
    // A selection in the message list reaches sstMessage_Select as a 1-based row, except while the
    // list is being filled.
    connect(sstMessage_->table(), &QTableWidget::currentCellChanged, this, [this](int row, int, int, int) {
        if (!settingUp_ && row >= 0) sstMessage_Select(row + 1);
    });

    chkOption_ = new forms::CheckBox(qs("オプション"), client_);
    chkOption_->setGeometry(10, 420, 120, 24);
    connect(chkOption_, &forms::CheckBox::click, this, [this] { chkOption_Click(); });
    cmdReset_ = new forms::CommandButton(qs("初期値"), client_);
    cmdReset_->setGeometry(340, 420, 100, 30);
    setTip(cmdReset_, "登録値を全て初期値にします。");
    connect(cmdReset_, &forms::CommandButton::click, this, [this] { cmdReset_Click(); });
    cmdBack_ = new forms::CommandButton(qs("戻る"), client_);
    cmdBack_->setGeometry(535, 496, 100, 32);
    setTip(cmdBack_, "前の登録に戻ります。");
    connect(cmdBack_, &forms::CommandButton::click, this, [] {
        if (wizard::Host* h = wizard::host()) h->msbShowBack();
    });
    cmdNext_ = new forms::CommandButton(qs("次へ"), client_);
    cmdNext_->setGeometry(645, 496, 100, 32);
    setTip(cmdNext_, "次の登録に進みます。");
    connect(cmdNext_, &forms::CommandButton::click, this, [] {
        if (wizard::Host* h = wizard::host()) h->msbShowNext();
    });
    // Holds the current setting number as text; setSettingNo and lblSettingNo_Change drive the
    // entry frames through it. It is shown only in log mode.
    lblSettingNo_ = new QLabel(qs("0"), client_);
    lblSettingNo_->setGeometry(140, 420, 40, 24);
    lblSettingNo_->hide();

    // The hint and the entry frames below it share one width, what the message list needs;
    // the page's buttons end at their right edge.
    const int frameWidth = std::max(fraHint_->width(), sstMessage_->width() + 2 * sstMessage_->x());
    fraHint_->resize(frameWidth, fraHint_->height());
    lblHint_->resize(frameWidth - 2 * lblHint_->x(), lblHint_->height());
    for (auto* f : fraSet_) f->resize(frameWidth, std::max(f->height(), sstMessage_->geometry().bottom() + 10));
    cmdNext_->move(fraHint_->geometry().right() + 1 - cmdNext_->width(), cmdNext_->y());
    cmdBack_->move(cmdNext_->x() - 10 - cmdBack_->width(), cmdBack_->y());
}

void frmSetting::Form_Load() {
    forms::setScreenPointer(forms::vbHourglass);
    hide();
    setEnabled(false);
    move(0, 0);
    // The page is 300 twips (20 px at 15 twips per pixel) wider than the hint frame's right edge.
    resize(fraHint_->x() + fraHint_->width() + twipsToPx(300), height());
    // A smaller main window scrolls rather than cutting the page's controls off.
    client_->setMinimumSize(width(), cmdNext_->geometry().bottom() + 1 + twipsToPx(120));
    // The document must be open before the grid reads it below.
    gsbOpenDatabase(gdbWork, gstrDataPath + std::string(kRegistDat));
    for (auto* f : fraSet_) {
        // Every entry frame sits 105 twips below the hint and starts hidden until a row is chosen.
        f->move(fraHint_->x(), fraHint_->y() + fraHint_->height() + twipsToPx(105));
        f->setTitle(qs("登録"));
        f->hide();
    }
    mnuHelpWindow_->setVisible(false);
    // Set before sbIniSetting, so the first height counts every row, options included.
    optionsShown_ = true;
    // A template row the disk will not take leaves the page showing its default.
    core::trapped([&] {
        sbIniSetting();
        psbReadSettingData();
    });
    // Keeps the message list's filling from reaching sstMessage_Select.
    settingUp_ = true;
    gsbShowMessageList(*sstMessage_, 0);
    settingUp_ = false;
    pressed_ = false;
    baseTitle_ = kBaseTitle;
    setCaption(baseTitle_);
    show();
    keys_ = new forms::KeyPreview(this);
    keys_->keyPress = [this](int& k) {
        // Space and Enter press a focused push button, Space a focused check box: the page's
        // own use of the two keys is for its entries.
        if ((k == 32 || k == 13) && pressesItself(QApplication::focusWidget(), k)) return;
        Form_KeyPress(k);
    };
    forms::doEvents();
    if (gintLogMode) {
        txtTenKey_->show();
        lblSettingNo_->show();
    }
    setEnabled(true);
    showNormal();
    // The first row is chosen once the page is enabled, which shows its entry frame.
    setSettingNo("1");
    forms::setScreenPointer(forms::vbDefault);
}

std::string frmSetting::caption() const { return windowTitle().toStdString(); }
void frmSetting::setCaption(const std::string& text) { setWindowTitle(qs(text)); }

int frmSetting::visibleFrame() const {
    // Returns the lowest-numbered entry frame that is shown, or -1 when none is.
    for (int i = 0; i < 4; ++i)
        if (shown(fraSet(i))) return i;
    return -1;
}

// ---- Building and filling the grid ----

void frmSetting::sbIniSetting() {
    // The grid is built from the template file's rows in fldOrder order, grid row i taking the
    // i-th record.
    dao::Database master = dao::Database::open(gstrDataPath + std::string(kMasterDat));
    auto rs = master.openRecordset("SELECT * FROM tblSetting ORDER BY fldOrder ASC");
    const int n = static_cast<int>(rs.recordCount());
    settingUp_ = true;
    sstSetting_->setMaxRows(n);
    sstSetting_->setRedraw(false);
    sstSetting_->setBlockBackColor(forms::Grid::kAll, forms::Grid::kAll, forms::Grid::kAll, forms::Grid::kAll, kGridBack);
    sstSetting_->clearText(1, 1, forms::Grid::kAll, forms::Grid::kAll);
    for (int c = 5; c <= 7; ++c) sstSetting_->setColHidden(c, gintLogMode == 0);
    int previousType = 0;
    int options = 0;
    nonOptionRows_ = 0;
    for (int i = 1; !rs.eof(); rs.moveNext(), ++i) {
        const int type = rs["fldType"].toInt();
        // A type outside 1 to 3 stops the fill with an error. Rows already filled stay, and the
        // grid's height is left unset.
        if (type < 1 || type > 3) {
            settingUp_ = false;
            gsbErrorMsg("設定の種類が不正 " + std::to_string(type) + " （sbIniSetting）", true);
            return;
        }
        sstSetting_->setText(1, i, rs["fldOrder"].toText());
        sstSetting_->setText(2, i, rs["fldItem"].toText());
        sstSetting_->setText(4, i, rs["fldValue"].toText());
        sstSetting_->setText(5, i, rs["fldNo"].toText());
        sstSetting_->setText(6, i, std::to_string(type));
        sstSetting_->setText(7, i, rs["fldHint"].toText());
        sstSetting_->setBackColor(1, i, kindColour(type));
        // A border above a row marks where the type changes from the row before.
        sstSetting_->setRowTopBorder(i, type != previousType);
        sstSetting_->setRowHeight(i, kRowTwips);
        previousType = type;
        // Type-3 rows are the options, hidden at first. chkOption_Click shows rows nonOptionRows_
        // + 1 to the end, so the template must list them last.
        sstSetting_->setRowHidden(i, type == 3);
        (type == 3 ? options : nonOptionRows_) += 1;
    }
    const int visible = optionsShown_ ? n : n - options;
    sstSetting_->setFixedHeight(twipsToPx(visible * kRowTwips + kHeadTwips));
    roomForLogColumns(*sstSetting_);
    sstSetting_->setRedraw(true);
    settingUp_ = false;
}

void frmSetting::psbReadSettingData() {
    auto rs = gdbWork.openRecordset("SELECT * FROM tblSetting ORDER BY fldOrder ASC;");
    sstSetting_->setRedraw(false);
    for (int i = 1; i <= sstSetting_->maxRows(); ++i) {
        // Column 5 holds the setting's number, which ties the grid row to its document row.
        const int k = static_cast<int>(runtime::val(sstSetting_->text(5, i)));
        std::string value;
        rs.findFirst("fldNo = " + std::to_string(k));
        if (!rs.noMatch()) {
            value = rs["fldValue"].toText();
        } else {
            // A setting the document lacks is copied in from the template, and the grid keeps the
            // template value already in column 4.
            replaceSettingsFrom(gstrDataPath + std::string(kMasterDat), "WHERE fldNo = " + std::to_string(k));
            value = sstSetting_->text(4, i);
        }
        // Column 3 shows the value in words from shownWords; column 4 keeps the raw value that
        // gets saved.
        sstSetting_->setText(3, i, shownWords(k, value));
        sstSetting_->setText(4, i, value);
    }
    sstSetting_->setRedraw(true);
}

// Copies template or imported rows into the document's tblSetting.
void frmSetting::replaceSettingsFrom(const std::string& file, const std::string& where) {
    // The file stays attached as "src" for as long as source lives. Rows are only added here;
    // callers that replace rows delete them first.
    auto source = gdbWork.attach(file, "src");
    gdbWork.execute("INSERT INTO tblSetting SELECT " + std::string(kSettingColumns) + " FROM src.tblSetting " + where);
}

void frmSetting::psbShowSettingValue(const SettingRecord& record) {
    // The trailing "." in the caption marks unsaved grid values; saveGrid writes only while it is
    // there.
    if (!baseTitle_.empty()) setCaption(baseTitle_ + ".");
    // The row comes from the setting-number label. A number outside the grid changes nothing but
    // the caption.
    const int row = static_cast<int>(runtime::val(lblSettingNo_->text().toStdString()));
    if (row < 1 || row > sstSetting_->maxRows()) return;
    sstSetting_->setText(3, row, shownWords(record.iNo, record.sValue));
    sstSetting_->setText(4, row, record.sValue);
}

void frmSetting::psbSetFormEnabled(bool fEnable) {
    // The host window is disabled while the controls change and then takes the same state as the
    // page. The hourglass shows while disabled.
    if (!fEnable) forms::setScreenPointer(forms::vbHourglass);
    if (QWidget* w = wizard::hostWindow()) w->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{cmdNext_, cmdBack_, chkOption_, cmdReset_}) w->setEnabled(fEnable);
    for (QMenu* m : {mnuHelp_, mnuPrint_, mnuFile_}) m->menuAction()->setEnabled(fEnable);
    for (auto* f : fraSet_) f->setEnabled(fEnable);
    sstSetting_->setEnabled(fEnable);
    if (fEnable) forms::setScreenPointer(forms::vbDefault);
    setEnabled(fEnable);
    if (QWidget* w = wizard::hostWindow()) w->setEnabled(fEnable);
    forms::doEvents();
}

// ---- Rows and options ----

void frmSetting::setSettingNo(const std::string& caption) {
    // An unchanged number does nothing, so lblSettingNo_Change runs only when the row really
    // changes.
    if (lblSettingNo_->text().toStdString() == caption) return;
    lblSettingNo_->setText(qs(caption));
    lblSettingNo_Change();
}

void frmSetting::Form_KeyPress(int& keyAscii) {
    // Enter moves to the next setting and Space does nothing; setting the key to 0 consumes it.
    if (keyAscii == 13) {
        keyAscii = 0;
        stepToNext();
    } else if (keyAscii == 32) {
        keyAscii = 0;
    }
}

void frmSetting::stepToNext() {
    // The label gives the current number, and the grid's active row is used to check whether the
    // next row is hidden. Enter therefore stops at the last row, or before the hidden option rows.
    const int r = static_cast<int>(runtime::val(lblSettingNo_->text().toStdString()));
    if (r >= sstSetting_->maxRows()) return;
    const int next = sstSetting_->activeRow() + 1;
    if (next <= sstSetting_->maxRows() && !sstSetting_->rowHidden(next)) setSettingNo(std::to_string(r + 1));
}

void frmSetting::chkOption_Click() {
    const int n = sstSetting_->maxRows();
    if (chkOption_->value() == forms::vbChecked) {
        gfniMsgBox(303);
        forms::GridRefill refill(*sstSetting_);
        // Option rows take row 1's height and the grid grows to fit every row.
        for (int r = nonOptionRows_ + 1; r <= n; ++r) {
            sstSetting_->setRowHidden(r, false);
            sstSetting_->setRowHeight(r, sstSetting_->rowHeight(1));
        }
        sstSetting_->fitToRows(n);
        roomForLogColumns(*sstSetting_);
        optionsShown_ = true;
    } else {
        {
            forms::GridRefill refill(*sstSetting_);
            for (int r = nonOptionRows_ + 1; r <= n; ++r) sstSetting_->setRowHidden(r, true);
            sstSetting_->fitToRows(nonOptionRows_);
            roomForLogColumns(*sstSetting_);
        }
        // If the current setting is an option row that is now hidden, the page goes back to row 1.
        if (runtime::val(lblSettingNo_->text().toStdString()) > nonOptionRows_) setSettingNo("1");
        optionsShown_ = false;
    }
}

// ---- Saving ----

bool frmSetting::saveGrid() {
    // Without the unsaved mark there is nothing to write, which counts as success. The mark is
    // removed only after the commit, so a failure keeps it.
    if (caption() != baseTitle_ + ".") return true;
    // Every row in one commit; what the disk refuses is told and stays unsaved, shown in
    // the grid with its mark.
    return core::trapped([&] {
        dao::Transaction tx(gdbWork);
        psbSetAllSettingData();
        tx.commit();
        setCaption(baseTitle_);
    });
}

// Writes column 4 of every grid row to its row in tblSetting by fldNo. Unlike psbSetSettingData it
// does not compare values, so each save marks the document changed. A missing number stops the
// loop with an error.
void frmSetting::psbSetAllSettingData() {
    auto rs = gdbWork.openRecordset("SELECT * FROM tblSetting ORDER BY fldNo ASC;");
    for (int i = 1; i <= sstSetting_->maxRows(); ++i) {
        const std::string v = sstSetting_->text(4, i);
        const int k = static_cast<int>(runtime::val(sstSetting_->text(5, i)));
        rs.findFirst("fldNo = " + std::to_string(k));
        if (rs.noMatch()) {
            gsbErrorMsg("設定の登録項目（" + std::to_string(k) + "）がない（psbSetAllSettingData）", true);
            return;
        }
        rs.edit();
        rs.set("fldValue", v);
        rs.update();
        gfChanged = vbTrue;
    }
}

void frmSetting::psbSetSettingData(const SettingRecord& record) {
    auto rs = gdbWork.openRecordset("SELECT * FROM tblSetting ORDER BY fldNo ASC");
    rs.findFirst("fldNo = " + std::to_string(record.iNo));
    if (rs.noMatch()) {
        gsbErrorMsg("設定の登録項目（" + std::to_string(record.iNo) + "）がない（psbSetSettingData）", true);
        return;
    }
    // An unchanged value is not written and leaves gfChanged alone.
    if (rs["fldValue"].toText() == record.sValue) return;
    rs.edit();
    rs.set("fldValue", record.sValue);
    rs.update();
    gfChanged = vbTrue;
}

void frmSetting::cmdReset_Click() {
    // Only an explicit No cancels the reset.
    if (gfniMsgBox(8) == forms::vbNo) return;
    setEnabled(false);
    core::trapped([&] {
        {
            auto source = gdbWork.attach(gstrDataPath + std::string(kMasterDat), "src");
            dao::Transaction tx(gdbWork);
            gdbWork.execute("DELETE FROM tblSetting");
            gdbWork.execute("INSERT INTO tblSetting SELECT " + std::string(kSettingColumns) + " FROM src.tblSetting");
            tx.commit();
        }
        gfChanged = vbTrue;
        // The caption is set again after the reread, so the grid shows no unsaved mark, whatever
        // the reread did to the caption.
        setCaption(baseTitle_);
        psbReadSettingData();
        lblSettingNo_Change();
        setCaption(baseTitle_);
    });
    setEnabled(true);
}

void frmSetting::mnuFileRead_Click() {
    if (forms::MsgBox("機能設定をファイルからインポートしますか？\r\nインポートすると、登録値はインポートした値に置き換わります。",
                      forms::vbYesNo | forms::vbQuestion) != forms::vbYes)
        return;
    forms::FileDialogRequest request;
    request.kind = forms::FileDialogRequest::Open;
    request.filter = "KV-M58Sﾌｧｲﾙ(*.kvp)|*.kvp";
    request.initDir = gstrDataPath;
    const auto path = forms::ShowOpen(request);
    // A cancelled dialog or empty path returns before the page is disabled.
    if (!path || path->empty()) return;
    psbSetFormEnabled(false);
    const std::string staging = gstrDataPath + std::string(kTempDbDat);
    try {
        // The file is taken as opening it as a document would take it: one too large, damaged
        // or holding what no window writes is refused, and no more of it is read than a
        // document can hold.
        core::DocumentRefusal refusal{gfnfCheckDataFile(*path), {}};
        // Staging runs only after the file check passed; either refusal re-enables the page and
        // stops.
        if (refusal.code == 0) refusal = core::stageDocumentFile(*path, staging);
        if (refusal.code != 0) {
            refuseImport(refusal);
            psbSetFormEnabled(true);
            return;
        }
        {
            // The staged settings are read before the document's are cleared, and both
            // steps run in one transaction: whatever fails leaves the settings as they were.
            auto source = gdbWork.attach(staging, "src");
            dao::Transaction tx(gdbWork);
            gdbWork.execute("DELETE FROM tblSetting");
            gdbWork.execute("INSERT INTO tblSetting SELECT " + std::string(kSettingColumns) + " FROM src.tblSetting");
            tx.commit();
        }
        // The staged copy is deleted once its attachment has ended.
        gsbDeleteFile(staging);
    } catch (const runtime::Error& e) {
        std::error_code ec;
        // The staged file is removed with an error code, so a missing file raises nothing more.
        std::filesystem::remove(staging, ec);
        forms::MsgBox("ファイルの読み込み中にエラーが発生しました。(" + std::to_string(e.number()) + ")", forms::vbCritical);
        gsbErrorMsg(e, false);
        psbSetFormEnabled(true);
        return;
    }
    // After the import, the grid is read back as after a reset, with no unsaved mark.
    gfChanged = vbTrue;
    setCaption(baseTitle_);
    psbReadSettingData();
    lblSettingNo_Change();
    setCaption(baseTitle_);
    psbSetFormEnabled(true);
}

void frmSetting::mnuFileSave_Click(bool saveAs) {
    // A file without the grid's values would be saved as if it held them.
    if (!saveGrid()) return;
    gsbCloseDatabase(gdbWork);
    if (wizard::Host* h = wizard::host()) h->pfnfFileSave(saveAs ? "新規" : "");
    gsbOpenDatabase(gdbWork, gstrDataPath + std::string(kRegistDat));
}

void frmSetting::mnuPrintPrint_Click() {
    // The report reads the document: it would print values other than those shown.
    if (!saveGrid()) return;
    // Report kind 6 is printed with 2 when option rows are shown or log mode is on, and with 1
    // otherwise.
    patterns::gsbShowPrinter(6, optionsShown_ || gintLogMode ? 2 : 1);
}
