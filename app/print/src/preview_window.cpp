/*
 * Shows one rendered page of a print preview inside a fixed-size view, with scroll bars that slide
 * the paper under it and buttons that step through the pages. The page number and count live only
 * in the two labels. pageNo and pageCount parse them back, setPageNo re-renders the page through
 * the printPage callback given to the constructor, and setPageCount only updates the buttons. Each
 * show recomputes the scroll ranges from the paper's size at that moment, so the paper must be
 * sized before the window is shown.
 */
#include "print/preview_window.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QScrollBar>
#include <QVBoxLayout>

#include "core/globals.h"
#include "forms/colour.h"
#include "forms/controls.h"
#include "forms/fonts.h"
#include "forms/services.h"
#include "printer/preview.h"
#include "runtime/numeric.h"

namespace {
// The viewport, in twips.
constexpr int kViewWidth = 12000;
constexpr int kViewHeight = 9000;
// Gap between the view's top-left corner and the paper when both bars are at zero; each bar's
// value is subtracted from it.
constexpr int kPaperInset = 120;

// Both axes use the horizontal ratio, and the cast truncates: at 15 twips per pixel the 12000-twip
// view width becomes 800 pixels.
int px(double twips) { return static_cast<int>(twips / forms::twipsPerPixelX()); }
}  // namespace

// printPage is called with the page number each time the shown page changes; when it is empty,
// only the labels and buttons change.
frmPrintPreview::frmPrintPreview(std::function<void(int)> printPage, QWidget* parent)
    : QDialog(parent), printPage_(std::move(printPage)) {
    setObjectName("frmPrintPreview");
    setFont(forms::formFont());  // laid out for it, whatever the desktop's font
    setWindowTitle(QStringLiteral("プレビュー"));
    setModal(true);

    picView_ = new QWidget(this);
    picView_->setObjectName("picView");
    picView_->setFixedSize(px(kViewWidth), px(kViewHeight));
    picView_->setAutoFillBackground(true);
    QPalette pal = picView_->palette();
    pal.setColor(QPalette::Window, Qt::darkGray);
    picView_->setPalette(pal);
    // The view is a Tab stop so that the arrows and page keys scroll the page as the bars do.
    picView_->setFocusPolicy(Qt::StrongFocus);
    picView_->setAccessibleName(QStringLiteral("プレビュー"));
    // The dialog filters the view's events to repaint its focus frame and to turn keys into scroll
    // actions.
    picView_->installEventFilter(this);
    picPaper_ = new printer::PreviewPicture(picView_);
    picPaper_->setObjectName("picPaper");
    picPaper_->move(px(kPaperInset), px(kPaperInset));

    hsbPage_ = new QScrollBar(Qt::Horizontal, this);
    hsbPage_->setObjectName("hsbPage");
    vsbPage_ = new QScrollBar(Qt::Vertical, this);
    vsbPage_->setObjectName("vsbPage");
    cmdPageBack_ = new forms::CommandButton(QStringLiteral("前のページ"), this);
    cmdPageBack_->setObjectName("cmdPageBack");
    cmdPageNext_ = new forms::CommandButton(QStringLiteral("次のページ"), this);
    cmdPageNext_->setObjectName("cmdPageNext");
    cmdBack_ = new forms::CommandButton(QStringLiteral("閉じる"), this);
    cmdBack_->setObjectName("cmdBack");
    lblPageNo_ = new QLabel(QStringLiteral("1"), this);
    lblPageNo_->setObjectName("lblPageNo");
    lblPageCount_ = new QLabel(QStringLiteral("0"), this);
    lblPageCount_->setObjectName("lblPageCount");
    line1_ = new QFrame(this);
    line1_->setObjectName("Line1");
    line1_->setFrameShape(QFrame::VLine);

    auto* view = new QHBoxLayout;
    view->addWidget(picView_);
    view->addWidget(vsbPage_);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdPageBack_);
    buttons->addWidget(lblPageNo_);
    buttons->addWidget(line1_);
    buttons->addWidget(lblPageCount_);
    buttons->addWidget(cmdPageNext_);
    buttons->addStretch();
    buttons->addWidget(cmdBack_);
    auto* root = new QVBoxLayout(this);
    root->addLayout(view);
    root->addWidget(hsbPage_);
    root->addLayout(buttons);

    connect(cmdPageBack_, &forms::CommandButton::click, this, [this] { cmdPageBack_Click(); });
    connect(cmdPageNext_, &forms::CommandButton::click, this, [this] { cmdPageNext_Click(); });
    connect(cmdBack_, &forms::CommandButton::click, this, [this] { cmdBack_Click(); });
    // A bar's value is subtracted from the inset, so raising it moves the paper left or up, and
    // only that axis changes.
    connect(hsbPage_, &QScrollBar::valueChanged, this,
            [this](int v) { picPaper_->move(px(kPaperInset - v), picPaper_->pos().y()); });
    connect(vsbPage_, &QScrollBar::valueChanged, this,
            [this](int v) { picPaper_->move(picPaper_->pos().x(), px(kPaperInset - v)); });

    // Load.
    cmdPageBack_->setEnabled(false);
    cmdPageNext_->setEnabled(false);
    // The page labels and their divider show only in log mode; the page buttons start disabled
    // until a page count arrives.
    const bool log = gintLogMode != vbFalse;
    lblPageNo_->setVisible(log);
    lblPageCount_->setVisible(log);
    line1_->setVisible(log);
}

