// The names a screen reader reads for the card window's fields and lists: the caption
// beside each. The card frame and the write frame both show a card name, a schedule and
// the messages on the write page, so their names begin with their frame's title.
#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>

#include "card/window.h"
#include "forms/accessible.h"
#include "forms/grid.h"

namespace {

QString inFrame(const QGroupBox* frame, const char* caption) { return frame->title() + ' ' + QString::fromUtf8(caption); }

}  // namespace

void frmCard::nameFields() {
    forms::nameField(txtCardName[1], inFrame(fraCard, "カード名"));
    forms::nameField(sstCardSchedule, inFrame(fraCard, "スケジュール"));
    forms::nameField(sstCardMsg, inFrame(fraCard, "メッセージ"));
    forms::nameField(sstCardFirmware, inFrame(fraCard, "ファームウェア"));
    forms::nameField(txtCardName[0], inFrame(fraWrite, "カード名"));
    forms::nameField(sstWriteSchedule, inFrame(fraWrite, "スケジュール"));
    forms::nameField(sstWriteMsg, inFrame(fraWrite, "メッセージ"));
    forms::nameField(txtMsgName, QString::fromUtf8("メッセージ名"));
    // A drop-down list reads as its value, labelled by the caption beside it.
    lblReplace->setBuddy(cboMessage);
}
