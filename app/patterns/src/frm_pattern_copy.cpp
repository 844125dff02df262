// The pattern copy window: every chart side by side, copies by drag and drop.
#include "patterns/frm_pattern_copy.h"

#include <QAction>
#include <QApplication>
#include <QDrag>
#include <QDragEnterEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>

#include "core/globals.h"
#include "core/help.h"
#include "core/patterns.h"
#include "core/strings.h"
#include "core/timechart.h"
#include "core/trap.h"
#include "core/upkeep.h"
#include "dao/database.h"
#include "forms/fonts.h"
#include "forms/services.h"
#include "patterns/frm_pattern.h"
#include "runtime/numeric.h"
#include "widget_props.h"
#include "wizard/host.h"

using namespace patterns::detail;

namespace {

// Back colours of the pattern buttons, picked in psbShowPatternList: the error flag wins, a
// pattern with no steps keeps the button face, and any other pattern gets kSpecialColour.
constexpr forms::Colour kSpecialColour = 0xC0FFC0;
constexpr forms::Colour kErrorColour = 0x8080FF;
// Icon numbers just past the 2..21 range of pattern icons; dragIcon_ holds one of these or
// source_+1.
constexpr int kIconNoTarget = 22;
constexpr int kIconChart = 23;
// Drag format that carries the source pattern number as decimal text; eventFilter refuses any drag
// without it.
const char* const kMime = "application/x-kv-day-pattern";

// Captions of the nine chart columns. Column 0 shows whichever special pattern is selected, and
// columns 1..8 show patterns 1..8.
const char* const kChartCaptions[] = {"特定日", "日曜日", "月曜日", "火曜日", "水曜日", "木曜日", "金曜日", "土曜日", "祝日"};

// The pictures of the icon list: a pattern's letter for the drag icons 2..21, a struck
// box over no target, an open hand over a chart.
QPixmap iconImage(int image) {
    // Draws the 32×32 drag or cursor picture: a box, plus a diagonal line for kIconNoTarget, or
    // for 2..21 the day-type text of pattern image-1. For example, icon 10 draws the text of
    // pattern 9. Any other number, kIconChart included, gives only the box.
    QPixmap pm(32, 32);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setPen(Qt::black);
    p.setBrush(QColor(255, 255, 224));
    p.drawRect(2, 2, 27, 27);
    if (image == kIconNoTarget) {
        p.drawLine(4, 4, 28, 28);
    } else if (image >= 2 && image <= 21) {
        p.drawText(QRect(2, 2, 28, 28), Qt::AlignCenter, qs(gfnsGetDayTypeStr(image - 1, 1)));
    }
    return pm;
}

}  // namespace

