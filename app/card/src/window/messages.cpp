// The message page: the current channel, writing a file or swapping two channels, erasing,
// and the message and card names edited in place.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>

#include <vector>

#include "card/wave_check.h"
#include "card/window.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/input_filters.h"
#include "core/messages.h"
#include "core/strings.h"
#include "forms/grid.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "runtime/error.h"
#include "text/text.h"

namespace {

constexpr int kNameBytes = 20;
const char* const kFormatHint = "ファイル形式は「u-Law 8,000Hz 8ビット モノラル」のみ有効です。";

QString q(const std::string& s) { return QString::fromStdString(s); }
std::string s(const QString& t) { return t.toStdString(); }

std::string rtrim(std::string v) {
    while (!v.empty() && v.back() == ' ') v.pop_back();
    return v;
}

// "応答メッセージ３" for channels 1-9, the channel's name for the others.
std::string displayName(int ch) {
    std::string name = gfnsGetChannelStr(ch, true);
    if (ch >= 1 && ch <= 9) name += text::toWide(std::to_string(ch));
    return name;
}

}  // namespace

// ---------------------------------------------------------------------------------------
// The message file

std::int32_t frmCard::mfnlCheckWaveFile(const std::string& sFileName) {
    // The current start and length go into the check, and whatever it leaves comes back into the
    // members, so values the check does not change are kept. In the return value, a positive
    // number is a byte count, 0 means the file has the wrong format, and a negative number means
    // its format could not be read.
    card::WaveData data{mlngWaveStart_, mlngWaveLength_};
    const std::int32_t n = card::checkWaveFile(sFileName, data);
    mlngWaveStart_ = data.start;
    mlngWaveLength_ = data.length;
    return n;
}

void frmCard::cmdOpenFile_Click() {
    // The last chosen path is kept in the "tag" property of optWriteMode[3], so the dialog opens
    // in that file's folder.
    const std::string previous = s(optWriteMode[3]->property("tag").toString());
    // The card control stays disabled while the dialog is open. Both exits, the cancel below and
    // the end of the method, enable it again.
    crd_->setEnabled(false);
    forms::FileDialogRequest request;
    request.kind = forms::FileDialogRequest::Open;
    request.title = "書き込みファイルの選択";
    request.filter = "ｻｳﾝﾄﾞﾌｧｲﾙ(*.wav)|*.wav";
    request.initDir = gfnsGetFolder(previous, true);
    const auto path = forms::ShowOpen(request);
    if (!path) {
        crd_->setEnabled(true);
        return;
    }
    // The path is remembered before it is checked, so a rejected file still sets the folder for
    // the next dialog.
    optWriteMode[3]->setProperty("tag", q(*path));
    lblFileHint->setText(QString::fromUtf8("※ファイル形式は「u-Law 8,000Hz 8ビット モノラル」のみ有効です。"));
    const std::int32_t n = mfnlCheckWaveFile(*path);
    // ByteToTime is asked only for a positive byte count. Traced through: n>0 and t>0 accepts the
    // file; n=0 or t=0 reports the wrong format; t<0 reports no card; n<0 leaves t at 0 but
    // matches neither flag, so it gets the "format could not be read" text.
    std::int32_t t = n > 0 ? crd_->method(card::dispid::ByteToTime, {com::Variant::i4(n)}) : 0;
    if (n > 0 && t > 0) {
        // The label shows the file name cut to 40 bytes. The full path goes into the tooltip and
        // the tag, and cmdDo_Click reads the tag as the source to write.
        lblMsgData->setText(q(gfnsLeftB(gfnsGetFileName(*path), 40)));
        lblMsgData->setToolTip(q(*path));
        lblMsgData->setProperty("tag", q(*path));
        cmdPlay[1]->setEnabled(true);
        cmdStop[1]->setEnabled(true);
    } else {
        const bool wrongFormat = n == 0 || (n > 0 && t == 0);
        // A good file whose time the control cannot give has no card to be timed against;
        // blaming its format would send the user looking for a fault in the file.
        const bool noCard = n > 0 && t < 0;
        forms::MsgBox("'" + *path + "'\r\n" +
                          (noCard        ? std::string("カードがささっていません。\r\nカードを挿入してください。")
                           : wrongFormat ? "はファイル形式が違うので書き込みできません。\r\n" + std::string(kFormatHint)
                                         : "からファイル形式を取得できませんでした。\r\n" + std::string(kFormatHint)),
                      forms::vbCritical);
        lblMsgData->setText(QString::fromUtf8("ファイルを選択してください。"));
        lblMsgData->setToolTip({});
        lblMsgData->setProperty("tag", QString());
        cmdPlay[1]->setEnabled(false);
        cmdStop[1]->setEnabled(false);
        // Zeroing t makes the label show no time and sets the tag to 0. cmdDo_Click later compares
        // that tag with the card's free space.
        t = 0;
    }
    lblMsgTime->setText(q(gfnsMsecToStr(t, false)));
    // The time is stored as a number here because cmdDo_Click subtracts the channel's present time
    // from it to find the space needed.
    lblMsgTime->setProperty("tag", t);
    crd_->setEnabled(true);
}

