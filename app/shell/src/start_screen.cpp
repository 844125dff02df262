// The start screen: menu buttons from tblWizard, the clock, and the hidden switches.
#include "shell/start_screen.h"

#include <algorithm>

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "core/database.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/help.h"
#include "core/input_filters.h"
#include "core/log.h"
#include "dao/database.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "runtime/datetime.h"
#include "runtime/format.h"
#include "shell/main_window.h"

namespace {

// Converts twips to pixels at 15 twips per pixel, truncating: 3375 twips gives 225 pixels, and 855
// gives 57.
int px(int twips) { return twips / 15; }

constexpr int kPictureWidth = 560;  // pixels of either background picture
constexpr int kPictureHeight = 470;

// Each of the four values is converted on its own, so twipsRect(600, 2760, 3375, 855) becomes a
// 225 by 57 rectangle at (40, 184).
QRect twipsRect(int left, int top, int width, int height) { return {px(left), px(top), px(width), px(height)}; }

}  // namespace

frmWizard::frmWizard(frmMain* main, QWidget* parent) : QWidget(parent), main_(main) {
    setObjectName("frmWizard");
    setAutoFillBackground(true);
    // Places 0 to 2 form a left column at x 40 (y 184, 248, 312), and places 3 and 4 a right
    // column at x 304. Place 5 is 105 pixels wide at (424, 312), beside the help button at (304,
    // 312).
    const std::array<QRect, 6> places = {twipsRect(600, 2760, 3375, 855), twipsRect(600, 3720, 3375, 855),
                                         twipsRect(600, 4680, 3375, 855), twipsRect(4560, 2760, 3375, 855),
                                         twipsRect(4560, 3720, 3375, 855), twipsRect(6360, 4680, 1575, 855)};
    for (int i = 0; i < 6; ++i) {
        auto* b = new QPushButton(this);
        b->setObjectName(QString("cmdItem%1").arg(i));
        b->setGeometry(places[static_cast<std::size_t>(i)]);
        // The lambda captures the zero-based index; cmdItem_Click hands it on as index + 1.
        connect(b, &QPushButton::clicked, this, [this, i] { cmdItem_Click(i); });
        cmdItem_[static_cast<std::size_t>(i)] = b;
    }
    cmdHelp_ = new QPushButton("ヘルプ", this);
    cmdHelp_->setGeometry(twipsRect(4560, 4680, 1575, 855));
    connect(cmdHelp_, &QPushButton::clicked, this, [this] { cmdHelp_Click(); });
    // Tab goes as the buttons are drawn: ヘルプ stands left of 終了.
    setTabOrder(cmdItem_[4], cmdHelp_);
    setTabOrder(cmdHelp_, cmdItem_[5]);
    lblToday_ = new QLabel(this);
    lblToday_->setGeometry(twipsRect(4800, 1200, 2900, 300));
    lblNow_ = new QLabel(this);
    lblNow_->setGeometry(twipsRect(4800, 1560, 2900, 300));
    // White text for the date and time, which lie on the dark top of the gradient drawn in
    // paintEvent.
    for (QLabel* l : {lblToday_, lblNow_}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Qt::white);
        l->setPalette(pal);
    }
    lblVersion_ = new QLabel(this);
    lblVersion_->setGeometry(twipsRect(6600, 6480, 1700, 255));
    lblService_ = new QLabel(this);
    lblService_->setGeometry(twipsRect(240, 6480, 900, 255));
    lblService_->hide();
    lblDebug_ = new QLabel(this);
    lblDebug_->setGeometry(twipsRect(1200, 6480, 900, 255));
    lblDebug_->hide();
    // These lie on the light foot of the picture.
    for (QLabel* l : {lblVersion_, lblService_, lblDebug_}) {
        QPalette pal = l->palette();
        pal.setColor(QPalette::WindowText, Qt::black);
        l->setPalette(pal);
    }
    lblHidden_ = new QLabel(this);
    // The hidden corner lies wholly inside the picture (470 pixels, 7050 twips, high).
    lblHidden_->setGeometry(twipsRect(0, 6795, 135, 255));
    // The double clicks on these three labels reach eventFilter, which calls the matching handler.
    for (QLabel* l : {lblHidden_, lblService_, lblDebug_}) l->installEventFilter(this);
    tmrNow_ = new forms::Timer(this);
    // The timer stays off until Form_Load sets its 200 ms interval, so no tick updates the labels
    // before the screen is set up.
    tmrNow_->setEnabled(false);
    connect(tmrNow_, &forms::Timer::timer, this, [this] { tmrNow_Timer(); });
    // The keys its buttons let pass reach the screen; it is no Tab stop of its own, which
    // would show no focus.
    setFocusPolicy(Qt::NoFocus);
}

QString frmWizard::cmdItemTag(int i) const { return cmdItem(i)->property("tag").toString(); }

