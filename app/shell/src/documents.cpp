// The document operations of the main window: its name, a new document from Master.dat,
// opening a kvp file, saving, the save prompt and the restore offer.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <sstream>
#include <vector>

#include <QDir>
#include <QLabel>

#include "core/database.h"
#include "core/document_file.h"
#include "core/errors.h"
#include "core/file_header.h"
#include "core/files.h"
#include "core/globals.h"
#include "core/new_file.h"
#include "core/strings.h"
#include "core/upkeep.h"
#include "dao/database.h"
#include "dao/files.h"
#include "forms/msgbox.h"
#include "forms/services.h"
#include "kept_for_owner.h"
#include "runtime/datetime.h"
#include "runtime/error.h"
#include "shell/main_window.h"
#include "shell/startup.h"

namespace fs = std::filesystem;

namespace {

using core::raiseFileError;

constexpr std::string_view kNameNew = "新規";
constexpr std::string_view kNameRestored = "復元されたファイル";
constexpr std::string_view kNameCard = "カードデータ";
// The name a work database that could not be restored is kept under, with the time it was.
constexpr std::string_view kNameNotRestored = "復元できなかったファイル";
constexpr const char* kFilter = "KV-M58Sﾌｧｲﾙ(*.kvp)|*.kvp";

std::string dataFile(std::string_view name) { return gstrDataPath + std::string(name); }

// The file's bytes.
std::string readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) runtime::raise(runtime::err::DeviceIo);
    std::string bytes;
    std::vector<char> chunk(std::size_t{1} << 16);
    while (in.read(chunk.data(), static_cast<std::streamsize>(chunk.size())).gcount() > 0)
        bytes.append(chunk.data(), static_cast<std::size_t>(in.gcount()));
    if (in.bad()) runtime::raise(runtime::err::DeviceIo);
    return bytes;
}

// A scratch name beside the target, with the target's extension, so that the file code
// stamped on it is the target's.
// The mode a saved document takes: that of the file it replaces (its group too), so a save
// keeps who may read it, or nothing for a new file, which takes the default. A target the
// user may not write is refused, as a read-only file is, even where the user could rename
// over it.
std::optional<mode_t> modeForTarget(const std::string& target) {
    struct stat st {};
    if (::stat(target.c_str(), &st) != 0) {
        if (errno == ENOENT) return std::nullopt;
        raiseFileError(errno);
    }
    if (!S_ISREG(st.st_mode)) runtime::raise(runtime::err::PathFileAccess);
    const bool readOnly = (st.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) == 0;
    if (readOnly || ::access(target.c_str(), W_OK) != 0) runtime::raise(runtime::err::PathFileAccess);
    return st.st_mode & 07777;
}

std::string scratchBeside(const std::string& target) {
    const fs::path p(target);
    static int counter = 0;
    return (p.parent_path() / (".~" + std::to_string(::getpid()) + "-" + std::to_string(++counter) + "-" +
                               p.filename().string()))
        .string();
}

// The document file at target: the header, then the database's bytes. Written beside the
// target, stamped, flushed and then renamed over it, so a failure at any point leaves the
// previous file whole.
void writeDocumentFile(const std::string& database, const std::string& target) {
    const std::optional<mode_t> mode = modeForTarget(target);
    const std::string scratch = scratchBeside(target);
    try {
        std::ostringstream header;
        gsbWriteFileHeader(header);
        core::NewFile out(scratch);
        out.write(header.str());
        out.write(std::string(kHeaderSize - kHeaderWrittenBytes, '\0'));
        out.write(readAll(database));
        out.close();
        gsbSetFileCode(scratch);
        if (mode) dao::keepAccessOf(target, scratch);
        // Saved is told only once the new file and its name are on the disk: a power cut
        // after that brings back neither the previous file nor, for a new name, nothing.
        dao::syncFile(scratch);
        dao::replaceFile(scratch, target);
    } catch (...) {
        std::error_code ec;
        fs::remove(scratch, ec);
        throw;
    }
}

constexpr const char* kMsgNotInTheFolder =
    "このアプリケーションのフォルダには保存できません。\r別の場所を選んでください。";

constexpr int kCodeNoDatabase = 101;

// Why a save failed, in the user's words, for the errors a save expects ("" for any
// other error, which is a fault of the program).
std::string saveErrorCause(long n) {
    switch (n) {
    case 52: case 20477: return "ファイル名が正しくありません。";
    case 53: return "ファイルが見つかりません。";
    case 54: return "ファイルモードが正しくありません。";
    case 55: return "ファイルは既に開かれています。";
    case 57: return "デバイスの入出力エラーが発生しました。";
    case runtime::err::DiskFull:
    case runtime::err::EngineDiskFull: return "ディスクの空き容量が不足しています。";
    case 68: return "デバイスが使用できません。";
    case 70: return "書き込みが許可されていません。読み取り専用の場所の可能性があります。";
    case 71: return "ディスクの準備ができていません。";
    case 75: return "ファイルにアクセスできません。読み取り専用のファイルの可能性があります。";
    case 76: return "パスが見つかりません。";
    case 31036: return "ファイルを作成できませんでした。";
    // The work database could not be written before the copy.
    case runtime::err::EngineDiskError: return "ディスクへの書き込みでエラーが発生しました。";
    default: return {};
    }
}