// ---------------------------------------------------------------------------------------
// Channel, tabs and write mode

int frmCard::currentChannel() const { return lblCh->text().toInt(); }

void frmCard::selectChannel(int ch) {
    // Setting the text does not run the change handler here, so it is called directly.
    lblCh->setText(QString::number(ch));
    lblCh_Change();
}

void frmCard::lblCh_Change() {
    const int ch = currentChannel();
    // Only channels 1 to 12 are accepted. Any other value beeps, resets the channel to 1 and runs
    // once more, and that second run does the layout.
    if (ch >= 13 || ch < 1) {
        forms::beep();
        lblCh->setText("1");
        lblCh_Change();
        return;
    }
    sstCardMsg->setActiveCell(1, ch);
    // The whole row of the channel is selected. Column 2 of that row holds the name.
    sstCardMsg->setSelection({forms::Grid::kAll, ch, forms::Grid::kAll, ch});
    // A swap is offered only for channels 1 to 9.
    optWriteMode[1]->setEnabled(ch < 10);
    txtMsgName->setText(q(sstCardMsg->text(2, ch)));
    // Every change of channel returns to writing a file and to erasing only the current channel,
    // which clears any source chosen for the previous channel.
    optWriteMode_Click(3);
    optErease[0]->setChecked(true);
}

void frmCard::tabMessage_Click() {
    switch (tabMessage->currentIndex()) {
    case 0:
        optWriteMode_Click(3);
        optWriteMode[3]->setFocus();
        break;
    case 1:
        optErease[0]->setChecked(true);
        txtMsgName->setFocus();
        break;
    case 2: cmdFolder[0]->setFocus(); break;
    case 3: cmdFolder[1]->setFocus(); break;
    default: break;
    }
}

void frmCard::optWriteMode_Click(int index) {
    optWriteMode[static_cast<std::size_t>(index)]->setChecked(true);
    // The mode is stored as label text, and cmdDo_Click reads it back to choose the operation.
    lblWriteMode->setText(QString::number(index));
    msbWriteModeLayout(index);
}

