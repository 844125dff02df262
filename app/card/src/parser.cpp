// A card's dump into the new document that the read flow has just created.
#include <fstream>
#include <iterator>

#include "card/card_data.h"
#include "core/database.h"
#include "core/document_check.h"
#include "core/errors.h"
#include "core/strings.h"
#include "core/upkeep.h"
#include "runtime/datetime.h"
#include "runtime/error.h"
#include "runtime/numeric.h"

namespace card {
namespace {

// Reads the whole file as raw bytes. A file that cannot be opened raises runtime error 53, and an
// empty file gives an empty vector.
std::vector<std::uint8_t> readAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) runtime::raise(53);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Writes each tblSetting row's fldValue from the card's setting block, in fldNo order, going by
// the row's fldAddress. An address from 0 to kSettingSize − 1 picks one byte, written as its
// decimal text: address "3" with block[3] = 7 gives "7". The cast cuts a fractional address down,
// so "3.9" also reads block[3].
void applySettings(dao::Database& db, const std::array<std::uint8_t, kSettingSize>& block) {
    for (auto rs = db.openRecordset("SELECT fldNo, fldAddress, fldValue FROM tblSetting ORDER BY fldNo"); !rs.eof();
         rs.moveNext()) {
        const int no = rs["fldNo"].toInt();
        const double address = runtime::val(rs["fldAddress"].toText());
        std::string value;
        // A negative address is accepted for setting 1 only. Its value is the code gfnsBytesToCode
        // builds from the block starting at offset 0. Any other setting with a negative address
        // stops the read.
        if (address < 0) {
            if (no != 1) throw ImageError("機能設定 " + std::to_string(no) + " のアドレスが正しくありません。");
            value = gfnsBytesToCode(block, 0);
        } else if (address < static_cast<double>(kSettingSize)) {
            value = std::to_string(block[static_cast<std::size_t>(address)]);
        } else {
            // An address at or past the end of the block stops the read with the same error,
            // instead of indexing outside the array.
            throw ImageError("機能設定 " + std::to_string(no) + " のアドレスが正しくありません。");
        }
        rs.edit();
        rs.set("fldValue", value);
        rs.update();
    }
}

// Steps are only appended: rows already in tblDayStep are kept, and a step the card repeats is
// inserted twice.
void applySteps(dao::Database& db, const std::vector<StepRow>& steps) {
    for (const StepRow& s : steps)
        db.execute("INSERT INTO tblDayStep (fldPatternNo, fldHour, fldMinute, fldMessage) VALUES (?1, ?2, ?3, ?4)",
                   {s.pattern, s.hour, s.minute, s.message});
}

// Special days go into tblYear with an empty comment. The fldDay = 0 row of tblSyukujitu always
// takes the card's two holiday flags. The holiday list is replaced only when the card carries one:
// every other row is deleted, and each card holiday is inserted with both flags at 255. Without a
// list, the document's holidays stay as they are.
void applyCalendar(dao::Database& db, const CardContents& c) {
    for (const core::SpecialDayRow& d : c.specialDays)
        db.execute("INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern, fldComment) VALUES (?1, ?2, ?3, ?4, '')",
                   {d.year, d.month, d.day, d.pattern});
    db.execute("UPDATE tblSyukujitu SET fldSyukujitu = ?1, fldMonday = ?2 WHERE fldDay = 0",
               {int{c.holidaySyukujitu}, int{c.holidayMonday}});
    if (!c.holidays) return;
    db.execute("DELETE FROM tblSyukujitu WHERE fldDay <> 0");
    for (const core::HolidayRow& h : *c.holidays)
        db.execute("INSERT INTO tblSyukujitu (fldMonth, fldDay, fldName, fldSyukujitu, fldMonday) "
                   "VALUES (?1, ?2, ?3, 255, 255)",
                   {h.month, h.day, h.name});
}

// The card name goes to the tblCardWrite row with block number 224. Channels 1 to 12 and patterns
// 1 to 20 take the card's name only when it is not empty, so an unnamed entry keeps the name the
// document already has.
void applyNames(dao::Database& db, const CardContents& c) {
    db.execute("UPDATE tblCardWrite SET fldComment = ?1 WHERE fldBlockNo = 224", {c.cardName});
    for (int ch = 1; ch <= 12; ++ch)
        if (const std::string& name = c.messageNames[static_cast<std::size_t>(ch - 1)]; !name.empty())
            db.execute("UPDATE tblMessage SET fldComment = ?1 WHERE fldCh = ?2", {name, ch});
    for (int no = 1; no <= 20; ++no)
        if (const std::string& name = c.patternNames[static_cast<std::size_t>(no - 1)]; !name.empty())
            db.execute("UPDATE tblDayPattern SET fldName = ?1 WHERE fldNo = ?2", {name, no});
}

}  // namespace

// Fills gdbWork from the card dump at sFileName and returns true only when every step has run. An
// ImageError (its text prefixed with the function name) or a runtime::Error is shown through
// gsbErrorMsg and gives false. Any other exception leaves the function. The progress callback may
// be empty and receives fixed values from 40 to 95.
bool mfnfReadCardData(const std::string& sFileName, const Progress& progress) {
    auto report = [&](int value) {
        if (progress) progress(value);
    };
    try {
        const std::vector<std::uint8_t> image = readAll(sFileName);
        report(40);
        // The decoder gets the current year along with the bytes.
        const CardContents c = decodeCardImage(image, runtime::today().year);
        // A dump without a setting block leaves tblSetting untouched.
        if (c.settingBlock) applySettings(gdbWork, *c.settingBlock);
        applySteps(gdbWork, c.steps);
        report(40);
        report(50);
        // Only channels 1 to 9 carry the answer-record flag, taken from ansRec[ch − 1].
        for (int ch = 1; ch <= 9; ++ch)
            gdbWork.execute("UPDATE tblMessage SET fldAnsRec = ?1 WHERE fldCh = ?2", {c.ansRec[static_cast<std::size_t>(ch - 1)], ch});
        report(55);
        if (c.calendarPresent) {
            applyCalendar(gdbWork, c);
            // 65 + 3 × 9 reports 92.
            report(65 + 3 * 9);
        }
        // A card from a foreign or damaged device may hold values no window of ours writes
        // (a holiday pattern of 50, a step at 25:00): a document made of them would be
        // refused when it is next opened, so the read refuses them now.
        if (const std::string fault = core::documentFault(gdbWork); !fault.empty()) throw ImageError(fault);
        // The upkeep calls come after the fault check, so they run only on a document that passed
        // it. The names are written after them.
        gsbSetMessageUse();
        gsbSetPatternError();
        report(95);
        applyNames(gdbWork, c);
        report(95);
        gsbCheckSyukujitu();
        report(95);
        return true;
    } catch (const ImageError& e) {
        gsbErrorMsg(std::string("mfnfReadCardData: ") + e.what(), false);
    } catch (const runtime::Error& e) {
        gsbErrorMsg(e, false);
    }
    return false;
}

}  // namespace card
