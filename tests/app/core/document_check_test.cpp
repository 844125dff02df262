// The check of a document a user opens: its schema, read before any row, holds the
// template's tables of data and nothing that acts or computes; its holiday rows name
// patterns a holiday runs; and reading it costs no more than a document can.
#include <functional>

#include "core/database.h"
#include "core/document_check.h"
#include "core_fixture.h"
#include "dao/database.h"
#include "runtime/error.h"

namespace {

using Change = std::function<void(dao::Database&)>;

Change statements(std::vector<std::string> sql) {
    return [sql](dao::Database& db) {
        for (const std::string& s : sql) db.execute(s);
    };
}

// A table made again under another definition, with the rows it held.
Change redefined(const std::string& table, const std::string& definition) {
    return statements({"ALTER TABLE " + table + " RENAME TO tblOld", "CREATE TABLE " + table + " " + definition,
                       "INSERT INTO " + table + " SELECT * FROM tblOld", "DROP TABLE tblOld"});
}

class DocumentCheck : public coretest::ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        copyMaster();
    }
    // A new document, changed, as the check finds it.
    std::string faultOf(const Change& change) {
        const std::string path = file("Doc.dat");
        createDocumentFromMaster(path);
        {
            dao::Database db = dao::Database::open(path);
            change(db);
        }
        dao::Database db = core::openDocumentToCheck(path);
        return core::documentFault(db);
    }
};

TEST_F(DocumentCheck, ADocumentHoldsTheTemplatesTablesOfDataAndHolidaysRunTheirPatterns) {
    // Half a gigabyte from each row that is read: more than checking a document may make.
    const std::string huge = "zeroblob(500000000)";
    const std::string day = "INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern) VALUES (2027, 1, 5, 9)";
    const auto settings = [](const std::string& values) {
        return statements({"UPDATE tblSyukujitu SET (fldSyukujitu, fldMonday) = (" + values + ") WHERE fldDay = 0"});
    };
    struct Case {
        const char* what;
        Change change;
        std::string fault;  // its start; "" when the document is taken
    };
    const Case cases[] = {
        {"a new document", statements({}), ""},
        {"the scratch tables a full disk kept the pages from dropping",
         [](dao::Database& db) {
             db.selectIntoFrom(gstrDataPath + "Master.dat", "tblYearShow", "tblYearShow");
             db.selectInto("tblWork", "tblDayStep");
         },
         ""},
        // Had any query read a row of these before their definitions, the check would have
        // raised instead.
        {"a generated column", statements({"ALTER TABLE tblYear ADD COLUMN fldX AS (" + huge + ")", day}),
         "テーブル（tblYear）の定義がひな形と違う："},
        {"a generated field of the template",
         statements({"DROP TABLE tblYear",
                     "CREATE TABLE tblYear (fldYear SMALLINT, fldMonth SMALLINT, fldDay SMALLINT, fldPattern SMALLINT, "
                     "fldComment TEXT AS (" + huge + "))",
                     day}),
         "テーブル（tblYear）の定義がひな形と違う："},
        {"a constraint",
         redefined("tblDayPattern",
                   "(fldNo SMALLINT, fldName TEXT, fldStep BOOLEAN, fldUse BOOLEAN, fldError BOOLEAN, CHECK (fldUse = 0))"),
         "テーブル（tblDayPattern）の定義がひな形と違う："},
        {"a key", redefined("tblBase", "(fldWeek SMALLINT PRIMARY KEY, fldPattern SMALLINT)"),
         "テーブル（tblBase）の定義がひな形と違う："},
        {"a default", redefined("tblBase", "(fldWeek SMALLINT, fldPattern SMALLINT DEFAULT 1)"),
         "テーブル（tblBase）の定義がひな形と違う："},
        {"a field fewer", statements({"ALTER TABLE tblMessage DROP COLUMN fldAnsRec"}),
         "テーブル（tblMessage）の定義がひな形と違う："},
        {"a table no document holds", statements({"CREATE TABLE tblNotes (fldText TEXT)"}),
         "スキーマにテーブル（tblNotes）がある。"},
        {"a table missing", statements({"DROP TABLE tblCardWrite"}), "テーブル（tblCardWrite）がない。"},
        // Names as the card and the message lists hold them in CP932, and ones they cannot hold.
        {"names of NEC and IBM extensions and half-width kana",
         statements({"UPDATE tblMessage SET fldComment = '①㈱髙ｱｲｳﾞ' WHERE fldCh = 1",
                     "UPDATE tblDayPattern SET fldName = '髙島屋' WHERE fldNo = 9",
                     "UPDATE tblCardWrite SET fldComment = '㈱ｶｰﾄﾞ' WHERE fldBlockNo = 224"}),
         ""},
        {"a message name outside the BMP", statements({"UPDATE tblMessage SET fldComment = '𠮷田' WHERE fldCh = 3"}),
         "メッセージ（3）の名前（𠮷田）にカードが持てない文字がある。"},
        {"a pattern name", statements({"UPDATE tblDayPattern SET fldName = '😀' WHERE fldNo = 9"}), "日パターン（9）の名前"},
        {"a holiday name", statements({"UPDATE tblSyukujitu SET fldName = '元日😀' WHERE fldMonth = 1 AND fldDay = 1"}),
         "祝日（1/1）の名前"},
        {"a special day's name",
         statements({"INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern, fldComment) VALUES (2027, 1, 5, 9, '😀')"}),
         "特定日（2027/1/5）の名前"},
        // U+301C has a CP932 form, though the card gives it back as U+FF5E: a document saved
        // with it typed opens as it did.
        {"a wave dash in the card name to write",
         statements({"UPDATE tblCardWrite SET fldComment = '9時〜17時' WHERE fldBlockNo = 224"}), ""},
        {"the card name to write", statements({"UPDATE tblCardWrite SET fldComment = '受付😀' WHERE fldBlockNo = 224"}),
         "書き込みブロック（224）の名前（受付😀）"},
        {"holidays on the holiday pattern", settings("8, 8"), ""},
        {"holidays off", settings("255, 255"), ""},
        // A card written without its holidays carries no settings: read back, they are 0.
        {"holidays stopped", settings("0, 0"), ""},
        {"holidays on pattern 50", settings("50, 255"), "祝日の設定の日パターン（50, 255）が範囲外。"},
        {"substitute holidays on a special-day pattern", settings("8, 9"), "祝日の設定の日パターン（8, 9）が範囲外。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string fault = faultOf(c.change);
        if (c.fault.empty()) {
            EXPECT_EQ(fault, "");
        } else {
            EXPECT_EQ(fault.substr(0, c.fault.size()), c.fault) << fault;
        }
    }
}

// A value longer than any a document holds is more than checking a document may read:
// the engine's error for it, which the open turns into its refusal, and no more is read.
TEST_F(DocumentCheck, ReadingADocumentCostsNoMoreThanADocumentCan) {
    try {
        faultOf(statements({"UPDATE tblBase SET fldPattern = printf('%.*c', 2000000, 'x') WHERE fldWeek = 1"}));
        ADD_FAILURE() << "read whole";
    } catch (const runtime::Error& e) {
        EXPECT_EQ(e.number(), 3035);
    }
}

}  // namespace
