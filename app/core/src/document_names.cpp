#include "core/document_names.h"

#include "text/text.h"

namespace core {
namespace {

// Each table's names, the field that tells the row, and how the log calls a row.
struct Names {
    const char* table;
    const char* name;
    const char* key;  // an expression over the row
    const char* what;
};

constexpr Names kNames[] = {
    {"tblMessage", "fldComment", "fldCh", "メッセージ"},
    {"tblDayPattern", "fldName", "fldNo", "日パターン"},
    {"tblSyukujitu", "fldName", "fldMonth || '/' || fldDay", "祝日"},
    {"tblYear", "fldComment", "fldYear || '/' || fldMonth || '/' || fldDay", "特定日"},
    {"tblCardWrite", "fldComment", "fldBlockNo", "書き込みブロック"},
};

}  // namespace

std::string documentNameFault(dao::Database& db) {
    for (const Names& n : kNames) {
        auto rs = db.openRecordset(std::string("SELECT ") + n.key + " AS fldKey, " + n.name + " AS fldName FROM " + n.table +
                                   " WHERE " + n.name + " IS NOT NULL");
        for (; !rs.eof(); rs.moveNext()) {
            const std::string name = rs["fldName"].toText();
            if (!text::encodesInCp932(name))
                return std::string(n.what) + "（" + rs["fldKey"].toText() + "）の名前（" + name +
                       "）にカードが持てない文字がある。";
        }
    }
    return {};
}

}  // namespace core
