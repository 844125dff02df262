// What is in the reader: the card status, its classification with the remedies offered,
// the card information, and the control's events.
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

#include <algorithm>
#include <utility>

#include "card/window.h"
#include "card_face.h"
#include "core/errors.h"
#include "core/globals.h"
#include "core/strings.h"
#include "forms/colour.h"
#include "forms/grid.h"
#include "forms/services.h"
#include "runtime/error.h"
#include "twips.h"
#include "wizard/host.h"

namespace {

constexpr forms::Colour kRed = 255;
constexpr forms::Colour kEmptyCell = 0xE2E2E2;
const char* const kCrLf = "\r\n";

QString q(const std::string& s) { return QString::fromStdString(s); }

// Shows text in colour with its tip. For vbButtonText, the parent's active WindowText colour is
// used, so the label must then have a parent. The foreColor property keeps the colour asked for,
// not the one drawn.
void setHeadline(QLabel* lbl, const std::string& text, forms::Colour colour, const std::string& tip) {
    lbl->setText(q(text));
    QPalette pal = lbl->palette();
    // The button text of the window is the text of the page it lies on.
    pal.setColor(QPalette::WindowText, colour == forms::vbButtonText
                                           ? lbl->parentWidget()->palette().color(QPalette::Active, QPalette::WindowText)
                                           : forms::toQColor(colour));
    lbl->setPalette(pal);
    lbl->setProperty("foreColor", colour);
    lbl->setToolTip(q(tip));
    lbl->show();
}

// numbered("x", 604) gives "x(604)".
std::string numbered(const std::string& text, std::int32_t n) { return text + "(" + std::to_string(n) + ")"; }

// Paints every cell from (1, 1) in the empty colour and clears text from column 2 onward, so
// column 1 keeps its labels.
void clearGrid(forms::Grid& g) {
    g.setBlockBackColor(1, 1, forms::Grid::kAll, forms::Grid::kAll, kEmptyCell);
    g.clearText(2, 1, forms::Grid::kAll, forms::Grid::kAll);
}

}  // namespace

// readingInfo_ turns away a call made while a read is already running. The control, the main
// window and this window are disabled under an hourglass, with state 3 shown. On any exception,
// those steps are undone, the loading panel is hidden, gsbErrorMsg reports the error, and focus is
// not moved. On success, focus goes to Next when it is visible and enabled, otherwise to Back when
// it is enabled.
void frmCard::msbReadCardInfo(bool fForce) {
    if (readingInfo_) return;
    readingInfo_ = true;
    crd_->setEnabled(false);
    setMainEnabled(false);
    setEnabled(false);
    forms::setScreenPointer(forms::vbHourglass);
    msbSetControlState(3);
    try {
        readCardInfoBody(fForce);
    } catch (...) {
        picLoadMessage->hide();
        setEnabled(true);
        setMainEnabled(true);
        forms::setScreenPointer(forms::vbDefault);
        crd_->setEnabled(true);
        readingInfo_ = false;
        gsbErrorMsg("", true);
        return;
    }
    setEnabled(true);
    setMainEnabled(true);
    forms::setScreenPointer(forms::vbDefault);
    crd_->setEnabled(true);
    if (!cmdNext->isHidden() && cmdNext->isEnabled()) {
        cmdNext->setFocus();
    } else if (cmdBack->isEnabled()) {
        cmdBack->setFocus();
    }
    readingInfo_ = false;
}

void frmCard::readCardInfoBody(bool& fForce) {
    std::int32_t status = 0;
    for (;;) {
        status = crd_->CardStatus();
        // When not forced, a status equal to the number the label already shows means nothing
        // changed, and the loop ends leaving the display as it is.
        if (!fForce && lblCardStatus->text() == QString::number(status)) break;
        cmdStop_Click(1);  // not a click: the button is disabled while the file plays
        lblCardStatus->setText(QString::number(status));
        lblCardStatus->setToolTip(q(crd_->ErrorMessage(status)));
        namespace tw = card::twips;
        // Centres the loading panel vertically within the card frame.
        tw::setTop(picLoadMessage, (tw::height(fraCard) - tw::height(picLoadMessage)) / 2);
        picLoadMessage->raise();
        picLoadMessage->show();
        repaint();
        // Clears the information to placeholders and forgets the shown card before the status
        // decides what is shown.
        msbShowCardInfo();
        if (status == card::kCardOk) {
            fillCardInfo();
            break;
        }
        // The status is read: its report or remedy shows over the card frame, not over a
        // panel that says the card is being read.
        picLoadMessage->hide();
        // After a remedy runs, the status is read again unforced: a changed status redraws, while
        // an unchanged one ends the loop. If 604 is repaired to kCardOk, the next pass fills the
        // information; if it stays 604, it matches the label and the loop stops.
        if (!classifyStatus(status)) break;
        fForce = false;
    }
    sstCardSchedule->show();
    sstCardMsg->show();
    // A swap being prepared shows the other channel's time as the card now holds it.
    if (optWriteMode[1]->isChecked()) cboMessage_Click();
    picLoadMessage->hide();
    // State 0 for a usable card, 1 for an unformatted one, and 3, the same as during the read, for
    // anything else.
    msbSetControlState(status == card::kCardOk ? 0 : status == card::kNotFormatted ? 1 : 3);
}

