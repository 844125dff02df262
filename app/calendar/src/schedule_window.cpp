// The special-day calendar: building the window, its load and return from the editor, the
// month scroller, drawing and colouring the four months, day tooltips and the busy switch.
#include "calendar/schedule_window.h"

#include <algorithm>

#include <QApplication>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

#include "calendar/year_window.h"
#include "core/calendar.h"
#include "core/database.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/help.h"
#include "core/input_filters.h"
#include "core/list_grids.h"
#include "core/schedule.h"
#include "core/strings.h"
#include "core/timechart.h"
#include "core/trap.h"
#include "core/upkeep.h"
#include "forms/accessible.h"
#include "forms/controls.h"
#include "forms/grid.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "forms/surface.h"
#include "hooks.h"
#include "runtime/datetime.h"
#include "runtime/error.h"
#include "runtime/format.h"
#include "schedule_colours.h"
#include "text/text.h"
#include "wizard/host.h"

namespace {

// The month scroller: a scroll bar that shows when it has the keys, which the desktop's
// style leaves unmarked, with a frame in the palette's highlight colour.
class MonthScroller : public QScrollBar {
public:
    explicit MonthScroller(QWidget* parent) : QScrollBar(Qt::Vertical, parent) {}

protected:
    // Draws the usual scroll bar first, then a 2-pixel frame inset by 1 so the pen stays inside
    // the widget. It is drawn only while the bar has focus.
    void paintEvent(QPaintEvent* event) override {
        QScrollBar::paintEvent(event);
        if (!hasFocus()) return;
        QPainter p(this);
        p.setPen(QPen(palette().color(QPalette::Highlight), 2));
        p.setBrush(Qt::NoBrush);
        p.drawRect(QRectF(rect()).adjusted(1, 1, -1, -1));
    }
    // Repaints on each focus change so the frame appears and disappears at once.
    void focusInEvent(QFocusEvent* event) override {
        QScrollBar::focusInEvent(event);
        update();
    }
    void focusOutEvent(QFocusEvent* event) override {
        QScrollBar::focusOutEvent(event);
        update();
    }
};

}  // namespace

namespace {

// Set by the constructor and cleared in unloadPage only when it still points to this page, so a
// newer page is never dropped.
frmSchedule* gInstance = nullptr;

constexpr int kDayRowTwips = 240;
constexpr int kHeadRowTwips = 270;

QString qs(const std::string& s) { return QString::fromStdString(s); }

// Without auto-fill the label would not paint its Window colour. The text is forced to black on
// every legend colour.
void setLabelColour(QLabel* l, forms::Colour c) {
    l->setAutoFillBackground(true);
    QPalette pal = l->palette();
    pal.setColor(QPalette::Window, forms::toQColor(c));
    pal.setColor(QPalette::WindowText, Qt::black);
    l->setPalette(pal);
}

QLabel* legend(const char* text, QWidget* parent) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setFrameShape(QFrame::Box);
    l->setAlignment(Qt::AlignCenter);
    return l;
}

// Months the scroller offers, counted from January of this year: the ten years, or up to
// December of the last year the calendar holds.
int scrollMonths() {
    // The count is in months from January of this year. If lastScheduleYear(y0) is y0 + 9, the
    // scroller offers 120 months.
    const int y0 = runtime::today().year;
    return (core::lastScheduleYear(y0) - y0 + 1) * 12;
}

// Once this year is past the last year the calendar holds, no month of the document's ten
// years can be shown.
bool pastCalendar() { return runtime::today().year > core::kLastCalendarYear; }

// Seven weekday columns and twelve rows: six weeks, each with a day-number row and a day-type row,
// under the heading row 0. Column 0 is hidden.
void setupMonthGrid(forms::Grid& g) {
    static const char* const kHeadings[] = {"日", "月", "火", "水", "木", "金", "土"};
    g.setMaxCols(7);
    g.setMaxRows(12);
    g.setColHidden(0, true);
    for (int c = 1; c <= 7; ++c) {
        g.setText(c, 0, kHeadings[c - 1]);
        g.setColWidth(c, 4);  // wide enough for "停止"
    }
    g.setRowHeight(0, kHeadRowTwips);
    for (int r = 1; r <= 12; ++r) g.setRowHeight(r, kDayRowTwips);
    // The grid is sized to show all rows, and its width is fixed to the header plus both frames,
    // so no scroll bar is ever needed.
    g.fitToRows(12);
    auto* t = g.table();
    t->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    t->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    g.setFixedWidth(t->horizontalHeader()->length() + 2 * t->frameWidth());
    // The grids rest read-only. sstMonth_MouseDown switches one to Normal only for a left-button
    // drag.
    g.setOperationMode(forms::Grid::OperationMode::ReadOnly);
}

}  // namespace