bool present(const std::string& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
}

// A free name in the program folder for a work database that could not be restored,
// saying so and when.
std::string keptName() {
    const runtime::DateTime t = runtime::now();
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "%04d%02d%02d_%02d%02d%02d", t.year, t.month, t.day, t.hour, t.minute, t.second);
    const std::string base = dataFile(kNameNotRestored) + "_" + stamp;
    std::string name = base + ".dat";
    for (int n = 2; present(name); ++n) name = base + "_" + std::to_string(n) + ".dat";
    return name;
}

// Moves a work database that could not be restored out of the way of the next document,
// which would delete it, and of the next start, which would offer it again, together with
// the journal that belongs to it. Returns where the file now is: where it was, when the
// folder refuses the move (and with it any deletion).
std::string keepAside(const std::string& regist) {
    const std::string kept = keptName();
    return shell::moveWithJournal(regist, kept) ? kept : regist;
}

// Whether this user may open the file to read and write it; a file of another user, or
// one made read-only, is refused by its mode, not by its content.
bool mayOpen(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    return errno != EACCES && errno != EPERM && errno != EROFS;
}

// Whether a work database left by a crash holds what the windows rely on, as a document
// file must: one that lacks a table or holds what no window writes (a power cut can leave
// either) would end the program on the first page that reads it, at every start.
bool takenAsDocument(const std::string& regist) {
    const core::DocumentRefusal refusal = core::checkDocumentDatabase(regist);
    if (refusal.code != 0 && gintLogMode) gsbDebugMsg("ファイルオープンエラー！\r\n" + refusal.detail);
    return refusal.code == 0;
}

}  // namespace

void frmMain::msbSetFileName(const std::string& sFileName) {
    std::string caption;
    std::string tip;
    if (sFileName == kNameNew || sFileName == kNameRestored) {
        caption = sFileName;
    } else {
        const std::string base = gfnsGetBaseName(sFileName);
        caption = base.empty() ? sFileName : base;
        tip = sFileName;
    }
    lblFileName_->setText(QString::fromStdString(caption));
    lblFileName_->setToolTip(QString::fromStdString(tip));
    const std::string title(kAppTitle);
    setWindowTitle(QString::fromStdString(sFileName.empty() ? title : title + " - " + caption));
    std::error_code ec;
    fs::current_path(gfnsGetFolder(sFileName, true), ec);
    fileName_ = sFileName;
}

std::string frmMain::shownFileName() const { return lblFileName_->text().toStdString(); }

void frmMain::msbSetBusy(bool fEnable) {
    setEnabled(false);
    if (!fEnable) forms::setScreenPointer(forms::vbHourglass);
    picWizard_->setEnabled(fEnable);
    if (fEnable) forms::setScreenPointer(forms::vbDefault);
    setEnabled(fEnable);
    forms::doEvents();
}

bool frmMain::mfnfMakeNewFile() {
    msbSetBusy(false);
    try {
        gsbCloseDatabase(gdbWork);
        createDocumentFromMaster(dataFile(kRegistDat));
    } catch (...) {
        gsbErrorMsg("", true);
        return false;
    }
    msbSetFileName(std::string(kNameNew));
    gfChanged = vbFalse;
    return true;
}

bool frmMain::mfnfFileNew() {
    msbSetBusy(false);
    bool result = mfnfFileChangeSave();
    if (result && !mfnfMakeNewFile()) gsbErrorMsg("新規作成に失敗（mnuFileNew_Click）", true);
    msbSetBusy(true);
    return result;
}

bool frmMain::mfnfFileOpen() {
    msbSetBusy(false);
    bool result = false;
    try {
        if (mfnfFileChangeSave()) {
            forms::FileDialogRequest request;
            request.kind = forms::FileDialogRequest::Open;
            request.initDir = gfnsGetFolder(fileName_, true);
            request.filter = kFilter;
            request.fileMustExist = true;
            const auto path = forms::ShowOpen(request);
            if (!path) runtime::raise(runtime::err::Cancel);
            result = mfnfLoadFile(*path);
            if (result) gsbCheckSyukujitu();
        }
    } catch (const runtime::Error& e) {
        if (e.number() != runtime::err::Cancel) gsbErrorMsg(e, false);
        result = false;
    }
    msbSetBusy(true);
    return result;
}