// The headline of an unusable card and its remedy; true when a remedy ran.
bool frmCard::classifyStatus(std::int32_t n) {
    const auto red = [&](const std::string& headline, const std::string& tip) {
        setHeadline(lblCardError, headline, kRed, tip);
    };
    // Only 111, 604, 605–607 and 610 can return true, passing on what the initialise or repair
    // prompt returns. Every other status sets a headline and returns false. 101 and 152 are the
    // only cases drawn in the button-text colour instead of red.
    switch (n) {
    case 100: case 112: case 150: case 151:
        red("アダプタが認識できません", "カードアダプタの接続を確認してください。");
        return false;
    case 101: case 152:
        setHeadline(lblCardError, "カードなし", forms::vbButtonText, "カードを挿入してください。");
        return false;
    case 102: case 104:
        red("無効なカード", numbered("ＫＶ－Ｍ５８Ｓのカードではありません。", n));
        msbShowCardError(n, "ＫＶ－Ｍ５８Ｓのカードではありません。", true);
        return false;
    case 103:
        red("壊れたカード", "このカードは使用できません。");
        msbShowCardError(n, "カードが壊れています。このカードは使用できません。", true);
        return false;
    case 111:
        red("初期化されていません", "初期化してください。");
        return msbInitCard(std::string("初期化されていません。") + kCrLf + "今すぐ初期化しますか？" + kCrLf);
    case 601:
        red("無効なカード", numbered("カードのバージョンが違います。", n));
        msbShowCardError(n, "カードのバージョンが違います。", true);
        return false;
    case 602:
        red("壊れたカード", "管理用データが壊れています。このカードは使用できません。");
        msbShowCardError(n, "管理用データが壊れています。このカードは使用できません。", true);
        return false;
    case 604:
        red("壊れたカード", "登録データが壊れています、修復してください。");
        return msbRepairCard(std::string("登録データが壊れています。") + kCrLf + "今すぐ修復しますか？" + kCrLf +
                                 "※修復すると登録データが消えることがあります。",
                             n);
    case 605: case 606: case 607:
        red("壊れたカード", "スケジュールデータが壊れています、修復してください。");
        return msbRepairCard(std::string("スケジュールデータが壊れています。") + kCrLf + "今すぐ修復しますか？" +
                                 kCrLf + "※修復するとスケジュールデータが消えることがあります。",
                             n);
    case 610:
        red("壊れたカード", numbered("メッセージが壊れています、修復してください。", n));
        return msbRepairCard(numbered("メッセージが壊れています。", n) + kCrLf + "今すぐ修復しますか？" + kCrLf +
                                 "※修復するとメッセージの内容が消えることがあります。",
                             n);
    default:
        red("不明なエラー", numbered("不明なエラーです。", n));
        return false;
    }
}

