// The day-pattern editor as a whole: its controls, opening it per kind of pattern,
// choosing a pattern, the step grid and the pattern selector.
#include "patterns/frm_pattern.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>

#include <initializer_list>

#include "core/database.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/help.h"
#include "core/input_filters.h"
#include "core/list_grids.h"
#include "core/messages.h"
#include "core/strings.h"
#include "core/trap.h"
#include "core/uc_numeric.h"
#include "core/upkeep.h"
#include "forms/accessible.h"
#include "forms/client_area.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "runtime/error.h"
#include "runtime/numeric.h"
#include "widget_props.h"
#include "wizard/host.h"

using namespace patterns::detail;

namespace {

// Used as the block background for the step grid's columns 2 onward each time psbShowDayStep
// refills it.
constexpr forms::Colour kGridBack = 0xE2E2E2;
// psbShowPatternList colours a selector button by the kind of its pattern, using this constant and
// the two that follow; kErrorColour overrides all three when the pattern's fldError is set.
constexpr forms::Colour kWeekdayColour = 0xFFC0C0;
constexpr forms::Colour kHolidayColour = 0xC0C0FF;
constexpr forms::Colour kSpecialColour = 0xC0FFC0;
constexpr forms::Colour kErrorColour = 0x8080FF;

// Indexed by button number minus one: button 1 takes the first caption and tip, and button 7 takes
// the last.
const char* const kWeekdayCaptions[] = {"日", "月", "火", "水", "木", "金", "土"};
const char* const kWeekdayTips[] = {"日曜日スケジュール", "月曜日スケジュール", "火曜日スケジュール", "水曜日スケジュール",
                                    "木曜日スケジュール", "金曜日スケジュール", "土曜日スケジュール"};

// Pixel layout of the window.
constexpr int kStripHeight = 30;

// Places the label at a fixed pixel rectangle in its parent; the caption goes through qs.
QLabel* makeLabel(QWidget* parent, const char* caption, QRect at) {
    auto* l = new QLabel(qs(caption), parent);
    l->setGeometry(at);
    return l;
}

// The button sits at the given pixel rectangle and carries the given tooltip.
forms::CommandButton* makeButton(QWidget* parent, const char* caption, const char* tip, QRect at) {
    auto* b = new forms::CommandButton(qs(caption), parent);
    b->setGeometry(at);
    setTip(b, tip);
    return b;
}

// Each time field wraps from max back to 0 and starts at 0. The hour and minute boxes of one row
// share an index (0 for the start row, 1 for the end row).
UcNumeric* makeNumeric(QWidget* parent, int index, long max, QRect at) {
    auto* u = new UcNumeric(parent);
    u->SetIndex(index);
    u->SetMin(0);
    u->SetMax(max);
    u->SetWrap(true);
    u->setGeometry(at);
    u->SetValue(0);
    return u;
}

}  // namespace

// The order matters: the minimum size reads sstAnsRec_'s geometry, so the controls must exist
// first, and Form_Load measures the chart and opens the work database only after the controls and
// menus are built.
frmPattern::frmPattern(QWidget* parent) : wizard::Page(parent) {
    setObjectName("frmPattern");
    buildControls();
    buildMenus();
    // The page never gets smaller than its controls: the main window scrolls instead.
    client_->setMinimumSize(std::max(width(), sstAnsRec_->geometry().right() + 10), height());
    Form_Load();
}

// unloadPage checks unloaded_, so a page that was already unloaded does not close the database a
// second time.
frmPattern::~frmPattern() { unloadPage(); }

void frmPattern::unloadPage() {
    if (!unloaded_) Form_Unload();
}

