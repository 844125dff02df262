/*
 * Checks at start that the data folder holds a usable Master.dat with enough free disk space, and
 * keeps a one-user claim in Master.dat's option table. mfnfCheckEnvironment runs checkStages.
 * Before each stage, checkStages sets the message the user will see, so whichever stage raises
 * leaves its own message behind. failStage stores a detail for the log and raises the check's own
 * error number. Any failure closes the recordset and gdbWork, shows that message and ends the
 * program. mfnfUserLock reads or writes the row naming the user who holds the program.
 */
#include "shell/startup.h"

#include <filesystem>
#include <functional>
#include <iomanip>
#include <sstream>

#include "core/database.h"
#include "core/drive_info.h"
#include "core/errors.h"
#include "core/files.h"
#include "core/globals.h"
#include "dao/database.h"
#include "forms/fatal.h"
#include "forms/msgbox.h"
#include "runtime/error.h"

namespace shell {

namespace {

// A function-local static, so the hook exists on first use whatever the order of static
// initialisation; it stays empty until a test sets it.
std::function<double()>& freeSpaceHook() {
    static std::function<double()> hook;
    return hook;
}

// A set hook replaces the drive query entirely; either way the result is in bytes.
double freeBytes() {
    if (freeSpaceHook()) return freeSpaceHook()();
    clsDrive drive;
    drive.setDrive(gstrDataPath);
    return drive.FreeSpace();
}

}  // namespace

// Passing an empty function brings back the real drive query.
void setFreeSpaceForTesting(std::function<double()> bytes) { freeSpaceHook() = std::move(bytes); }

}  // namespace shell

namespace {

// mfnfCheckEnvironment recognises this number and shows only the stage's message, with no separate
// error report.
constexpr long kCheckFailed = runtime::err::Cancel;  // the check's own error, 32755

std::string masterPath() { return gstrDataPath + std::string(kMasterDat); }

std::string numberText(double value) {
    std::ostringstream out;
    out << std::setprecision(15) << value;
    return out.str();
}

// The detail is stored before raising, so the catch in mfnfCheckEnvironment can log it.
[[noreturn]] void failStage(std::string& detail, std::string text) {
    detail = std::move(text);
    runtime::raise(kCheckFailed);
}

// Finds an option row; its value, or nothing when the row is missing.
bool findOption(dao::Recordset& rs, std::string_view key, std::string& value) {
    rs.findFirst("fldOptionItem = '" + std::string(key) + "'");
    if (rs.noMatch()) return false;
    value = rs["fldOptionValue"].toText();
    return true;
}

// On failure, message holds the failed stage's text; on success, detail ends empty. rs belongs to
// the caller so it can close it on either path.
void checkStages(std::string& message, std::string& detail, dao::Recordset& rs) {
    const std::string master(kMasterDat);
    message = shell::kMsgFileMissing;
    if (!gfnfFileExists(masterPath())) failStage(detail, "’Master.dat’ファイルがない");

    message = shell::kMsgLowSpace;
    // Example: 5,242,880 free bytes / 1048576 = 5.0, which is not above 5, so the check fails; the
    // negated test also fails on NaN.
    const double mbytes = shell::freeBytes() / 1048576.0;
    if (!(mbytes > 5)) failStage(detail, "空き容量が少ない " + numberText(mbytes) + " Mbyte");

    message = shell::kMsgMasterBroken;
    // Errors raised by the open or the query carry the database's own numbers, not kCheckFailed,
    // so they reach the listed or default cases below.
    gdbWork = dao::Database::open(masterPath());
    rs = gdbWork.openRecordset("SELECT * FROM tblOption");

    std::string value;
    message = shell::kMsgMasterContent;
    if (!findOption(rs, kOptSoftName, value)) failStage(detail, master + "のソフト名の項目がない");
    if (value != kAppTitle) failStage(detail, master + "のソフト名エラー " + value);

    message = shell::kMsgMasterVersion;
    if (!findOption(rs, kOptVersion, value)) failStage(detail, master + "のファイルバージョンの項目がない");
    if (value != kAppVersion) failStage(detail, master + "のファイルバージョンエラー " + value);
    if (!findOption(rs, kOptMode, value)) failStage(detail, master + "の動作モードの項目がない");
    gfBrandMode = vbBool(value == kBrandModeValue);

    // Every table a new document copies must be there, or the first new document would
    // end the program.
    message = shell::kMsgMasterBroken;
    for (std::string_view table : {kTblDayPattern, kTblDayStep, kTblYear, kTblBase, kTblSyukujitu, kTblSetting,
                                   kTblMessage, kTblCardWrite}) {
        // Set before each open, so a table that fails to open is named in the log.
        detail = std::string(table) + "エラー";
        gdbWork.openRecordset("SELECT * FROM " + std::string(table)).close();
    }
    detail.clear();
}

}  // namespace

