/*
 * Runs the printer dialog. It lists the system's printers, offers the print target and year range
 * that the print mode allows, checks the entries, and starts a print run, a preview or a test
 * page. msbInitialize must come before Form_Load, because Form_Load sets up the controls by
 * switching on the stored mode. A process-wide DialogMemory carries the chosen printer, the
 * default index, the margins and the line width from one opening to the next: fillPrinters reads
 * it and psbGetMargin writes it on leaving. The buttons lead to msbPrint, with runReport choosing
 * the report for mode_. The preview window is created on first use and calls msbPrint back for
 * each page.
 */
#include "print/print_dialog.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QVBoxLayout>

#include <algorithm>

#include "core/calendar.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/help.h"
#include "core/input_filters.h"
#include "core/messages.h"
#include "core/strings.h"
#include "forms/accessible.h"
#include "forms/controls.h"
#include "forms/fonts.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "print/device.h"
#include "print/framework.h"
#include "print/modal.h"
#include "print/preview_window.h"
#include "print/print.h"
#include "printer/preview.h"
#include "printer/printer.h"
#include "runtime/datetime.h"
#include "runtime/error.h"
#include "runtime/numeric.h"
#include "text/text.h"

using print::i16;

namespace print {
// A function-local static, built on the first call and shared by every dialog opened in the
// process.
DialogMemory& dialogMemory() {
    static DialogMemory m;
    return m;
}
}  // namespace print

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }
std::string str(const QString& s) { return s.toStdString(); }

// The year of a year box: full-width digits read as digits.
double yearOf(const QComboBox* box) { return runtime::val(text::toNarrow(str(box->currentText()))); }

// A right click with Shift and Ctrl on an option button, reported to the dialog.
class MouseUpFilter : public QObject {
public:
    // The filter is parented to the dialog, so it is freed with it.
    MouseUpFilter(frmPrinter* dialog, int index) : QObject(dialog), dialog_(dialog), index_(index) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease) {
            auto* e = static_cast<QMouseEvent*>(event);
            // Every release is reported, and optObject_MouseUp decides whether the button and
            // modifiers match.
            dialog_->optObject_MouseUp(index_, forms::buttonOf(e->button()), forms::shiftOf(e->modifiers()));
        }
        // The event is never consumed, so the option button still handles its own release.
        return QObject::eventFilter(watched, event);
    }

private:
    frmPrinter* dialog_;
    int index_;
};

}  // namespace

frmPrinter::frmPrinter(QWidget* parent) : QDialog(parent) {
    setObjectName("frmPrinter");
    setFont(forms::formFont());  // laid out for it, whatever the desktop's font
    setModal(true);
    buildControls();
}

frmPrinter::~frmPrinter() {
    // The printer-list callback captures this dialog, so it is cleared before the dialog goes; the
    // print sinks are cleared with it.
    printer::setPrintersArrived(nullptr);
    auto& sinks = print::sinks();
    sinks.progress = nullptr;
    sinks.previewPages = nullptr;
    sinks.previewCanvas = nullptr;
}