// The window is sized first because the selector strip and the client area are laid out against
// this 760 by 576 frame.
void frmPattern::buildControls() {
    resize(760, 576);
    menuBar_ = new QMenuBar(this);
    client_ = forms::makeClientArea(this, menuBar_);
    client_->installEventFilter(this);
    picPattern_ = new QWidget(client_);
    picPattern_->setGeometry(0, 0, 760, kStripHeight);
    // There are 22 selector buttons. Buttons 1 to 7 are the weekdays in slots 1 to 7, button 8 is
    // the holiday pattern in slot 1, and buttons 9 to 20 get letter captions from 'A' upward in
    // slots 1 to 12. Buttons 0 and 21 keep their own number as slot and stay hidden. showKind
    // shows only one kind at a time, so buttons that share a slot never overlap on screen.
    for (int i = 0; i <= 21; ++i) {
        auto* o = new forms::OptionButton(picPattern_);
        optPattern_[static_cast<std::size_t>(i)] = o;
        int slot = i;
        // The comma operator runs both setters under the one condition.
        if (i >= 1 && i <= 7) setCaption(o, kWeekdayCaptions[i - 1]), setTip(o, kWeekdayTips[i - 1]);
        if (i == 8) setCaption(o, "祝日"), slot = 1;
        if (i >= 9 && i <= 20) setCaption(o, std::string(1, static_cast<char>('A' + i - 9))), slot = i - 8;
        if (i == 0) setCaption(o, "停止");
        if (i == 21) setCaption(o, "一時");
        o->setProperty("slot", slot);
        if (i == 0 || i == 21) o->hide();
        connect(o, &forms::OptionButton::click, this, [this, i] { optPattern_Click(i); });
    }
    // One slot a button, as wide as the widest caption of a row; the holiday button alone
    // takes two.
    std::vector<QWidget*> row(optPattern_.begin() + 1, optPattern_.begin() + 8);
    // The holiday button and the hidden buttons 0 and 21 are left out, so they do not widen the
    // shared slot.
    row.insert(row.end(), optPattern_.begin() + 9, optPattern_.begin() + 21);
    const int slotWidth = rowButtonWidth(row);
    for (int i = 0; i <= 21; ++i) {
        forms::OptionButton* o = optPattern(i);
        // Position is 8 + (slot - 1) * (slotWidth + kRowButtonGap). For example, slot 3 lies two
        // slot pitches to the right of slot 1.
        const int width = i == 8 ? std::max(2 * slotWidth, o->sizeHint().width()) : slotWidth;
        o->setGeometry(8 + (o->property("slot").toInt() - 1) * (slotWidth + kRowButtonGap), 3, width, 24);
    }
    // These start at x = 0; layoutStrip moves them against the strip's right edge once the page is
    // shown.
    cmdSyukujitu_ = makeButton(picPattern_, "祝日の編集", "祝日の追加・削除・編集を行います。", QRect(0, 3, 90, 24));
    cmdCopy_ = makeButton(picPattern_, "一覧表示", "スケジュール内容の一覧を表示／スケジュールのコピー", QRect(0, 3, 80, 24));
    cmdDel_ = makeButton(picPattern_, "削除", "スケジュールの内容を削除します。", QRect(0, 3, 60, 24));

    // The name of a special-day pattern sits over the step grid, clear of the heading of
    // the message grid beside it.
    lblPattern_ = makeLabel(client_, "新しい特定日スケジュール", QRect(10, 36, 165, 20));
    // The label and field sit at y 34 to 36, between the strip and the grids.
    lblComment_ = makeLabel(client_, "スケジュール名", QRect(175, 36, 90, 20));
    txtComment_ = new forms::TextBox(client_);
    txtComment_->setGeometry(265, 34, 165, 22);
    setTip(txtComment_, "スケジュール名を入力してください。");
    // The buddy link makes the label's mnemonic move the focus into the name field.
    lblComment_->setBuddy(txtComment_);

    // Mouse tracking lets picTimeChart_MouseMove run with no button held.
    picTimeChart_ = new forms::PictureBox(client_);
    picTimeChart_->setGeometry(10, 64, 150, 460);
    picTimeChart_->setBackColor(forms::vbButtonFace);
    picTimeChart_->setAutoRedraw(true);
    picTimeChart_->setMouseTracking(true);
    // The selection shape is a child of the chart, so its geometry is in chart coordinates. It
    // ignores the mouse, so presses on it still reach the chart.
    shpTimeSet_ = new QFrame(picTimeChart_);
    shpTimeSet_->setFrameShape(QFrame::Box);
    shpTimeSet_->setStyleSheet("border: 2px solid #0000ff; background: transparent;");
    shpTimeSet_->setAttribute(Qt::WA_TransparentForMouseEvents);
    shpTimeSet_->hide();
    // The floating time label lives in the client area, not the chart, so it can stand outside the
    // chart's bounds. eventFilter hides it as soon as the pointer enters it.
    picTime_ = new QLabel(client_);
    picTime_->setFrameShape(QFrame::Box);
    picTime_->setAutoFillBackground(true);
    picTime_->resize(44, 18);
    picTime_->hide();
    picTime_->installEventFilter(this);

    // The grid stays read-only until chooseStepRow finds a filled range. The extra row holds the
    // heading.
    sstDayStep_ = new forms::Grid(client_);
    sstDayStep_->setGeometry(175, 64, 250, 300);
    sstDayStep_->setMaxCols(4);
    sstDayStep_->setMaxRows(kMaxStepsPerPattern + 1);
    sstDayStep_->setText(1, 0, "番号");
    sstDayStep_->setText(2, 0, "開始");
    sstDayStep_->setText(3, 0, "終了");
    sstDayStep_->setText(4, 0, "ﾒｯｾｰｼﾞ");
    // Column 1 of every row, including the last one, is prefilled with its row number, so an empty
    // row still shows a number.
    for (int r = 1; r <= sstDayStep_->maxRows(); ++r) sstDayStep_->setText(1, r, std::to_string(r));
    sstDayStep_->setRowHidden(0, false);
    sstDayStep_->setColHidden(0, true);
    sstDayStep_->setColWidth(1, 4);  // the heading "番号"
    for (int c = 2; c <= 4; ++c) sstDayStep_->setColWidth(c, 6);
    sstDayStep_->setOperationMode(forms::Grid::OperationMode::ReadOnly);
    sstDayStep_->setTextTip("登録番号を選択してください。");
    connect(sstDayStep_, &forms::Grid::click, this, [this](int c, int r) { sstDayStep_Click(c, r); });
    // The arrows choose the range they move to, as a click does, and leave the keyboard in
    // the grid to go on choosing.
    connect(sstDayStep_, &forms::Grid::keyMove, this, [this](int, int r) { chooseStepRow(r); });
    // The pattern's name stands over its steps.
    forms::nameField(sstDayStep_, lblPattern_->text());

    // The hidden label holds the chosen range's row number as text, with "0" meaning none. Setting
    // it through setStepNo runs lblStepNo_Change, which loads the range into the four time fields.
    // Form_Load shows the label only in log mode.
    lblStepNo_ = makeLabel(client_, "0", QRect(175, 368, 40, 20));
    lblStepNo_->hide();
    lblTitleRemain_ = makeLabel(client_, "残り登録数", QRect(250, 368, 90, 20));
    lblStepRemain_ = makeLabel(client_, "24", QRect(345, 368, 40, 20));
    lblStart_ = makeLabel(client_, "開始時刻", QRect(175, 396, 80, 20));
    lblEnd_ = makeLabel(client_, "終了時刻", QRect(175, 446, 80, 20));
    // Row 0 is the start time at y 416, and row 1 is the end time at y 466. The end hour runs up
    // to 24 so that a range can end at midnight. For that case Form_KeyPress skips the end minute.
    for (int i = 0; i < 2; ++i) {
        const int y = 416 + 50 * i;
        unmHour_[static_cast<std::size_t>(i)] = makeNumeric(client_, i, i == 0 ? 23 : 24, QRect(175, y, 56, 24));
        const QLabel* hour = makeLabel(client_, "時", QRect(233, y + 2, 16, 20));
        unmMinute_[static_cast<std::size_t>(i)] = makeNumeric(client_, i, 59, QRect(252, y, 56, 24));
        const QLabel* minute = makeLabel(client_, "分", QRect(310, y + 2, 16, 20));
        // Each box reads as the time over it and the unit beside it: "開始時刻 時".
        const QString time = (i == 0 ? lblStart_ : lblEnd_)->text() + ' ';
        forms::nameField(unmHour_[static_cast<std::size_t>(i)], time + hour->text());
        forms::nameField(unmMinute_[static_cast<std::size_t>(i)], time + minute->text());
        connect(unmHour_[static_cast<std::size_t>(i)], &UcNumeric::Change, this, [this, i] { unmTime_Change(true, i); });
        connect(unmMinute_[static_cast<std::size_t>(i)], &UcNumeric::Change, this, [this, i] { unmTime_Change(false, i); });
    }
    // cmdSet_ sits beside the end-time row, at y 441.
    cmdSet_ = makeButton(client_, "登録", "入力内容を登録します。", QRect(340, 441, 80, 30));
    connect(cmdSet_, &forms::CommandButton::click, this, [this] { cmdSet_Click(); });

    // The message grid's 10 rows pair row for row with the 10 rows of sstAnsRec_ beside it.
    lblMessage_ = makeLabel(client_, "メッセージ", QRect(440, 42, 120, 20));
    sstMessage_ = new forms::Grid(client_);
    sstMessage_->setGeometry(440, 64, 260, 300);
    sstMessage_->setMaxCols(3);
    sstMessage_->setMaxRows(10);
    sstMessage_->setText(1, 0, "番号");
    sstMessage_->setText(2, 0, "メッセージ名");
    sstMessage_->setText(3, 0, "");
    sstMessage_->setColHidden(0, true);
    sstMessage_->setColWidth(1, 4);
    sstMessage_->setColWidth(2, 18);
    sstMessage_->setColWidth(3, 3);
    sstMessage_->setOperationMode(forms::Grid::OperationMode::SingleSelect);
    sstMessage_->setTextTip("登録するメッセージを選択してください。");
    connect(sstMessage_, &forms::Grid::dblClick, this, [this](int c, int r) { sstMessage_DblClick(c, r); });
    // F2 renames the channel of the chosen row, whichever of its cells has the cursor.
    connect(sstMessage_, &forms::Grid::editKey, this, [this](int, int r) { sstMessage_DblClick(2, r); });
    forms::nameField(sstMessage_, lblMessage_->text());
    lblMessageHint_ = makeLabel(client_, "ダブルクリックでメッセージ名を変更できます。", QRect(440, 368, 300, 20));
    // The rename box stays hidden until a rename begins; it is sized here and placed elsewhere.
    txtMsgName_ = new forms::TextBox(client_);
    txtMsgName_->resize(170, 22);
    txtMsgName_->hide();
    setTip(txtMsgName_, "メッセージ名を入力してください。");
    forms::nameField(txtMsgName_, qs("メッセージ名"));  // it lies over that column
    connect(txtMsgName_, &forms::TextBox::change, this, [this] { txtMsgName_Change(); });
    txtMsgName_->installEventFilter(this);
    // The grid is fitted to its rows and columns, then its width is shrunk to the fitted minimum.
    // It stays hidden here, yet the constructor still uses its right edge to set the page's
    // minimum width.
    sstAnsRec_ = new forms::Grid(client_);
    sstAnsRec_->setGeometry(704, 64, 60, 300);
    sstAnsRec_->setMaxCols(1);
    sstAnsRec_->setMaxRows(10);
    sstAnsRec_->setText(1, 0, "録音");
    sstAnsRec_->setColHidden(0, true);
    sstAnsRec_->setColWidth(1, 4);
    sstAnsRec_->fitToRows(10);
    sstAnsRec_->fitToColumns();
    sstAnsRec_->resize(sstAnsRec_->minimumWidth(), sstAnsRec_->height());
    sstAnsRec_->hide();
    forms::nameField(sstAnsRec_, qs("応答録音"));
    connect(sstAnsRec_, &forms::Grid::click, this, [this](int c, int r) { sstAnsRec_Click(c, r); });
    // Space switches the row with the cursor, as a click on it does.
    connect(sstAnsRec_, &forms::Grid::spaceKey, this, [this](int c, int r) { sstAnsRec_Click(c, r); });

    // The legend labels start empty; Form_Load sets their captions and colours.
    lblOff_ = makeLabel(client_, "", QRect(440, 396, 80, 20));
    lblAnsOnly_ = makeLabel(client_, "", QRect(525, 396, 80, 20));
    lblAnsRec_ = makeLabel(client_, "", QRect(610, 396, 80, 20));

    chkSyukujitu_ = new forms::CheckBox(qs("祝日を使用する"), client_);
    chkSyukujitu_->setGeometry(440, 426, 200, 22);
    setTip(chkSyukujitu_, "祝日を使用するときにチェックを入れます。");
    connect(chkSyukujitu_, &forms::CheckBox::click, this, [this] { chkSyukujitu_Click(); });
    chkFurikae_ = new forms::CheckBox(qs("振替休日も祝日に従う"), client_);
    chkFurikae_->setGeometry(440, 452, 220, 22);
    setTip(chkFurikae_, "振替休日を祝日スケジュールと同じ動きにするときにチェックを入れます。");
    connect(chkFurikae_, &forms::CheckBox::click, this, [this] { chkFurikae_Click(); });

    cmdBack_ = makeButton(client_, "戻る", "前の登録に戻ります。", QRect(520, 496, 100, 32));
    cmdNext_ = makeButton(client_, "次へ", "次の画面に進みます。", QRect(630, 496, 100, 32));
    // cmdOk_ shares its x with cmdNext_, and Form_Load lifts it to cmdNext_'s y, so the two occupy
    // one place. showKind shows cmdOk_ only for special-day patterns and cmdNext_ only for the
    // other kinds.
    cmdOk_ = makeButton(client_, "戻る", "特定日スケジュール登録画面に戻ります。", QRect(630, 536, 100, 32));
    connect(cmdBack_, &forms::CommandButton::click, this, [this] { cmdBack_Click(); });
    connect(cmdNext_, &forms::CommandButton::click, this, [this] { cmdNext_Click(); });
    connect(cmdOk_, &forms::CommandButton::click, this, [this] { cmdOk_Click(); });
    connect(cmdCopy_, &forms::CommandButton::click, this, [this] { cmdCopy_Click(); });
    connect(cmdDel_, &forms::CommandButton::click, this, [this] { cmdDel_Click(); });
    connect(cmdSyukujitu_, &forms::CommandButton::click, this, [this] { cmdSyukujitu_Click(); });
    // The filter selects the whole name on focus in and runs txtComment_LostFocus on focus out.
    txtComment_->installEventFilter(this);
    connect(txtComment_, &forms::TextBox::change, this, [this] { txtComment_Change(); });

    // The second integer each mouse signal carries is dropped; the handlers take the button and
    // the chart coordinates.
    connect(picTimeChart_, &forms::PictureBox::mouseDown, this,
            [this](int b, int, double x, double y) { picTimeChart_MouseDown(b, x, y); });
    connect(picTimeChart_, &forms::PictureBox::mouseMove, this,
            [this](int b, int, double x, double y) { picTimeChart_MouseMove(b, x, y); });
    connect(picTimeChart_, &forms::PictureBox::mouseUp, this,
            [this](int b, int, double x, double y) { picTimeChart_MouseUp(b, x, y); });
    connect(picTimeChart_, &forms::PictureBox::dblClick, this, [this] { picTimeChart_DblClick(); });
    setMouseTracking(true);

    // The key preview sees keys before the focused control does, so Form_KeyPress can take Enter
    // and move the focus.
    keys_ = new forms::KeyPreview(this);
    keys_->keyPress = [this](int& k) { Form_KeyPress(k); };
}

