// The card window: its controls, load and unload, and the switching of its controls
// around card operations.
#include "card/window.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>

#include <utility>

#include "card_face.h"
#include "com/registry.h"
#include "core/database.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/help.h"
#include "forms/client_area.h"
#include "forms/grid.h"
#include "forms/services.h"
#include "twips.h"
#include "window_hooks.h"
#include "wizard/host.h"
#include "wizard/progress.h"

namespace tw = card::twips;

namespace {

// Each helper creates a Qt child with UTF-8 text, so the parent owns and deletes it, and places it
// in twips through tw::place.
QLabel* label(QWidget* parent, const char* text, int l, int t, int w, int h) {
    auto* lbl = new QLabel(QString::fromUtf8(text), parent);
    tw::place(lbl, l, t, w, h);
    return lbl;
}

QPushButton* button(QWidget* parent, const char* text, int l, int t, int w, int h) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    tw::place(b, l, t, w, h);
    return b;
}

QGroupBox* frame(QWidget* parent, const char* text, int l, int t, int w, int h) {
    auto* f = new QGroupBox(QString::fromUtf8(text), parent);
    tw::place(f, l, t, w, h);
    return f;
}

QCheckBox* check(QWidget* parent, const char* text, int l, int t, int w, int h) {
    auto* c = new QCheckBox(QString::fromUtf8(text), parent);
    tw::place(c, l, t, w, h);
    return c;
}

// Row 0 and column 0 are the heading and stay hidden. The width is set both before and after
// fitToRows, so the final width is w whatever fitToRows does to the size.
forms::Grid* grid(QWidget* parent, int cols, int rows, int l, int t, int w) {
    auto* g = new forms::Grid(parent);
    g->setMaxCols(cols);
    g->setMaxRows(rows);
    g->setRowHidden(0, true);
    g->setColHidden(0, true);
    g->setOperationMode(forms::Grid::OperationMode::ReadOnly);
    tw::move(g, l, t);
    g->resize(tw::px(w), g->height());
    g->fitToRows(rows);
    g->resize(tw::px(w), g->height());
    return g;
}

// A grid without a visible heading still names its columns to a screen reader, which
// otherwise reads them as "1", "2": the hidden heading row carries the captions.
void nameColumns(forms::Grid* g, std::initializer_list<const char*> captions) {
    // Captions start at column 1 on the hidden row 0, which lines them up with the visible
    // columns, since column 0 is hidden.
    int col = 1;
    for (const char* caption : captions) g->setText(col++, 0, caption);
}

// A style's tab strip and frame take room of their own: the tabs grow to hold their pages.
void fitTabsToPages(QTabWidget* tabs) {
    // Each page's minimum size is the bounding box of its direct children plus 120 twips below.
    // For example, a deepest child ending at 300 px gives a minimum height of 301 + px(120).
    // expandedTo lets the tab widget grow but never shrink.
    for (int i = 0; i < tabs->count(); ++i) {
        QRect used;
        for (QWidget* w : tabs->widget(i)->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) used |= w->geometry();
        tabs->widget(i)->setMinimumSize(used.right() + 1, used.bottom() + 1 + tw::px(120));
    }
    tabs->resize(tabs->size().expandedTo(tabs->minimumSizeHint()));
}

// The width of the card frame and of its inner frames.
constexpr int kCardWidth = 5400;
// The inner frames are inset by 240 twips on each side of the card frame.
constexpr int kInnerWidth = kCardWidth - 480;

}  // namespace

// Form_Load runs after buildControls because it works on the controls that buildControls creates.
frmCard::frmCard(QWidget* parent) : wizard::Page(parent) {
    setObjectName("frmCard");
    setAutoFillBackground(true);  // the page covers what lies behind it in the main window
    setWindowTitle(QString::fromUtf8("カード"));
    buildControls();
    Form_Load();
}

frmCard::~frmCard() { unloadPage(); }

// unloaded_ makes a second call return at once. An explicit unload followed by the destructor
// therefore tears down only once.
void frmCard::unloadPage() {
    if (unloaded_) return;
    unloaded_ = true;
    // Form_Unload; it runs from the destructor too, so nothing may escape it.
    try {
        setMainEnabled(false);
        // This is a null check on the button: there may be nothing to stop if the controls were
        // never built.
        if (cmdStop[1]) cmdStop_Click(1);  // a file still playing stops with the window
        unloadWorking();
        if (crd_) {
            crd_->setEnabled(false);
            crd_->StopMessage();
            crd_->putBool(card::dispid::StandbyMonitor, false);
        }
        gsbCloseDatabase(gdbWork);
        // The card control is destroyed only after it has been disabled and its playback and
        // standby monitor stopped above.
        crd_.reset();
        setMainEnabled(true);
    } catch (...) {
    }
}

// ---------------------------------------------------------------------------------------
// Controls

void frmCard::buildControls() {
    menuBar = new QMenuBar(this);
    // A non-native menu bar stays inside the page instead of moving to a platform menu.
    menuBar->setNativeMenuBar(false);
    mnuPrint = menuBar->addMenu(QString::fromUtf8("印刷(&P)"));
    mnuPrintPrint = mnuPrint->addAction(QString::fromUtf8("印刷(&P)"));
    mnuHelp = menuBar->addMenu(QString::fromUtf8("ﾍﾙﾌﾟ(&H)"));
    connect(mnuHelp->addAction(QString::fromUtf8("目次(&C)")), &QAction::triggered, this,
            [this] { mnuHelpContents_Click(); });
    connect(mnuHelp->addAction(QString::fromUtf8("ｷｰﾜｰﾄﾞ(&I)")), &QAction::triggered, this,
            [this] { mnuHelpKeyWord_Click(); });
    connect(mnuHelp->addAction(QString::fromUtf8("この画面に関するﾍﾙﾌﾟ(&W)")), &QAction::triggered, this,
            [this] { mnuHelpWindow_Click(); });
    connect(mnuPrintPrint, &QAction::triggered, this, [this] { mnuPrintPrint_Click(); });
    menuBar->adjustSize();

    body = forms::makeClientArea(this, menuBar);
    body->resize(tw::px(14000), tw::px(9000));
    buildCardFrame();
    buildWriteFrame();
    buildActionFrames();
    buildMessageTabs();
    buildButtons();
    nameFields();
}