frmSchedule::frmSchedule(QWidget* parent) : wizard::Page(parent) {
    setObjectName("frmSchedule");
    setWindowTitle(QString::fromUtf8("特定日スケジュールの登録"));
    // buildControls must run first: buildMenus puts the menu bar on the root layout created there.
    buildControls();
    buildMenus();
    gInstance = this;
}

// unloadPage may already have run, and its flag keeps the database from being closed twice.
frmSchedule::~frmSchedule() { unloadPage(); }

void frmSchedule::unloadPage() {
    if (unloaded_) return;
    unloaded_ = true;
    if (gInstance == this) gInstance = nullptr;
    gsbCloseDatabase(gdbWork);
}

frmSchedule* frmSchedule::instance() { return gInstance; }

void frmSchedule::buildControls() {
    auto* root = new QVBoxLayout(this);
    auto* body = new QHBoxLayout;
    root->addLayout(body);

    auto* months = new QGridLayout;
    for (int i = 0; i < 4; ++i) {
        fraMonth[i] = new QGroupBox(this);
        auto* box = new QVBoxLayout(fraMonth[i]);
        sstMonth[i] = new forms::Grid(fraMonth[i]);
        setupMonthGrid(*sstMonth[i]);
        box->addWidget(sstMonth[i]);
        // The four months sit in a 2 x 2 layout: index 0 at the top left, 1 at the top right, 2
        // and 3 below.
        months->addWidget(fraMonth[i], i / 2, i % 2);
        forms::Grid* g = sstMonth[i];
        // Each handler captures its grid's index, so one set of methods serves all four months.
        connect(g, &forms::Grid::mouseDown, this, [this, i](int b, int, double, double) { sstMonth_MouseDown(i, b); });
        connect(g, &forms::Grid::mouseMove, this, [this, i](int, int, double x, double y) { sstMonth_MouseMove(i, x, y); });
        connect(g, &forms::Grid::mouseUp, this,
                [this, i](int b, int s, double x, double y) { sstMonth_MouseUp(i, b, s, x, y); });
    }
    // Shown only when today is past the calendar, inside the first month's frame.
    lblPastEnd = new QLabel(fraMonth[0]);
    lblPastEnd->setWordWrap(true);
    lblPastEnd->hide();
    fraMonth[0]->layout()->addWidget(lblPastEnd);
    body->addLayout(months);

    vscJump = new MonthScroller(this);
    // With tracking off, valueChanged fires only when the slider is released, so the months are
    // redrawn once. sliderMoved meanwhile moves the year/month preview in picJump.
    vscJump->setTracking(false);
    // A Tab stop of its own, so later months are reached by keys (the arrows and the page
    // keys scroll); its name is what it shows.
    vscJump->setFocusPolicy(Qt::StrongFocus);
    forms::nameField(vscJump, QString::fromUtf8("表示する月"));
    // One page step moves by the four months shown.
    vscJump->setPageStep(4);
    connect(vscJump, &QScrollBar::valueChanged, this, [this] { vscJump_Change(); });
    connect(vscJump, &QScrollBar::sliderMoved, this, [this] { vscJump_Scroll(); });
    body->addWidget(vscJump);

    auto* side = new QVBoxLayout;
    fraPattern = new QGroupBox(this);
    auto* patternBox = new QVBoxLayout(fraPattern);
    lblPattern = new QLabel(QString::fromUtf8("特定日スケジュール"), fraPattern);
    patternBox->addWidget(lblPattern);
    sstDayPattern = new forms::Grid(fraPattern);
    sstDayPattern->setMaxCols(2);
    // Row 1 is the "停止" row and rows 2 to 13 hold patterns 9 to 20, as mapped by patternOfRow.
    sstDayPattern->setMaxRows(13);
    sstDayPattern->setColHidden(0, true);
    sstDayPattern->setColWidth(1, 4);
    sstDayPattern->setColWidth(2, 20);
    sstDayPattern->setText(1, 0, "");
    sstDayPattern->setText(2, 0, "スケジュール名");
    sstDayPattern->setText(1, 1, "停止");
    sstDayPattern->setTextTip("登録するスケジュールを選択してください。");
    sstDayPattern->setOperationMode(forms::Grid::OperationMode::SingleSelect);
    sstDayPattern->fitToRows(13);
    patternBox->addWidget(sstDayPattern);
    forms::nameField(sstDayPattern, lblPattern->text());
    connect(sstDayPattern->table(), &QTableWidget::currentCellChanged, this, [this] { sstDayPattern_CurrentChanged(); });
    connect(sstDayPattern, &forms::Grid::mouseUp, this, [this] { sstDayPattern_MouseUp(); });
    side->addWidget(fraPattern);

    picTimeChart = new forms::PictureBox(this);
    picTimeChart->setMinimumHeight(90);
    picTimeChart->setBackColor(0xFFFFFF);
    picTimeChart->setForeColor(forms::vbBlack);  // the hours on the white picture
    picTimeChart->setAutoRedraw(true);
    side->addWidget(picTimeChart);

    auto* chartLegend = new QHBoxLayout;
    lblOff = legend("停止", this);
    lblAnsOnly = legend("応答専用", this);
    lblAnsRec = legend("応答録音", this);
    for (QLabel* l : {lblOff, lblAnsOnly, lblAnsRec}) chartLegend->addWidget(l);
    side->addLayout(chartLegend);

    lblSchedule = new QLabel(QString::fromUtf8("表示項目"), this);
    side->addWidget(lblSchedule);
    auto* dayLegend = new QHBoxLayout;
    lblWeek = legend("曜日スケジュール", this);
    lblSyukujitu = legend("祝日スケジュール", this);
    lblYear = legend("特定日スケジュール", this);
    for (QLabel* l : {lblWeek, lblSyukujitu, lblYear}) dayLegend->addWidget(l);
    side->addLayout(dayLegend);

    lblMode = new QLabel(QString::fromUtf8("モード切替"), this);
    side->addWidget(lblMode);
    auto* modes = new QHBoxLayout;
    optMode[0] = new forms::OptionButton(QString::fromUtf8("削除"), this);
    optMode[0]->setToolTip(QString::fromUtf8("特定日スケジュールを削除します。"));
    optMode[1] = new forms::OptionButton(QString::fromUtf8("登録"), this);
    optMode[1]->setToolTip(QString::fromUtf8("特定日スケジュールを登録します。"));
    for (int i = 0; i < 2; ++i) {
        modes->addWidget(optMode[i]);
        connect(optMode[i], &forms::OptionButton::click, this, [this, i] { optMode_Click(i); });
    }
    side->addLayout(modes);

    auto* actions = new QHBoxLayout;
    cmdYear = new forms::CommandButton(QString::fromUtf8("確認"), this);
    cmdYear->setToolTip(QString::fromUtf8("特定日スケジュールの確認をします。"));
    cmdEdit = new forms::CommandButton(QString::fromUtf8("編集"), this);
    cmdEdit->setToolTip(QString::fromUtf8("特定日スケジュールの内容を編集します。"));
    actions->addWidget(cmdYear);
    actions->addWidget(cmdEdit);
    side->addLayout(actions);
    connect(cmdYear, &forms::CommandButton::click, this, [this] { cmdYear_Click(); });
    connect(cmdEdit, &forms::CommandButton::click, this, [this] { cmdEdit_Click(); });

    // The pattern number is kept as the hidden label's text. Form_Load shows it only in log mode.
    lblPatternNo = new QLabel("0", this);
    lblPatternNo->setVisible(false);
    side->addWidget(lblPatternNo);
    side->addStretch(1);

    auto* steps = new QHBoxLayout;
    cmdBack = new forms::CommandButton(QString::fromUtf8("戻る"), this);
    cmdBack->setToolTip(QString::fromUtf8("祝日スケジュールの登録に戻ります。"));
    cmdNext = new forms::CommandButton(QString::fromUtf8("次へ"), this);
    cmdNext->setToolTip(QString::fromUtf8("カードに書込みへ進みます。"));
    steps->addWidget(cmdBack);
    steps->addWidget(cmdNext);
    side->addLayout(steps);
    connect(cmdBack, &forms::CommandButton::click, this, [this] { cmdBack_Click(); });
    connect(cmdNext, &forms::CommandButton::click, this, [this] { cmdNext_Click(); });
    body->addLayout(side);

    // The year/month preview shown next to the scroller while it is dragged.
    picJump = new QLabel(this);
    picJump->setFrameShape(QFrame::Box);
    picJump->setAutoFillBackground(true);
    picJump->setVisible(false);

    // A centred panel shown during long work. showLoadMessage repaints it at once because the work
    // that follows does not return to the event loop.
    picLoadMessage = new QFrame(this);
    static_cast<QFrame*>(picLoadMessage)->setFrameShape(QFrame::Panel);
    picLoadMessage->setAutoFillBackground(true);
    auto* load = new QVBoxLayout(picLoadMessage);
    lblLoadMessage = new QLabel(picLoadMessage);
    lblLoadMessage->setAlignment(Qt::AlignCenter);
    load->addWidget(lblLoadMessage);
    picLoadMessage->resize(240, 60);
    picLoadMessage->setVisible(false);
}