// mnuPrintSplit_ keeps the separator's action so that showKind can hide it together with the
// holiday print item.
void frmPattern::buildMenus() {
    mnuFile_ = menuBar_->addMenu(qs("ﾌｧｲﾙ(&F)"));
    connect(mnuFile_->addAction(qs("上書き保存(&S)")), &QAction::triggered, this, [this] { mnuFileSave_Click(false); });
    connect(mnuFile_->addAction(qs("名前を付けて保存(&A)")), &QAction::triggered, this, [this] { mnuFileSave_Click(true); });
    mnuPrint_ = menuBar_->addMenu(qs("印刷(&P)"));
    connect(mnuPrint_->addAction(qs("スケジュール(&S)")), &QAction::triggered, this, [this] { mnuPrintPrint_Click(); });
    connect(mnuPrint_->addAction(qs("メッセージ(&M)")), &QAction::triggered, this, [this] { mnuPrintMsg_Click(); });
    mnuPrintSplit_ = mnuPrint_->addSeparator();
    mnuPrintSyukujitu_ = mnuPrint_->addAction(qs("祝日(&H)"));
    connect(mnuPrintSyukujitu_, &QAction::triggered, this, [this] { mnuPrintSyukujitu_Click(); });
    mnuMsg_ = menuBar_->addMenu(qs("ﾒｯｾｰｼﾞ(&M)"));
    // mnuMsgAction_ is the whole menu's entry in the bar. Hiding it hides the menu, and Form_Load
    // shows it only when gfBrandMode is nonzero.
    mnuMsgAction_ = mnuMsg_->menuAction();
    mnuMsgAnsRec_ = mnuMsg_->addAction(qs("応答録音も使う"));
    mnuMsgAnsRec_->setCheckable(true);
    // The item inverts its own mark: Qt's toggle is undone before the handler runs.
    connect(mnuMsgAnsRec_, &QAction::triggered, this, [this] {
        mnuMsgAnsRec_->setChecked(!mnuMsgAnsRec_->isChecked());
        mnuMsgAnsRec_Click();
    });
    mnuHelp_ = menuBar_->addMenu(qs("ﾍﾙﾌﾟ(&H)"));
    connect(mnuHelp_->addAction(qs("目次(&C)")), &QAction::triggered, this, [] { gsbHelpContents(); });
    connect(mnuHelp_->addAction(qs("ｷｰﾜｰﾄﾞ(&I)")), &QAction::triggered, this, [] { gsbHelpIndex(); });
    mnuHelpWindow_ = mnuHelp_->addAction(qs("この画面に関するﾍﾙﾌﾟ(&W)"));
    connect(mnuHelpWindow_, &QAction::triggered, this, [this] { mnuHelpWindow_Click(); });
}

