// The print dialog's print run, its stored options and the printer set-up.
#include <QComboBox>
#include <QLabel>
#include <array>
#include <optional>

#include "core/database.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/messages.h"
#include "core/trap.h"
#include "forms/controls.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "print/device.h"
#include "print/framework.h"
#include "print/modal.h"
#include "print/preview_window.h"
#include "print/print_dialog.h"
#include "printer/preview.h"
#include "printer/printer.h"
#include "runtime/error.h"
#include "runtime/format.h"
#include "runtime/numeric.h"

using print::i16;

namespace {

// One stored option: the tblOption key it lives under, and the value used when memory, the row or
// its value gives zero or nothing.
struct PrintOption {
    const char* key;
    i16 fallback;
};
// Left, right, top, bottom margin, line width, paper width, height and code.
constexpr std::array<PrintOption, 8> kOptions{{{"印刷の左余白", 25},
                                                {"印刷の右余白", 15},
                                                {"印刷の上余白", 15},
                                                {"印刷の下余白", 15},
                                                {"印刷の罫線幅", 4},
                                                {"用紙幅", 210},
                                                {"用紙高さ", 297},
                                                {"用紙サイズ", 9}}};

// The current printer's own settings, taken after the user's printer is selected and before the
// report sets it up, so that restorePrinter can put them back.
struct PrinterSettings {
    int scaleMode, orientation, paperSize;
    double height, width;
};

// The five runtime error numbers that msbPrint treats as a printer fault: the user is told and the
// job is discarded instead of a general error report.
bool isDeviceError(long n) {
    return n == runtime::err::DeviceIo || n == runtime::err::DeviceUnavailable || n == runtime::err::PrinterError ||
           n == runtime::err::PrinterProperty || n == runtime::err::PrinterInfo;
}

// Puts the printer's own settings back and makes the default printer current again.
void restorePrinter(const std::optional<PrinterSettings>& saved) {
    try {
        printer::Printer& p = printer::currentPrinter();
        // With no snapshot (a preview, or a failure before the snapshot was taken), only the
        // default printer is selected again.
        if (saved && p.hasPrinter()) {
            p.setScaleMode(saved->scaleMode);
            p.setOrientation(saved->orientation);
            // A user-defined paper has no size code to set back, so its height and width are
            // restored instead; any other paper is restored by its code alone.
            if (saved->paperSize == printer::kPaperUser) {
                p.setHeight(saved->height);
                p.setWidth(saved->width);
            } else {
                p.setPaperSize(saved->paperSize);
            }
        }
        printer::selectDefaultPrinter();
    } catch (const runtime::Error&) {
        // The job is over either way; a printer that vanished meanwhile has nothing to restore.
    }
}

}  // namespace

