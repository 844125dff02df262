// Card copy: the card in the reader is read once into work files, then written to one
// target card after another until the user stops.
#include <QCheckBox>

#include <array>
#include <fstream>

#include "card/image.h"
#include "card/window.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/messages.h"
#include "core/strings.h"
#include "forms/msgbox.h"
#include "runtime/error.h"
#include "text/text.h"

namespace {

// What copyOneTarget reports for one target card, passed back as int and cast again by
// copyToTargets. Done means the card was written and the user is asked about another one. Again
// goes back to the insert prompt without that question. Finish ends the whole copy.
enum class Target { Done, Again, Finish };

// The name is appended straight to gstrDataPath, with no separator added between them.
std::string workFile(const std::string& name) { return gstrDataPath + name; }
std::string cardData() { return workFile("CardData.crd"); }
// Channels below 10 get a leading zero, so the names sort and line up. Channel 3 gives
// "Card03ch.wav" and channel 12 gives "Card12ch.wav".
std::string waveFile(int ch) {
    return workFile((ch < 10 ? "Card0" : "Card") + std::to_string(ch) + "ch.wav");
}
std::string programFile() { return workFile("CardProgram.dat"); }

// "応答メッセージ３" for channels 1-9, the channel's name alone for the others.
std::string channelLabel(int ch) {
    // Only channels 1 to 9 get their number appended, turned into wide text. Any other channel,
    // the firmware channel among them, keeps the name it comes back with.
    std::string label = gfnsGetChannelStr(ch, true);
    if (ch >= 1 && ch <= 9) label += text::toWide(std::to_string(ch));
    return label;
}

// The copy's changes to the source image: what the targets get written, and a data version
// for images of cards that never had one.
void patchImage(const card::WriteModeRecord& record) {
    // The image that copyReadSource has just read is patched in place, opened for both reading and
    // writing. Failing to open it raises error 75.
    std::fstream f(cardData(), std::ios::in | std::ios::out | std::ios::binary);
    if (!f) runtime::raise(75);
    const auto put = [&](std::size_t at, const void* bytes, std::size_t n) {
        f.seekp(static_cast<std::streamoff>(at));
        f.write(static_cast<const char*>(bytes), static_cast<std::streamsize>(n));
    };
    // The whole write-mode record goes in byte for byte at kWriteModeAt, so every target gets the
    // same record.
    put(card::kWriteModeAt, record.data(), record.size());
    // Only a settings entry of 4 counts as "settings copied". That value is chosen in
    // copyReadSource when the box is ticked and the source has a settings date. It sets the byte
    // at 0x202C to 1 and clears the two setting-flag bytes. Any other value writes 0 there and
    // leaves those flag bytes as read.
    const bool settings = record[card::kRecordSettings] == 4;
    const std::uint8_t flag = settings ? 1 : 0;
    put(0x202C, &flag, 1);
    if (settings) {
        const std::uint8_t zero[2] = {0, 0};
        put(card::kSettingFlagsAt, zero, 2);
    }
    // The version is read back only after the writes above, from the same stream. A failed read
    // raises 62. An all-zero version is replaced by the stamp 1, 5, 0; any other version is left
    // alone.
    std::array<char, 3> version{};
    f.seekg(static_cast<std::streamoff>(card::kDataVersionAt));
    f.read(version.data(), 3);
    if (!f) runtime::raise(62);
    if (version[0] == 0 && version[1] == 0 && version[2] == 0) {
        const std::uint8_t stamp[3] = {1, 5, 0};
        put(card::kDataVersionAt, stamp, 3);
    }
    // The flush is checked here so that a failed write raises 75 now. Without it, the failure
    // would go unseen when the stream closes.
    f.flush();
    if (!f) runtime::raise(75);
}

// For a target that reports one of these codes, the card is refused with a message and the user is
// asked for another card. The copy itself goes on.
bool isUnusableForCopy(std::int32_t n) {
    return n == 102 || n == 103 || n == 104 || (n >= 601 && n <= 607) || n == 610;
}

}  // namespace