void frmPrinter::buildControls() {
    auto* menuBar = new QMenuBar(this);
    mnuHelp_ = menuBar->addMenu(QStringLiteral("ﾍﾙﾌﾟ(&H)"));
    mnuHelp_->setObjectName("mnuHelp");
    connect(mnuHelp_->addAction(QStringLiteral("目次(&C)")), &QAction::triggered, this, [] { gsbHelpContents(); });
    connect(mnuHelp_->addAction(QStringLiteral("ｷｰﾜｰﾄﾞ(&I)")), &QAction::triggered, this, [] { gsbHelpIndex(); });
    connect(mnuHelp_->addAction(QStringLiteral("この画面に関するﾍﾙﾌﾟ(&W)")), &QAction::triggered, this,
            [] { gsbHelpContext(180); });

    auto button = [this](const char* caption, const char* name) {
        auto* b = new forms::CommandButton(QString::fromUtf8(caption), this);
        b->setObjectName(name);
        return b;
    };
    cboPrinter_ = new QComboBox(this);
    cboPrinter_->setObjectName("cboPrinter");
    cboPrinter_->setToolTip(QStringLiteral("印刷するプリンタを選択してください。"));
    // Replaced by the chosen printer's port as soon as cboPrinter_Click runs.
    lblPrinterInfo_ = new QLabel(QStringLiteral("LPT1: "), this);
    lblPrinterInfo_->setObjectName("lblPrinterInfo");
    cmdPreview_ = button("ﾌﾟﾚﾋﾞｭｰ", "cmdPreview");
    cmdProperty_ = button("ﾌﾟﾛﾊﾟﾃｨ", "cmdProperty");
    auto* printerBox = new QGridLayout;
    auto* printerName = new QLabel(QStringLiteral("プリンタ名："), this);
    printerName->setBuddy(cboPrinter_);
    printerBox->addWidget(printerName, 0, 0);
    printerBox->addWidget(cboPrinter_, 0, 1);
    printerBox->addWidget(cmdProperty_, 0, 2);
    printerBox->addWidget(new QLabel(QStringLiteral("場所："), this), 1, 0);
    printerBox->addWidget(lblPrinterInfo_, 1, 1);
    printerBox->addWidget(cmdPreview_, 1, 2);

    auto* fraObject = new QGroupBox(QStringLiteral("印刷対象"), this);
    auto* objectLayout = new QVBoxLayout(fraObject);
    const char* objectCaptions[] = {"日曜日スケジュール", "曜日スケジュール"};
    for (int i = 0; i < 2; ++i) {
        optObject_[i] = new forms::OptionButton(QString::fromUtf8(objectCaptions[i]), fraObject);
        optObject_[i]->setObjectName(QStringLiteral("optObject%1").arg(i));
        // Each option button gets its own filter holding its index, which optObject_MouseUp
        // receives.
        optObject_[i]->installEventFilter(new MouseUpFilter(this, i));
        objectLayout->addWidget(optObject_[i]);
    }

    auto* fraMode = new QGroupBox(QStringLiteral("印刷範囲"), this);
    auto* modeLayout = new QGridLayout(fraMode);
    optMode_[0] = new forms::OptionButton(QStringLiteral("今年１年間のスケジュール"), fraMode);
    optMode_[1] = new forms::OptionButton(QStringLiteral("指定"), fraMode);
    const char* yearLabels[] = {"から", "まで"};
    for (int i = 0; i < 2; ++i) {
        optMode_[i]->setObjectName(QStringLiteral("optMode%1").arg(i));
        cboYear_[i] = new QComboBox(fraMode);
        cboYear_[i]->setObjectName(QStringLiteral("cboYear%1").arg(i));
        // activated fires only when the user picks an item, not on setCurrentIndex, so the index
        // changes that cboYear_Click makes do not call it again.
        connect(cboYear_[i], QOverload<int>::of(&QComboBox::activated), this, [this, i] { cboYear_Click(i); });
    }
    modeLayout->addWidget(optMode_[0], 0, 0, 1, 5);
    modeLayout->addWidget(optMode_[1], 1, 0);
    modeLayout->addWidget(cboYear_[0], 1, 1);
    for (int i = 0; i < 2; ++i) {
        auto* year = new QLabel(QString::fromUtf8(yearLabels[i]), fraMode);
        year->setBuddy(cboYear_[i]);
        // The year labels go in columns 2 and 4, with the second year box between them in column
        // 3.
        modeLayout->addWidget(year, 1, 2 + 2 * i);
    }
    modeLayout->addWidget(cboYear_[1], 1, 3);

    auto* fraPaper = new QGroupBox(QStringLiteral("用紙"), this);
    auto* paperLayout = new QGridLayout(fraPaper);
    lblPaperSize_ = new QLabel(QStringLiteral("Ａ４（210×297mm）"), fraPaper);
    lblPaperSize_->setObjectName("lblPaperSize");
    lblOrientation_ = new QLabel(QStringLiteral("縦方向"), fraPaper);
    lblOrientation_->setObjectName("lblOrientation");
    paperLayout->addWidget(new QLabel(QStringLiteral("用紙サイズ："), fraPaper), 0, 0);
    paperLayout->addWidget(lblPaperSize_, 0, 1);
    paperLayout->addWidget(new QLabel(QStringLiteral("印刷方向："), fraPaper), 1, 0);
    paperLayout->addWidget(lblOrientation_, 1, 1);

    auto* fraMargin = new QGroupBox(QStringLiteral("余白"), this);
    auto* marginLayout = new QGridLayout(fraMargin);
    const char* marginLabels[] = {"左：", "上：", "右：", "下："};
    for (int i = 0; i < 4; ++i) {
        txtMargin_[i] = new forms::TextBox(fraMargin);
        txtMargin_[i]->setObjectName(QStringLiteral("txtMargin%1").arg(i));
        auto* side = new QLabel(QString::fromUtf8(marginLabels[i]), fraMargin);
        side->setBuddy(txtMargin_[i]);
        // Two margins go to a row, three columns each: i = 0 and 1 fill row 0 at columns 0 and 3,
        // and i = 2 and 3 fill row 1. Each label is followed by its box and an mm label.
        marginLayout->addWidget(side, i / 2, (i % 2) * 3);
        marginLayout->addWidget(txtMargin_[i], i / 2, (i % 2) * 3 + 1);
        marginLayout->addWidget(new QLabel(QStringLiteral("mm"), fraMargin), i / 2, (i % 2) * 3 + 2);
        auto* box = txtMargin_[i];
        // Every edit is checked against the limits at once, not when the field is left.
        connect(box, &forms::TextBox::change, this, [this, box] { numberChanged(box, kMarginMin, kMarginMax); });
    }
    txtWidthLine_ = new forms::TextBox(fraMargin);
    txtWidthLine_->setObjectName("txtWidthLine");
    connect(txtWidthLine_, &forms::TextBox::change, this,
            [this] { numberChanged(txtWidthLine_, kLineWidthMin, kLineWidthMax); });
    auto* lineWidth = new QLabel(QStringLiteral("線の太さ："), fraMargin);
    lineWidth->setBuddy(txtWidthLine_);
    marginLayout->addWidget(lineWidth, 2, 0);
    marginLayout->addWidget(txtWidthLine_, 2, 1);
    chkMargin_ = new forms::CheckBox(fraMargin);
    chkMargin_->setObjectName("chkMargin");
    marginLayout->addWidget(chkMargin_, 2, 3);

    // Digits only; Enter passes in the margins. Esc types nothing: it goes on to the
    // dialog, which it leaves as the close box does.
    auto* keys = new forms::KeyPreview(this);
    keys->keyPress = [this](int& keyAscii) {
        QWidget* target = focusWidget();
        const bool margin = std::find(txtMargin_.begin(), txtMargin_.end(), target) != txtMargin_.end();
        // Returning leaves the key as typed. Every other key in a margin or the line-width box
        // goes through gfniKeyNumeric, and keys in other fields are not touched.
        if ((margin && keyAscii == 13) || keyAscii == 27) return;
        if (margin || target == txtWidthLine_) keyAscii = gfniKeyNumeric(keyAscii);
    };

    cmdSave_ = button("保存", "cmdSave");
    cmdTest_[0] = button("ﾃｽﾄ印刷（縦）", "cmdTest0");
    cmdTest_[1] = button("ﾃｽﾄ印刷（横）", "cmdTest1");
    cmdPrint_ = button("印刷", "cmdPrint");
    cmdPrint_->setToolTip(QStringLiteral("印刷を開始します。"));
    cmdBack_ = button("中止", "cmdBack");
    cmdBack_->setToolTip(QStringLiteral("印刷を中止します。"));
    lblPrint_ = new QLabel(this);
    lblPrint_->setObjectName("lblPrint");
    // The page progress has its line from the start, so that showing it during a run
    // neither grows the dialog nor moves the buttons under the user's pointer.
    QSizePolicy progressPolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
    progressPolicy.setRetainSizeWhenHidden(true);
    lblPrint_->setSizePolicy(progressPolicy);
    lblPrint_->setMinimumHeight(lblPrint_->fontMetrics().height());
    lblPrint_->setVisible(false);

    connect(cboPrinter_, QOverload<int>::of(&QComboBox::activated), this, [this] {
        // Set before cboPrinter_Click so that a pick made before the system list has come is still
        // remembered, and so that later lists keep the shown printer instead of the remembered
        // one.
        userChose_ = true;
        cboPrinter_Click();
    });
    connect(cmdPrint_, &forms::CommandButton::click, this, [this] { cmdPrint_Click(); });
    connect(cmdPreview_, &forms::CommandButton::click, this, [this] { cmdPreview_Click(); });
    connect(cmdBack_, &forms::CommandButton::click, this, [this] { cmdBack_Click(); });
    connect(cmdSave_, &forms::CommandButton::click, this, [this] { cmdSave_Click(); });
    connect(cmdProperty_, &forms::CommandButton::click, this, [this] { cmdProperty_Click(); });
    for (int i = 0; i < 2; ++i) connect(cmdTest_[i], &forms::CommandButton::click, this, [this, i] { cmdTest_Click(i); });

    auto* buttons = new QHBoxLayout;
    buttons->addWidget(cmdSave_);
    buttons->addWidget(cmdTest_[0]);
    buttons->addWidget(cmdTest_[1]);
    buttons->addStretch();
    buttons->addWidget(cmdPrint_);
    buttons->addWidget(cmdBack_);
    auto* root = new QVBoxLayout(this);
    root->setMenuBar(menuBar);
    root->addLayout(printerBox);
    root->addWidget(fraObject);
    root->addWidget(fraMode);
    auto* paperAndMargins = new QHBoxLayout;
    paperAndMargins->addWidget(fraPaper);
    paperAndMargins->addWidget(fraMargin);
    root->addLayout(paperAndMargins);
    root->addWidget(lblPrint_);
    root->addLayout(buttons);

    // These stay hidden unless Form_Load finds log mode on.
    for (QWidget* w : std::initializer_list<QWidget*>{cmdPreview_, cmdProperty_, chkMargin_, cmdTest_[0], cmdTest_[1], cmdSave_})
        w->setVisible(false);
    // The dialog has no default button: Enter presses the button that has the focus, and a
    // field passes it on to none (see keyPressEvent).
    for (auto* b : findChildren<forms::CommandButton*>()) b->setAutoDefault(false);
}