void frmSchedule::buildMenus() {
    menuBar = new QMenuBar(this);
    // The menu bar goes on the page's own layout, above the month grids.
    layout()->setMenuBar(menuBar);
    mnuFile = menuBar->addMenu(QString::fromUtf8("ﾌｧｲﾙ(&F)"));
    mnuFileSave = mnuFile->addAction(QString::fromUtf8("上書き保存(&S)"), this, [this] { mnuFileSave_Click(); });
    mnuFileSaveAs = mnuFile->addAction(QString::fromUtf8("名前を付けて保存(&A)"), this, [this] { mnuFileSaveAs_Click(); });
    mnuPrint = menuBar->addMenu(QString::fromUtf8("印刷(&P)"));
    mnuPrintPrint = mnuPrint->addAction(QString::fromUtf8("年間スケジュール(&S)"), this,
                                        [] { calendar::detail::showPrinter(4, 0); });
    mnuPrintYear = mnuPrint->addAction(QString::fromUtf8("特定日スケジュール(&Y)"), this,
                                       [] { calendar::detail::showPrinter(3, 0); });
    mnuHelp = menuBar->addMenu(QString::fromUtf8("ﾍﾙﾌﾟ(&H)"));
    mnuHelpContents = mnuHelp->addAction(QString::fromUtf8("目次(&C)"), this, [] { gsbHelpContents(); });
    mnuHelpKeyWord = mnuHelp->addAction(QString::fromUtf8("ｷｰﾜｰﾄﾞ(&I)"), this, [] { gsbHelpIndex(); });
    mnuHelpWindow = mnuHelp->addAction(QString::fromUtf8("この画面に関するﾍﾙﾌﾟ(&W)"), this,
                                       [] { gsbHelpContext(kHelpCalendar); });

    // The day pop-up menu: never on the menu bar, only shown at the pointer.
    mnuPopUp = new QMenu(QString::fromUtf8("右クリック"), this);
    // The four item captions are replaced for each clicked day in sstMonth_MouseUp.
    static const char* const kItems[] = {"この日", "毎月この週曜日", "毎月この日", "毎年この日"};
    for (int i = 0; i < 4; ++i)
        mnuPopUpMenu[i] = mnuPopUp->addAction(QString::fromUtf8(kItems[i]), this, [this, i] { mnuPopUpMenu_Click(i); });
    mnuPopUpSplit0 = mnuPopUp->addSeparator();
    mnuPopUpAllYear = mnuPopUp->addAction(QString::fromUtf8("すべての特定日スケジュール"), this,
                                          [this] { mnuPopUpAllYear_Click(); });
    mnuPopUpSplit1 = mnuPopUp->addSeparator();
    mnuPopUpCancel = mnuPopUp->addAction(QString::fromUtf8("ｷｬﾝｾﾙ"), this, [this] { mnuPopUpCancel_Click(); });
}

