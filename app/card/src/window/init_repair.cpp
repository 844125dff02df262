// Bringing a card into a usable state: the Initialise button, and the initialise and
// repair offered by the card status reader.
#include <QLabel>

#include "card/window.h"
#include "card_watch.h"
#include "forms/msgbox.h"

// A format or a repair leaves nothing of what a card held: it goes only onto the card the
// question was about. One taken out while the question is open, or that reads otherwise after
// the answer (another card, or the same card in another state), is the card gone.
void frmCard::cmdInitial_Click() {
    msbEnableControls(false, false);
    // The card shown: its status, and its information when it has any.
    card::CardAtQuestion asked(*crd_, lblCardStatus->text().toInt(), shown_.get());
    const int answer = forms::MsgBox(
        "このカードを初期化してもよろしいですか？\r\n初期化すると、すべてのデータが消去されます。",
        forms::vbYesNo | forms::vbQuestion);
    if (answer != forms::vbYes) {
        msbEnableControls(true, false);
        return;
    }
    const std::string failure = "カードの初期化中にエラーが発生しました。";
    if (asked.stillIn()) {
        mlngWorkingBase_ = 0;
        msbWorkingStart(1, "初期化中");
        lockCancel();
        const std::int32_t n = crd_->Format();
        if (n != card::kCardOk) {
            msbShowCardError(n, failure, true);
        } else {
            msbWorkingEnd("カードを初期化しました。");
        }
    } else {
        msbShowCardError(card::kNoCard, failure, true);
    }
    msbEnableControls(true, true);
}

bool frmCard::msbInitCard(const std::string& sPrompt) { return formatOrRepair(sPrompt, false, 0); }

bool frmCard::msbRepairCard(const std::string& sPrompt, std::int32_t lError) {
    return formatOrRepair(sPrompt, true, lError);
}

bool frmCard::formatOrRepair(const std::string& sPrompt, bool repair, std::int32_t lError) {
    // The card as the status reader found it: the status, and the information it gives.
    card::CardAtQuestion asked(*crd_, repair ? lError : card::kNotFormatted);
    if (forms::MsgBox(sPrompt, forms::vbYesNo | forms::vbQuestion) != forms::vbYes) return false;
    const std::string failure = repair ? "修復中にエラーが発生しました。" : "初期化中にエラーが発生しました。";
    if (!asked.stillIn()) {
        msbShowCardError(card::kNoCard, failure, true);
        return true;  // the status is read again: the card in the reader is shown
    }
    const bool checkCard = crd_->checkCard();
    const bool enabled = crd_->enabled();
    crd_->setCheckCard(false);
    crd_->setEnabled(true);
    mlngWorkingBase_ = 0;
    msbWorkingStart(1, repair ? "修復中" : "初期化中");
    lockCancel();
    const std::int32_t n = repair ? crd_->Repair(lError) : crd_->Format();
    if (n != card::kCardOk) {
        msbShowCardError(n, failure, true);
    } else {
        msbWorkingEnd(repair ? "修復が完了しました。" : "初期化が完了しました。");
    }
    crd_->setCheckCard(checkCard);
    crd_->setEnabled(enabled);
    return true;
}