void frmPrinter::msbInitialize(i16 iPrintMode, i16 iNo) {
    mode_ = iPrintMode;
    no_ = iNo;
    // Only stores the mode and number and sets the title; Form_Load sets the controls from them.
    setWindowTitle(qs("印刷 - " + gfnvPrintTitle(iPrintMode)));
}

void frmPrinter::Form_Load() {
    auto& memory = print::dialogMemory();
    // Disabled while it is set up, and enabled again at the end, even after a mode error.
    setEnabled(false);

    // Taken before fillPrinters, because the cboPrinter_Click inside it may overwrite
    // memory.chosenPrinter with the printer it selects.
    chosenBefore_ = memory.chosenPrinter;
    // A wait of 0 only asks whether a list has already been read.
    listRead_ = printer::waitForFirstPrinters(0);
    fillPrinters(false);
    // A list that arrives while the dialog is open takes the place of the one shown.
    printer::setPrintersArrived([this] {
        // shownRead is taken before listRead_ is set. When the list shown came from before any
        // read, the arrival reselects as on opening instead of keeping the shown printer.
        const bool shownRead = listRead_;
        listRead_ = true;
        fillPrinters(shownRead);
    });

    if (gintLogMode != vbFalse)
        for (QWidget* w :
             std::initializer_list<QWidget*>{cmdProperty_, cmdPreview_, chkMargin_, cmdTest_[0], cmdTest_[1], cmdSave_})
            w->setVisible(true);

    psbReadPrintOption();

    const int year = runtime::today().year;
    for (int i = 0; i < 2; ++i) {
        cboYear_[i]->clear();
        // The calendar holds no day after 2099, so no year past it is offered.
        for (int y = year; y <= core::lastScheduleYear(year); ++y) cboYear_[i]->addItem(qs(text::toWide(std::to_string(y)) + "年"));
        cboYear_[i]->setCurrentIndex(0);
        // cboYear_Click also selects 指定. Modes 3 and 4 below select the whole-year option again,
        // and other modes leave the disabled choice as it is.
        cboYear_Click(i);
    }

    optObject_[0]->setText(QStringLiteral("日曜日スケジュールのみ"));
    optObject_[0]->setToolTip(QStringLiteral("日曜日スケジュールの一覧表を印刷します。"));
    optObject_[1]->setText(QStringLiteral("曜日スケジュール"));
    optObject_[1]->setToolTip(QStringLiteral("登録されているすべての曜日スケジュールの一覧表を印刷します。"));
    for (int i = 0; i < 2; ++i) {
        optObject_[i]->setEnabled(false);
        optMode_[i]->setEnabled(false);
        cboYear_[i]->setEnabled(false);
    }
    lblOrientation_->setText(QStringLiteral("縦方向"));

    // The modes in the first case keep every target and range control disabled. A mode not listed
    // shows an error, and the dialog opens with the default captions.
    switch (mode_) {
        case 0: case 2: case 6: case 8: case 10: case 11: break;
        case 3:
            for (int i = 0; i < 2; ++i) {
                optMode_[i]->setEnabled(true);
                cboYear_[i]->setEnabled(true);
            }
            optMode_[0]->setValue(true);
            break;
        case 4:
            lblOrientation_->setText(QStringLiteral("横方向"));
            optObject_[0]->setText(QStringLiteral("カレンダー形式"));
            optObject_[0]->setToolTip(QStringLiteral("年間スケジュールをカレンダー形式で印刷します。"));
            optObject_[1]->setText(QStringLiteral("スケジュール形式"));
            optObject_[1]->setToolTip(QStringLiteral("年間スケジュールをスケジュール形式で印刷します。"));
            for (int i = 0; i < 2; ++i) {
                optObject_[i]->setEnabled(true);
                optMode_[i]->setEnabled(true);
                cboYear_[i]->setEnabled(true);
            }
            optMode_[0]->setValue(true);
            optObject_[0]->setValue(true);
            break;
        case 7: case 9: {
            const std::string name = gfnsGetPatternName(no_);
            const std::string title = gfnvPrintTitle(mode_);
            for (int i = 0; i < 2; ++i) optObject_[i]->setEnabled(true);
            optObject_[0]->setText(qs(name + "のみ"));
            optObject_[0]->setToolTip(qs(name + "の一覧表を印刷します。"));
            optObject_[1]->setText(qs("全ての" + title));
            optObject_[1]->setToolTip(qs("登録されている全ての" + title + "の一覧表を印刷します。"));
            optObject_[0]->setValue(true);
            optObject_[1]->setValue(false);
            break;
        }
        default: gsbErrorMsg("印刷モードエラー（frmSetPrinter_Load）", true);
    }

    setEnabled(true);
    // The dialog is not shown yet, which gsbSetFocus declines; 印刷 takes the focus when it is.
    cmdPrint_->setFocus(Qt::OtherFocusReason);
}

