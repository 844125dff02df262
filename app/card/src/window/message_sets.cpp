// Tabs 2 and 3 of the message page: every message of the card, with the names, saved to a
// folder, and such a folder put back onto a card.
#include <QLabel>
#include <QPushButton>


#include "card/message_set.h"
#include "card/wave_check.h"
#include "card/window.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/messages.h"
#include "core/strings.h"
#include "dao/files.h"
#include "forms/msgbox.h"
#include "runtime/error.h"
#include "text/text.h"
#include "window_hooks.h"
#include "wizard/folder_chooser.h"

namespace {

std::string displayName(int ch) {
    std::string name = gfnsGetChannelStr(ch, true);
    if (ch >= 1 && ch <= 9) name += text::toWide(std::to_string(ch));
    return name;
}

}  // namespace

std::string frmCard::chosenFolder(int index) const {
    return lblFolder[static_cast<std::size_t>(index)]->toolTip().toStdString();
}

void frmCard::cmdFolder_Click(int index) {
    QLabel* label = lblFolder[static_cast<std::size_t>(index)];
    crd_->setEnabled(false);
    std::string folder;
    try {
        // The chooser checks the files it sums up with an offset of its own: the window's
        // offset belongs to the file chosen for playing.
        frmGetFolder::MessageLength length;
        length.checkWaveFile = [](const std::string& file) {
            card::WaveData own;
            return card::checkWaveFile(file, own);
        };
        length.byteToTime = [this](std::int32_t bytes) {
            return crd_->method(card::dispid::ByteToTime, {com::Variant::i4(bytes)});
        };
        folder = card::hooks::chooseFolder(chosenFolder(index), crd_->getString(card::dispid::CardName), index,
                                           std::move(length));
    } catch (const runtime::Error& e) {
        crd_->setEnabled(true);
        label->setText(label->property("tag").toString());
        label->setToolTip({});
        if (e.number() != 32755) gsbErrorMsg(e, true);
        return;
    }
    crd_->setEnabled(true);
    if (folder.empty()) return;
    label->setText(QString::fromStdString(gfnsLeftB(folder, 45)));
    label->setToolTip(QString::fromStdString(folder));
}

void frmCard::cmdSave_Click() {
    msbEnableControls(false, false);
    const std::string folder = chosenFolder(0);
    std::string step = "メッセージの保存";
    try {
        if (folder.empty()) {
            gfniMsgBox(113);
        } else if (!gfnfFolderExists(folder)) {
            gfniMsgBox(114);
        } else {
            saveMessages(folder, step);
        }
    } catch (const runtime::Error& e) {
        unloadWorking();
        if (e.number() == runtime::err::DiskFull) {
            forms::MsgBox(step + "にエラーが発生しました。\r\nﾃﾞｨｽｸの空き容量が不足しています。", forms::vbCritical);
        } else if (e.number() == runtime::err::PermissionDenied) {
            // A read-only disc or stick, or a folder the user may not write into.
            forms::MsgBox(step + "にエラーが発生しました。\r\n書き込みが許可されていません。読み取り専用の場所の可能性があります。",
                          forms::vbCritical);
        } else {
            gsbErrorMsg(e, false);
            forms::MsgBox(step + "にエラーが発生しました。(" + std::to_string(e.number()) + ")", forms::vbCritical);
        }
    }
    msbEnableControls(true, false);
    cmdFolder[0]->setFocus();
}

