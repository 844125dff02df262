// The document's tables as plain rows, for the image encoder.
#include <algorithm>
#include <climits>

#include "card/card_data.h"
#include "core/calendar.h"
#include "core/database.h"
#include "core/schedule.h"
#include "runtime/numeric.h"

namespace card {
namespace {

// Runs sql and turns each row into a Row with read, keeping the order the query gives. A query
// with no rows gives an empty vector.
template <class Row, class Read>
std::vector<Row> rows(dao::Database& db, std::string_view sql, Read read) {
    std::vector<Row> out;
    for (auto rs = db.openRecordset(sql); !rs.eof(); rs.moveNext()) out.push_back(read(rs));
    return out;
}

// The byte index a setting names, held within int so that an absurd one stays out of
// range on its own side rather than wrapping.
int address(const std::string& text) {
    // For "1e12", val gives 1e12, which is clamped to INT_MAX. The setting then lies past any
    // block end, instead of the cast turning it into an unpredictable index.
    return static_cast<int>(std::clamp(runtime::val(text), double(INT_MIN), double(INT_MAX)));
}

}  // namespace

// Reads the six tables the encoder uses, each sorted by its key so the rows come out in a fixed
// order. tblSyukujitu is read without a filter, so a row with fldDay 0 is included alongside the
// holidays.
DocumentSnapshot loadSnapshot(dao::Database& db) {
    DocumentSnapshot doc;
    doc.settings = rows<SettingRow>(db, "SELECT fldNo, fldAddress, fldValue FROM tblSetting ORDER BY fldNo",
                                    [](dao::Recordset& r) {
                                        return SettingRow{r["fldNo"].toInt(), address(r["fldAddress"].toText()),
                                                          r["fldValue"].toText()};
                                    });
    doc.steps = rows<StepRow>(db,
                              "SELECT fldPatternNo, fldHour, fldMinute, fldMessage FROM tblDayStep "
                              "ORDER BY fldPatternNo, fldHour, fldMinute",
                              [](dao::Recordset& r) {
                                  return StepRow{r["fldPatternNo"].toInt(), r["fldHour"].toInt(), r["fldMinute"].toInt(),
                                                 r["fldMessage"].toInt()};
                              });
    doc.messages = rows<MessageRow>(db, "SELECT fldCh, fldComment, fldAnsRec FROM tblMessage ORDER BY fldCh",
                                    [](dao::Recordset& r) {
                                        return MessageRow{r["fldCh"].toInt(), r["fldComment"].toText(), r["fldAnsRec"].toBool()};
                                    });
    doc.patterns = rows<PatternRow>(db, "SELECT fldNo, fldName FROM tblDayPattern ORDER BY fldNo", [](dao::Recordset& r) {
        return PatternRow{r["fldNo"].toInt(), r["fldName"].toText()};
    });
    doc.holidays = rows<core::HolidayRow>(
        db, "SELECT fldMonth, fldDay, fldName, fldSyukujitu, fldMonday FROM tblSyukujitu ORDER BY fldMonth, fldDay",
        [](dao::Recordset& r) {
            return core::HolidayRow{r["fldMonth"].toInt(), r["fldDay"].toInt(), r["fldName"].toText(),
                                    r["fldSyukujitu"].toInt(), r["fldMonday"].toInt()};
        });
    doc.cardWrite = rows<CardWriteRow>(
        db, "SELECT fldBlockNo, fldWriteMode, fldWriteData, fldComment FROM tblCardWrite ORDER BY fldBlockNo",
        [](dao::Recordset& r) {
            return CardWriteRow{r["fldBlockNo"].toInt(), r["fldWriteMode"].toInt(), r["fldWriteData"].toText(),
                                r["fldComment"].toText()};
        });
    return doc;
}

CardCalendar loadCardCalendar(int firstYear, const std::function<void()>& perYear) {
    // The schedule tables stay open for the whole read, and the destructor closes them even when
    // gsbGetScheduleData throws.
    struct Tables {
        Tables() { gsbOpenScheduleTables(true); }
        ~Tables() { gsbOpenScheduleTables(false); }
    } open;
    CardCalendar calendar{firstYear, {}};
    core::DayBytes days;
    core::DayNames names;
    // Days past the last year the calendar can hold get no byte: the encoder leaves them
    // marked as days without data, as it does the days after the tenth year.
    const int last = core::lastScheduleYear(firstYear);
    // Walks ten years from firstYear and appends each month's day bytes in order. Years past last
    // add no bytes but still call perYear, so a set perYear always runs ten times. If last is
    // firstYear + 7, dayBytes holds the bytes of 96 months.
    for (int y = firstYear; y <= firstYear + 9; ++y) {
        for (int m = 1; m <= 12 && y <= last; ++m) {
            // days and names are reused for every month. Only the day values are kept.
            gsbGetScheduleData(y, m, days, names);
            calendar.dayBytes.insert(calendar.dayBytes.end(), days.values().begin(), days.values().end());
        }
        if (perYear) perYear();
    }
    return calendar;
}

}  // namespace card