frmPrintPreview::~frmPrintPreview() = default;

// The labels hold the page state, and their text is parsed back on each call rather than kept in a
// field.
int frmPrintPreview::pageNo() const { return static_cast<int>(runtime::val(lblPageNo_->text().toStdString())); }
int frmPrintPreview::pageCount() const { return static_cast<int>(runtime::val(lblPageCount_->text().toStdString())); }

void frmPrintPreview::setPageCount(int count) {
    const QString text = QString::number(count);
    // An unchanged count returns here, so setting the same value twice does not touch the buttons.
    if (lblPageCount_->text() == text) return;
    lblPageCount_->setText(text);
    updatePageButtons();
}

void frmPrintPreview::setPageNo(int page) {
    const QString text = QString::number(page);
    // The same page again returns without redrawing; only a different number runs lblPageNo_Change
    // and renders the page.
    if (lblPageNo_->text() == text) return;
    lblPageNo_->setText(text);
    lblPageNo_Change();
}

void frmPrintPreview::updatePageButtons() {
    const int n = pageNo(), c = pageCount();
    // With a count of 0 and page 1, both buttons end disabled.
    cmdPageNext_->setEnabled(n < c);
    cmdPageBack_->setEnabled(n > 1);
}

void frmPrintPreview::showEvent(QShowEvent* e) {
    QDialog::showEvent(e);
    // The bars are recomputed on every show, from whatever size the paper has then.
    Form_Activate();
}

bool frmPrintPreview::eventFilter(QObject* watched, QEvent* e) {
    // The focus frame is drawn by the dialog, so focus gained or lost on the view repaints the
    // whole dialog.
    if (watched == picView_ && (e->type() == QEvent::FocusIn || e->type() == QEvent::FocusOut)) update();
    if (watched == picView_ && e->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(e);
        // Only unmodified keys are taken, and a consumed key reaches neither the view nor the
        // dialog.
        if (key->modifiers() == Qt::NoModifier && scrollByKey(key->key())) return true;
    }
    return QDialog::eventFilter(watched, e);
}

// The page view shows that it has the keys by a frame around it, in the text colour of the
// window's back so that it stands out on any palette (the paper fills the view itself).
void frmPrintPreview::paintEvent(QPaintEvent* e) {
    QDialog::paintEvent(e);
    if (!picView_->hasFocus()) return;
    QPainter painter(this);
    const QColor colour = forms::textOn(forms::fromQColor(palette().color(backgroundRole())));
    const QRect view = picView_->geometry();
    // The four 2-pixel bands form a frame one pixel clear of the view: the top and bottom bands
    // reach three pixels past each side, and the side bands fill the height between them.
    painter.fillRect(QRect(view.left() - 3, view.top() - 3, view.width() + 6, 2), colour);
    painter.fillRect(QRect(view.left() - 3, view.bottom() + 2, view.width() + 6, 2), colour);
    painter.fillRect(QRect(view.left() - 3, view.top() - 1, 2, view.height() + 2), colour);
    painter.fillRect(QRect(view.right() + 2, view.top() - 1, 2, view.height() + 2), colour);
}

