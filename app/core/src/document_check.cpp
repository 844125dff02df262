#include "core/document_check.h"

#include <algorithm>
#include <bitset>
#include <cctype>
#include <map>
#include <set>
#include <string_view>

#include "core/document_names.h"
#include "core/globals.h"
#include "dao/value.h"
#include "runtime/error.h"

namespace core {
namespace {

constexpr long kDamagedDatabase = 3049;

// What checking one document may cost. No text of a document comes near the longest value
// (names and comments, a wave file's path); the steps are many times what the check of
// the largest document the pages can make takes; the file's size bounds the engine's check
// of every page, which the steps do not count (it is one step).
constexpr dao::Budget kDocumentBudget{
    .longestValue = 1 << 20, .steps = 20'000'000, .largestFile = kLargestDocumentBytes};

// The number fields of a document (the 16-bit integers and yes/no fields).
struct Field {
    std::string_view table;
    std::string_view name;
};

constexpr Field kNumberFields[] = {
    {kTblMessage, "fldCh"},         {kTblMessage, "fldUse"},          {kTblMessage, "fldAnsRec"},
    {kTblDayPattern, "fldNo"},      {kTblDayPattern, "fldStep"},      {kTblDayPattern, "fldUse"},
    {kTblDayPattern, "fldError"},   {kTblDayStep, "fldPatternNo"},    {kTblDayStep, "fldHour"},
    {kTblDayStep, "fldMinute"},     {kTblDayStep, "fldMessage"},      {kTblBase, "fldWeek"},
    {kTblBase, "fldPattern"},       {kTblSyukujitu, "fldMonth"},      {kTblSyukujitu, "fldDay"},
    {kTblSyukujitu, "fldSyukujitu"}, {kTblSyukujitu, "fldMonday"},    {kTblYear, "fldYear"},
    {kTblYear, "fldMonth"},         {kTblYear, "fldDay"},             {kTblYear, "fldPattern"},
    {kTblSetting, "fldType"},       {kTblSetting, "fldOrder"},        {kTblSetting, "fldNo"},
    {kTblCardWrite, "fldBlockNo"},  {kTblCardWrite, "fldWriteMode"},
};

// The text fields of a document (names, comments, the settings' texts).
constexpr Field kTextFields[] = {
    {kTblMessage, "fldComment"},    {kTblDayPattern, "fldName"},      {kTblSyukujitu, "fldName"},
    {kTblSyukujitu, "fldComment"},  {kTblYear, "fldComment"},         {kTblSetting, "fldItem"},
    {kTblSetting, "fldValue"},      {kTblSetting, "fldAddress"},      {kTblCardWrite, "fldWriteData"},
    {kTblCardWrite, "fldComment"},
};

// Table names compare without regard to case, as the engine's do.
std::string lower(std::string_view s) {
    std::string out(s);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::string bracketed(std::string_view what) { return "（" + std::string(what) + "）"; }

std::string shown(const dao::Value& v) { return v.isNull() ? "Null" : v.toText(); }

// Every table a document may hold, and the template it is copied from: the document's
// own tables, which it must hold, and the scratch tables a page may leave in it when a
// full disk kept it from dropping them.
struct Template {
    std::string_view table;
    std::string_view source;  // in Master.dat
    std::string_view columns;
    bool required;
};

constexpr Template kTemplates[] = {
    {kTblMessage, kTblMessage, "*", true},     {kTblDayPattern, kTblDayPattern, "*", true},
    {kTblDayStep, kTblDayStep, "*", true},     {kTblYear, kTblYear, "*", true},
    {kTblBase, kTblBase, "*", true},           {kTblSyukujitu, kTblSyukujitu, "*", true},
    {kTblCardWrite, kTblCardWrite, "*", true}, {kTblSetting, kTblSetting, kDocumentSettingColumns, true},
    {kTblYearShow, kTblYearShow, "*", false},  {kTblWork, kTblDayStep, "*", false},
    {kTblWrok, kTblDayStep, "*", false},
};

// Each table's definition as the program's copy from Master.dat writes it, by lower-case name.
std::map<std::string, std::string> templateDefinitions(dao::Database& db) {
    const dao::Database::Attachment master = db.attach(gstrDataPath + std::string(kMasterDat), "kv_template");
    std::map<std::string, std::string> definitions;
    for (const Template& t : kTemplates)
        definitions[lower(t.table)] = db.copyDefinition(master, t.table, t.source, t.columns);
    return definitions;
}

// The schema holds tables of data only, each defined exactly as the program's copy of its
// template defines it: nothing that acts (a trigger, a view, an index, a virtual table)
// and nothing a row carries beyond its values (a generated column, a default, a
// constraint, a key), which would run when a page reads or writes the row. Reads the
// schema alone, never a row.
std::string schemaFault(dao::Database& db) {
    const std::map<std::string, std::string> definitions = templateDefinitions(db);
    std::set<std::string> present;
    for (auto rs = db.openRecordset("SELECT type, name, sql FROM sqlite_master"); !rs.eof(); rs.moveNext()) {
        const std::string type = rs["type"].toText(), name = rs["name"].toText();
        if (type != "table") return "スキーマに" + type + bracketed(name) + "がある。";
        const auto it = definitions.find(lower(name));
        if (it == definitions.end()) return "スキーマにテーブル" + bracketed(name) + "がある。";
        if (rs["sql"].toText() != it->second)
            return "テーブル" + bracketed(name) + "の定義がひな形と違う：" + rs["sql"].toText();
        present.insert(it->first);
    }
    for (const Template& t : kTemplates)
        if (t.required && !present.count(lower(t.table))) return "テーブル" + bracketed(t.table) + "がない。";
    return {};
}

// Every number field a whole number the program's 16-bit integers can hold (the program
// never writes Null or a text into one).
std::string shapeFault(dao::Database& db) {
    for (const Field& f : kNumberFields) {
        const std::string field(f.name);
        auto rs = db.openRecordset("SELECT " + field + " FROM " + std::string(f.table) + " WHERE typeof(" + field +
                                   ") <> 'integer' OR " + field + " NOT BETWEEN -32768 AND 32767 LIMIT 1");
        if (!rs.eof())
            return "フィールド" + bracketed(std::string(f.table) + "." + field) + "の値" + bracketed(shown(rs[field])) +
                   "が整数でない。";
    }
    return {};
}

// Every text field within what the format holds, measured by its stored bytes: length()
// counts a text's characters only up to a NUL, so a NUL followed by a megabyte would pass
// it. No name the program writes holds a NUL. A value longer than the connection's length
// limit raises 3035 before it is read.
std::string textFault(dao::Database& db) {
    for (const Field& f : kTextFields) {
        const std::string field(f.name), bytes = "length(CAST(" + field + " AS BLOB))",
                          nul = "instr(CAST(" + field + " AS BLOB), X'00')";
        auto rs = db.openRecordset("SELECT " + bytes + " AS fldBytes, " + nul + " AS fldNul, length(" + field +
                                       ") AS fldLength FROM " + std::string(f.table) + " WHERE " + bytes + " > ?2 OR " +
                                       nul + " > 0 OR length(" + field + ") > ?1 LIMIT 1",
                                   {dao::Value(kLongestText), dao::Value(kLongestTextBytes)});
        if (rs.eof()) continue;
        const std::string where = "フィールド" + bracketed(std::string(f.table) + "." + field) + "の値";
        if (rs["fldNul"].toInt() > 0) return where + "にNUL文字がある。";
        if (rs["fldBytes"].toInt() > kLongestTextBytes)
            return where + "が長すぎる" + bracketed(rs["fldBytes"].toText() + "バイト") + "。";
        return where + "が長すぎる" + bracketed(rs["fldLength"].toText() + "文字") + "。";
    }
    return {};
}

// The days of a month of a year, in SQL, as the calendar counts them.
std::string daysInMonth(const std::string& year, const std::string& month) {
    return "CASE WHEN " + month + " = 2 THEN 28 + (" + year + " % 4 = 0 AND (" + year + " % 100 <> 0 OR " + year +
           " % 400 = 0)) WHEN " + month + " IN (4, 6, 9, 11) THEN 30 ELSE 31 END";
}

std::string stepFault(dao::Database& db) {
    {
        auto rs = db.openRecordset(
            "SELECT fldPatternNo, fldMessage FROM tblDayStep WHERE fldMessage NOT BETWEEN 0 AND 9 LIMIT 1");
        if (!rs.eof())
            return "日パターン" + bracketed(rs["fldPatternNo"].toText()) + "のステップのメッセージ" +
                   bracketed(rs["fldMessage"].toText()) + "が範囲外。";
    }
    {
        // A time of day is 0:00 to 24:00, the end of the day.
        auto rs = db.openRecordset(
            "SELECT fldPatternNo, fldHour, fldMinute FROM tblDayStep WHERE fldHour NOT BETWEEN 0 AND 24 OR "
            "fldMinute NOT BETWEEN 0 AND 59 OR (fldHour = 24 AND fldMinute <> 0) LIMIT 1");
        if (!rs.eof())
            return "日パターン" + bracketed(rs["fldPatternNo"].toText()) + "のステップの時刻" +
                   bracketed(rs["fldHour"].toText() + ":" + rs["fldMinute"].toText()) + "が範囲外。";
    }
    auto rs = db.openRecordset("SELECT fldPatternNo, count(*) AS fldCount FROM tblDayStep GROUP BY fldPatternNo "
                               "HAVING count(*) > ?1 LIMIT 1",
                               {dao::Value(kMaxStepsPerPattern)});
    if (!rs.eof())
        return "日パターン" + bracketed(rs["fldPatternNo"].toText()) + "のステップ数" +
               bracketed(rs["fldCount"].toText()) + "が多すぎる。";
    return {};
}

std::string holidayFault(dao::Database& db) {
    {
        // The patterns the settings row gives every holiday and substitute holiday, which
        // the upkeep spreads and the card takes: the holiday pattern, stop, or none (the
        // weekday's own).
        auto rs = db.openRecordset(
            "SELECT fldSyukujitu, fldMonday FROM tblSyukujitu WHERE fldDay = ?1 AND (fldSyukujitu NOT IN (?2, ?3, ?4) "
            "OR fldMonday NOT IN (?2, ?3, ?4)) LIMIT 1",
            {dao::Value(kHolidaySettingsDay), dao::Value(kPatternStop), dao::Value(kPatternHoliday),
             dao::Value(kPatternNotSet)});
        if (!rs.eof())
            return "祝日の設定の日パターン" + bracketed(rs["fldSyukujitu"].toText() + ", " + rs["fldMonday"].toText()) +
                   "が範囲外。";
    }
    {
        // Month 0 holds only the settings and rule rows; the holiday editor and the
        // schedule index by month.
        auto rs = db.openRecordset(
            "SELECT fldMonth FROM tblSyukujitu WHERE fldMonth NOT BETWEEN 1 AND 12 AND NOT (fldMonth = 0 AND fldDay "
            "IN (?1, ?2)) LIMIT 1",
            {dao::Value(kHolidaySettingsDay), dao::Value(kHolidayRuleDay)});
        if (!rs.eof()) return "祝日の月" + bracketed(rs["fldMonth"].toText()) + "が範囲外。";
    }
    // A day of the month (February's 29th too), the equinox, an nth weekday or a special
    // row's code.
    auto rs = db.openRecordset(
        "SELECT fldMonth, fldDay FROM tblSyukujitu WHERE NOT (fldDay IN (?1, ?2, ?3) OR fldDay BETWEEN 1 AND " +
            daysInMonth("2000", "fldMonth") + " OR (fldDay BETWEEN ?4 AND ?5 AND fldDay % 10 BETWEEN 1 AND 7)) LIMIT 1",
        {dao::Value(kHolidaySettingsDay), dao::Value(kHolidayEquinox), dao::Value(kHolidayRuleDay),
         dao::Value(kHolidayNthFirst), dao::Value(kHolidayNthLast)});
    if (!rs.eof())
        return "祝日" + bracketed(rs["fldMonth"].toText() + "月") + "の日コード" + bracketed(rs["fldDay"].toText()) +
               "が範囲外。";
    return {};
}

// The values the windows index by: the channel of a step picks its chart colour and its
// list entry, its time its place on the chart, a special day's date its place in the month
// and its pattern its letter, a holiday's day code the fields it is edited in; and the rows
// the lists show one by one.
std::string valueFault(dao::Database& db) {
    if (std::string fault = stepFault(db); !fault.empty()) return fault;
    if (std::string fault = holidayFault(db); !fault.empty()) return fault;
    {
        auto rs = db.openRecordset(
            "SELECT fldYear, fldMonth, fldDay, fldPattern FROM tblYear WHERE fldPattern <> ?1 AND fldPattern "
            "NOT BETWEEN ?2 AND ?3 LIMIT 1",
            {dao::Value(kPatternStop), dao::Value(kPatternSpecialFirst), dao::Value(kPatternSpecialLast)});
        if (!rs.eof())
            return "特定日" +
                   bracketed(rs["fldYear"].toText() + "/" + rs["fldMonth"].toText() + "/" + rs["fldDay"].toText()) +
                   "の日パターン" + bracketed(rs["fldPattern"].toText()) + "が範囲外。";
    }
    {
        auto rs = db.openRecordset("SELECT fldYear, fldMonth, fldDay FROM tblYear WHERE fldMonth NOT BETWEEN 1 AND 12 "
                                   "OR fldDay NOT BETWEEN 1 AND " +
                                   daysInMonth("fldYear", "fldMonth") + " LIMIT 1");
        if (!rs.eof())
            return "特定日" +
                   bracketed(rs["fldYear"].toText() + "/" + rs["fldMonth"].toText() + "/" + rs["fldDay"].toText()) +
                   "が日付でない。";
    }
    std::bitset<kPatternRows> present;
    for (auto rs = db.openRecordset("SELECT DISTINCT fldNo FROM tblDayPattern WHERE fldNo BETWEEN 0 AND 20"); !rs.eof();
         rs.moveNext())
        present.set(static_cast<std::size_t>(rs["fldNo"].toInt()));
    for (std::size_t n = 0; n < present.size(); ++n)
        if (!present.test(n)) return "日パターン" + bracketed(std::to_string(n)) + "の行がない。";
    std::bitset<kChannelLast + 1> channels;
    for (auto rs = db.openRecordset("SELECT DISTINCT fldCh FROM tblMessage WHERE fldCh BETWEEN 1 AND ?1",
                                    {dao::Value(kChannelLast)});
         !rs.eof(); rs.moveNext())
        channels.set(static_cast<std::size_t>(rs["fldCh"].toInt()));
    for (std::size_t ch = 1; ch < channels.size(); ++ch)
        if (!channels.test(ch)) return "メッセージ" + bracketed(std::to_string(ch)) + "の行がない。";
    return {};
}

}  // namespace

void checkDatabaseWhole(dao::Database& db) {
    auto rs = db.openRecordset("SELECT * FROM pragma_quick_check(1)");
    if (rs.eof() || rs[rs.fieldNames().front()].toText() != "ok")
        runtime::raiseWith(kDamagedDatabase, db.path().string());
}

dao::Database openDocumentToCheck(const std::string& path) { return dao::Database::open(path, kDocumentBudget); }

std::string documentFault(dao::Database& db) {
    // The schema first: until it is known to carry nothing but data, nothing may read a row,
    // the engine's own check of the file included.
    if (std::string fault = schemaFault(db); !fault.empty()) return fault;
    checkDatabaseWhole(db);
    for (auto check : {shapeFault, textFault, valueFault})
        if (std::string fault = check(db); !fault.empty()) return fault;
    if (std::string fault = documentNameFault(db); !fault.empty()) return fault;
    return {};
}

}  // namespace core