frmPatternCopy::frmPatternCopy(frmPattern* editor, QWidget* parent)
    : QDialog(parent ? parent : static_cast<QWidget*>(editor)), editor_(editor) {
    setObjectName("frmPatternCopy");
    setFont(forms::formFont());  // laid out for it, whatever the desktop's font
    setWindowTitle(qs("一覧表示"));
    setModal(true);
    resize(820, 470);
    auto* bar = new QMenuBar(this);
    bar->setGeometry(0, 0, 820, 22);
    mnuHelp_ = bar->addMenu(qs("ﾍﾙﾌﾟ(&H)"));
    connect(mnuHelp_->addAction(qs("目次(&C)")), &QAction::triggered, this, [] { gsbHelpContents(); });
    connect(mnuHelp_->addAction(qs("ｷｰﾜｰﾄﾞ(&I)")), &QAction::triggered, this, [] { gsbHelpIndex(); });
    mnuHelpWindow_ = mnuHelp_->addAction(qs("この画面に関するﾍﾙﾌﾟ(&W)"));
    connect(mnuHelpWindow_, &QAction::triggered, this, [] { gsbHelpContext(kHelpPatternCopy); });
    // Columns are 88 px apart from x = 10, so column 8 spans 714..798 inside the 820 px width.
    for (int i = 0; i <= 8; ++i) {
        const int x = 10 + 88 * i;
        auto* lbl = new QLabel(qs(kChartCaptions[i]), this);
        lbl->setGeometry(x, 60, 84, 20);
        lbl->setAlignment(Qt::AlignCenter);
        // The filter turns double-clicks on a caption into lblPattern_DblClick; it lets the event
        // go on.
        lbl->installEventFilter(this);
        lblPattern_[static_cast<std::size_t>(i)] = lbl;
        auto* pic = new forms::PictureBox(this);
        pic->setGeometry(x, 82, 84, 300);
        pic->setAutoRedraw(true);
        pic->setAcceptDrops(true);
        pic->installEventFilter(this);
        picPattern_[static_cast<std::size_t>(i)] = pic;
        // MouseDown must run first: startDrag reads the source_ and dragIcon_ that it sets.
        connect(pic, &forms::PictureBox::mouseDown, this, [this, i](int, int, double, double) {
            picPattern_MouseDown(i);
            startDrag(i);
        });
    }
    // Buttons are indexed by pattern number, 9..20, and lettered 'A'+n-9, so 9 is A and 20 is L.
    for (int n = 9; n <= 20; ++n) {
        auto* o = new forms::OptionButton(QString(QChar('A' + n - 9)), this);
        o->setAcceptDrops(true);
        o->installEventFilter(this);
        optPattern_[static_cast<std::size_t>(n)] = o;
        connect(o, &forms::OptionButton::click, this, [this, n] { optPattern_Click(n); });
    }
    // All twelve buttons share one width; each step along the row is that width plus
    // kRowButtonGap.
    const std::vector<QWidget*> row(optPattern_.begin() + 9, optPattern_.begin() + 21);
    const int width = rowButtonWidth(row);
    for (int n = 9; n <= 20; ++n) optPattern(n)->setGeometry(10 + (width + kRowButtonGap) * (n - 9), 30, width, 24);
    lblTimeChart_ = new QLabel(qs("表示項目"), this);
    lblTimeChart_->setGeometry(10, 390, 70, 20);
    lblOff_ = new QLabel(this);
    lblOff_->setGeometry(85, 390, 70, 20);
    lblAnsOnly_ = new QLabel(this);
    lblAnsOnly_->setGeometry(160, 390, 70, 20);
    lblAnsRec_ = new QLabel(this);
    lblAnsRec_->setGeometry(235, 390, 70, 20);
    lblHint_ = new QLabel(qs("コピーしたい場合は、コピーしたいスケジュール表示欄をドラッグして、貼り付けしたいスケジュール表示欄に"
                             "ドロップしてください。"),
                          this);
    lblHint_->setWordWrap(true);
    lblHint_->setGeometry(10, 415, 680, 44);
    cmdBack_ = new forms::CommandButton(qs("戻る"), this);
    cmdBack_->setGeometry(700, 420, 100, 32);
    setTip(cmdBack_, "この画面を閉じて戻ります。");
    connect(cmdBack_, &forms::CommandButton::click, this, [this] { cmdBack_Click(); });
    Form_Load();
}

frmPatternCopy::~frmPatternCopy() = default;

// Fills the colour legend and hides the recording entry when gfAnsRec is false after
// gsbCheckAnsRec. Charts 1..8 are drawn once here; chart 0 is drawn when a special pattern is
// selected.
void frmPatternCopy::Form_Load() {
    lblOff_->setText(qs("停止"));
    setBackColor(lblOff_, 0xFFFFFF);
    lblAnsOnly_->setText(qs("応答専用"));
    setBackColor(lblAnsOnly_, 0xC0FFFF);
    lblAnsRec_->setText(qs("応答録音"));
    setBackColor(lblAnsRec_, 0xC0E0FF);
    gsbCheckAnsRec();
    if (!gfAnsRec) lblAnsRec_->hide();
    core::trapped([] { gsbSetPatternError(); });
    for (int i = 1; i <= 8; ++i) gsbDrawPatternChart(*picPattern(i), static_cast<std::int16_t>(i));
    psbShowPatternList();
}