// ---- Pattern number store ----

int frmSchedule::patternNo() const { return lblPatternNo->text().toInt(); }

void frmSchedule::setPatternNo(int p) {
    // The label text is the only store of the pattern number, so patternNo reads it back with
    // toInt.
    const QString text = QString::number(p);
    if (lblPatternNo->text() == text) return;  // an unchanged caption raises no change
    lblPatternNo->setText(text);
    lblPatternNo_Change();
}

void frmSchedule::lblPatternNo_Change() {
    core::trapped([&] {
        const int n = patternNo();
        // Only patterns 0 to 20 have a chart. Delete mode's 255 leaves the chart as it was.
        if (n <= 20) gsbDrawPatternChart(*picTimeChart, static_cast<std::int16_t>(n));
    });
}

// ---- Load and return ----

void frmSchedule::msbShowForm(int, int) { Form_Load(); }

// First load of the page: it colours the legends, opens the document, reads the pattern flags,
// measures the grids and scrolls to the current month.
void frmSchedule::Form_Load() {
    core::trapped([&] {
        forms::setScreenPointer(forms::vbHourglass);
        setEnabled(false);
        setLabelColour(lblWeek, kWeekdayColour);
        setLabelColour(lblSyukujitu, kHolidayColour);
        setLabelColour(lblYear, kSpecialColour);
        setLabelColour(lblOff, kChartOff);
        setLabelColour(lblAnsOnly, kChartAnsOnly);
        setLabelColour(lblAnsRec, kChartAnsRec);
        {
            // The document is not open yet: choosing the row must not draw its chart.
            QSignalBlocker quiet(sstDayPattern->table());
            // Selects the first pattern row (pattern 9) before the document is open.
            sstDayPattern->setActiveCell(1, 2);
        }
        {
            QSignalBlocker quiet(vscJump);
            // The scroller's value is the month count from January this year. Value 14 is February
            // of next year, because dateSerial rolls the month over.
            vscJump->setRange(1, scrollMonths());
        }
        gsbOpenDatabase(gdbWork, gstrDataPath + std::string(kRegistDat));
        // Flags the disk would not take stay as they were; the calendar shows them.
        core::trapped([] {
            gsbSetPatternUse();
            gsbSetPatternError();
            gsbSetSyukujituPattern();
        });
        gsbShowPatternList(*sstDayPattern, true);
        gsbCheckAnsRec();
        lblAnsRec->setVisible(gfAnsRec != 0);
        // Starts in register mode.
        optMode[1]->setValue(true);
        if (gintLogMode) lblPatternNo->setVisible(true);
        show();
        // Lets the layout settle so the cell rectangles below are real.
        forms::doEvents();
        // Measured once the grids are laid out, so that the hit test follows their geometry.
        const QRect first = sstMonth[0]->cellRect(1, 1);
        mlngHeadHeight = first.top();
        mlngLeft = first.left();
        // One week spans two rows, so its height is measured from row 1 to row 3.
        mlngWeekHeight = sstMonth[0]->cellRect(1, 3).top() - first.top();
        mlngColWidth = sstMonth[0]->cellRect(2, 1).left() - first.left();
        if (pastCalendar()) {
            // The grids stay without a month; the rest of the page still serves.
            const char* const why = "今日の日付がカレンダーの範囲（２０９９年１２月まで）を過ぎています。";
            lblPastEnd->setText(QString::fromUtf8(why));
            lblPastEnd->show();
            forms::MsgBox(why, forms::vbExclamation);
        } else {
            // In the last months the calendar holds, the last four are shown.
            const int month = std::min(runtime::today().month, scrollMonths() - 3);
            if (vscJump->value() == month)
                vscJump_Change();  // an unchanged value raises no change, but the months must be drawn
            else
                vscJump->setValue(month);
        }
        setEnabled(true);
        forms::setScreenPointer(forms::vbDefault);
    });
}