bool frmCard::saveMessages(const std::string& folder, std::string& step) {
    card::CardCtl& c = *crd_;
    const std::string failure = step + "中にエラーが発生しました。";
    if (!cardAsShown(failure)) return false;
    bool exists = gfnfFileExists(card::nameListPath(folder));
    int recorded = 0;
    for (int ch = 1; ch <= 12; ++ch) {
        exists = exists || gfnfFileExists(card::messageWavePath(folder, ch));
        if (c.MessageTime(ch) > 0) ++recorded;
    }
    if (recorded == 0) {
        gfniMsgBox(110);
        return false;
    }
    if (exists && forms::MsgBox("'" + folder + "'\r\nにはすでにファイルが存在します。\r\n上書きしますか？\r\n"
                                "※上書きすると、録音されていないメッセージ番号のファイルは削除されます。",
                                forms::vbYesNo | forms::vbQuestion) != forms::vbYes)
        return false;
    if (exists && !cardAsShown(failure)) return false;
    // The names of the card whose messages are saved, taken before any step can be cancelled.
    card::NameList list;
    list.cardName = c.getString(card::dispid::CardName);
    for (int ch = 1; ch <= 12; ++ch)
        list.names[static_cast<std::size_t>(ch - 1)] = c.indexedString(card::dispid::MessageName, ch);
    msbWorkingStart(recorded + 2, "メッセージの保存中");
    mlngWorkingBase_ = 0;
    mlngWorkingLength_ = 0;
    for (int ch = 1; ch <= 12; ++ch) {
        const std::string wave = card::messageWavePath(folder, ch);
        if (!gfnfFileExists(wave)) continue;
        step = displayName(ch) + "のファイル削除";
        msbWorkingProgress(0, step + "中");
        // A card found gone at the 中止 question would read as recording nothing: nothing
        // more of the folder is deleted or written.
        if (goneAtQuestion(step + "中にエラーが発生しました。")) return false;
        dao::deleteFile(wave);  // a folder that refuses it is the save's own error
    }
    mlngWorkingBase_ = 100;
    step = "メッセージ情報の保存";
    msbWorkingProgress(0, step + "中");
    if (goneAtQuestion(step + "中にエラーが発生しました。")) return false;
    dao::deleteFile(card::nameListPath(folder));
    card::writeNameList(card::nameListPath(folder), list);
    mlngWorkingBase_ = 200;
    int done = 2;
    std::int32_t result = card::kCardOk;
    for (int ch = 1; ch <= 12 && result == card::kCardOk; ++ch) {
        if (c.MessageTime(ch) <= 0) continue;
        step = displayName(ch) + "の保存";
        mlngWorkingLength_ = 0;
        msbWorkingProgress(0, step + "中");
        // The last message read is the save's last step: no later step could stop on a cancel.
        if (done == recorded + 1) lockCancel();
        const std::string wave = card::messageWavePath(folder, ch);
        result = c.ReadMessage(ch, wave);
        if (result != card::kCardOk) {
            gsbDeleteFile(wave);
        } else {
            mlngWorkingBase_ = 100 * ++done;
        }
    }
    if (result == card::kCardOk) {
        step = "メッセージの保存";
        card::syncMessageSet(folder);
        msbWorkingEnd("メッセージの保存が終了しました。");
        return true;
    }
    if (result == 303) {
        forms::MsgBox(step + "中にエラーが発生しました。\r\nﾃﾞｨｽｸの空き容量が不足しているか、読み取り専用です。",
                      forms::vbCritical);
        unloadWorking();
    } else {
        msbShowCardError(result, step + "中にエラーが発生しました。", true);
    }
    return false;
}

void frmCard::cmdRestore_Click() {
    msbEnableControls(false, false);
    const std::string folder = chosenFolder(1);
    if (folder.empty()) {
        gfniMsgBox(122);
    } else if (!gfnfFolderExists(folder)) {
        gfniMsgBox(114);
    } else {
        restoreMessages(folder);
    }
    msbEnableControls(true, true);
    cmdFolder[1]->setFocus();
}

void frmCard::restoreMessages(const std::string& folder) {
    card::CardCtl& c = *crd_;
    const std::string failure = "メッセージの復元中にエラーが発生しました。";
    if (!cardAsShown(failure)) return;
    std::int64_t need = 0;  // summed wide: a set's lengths must not wrap past the capacity check
    int steps = 0;
    bool found = false;
    for (int ch = 1; ch <= 12; ++ch) {
        const std::int32_t n = mfnlCheckWaveFile(card::messageWavePath(folder, ch));
        if (n >= 1) {
            need += c.method(card::dispid::ByteToTime, {com::Variant::i4(n)});
            ++steps;
            found = true;
        }
        if (c.MessageTime(ch) > 0) ++steps;
    }
    const bool haveList = gfnfFileExists(card::nameListPath(folder));
    if (haveList) ++steps;
    if (!found) {
        forms::MsgBox("'" + folder + "'\r\nに復元するファイルが見つかりませんでした。", forms::vbCritical);
        return;
    }
    const std::int64_t available =
        static_cast<std::int64_t>(c.getLong(card::dispid::CardTime)) - c.MessageTime(kChannelFirmware);
    if (available < need) {
        forms::MsgBox("カードの容量が足りません。\r\nカードの容量は " + wizard::setLengthText(need) + " 以上必要です。",
                      forms::vbCritical);
        return;
    }
    if (forms::MsgBox("復元するとカード内のメッセージがすべて置き換わります。\r\n復元しますか？",
                      forms::vbYesNo | forms::vbQuestion) != forms::vbYes ||
        !cardAsShown(failure))
        return;
    std::string subject = "カード名";
    try {
        msbWorkingStart(steps + 1, "カードの復元中");
        const std::int32_t r = putMessageSet(folder, haveList, subject);
        if (r != card::kCardOk) {
            msbShowCardError(r, subject + "の復元中にエラーが発生しました。", true);
        } else {
            msbWorkingEnd("メッセージの復元が終了しました。");
        }
    } catch (const runtime::Error& e) {
        unloadWorking();
        gsbErrorMsg(e, false);
        forms::MsgBox(subject + "の復元中にエラーが発生しました。(" + std::to_string(e.number()) + ")",
                      forms::vbCritical);
    }
}