bool frmPatternCopy::mfnfShowForm(int iPatternNo, int iMode) {
    // Only special patterns have buttons, so a lower number falls back to kPatternSpecialFirst.
    const int n = iPatternNo < kPatternSpecialFirst ? kPatternSpecialFirst : iPatternNo;
    // If the button is already set, the click handler is called directly so that chart 0 and its
    // tag still get filled.
    if (optPattern(n)->value())
        optPattern_Click(n);
    else
        optPattern(n)->setValue(true);
    // Any nonzero mode is view-only. Charts are disabled, so no drag starts and double-clicks are
    // ignored.
    viewOnly_ = iMode != 0;
    if (viewOnly_) {
        lblHint_->setText(qs("スケジュールの編集は、各スケジュールの編集画面で行ってください。"));
        for (auto* pic : picPattern_) pic->setEnabled(false);
        mnuHelpWindow_->setVisible(false);
    } else {
        const QCursor pointer(iconImage(kIconChart), 0, 0);
        for (auto* pic : picPattern_) pic->setCursor(pointer);
    }
    changed_ = false;
    // Blocks until the dialog closes. The returned changed_ is true if any copy during that time
    // succeeded.
    exec();
    return changed_;
}

void frmPatternCopy::psbShowPatternList() {
    // LEFT JOIN keeps patterns that have no steps. Their fldPatternNo is null, so the Count is 0.
    auto rs = gdbWork.openRecordset(
        "SELECT fldNo, fldName, fldError, fldPatternNo ,Count(fldPatternNo) AS fldCount FROM tblDayPattern LEFT JOIN "
        "tblDayStep ON tblDayPattern.fldNo = tblDayStep.fldPatternNo WHERE fldNo Between 9 And 20 GROUP BY fldNo, "
        "fldName, fldError, fldPatternNo ORDER BY fldNo ASC;");
    for (; !rs.eof(); rs.moveNext()) {
        const int n = rs["fldNo"].toInt();
        std::string name = rs["fldName"].toText();
        // Trims trailing spaces. An all-space name gives npos, npos+1 wraps to 0, and the whole
        // name is erased.
        name.erase(name.find_last_not_of(' ') + 1);
        setTip(optPattern(n), name);
        const int count = rs["fldCount"].toInt();
        setBackColor(optPattern(n), rs["fldError"].toBool() ? kErrorColour
                                    : count < 1             ? forms::vbButtonFace
                                                            : kSpecialColour);
        // The step count is kept in the button's tag.
        setTag(optPattern(n), std::to_string(count));
    }
}

// Caption 0's tag holds the pattern number shown in chart 0, written by optPattern_Click.
int frmPatternCopy::shownSpecial() const { return static_cast<int>(runtime::val(tag(lblPattern(0)))); }

void frmPatternCopy::optPattern_Click(int i) {
    setTag(lblPattern(0), std::to_string(i));
    gsbDrawPatternChart(*picPattern(0), static_cast<std::int16_t>(i));
}

void frmPatternCopy::picPattern_MouseDown(int i) {
    // Chart 0 stands for the shown special pattern. The icon is source_+1, so dragging chart 3
    // uses icon 4, which shows the text of pattern 3.
    source_ = i == 0 ? shownSpecial() : i;
    dragIcon_ = source_ + 1;
}

void frmPatternCopy::startDrag(int i) {
    // exec blocks until the drop; the drop handlers run inside it and read source_.
    if (viewOnly_ || !picPattern(i)->isEnabled()) return;
    auto* drag = new QDrag(picPattern(i));
    auto* data = new QMimeData;
    data->setData(kMime, QByteArray::number(source_));
    drag->setMimeData(data);
    drag->setPixmap(iconImage(dragIcon_));
    drag->exec(Qt::CopyAction);
}

// States: 0 is enter and restores the pattern icon, 1 is leave and shows the no-target icon, 2 is
// move and leaves the icon as it is.
void frmPatternCopy::target_DragOver(int state) {
    if (state == 0) dragIcon_ = source_ + 1;
    if (state == 1) dragIcon_ = kIconNoTarget;
}

void frmPatternCopy::picPattern_DragDrop(int i) {
    const int target = i == 0 ? shownSpecial() : i;
    // The form is disabled with an hourglass for the copy and enabled again after the trapped
    // block, whether the copy succeeds, returns false or fails.
    psbSetFormEnabled(false);
    core::trapped([&] {
        if (!mfnfCopyPatternData(source_, target)) return;
        changed_ = true;
        // A chart target 1..8 is redrawn in place. A special target also refreshes error flags and
        // button colours, then chart 0 shows the target; for example, a drop on chart 0 while 12
        // is selected redraws 12.
        if (target < kPatternSpecialFirst) {
            gsbDrawPatternChart(*picPattern(target), static_cast<std::int16_t>(target));
        } else {
            gsbSetPatternError();
            psbShowPatternList();
            gsbDrawPatternChart(*picPattern(0), static_cast<std::int16_t>(target));
        }
    });
    psbSetFormEnabled(true);
}