bool frmMain::mfnfLoadFile(const std::string& sPath) {
    msbSetBusy(false);
    std::string detail;
    int code = 0;
    const std::string staging = dataFile(kTempDbDat);
    try {
        code = gfnfCheckDataFile(sPath);
        if (code != 0) runtime::raise(runtime::err::Cancel);
        const std::string extension = gfnsGetExtension(sPath);
        if (extension != "kvp") {
            detail = "無効なファイル 拡張子が不正 (" + extension + ")";
            code = 12;
            runtime::raise(runtime::err::Cancel);
        }
        if (const core::DocumentRefusal refusal = core::stageDocumentFile(sPath, staging); refusal.code != 0) {
            detail = refusal.detail;
            code = refusal.code;
            runtime::raise(runtime::err::Cancel);
        }
        // The new work database is on the disk before it takes the old one's name, so a
        // power cut leaves the one or the other whole.
        dao::syncFile(staging);
        gsbCloseDatabase(gdbWork);
        try {
            dao::replaceDatabase(staging, dataFile(kRegistDat));
        } catch (const runtime::Error&) {
            // Moved, but the folder could not be flushed: a power cut may bring back the old
            // work database, which is whole. The document is open all the same.
            if (present(staging)) throw;
        }
        msbSetFileName(sPath);
        gfChanged = vbFalse;
        return true;
    } catch (const runtime::Error& e) {
        switch (e.number()) {
        case 9: detail = "ファイルサイズエラー：" + e.description(); code = 104; break;
        case 57: detail = "ファイル読取エラー：" + e.description(); code = 106; break;
        // The staging copy could not be written (full disk, a folder that cannot be written).
        case runtime::err::DiskFull:
        case runtime::err::PermissionDenied:
        case runtime::err::PathFileAccess:
        case runtime::err::PathNotFound: detail = "ファイルエラー：" + e.description(); code = 103; break;
        case 3031: detail = "データベースエラー：" + e.description(); code = 102; break;
        case 3343: detail = "データベースエラー：" + e.description(); code = kCodeNoDatabase; break;
        case 31037: detail = "データベースオープンエラー：" + e.description(); code = 105; break;
        case runtime::err::Cancel: break;
        default: gsbErrorMsg(e, true); return false;
        }
    }
    try {
        dao::deleteFile(staging);
    } catch (const runtime::Error&) {
    }
    if (gintLogMode && !detail.empty()) gsbDebugMsg("ファイルオープンエラー！\r\n" + detail);
    const std::string quoted = "'" + sPath + "'\r\n";
    if (code == 13) {
        forms::MsgBox(quoted + "はファイルのバージョンが違います。", forms::vbCritical);
    } else {
        forms::MsgBox(quoted + "はファイル形式を認識できませんでした。(" + std::to_string(code) +
                          ")\r\nファイルが読取専用、又は壊れている可能性があります。",
                      forms::vbCritical);
    }
    return false;
}

void frmMain::mfnfWriteFile(const std::string& sPath) {
    msbSetBusy(false);
    const std::string regist = dataFile(kRegistDat);
    gsbCloseDatabase(gdbWork);
    {
        dao::Database db = dao::Database::open(regist);
        db.execute("DELETE FROM tblYear WHERE fldYear < " + std::to_string(runtime::now().year));
        db.close();
    }
    // A failed compaction (it reports itself) leaves the database whole, only larger:
    // that is saved then, rather than nothing.
    gsbCompactDatabase(regist);
    writeDocumentFile(regist, sPath);
    msbSetFileName(sPath);
    gfChanged = vbFalse;
}

// A folder another copy took holds nothing of this one's any more: the document is written
// from what this copy's connection sees (its work database as it left it, even where the
// other copy deleted or replaced the file since), to a file outside the folder.
bool frmMain::keepEditAwayFromFolder() {
    forms::FileDialogRequest request;
    request.kind = forms::FileDialogRequest::Save;
    request.initDir = QDir::homePath().toStdString();
    request.fileName = fileName_.empty() || fileName_ == kNameNew || fileName_ == kNameRestored || fileName_ == kNameCard
                           ? std::string(kNameNew)
                           : gfnsGetBaseName(fileName_);
    request.filter = kFilter;
    request.overwritePrompt = true;
    request.defaultExt = "kvp";
    const auto chosen = forms::ShowSave(request);
    if (!chosen) return false;
    std::string path = *chosen;
    if (gfnsGetExtension(path) != "kvp") path += ".kvp";
    if (instance_->inFolder(path)) {
        forms::MsgBox(kMsgNotInTheFolder, forms::vbExclamation);
        return false;
    }
    const std::string copy = scratchBeside(path) + ".dat";
    try {
        if (gdbWork.isOpen()) {
            gdbWork.copyTo(copy);
        } else {
            dao::compactDatabase(dataFile(kRegistDat), copy);
        }
        writeDocumentFile(copy, path);
    } catch (const runtime::Error& e) {
        std::error_code ec;
        fs::remove(copy, ec);
        const std::string cause = saveErrorCause(e.number());
        forms::MsgBox("'" + path + "'\r\nに保存できませんでした。\r\n" + (cause.empty() ? e.what() : cause),
                      forms::vbExclamation);
        return false;
    }
    std::error_code ec;
    fs::remove(copy, ec);
    return true;
}

