// Progress of the card operations in the progress window: the operation's steps and the
// control's position events merged into one bar, and a confirmed Cancel turned into the
// error that ends the running operation.
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "card/window.h"
#include "card_watch.h"
#include "core/globals.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "runtime/error.h"
#include "wizard/host.h"
#include "wizard/progress.h"

namespace {
constexpr long kCancelError = 32755;
}

void frmCard::msbWorkingStart(int iSteps, const std::string& sText) {
    if (iSteps * 100L > 32767) runtime::raise(6);  // the bar's maximum is a 16-bit value
    if (!frmWorking_) frmWorking_ = std::make_unique<frmWorking>(wizard::hostWindow());
    frmWorking_->pgbWorking()->setRange(0, iSteps * 100);
    frmWorking_->pgbWorking()->setValue(1);
    frmWorking_->lblWorking()->setText(QString::fromStdString(sText));
    frmWorking_->show();
}

void frmCard::msbWorkingProgress(int iValue, const std::string& sText) {
    forms::setScreenPointer(forms::vbDefault);
    forms::doEvents();
    if (frmWorking_) {
        if (!sText.empty()) frmWorking_->lblWorking()->setText(QString::fromStdString(sText));
        if (iValue >= 0) {
            const float value = mlngWorkingLength_ != 0
                                    ? static_cast<float>(iValue) / static_cast<float>(mlngWorkingLength_) * 100.0f +
                                          static_cast<float>(mlngWorkingBase_)
                                    : static_cast<float>(mlngWorkingBase_);
            frmWorking_->pgbWorking()->setValue(static_cast<int>(value));
        }
    }
    forms::setScreenPointer(forms::vbHourglass);
    forms::doEvents();
    answerCancel();
    if (gfCancel != vbFalse) runtime::raise(kCancelError);
}

void frmCard::workingValue(int value) {
    forms::doEvents();
    if (frmWorking_) frmWorking_->pgbWorking()->setValue(value);
    forms::doEvents();
    answerCancel();
    if (gfCancel != vbFalse) runtime::raise(kCancelError);
}

// A click on 中止 is asked about here, at a step of the operation and never inside the
// control's event: a transfer does not wait on the question. The card can be changed while
// the question is open: it is watched meanwhile and read again after it. A card that left the
// reader, or reads otherwise, is the card gone: every further method of the operation answers
// 101, 中止 stays greyed while the operation ends, and the card in the reader is shown then.
void frmCard::answerCancel() {
    if (inControlEvent_ || !frmWorking_ || !frmWorking_->cancelAsked()) return;
    card::CardAtQuestion asked(*crd_, std::nullopt);
    if (frmWorking_->askCancel()) {
        reshow_ = true;  // the cancel leaves the card as far as the operation came
        return;
    }
    if (asked.infoRead() && asked.stillIn()) return;
    crd_->setCardGone(true);
    lockCancel();
    reshow_ = true;
}

// A step that calls no method of the control would go on from the card information that the
// failed read cleared, as if the card held nothing: it ends here instead, as its method would.
bool frmCard::goneAtQuestion(const std::string& failure) {
    if (!crd_->cardGone()) return false;
    msbShowCardError(card::kNoCard, failure, true);
    return true;
}

void frmCard::msbWorkingEnd(const std::string& sText) {
    lockCancel();  // the operation is over: nothing is left to stop
    forms::setScreenPointer(forms::vbDefault);
    if (frmWorking_) frmWorking_->pgbWorking()->setValue(frmWorking_->pgbWorking()->maximum());
    forms::doEvents();
    if (!sText.empty()) forms::MsgBox(sText, forms::vbOKOnly);
    unloadWorking();
    forms::doEvents();
}

// The transfer about to run is the operation's last step: no later step could stop on a
// cancel, so a confirmed 中止 would stop nothing. It stays greyed until the window closes.
// Where a step follows the last transfer (the copy's), a cancel confirmed during it is acted
// on there instead.
void frmCard::lockCancel() {
    if (frmWorking_) frmWorking_->cmdCancel()->setEnabled(false);
}

void frmCard::unloadWorking() {
    if (frmWorking_) frmWorking_.reset();
}