void frmPatternCopy::optPattern_DragDrop(int i) {
    bool copied = false;
    core::trapped([&] { copied = mfnfCopyPatternData(source_, i); });
    // A failed or refused copy changes nothing on screen.
    if (!copied) return;
    changed_ = true;
    core::trapped([] { gsbSetPatternError(); });
    psbShowPatternList();
    // If i is not the shown pattern, its button is selected. If chart 0 already shows i, it is
    // redrawn directly.
    if (shownSpecial() != i)
        optPattern(i)->setValue(true);
    else
        gsbDrawPatternChart(*picPattern(0), static_cast<std::int16_t>(i));
}

void frmPatternCopy::psbSetFormEnabled(bool fEnable) {
    // The host window is disabled at the start and set to fEnable at the end. doEvents lets the
    // pointer and enabled state show before a long copy.
    if (QWidget* w = wizard::hostWindow()) w->setEnabled(false);
    if (!fEnable) forms::setScreenPointer(forms::vbHourglass);
    cmdBack_->setEnabled(fEnable);
    mnuHelp_->menuAction()->setEnabled(fEnable);
    for (auto* pic : picPattern_) pic->setEnabled(fEnable);
    if (fEnable) forms::setScreenPointer(forms::vbDefault);
    setEnabled(fEnable);
    if (QWidget* w = wizard::hostWindow()) w->setEnabled(fEnable);
    forms::doEvents();
}

void frmPatternCopy::lblPattern_DblClick(int i) {
    // Disabled charts ignore double-clicks, whether in view-only mode or during a copy. If the
    // editor has no visible button for the pattern, it beeps. Otherwise the dialog closes as
    // Accepted and the editor selects that pattern.
    if (!picPattern(i)->isEnabled()) return;
    const int n = i == 0 ? shownSpecial() : i;
    if (!editor_ || !shown(editor_->optPattern(n))) {
        forms::beep();
        return;
    }
    hide();
    forms::doEvents();
    done(QDialog::Accepted);
    editor_->optPattern(n)->setValue(true);
}

void frmPatternCopy::cmdBack_Click() {
    hide();
    forms::doEvents();
    done(QDialog::Rejected);
}

bool frmPatternCopy::eventFilter(QObject* watched, QEvent* event) {
    // Caption double-clicks are not consumed; the event still goes on below.
    for (int i = 0; i <= 8; ++i) {
        if (watched == lblPattern(i) && event->type() == QEvent::MouseButtonDblClick) lblPattern_DblClick(i);
    }
    auto* w = qobject_cast<QWidget*>(watched);
    const bool chart = std::find(picPattern_.begin(), picPattern_.end(), w) != picPattern_.end();
    // Only buttons from kPatternSpecialFirst up are drop targets. Their index is the pattern
    // number, so button L gives 20.
    const auto button = std::find(optPattern_.begin() + kPatternSpecialFirst, optPattern_.end(), w);
    if (!chart && button == optPattern_.end()) return QDialog::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::DragEnter: {
        auto* e = static_cast<QDragEnterEvent*>(event);
        // Returning without accepting leaves the drag refused over this widget.
        if (!e->mimeData()->hasFormat(kMime)) return false;
        e->acceptProposedAction();
        target_DragOver(0);
        return true;
    }
    case QEvent::DragMove:
        target_DragOver(2);
        static_cast<QDragMoveEvent*>(event)->acceptProposedAction();
        return true;
    case QEvent::DragLeave:
        target_DragOver(1);
        return true;
    case QEvent::Drop: {
        static_cast<QDropEvent*>(event)->acceptProposedAction();
        if (chart) {
            for (int i = 0; i <= 8; ++i)
                if (picPattern(i) == w) picPattern_DragDrop(i);
        } else {
            optPattern_DragDrop(static_cast<int>(button - optPattern_.begin()));
        }
        return true;
    }
    default:
        return QDialog::eventFilter(watched, event);
    }
}