// The controls are disabled before the question. A No re-enables them without reading the card
// info again. copyFinish runs after copyCards returns, whether or not the copy got anywhere.
void frmCard::cmdCopy_Click() {
    msbEnableControls(false, false);
    if (forms::MsgBox("現在のカードを他のカードにコピーします。\r\nコピーには数分かかることがあります。\r\nよろしいですか？",
                      forms::vbYesNo | forms::vbQuestion) != forms::vbYes) {
        msbEnableControls(true, false);
        return;
    }
    copyCards();
    copyFinish();
}

void frmCard::copyCards() {
    // The firmware is copied only in service mode and only with its box ticked.
    const bool copyProgram = chkCopyProgram->isChecked() && gfServiceMode != vbFalse;
    const bool copySetting = chkCopySetting->isChecked();
    // The source is the card the user sees, its channel list read afresh.
    if (!cardAsShown("カードのコピー中にエラーが発生しました。")) return;
    // Progress runs in units of 100 per step. mlngWorkingBase_ is where the current step starts.
    mlngWorkingBase_ = 0;
    try {
        // There are 13 steps for the schedule data and 12 channels, and 14 when the source's
        // firmware is copied too. The bar spans twice that because reading is the first half and
        // writing the second. With 13 steps the bar is 26 long, and copyOneTarget finishes at a
        // base of 13 × 200 = 2600.
        const int steps = copyProgram && crd_->MessageTime(kChannelFirmware) > 0 ? 14 : 13;
        msbWorkingStart(steps * 2, "コピー元カードデータ読み込み中");
        long total = 0;
        // Targets are only asked for once the whole source has been read. total carries the summed
        // recording time over to the capacity check.
        if (copyReadSource(steps, copyProgram, copySetting, total)) copyToTargets(steps, copyProgram, total);
    } catch (const runtime::Error& e) {
        gsbErrorMsg(e, false);
        forms::MsgBox("カードのコピー中にエラーが発生しました。(" + std::to_string(e.number()) + ")", forms::vbCritical);
    }
}

bool frmCard::copyReadSource(int steps, bool copyProgram, bool copySetting, long& total) {
    card::CardCtl& c = *crd_;
    // The old image is removed before the read, so no image left over from an earlier copy can
    // stand in for this one.
    gsbDeleteFile(cardData());
    int step = 1;
    msbWorkingProgress(1, "スケジュールデータの読み込み中");
    std::int32_t n = c.ReadCardData(cardData());
    if (n != card::kCardOk) {
        msbShowCardError(n, "スケジュールデータの読み込み中にエラーが発生しました。", true);
        return false;
    }
    // With the schedule data read, one step is done, so the base moves to 100.
    mlngWorkingBase_ = 100;
    msbWorkingProgress(0, {});
    // A source found gone at the 中止 question reads as holding nothing: what was read of it
    // goes to no target.
    if (goneAtQuestion("スケジュールデータの読み込み中にエラーが発生しました。")) return false;
    // total sums the recording time of each channel the source holds. copyOneTarget later compares
    // it with the target's CardTime.
    total = 0;
    for (int ch = 1; ch <= 12; ++ch) {
        // Each channel's file is deleted even when the source has nothing on that channel. An
        // empty channel therefore leaves no file, and copyOneTarget, which writes only the files
        // that exist, skips it.
        gsbDeleteFile(waveFile(ch));
        ++step;
        mlngWorkingLength_ = 0;
        msbWorkingProgress(0, channelLabel(ch) + "の読み込み中");
        if (goneAtQuestion(channelLabel(ch) + "の読み込み中にエラーが発生しました。")) return false;
        if (c.MessageTime(ch) > 0) {
            total += c.MessageTime(ch);
            n = c.ReadMessage(ch, waveFile(ch));
            if (n != card::kCardOk) {
                msbShowCardError(n, channelLabel(ch) + "の読み込み中にエラーが発生しました。", true);
                return false;
            }
        }
        // step starts at 1, so channel 1 ends at a base of 200 and channel 12 at 1300.
        mlngWorkingBase_ = step * 100;
    }
    if (copyProgram) {
        gsbDeleteFile(programFile());
        ++step;
        msbWorkingProgress(-1, channelLabel(kChannelFirmware) + "の読み込み中");
        if (goneAtQuestion(channelLabel(kChannelFirmware) + "の読み込み中にエラーが発生しました。")) return false;
        if (c.MessageTime(kChannelFirmware) >= 1) {
            // This adds to the same total as the channels above.
            total += c.MessageTime(kChannelFirmware);  // the targets must hold the firmware too
            n = c.ReadMessage(kChannelFirmware, programFile());
            if (n != card::kCardOk) {
                msbShowCardError(n, channelLabel(kChannelFirmware) + "の読み込み中にエラーが発生しました。", true);
                return false;
            }
        }
        mlngWorkingBase_ = step * 100;
    }
    // A date is held in three indexed values, 0 to 2. All three being zero counts as the data
    // never having been updated.
    const auto zeroDate = [&](com::DispId id) {
        return c.indexedLong(id, 0) == 0 && c.indexedLong(id, 1) == 0 && c.indexedLong(id, 2) == 0;
    };
    card::WriteModeRecord record{};
    // Settings get 4 only when they are copied and the source has a settings date; otherwise they
    // get 2. The schedule gets 2 when it has no date and 4 when it has one. The card name, message
    // names and pattern names get fixed values.
    record[card::kRecordSettings] = copySetting && !zeroDate(card::dispid::UpDateSetting) ? 4 : 2;
    record[card::kRecordSchedule] = zeroDate(card::dispid::UpDateSchedule) ? 2 : 4;
    record[card::kRecordCardName] = 4;
    record[card::kRecordMessageNames] = 6;
    record[card::kRecordPatternNames] = 4;
    // The image is patched after all the reads and before any target is asked for. That way each
    // target gets the same patched file.
    patchImage(record);
    mlngWorkingBase_ = steps * 100;
    mlngWorkingLength_ = 0;
    msbWorkingProgress(0, "コピー元のカードデータの読み込み完了");
    // This is one last check that the source is still in place before targets are asked for. If it
    // went missing, nothing read from it is written anywhere.
    return !goneAtQuestion("カードのコピー中にエラーが発生しました。");
}