// If ReadCardInfo fails, the status label shows that read's error number and message in place of
// the card status, and shown_ stays empty. On success, shown_ records the face that cardAsShown
// later compares against.
void frmCard::fillCardInfo() {
    card::CardCtl& c = *crd_;
    const std::int32_t n = c.ReadCardInfo();
    if (n != card::kCardOk) {
        setHeadline(lblCardError, "カード情報読取エラー", kRed,
                    numbered("カード情報を読み込み中にエラーが発生しました。", n));
        msbShowCardError(n, "カード情報読み込み中にエラーが発生しました。", true);
        lblCardStatus->setText(QString::number(n));
        lblCardStatus->setToolTip(q(c.ErrorMessage(n)));
        return;
    }
    lblCardError->hide();
    shown_ = std::make_unique<card::CardFace>(card::readCardFace(c));
    const card::CardFace& f = *shown_;
    // The range is 1-based and inclusive: anySet(1, 7) checks patterns 1 to 7, which are
    // patternSet[0] to patternSet[6].
    const auto anySet = [&](std::size_t from, std::size_t to) {
        return std::any_of(f.patternSet.begin() + static_cast<std::ptrdiff_t>(from - 1),
                           f.patternSet.begin() + static_cast<std::ptrdiff_t>(to), [](bool set) { return set; });
    };
    sstCardSchedule->setText(2, 1, gfnsYesNoStr(anySet(1, 7)));
    sstCardSchedule->setText(2, 2, gfnsYesNoStr(anySet(8, 8)));
    sstCardSchedule->setText(2, 3, gfnsYesNoStr(anySet(9, 20)));
    const auto date = [](const std::array<std::int32_t, 3>& d) { return q(gfnsDateToStr(d[0], d[1], d[2])); };
    lblCScheduleUpdate->setText(date(f.schedule));
    lblCSettingUpdate->setText(date(f.setting));

    bool ansRec = false;
    // Fills rows 1 to 12 with the label, the card's name (when it has one), the formatted time,
    // and the raw milliseconds in column 5. Column 4 gets the answer-record text for channels 1 to
    // 9 and a dash for 10 to 12.
    for (int ch = 1; ch <= 12; ++ch) {
        const auto i = static_cast<std::size_t>(ch - 1);
        sstCardMsg->setText(1, ch, gfnsGetChannelStr(ch, false));
        if (!f.messageName[i].empty()) sstCardMsg->setText(2, ch, f.messageName[i]);
        const std::int32_t t = f.messageTime[i];
        sstCardMsg->setText(3, ch, gfnsMsecToStr(t, false));
        sstCardMsg->setText(5, ch, std::to_string(t));
        if (ch <= 9) {
            sstCardMsg->setText(4, ch, gfnsAnsRecStr(f.ansRec[i]));
            ansRec = ansRec || f.ansRec[i];
        } else {
            sstCardMsg->setText(4, ch, "－");
        }
    }
    const auto version = [](const std::array<std::int32_t, 3>& v) { return gfnsVersionToStr(v[0], v[1], v[2]); };
    const std::string program = version(f.versionProgram);
    sstCardMsg->setText(2, 13, gfnsGetChannelStr(kChannelFirmware, true) + " Ver." + program);
    // Row 13 shows the firmware channel, read at index kChannelFirmware − 1 of the 24 times.
    const std::int32_t t = f.messageTime[kChannelFirmware - 1];
    sstCardMsg->setText(3, 13, gfnsMsecToStr(t, false));
    sstCardMsg->setText(5, 13, std::to_string(t));
    sstCardMsg->setText(4, 13, "－");
    // Column 4 is only ever shown here, when the form number is not 6 and some channel from 1 to 9
    // records answers. Otherwise the log-mode setting from msbShowCardInfo stands.
    if (mintFormNo_ != 6 && ansRec) {
        sstCardMsg->setColHidden(4, false);
        sstCardMsg->setColWidth(4, 6);
    }
    sstCardFirmware->setText(2, 1, "Ver." + program);

    lblCardName->setText(q(f.name));
    lblCardTime->setText(q(gfnsMinuteStr(f.size)));
    // The tag keeps the raw size alongside the formatted text.
    lblCardTime->setProperty("tag", QString::number(f.size));
    lblCardRemain->setText(q(gfnsMsecToStr(f.remain, false)));
    std::string card = "本体Ver. " + version(f.versionCard);
    if (f.recBoard) card += " Rec";
    if (f.busyCircuit) card += " Busy";
    lblCardVersion->setText(q(card));
    lblPCVersion->setText(q("DataVer. " + version(f.versionPC)));
}

// The card in the reader is the one the window shows, its information read afresh so that the
// operation works from the card it acts on. A card put in faster than the poll looks is not:
// the operation stops before it touches anything, with the report of the card shown gone from
// the reader, and the card in the reader is shown when the operation's frame ends.
bool frmCard::cardAsShown(const std::string& failure) {
    // Returns true only when the info reads OK, a card is shown, and the fresh face equals the
    // shown one field by field. Otherwise reshow_ is set and the error shown carries the read's
    // error number, or kNoCard when the read succeeded but the face differs.
    const std::int32_t n = crd_->ReadCardInfo();
    if (n == card::kCardOk && shown_ && card::readCardFace(*crd_) == *shown_) return true;
    reshow_ = true;
    msbShowCardError(n != card::kCardOk ? n : card::kNoCard, failure, true);
    return false;
}

