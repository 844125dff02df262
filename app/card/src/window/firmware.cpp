// The firmware box: a firmware S-record file for this model written into channel 24 of
// the card, or channel 24 erased.
#include <QWidget>

#include <filesystem>
#include <fstream>
#include <functional>

#include "card/window.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/strings.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "runtime/error.h"
#include "window_hooks.h"

namespace {

// This error is raised when the open dialog is cancelled. cmdWriteProgram_Click catches it and
// ends quietly, re-enabling the controls without reading the card info again.
constexpr long kCancelError = 32755;
const char* const kFirmwareFile = "KV-M58S.HEX";
const char* const kSubject = "ファームウェアデータ";
const char* const kInsertDisc = "RDX-700のCD-ROMをドライブに挿入してください。";

// A function-local static, so the hook exists before anything uses it. It stays empty until
// setDriveRootsForTesting sets it, and while it is empty the real mount table is read.
std::function<std::vector<std::string>()>& driveRoots() {
    static std::function<std::vector<std::string>()> f;
    return f;
}

// The mount points of the system, in the order it lists them.
std::vector<std::string> mountPoints() {
    if (driveRoots()) return driveRoots()();
    std::vector<std::string> out;
    std::ifstream mounts("/proc/mounts");
    std::string device, point, rest;
    while (mounts >> device >> point && std::getline(mounts, rest)) out.push_back(point);
    return out;
}

// The ASCII word of n hex pairs from `at` (0-based); "" when the line is too short.
std::string hexWord(const std::string& line, std::size_t at, int pairs) {
    // Each pair of hex digits becomes one character. std::stoi throws on digits that are not
    // hexadecimal, and the caller catches that.
    std::string word;
    for (int i = 0; i < pairs; ++i) {
        // The pair must lie wholly inside the line. Reading 7 pairs from column 16 needs a line at
        // least 30 characters long, or the result is "".
        if (at + 2 * static_cast<std::size_t>(i) + 2 > line.size()) return {};
        word += static_cast<char>(std::stoi(line.substr(at + 2 * static_cast<std::size_t>(i), 2), nullptr, 16));
    }
    return word;
}

bool addressIs(const std::string& line, const char* address) {
    // In an S2 record the address fills columns 4 to 9, so this compares its last five digits. The
    // data starts at column 10. Lines shorter than 10 never match.
    return line.size() >= 10 && line.compare(5, 5, address) == 0;
}

// The file's last write time, in local time. The trailing space lets the message append "Ver."
// directly after it.
std::string fileTime(const std::string& path) {
    const auto t = std::filesystem::last_write_time(path);
    const auto sys = std::chrono::file_clock::to_sys(t);
    const std::time_t tt = std::chrono::system_clock::to_time_t(sys);
    std::tm tm{};
    localtime_r(&tt, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y/%m/%d %H:%M:%S ", &tm);
    return buf;
}

}  // namespace

namespace card {
// Replaces the mount-point source with the given function. An empty function goes back to
// /proc/mounts.
void setDriveRootsForTesting(std::function<std::vector<std::string>()> roots) { driveRoots() = std::move(roots); }
}  // namespace card

// The file is accepted only if three things hold. Its first line starts with S. A record at
// address 10000 holds three version bytes, followed by a fixed seven-character word. A later
// record at 1FF00 begins with the model word that also names kFirmwareFile. A file that cannot be
// opened raises 53 with its path.
bool frmCard::mfnfCheckHexFile(const std::string& path, std::array<int, 3>& version) {
    std::ifstream in(path);
    if (!in) runtime::raiseWith(53, path);
    std::string line;
    const auto next = [&] {
        if (!std::getline(in, line)) return false;
        // A trailing carriage return is dropped, so files with CRLF line endings compare the same
        // as LF files.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        return true;
    };
    if (!next()) return false;
    if (line.empty() || line[0] != 'S') return false;
    bool found = addressIs(line, "10000");
    while (!found && next()) found = addressIs(line, "10000");
    if (!found) return false;
    try {
        // The three bytes at columns 10 to 15 become the version, for example "010203" gives 1, 2,
        // 3. A line too short for them, or digits that are not hexadecimal, throw, and the catch
        // below handles it.
        for (std::size_t i = 0; i < 3; ++i) version[i] = std::stoi(line.substr(10 + 2 * i, 2), nullptr, 16);
        if (hexWord(line, 16, 7) != "Veltron") {
            version = {0, 0, 0};
            return false;
        }
        // The 1FF00 record is only looked for after the 10000 record. A file that ends before it
        // is rejected.
        while (next()) {
            if (!addressIs(line, "1FF00")) continue;
            if (hexWord(line, 10, 7) != "KV-M58S") {
                version = {0, 0, 0};
                return false;
            }
            return true;
        }
    } catch (const std::exception&) {
        // This catches any standard exception, including std::stoi's invalid_argument and
        // out_of_range.
        version = {0, 0, 0};  // pairs that are not hexadecimal
    }
    return false;
}

std::string frmCard::msbFindFirmwareFile() {
    // Mount points are tried in order, each with three spellings of the path, because file systems
    // may be case-sensitive. The first file that exists wins.
    for (const std::string& root : mountPoints()) {
        for (const char* relative : {"Firmware/KV-M58S.HEX", "firmware/kv-m58s.hex", "FIRMWARE/KV-M58S.HEX"}) {
            const std::string candidate = gfnsAddBackslash(root) + relative;
            if (gfnfFileExists(candidate)) return candidate;
        }
    }
    return {};
}

void frmCard::cmdWriteProgram_Click() {
    msbEnableControls(false, false);
    card::CardCtl& c = *crd_;
    const std::string failure = std::string(kSubject) + "の書き込み中にエラーが発生しました。";
    try {
        if (!cardAsShown(failure)) return msbEnableControls(true, true);
        // need is the recording time that 65536 bytes take, as the control converts it. The
        // firmware's current time is added to what remains on the card, because the write replaces
        // it.
        const std::int32_t need = c.method(card::dispid::ByteToTime, {com::Variant::i4(65536)});
        if (c.getLong(card::dispid::CardRemain) + c.MessageTime(kChannelFirmware) < need) {
            forms::MsgBox(std::string("録音残時間が足りません。\r\n") + kSubject + "を書き込むには録音残時間が " +
                              gfnsMsecToStr(need, false) + " 必要です。",
                          forms::vbCritical);
            msbEnableControls(true, true);
            return;
        }
        std::string path;
        forms::FileDialogRequest request;
        request.kind = forms::FileDialogRequest::Open;
        request.initDir = gstrDataPath;
        // Page 20 looks for the file on mounted media first. A search that fails shows a
        // Retry/Cancel prompt. After five retries the sixth failed search opens a file dialog
        // limited to kFirmwareFile.
        if (mintFormNo_ == 20) {
            forms::MsgBox(kInsertDisc, forms::vbInformation);
            for (int retries = 0;; ++retries) {
                path = msbFindFirmwareFile();
                if (!path.empty()) break;
                if (retries >= 5) {
                    request.filter = std::string("KV-M58Sﾌｧｰﾑｳｪｱ ﾌｧｲﾙ(") + kFirmwareFile + ")|" + kFirmwareFile;
                    request.fileName = kFirmwareFile;
                    const auto chosen = forms::ShowOpen(request);
                    if (!chosen) runtime::raise(kCancelError);
                    path = *chosen;
                    break;
                }
                if (forms::MsgBox(std::string("ファームウェアファイル '") + kFirmwareFile + "' が見つかりません。\r\n" +
                                      kInsertDisc,
                                  forms::vbRetryCancel | forms::vbInformation) != forms::vbRetry) {
                    msbEnableControls(true, true);
                    return;
                }
                // The page is redrawn after the message box before the next search.
                repaint();
            }
        } else {
            request.filter = "KV-M58Sﾌｧｰﾑｳｪｱ ﾌｧｲﾙ(*.hex)|*.hex";
            const auto chosen = forms::ShowOpen(request);
            if (!chosen) runtime::raise(kCancelError);
            path = *chosen;
        }
        std::array<int, 3> version{};
        if (!mfnfCheckHexFile(path, version)) {
            forms::MsgBox(path + "\r\nはファイル形式が違います。", forms::vbCritical);
            msbEnableControls(true, true);
            return;
        }
        if (forms::MsgBox(path + "\r\nは 更新日時：" + fileTime(path) + "Ver." +
                              gfnsVersionToStr(version[0], version[1], version[2]) + " です。\r\n書き込みますか？",
                          forms::vbYesNo | forms::vbQuestion) != forms::vbYes) {
            msbEnableControls(true, true);
            return;
        }
        // The card is checked again because the user may have changed cards during the dialogs.
        if (!cardAsShown(failure)) return msbEnableControls(true, true);
        mlngWorkingBase_ = 0;
        msbWorkingStart(1, std::string(kSubject) + "の書き込み中");
        lockCancel();
        const std::int32_t n = c.WriteMessage(kChannelFirmware, path);
        if (n != card::kCardOk) {
            msbShowCardError(n, failure, true);
        } else {
            msbWorkingEnd(std::string(kSubject) + "の書き込みが終了しました。");
        }
        msbEnableControls(true, true);
    } catch (const runtime::Error& e) {
        // Any runtime error, the dialog cancel included, first takes down the working display.
        unloadWorking();
        if (e.number() == kCancelError) {
            msbEnableControls(true, false);
            return;
        }
        gsbErrorMsg(e, false);
        forms::MsgBox(std::string(kSubject) + "の書き込み中にエラーが発生しました。(" + std::to_string(e.number()) + ")",
                      forms::vbCritical);
        msbEnableControls(true, true);
    }
}

void frmCard::cmdEraseProgram_Click() {
    const std::string subject = gfnsGetChannelStr(kChannelFirmware, true);
    const std::string failure = subject + "の消去中にエラーが発生しました。";
    msbEnableControls(false, false);
    if (!cardAsShown(failure)) return msbEnableControls(true, true);
    // With no firmware on the card there is nothing to erase. The controls come back without
    // reading the card info again.
    if (crd_->MessageTime(kChannelFirmware) == 0) {
        forms::beep();
        return msbEnableControls(true, false);
    }
    // The card is checked only after a Yes, because of short-circuit evaluation. A failed check
    // skips the erase but still re-enables the controls below.
    if (forms::MsgBox(subject + "を消去しますか？\r\n", forms::vbYesNo | forms::vbQuestion) == forms::vbYes &&
        cardAsShown(failure)) {
        mlngWorkingBase_ = 0;
        msbWorkingStart(1, subject + "の消去中");
        lockCancel();
        const std::int32_t n = crd_->WriteMessage(kChannelFirmware, {});
        if (n != card::kCardOk) {
            msbShowCardError(n, failure, true);
        } else {
            msbWorkingEnd(subject + "の消去が終了しました。");
        }
    }
    msbEnableControls(true, true);
}