// The printers into cboPrinter: the printer chosen before, while the list still has it, else
// the system's default one; once the user has picked one in this opening, that one. A list
// that arrives while the dialog shows one read before keeps the printer the user sees: a new
// list without it leaves the dialog as it is, and 印刷 finds the printer gone.
void frmPrinter::fillPrinters(bool keepShown) {
    auto& memory = print::dialogMemory();
    const std::string shown = str(cboPrinter_->currentText());
    std::vector<printer::PrinterInfo> list = printer::printers();
    const auto has = [&list](const std::string& name) {
        return std::any_of(list.begin(), list.end(), [&name](const printer::PrinterInfo& p) { return p.deviceName == name; });
    };
    // A new list that lacks the shown printer is ignored entirely, and printers_ and the combo
    // stay as they were.
    if (keepShown && !has(shown)) return;
    // Chooses the name to select: the shown one when keeping it or after the user has picked,
    // otherwise the one remembered from an earlier opening.
    const std::string wanted = keepShown || userChose_ ? shown : chosenBefore_;
    printers_ = std::move(list);
    // A negative default index is stored as 0, the first printer.
    memory.defaultPrinter = static_cast<i16>(std::max(printer::defaultPrinterIndex(), 0));
    QStringList names;
    int chosen = -1;
    for (std::size_t i = 0; i < printers_.size(); ++i) {
        names << qs(printers_[i].deviceName);
        // chosen stays -1 when no name is wanted or the list lacks it, and the default index is
        // used instead.
        if (!wanted.empty() && printers_[i].deviceName == wanted) chosen = static_cast<int>(i);
    }
    QStringList before;
    for (int i = 0; i < cboPrinter_->count(); ++i) before << cboPrinter_->itemText(i);
    // The same printers again leave the list alone, in case it is open under the user's hand.
    if (names != before) {
        cboPrinter_->clear();
        cboPrinter_->addItems(names);
    }
    cboPrinter_->setCurrentIndex(chosen >= 0 ? chosen : memory.defaultPrinter);
    // Called directly because setCurrentIndex does not emit activated. On an empty list the index
    // stays -1, and cboPrinter_Click returns at once.
    cboPrinter_Click();
}