void mfnfCheckEnvironment() {
    std::string message;
    std::string detail;
    dao::Recordset rs;
    try {
        checkStages(message, detail, rs);
        rs.close();
        gsbCloseDatabase(gdbWork);
        return;
    } catch (const runtime::Error& e) {
        rs.close();
        gsbCloseDatabase(gdbWork);
        // The log line is written only in log mode, and only when a stage left a detail.
        if (gintLogMode && !detail.empty()) gsbDebugMsg("エラー！\r\n" + detail);
        // The three listed numbers are reported with false, any other error with true, and the
        // check's own failure with no report at all.
        switch (e.number()) {
        case 3051:
        case 3078:
        case 3343: gsbErrorMsg(e, false); break;
        case kCheckFailed: break;
        default: gsbErrorMsg(e, true);
        }
    }
    forms::MsgBox(message, forms::vbExclamation);
    forms::endProgram();
}

// Returns whether start-up may go on; with fStart false it releases the claim instead. meOut, when
// given, receives the user name.
bool mfnfUserLock(bool fStart, std::string* meOut) {
    const bool leftOver = gfnfFileExists(gstrDataPath + std::string(kRegistDat));
    const std::string me = gfnvGetUserName();
    if (meOut) *meOut = me;
    // A missing or unreadable Master.dat is the environment check's to report, with the
    // message that tells the user to reinstall.
    if (!gfnfFileExists(masterPath())) return true;
    dao::Database db;
    dao::Recordset rs;
    try {
        db = dao::Database::open(masterPath());
        rs = db.openRecordset("SELECT * FROM tblOption");
    } catch (const runtime::Error&) {
        // Any failure to open the file or the table lets start-up go on; reporting it is left to
        // the environment check.
        return true;
    }
    try {
        rs.findFirst("fldOptionItem = '" + std::string(kOptUser) + "'");
        // A missing row is created empty, then found again so the recordset stands on it before it
        // is read.
        if (rs.noMatch()) {
            rs.addNew();
            rs.set("fldOptionItem", std::string(kOptUser));
            rs.set("fldOptionValue", std::string());
            rs.update();
            rs.findFirst("fldOptionItem = '" + std::string(kOptUser) + "'");
        }
        const std::string holder = rs["fldOptionValue"].toText();
        auto write = [&](const std::string& name) {
            rs.edit();
            rs.set("fldOptionValue", name);
            rs.update();
        };
        bool result = true;
        if (fStart) {
            // With kRegistDat present, any holder other than me asks, an empty one included;
            // without it, an empty holder or me goes ahead. Example: leftover file and empty
            // holder asks, showing "(不明なユーザー)".
            const bool ask = leftOver ? holder != me : !(holder == me || holder.empty());
            if (ask) {
                const std::string shown = holder.empty() ? "(不明なユーザー)" : holder;
                const int answer = forms::MsgBox(
                    "このアプリケーションは '" + shown + "' さんが使用しています。\r\n"
                        "このアプリケーションを同時に使用すると、正常に動作しない可能性があります。\r\n起動しますか？",
                    forms::vbYesNo | forms::vbDefaultButton2 | forms::vbExclamation);
                // The second button is the default, so Enter answers No and start-up stops.
                result = answer == forms::vbYes;
            }
            // The row already naming me is left as it is: rewriting it would only cost
            // every start a disk sync.
            if (result && holder != me) write(me);
        } else if (holder == me) {
            // On exit only a row naming this user is cleared; another user's claim is left in
            // place.
            write("");
        }
        rs.close();
        db.close();
        return result;
    } catch (const runtime::Error& e) {
        rs.close();
        db.close();
        // Any error while reading or writing the claim stops start-up.
        gsbErrorMsg(e, true);
        return false;
    }
}