// Return from the pattern editor: it reopens the document, refreshes the flags and list, redraws
// the chart of the selected row, then the four months, and re-enables the wizard and focus.
void frmSchedule::msbShowForm() {
    core::trapped([&] {
        gsbOpenDatabase(gdbWork, gstrDataPath + std::string(kRegistDat));
        core::trapped([] {
            gsbSetPatternUse();
            gsbSetPatternError();
        });
        gsbShowPatternList(*sstDayPattern, true);
        const int row = sstDayPattern->activeRow();
        // Row 1 means pattern 0, whose chart is left as it was. Other rows give row + 7.
        if (row != 1) gsbDrawPatternChart(*picTimeChart, static_cast<std::int16_t>(row + 7));
        minimised_ = false;
        show();
        msbDrawYear();
        if (wizard::Host* h = wizard::host()) h->msbWizardEnable(true);
        lblAnsRec->setVisible(gfAnsRec != 0);
        setEnabled(true);
        giveFocusBack();
    });
}

// ---- Month scroller ----

void frmSchedule::vscJump_Change() {
    core::trapped([&] {
        const int y0 = runtime::today().year;
        // The value is turned into the first of the months to show, rolling over into later years.
        const runtime::DateTime first = runtime::dateSerial(y0, vscJump->value(), 1);
        // The fourth month shown is three months on. When that lands past the last year the
        // calendar holds, the scroller beeps and moves back to the last four months.
        if (runtime::dateSerial(first.year, first.month + 3, 1).year > core::lastScheduleYear(y0)) {
            forms::beep();
            vscJump->setValue(scrollMonths() - 3);  // raises the change again with the last four months
        } else {
            msbDrawMonth(first.year, first.month);
        }
        picJump->setVisible(false);
        gsbSetFocus(vscJump);
    });
}