void frmPrinter::cboPrinter_Click() {
    auto& memory = print::dialogMemory();
    const int index = cboPrinter_->currentIndex();
    // An index outside printers_, as with an empty list, changes nothing.
    if (index < 0 || index >= static_cast<int>(printers_.size())) return;
    // A choice made on the PDF printer alone, before the system's list came, is no choice.
    if (listRead_ || userChose_) memory.chosenPrinter = printers_[static_cast<std::size_t>(index)].deviceName;
    lblPrinterInfo_->setText(qs(printers_[static_cast<std::size_t>(index)].port));
}

void frmPrinter::cboYear_Click(int index) {
    optMode_[1]->setValue(true);
    // Keeps the from year no later than the to year by moving the box that was not just picked.
    // With from at index 3, picking index 1 as the to year moves from to index 1 as well; picking
    // a from year past the to year moves the to year up.
    if (cboYear_[1]->currentIndex() < cboYear_[0]->currentIndex()) {
        if (index == 1)
            cboYear_[0]->setCurrentIndex(cboYear_[1]->currentIndex());
        else
            cboYear_[1]->setCurrentIndex(cboYear_[0]->currentIndex());
    }
}

void frmPrinter::optObject_MouseUp(int index, int button, int shift) {
    // Only a right-button release on the first target option, with exactly Shift and Ctrl held,
    // toggles between mode 4 and mode 104, and the caption follows. Other modes ignore it.
    if (index != 0 || button != forms::vbRightButton || shift != (forms::vbShiftMask | forms::vbCtrlMask)) return;
    if (mode_ == 4) {
        mode_ = 104;
        optObject_[0]->setText(QStringLiteral("カレンダー形式（縮小）"));
    } else if (mode_ == 104) {
        mode_ = 4;
        optObject_[0]->setText(QStringLiteral("カレンダー形式"));
    }
}