void frmCard::buildCardFrame() {
    fraCard = frame(body, "カード情報", 120, 120, kCardWidth, 8000);
    cmdRefresh = button(fraCard, "更新", kCardWidth - 1140, 180, 900, 330);
    connect(cmdRefresh, &QPushButton::clicked, this, [this] { cmdRefresh_Click(); });
    lblCardError = label(fraCard, "カードエラー", 120, 240, 3000, 300);
    // Double clicks on this label reach eventFilter, which opens the about box in service mode.
    lblCardError->installEventFilter(this);
    // The status number stands against the refresh button, clear of the DataVer label.
    lblCardStatus = label(fraCard, "", kCardWidth - 1800, 240, 600, 300);
    lblCardStatus->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    fraCardName = new QWidget(fraCard);
    tw::place(fraCardName, 240, 600, kInnerWidth, 360);
    label(fraCardName, "カード名：", 0, 30, 1100, 300);
    lblCardName = label(fraCardName, "", 1100, 30, 3000, 300);
    lblCardName->installEventFilter(this);
    // Index 1 is the card frame's name editor and index 0 the write frame's. This one stays hidden
    // until lblCardName_DblClick puts it over the label.
    txtCardName[1] = new QLineEdit(fraCardName);
    tw::place(txtCardName[1], 1100, 0, 3000, 360);
    txtCardName[1]->hide();

    fraCardInfo = new QWidget(fraCard);
    tw::place(fraCardInfo, 240, 1080, kInnerWidth, 660);
    lblSize = label(fraCardInfo, "種類：", 0, 0, 700, 300);
    lblCardTime = label(fraCardInfo, "－－", 700, 0, 1300, 300);
    label(fraCardInfo, "録音残時間：", 2100, 0, 1300, 300);
    lblCardRemain = label(fraCardInfo, "--:--", 3400, 0, 1400, 300);
    lblCardVersion = label(fraCardInfo, "本体Ver. -.--", 0, 330, 2400, 300);
    // The version label is a child of the card frame itself, not of the info row, so
    // arrangeCardFrame can move it freely.
    lblPCVersion = label(fraCard, "DataVer. 1.00", 2520, 120, 1600, 300);

    fraCardSchedule = frame(fraCard, "スケジュール", 240, 1860, kInnerWidth, 1500);
    lblCScheduleTitle = label(fraCardSchedule, "更新日：", 120, 270, 900, 300);
    lblCScheduleUpdate = label(fraCardSchedule, "", 1020, 270, 3000, 300);
    sstCardSchedule = grid(fraCardSchedule, 2, 3, 120, 600, kInnerWidth - 240);
    sstCardSchedule->setText(1, 1, "曜日パターン");
    sstCardSchedule->setText(1, 2, "祝日パターン");
    sstCardSchedule->setText(1, 3, "特定日パターン");
    sstCardSchedule->setColWidth(1, 16);
    nameColumns(sstCardSchedule, {"スケジュール", "登録"});
    // The frame ends 120 twips below its grid, whatever height fitToRows gave the grid.
    tw::setHeight(fraCardSchedule, tw::bottom(sstCardSchedule) + 120);

    fraCardSetting = frame(fraCard, "機能設定", 240, 3480, kInnerWidth, 660);
    label(fraCardSetting, "更新日：", 120, 270, 900, 300);
    lblCSettingUpdate = label(fraCardSetting, "", 1020, 270, 3000, 300);
    // Hidden here; arrangeCardFrame shows it only in service mode.
    fraCardSetting->hide();

    fraCardMessage = frame(fraCard, "メッセージ", 240, 4260, kInnerWidth, 3300);
    sstCardMsg = grid(fraCardMessage, 5, 13, 120, 270, kInnerWidth - 240);
    sstCardMsg->setColWidth(1, 3);
    sstCardMsg->setColWidth(2, 20);
    sstCardMsg->setColWidth(3, 7);
    sstCardMsg->setColWidth(4, 6);
    nameColumns(sstCardMsg, {"番号", "メッセージ名", "録音時間", "応答", "録音時間 (ms)"});
    tw::setHeight(fraCardMessage, tw::bottom(sstCardMsg) + 120);

    // The firmware frame has the same top as the message frame. arrangeCardFrame shows only one of
    // the two on a page.
    fraCardFirmware = frame(fraCard, "ファームウェア", 240, 4260, kInnerWidth, 700);
    sstCardFirmware = grid(fraCardFirmware, 2, 1, 120, 270, kInnerWidth - 240);
    sstCardFirmware->setText(1, 1, "プログラム");
    sstCardFirmware->setColWidth(1, 16);
    tw::setHeight(fraCardFirmware, tw::bottom(sstCardFirmware) + 120);
    fraCardFirmware->hide();

    picLoadMessage = new QLabel(QString::fromUtf8("カードを読み込んでいます..."), fraCard);
    picLoadMessage->setAlignment(Qt::AlignCenter);
    picLoadMessage->setFrameShape(QFrame::Box);
    picLoadMessage->setAutoFillBackground(true);
    tw::place(picLoadMessage, 600, 0, kCardWidth - 1200, 900);
    picLoadMessage->hide();
}