// The function returns true when the user stops with Cancel at the insert prompt or No at the
// "another card?" question. It returns false when a target ends with Finish. copyCards ignores the
// result.
bool frmCard::copyToTargets(int steps, bool copyProgram, long total) {
    for (;;) {
        if (forms::MsgBox("コピー先のカードを挿入してください。\r\nコピー先のデータはすべて置き換わります。",
                          forms::vbOKCancel | forms::vbInformation) != forms::vbOK)
            return true;
        // The gone flag belongs to the source card. Each new target starts with it cleared.
        crd_->setCardGone(false);  // another card is what is asked for now
        const Target t = static_cast<Target>(copyOneTarget(steps, copyProgram, total));
        if (t == Target::Again) continue;
        if (t == Target::Finish) return false;
        if (forms::MsgBox("書き込みを終了しました。\r\n続けて別のカードに書き込みますか？",
                          forms::vbYesNo | forms::vbQuestion) != forms::vbYes)
            return true;
    }
}

int frmCard::copyOneTarget(int steps, bool copyProgram, long total) {
    card::CardCtl& c = *crd_;
    // The write half starts where reading ended, at steps × 100.
    int step = steps;
    mlngWorkingBase_ = step * 100;
    mlngWorkingLength_ = 0;
    msbWorkingProgress(0, "コピー先カードのチェック中");
    bool formatted = false;
    // After a successful format the loop checks the card again. formatted allows one format per
    // target: if the card still reports kNotFormatted after that, it falls into the refusal branch
    // below.
    for (;;) {
        msbWorkingProgress(-1, {});  // a confirmed Cancel ends the copy here
        std::int32_t n = c.GetCardError();
        if (n == card::kCardOk) break;
        // With no card in the reader, the user is simply asked again to insert one.
        if (n == card::kNoCard) return static_cast<int>(Target::Again);
        // A card that still reads as not initialised after a good format cannot be used.
        if (isUnusableForCopy(n) || (n == card::kNotFormatted && formatted)) {
            msbShowCardError(n, "このカードにはコピー出来ません。", false);
            return static_cast<int>(Target::Again);
        }
        if (n == card::kNotFormatted) {
            formatted = true;
            n = c.Format();
            if (n == card::kCardOk) continue;
            msbShowCardError(n, "このカードにはコピー出来ません。", false);
            return static_cast<int>(Target::Again);
        }
        // Any other error ends the whole copy, not just this target.
        msbShowCardError(n, "コピー中にエラーが発生しました。", true);
        return static_cast<int>(Target::Finish);
    }
    // The card info is read again so that CardTime belongs to this target and not to the source.
    // If the source channels hold 30000 and 20000 (a total of 50000), a target with a CardTime of
    // 40000 gets message 121 and is refused.
    c.ReadCardInfo();
    if (c.getLong(card::dispid::CardTime) < total) {
        gfniMsgBox(121);
        return static_cast<int>(Target::Again);
    }
    msbWorkingProgress(0, "スケジュールデータの書き込み中");
    std::int32_t n = c.WriteCardData(cardData());
    // A target full to its last block has no room for the copies that a change of its data
    // needs. Its messages go anyway: they go first, and make the room.
    const bool full = n == card::kNoFreeBlock;
    if (full) {
        if (!eraseCopyTarget()) return static_cast<int>(Target::Finish);
        msbWorkingProgress(-1, "スケジュールデータの書き込み中");
        n = c.WriteCardData(cardData());
    }
    if (n != card::kCardOk) {
        msbShowCardError(n, "スケジュールデータの書き込み中にエラーが発生しました。", true);
        return static_cast<int>(Target::Finish);
    }
    // The erase runs once either way. A card that was full was already erased before the retry.
    // Otherwise the erase comes after the first successful data write.
    if (!full && !eraseCopyTarget()) return static_cast<int>(Target::Finish);
    // The data write counts as one step, then each channel counts as one more.
    ++step;
    mlngWorkingBase_ = step * 100;
    for (int ch = 1; ch <= 12; ++ch) {
        ++step;
        mlngWorkingLength_ = 0;
        // Only channels that have a work file are written. The erase above has already cleared the
        // rest.
        if (gfnfFileExists(waveFile(ch))) {
            msbWorkingProgress(0, channelLabel(ch) + "の書き込み中");
            n = c.WriteMessage(ch, waveFile(ch));
            if (n != card::kCardOk) {
                msbShowCardError(n, channelLabel(ch) + "の書き込み中にエラーが発生しました。", true);
                return static_cast<int>(Target::Finish);
            }
        }
        mlngWorkingBase_ = step * 100;
    }
    if (copyProgram) {
        const bool have = gfnfFileExists(programFile());
        msbWorkingProgress(-1, channelLabel(kChannelFirmware) + (have ? "の書き込み中" : "の消去中"));
        // An empty path is the same call eraseCopyTarget uses to clear a channel. It is used here
        // when the source had no firmware file.
        n = c.WriteMessage(kChannelFirmware, have ? programFile() : std::string());
        if (n != card::kCardOk) {
            msbShowCardError(n, text::toWide("24") + "ﾌｧｰﾑｳｪｱﾃﾞｰﾀ" + "の書き込み中にエラーが発生しました。", true);
            return static_cast<int>(Target::Finish);
        }
    }
    // The bar ends full, at steps × 200, whatever steps were skipped along the way.
    mlngWorkingBase_ = steps * 200;
    mlngWorkingLength_ = 0;
    msbWorkingProgress(0, "カードのコピー完了");
    return static_cast<int>(Target::Done);
}

// Every message and the firmware of the target go, also where the source has none.
bool frmCard::eraseCopyTarget() {
    msbWorkingProgress(-1, "メッセージの消去中");
    // This clears channels 1 to 12 and channel 24, and stops at the first one that fails.
    for (int ch : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 24}) {
        const std::int32_t n = crd_->WriteMessage(ch, {});
        if (n != card::kCardOk) {
            msbShowCardError(n, "メッセージの消去中にエラーが発生しました。", true);
            return false;
        }
    }
    return true;
}

// This runs after every copy, finished or not. It removes all the work files and then re-enables
// the controls with a fresh read of the card info.
void frmCard::copyFinish() {
    msbWorkingEnd({});
    gsbDeleteFile(cardData());
    for (int ch = 1; ch <= 12; ++ch) gsbDeleteFile(waveFile(ch));
    gsbDeleteFile(programFile());
    msbEnableControls(true, true);
}