// The page is disabled and shows the hourglass from here until msbShowForm enables it. The chart
// height leaves out 5 pixels' worth of twips. Label sizes are measured on sample text, and the
// chart's pixel position is turned into twips with the screen's scale. The work database opened
// here stays open until Form_Unload.
void frmPattern::Form_Load() {
    forms::setScreenPointer(forms::vbHourglass);
    setEnabled(false);
    lblOff_->setText(qs("停止"));
    setBackColor(lblOff_, 0xFFFFFF);
    lblAnsOnly_->setText(qs("応答専用"));
    setBackColor(lblAnsOnly_, 0xC0FFFF);
    lblAnsRec_->setText(qs("応答録音"));
    setBackColor(lblAnsRec_, 0xC0E0FF);
    cmdOk_->move(cmdOk_->x(), cmdNext_->y());
    mnuMsgAction_->setVisible(gfBrandMode != 0);
    picTimeChart_->setBorderStyle(0);
    metrics_.height = picTimeChart_->scaleHeight() - 5.0 * picTimeChart_->twipsPerPixelY();
    metrics_.width = picTimeChart_->scaleWidth();
    metrics_.labelHeight = picTimeChart_->textHeight("0");
    metrics_.labelWidth = picTimeChart_->textWidth("00:00");
    metrics_.twipsPerPixelY = picTimeChart_->twipsPerPixelY();
    metrics_.twipsPerPixelX = picTimeChart_->twipsPerPixelX();
    chartLeft_ = picTimeChart_->x() * forms::twipsPerPixelX();
    chartTop_ = picTimeChart_->y() * forms::twipsPerPixelY();
    gsbOpenDatabase(gdbWork, gstrDataPath + std::string(kRegistDat));
    gsbCheckAnsRec();
    lblAnsRec_->setVisible(gfAnsRec != 0);
    lblStepNo_->setVisible(gintLogMode != 0);
    move(0, 0);
    show();
}