void frmCard::buildWriteFrame() {
    fraWrite = frame(body, "書込データ", 120, 120, 5400, 6000);
    chkCardName = check(fraWrite, "カード名", 240, 300, 1400, 300);
    txtCardName[0] = new QLineEdit(fraWrite);
    tw::place(txtCardName[0], 1680, 270, 3480, 360);
    chkSchedule = check(fraWrite, "スケジュール", 240, 780, 1800, 300);
    lblWScheduleUpdate = label(fraWrite, "－－－－年－－月－－日", 2100, 780, 3000, 300);
    sstWriteSchedule = grid(fraWrite, 2, 3, 240, 1140, 3600);
    sstWriteSchedule->setText(1, 1, "曜日パターン");
    sstWriteSchedule->setText(1, 2, "祝日パターン");
    sstWriteSchedule->setText(1, 3, "特定日パターン");
    sstWriteSchedule->setColWidth(1, 16);
    nameColumns(sstWriteSchedule, {"スケジュール", "登録"});
    cmdPattern = button(fraWrite, "確認", 3960, 1140, 1200, 360);
    // The message frame sits below the schedule grid, and the settings frame below that. Each
    // frame's height comes from what it contains.
    fraWriteMessage = frame(fraWrite, "", 240, tw::bottom(sstWriteSchedule) + 120, 4920, 3000);
    chkMessage = check(fraWriteMessage, "メッセージ", 120, 120, 1800, 300);
    sstWriteMsg = grid(fraWriteMessage, 2, 9, 120, 480, 4680);
    sstWriteMsg->setColWidth(1, 3);
    sstWriteMsg->setColWidth(2, 30);
    nameColumns(sstWriteMsg, {"番号", "メッセージ名"});
    tw::setHeight(fraWriteMessage, tw::bottom(sstWriteMsg) + 120);
    fraWriteSetting = frame(fraWrite, "", 240, tw::bottom(fraWriteMessage) + 120, 4920, 480);
    chkSetting = check(fraWriteSetting, "機能設定", 120, 120, 1800, 300);
    lblWSettingUpdate = label(fraWriteSetting, "－－－－年－－月－－日", 2100, 120, 2700, 300);

    connect(chkSchedule, &QCheckBox::clicked, this, [this] { chkSchedule_Click(); });
    connect(chkMessage, &QCheckBox::clicked, this, [this] { chkMessage_Click(); });
    connect(chkCardName, &QCheckBox::clicked, this, [this] { chkCardName_Click(); });
    connect(chkSetting, &QCheckBox::clicked, this, [this] { chkSetting_Click(); });
    connect(cmdPattern, &QPushButton::clicked, this, [this] { cmdPattern_Click(); });
    connect(txtCardName[0], &QLineEdit::editingFinished, this, [this] { txtCardName_LostFocus(0); });
    connect(txtCardName[1], &QLineEdit::editingFinished, this, [this] { txtCardName_LostFocus(1); });
    // textEdited fires only on the user's typing, not on setText, so loading a name does not count
    // as a change.
    for (int i = 0; i < 2; ++i)
        connect(txtCardName[static_cast<std::size_t>(i)], &QLineEdit::textEdited, this, [this, i] { txtCardName_Change(i); });
}

void frmCard::buildActionFrames() {
    fraAction = frame(body, "操作", 5760, 120, 3600, 2400);
    fraCopy = frame(fraAction, "コピー", 240, 300, 3120, 1260);
    chkCopyProgram = check(fraCopy, "ﾌｧｰﾑｳｪｱ", 120, 300, 1400, 300);
    chkCopySetting = check(fraCopy, "機能設定", 1560, 300, 1400, 300);
    cmdCopy = button(fraCopy, "コピー", 120, 720, 1200, 360);
    cmdInitial = button(fraAction, "初期化", 240, 1680, 1200, 360);
    fraProgram = frame(fraAction, "ファームウェアデータ", 240, 2160, 3120, 900);
    cmdWriteProgram = button(fraProgram, "書込", 120, 360, 1200, 360);
    cmdEraseProgram = button(fraProgram, "消去", 1440, 360, 1200, 360);
    // arrangeCardFrame never shows this hint; setUpPage shows it only on page 20.
    lblHint = label(body, "※バージョンアップデータの書き込みには　RDX-700のCD-ROMが必要です。", 5760, 3000, 5400,
                    600);
    lblHint->setWordWrap(true);
    lblHint->hide();
    connect(cmdCopy, &QPushButton::clicked, this, [this] { cmdCopy_Click(); });
    connect(cmdInitial, &QPushButton::clicked, this, [this] { cmdInitial_Click(); });
}