std::string frmWizard::todayText() {
    // runtime::weekday is taken as 1 to 7, with 1 selecting 日 and 7 selecting 土 through the index
    // minus one.
    static constexpr const char* kWeekdays[] = {"日", "月", "火", "水", "木", "金", "土"};
    const runtime::DateTime today = runtime::now();
    return runtime::format(today, "yyyy/m/d") + "(" + kWeekdays[runtime::weekday(today) - 1] + ")";
}

// At a 200 ms interval the time label changes within a fifth of a second of the second turning.
void frmWizard::tmrNow_Timer() {
    lblToday_->setText(QString::fromStdString(todayText()));
    lblNow_->setText(QString::fromStdString(runtime::format(runtime::now(), "h:mm:ss")));
}

// Needs a parent widget. For example, an area 400 pixels wide and a screen 560 wide give max(0,
// 200 - 280), which is 0, so the screen stays flush left and can be scrolled to.
void frmWizard::centre() {
    // Never past the area's top or left edge, where no scroll bar reaches.
    const QWidget* area = parentWidget();
    move(std::max(0, area->width() / 2 - width() / 2), std::max(0, area->height() / 2 - height() / 2));
}

void frmWizard::Form_Load() {
    // The main window and the screen stay disabled until the focus is placed, so no click reaches
    // a half-filled menu.
    main_->setEnabled(false);
    setEnabled(false);
    centre();
    tmrNow_Timer();
    lblVersion_->setText(QString::fromStdString("Ver. " + runtime::format(kAppMajor, "#0") + "." +
                                                runtime::format(kAppMinor, "00")));
    lblHidden_->setFrameShape(QFrame::NoFrame);
    tmrNow_->setInterval(200);
    tmrNow_->setEnabled(true);
    if (gintLogMode) {
        lblDebug_->show();
        psbShowMode();
        lblService_->show();
    }
    psbShowMenuItem();
    // Centred again because psbShowMenuItem resized the screen to 560 by 470 after the first
    // centring.
    centre();
    setEnabled(true);
    show();
    forms::doEvents();
    gsbSetFocus(cmdItem_[0]);
    main_->setEnabled(true);
}

void frmWizard::psbShowMenuItem() {
    dao::Database db;
    gsbOpenDatabase(db, gstrDataPath + std::string(kMasterDat));
    try {
        // The query keeps fldMenuNo at 1 or more, so i is never negative. Buttons with no row keep
        // an empty caption.
        dao::Recordset rs = db.openRecordset(
            "SELECT fldMenuNo, fldCaption FROM tblWizard WHERE fldFormNo = 0 AND fldMenuNo > 0 ORDER BY fldMenuNo ASC");
        for (; !rs.eof(); rs.moveNext()) {
            const int i = rs["fldMenuNo"].toInt() - 1;
            // fldMenuNo 7 gives i = 6, which is past the six buttons and is skipped.
            if (i >= static_cast<int>(cmdItem_.size())) continue;
            const QString caption = QString::fromStdString(rs["fldCaption"].toText());
            // Without the designed pictures the caption is the button's face.
            cmdItem_[static_cast<std::size_t>(i)]->setProperty("tag", caption);
            cmdItem_[static_cast<std::size_t>(i)]->setText(caption);
        }
        rs.close();
    } catch (...) {
        // The database is closed on both the failing and the normal path, and the error still
        // propagates.
        db.close();
        throw;
    }
    db.close();
    resize(kPictureWidth, kPictureHeight);
}

void frmWizard::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // gfBrandMode chooses the green or the blue gradient.
    const QColor top = gfBrandMode ? QColor(0x20, 0x60, 0x30) : QColor(0x1E, 0x3C, 0x78);
    const QColor bottom = gfBrandMode ? QColor(0xC8, 0xE8, 0xC8) : QColor(0xD0, 0xDC, 0xF0);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    p.fillRect(rect(), fill);
    QFont title = font();
    title.setPointSize(20);
    title.setBold(true);
    p.setFont(title);
    p.setPen(Qt::white);
    // The title band starts 40 pixels in from the left and top, keeps a 40 pixel margin on the
    // right, and is 46 pixels high.
    p.drawText(QRect(px(600), px(600), width() - px(1200), px(700)), Qt::AlignLeft | Qt::AlignVCenter,
               QString::fromUtf8("KV-M58S データ入力ソフト"));
    // Refreshes the mode labels on each repaint, so they follow mode values changed elsewhere.
    psbShowMode();
}

void frmWizard::msbShowForm() {
    centre();
    // The work database is closed before its files are deleted. The file name and the changed flag
    // are then cleared, so the next menu choice starts empty.
    gsbCloseDatabase(gdbWork);
    for (std::string_view name : {kRegistDat, kTempDbDat, kTempDat, std::string_view("CardData.crd")})
        gsbDeleteFile(gstrDataPath + std::string(name));
    main_->msbSetFileName("");
    gfChanged = vbFalse;
    // Restarts the clock that cmdItem_Click stopped.
    tmrNow_->setEnabled(true);
    show();
    raise();
    forms::setScreenPointer(forms::vbDefault);
    forms::doEvents();
}