void frmSchedule::vscJump_Scroll() {
    core::trapped([&] {
        const int v = vscJump->sliderPosition();
        const int y0 = runtime::today().year;
        // The preview shows the year and month under the slider while it moves; nothing is redrawn
        // until release.
        picJump->setText(qs(runtime::format(runtime::dateSerial(y0, v, 1), "yyyy/mm")));
        picJump->adjustSize();
        // The label follows the slider proportionally down the bar, offset below it and kept above
        // the window's bottom edge.
        const int top = vscJump->y() + 20 + (vscJump->height() - 40) * v / std::max(1, vscJump->maximum()) +
                        picJump->height() * 3 / 2;
        picJump->move(vscJump->x() + vscJump->width() / 2 - picJump->width(), std::min(top, height() - picJump->height()));
        picJump->raise();
        picJump->setVisible(true);
    });
}

// ---- Drawing ----

void frmSchedule::showLoadMessage(const char* text) {
    lblLoadMessage->setText(QString::fromUtf8(text));
    picLoadMessage->move((width() - picLoadMessage->width()) / 2, (height() - picLoadMessage->height()) / 2);
    picLoadMessage->raise();
    picLoadMessage->setVisible(true);
    picLoadMessage->repaint();
}

void frmSchedule::hideLoadMessage() {
    picLoadMessage->setVisible(false);
    update();
}

// Every grid rests read-only with no selection between actions.
void frmSchedule::restGrid(forms::Grid& grid) {
    grid.setOperationMode(forms::Grid::OperationMode::ReadOnly);
    grid.clearSelection();
}

void frmSchedule::msbDrawMonth(int year, int month) {
    showLoadMessage("スケジュール表示中");
    // Each grid shows month + i, so one call draws four consecutive months, across a year end if
    // need be.
    for (int i = 0; i < 4; ++i) {
        const runtime::DateTime first = runtime::dateSerial(year, month + i, 1);
        fraMonth[i]->setTitle(qs(text::toWide(std::to_string(first.year) + "年 " + std::to_string(first.month) + "月")));
        forms::nameField(sstMonth[i], fraMonth[i]->title());
        const int w1 = runtime::weekday(first);
        forms::Grid& g = *sstMonth[i];
        g.setRedraw(false);
        // The tag "Y/M/" lets other methods build a date by appending a day number and lets them
        // parse the 1st.
        sstMonthTag[i] = std::to_string(first.year) + "/" + std::to_string(first.month) + "/";
        g.clearText(1, 1, forms::Grid::kAll, forms::Grid::kAll);
        g.setBlockBackColor(1, 1, forms::Grid::kAll, forms::Grid::kAll, kDayBack);
        g.setBlockForeColor(1, 1, forms::Grid::kAll, forms::Grid::kAll, forms::vbBlack);
        const int days = gfniGetMonthDays(first.month, first.year);
        for (int d = 1; d <= days; ++d) {
            const int wd = core::weekdayOf(first.year, first.month, d);
            // gfniGetDayRow gives the day's type row. The number goes one row above it, on the odd
            // row of its week.
            const int row = gfniGetDayRow(d, w1, wd) - 1;
            g.setText(wd, row, std::to_string(d));
            if (wd == 7) g.setForeColor(wd, row, kSaturdayText);
            if (wd == 1) g.setForeColor(wd, row, kSundayText);
        }
        g.setRedraw(true);
    }
    update();
    msbDrawYear();
}