bool frmMain::pfnfFileSave(const std::string& sFileName) {
    msbSetBusy(false);
    std::string path = sFileName.empty() ? fileName_ : sFileName;
    bool result = false;
    // The write closes the document's connection; a failed save leaves it as it found it.
    const bool wasOpen = gdbWork.isOpen();
    try {
        if (gfnsGetExtension(path) == "crd" || !gfnfFileExists(path)) {
            forms::FileDialogRequest request;
            request.kind = forms::FileDialogRequest::Save;
            request.initDir = gfnsGetFolder(fileName_, true);
            const std::string caption = lblFileName_->text().toStdString();
            request.fileName = caption == "." ? "..kvp" : caption;
            request.filter = kFilter;
            request.overwritePrompt = true;
            request.defaultExt = "kvp";  // so the overwrite question sees the final name
            const auto chosen = forms::ShowSave(request);
            if (!chosen) runtime::raise(runtime::err::Cancel);
            path = *chosen;
            if (gfnsGetExtension(path) != "kvp") path += ".kvp";
        }
        if (gfniLenB(path) > 255) runtime::raise(runtime::err::BadFileName);
        mfnfWriteFile(path);
        result = true;
    } catch (const runtime::Error& e) {
        if (const std::string cause = saveErrorCause(e.number()); !cause.empty()) {
            forms::MsgBox("'" + path + "'\r\nに保存できませんでした。\r\n" + cause, forms::vbExclamation);
        } else if (e.number() != runtime::err::Cancel) {
            gsbErrorMsg(e, true);
        }
        std::error_code ec;
        if (!path.empty() && fs::is_regular_file(path, ec) && fs::file_size(path, ec) == 0) fs::remove(path, ec);
        if (wasOpen && !gdbWork.isOpen()) gsbOpenDatabase(gdbWork, dataFile(kRegistDat));
    }
    msbSetBusy(true);
    return result;
}

bool frmMain::mfnfFileChangeSave() {
    if (!gfChanged) return true;
    std::string text;
    int icon = forms::vbQuestion;
    if (fileName_ == kNameRestored) {
        text = "復元されたファイルです。保存しますか？\r保存しないと復元されたファイルは破棄されます。";
        icon = forms::vbExclamation;
    } else if (fileName_ == kNameCard) {
        text = "カードから読み込んだファイルです。保存しますか？";
        icon = forms::vbExclamation;
    } else {
        text = "'" + lblFileName_->text().toStdString() + "'\rは変更されています。\r保存しますか？";
    }
    bool result = false;
    switch (forms::MsgBox(text, forms::vbYesNoCancel | icon)) {
    case forms::vbYes: result = pfnfFileSave(std::string(kNameNew)); break;
    case forms::vbNo: result = true; break;
    default: result = false;
    }
    if (result) gfChanged = vbFalse;
    return result;
}

bool frmMain::mfnfRestoreFile() {
    const std::string regist = dataFile(kRegistDat);
    shell::takeBackKeptWork(regist);
    if (!gfnfFileExists(regist)) return false;
    const int answer = forms::MsgBox(
        "前回正常に終了していない可能性があります。\r壊れたファイルを復元しますか？\r復元しても正常に復元されない場合があります。",
        forms::vbYesNo | forms::vbExclamation);
    if (answer != forms::vbYes) {
        // Refused, it goes now: no other copy can have it open while this one holds the
        // folder, and a later crash would offer it again. One this user may not open is
        // not this user's to discard.
        if (mayOpen(regist)) gsbDeleteFile(regist);
        else shell::keepForOwner(regist);
        return false;
    }
    if (gfnfCheckDatabase(regist) && takenAsDocument(regist)) {
        msbSetFileName(std::string(kNameRestored));
        gfChanged = vbTrue;
        return true;
    }
    // The file holds the user's last edits, and may be all there is of them: it is kept.
    // One this user may not open is not damaged: it is kept for its owner's next start.
    const std::string keptAs = mayOpen(regist) ? keepAside(regist) : shell::keepForOwner(regist);
    forms::MsgBox("壊れたファイルは復元できませんでした。\rファイルは次の名前で残しました。\r'" + keptAs + "'",
                  forms::vbCritical);
    return false;
}