bool frmWizard::Form_QueryUnload(bool byProgram) {
    // A close by the program, or while the menu is showing, goes ahead. A close while a page hides
    // the menu is refused.
    if (byProgram || isVisible()) return true;
    forms::MsgBox("メニュー画面に戻ってから終了してください。", forms::vbCritical);
    return false;
}

void frmWizard::cmdItem_Click(int index) {
    // chosen_ tells takeFocusIfNone which button gets the keyboard when the screen returns.
    chosen_ = index;
    tmrNow_->setEnabled(false);
    hide();
    forms::doEvents();
    main_->msbShowWizard(index + 1);
}

void frmWizard::cmdHelp_Click() { gsbHelpContext(kHelpStartScreen); }

void frmWizard::psbShowMode() {
    lblService_->setText(gfServiceMode ? "Service" : "Normal");
    lblDebug_->setText(gintLogMode ? "Debug" : "");
}

void frmWizard::Form_KeyPress(int keyAscii) {
    // Backspace, or debug mode already being on, clears the typed sequence.
    if (keyAscii == 8 || gintLogMode) {
        keys_.clear();
        return;
    }
    keys_ += static_cast<char>(keyAscii);
    // The whole buffer must equal the code, so a wrong key spoils the match until the length check
    // below empties the buffer. With a code of n keys, the (n+1)th key clears it.
    if (keys_ == kDebugAccessCode) {
        if (forms::MsgBox("デバッグモードにしますか？\r\n※サービスマン以外は操作しないでください。",
                          forms::vbYesNo | forms::vbDefaultButton2) == forms::vbYes) {
            gintLogMode = vbTrue;
            psbShowMode();
            lblDebug_->show();
            lblService_->show();
            keys_.clear();
            gsbWriteLog("デバッグモード開始");
        }
    }
    // If the user answers No, the buffer stays at the code's length, and the next key makes it one
    // longer and clears it.
    if (keys_.size() > std::string_view(kDebugAccessCode).size()) keys_.clear();
}

void frmWizard::lblHidden_DblClick() {
    // Only turns service mode on. Turning it off is a double click on lblService_, which can be
    // clicked only once it is shown.
    if (gfServiceMode) return;
    if (forms::MsgBox("サービスモードにしますか？\r\n※サービスマン以外は操作しないでください。\r\n"
                      "　データが壊れることがあります。",
                      forms::vbYesNo | forms::vbDefaultButton2 | forms::vbExclamation) != forms::vbYes)
        return;
    gfServiceMode = vbTrue;
    psbShowMode();
    lblService_->show();
    gsbWriteLog("サービスモード開始");
}

void frmWizard::lblService_DblClick() {
    // These toggles ask nothing, unlike the hidden-corner and key-code switches.
    gfServiceMode = vbBool(!gfServiceMode);
    psbShowMode();
}

void frmWizard::lblDebug_DblClick() {
    gintLogMode = vbBool(!gintLogMode);
    psbShowMode();
}

bool frmWizard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::MouseButtonDblClick) {
        if (watched == lblHidden_) lblHidden_DblClick();
        if (watched == lblService_) lblService_DblClick();
        if (watched == lblDebug_) lblDebug_DblClick();
    }
    // The base result is returned, so the labels still receive their events.
    return QWidget::eventFilter(watched, event);
}

// The screen comes back after a page that held the focus has gone, often while the main
// window is held disabled, which lets nothing take it: once the screen can be used, the
// keyboard is on the menu it was left by.
void frmWizard::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    takeFocusIfNone();
}

void frmWizard::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::EnabledChange) takeFocusIfNone();
}

void frmWizard::takeFocusIfNone() {
    if (!isVisible() || !isEnabled()) return;
    const QWidget* focus = window()->focusWidget();
    // The focus is moved only when nothing usable holds it, so a control the user is on keeps it.
    if (!focus || !focus->isVisible() || !focus->isEnabled()) gsbSetFocus(cmdItem_[static_cast<std::size_t>(chosen_)]);
}

// Every key typed on the screen, or on a button that lets it pass (letters, digits,
// Backspace), reaches the window once.
void frmWizard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Backspace) {
        Form_KeyPress(8);
        return;
    }
    // Keys with no text, or with a control character below 32, fall through to the base handler. A
    // single character of 32 or above reaches Form_KeyPress as its Latin-1 byte.
    const QByteArray text = event->text().toLatin1();
    if (text.size() == 1 && static_cast<unsigned char>(text[0]) >= 32) {
        Form_KeyPress(text[0]);
        return;
    }
    QWidget::keyPressEvent(event);
}