// Colours every drawn day by its pattern, writes its day type and keeps its name for the tooltips.
// The schedule tables stay open across all four months.
void frmSchedule::msbDrawYear() {
    msbEnableWindow(false);
    showLoadMessage("スケジュール表示中");
    gsbOpenScheduleTables(true);
    for (int i = 0; i < 4; ++i) {
        forms::Grid& g = *sstMonth[i];
        g.setRedraw(false);
        g.setBlockBackColor(1, 1, forms::Grid::kAll, forms::Grid::kAll, kDayBack);
        const auto first = runtime::parseDate(sstMonthTag[i] + "1");
        if (!first) {  // a grid that was never given a month has no days to colour
            g.setRedraw(true);
            continue;
        }
        const int w1 = runtime::weekday(*first);
        const int n = gfniGetMonthDays(first->month, first->year);
        core::DayBytes days;
        core::DayNames names;
        gsbGetScheduleData(first->year, first->month, days, names);
        for (int d = 1; d <= n; ++d) {
            const int wd = core::weekdayOf(first->year, first->month, d);
            const int row = gfniGetDayRow(d, w1, wd);
            g.setBackColor(wd, row, gfnlGetPatternColor(days(d)));
            g.setText(wd, row, gfnsGetDayTypeStr(days(d), 1));
            // Public holidays get the Sunday text colour on their number row, just above the type
            // row.
            if (isPublicHoliday(days(d))) g.setForeColor(wd, row - 1, kSundayText);
            mstrDayName[i][d] = names(d);
        }
        restGrid(g);
        g.setRedraw(true);
        // Lets the load message and each finished month appear before the next month is read.
        forms::doEvents();
    }
    gsbOpenScheduleTables(false);
    hideLoadMessage();
    msbEnableWindow(true);
}

// ---- Tooltips ----

void frmSchedule::sstMonth_MouseMove(int index, double x, double y) {
    core::trapped([&] {
        forms::Grid& g = *sstMonth[index];
        const long ty = static_cast<long>(y), tx = static_cast<long>(x);
        // Above the headings, or before the cells are measured, there is no day. The cache is
        // reset so the next day's tip is set again.
        if (ty < mlngHeadHeight || mlngWeekHeight <= 0 || mlngColWidth <= 0) {
            g.setTextTip("");
            lastDay_[index] = 0;
            return;
        }
        const int week = static_cast<int>((ty - mlngHeadHeight) / mlngWeekHeight + 1);
        const int weekday = static_cast<int>((tx - mlngLeft) / mlngColWidth + 1);
        const auto first = runtime::parseDate(sstMonthTag[index] + "1");
        if (!first) return;
        const int d = mfniCellToDay(week, runtime::weekday(*first), weekday);
        // The tip is reset only when the pointer enters another day, not on every move.
        if (d == lastDay_[index]) return;
        g.setTextTip("");
        if (runtime::isDate(sstMonthTag[index] + std::to_string(d))) g.setTextTip(mstrDayName[index][d]);
        lastDay_[index] = d;
    });
}

// ---- Busy switch ----

void frmSchedule::msbEnableWindow(bool fEnable) {
    if (!fEnable) forms::setScreenPointer(forms::vbHourglass);
    // Remembers the focused widget on each disable, so giveFocusBack can return the keys there.
    if (!fEnable && QApplication::focusWidget()) focusWhileBusy_ = QApplication::focusWidget();
    // The host window is disabled during the switch and set to fEnable at the end.
    if (QWidget* w = wizard::hostWindow()) w->setEnabled(false);
    // The controls and menus follow fEnable one by one, as does the page itself.
    for (QWidget* w : std::initializer_list<QWidget*>{cmdNext, cmdBack, cmdYear, cmdEdit, vscJump, optMode[0],
                                                      optMode[1], fraPattern})
        w->setEnabled(fEnable);
    for (QMenu* m : {mnuHelp, mnuPrint, mnuFile}) m->setEnabled(fEnable);
    if (fEnable) forms::setScreenPointer(forms::vbDefault);
    setEnabled(fEnable);
    if (QWidget* w = wizard::hostWindow()) w->setEnabled(fEnable);
    if (fEnable) giveFocusBack();
    forms::doEvents();
}