// Runs the report once, either to the printer the combo box names or, when fPreview is set, to the
// preview window's canvas, with iPage passed on to the device set-up. Output reaches the dialog
// and the preview only through the sinks set here.
void frmPrinter::msbPrint(i16 iPage, bool fPreview) {
    auto& memory = print::dialogMemory();
    auto& sinks = print::sinks();
    std::optional<PrinterSettings> saved;
    // Captures this; the repaint shows each progress text at once, while the run still holds the
    // thread.
    sinks.progress = [this](const std::string& s) {
        lblPrint_->setText(QString::fromStdString(s));
        lblPrint_->setVisible(true);
        lblPrint_->repaint();
    };
    try {
        psbSetPrinting(false);
        psbGetMargin();
        if (!fPreview) {
            // A cancel that came after the last progress point of an earlier run is stale.
            print::state().cancelRequest = false;
            // By the name the user sees: the system's list may have changed since the dialog
            // opened, and a printer that has gone is a printer error.
            printer::selectPrinter(cboPrinter_->currentText().toStdString());
            const printer::Printer& p = printer::currentPrinter();
            // Taken right after the selection, so it holds the chosen printer's settings before
            // gsbSetPrintDevice changes them.
            saved = PrinterSettings{p.scaleMode(), p.orientation(), p.paperSize(), p.height(), p.width()};
        } else {
            frmPrintPreview& window = previewWindow();
            sinks.previewCanvas = window.picPaper();
            // The lambda keeps a reference to the window that previewWindow returned, so the
            // preview's page count and page number follow the run.
            sinks.previewPages = [&window](i16 count, i16 page) {
                window.setPageCount(count);
                window.setPageNo(page);
            };
        }
        // The entries are handed over in kOptions order (left, right, top, bottom, line width),
        // while txtMargin_ itself is ordered left, top, right, bottom, as psbReadPrintOption fills
        // it.
        sinks.entries = {txtMargin_[0]->text().toStdString(), txtMargin_[2]->text().toStdString(),
                         txtMargin_[1]->text().toStdString(), txtMargin_[3]->text().toStdString(),
                         txtWidthLine_->text().toStdString()};
        sinks.orientation = lblOrientation_->text().toStdString();
        // memory.margins is kept in kOptions order; PrintMargins receives it reordered as left,
        // top, right, bottom.
        const PrintMargins margins{memory.margins[0], memory.margins[2], memory.margins[1], memory.margins[3]};
        gsbSetPrintDevice(margins, memory.lineWidth, lblOrientation_->text().toStdString(), fPreview,
                          chkMargin_->value() == forms::vbChecked, iPage);
        const bool result = runReport();

        if (!fPreview) {
            // endDoc sends the job even when runReport returned false; only an exception discards
            // it with killDoc.
            printer::currentPrinter().endDoc();
            restorePrinter(saved);
        } else {
            preview_->picPaper()->setAutoRedraw(false);
            forms::setScreenPointer(forms::vbDefault);
            // A failed preview run closes the window and leaves the dialog usable.
            if (!result) {
                closePreview();
                psbSetPrinting(true);
                return;
            }
            // While a preview is already showing modally, a further run only redraws its canvas;
            // the modal is opened once, and closing it closes the preview.
            if (!previewShowing_) {
                previewShowing_ = true;
                print::showModal(*preview_);
                previewShowing_ = false;
                closePreview();
            }
            psbSetPrinting(true);
            return;
        }
        // A finished print unloads the dialog after the message; a run that returned false keeps
        // the dialog open for another try.
        if (result) {
            forms::MsgBox("印刷が終了しました。", forms::vbOKOnly);
            setEnabled(false);
            hide();
            forms::doEvents();
            unload();
            forms::setScreenPointer(forms::vbDefault);
        } else {
            psbSetPrinting(true);
        }
    } catch (const runtime::Error& e) {
        // A report too long for its page (a position past the 16-bit range) stops the
        // job like a printer fault: the user is told, the job is discarded.
        if (isDeviceError(e.number()) || e.number() == runtime::err::Overflow) {
            gfniMsgBox(201);
            gsbErrorMsg(e, false);
        } else if (e.number() != runtime::err::Cancel) {
            gsbErrorMsg(e, true);
            return;
        }
        // Reached by a printer fault, an overflow or a cancel, and a cancel is silent. Without a
        // snapshot, restorePrinter only selects the default printer again.
        if (!fPreview) {
            printer::currentPrinter().killDoc();
            restorePrinter(saved);
        } else if (preview_) {
            preview_->picPaper()->setAutoRedraw(false);
            closePreview();
        }
        psbSetPrinting(true);
        setEnabled(false);
        hide();
        unload();
    }
}