// A bar that is disabled (nothing to move, or a page being drawn) ignores its keys.
bool frmPrintPreview::scrollByKey(int key) {
    QScrollBar* bar = vsbPage_;
    QAbstractSlider::SliderAction action;
    switch (key) {
    case Qt::Key_Up: action = QAbstractSlider::SliderSingleStepSub; break;
    case Qt::Key_Down: action = QAbstractSlider::SliderSingleStepAdd; break;
    case Qt::Key_PageUp: action = QAbstractSlider::SliderPageStepSub; break;
    case Qt::Key_PageDown: action = QAbstractSlider::SliderPageStepAdd; break;
    case Qt::Key_Home: action = QAbstractSlider::SliderToMinimum; break;
    case Qt::Key_End: action = QAbstractSlider::SliderToMaximum; break;
    case Qt::Key_Left: bar = hsbPage_; action = QAbstractSlider::SliderSingleStepSub; break;
    case Qt::Key_Right: bar = hsbPage_; action = QAbstractSlider::SliderSingleStepAdd; break;
    default: return false;
    }
    // The key counts as handled even when the bar is disabled, so it is swallowed rather than
    // passed on.
    if (bar->isEnabled()) bar->triggerAction(action);
    return true;
}

void frmPrintPreview::Form_Activate() {
    // w and h are how far the paper plus an inset on each side exceeds the view. For a paper width
    // of 13000 that is 13000 - 12000 + 240 = 1240, giving a page step of 1240 and a single step of
    // 620, so two arrow presses cross the whole range.
    const auto w = static_cast<std::int16_t>(picPaper_->width() - kViewWidth + 2 * kPaperInset);
    const auto h = static_cast<std::int16_t>(picPaper_->height() - kViewHeight + 2 * kPaperInset);
    hScrolls_ = picPaper_->width() + 2 * kPaperInset > kViewWidth;
    vScrolls_ = picPaper_->height() + 2 * kPaperInset > kViewHeight;
    // A bar that has nothing to move stays disabled with an empty range.
    if (hScrolls_) {
        hsbPage_->setEnabled(true);
        hsbPage_->setRange(0, w);
        hsbPage_->setPageStep(w);
        hsbPage_->setSingleStep(w / 2);
    } else {
        hsbPage_->setEnabled(false);
        hsbPage_->setRange(0, 0);
    }
    if (vScrolls_) {
        vsbPage_->setEnabled(true);
        vsbPage_->setRange(0, h);
        vsbPage_->setPageStep(h);
        vsbPage_->setSingleStep(h / 2);
    } else {
        vsbPage_->setEnabled(false);
        vsbPage_->setRange(0, 0);
    }
    // Re-enables the whole window, which cmdBack_Click disables before hiding it.
    setEnabled(true);
}

void frmPrintPreview::cmdPageBack_Click() {
    const int n = pageNo();
    // At either end the button beeps instead of moving, although updatePageButtons normally has it
    // disabled there.
    if (n == 1)
        forms::beep();
    else
        setPageNo(n - 1);
}

void frmPrintPreview::cmdPageNext_Click() {
    const int n = pageNo(), c = pageCount();
    if (n == c)
        forms::beep();
    else
        setPageNo(n + 1);
}

void frmPrintPreview::lblPageNo_Change() {
    // Every control that could ask for another page is disabled and the events are flushed before
    // drawing, so a click during a slow render cannot re-enter. Afterwards the buttons follow the
    // page number and the bars return to what Form_Activate found.
    forms::setScreenPointer(forms::vbHourglass);
    for (QWidget* w : std::initializer_list<QWidget*>{cmdPageBack_, cmdPageNext_, cmdBack_, vsbPage_, hsbPage_})
        w->setEnabled(false);
    forms::doEvents();
    const int n = pageNo(), c = pageCount();
    if (printPage_) printPage_(n);
    cmdPageNext_->setEnabled(n < c);
    cmdPageBack_->setEnabled(n > 1);
    cmdBack_->setEnabled(true);
    vsbPage_->setEnabled(vScrolls_);
    hsbPage_->setEnabled(hScrolls_);
    forms::setScreenPointer(forms::vbDefault);
}

void frmPrintPreview::cmdBack_Click() {
    setEnabled(false);
    hide();
    forms::doEvents();
    // The window is hidden and the events flushed before the modal run ends, with unloaded_
    // marking it as closed.
    unloaded_ = true;
    done(QDialog::Rejected);
}