void frmCard::msbWriteModeLayout(int mode) {
    // Everything is first cleared, hidden and disabled. Each mode then shows only its own
    // controls, and any mode other than 0, 1 or 3 keeps this cleared layout.
    lblMsgData->setText({});
    lblMsgData->setToolTip({});
    lblMsgData->setProperty("tag", QString());
    lblMsgData->show();
    lblMsgTime->setText(" 0:00");
    for (QWidget* w : std::initializer_list<QWidget*>{cboMessage, cmdOpenFile, lblReplace, lblFileHint}) w->hide();
    cmdOpenFile->setEnabled(false);
    for (QWidget* w : std::initializer_list<QWidget*>{cmdPlay[1], cmdStop[1]}) {
        w->hide();
        w->setEnabled(false);
    }
    const int ch = currentChannel();
    if (mode == 0) {
        lblMsgTime->setText("--:--");
    } else if (mode == 1) {
        // Channels above 9 cannot be swapped. After the message, the layout switches to file mode,
        // which runs this method again with mode 3.
        if (ch > 9) {
            forms::MsgBox("メッセージは書き込みできません。", forms::vbCritical);
            optWriteMode_Click(3);
            return;
        }
        cboMessage->clear();
        // The list holds the other channels from 1 to 9; for channel 4 that is 1, 2, 3 and 5 to 9.
        // cboMessage_Click takes each entry's last character as its channel number.
        for (int other = 1; other <= 9; ++other)
            if (other != ch) cboMessage->addItem(QString::fromUtf8("ﾒｯｾｰｼﾞ") + q(gfnsGetChannelStr(other, false)));
        cboMessage->show();
        lblReplace->show();
        lblMsgData->hide();
        lblMsgPlay->hide();
        lblMsgLength->hide();
        // Choosing the first entry is choosing it: its channel's time shows at once.
        cboMessage->setCurrentIndex(0);
        cboMessage_Click();
    } else if (mode == 3) {
        lblMsgData->setText(QString::fromUtf8("ファイルを選択してください。"));
        lblMsgTime->setText(q(gfnsMsecToStr(0, false)));
        lblMsgTime->setProperty("tag", 0);
        cmdOpenFile->setEnabled(true);
        cmdOpenFile->show();
        lblFileHint->show();
        cmdPlay[1]->show();
        cmdStop[1]->show();
        // The play position and length labels are shown only in log mode.
        if (gintLogMode != vbFalse) {
            lblMsgPlay->show();
            lblMsgLength->show();
        }
    }
}

void frmCard::cboMessage_Click() {
    const QString entry = cboMessage->currentText();
    if (entry.isEmpty()) return;
    // An entry ending in "7" gives channel 7. A last character that is not a digit gives 0.
    const int other = entry.right(1).toInt();
    // A "0" is put in front so that an empty time cell parses as 0 instead of making std::stoi
    // throw. For example, "0" + "1500" gives 1500 ms. The tag takes the other channel, which
    // cmdDo_Click reads with std::stoi.
    lblMsgTime->setText(q(gfnsMsecToStr(std::stoi("0" + sstCardMsg->text(5, other)), false)));
    lblMsgData->setText(QString::number(other));
    lblMsgData->setProperty("tag", QString::number(other));
}

// ---------------------------------------------------------------------------------------
// Write, replace, erase

void frmCard::cmdDo_Click() {
    // Controls stay disabled for the whole operation. Each exit enables them again: refuse and the
    // final call both do.
    msbEnableControls(false, false);
    const int ch = currentChannel();
    const int mode = lblWriteMode->text().toInt();
    const std::string source = s(lblMsgData->property("tag").toString());
    // Modes other than 1 and 3 have no operation name, and no card call is made for them.
    const std::string operation = mode == 1 ? "メッセージの入れ替え" : mode == 3 ? "メッセージの書き込み" : "";
    card::CardCtl& c = *crd_;
    const auto refuse = [&](int message) {
        gfniMsgBox(message);
        msbEnableControls(true, false);
    };
    if (source.empty() && (mode == 1 || mode == 3)) return refuse(mode == 1 ? 108 : 109);
    // The card is changed only when cardAsShown accepts the card in the reader. The failure text
    // is passed on for its report.
    if (!operation.empty() && !cardAsShown(operation + "中にエラーが発生しました。")) return msbEnableControls(true, true);
    const int other = mode == 1 ? std::stoi(source) : 0;
    // A swap is refused when neither channel has a name or any time.
    if (mode == 1 && c.indexedString(card::dispid::MessageName, other).empty() &&
        c.indexedString(card::dispid::MessageName, ch).empty() && c.MessageTime(ch) == 0 && c.MessageTime(other) == 0)
        return refuse(110);
    if (mode == 3) {
        // The space needed is the new time minus what the channel holds now. A 30000 file over a
        // 10000 message needs 20000, and a shorter file gives a negative need, which always
        // passes.
        const std::int32_t need = lblMsgTime->property("tag").toInt() - c.MessageTime(ch);
        if (c.getLong(card::dispid::CardRemain) < need) return refuse(121);
    }
    std::int32_t result = 0;
    try {
        mlngWorkingBase_ = 0;
        if (mode == 1) {
            msbWorkingStart(1, operation + "中");
            // Cancel is locked just before the single card call, which is the operation's last
            // step.
            lockCancel();
            result = c.method(card::dispid::ReplaceMessage, {com::Variant::i2(static_cast<std::int16_t>(ch)),
                                                             com::Variant::i2(static_cast<std::int16_t>(other))});
        } else if (mode == 3) {
            msbWorkingStart(1, operation + "中");
            lockCancel();
            result = c.WriteMessage(ch, source);
        }
        if (result != card::kCardOk) {
            msbShowCardError(result, operation + "中にエラーが発生しました。", true);
        } else if (!operation.empty()) {
            msbWorkingEnd(operation + "が終了しました。");
        }
    } catch (const runtime::Error& e) {
        // The progress window is closed before the error is reported.
        unloadWorking();
        gsbErrorMsg(e, false);
        forms::MsgBox(operation + "中にエラーが発生しました。(" + std::to_string(e.number()) + ")", forms::vbCritical);
    }
    msbEnableControls(true, true);
    // After a swap, the combo's channel time is read again from the grid.
    if (mode == 1) cboMessage_Click();
    if (mode == 1 || mode == 3) optWriteMode[static_cast<std::size_t>(mode)]->setFocus();
}