// Each grid is rewritten inside its own GridRefill scope. Resetting shown_ makes cardAsShown fail
// until fillCardInfo succeeds again.
void frmCard::msbShowCardInfo() {
    {
        forms::GridRefill refill(*sstCardSchedule);
        clearGrid(*sstCardSchedule);
    }
    {
        forms::GridRefill refill(*sstCardMsg);
        clearGrid(*sstCardMsg);
        sstCardMsg->clearText(1, 1, 1, forms::Grid::kAll);
        for (int ch = 10; ch <= 12; ++ch) sstCardMsg->setText(2, ch, gfnsGetChannelStr(ch, true));
        sstCardMsg->setText(2, 13, gfnsGetChannelStr(kChannelFirmware, true) + " Ver.-.--");
        for (int row = 10; row <= 13; ++row) sstCardMsg->setText(4, row, "－");
        for (int ch = 1; ch <= 12; ++ch) sstCardMsg->setText(1, ch, gfnsGetChannelStr(ch, false));
        sstCardMsg->setText(1, 13, gfnsGetChannelStr(kChannelFirmware, false));
        // Columns 4 and 5, answer record and raw milliseconds, show only in log mode.
        const bool log = gintLogMode != vbFalse;
        sstCardMsg->setColHidden(4, !log);
        sstCardMsg->setColHidden(5, !log);
    }
    {
        forms::GridRefill refill(*sstCardFirmware);
        clearGrid(*sstCardFirmware);
        sstCardFirmware->setText(2, 1, "Ver.-.--");
    }
    shown_.reset();
    lblCardName->setText({});
    lblCardTime->setText(QString::fromUtf8("－－"));
    lblCardTime->setProperty("tag", "0");
    lblCardRemain->setText("--:--");
    lblCardVersion->setText(QString::fromUtf8("本体Ver. -.--"));
    lblPCVersion->setText("DataVer. -.--");
    lblCScheduleUpdate->setText(q(gfnsDateToStr(0, 0, 0)));
    lblCSettingUpdate->setText(q(gfnsDateToStr(0, 0, 0)));
    setHeadline(lblCardError, "カードなし", forms::vbButtonText, "カードを挿入してください。");
    dropNameEdit(txtCardName[1]);
    dropNameEdit(txtMsgName);
    forms::doEvents();
}

// An edit in progress ends and its typed name is dropped: it belongs to the card that was
// in the reader, not to whatever card is read next.
void frmCard::dropNameEdit(QLineEdit* edit) {
    // Only the card-name editor has a label to show again in its place.
    edit->setProperty("tag", edit->text());
    edit->hide();
    if (edit == txtCardName[1]) lblCardName->show();
}

// ---------------------------------------------------------------------------------------
// Events

void frmCard::crdKVM58_StatusChange(std::int32_t lStatus) {
    (void)lStatus;
    // The status number is not used: the read fetches the status itself, unforced, so a status
    // equal to the one shown changes nothing.
    msbReadCardInfo(false);
}

void frmCard::crdKVM58_ModeChange(std::int32_t lMode) {
    lblMode->setText(QString::fromUtf8("Mode：") + QString::number(lMode));
}

void frmCard::crdKVM58_PositionChange(std::int32_t lPosition, std::int32_t lTotalLength) {
    lblLength->setText(QString::number(lTotalLength));
    mlngWorkingLength_ = lTotalLength;
    const std::int32_t mode = crd_->ActionMode();
    // In modes 0, 4 and 5 the position updates only the labels, not the progress.
    if (mode != 0 && mode != 4 && mode != 5) msbWorkingProgress(lPosition, {});
    lblPosition->setText(QString::number(lPosition));
}

void frmCard::onEvent(com::DispId id, std::span<const com::Variant> args) noexcept {
    // A missing argument reads as 0.
    const auto arg = [&](std::size_t i) { return i < args.size() ? args[i].asI4() : 0; };
    // The position event comes from inside a transfer: nothing it does may wait there.
    const bool was = std::exchange(inControlEvent_, inControlEvent_ || id == card::eventid::PositionChange);
    // Every exception is caught because onEvent is noexcept: one escaping it would call
    // std::terminate.
    try {
        switch (id) {
        case card::eventid::StatusChange: crdKVM58_StatusChange(arg(0)); break;
        case card::eventid::PositionChange: crdKVM58_PositionChange(arg(0), arg(1)); break;
        case card::eventid::ModeChange: crdKVM58_ModeChange(arg(0)); break;
        default: break;
        }
    } catch (const runtime::Error&) {
        // A cancel noticed inside an event stays pending in gfCancel: the running
        // operation meets it at its own next progress step.
    } catch (...) {
    }
    inControlEvent_ = was;
}