// The set onto the card: the card name, every message erased, the names, the messages. The
// first card error ends it; `subject` then names what was in hand.
//
// On a card full to its last block a change of a name finds no room for its copies. The
// messages go anyway, so on such a card they go first, and the set's names are written
// before its messages can fill the card again.
std::int32_t frmCard::putMessageSet(const std::string& folder, bool haveList, std::string& subject) {
    card::CardCtl& c = *crd_;
    int steps = 0;
    mlngWorkingBase_ = 0;
    card::NameList list;
    std::int32_t r = card::kCardOk;
    bool erased = false;
    if (haveList) {
        steps = 1;
        mlngWorkingBase_ = 100;
        msbWorkingProgress(0, "カード名の復元中");
        list = card::readNameList(card::nameListPath(folder));
        const auto writeCardName = [&] {
            subject = "カード名";
            return c.method(card::dispid::WriteCardName, {com::Variant::bstr(list.cardName)});
        };
        r = writeCardName();
        if (r == card::kNoFreeBlock) {
            erased = true;
            if ((r = eraseSetChannels(steps, subject)) != card::kCardOk) return r;
            r = writeCardName();
        }
        if (r != card::kCardOk) return r;
    }
    if (!erased && (r = eraseSetChannels(steps, subject)) != card::kCardOk) return r;
    if ((r = putSetNames(list, subject)) != card::kCardOk) return r;
    mlngWorkingBase_ = 100 * ++steps;
    const auto restorable = [&](int ch) {
        const std::string wave = card::messageWavePath(folder, ch);
        return gfnfFileExists(wave) && mfnlCheckWaveFile(wave) > 0;
    };
    int last = 12;
    while (last > 1 && !restorable(last)) --last;
    for (int ch = 1; ch <= 12; ++ch) {
        subject = displayName(ch);
        mlngWorkingLength_ = 0;
        msbWorkingProgress(0, subject + "の復元中");
        // The set's last message is the restore's last step: no later step could stop on a cancel.
        if (ch == last) lockCancel();
        const std::string wave = card::messageWavePath(folder, ch);
        if (restorable(ch)) {
            ++steps;
            if ((r = c.WriteMessage(ch, wave)) != card::kCardOk) return r;
            mlngWorkingBase_ = 100 * steps;
        }
    }
    return card::kCardOk;
}

// Every recorded message of channels 1-12 erased, a step each.
std::int32_t frmCard::eraseSetChannels(int& steps, std::string& subject) {
    for (int ch = 1; ch <= 12; ++ch) {
        subject = displayName(ch);
        mlngWorkingLength_ = 0;
        msbWorkingProgress(0, subject + "の消去中");
        if (crd_->MessageTime(ch) >= 1) {
            ++steps;
            if (const std::int32_t r = crd_->WriteMessage(ch, {}); r != card::kCardOk) return r;
            mlngWorkingBase_ = 100 * steps;
        }
    }
    return card::kCardOk;
}

// The card's names cleared, then the set's names written.
std::int32_t frmCard::putSetNames(const card::NameList& list, std::string& subject) {
    const auto writeName = [&](int ch, const std::string& name) {
        subject = displayName(ch);
        return crd_->method(card::dispid::WriteMsgName,
                            {com::Variant::i2(static_cast<std::int16_t>(ch)), com::Variant::bstr(name)});
    };
    for (int ch = 1; ch <= 12; ++ch) {
        if (crd_->indexedString(card::dispid::MessageName, ch).empty()) continue;
        if (const std::int32_t r = writeName(ch, {}); r != card::kCardOk) return r;
    }
    for (int ch = 1; ch <= 12; ++ch) {
        const std::string& name = list.names[static_cast<std::size_t>(ch - 1)];
        if (name.empty()) continue;
        msbWorkingProgress(-1, displayName(ch) + "の復元中");
        if (const std::int32_t r = writeName(ch, name); r != card::kCardOk) return r;
    }
    return card::kCardOk;
}
