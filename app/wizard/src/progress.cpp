#include "wizard/progress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <QWindow>

#include "core/globals.h"
#include "forms/fonts.h"
#include "forms/msgbox.h"
#include "forms/services.h"

frmWorking::frmWorking(QWidget* mainWindow)
    : QDialog(mainWindow, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint) {
    setObjectName("frmWorking");
    setFont(forms::formFont());  // laid out for it, whatever the desktop's font
    setWindowTitle("動作中");
    setModal(false);
    lblWorking_ = new QLabel("データ書き込み中", this);
    pgbWorking_ = new QProgressBar(this);
    pgbWorking_->setRange(0, 100);
    pgbWorking_->setValue(0);
    pgbWorking_->setTextVisible(false);
    lblWorking_->setBuddy(pgbWorking_);  // the bar reads as what is being done
    cmdCancel_ = new QPushButton("中止", this);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lblWorking_);
    layout->addWidget(pgbWorking_);
    layout->addWidget(cmdCancel_, 0, Qt::AlignHCenter);
    setFixedWidth(5900 / 15);
    adjustSize();
    connect(cmdCancel_, &QPushButton::clicked, this, [this] { cmdCancel_Click(); });
    if (mainWindow) {
        const QWidget* area = mainWindow;
        move(area->geometry().left() + (area->width() - width()) / 2,
             area->geometry().top() + (area->height() - height()) / 2);
    }
    gfCancel = vbFalse;
}

frmWorking::~frmWorking() {
    forms::setScreenPointer(forms::vbDefault);
    forms::doEvents();
}

void frmWorking::msbShowForm(int iWorkingMax) {
    pgbWorking_->setRange(0, iWorkingMax);
    update();
}

void frmWorking::setVisible(bool visible) {
    QDialog::setVisible(visible);
    if (visible) paintNow();
}

void frmWorking::paintNow() {
    // The window system maps the window in its own time; wait for it, but never for long.
    constexpr int kWaitMs = 1000;
    QElapsedTimer waited;
    waited.start();
    for (;;) {
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
        const QWindow* window = windowHandle();
        if (!window || window->isExposed() || waited.elapsed() >= kWaitMs) break;
        QThread::msleep(5);
    }
    repaint();
}

// The click is only noted: it usually comes while a card transfer pumps the window's events,
// and a question opened there would hold the transfer, and let another card be put in under
// it, for as long as the question stays open. The operation asks at its next step, which on
// a large card can be seconds away: the text says meanwhile that the click was taken, so
// that the user neither clicks again nor pulls the card.
void frmWorking::cmdCancel_Click() {
    if (!cmdCancel_->isEnabled()) return;
    cancelAsked_ = true;
    cmdCancel_->setEnabled(false);
    stepText_ = lblWorking_->text();
    lblWorking_->setText(kCancelling);
}

bool frmWorking::askCancel() {
    cancelAsked_ = false;
    // Under the question, the step it is asked at; the operation may have named a new one.
    if (lblWorking_->text() == kCancelling) lblWorking_->setText(stepText_);
    if (forms::MsgBox("中止するとカードが壊れる可能性があります。\r\n中止しますか？",
                      forms::vbYesNo | forms::vbCritical) == forms::vbYes) {
        gfCancel = vbTrue;
        return true;
    }
    cmdCancel_->setEnabled(true);
    return false;
}

void frmWorking::closeEvent(QCloseEvent* event) {
    // The window has no close command; only its owner ends it.
    event->ignore();
}