// unloaded_ is set first so that unloadPage and unload called again, for example from the
// destructor after unload, do nothing. Pending events are processed before the database closes.
void frmPattern::Form_Unload() {
    unloaded_ = true;
    setEnabled(false);
    // Out of sight at once: a page shown minimised would be drawn again under the next
    // page until it is deleted.
    hide();
    forms::doEvents();
    gsbCloseDatabase(gdbWork);
}

// When the wizard's active page is not this one, the window deletes itself once control returns to
// the event loop.
void frmPattern::unload() {
    if (unloaded_) return;
    Form_Unload();
    // The wizard owns its active page; any other opening ends with the window.
    if (!wizard::host() || wizard::host()->activePage() != this) deleteLater();
}

// Any form number other than 3 opens the first weekday pattern.
void frmPattern::msbShowForm(int formNo, int /*menuNo*/) { msbShowForm(formNo == 3 ? kPatternHoliday : kPatternSunday); }

void frmPattern::msbShowForm(int iPatternNo, const std::string& /*sDate*/) { msbShowForm(iPatternNo); }

// Exactly one kind of selector button is visible at a time. Weekday and holiday patterns get Back
// and Next, special-day patterns get cmdOk_ and the name field, and only the holiday pattern shows
// the holiday switches and their print item. A special-day pattern also turns off the wizard's
// step bar.
void frmPattern::showKind(int n) {
    const bool weekday = isWeekdayPattern(n);
    const bool holiday = n == kPatternHoliday;
    const bool special = isSpecialPattern(n);
    for (int i = 1; i <= 7; ++i) optPattern(i)->setVisible(weekday);
    optPattern(8)->setVisible(holiday);
    for (int i = 9; i <= 20; ++i) optPattern(i)->setVisible(special);
    cmdSyukujitu_->setVisible(holiday);
    chkSyukujitu_->setVisible(holiday);
    chkFurikae_->setVisible(holiday);
    cmdBack_->setVisible(!special);
    cmdNext_->setVisible(!special);
    cmdOk_->setVisible(special);
    lblComment_->setVisible(special);
    txtComment_->setVisible(special);
    mnuPrintSplit_->setVisible(holiday);
    mnuPrintSyukujitu_->setVisible(holiday);
    if (weekday) {
        setTip(cmdBack_, gfServiceMode ? "機能設定の登録に戻ります。" : "メニューに戻ります。");
        setTip(cmdNext_, "祝日スケジュールの登録へ進みます。");
        setWindowTitle(qs("曜日スケジュールの編集"));
    } else if (holiday) {
        setTip(cmdBack_, "曜日スケジュールの登録に戻ります。");
        setTip(cmdNext_, "特定日スケジュールの登録へ進みます。");
        setWindowTitle(qs("祝日スケジュールの編集"));
        psbShowSyukujituOption();
    } else {
        if (wizard::Host* h = wizard::host()) h->setStepBarEnabled(false);
        setTip(cmdOk_, "特定日スケジュールの登録に戻ります。");
        setWindowTitle(qs("特定日スケジュールの編集"));
    }
}