void frmCard::cmdErease_Click() {
    const std::string failure = "メッセージの消去中にエラーが発生しました。";
    // eraseEvery replaces this with each channel's name, so an error caught here names the channel
    // that was being erased.
    std::string subject = "メッセージ";
    msbEnableControls(false, false);
    try {
        // If the card is not the one shown, the method skips to a full re-enable. If eraseCurrent
        // or eraseEvery returns false, the controls are enabled the other way and the tab does not
        // take focus.
        if (cardAsShown(failure) && !(optErease[0]->isChecked() ? eraseCurrent(failure) : eraseEvery(failure, subject)))
            return msbEnableControls(true, false);  // nothing to erase, or not confirmed
    } catch (const runtime::Error& e) {
        unloadWorking();
        gsbErrorMsg(e, false);
        forms::MsgBox(subject + "の消去中にエラーが発生しました。(" + std::to_string(e.number()) + ")", forms::vbCritical);
    }
    msbEnableControls(true, true);
    tabMessage->setFocus();
}

bool frmCard::holdsMessage(int ch) {
    // A channel counts as holding a message when it has at least 1 of time or a name that is not
    // empty.
    return crd_->MessageTime(ch) >= 1 || !crd_->indexedString(card::dispid::MessageName, ch).empty();
}

// The current channel; false (a beep) when it holds nothing.
bool frmCard::eraseCurrent(const std::string& failure) {
    const int ch = currentChannel();
    if (!holdsMessage(ch)) {
        forms::beep();
        return false;
    }
    mlngWorkingBase_ = 0;
    msbWorkingStart(1, "メッセージの消去中");
    lockCancel();
    const std::int32_t r = eraseMessage(ch);
    if (r == card::kCardOk) {
        msbWorkingEnd("メッセージの消去が終了しました。");
    } else {
        msbShowCardError(r, failure, true);
    }
    // This returns true even after a card error, because the error has already been shown and the
    // caller must re-enable everything.
    return true;
}