void frmCard::buildMessageTabs() {
    tabMessage = new QTabWidget(body);
    tw::place(tabMessage, 5760, 120, 5400, 3900);
    // Tab 3 is hidden outside service mode by msbArrangeFrames.
    const char* captions[] = {"書込", "消去", "保存", "復元"};
    std::array<QWidget*, 4> pages{};
    for (int i = 0; i < 4; ++i) {
        pages[static_cast<std::size_t>(i)] = new QWidget;
        tabMessage->addTab(pages[static_cast<std::size_t>(i)], QString::fromUtf8(captions[i]));
    }
    // Write or replace.
    QWidget* write = pages[0];
    // Only slots 3 and 1 are created, and only those two are connected further down.
    optWriteMode[3] = new QRadioButton(QString::fromUtf8("ファイルを書き込む"), write);
    tw::place(optWriteMode[3], 240, 240, 2100, 300);
    optWriteMode[1] = new QRadioButton(QString::fromUtf8("他のメッセージと入れ替える"), write);
    tw::place(optWriteMode[1], 2400, 240, 2800, 300);
    lblMsgData = label(write, "", 240, 720, 4000, 300);
    cboMessage = new QComboBox(write);
    tw::place(cboMessage, 240, 720, 1800, 360);
    lblReplace = label(write, "と入れ替える", 2160, 720, 1600, 300);
    cmdOpenFile = button(write, "参照", 4200, 690, 900, 360);
    lblMsgTime = label(write, " 0:00", 240, 1140, 1200, 300);
    cmdPlay[1] = button(write, "再生", 1560, 1110, 900, 360);
    cmdStop[1] = button(write, "停止", 2520, 1110, 900, 360);
    cmdStop[2] = button(body, "停止", 2520, 1110, 900, 360);  // placed over cmdStop(1) while a file plays
    cmdStop[2]->hide();
    lblFileHint = label(write, "", 240, 1560, 4900, 600);
    lblFileHint->setWordWrap(true);
    cmdDo = button(write, "実行", 240, 2880, 1200, 420);
    // Erase.
    optErease[0] = new QRadioButton(QString::fromUtf8("選択メッセージ"), pages[1]);
    tw::place(optErease[0], 240, 240, 2400, 300);
    optErease[1] = new QRadioButton(QString::fromUtf8("すべてのメッセージ"), pages[1]);
    tw::place(optErease[1], 240, 600, 2400, 300);
    cmdErease = button(pages[1], "消去", 240, 2880, 1200, 420);
    // Save and restore.
    for (std::size_t i = 0; i < 2; ++i) {
        lblFolder[i] = label(pages[i + 2], "", 240, 240, 4900, 600);
        lblFolder[i]->setWordWrap(true);
        // The folder prompts are kept in the "tag" property, and Form_Load copies them into the
        // label text.
        lblFolder[i]->setProperty("tag", QString::fromUtf8(i == 0 ? "保存先のフォルダを選択してください。"
                                                                   : "復元もとのフォルダを選択してください。"));
        cmdFolder[i] = button(pages[i + 2], "参照", 240, 960, 900, 360);
    }
    cmdSave = button(pages[2], "保存", 240, 2880, 1200, 420);
    cmdRestore = button(pages[3], "復元", 240, 2880, 1200, 420);
    // This runs only after every page has its children, because it measures them.
    fitTabsToPages(tabMessage);

    // Playing and the channel, below the card's message grid.
    fraEditMessage = new QWidget(fraCardMessage);
    // arrangeCardFrame moves and sizes this again on page 8, the only page that shows it.
    tw::place(fraEditMessage, 120, tw::bottom(sstCardMsg) + 120, kInnerWidth - 240, 900);
    cmdPlay[0] = button(fraEditMessage, "再生", 0, 0, 1000, 360);
    cmdStop[0] = button(fraEditMessage, "停止", 1080, 0, 1000, 360);
    cboSpeed = new QComboBox(fraEditMessage);
    cboSpeed->addItems({"50", "100", "150", "200", "250", "300"});
    tw::place(cboSpeed, 2160, 0, 1100, 360);
    lblCh = label(fraEditMessage, "1", 0, 480, 600, 300);
    lblWriteMode = label(fraEditMessage, "", 600, 480, 600, 300);
    lblMsgPlay = label(fraEditMessage, "", 1200, 480, 1000, 300);
    lblMsgLength = label(fraEditMessage, "", 2200, 480, 1000, 300);
    fraEditMessage->hide();
    // The rename editor is a child of the message grid, so it can be placed over a cell.
    txtMsgName = new QLineEdit(sstCardMsg);
    txtMsgName->hide();

    tmrSound = new forms::Timer(this);
    tmrSound->setEnabled(false);
    // The timer fires every 70 ms once enabled; it is created off.
    tmrSound->setInterval(70);
    connect(tmrSound, &forms::Timer::timer, this, [this] { tmrSound_Timer(); });
    connect(tabMessage, &QTabWidget::currentChanged, this, [this] { tabMessage_Click(); });
    for (int i : {1, 3})
        connect(optWriteMode[static_cast<std::size_t>(i)], &QRadioButton::clicked, this,
                [this, i] { optWriteMode_Click(i); });
    connect(cboMessage, qOverload<int>(&QComboBox::activated), this, [this] { cboMessage_Click(); });
    connect(cmdOpenFile, &QPushButton::clicked, this, [this] { cmdOpenFile_Click(); });
    connect(cmdDo, &QPushButton::clicked, this, [this] { cmdDo_Click(); });
    connect(cmdErease, &QPushButton::clicked, this, [this] { cmdErease_Click(); });
    for (int i = 0; i < 2; ++i)
        connect(cmdPlay[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { cmdPlay_Click(i); });
    for (int i = 0; i < 3; ++i)
        connect(cmdStop[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { cmdStop_Click(i); });
    // Grid row r is channel r, because heading row 0 is hidden. The click is used only while the
    // message tabs are shown, on page 8.
    connect(sstCardMsg, &forms::Grid::click, this, [this](int, int row) {
        if (!tabMessage->isHidden() && row >= 1) {
            lblCh->setText(QString::number(row));
            lblCh_Change();
        }
    });
    // The current channel follows the highlighted row, however it moved (the arrow keys
    // too), so that an erase never hits another channel than the one shown.
    connect(sstCardMsg->table(), &QTableWidget::currentCellChanged, this, [this](int row) {
        if (!tabMessage->isHidden() && row >= 0 && row + 1 != currentChannel()) selectChannel(row + 1);
    });
    connect(sstCardMsg, &forms::Grid::dblClick, this, [this](int col, int row) { sstCardMsg_DblClick(col, row); });
    // F2 renames the message of the chosen channel, whichever of its cells has the cursor.
    connect(sstCardMsg, &forms::Grid::editKey, this, [this](int, int row) { sstCardMsg_DblClick(2, row); });
    connect(txtMsgName, &QLineEdit::textEdited, this, [this] { txtMsgName_Change(); });
    connect(txtMsgName, &QLineEdit::editingFinished, this, [this] { txtMsgName_LostFocus(); });
    connect(cmdSave, &QPushButton::clicked, this, [this] { cmdSave_Click(); });
    connect(cmdRestore, &QPushButton::clicked, this, [this] { cmdRestore_Click(); });
    for (int i = 0; i < 2; ++i)
        connect(cmdFolder[static_cast<std::size_t>(i)], &QPushButton::clicked, this, [this, i] { cmdFolder_Click(i); });
    connect(cmdWriteProgram, &QPushButton::clicked, this, [this] { cmdWriteProgram_Click(); });
    connect(cmdEraseProgram, &QPushButton::clicked, this, [this] { cmdEraseProgram_Click(); });
}

void frmCard::buildButtons() {
    cmdBack = button(body, "戻る", 120, 8300, 1200, 420);
    cmdNext = button(body, "次へ", 4320, 8300, 1200, 420);
    cmdRead = button(body, "読込", 4320, 8300, 1200, 420);
    cmdWrite = button(body, "書込", 5760, 3000, 1200, 420);
    lblMode = label(body, "", 1440, 8300, 900, 300);
    lblPosition = label(body, "", 2340, 8300, 900, 300);
    lblLength = label(body, "", 3240, 8300, 900, 300);
    connect(cmdBack, &QPushButton::clicked, this, [this] { cmdBack_Click(); });
    connect(cmdNext, &QPushButton::clicked, this, [this] { cmdNext_Click(); });
    connect(cmdRead, &QPushButton::clicked, this, [this] { cmdRead_Click(); });
    connect(cmdWrite, &QPushButton::clicked, this, [this] { cmdWrite_Click(); });
}

// ---------------------------------------------------------------------------------------
// Load

void frmCard::Form_Load() {
    // Index 1 is "100".
    cboSpeed->setCurrentIndex(1);
    tw::move(lblCardError, 120, 240);
    // Each folder label goes back to the prompt kept in its tag.
    for (QLabel* l : lblFolder) l->setText(l->property("tag").toString());
    // The name editor takes the label's exact geometry so it covers the label when shown.
    txtCardName[1]->setGeometry(lblCardName->geometry());
    mnuPrint->menuAction()->setVisible(false);
    msbShowCardInfo();
    // These labels, the refresh button and the speed box are shown only in log mode.
    const bool log = gintLogMode != vbFalse;
    for (QWidget* w : std::initializer_list<QWidget*>{lblCh, lblWriteMode, lblMode, lblPosition, lblLength,
                                                     lblCardStatus, lblMsgPlay, lblMsgLength, lblPCVersion,
                                                     cmdRefresh, cboSpeed})
        w->setVisible(log);
    if (log) widenForLogColumns();
    createControl();
    // The control may not provide a window. Only a window it does provide is placed in the button
    // row.
    if ((crdWindow = crd_->createWindow(body))) {
        crdWindow->move(tw::px(1440), tw::px(8300));
        crdWindow->setVisible(log);
    }
    loaded_ = true;
    // loaded_ is set before pending events run, so handlers they trigger see a loaded window.
    forms::doEvents();
}

// Log mode shows the message grid's answer type and length in milliseconds as well: the
// card frame, and all that spans it, grows by what the two columns need.
void frmCard::widenForLogColumns() {
    // need is two frame widths plus the scroll bar plus every column. For example, columns
    // totalling 400 px with frames of 1 and a scroll bar of 16 need 418 px. A grid 380 px wide
    // gives an extra of 38, so each listed widget grows by 38 and the two right-hand items move
    // right by 38.
    QTableWidget* t = sstCardMsg->table();
    sstCardMsg->setColWidth(5, 8);  // up to seven digits
    int need = 2 * t->frameWidth() + t->verticalScrollBar()->sizeHint().width();
    for (int col = 0; col < t->columnCount(); ++col) need += t->columnWidth(col);
    const int extra = need - sstCardMsg->width();
    if (extra <= 0) return;
    for (QWidget* w : std::initializer_list<QWidget*>{fraCard, fraCardName, fraCardInfo, fraCardSchedule,
                                                     sstCardSchedule, fraCardSetting, fraCardMessage, sstCardMsg,
                                                     fraCardFirmware, sstCardFirmware, fraEditMessage, picLoadMessage})
        w->resize(w->width() + extra, w->height());
    for (QWidget* w : std::initializer_list<QWidget*>{cmdRefresh, lblCardStatus}) w->move(w->x() + extra, w->y());
}

void frmCard::createControl() {
    // The created control passes to CardCtl, which also gets this window as its event sink.
    std::unique_ptr<com::Control> control;
    com::createInstance(card::kControlClass, control);
    com::EventSink* sink = this;
    crd_ = std::make_unique<card::CardCtl>(std::move(control), sink);
}

// ---------------------------------------------------------------------------------------
// Pages

void frmCard::msbShowForm(int iFormNo, int iMenuNo) {
    (void)iMenuNo;
    // The page stays disabled while it is rearranged. The final msbEnableControls turns it back on
    // and reads the card info.
    setEnabled(false);
    msbEnableControls(false, false);
    msbArrangeFrames(gfServiceMode != vbFalse, iFormNo);
    mintFormNo_ = iFormNo;
    setUpPage(iFormNo);
    forms::doEvents();
    // The card settings are set only after the page is laid out. Then polling starts and the
    // control is enabled.
    crd_->putBool(card::dispid::StandbyMonitor, true);
    crd_->putBool(card::dispid::AutoRead, false);
    crd_->putLong(card::dispid::CheckInterval, 1000);
    crd_->putLong(card::dispid::UpDateInterval, 500);
    crd_->setCheckCard(true);
    crd_->setEnabled(true);
    msbEnableControls(true, true);
}

void frmCard::leavePage() {
    if (crd_) crd_->setEnabled(false);
    // Clicking stop halts any message still playing when the page is left.
    cmdStop[0]->click();
}

void frmCard::resumePage() {
    if (crd_) crd_->setEnabled(true);
}

void frmCard::setUpPage(int iFormNo) {
    const auto show = [](std::initializer_list<QWidget*> ws, bool on) {
        for (QWidget* w : ws) w->setVisible(on);
    };
    // lRight and lBottom become the body's minimum size, taken from the last control the page
    // places.
    int lRight = 0;
    int lBottom = 0;
    const auto fit = [&](QWidget* last) {
        lRight = tw::right(last) + 240;
        lBottom = tw::bottom(last) + 120;
    };
    const QString back = QString::fromUtf8("メニューに戻ります。");
    switch (iFormNo) {
    case 5:
        setWindowTitle(QString::fromUtf8("カードから読込"));
        show({fraCard, cmdBack, cmdRead}, true);
        show({fraWrite, tabMessage, fraAction, cmdWrite, cmdNext}, false);
        cmdRead->setText(QString::fromUtf8("次へ"));
        cmdBack->setToolTip(back);
        tw::move(fraCard, 120, 120);
        tw::move(cmdBack, tw::left(fraCard), tw::bottom(fraCard) + 120);
        // Read is right-aligned under the card frame, using the width of Back; both buttons are
        // built 1200 wide.
        tw::move(cmdRead, tw::left(fraCard) + tw::width(fraCard) - tw::width(cmdBack), tw::bottom(fraCard) + 120);
        fit(cmdRead);
        break;
    case 6:
        setWindowTitle(QString::fromUtf8("カードに書込"));
        show({fraCard, fraWrite, cmdWrite, cmdBack, cmdNext}, true);
        show({tabMessage, fraAction, cmdRead}, false);
        cmdBack->setToolTip(QString::fromUtf8("特定日スケジュールの登録に戻ります。"));
        cmdNext->setToolTip(QString::fromUtf8("ファイルに保存へ進みます。"));
        // The page opens the work database before loading the write lists from it. unloadPage
        // closes it.
        gsbOpenDatabase(gdbWork, gstrDataPath + std::string(kRegistDat));
        msbLoadWriteList();
        msbLoadMessageWriteList();
        tw::move(fraWrite, 120, 120);
        // Write is centred on the write frame's height. A frame of 6000 with a button of 420 gives
        // a top of 120 + 3000 − 210 = 2910.
        tw::move(cmdWrite, tw::right(fraWrite) + 240, 120 + tw::height(fraWrite) / 2 - tw::height(cmdWrite) / 2);
        tw::move(fraCard, tw::right(cmdWrite) + 240, 120);
        tw::move(cmdBack, tw::left(fraCard), tw::bottom(fraCard) + 120);
        tw::move(cmdNext, tw::right(fraCard) - tw::width(cmdNext), tw::bottom(fraCard) + 120);
        fit(cmdNext);
        // Tab goes as the page is drawn: the write selection, 書込, the card, 戻る, 次へ.
        forms::tabAfter(fraWrite, cmdWrite);
        forms::tabAfter(fraCard, cmdBack);
        forms::tabAfter(cmdBack, cmdNext);
        break;
    case 7:
    case 8:
    case 20: {
        // The control to the right of the card frame: the actions on page 7, the message tabs on
        // page 8, the firmware box on page 20.
        QWidget* second = iFormNo == 7 ? static_cast<QWidget*>(fraAction)
                          : iFormNo == 8 ? static_cast<QWidget*>(tabMessage)
                                         : static_cast<QWidget*>(fraProgram);
        show({fraCard, cmdBack}, true);
        show({fraWrite, cmdWrite, cmdRead, cmdNext}, false);
        cmdBack->setToolTip(back);
        if (iFormNo == 7) {
            setWindowTitle(QString::fromUtf8("カードのコピー／初期化"));
            show({fraAction}, true);
            show({tabMessage}, false);
            mnuPrint->menuAction()->setVisible(true);
        } else if (iFormNo == 8) {
            setWindowTitle(QString::fromUtf8("メッセージの編集"));
            show({tabMessage}, true);
            show({fraAction}, false);
            sstCardMsg->setTextTip("編集するメッセージを選択してください。");
            tabMessage->setCurrentIndex(0);
            tabMessage_Click();
            lblCh->setText("1");
            lblCh_Change();
        } else {
            setWindowTitle(QString::fromUtf8("ファームウェアのバージョンアップ"));
            show({fraAction, tabMessage}, false);
            // The firmware box leaves the action frame for the body and becomes the page's only
            // action frame.
            fraProgram->setParent(body);
            fraProgram->setTitle(QString::fromUtf8("操作"));
            show({fraCardFirmware, fraProgram, lblHint}, true);
        }
        tw::move(fraCard, 120, 120);
        tw::move(second, tw::right(fraCard) + 240, 120);
        if (iFormNo == 20) tw::move(lblHint, tw::left(fraProgram), tw::bottom(fraProgram) + 120);
        tw::move(cmdBack, tw::right(second) - tw::width(cmdBack), tw::bottom(fraCard) + 120);
        fit(cmdBack);
        // The hint sits below the firmware box and may reach further right than Back.
        if (iFormNo == 20) lRight = std::max(lRight, tw::right(lblHint) + 240);
        break;
    }
    default:
        // An unknown page skips the button row and the minimum size too.
        return;  // no page of its own: the window stays as it was
    }
    // The control's window and the diagnostic labels sit in the button row: after Back when
    // it stands under the card frame, else from the card frame's left edge.
    int x = tw::left(cmdBack) > tw::left(fraCard) ? tw::left(fraCard) : tw::right(cmdBack) + 120;
    if (crdWindow) {
        tw::move(crdWindow, x, tw::top(cmdBack));
        x = tw::right(crdWindow) + 120;
    }
    // The three diagnostic labels sit 900 twips apart.
    for (QLabel* l : {lblMode, lblPosition, lblLength}) {
        tw::move(l, x, tw::top(cmdBack));
        x += 900;
    }
    // The minimum size is converted from twips to pixels.
    body->setMinimumSize(tw::px(lRight), tw::px(lBottom));
}

void frmCard::msbArrangeFrames(bool fService, int iFormNo) {
    tw::place(lblPCVersion, 2520, 120, 1600, 300);
    arrangeCardFrame(fService, iFormNo);
    // Copying, the settings write and the restore tab are service functions.
    fraWriteSetting->setVisible(fService);
    chkSchedule->setVisible(fService);
    // The write frame ends 120 below the settings frame in service mode, and below the message
    // frame otherwise.
    tw::setHeight(fraWrite, tw::bottom(fService ? fraWriteSetting : fraWriteMessage) + 120);
    fraCopy->setVisible(fService);
    // The box shows only while it is still inside the action frame. After page 20 reparents it,
    // this hides it. Page 20 shows it again anyway, because msbShowForm calls this before
    // setUpPage.
    fraProgram->setVisible(fService && fraProgram->parentWidget() == fraAction);
    if (fService) {
        tw::move(cmdInitial, 240, tw::bottom(fraCopy) + 120);
        tw::move(fraProgram, 240, tw::bottom(cmdInitial) + 120);
        // The action frame is sized to hold its last control with 240 twips of margin.
        fraAction->resize(tw::px(tw::right(fraCopy) + 240), tw::px(tw::bottom(fraProgram) + 240));
    } else {
        tw::move(cmdInitial, 240, 300);
        fraAction->resize(tw::px(tw::right(cmdInitial) + 240), tw::px(tw::bottom(cmdInitial) + 240));
    }
    tabMessage->setTabVisible(3, fService);
    forms::doEvents();
}

void frmCard::arrangeCardFrame(bool fService, int iFormNo) {
    // The inner frames of the page, top to bottom; the card frame ends 120 below the last.
    std::vector<QWidget*> order;
    // Each frame goes 120 below the one before, except directly after the info row, which has no
    // gap. The card frame ends 120 below the last frame. Starting at 600, a name row 360 high puts
    // the info row at 1080, where buildCardFrame placed it.
    const auto stack = [&](int firstTop) {
        int top = firstTop;
        for (QWidget* w : order) {
            w->show();
            tw::setTop(w, top);
            top = tw::bottom(w) + (w == fraCardInfo ? 0 : 120);
        }
        tw::setHeight(fraCard, tw::bottom(order.back()) + 120);
    };
    // All 13 rows are shown again first, so a page that shows fewer does not inherit another
    // page's hiding.
    for (int row = 1; row <= 13; ++row) sstCardMsg->setRowHidden(row, false);
    fraEditMessage->hide();
    lblSize->show();
    lblCardTime->show();
    fraCardFirmware->hide();
    fraCardSetting->setVisible(false);
    lblCardVersion->setVisible(fService);
    const auto rowsShown = [&](int rows) {
        // rowsShown(9) hides rows 10 to 13, fits the grid to 9 rows and resizes the message frame
        // around it.
        for (int row = rows + 1; row <= 13; ++row) sstCardMsg->setRowHidden(row, true);
        sstCardMsg->fitToRows(rows);
        tw::setHeight(fraCardMessage, tw::bottom(sstCardMsg) + 120);
    };
    for (QWidget* w : std::initializer_list<QWidget*>{lblCScheduleTitle, lblCScheduleUpdate, fraCardSchedule,
                                                     fraCardMessage})
        w->show();
    tw::setTop(cmdRefresh, 180);
    tw::setTop(lblCardStatus, 240);
    switch (iFormNo) {
    case 5:
        fraCardMessage->hide();
        lblSize->hide();
        lblCardTime->hide();
        order = {fraCardName, fraCardInfo, fraCardSchedule};
        if (fService) {
            order.push_back(fraCardSetting);
            // The label moves and shrinks only outside log mode; in log mode it keeps the place
            // msbArrangeFrames gave it.
            if (gintLogMode == vbFalse) {
                tw::move(lblPCVersion, 3960, 390);
                // It ends inside the card frame, not across its edge.
                lblPCVersion->resize(tw::px(kCardWidth - 120 - 3960), lblPCVersion->height());
            }
            lblPCVersion->show();
        }
        break;
    case 6:
        rowsShown(9);
        order = {fraCardName, fraCardSchedule, fraCardMessage};
        if (fService) order.push_back(fraCardSetting);
        order.push_back(fraCardInfo);
        break;
    case 7:
        // The service mode shows all 13 rows, otherwise 12.
        rowsShown(fService ? 13 : 12);
        order = {fraCardName, fraCardInfo, fraCardSchedule, fraCardMessage};
        if (fService) order.push_back(fraCardSetting);
        break;
    case 8:
        for (QWidget* w : std::initializer_list<QWidget*>{lblCScheduleTitle, lblCScheduleUpdate, fraCardSchedule})
            w->hide();
        tw::setTop(cmdRefresh, 60);
        tw::setTop(lblCardStatus, 120);
        rowsShown(12);
        sstCardMsg->setOperationMode(forms::Grid::OperationMode::SingleSelect);
        tw::move(fraEditMessage, 120, tw::bottom(sstCardMsg) + 120);
        // In log mode the box reaches down to the second row of labels; otherwise it ends below
        // the play button.
        tw::setHeight(fraEditMessage, tw::bottom(gintLogMode != vbFalse ? static_cast<QWidget*>(lblCh) : cmdPlay[0]) + 120);
        fraEditMessage->show();
        tw::setHeight(fraCardMessage, tw::bottom(fraEditMessage) + 120);
        order = {fraCardName, fraCardMessage, fraCardInfo};
        break;
    case 20:
        for (QWidget* w : std::initializer_list<QWidget*>{lblCScheduleTitle, lblCScheduleUpdate, fraCardSchedule,
                                                         fraCardMessage})
            w->hide();
        tw::setTop(cmdRefresh, 60);
        tw::setTop(lblCardStatus, 120);
        order = {fraCardName, fraCardFirmware, fraCardInfo};
        break;
    default:
        return;
    }
    // Every page stacks from 600 first. Pages 8 and 20 then restack from below the error headline.
    stack(600);
    // The names move up where the schedule is hidden, but stay below the headline, whose
    // text is taller than the room the move leaves it.
    if (iFormNo == 8 || iFormNo == 20) {
        tw::move(fraCardName, 240, tw::bottom(lblCardError));
        stack(tw::bottom(lblCardError));
    }
}

// ---------------------------------------------------------------------------------------
// Switching controls around operations

void frmCard::setMainEnabled(bool on) {
    if (QWidget* w = wizard::hostWindow()) w->setEnabled(on);
}

void frmCard::msbEnableControls(bool fEnable, bool fReadInfo) {
    // The gone flag is cleared at both ends of an operation.
    if (crd_) crd_->setCardGone(false);  // an operation's frame begins or ends
    setEnabled(false);
    // The hourglass is set only when disabling, and cleared again only when enabling.
    if (!fEnable) forms::setScreenPointer(forms::vbHourglass);
    setMainEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{cmdBack, cmdNext, cmdRead, cmdWrite, fraWrite, fraCard,
                                                     fraAction, sstCardMsg})
        w->setEnabled(fEnable);
    mnuHelp->setEnabled(fEnable);
    mnuPrint->setEnabled(fEnable);
    for (QWidget* w : std::initializer_list<QWidget*>{cmdPattern, tabMessage, cmdDo, cmdSave, cmdErease, cmdRestore,
                                                     cmdPlay[0], cmdStop[0], cmdCopy, cmdInitial, cboSpeed,
                                                     cmdRefresh, cmdWriteProgram, cmdEraseProgram, lblCardName})
        w->setEnabled(fEnable);
    // The poll goes on from the reader as it is now, not from before the operation: a card
    // pulled during it and put back afterwards is then seen coming back.
    if (crd_ && fEnable) crd_->CardExists();
    // Card polling follows the enabled state, so nothing polls during an operation.
    if (crd_) crd_->setCheckCard(fEnable);
    if (fEnable) forms::setScreenPointer(forms::vbDefault);
    setEnabled(fEnable);
    setMainEnabled(fEnable);
    // std::exchange reads reshow_ and clears it, so one pending reshow forces exactly one reread.
    if (fEnable && std::exchange(reshow_, false)) fReadInfo = true;  // a card put in unseen
    if (fReadInfo) {
        msbReadCardInfo(true);
    } else {
        // Without a reread, pending events still run so that the changes above show.
        forms::doEvents();
    }
}

// State 0 enables everything, with navigation and Stop. State 2 disables navigation and sets
// cursor 13 but keeps Stop. State 1 leaves navigation and the cursor as they are, disables Stop
// and keeps Initialise. Every other control follows state 0 only.
void frmCard::msbSetControlState(int iState) {
    const bool fOn = iState == 0;
    if (iState == 0 || iState == 2) {
        forms::setScreenPointer(iState == 0 ? forms::vbDefault : 13);
        if (wizard::Host* h = wizard::host()) h->setStepBarEnabled(fOn);
        cmdBack->setEnabled(fOn);
        cmdNext->setEnabled(fOn);
        cmdRefresh->setEnabled(fOn);
    }
    cmdStop[0]->setEnabled(iState == 0 || iState == 2);
    cmdInitial->setEnabled(iState == 0 || iState == 1);
    for (QWidget* w : std::initializer_list<QWidget*>{tabMessage, sstCardMsg, cmdWrite, cmdRead, cmdCopy, cmdPlay[0],
                                                     cmdDo, cmdErease, cmdSave, cmdRestore, lblCardName,
                                                     cmdWriteProgram, cmdEraseProgram, cboSpeed})
        w->setEnabled(fOn);
    mnuPrint->setEnabled(fOn);
}

// ---------------------------------------------------------------------------------------
// Navigation and small handlers

void frmCard::cmdBack_Click() {
    if (wizard::Host* h = wizard::host()) h->msbShowBack();
}

void frmCard::cmdNext_Click() {
    if (wizard::Host* h = wizard::host()) h->msbShowNext();
}

void frmCard::cmdRefresh_Click() { msbReadCardInfo(true); }

void frmCard::lblCardError_DblClick() {
    if (gfServiceMode != vbFalse) crd_->AboutBox();
}

void frmCard::lblCardName_DblClick() {
    // On page 6 the card name is edited in the write frame, so a double click on the label does
    // nothing.
    if (mintFormNo_ == 6) return;
    QLineEdit* edit = txtCardName[1];
    edit->setText(lblCardName->text());
    // The tag keeps the name as it was before editing.
    edit->setProperty("tag", lblCardName->text());
    edit->raise();
    edit->show();
    edit->setFocus();
    edit->selectAll();
    lblCardName->hide();
}

bool frmCard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        // The name label reacts only while enabled; the error label reacts in any state. The event
        // still goes on to the base class, so it is not consumed.
        if (watched == lblCardName && lblCardName->isEnabled()) lblCardName_DblClick();
        if (watched == lblCardError) lblCardError_DblClick();
    }
    return wizard::Page::eventFilter(watched, event);
}

void frmCard::mnuHelpContents_Click() { gsbHelpContents(); }

void frmCard::mnuHelpKeyWord_Click() { gsbHelpIndex(); }

// The context follows which controls are visible, checked in this order. The write page is caught
// by its Write button, and the read page by Read. Tab 3 gives -1.
void frmCard::mnuHelpWindow_Click() {
    long context = 0;
    if (!cmdWrite->isHidden()) {
        context = 110;
    } else if (!cmdRead->isHidden()) {
        context = 130;
    } else if (!fraAction->isHidden()) {
        context = 170;
    } else if (!tabMessage->isHidden()) {
        const int tab = tabMessage->currentIndex();
        context = tab == 0 ? 140 : tab == 1 ? 150 : tab == 2 ? 160 : -1;
    } else {
        return;
    }
    gsbHelpContext(context);
}

void frmCard::cmdPattern_Click() { card::hooks::showPatterns(); }

void frmCard::mnuPrintPrint_Click() {
    // Card polling pauses while the report prints and resumes afterwards.
    crd_->setCheckCard(false);
    card::hooks::printCardReport(11, gfServiceMode != vbFalse ? 1 : 0);
    crd_->setCheckCard(true);
}