// A number outside 1..kPatternSpecialLast beeps, restores the pointer and unloads the page without
// showing it.
void frmPattern::msbShowForm(int iPatternNo) {
    setEnabled(false);
    if (iPatternNo <= 0 || iPatternNo > kPatternSpecialLast) {
        forms::beep();
        forms::setScreenPointer(forms::vbDefault);
        unload();
        return;
    }
    // A holiday settings row the disk will not take leaves the switches as they are shown.
    core::trapped([&] { showKind(iPatternNo); });
    // When the button is already chosen, its handler is called directly to reload the pattern.
    if (optPattern(iPatternNo)->value())
        optPattern_Click(iPatternNo);
    else
        optPattern(iPatternNo)->setValue(true);
    layoutStrip();
    showNormal();
    update();
    // Back and Next stay off while the focus moves and the holiday question below may be pending;
    // they come back at the end. The page is enabled before the focus is set, because Qt does not
    // give focus to a disabled widget.
    cmdBack_->setEnabled(false);
    cmdNext_->setEnabled(false);
    setEnabled(true);
    gsbSetFocusNum(unmHour(0));
    // For the holiday pattern with its switch off, message 11 is asked. Yes checks the switch and
    // returns the focus to the start hour. No stores the options as off and not set, and disables
    // editing.
    if (iPatternNo == kPatternHoliday && chkSyukujitu_->value() == forms::vbUnchecked) {
        if (gfniMsgBox(11) == forms::vbYes) {
            gsbSetFocus(chkSyukujitu_);
            chkSyukujitu_->setValue(forms::vbChecked);
            gsbSetFocusNum(unmHour(0));
        } else {
            core::trapped([&] { psbSetSyukujituOption(false, kPatternNotSet); });
            psbSetEditEnabled(false);
        }
    }
    cmdBack_->setEnabled(true);
    cmdNext_->setEnabled(true);
    forms::setScreenPointer(forms::vbDefault);
}

// The three buttons are right-aligned from the strip's last pixel. With a strip 760 wide, right is
// 759: Del (60 wide) goes to x 699, Copy (80) to 619 and the holiday button (90) to 529.
void frmPattern::layoutStrip() {
    const int right = picPattern_->width() - 1;
    cmdDel_->move(right - cmdDel_->width(), cmdDel_->y());
    cmdCopy_->move(cmdDel_->x() - cmdCopy_->width(), cmdCopy_->y());
    cmdSyukujitu_->move(cmdCopy_->x() - cmdSyukujitu_->width(), cmdSyukujitu_->y());
    update();
}

// pattern_ still names the pattern being left while storeEdits runs, and it changes only after
// that succeeds.
void frmPattern::optPattern_Click(int i) {
    // Choosing another pattern stores the edits as leaving the page does; an edit the disk
    // would not take keeps its pattern chosen, with the edit still shown.
    if (i != pattern_ && !storeEdits()) {
        // The blocker stops re-checking the old button from running its click, which would
        // re-enter this handler.
        const QSignalBlocker quiet(optPattern(pattern_));
        optPattern(pattern_)->setValue(true);
        return;
    }
    // The controls are off during the reload below and come back on at the end.
    psbSetFormEnabled(false);
    optPattern(i)->setValue(true);
    lblPattern_->setText(qs(gfnsGetPatternName(i)));
    forms::nameField(sstDayStep_, lblPattern_->text());
    pattern_ = static_cast<std::int16_t>(i);
    // Flags the disk would not take stay as they were; the lists show them.
    core::trapped([] {
        gsbSetMessageUse();
        gsbSetPatternUse();
        gsbSetPatternError();
    });
    gsbShowMessageList(*sstMessage_, 1);
    psbShowPatternList();
    psbSetStepRemain();
    psbShowAnsRec();
    gsbCheckAnsRec();
    psbShowDayStep(i);
    gsbDrawPatternChart(*picTimeChart_, static_cast<std::int16_t>(i));
    // "0" clears the chosen range and sets the grid to read-only through lblStepNo_Change. The
    // four time fields are then zeroed.
    setStepNo("0");
    unmHour(1)->SetValue(0);
    unmMinute(1)->SetValue(0);
    unmHour(0)->SetValue(0);
    unmMinute(0)->SetValue(0);
    sstMessage_->setActiveCell(1, 2);
    hideTimeBox();
    // A special-day pattern's name is taken from its button's tooltip, which psbShowPatternList
    // set from fldName.
    if (isSpecialPattern(i)) {
        txtComment_->setText(optPattern(i)->toolTip());
        commentTag_.clear();
    }
    // In log mode the pattern label's tooltip shows the pattern's number.
    if (gintLogMode) setTip(lblPattern_, std::to_string(i));
    psbSetFormEnabled(true);
    gsbSetFocusNum(unmHour(0));
}