bool frmPrinter::checkEntries() {
    if (cboPrinter_->currentText().isEmpty()) {
        forms::MsgBox("プリンターを選択してください。", forms::vbCritical);
        return false;
    }
    // A reversed range is refused here as well, though cboYear_Click normally prevents one.
    if (optMode_[1]->value() && yearOf(cboYear_[0]) > yearOf(cboYear_[1])) {
        gfniMsgBox(112);
        return false;
    }
    // The calendar holds no day after its last year: past it ("today" beyond it, so that no
    // year is listed), a calendar report has no year to draw.
    if ((mode_ == 4 || mode_ == 104) && lastYear() > core::kLastCalendarYear) {
        gfniMsgBox(112);
        return false;
    }
    return true;
}

double frmPrinter::lastYear() const {
    // Gives today's year when the whole-year option is chosen or no year is listed, so the
    // calendar check still has a year to test.
    return optMode_[0]->value() || cboYear_[1]->count() == 0 ? runtime::today().year : yearOf(cboYear_[1]);
}

void frmPrinter::cmdPrint_Click() {
    // Printing passes page 0 with false, and the preview passes page 1 with true, the same flag
    // the preview window passes for each page it asks for.
    if (checkEntries()) msbPrint(0, false);
}

void frmPrinter::cmdPreview_Click() {
    if (checkEntries()) msbPrint(1, true);
}