// Every channel that holds a message or a name, in order, after the question; false when
// there is none (a beep) or the answer is No. The first card error ends it. The last channel's
// erase is the operation's last step: no later step could stop on a cancel.
bool frmCard::eraseEvery(const std::string& failure, std::string& subject) {
    std::vector<int> channels;
    // All twelve channels are scanned, including those that can only be named.
    for (int ch = 1; ch <= 12; ++ch)
        if (holdsMessage(ch)) channels.push_back(ch);
    if (channels.empty()) {
        forms::beep();
        return false;
    }
    if (forms::MsgBox("すべてのメッセージを消去してもよろしいですか？", forms::vbYesNo | forms::vbQuestion) != forms::vbYes)
        return false;
    // A card that changed between the question and the erase ends the operation as done, not as
    // "nothing to erase".
    if (!cardAsShown(failure)) return true;
    mlngWorkingBase_ = 0;
    // There is one progress step per channel. The base advances 100 for each erase, so it is 200
    // after two channels.
    msbWorkingStart(static_cast<int>(channels.size()), "メッセージの消去中");
    std::int32_t r = card::kCardOk;
    int erased = 0;
    for (const int ch : channels) {
        subject = displayName(ch);
        msbWorkingProgress(0, subject + "の消去中");
        if (ch == channels.back()) lockCancel();
        // The first error stops the loop, and subject still names the channel that failed.
        if ((r = eraseMessage(ch)) != card::kCardOk) break;
        mlngWorkingBase_ = 100 * ++erased;
    }
    if (r == card::kCardOk) {
        msbWorkingEnd("メッセージの消去が終了しました。");
    } else {
        msbShowCardError(r, subject + "の消去中にエラーが発生しました。", true);
    }
    return true;
}

// A channel's message, where it has one, then its name.
std::int32_t frmCard::eraseMessage(int ch) {
    std::int32_t r = card::kCardOk;
    // An empty path clears the message. Channels with no time skip this and only have their name
    // cleared.
    if (crd_->MessageTime(ch) >= 1) r = crd_->WriteMessage(ch, {});
    // The name is cleared only after the message was erased without error.
    if (r == card::kCardOk)
        r = crd_->method(card::dispid::WriteMsgName,
                         {com::Variant::i2(static_cast<std::int16_t>(ch)), com::Variant::bstr({})});
    return r;
}

// ---------------------------------------------------------------------------------------
// Names edited in place

void frmCard::sstCardMsg_DblClick(int col, int row) {
    // The name edit opens only on form 8, for rows 1 to 12 and columns up to 2.
    if (mintFormNo_ != 8 || row < 1 || row > 12 || col > 2) return;
    selectChannel(row);
    const QRect cell = sstCardMsg->cellRect(2, row);
    const int t = forms::twipsPerPixelX();
    // The cell rectangle is in twips, and dividing by twips per pixel places the edit over the
    // name cell. For example, 1500 twips at 15 per pixel is 100 pixels.
    txtMsgName->setGeometry(cell.x() / t, cell.y() / t, cell.width() / t, cell.height() / t);
    txtMsgName->setText(q(sstCardMsg->text(2, row)));
    // The tag keeps the name as it was, to compare with when focus is lost.
    txtMsgName->setProperty("tag", txtMsgName->text());
    txtMsgName->raise();
    txtMsgName->show();
    txtMsgName->setFocus();
    txtMsgName->selectAll();
}

// keepCardName holds the field to kNameBytes (20) bytes.
void frmCard::txtMsgName_Change() { keepCardName(txtMsgName, kNameBytes); }

void frmCard::txtCardName_Change(int index) { keepCardName(txtCardName[static_cast<std::size_t>(index)], kNameBytes); }

void frmCard::txtMsgName_LostFocus() {
    // A hidden edit means no edit is under way. Hiding it before the write means a focus loss
    // during the write, such as from a message box, returns here.
    if (txtMsgName->isHidden()) return;
    // The focus left because the card is being read again: the edit ends with the display.
    if (readingInfo_) return dropNameEdit(txtMsgName);
    txtMsgName->hide();
    // Trailing spaces are trimmed before the compare, so "abc  " against a tag of "abc" writes
    // nothing.
    const std::string name = rtrim(s(txtMsgName->text()));
    const int ch = currentChannel();
    if (name != s(txtMsgName->property("tag").toString())) {
        msbEnableControls(false, false);
        // The name was typed for the card shown: it goes onto no other.
        const std::string failure = "メッセージ名書き込み中にエラーが発生しました。";
        if (cardAsShown(failure)) {
            const std::int32_t n = crd_->method(card::dispid::WriteMsgName, {com::Variant::i2(static_cast<std::int16_t>(ch)),
                                                                             com::Variant::bstr(name)});
            if (n != card::kCardOk) msbShowCardError(n, failure, true);
        }
        msbEnableControls(true, true);
    }
    // Focus goes to cmdBack whether or not anything was written.
    cmdBack->setFocus();
}