// Fills the margin and line-width boxes and the paper-size label. A nonzero value already in the
// dialog's memory wins; each zero one is read from tblOption in Master.dat, and a missing, null or
// zero row there is written with the fallback.
void frmPrinter::psbReadPrintOption() {
    const auto& memory = print::dialogMemory();
    // The paper width, height and code start at zero, so they are always looked up.
    std::array<i16, 8> values{memory.margins[0], memory.margins[1], memory.margins[2], memory.margins[3],
                             memory.lineWidth, 0, 0, 0};
    // The repairs go together: on a full or failing disk the user is told, Master.dat stays
    // as it was, and the dialog opens with the defaults.
    const bool read = core::trapped([&] {
        dao::Database db;
        gsbOpenDatabase(db, gstrDataPath + "Master.dat");
        {
            dao::Transaction tx(db);
            auto rs = db.openRecordset("SELECT * FROM tblOption");
            for (std::size_t i = 0; i < kOptions.size(); ++i) {
                // Example: a left margin of 30 in memory stays 30, and its row is neither read nor
                // touched.
                if (values[i] != 0) continue;
                // Set before the lookup, so an entry whose read fails midway still ends up with
                // its fallback.
                values[i] = kOptions[i].fallback;
                rs.findFirst(std::string("fldOptionItem = '") + kOptions[i].key + "'");
                const std::string fallback = std::to_string(kOptions[i].fallback);
                if (rs.noMatch()) {
                    rs.addNew();
                    rs.set("fldOptionItem", kOptions[i].key);
                    rs.set("fldOptionValue", fallback);
                    rs.update();
                } else if (rs["fldOptionValue"].isNull() || runtime::val(rs["fldOptionValue"].toText()) == 0) {
                    rs.edit();
                    rs.set("fldOptionValue", fallback);
                    rs.update();
                } else {
                    values[i] = runtime::cint(runtime::val(rs["fldOptionValue"].toText()));
                }
            }
            tx.commit();
        }
        gsbCloseDatabase(db);
    });
    // After a failure, the entries the loop never reached are still zero and take their fallbacks
    // here; entries already handled keep what they got.
    if (!read)
        for (std::size_t i = 0; i < kOptions.size(); ++i)
            if (values[i] == 0) values[i] = kOptions[i].fallback;
    // values follows kOptions order, so the right margin (values[1]) goes to txtMargin_[2] and the
    // top margin (values[2]) to txtMargin_[1].
    txtMargin_[0]->setText(QString::number(values[0]));
    txtMargin_[1]->setText(QString::number(values[2]));
    txtMargin_[2]->setText(QString::number(values[1]));
    txtMargin_[3]->setText(QString::number(values[3]));
    txtWidthLine_->setText(QString::number(values[4]));
    // The paper's name comes from its code, width and height, the last three entries of kOptions.
    lblPaperSize_->setText(QString::fromStdString(gfnsPaperName(values[7], values[5], values[6])));
}

// After the user confirms, writes the five dialog entries back as the stored defaults.
void frmPrinter::cmdSave_Click() {
    if (forms::MsgBox("余白欄の設定を保存しますか？\n保存すると次回起動から初期値が変更されます。",
                      forms::vbYesNo + forms::vbQuestion) == forms::vbNo)
        return;
    forms::setScreenPointer(forms::vbHourglass);
    forms::doEvents();
    // The keys are the first five of kOptions, paired with the boxes in txtMargin_'s left, top,
    // right, bottom order.
    const std::array<std::pair<forms::TextBox*, const char*>, 5> pairs{{{txtMargin_[0], "印刷の左余白"},
                                                                        {txtMargin_[2], "印刷の右余白"},
                                                                        {txtMargin_[1], "印刷の上余白"},
                                                                        {txtMargin_[3], "印刷の下余白"},
                                                                        {txtWidthLine_, "印刷の罫線幅"}}};
    // The five values are stored together or not at all; the dialog stays open either way.
    core::trapped([&] {
        dao::Database db;
        gsbOpenDatabase(db, gstrDataPath + "Master.dat");
        dao::Transaction tx(db);
        // UPDATE changes only rows that exist; psbReadPrintOption adds a missing row when it looks
        // that option up. Each text goes through runtime::val and runtime::cstr, so it is stored
        // in numeric form.
        for (const auto& [box, key] : pairs)
            db.execute("UPDATE tblOption SET fldOptionValue = ?1 WHERE fldOptionItem = ?2",
                       {runtime::cstr(runtime::val(box->text().toStdString())), key});
        tx.commit();
    });
    forms::setScreenPointer(forms::vbDefault);
}

// Opens the printer set-up; a cancel there is silent and any other error is reported.
void frmPrinter::cmdProperty_Click() {
    try {
        printer::showPrinterSetup(this);
    } catch (const runtime::Error& e) {
        if (e.number() != runtime::err::Cancel) gsbErrorMsg(e, true);
    }
}