// Ranges are in minutes and are split for display; for example, 510 becomes 8 and 30. Ranges
// beyond the grid's last row are dropped. Redraw is off while the grid is filled, so it repaints
// once.
void frmPattern::psbShowDayStep(int iPatternNo) {
    const auto rows = patterns::stepRanges(patterns::readDaySteps(iPatternNo));
    sstDayStep_->setRedraw(false);
    sstDayStep_->clearText(2, forms::Grid::kAll, forms::Grid::kAll, forms::Grid::kAll);
    sstDayStep_->setBlockBackColor(2, forms::Grid::kAll, forms::Grid::kAll, forms::Grid::kAll, kGridBack);
    int r = 0;
    for (const auto& row : rows) {
        if (++r > sstDayStep_->maxRows()) break;
        sstDayStep_->setText(2, r, gfnsTimeToStr(row.start / 60, row.start % 60));
        sstDayStep_->setText(3, r, gfnsTimeToStr(row.end / 60, row.end % 60));
        sstDayStep_->setText(4, r, gfnsGetChannelStr(row.channel, false));
    }
    sstDayStep_->setRedraw(true);
}

// The LEFT JOIN keeps patterns that have no steps. COUNT of the joined column skips NULLs, so
// those patterns get a count of 0. Pattern 0 is excluded, and numbers outside 1..21 are skipped.
void frmPattern::psbShowPatternList() {
    auto rs = gdbWork.openRecordset(
        "SELECT fldNo, fldName, fldError, fldPatternNo ,Count(fldPatternNo) AS fldCount FROM tblDayPattern "
        "LEFT JOIN tblDayStep ON tblDayPattern.fldNo = tblDayStep.fldPatternNo WHERE Not fldNo = 0 "
        "GROUP BY fldNo, fldName, fldError, fldPatternNo ORDER BY fldNo ASC;");
    for (; !rs.eof(); rs.moveNext()) {
        const int n = rs["fldNo"].toInt();
        if (n < 1 || n > 21) continue;
        const int count = rs["fldCount"].toInt();
        forms::Colour colour = forms::vbButtonFace;
        if (isWeekdayPattern(n)) colour = kWeekdayColour;
        if (n == kPatternHoliday) colour = kHolidayColour;
        if (isSpecialPattern(n)) {
            colour = kSpecialColour;
            std::string name = rs["fldName"].toText();
            // Trailing spaces are trimmed. An all-space name gives npos + 1, which is 0, so the
            // whole string is erased.
            name.erase(name.find_last_not_of(' ') + 1);
            setTip(optPattern(n), name);
        }
        // The colour precedence is: error colour first, then the plain button face for a pattern
        // with no steps, then the kind's colour. The step count goes into the button's tag.
        if (rs["fldError"].toBool())
            colour = kErrorColour;
        else if (count < 1)
            colour = forms::vbButtonFace;
        setBackColor(optPattern(n), colour);
        setTag(optPattern(n), std::to_string(count));
    }
}

// The host window is always disabled first and enabled again only when fEnable is true. The
// pointer is the hourglass while the form is off. Events are processed at the end so the new state
// is painted at once.
void frmPattern::psbSetFormEnabled(bool fEnable) {
    if (QWidget* w = wizard::hostWindow()) w->setEnabled(false);
    if (!fEnable) forms::setScreenPointer(forms::vbHourglass);
    for (QWidget* w : std::initializer_list<QWidget*>{cmdNext_, cmdBack_, cmdOk_}) w->setEnabled(fEnable);
    for (QMenu* m : {mnuHelp_, mnuPrint_, mnuFile_}) m->menuAction()->setEnabled(fEnable);
    for (QWidget* w : std::initializer_list<QWidget*>{sstDayStep_, picTimeChart_, picPattern_, unmHour_[0], unmMinute_[0],
                                                      unmHour_[1], unmMinute_[1], sstMessage_, sstAnsRec_})
        w->setEnabled(fEnable);
    mnuMsgAction_->setEnabled(fEnable);
    cmdSet_->setEnabled(fEnable);
    if (fEnable) forms::setScreenPointer(forms::vbDefault);
    setEnabled(fEnable);
    if (QWidget* w = wizard::hostWindow()) w->setEnabled(fEnable);
    forms::doEvents();
}

// After a click the focus goes to the start hour, unlike an arrow-key move.
void frmPattern::sstDayStep_Click(int /*col*/, int row) {
    chooseStepRow(row);
    gsbSetFocusNum(unmHour(0));
}

// A row of 0 or less, such as a heading click, keeps the current active row. For example, clicking
// row 3 whose start cell holds a time chooses "3" and allows selection. A row with an empty start
// cell chooses "0" and makes the grid read-only again.
void frmPattern::chooseStepRow(int row) {
    if (row > 0) sstDayStep_->setActiveCell(1, row);
    const int r = sstDayStep_->activeRow();
    if (r > 0 && !sstDayStep_->text(2, r).empty()) {
        setStepNo(std::to_string(r));
        sstDayStep_->setOperationMode(forms::Grid::OperationMode::SingleSelect);
        sstDayStep_->setActiveCell(1, r);
    } else {
        setStepNo("0");
        sstDayStep_->setOperationMode(forms::Grid::OperationMode::ReadOnly);
    }
}

// The change handler runs only when the caption really differs, so choosing the same row twice
// does not reload the fields.
void frmPattern::setStepNo(const std::string& caption) {
    if (lblStepNo_->text().toStdString() == caption) return;
    lblStepNo_->setText(qs(caption));
    lblStepNo_Change();
}