void frmPrinter::cmdTest_Click(int index) {
    if (cboPrinter_->currentText().isEmpty()) {
        forms::MsgBox("プリンターを選択してください。", forms::vbCritical);
        return;
    }
    // Only the printer is checked. mode_ and the orientation label are swapped for the test run
    // and put back after msbPrint returns, so the dialog keeps its own mode.
    const QString orientation = lblOrientation_->text();
    const i16 mode = mode_;
    mode_ = 100;
    lblOrientation_->setText(index == 0 ? QStringLiteral("縦方向") : QStringLiteral("横方向"));
    msbPrint(0, false);
    mode_ = mode;
    lblOrientation_->setText(orientation);
}

void frmPrinter::cmdBack_Click() {
    // An enabled 印刷 means no run is going, so the dialog hides and unloads; during a run the same
    // button cancels the run instead.
    if (cmdPrint_->isEnabled()) {
        setEnabled(false);
        hide();
        forms::doEvents();
        unload();
    } else {
        gsbCancelPrint();
    }
}

void frmPrinter::unload() {
    // Guards against a second unload, as when reject follows 中止. The margins are saved into
    // DialogMemory before the preview is closed and the modal run ends.
    if (unloaded_) return;
    psbGetMargin();
    unloaded_ = true;
    closePreview();
    done(QDialog::Rejected);
}

void frmPrinter::reject() {
    if (!cmdPrint_->isEnabled()) return;  // as the close box: no leaving in the middle of a run
    unload();
}

// The close box and Alt+F4 leave as 中止 does, through reject().
void frmPrinter::closeEvent(QCloseEvent* e) {
    if (!cmdPrint_->isEnabled()) {  // no leaving in the middle of a run
        e->ignore();
        return;
    }
    QDialog::closeEvent(e);
}

// Enter on a focused button presses it, as in every window of the program; from a field it
// reaches the dialog, which has no default button, and does nothing there, so that a margin
// being typed is never printed half-typed.
void frmPrinter::keyPressEvent(QKeyEvent* e) {
    if (e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) {
        e->accept();
        return;
    }
    QDialog::keyPressEvent(e);
}

void frmPrinter::numberChanged(forms::TextBox* box, i16 min, i16 max) {
    const std::string text = str(box->text());
    // A value that gfnsLimitNum changes, as one outside min..max, beeps and is replaced with the
    // limited text. The text is then selected, so the next key replaces it.
    const std::string limited = gfnsLimitNum(text, min, max);
    if (limited != text) {
        forms::beep();
        box->setText(qs(limited));
        gsbSelectAll(box);
    }
}