// Every switch disables the main window for a moment, nested switches included, so the
// focus is given back by each enable, to the widget that last had it.
void frmSchedule::giveFocusBack() {
    if (focusWhileBusy_ && !QApplication::focusWidget() && focusWhileBusy_->isVisible() && focusWhileBusy_->isEnabled())
        focusWhileBusy_->setFocus(Qt::OtherFocusReason);
}

// ---- Cell formulas ----

namespace {
int int16(long v) {
    // Keeps results in the 16-bit signed range. Any value outside it raises error 6.
    if (v < -32768 || v > 32767) runtime::raise(6);
    return static_cast<int>(v);
}
}  // namespace

// Day = (week - 1) * 7 + weekday - w1 + 1. In a month starting on weekday 4, week 1 weekday 4 is
// day 1, week 2 weekday 1 is day 5, and week 1 weekday 1 is -2, which is not a day.
int frmSchedule::mfniCellToDay(int week, int w1, int weekday) {
    return int16((static_cast<long>(int16(week)) - 1) * 7 + weekday - w1 + 1);
}

// Inverse of mfniCellToDay for real days. Day 5, w1 4, weekday 1 gives 8 / 7 + 1 = week 2.
int frmSchedule::mfniDayToRow(int day, int w1, int weekday) {
    return int16((static_cast<long>(day) + w1 - weekday) / 7 + 1);
}

// ---- Buttons and menus ----

void frmSchedule::cmdBack_Click() {
    if (wizard::Host* h = wizard::host()) h->msbShowBack();
}

void frmSchedule::cmdNext_Click() {
    if (wizard::Host* h = wizard::host()) h->msbShowNext();
}

void frmSchedule::saveDocument(const std::string& name) {
    core::trapped([&] {
        // The document is closed while the host saves it, then opened again with the same path.
        gsbCloseDatabase(gdbWork);
        if (wizard::Host* h = wizard::host()) h->pfnfFileSave(name);
        gsbOpenDatabase(gdbWork, gstrDataPath + std::string(kRegistDat));
    });
}

void frmSchedule::mnuFileSave_Click() { saveDocument(""); }
void frmSchedule::mnuFileSaveAs_Click() { saveDocument("新規"); }

void frmSchedule::refreshPatternFlags() {
    core::trapped([] {
        gsbSetPatternUse();
        gsbSetPatternError();
    });
    gsbShowPatternList(*sstDayPattern, true);
}

void frmSchedule::cmdYear_Click() {
    const int row = sstDayPattern->activeRow();
    // Row 1 gives pattern 0 and other rows give row + 7, as patternOfRow does.
    const int p = row == 1 ? 0 : row + 7;
    showLoadMessage("スケジュール検索中");
    msbEnableWindow(false);
    core::trapped([&] {
        frmYear list(picLoadMessage);
        // Passing -1 and no date opens the list for the pattern alone. A change refreshes the
        // flags and redraws the shown months through vscJump_Change.
        const bool changed = list.mfnfShowForm(p, -1, "");
        if (changed) {
            refreshPatternFlags();
            vscJump_Change();
        }
    });
    hideLoadMessage();
    msbEnableWindow(true);
}

void frmSchedule::cmdEdit_Click() {
    core::trapped([&] {
        const int row = sstDayPattern->activeRow();
        // The "停止" row, or no row, has no pattern to edit.
        if (row <= 1) {
            forms::beep();
            return;
        }
        handToEditor(row + 7);
    });
}

void frmSchedule::handToEditor(int pattern) {
    // The keys come back to where they were when the editor is left.
    if (QWidget* focus = QApplication::focusWidget(); focus && isAncestorOf(focus)) focusWhileBusy_ = focus;
    if (wizard::Host* h = wizard::host()) h->msbWizardEnable(false);
    // Marks the page as away, so msbEnableWindow calls made on the way out leave it disabled until
    // msbShowForm clears the flag.
    minimised_ = true;
    setVisible(false);
    setEnabled(false);
    forms::doEvents();
    // Without an editor to hand over to, the calendar comes straight back.
    if (!calendar::detail::openPatternEditor(pattern, "")) msbShowForm();
}