// The start time is parsed by gridTimeToMinutes. The end time's hour is the first two characters
// and its minute the last two, so "24:00" gives 24 and 0. The leading number of the message cell
// plus one picks the message row, so channel 0 is row 1. A chosen row with an empty start cell
// clears the message selection and leaves the fields as they are.
void frmPattern::lblStepNo_Change() {
    const int r = static_cast<int>(runtime::val(lblStepNo_->text().toStdString()));
    if (r == 0) {
        sstDayStep_->setOperationMode(forms::Grid::OperationMode::ReadOnly);
        return;
    }
    sstDayStep_->setActiveCell(1, r);
    const std::string from = sstDayStep_->text(2, r);
    if (from.empty()) {
        sstMessage_->clearSelection();
        return;
    }
    const std::string to = sstDayStep_->text(3, r);
    const int start = patterns::gridTimeToMinutes(from);
    unmHour(0)->SetValue(start / 60);
    unmMinute(0)->SetValue(start % 60);
    unmHour(1)->SetValue(static_cast<long>(runtime::val(to.substr(0, 2))));
    unmMinute(1)->SetValue(static_cast<long>(runtime::val(to.size() >= 2 ? to.substr(to.size() - 2) : to)));
    sstMessage_->setActiveCell(1, static_cast<int>(runtime::val(sstDayStep_->text(4, r))) + 1);
}

// Only Enter (13) is handled, and it is always swallowed, even where the focus has no next stop.
// The chain runs from the name to the start hour, the start minute, the end hour, then the end
// minute (skipped when the end hour is 24), then the messages and finally the Set button.
void frmPattern::Form_KeyPress(int& keyAscii) {
    if (keyAscii != 13) return;
    keyAscii = 0;
    QWidget* next = nullptr;
    if (hasFocusIn(txtComment_))
        next = unmHour(0);
    else if (hasFocusIn(unmHour(0)))
        next = unmMinute(0);
    else if (hasFocusIn(unmMinute(0)))
        next = unmHour(1);
    else if (hasFocusIn(unmHour(1)))
        next = unmHour(1)->Value() == 24 ? static_cast<QWidget*>(sstMessage_) : unmMinute(1);
    else if (hasFocusIn(unmMinute(1)) || hasFocusIn(txtMsgName_))
        next = sstMessage_;
    else if (hasFocusIn(sstMessage_))
        next = cmdSet_;
    // Numeric fields take the focus through gsbSetFocusNum, and other controls through
    // gsbSetFocus.
    if (auto* u = qobject_cast<UcNumeric*>(next))
        gsbSetFocusNum(u);
    else if (next)
        gsbSetFocus(next);
}

// Returns false when the pattern row is missing or already holds the name, so nothing is written
// and gfChanged is left alone.
bool frmPattern::pfnfSetPatternName(int iPatternNo, const std::string& sName) {
    auto rs = gdbWork.openRecordset("SELECT * FROM tblDayPattern WHERE fldNo = " + std::to_string(iPatternNo));
    if (rs.eof() || rs["fldName"].toText() == sName) return false;
    rs.edit();
    rs.set("fldName", sName);
    rs.update();
    gfChanged = vbTrue;
    return true;
}

// With the built geometry, txtComment_ ends at 429 and sstMessage_ starts at 440, so the right
// edge is 434. The top is 32, the left is button 1's x, and the bottom is the chart's bottom (523)
// plus 9, which is 532.
QRect frmPattern::editFrame() const {
    // Its right edge runs midway between the name field and the message column, clear of
    // the glyphs on either side.
    const int right = (txtComment_->geometry().right() + sstMessage_->x()) / 2;
    return QRect(QPoint(optPattern(1)->x(), kStripHeight + 2), QPoint(right, picTimeChart_->geometry().bottom() + 9));
}

// Light lines on the top and left and dark lines on the bottom and right give the raised look.
// This runs from eventFilter before the client area's own paint.
void frmPattern::paintClient() {
    // A raised frame round the editing area, below the selector strip.
    QPainter p(client_);
    const QRect r = editFrame();
    p.setPen(palette().color(QPalette::Light));
    p.drawLine(r.topLeft(), r.topRight());
    p.drawLine(r.topLeft(), r.bottomLeft());
    p.setPen(palette().color(QPalette::Dark));
    p.drawLine(r.bottomLeft(), r.bottomRight());
    p.drawLine(r.topRight(), r.bottomRight());
}

// Form_Click runs before the base class handles the press.
void frmPattern::mousePressEvent(QMouseEvent* e) {
    Form_Click();
    wizard::Page::mousePressEvent(e);
}

void frmPattern::mouseMoveEvent(QMouseEvent* e) {
    Form_MouseMove();
    wizard::Page::mouseMoveEvent(e);
}

// No event is consumed: each one is passed on to the base filter after the checks. A focus loss on
// the rename box ends the rename only while the box is shown.
bool frmPattern::eventFilter(QObject* watched, QEvent* event) {
    if (watched == client_ && event->type() == QEvent::Paint) paintClient();
    if (watched == picTime_ && event->type() == QEvent::Enter) hideTimeBox();
    if (watched == txtMsgName_ && event->type() == QEvent::FocusOut && shown(txtMsgName_)) txtMsgName_LostFocus();
    if (watched == txtMsgName_ && event->type() == QEvent::FocusIn) gsbSelectAll(txtMsgName_);
    if (watched == txtComment_ && event->type() == QEvent::FocusOut) txtComment_LostFocus();
    if (watched == txtComment_ && event->type() == QEvent::FocusIn) gsbSelectAll(txtComment_);
    return wizard::Page::eventFilter(watched, event);
}