void frmPrinter::psbGetMargin() {
    auto& memory = print::dialogMemory();
    // The box text is read as a number and rounded to an integer.
    auto valueOf = [](const forms::TextBox* box) { return runtime::cint(runtime::val(str(box->text()))); };
    // The boxes run left, top, right, bottom, but memory holds left, right, top, bottom, so the
    // middle two cross over.
    memory.margins[0] = valueOf(txtMargin_[0]);
    memory.margins[2] = valueOf(txtMargin_[1]);
    memory.margins[1] = valueOf(txtMargin_[2]);
    memory.margins[3] = valueOf(txtMargin_[3]);
    memory.lineWidth = valueOf(txtWidthLine_);
}

void frmPrinter::psbSetPrinting(bool fEnable) {
    if (fEnable) {
        // The progress line is hidden again when the controls are re-enabled.
        lblPrint_->setVisible(false);
    } else {
        forms::setScreenPointer(forms::vbHourglass);
    }
    // 中止 is left out, so it stays usable for cancelling. 印刷's enabled state is what cmdBack_Click,
    // reject and closeEvent read to tell whether a run is going.
    for (QWidget* w : std::initializer_list<QWidget*>{cmdPrint_, cmdPreview_, cmdProperty_, cboPrinter_, cmdSave_,
                                                      cmdTest_[0], cmdTest_[1], chkMargin_, txtMargin_[0], txtMargin_[1],
                                                      txtMargin_[2], txtMargin_[3], txtWidthLine_})
        w->setEnabled(fEnable);
    mnuHelp_->setEnabled(fEnable);
    if (fEnable) forms::setScreenPointer(forms::vbDefault);
    // Events are flushed so the change shows before the caller goes on.
    forms::doEvents();
}

frmPrintPreview& frmPrinter::previewWindow() {
    // Built on first use and owned by the dialog; each page it asks for runs msbPrint with that
    // page and the preview flag.
    if (!preview_) preview_ = std::make_unique<frmPrintPreview>([this](int page) { msbPrint(static_cast<i16>(page), true); }, this);
    return *preview_;
}

void frmPrinter::closePreview() {
    if (!preview_) return;
    if (preview_->isVisible()) preview_->done(QDialog::Rejected);
    // Deletion is left to the event loop, and the pointer is released so that it does not delete
    // the window a second time. The preview sinks are cleared so that nothing draws to it
    // afterwards.
    preview_->deleteLater();
    (void)preview_.release();
    print::sinks().previewCanvas = nullptr;
    print::sinks().previewPages = nullptr;
}

bool frmPrinter::runReport() {
    // first is the first target option. from and to are this year for the whole-year option, and
    // the chosen years otherwise.
    const bool first = optObject_[0]->value();
    const i16 thisYear = static_cast<i16>(runtime::today().year);
    const i16 from = optMode_[0]->value() ? thisYear : runtime::cint(yearOf(cboYear_[0]));
    const i16 to = optMode_[0]->value() ? thisYear : runtime::cint(yearOf(cboYear_[1]));
    switch (mode_) {
        case 0: return gfnfPrintMessage(first ? no_ : i16{0});
        case 2: return gfnfPrintSyuku();
        case 3: return gfnfPrintYear(from, to);
        case 4: return gfnfPrintCalendar(from, to, first ? i16{0} : i16{2});
        case 6: return gfnfPrintSetting(no_);
        // The second target option runs over all patterns in a fixed range: 1 to 7 here, and 9 to
        // 20 for mode 9.
        case 7: return first ? gfnfPrintPattern(no_, no_) : gfnfPrintPattern(1, 7);
        case 8: return gfnfPrintPattern(no_, no_);
        case 9: return first ? gfnfPrintPattern(no_, no_) : gfnfPrintPattern(9, 20);
        case 10: return false;
        case 11: return gfnfPrintCard(no_);
        case 100: return gfnfPrintTest();
        // Mode 104 differs from mode 4 only in the style passed for the first option, 1 instead of
        // 0.
        case 104: return gfnfPrintCalendar(from, to, first ? i16{1} : i16{2});
        // An unknown mode reports an error and counts as a failed run.
        default: gsbErrorMsg("印刷モードエラー（msbPrint）", true); return false;
    }
}
