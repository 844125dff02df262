// The check of a document a user opens: its schema, read before any row, holds the
// template's tables of data and nothing that acts or computes; its texts are no longer
// than the format holds; its holiday rows are days of a month and name patterns a holiday
// runs; and reading it costs no more than a document can.
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "core/database.h"
#include "core/document_check.h"
#include "core/document_file.h"
#include "core_fixture.h"
#include "dao/database.h"
#include "document_file.h"
#include "runtime/error.h"
#include "test_files.h"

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

// A text of `length` characters of three bytes each, in SQL.
std::string textOf(int length) { return "replace(printf('%.*c', " + std::to_string(length) + ", 'x'), 'x', 'あ')"; }

// Every text field of the document `length` characters long, a special day's too.
Change longest(int length) {
    const std::string text = textOf(length);
    return statements({"UPDATE tblMessage SET fldComment = " + text, "UPDATE tblDayPattern SET fldName = " + text,
                       "UPDATE tblSyukujitu SET fldName = " + text + ", fldComment = " + text,
                       "INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern, fldComment) VALUES (2027, 1, 5, 9, " +
                           text + ")",
                       "UPDATE tblSetting SET fldItem = " + text + ", fldValue = " + text + ", fldAddress = " + text,
                       "UPDATE tblCardWrite SET fldWriteData = " + text + ", fldComment = " + text});
}

class DocumentCheck : public coretest::ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        copyMaster();
    }
    // A new document, changed, and grown to a size when one is given (the bytes past the
    // database, which the engine never reads), as the check finds it.
    std::string faultOf(const Change& change, std::uintmax_t grownTo = 0) {
        const std::string path = document();
        createDocumentFromMaster(path);
        {
            dao::Database db = dao::Database::open(path);
            change(db);
        }
        if (grownTo > 0) std::filesystem::resize_file(path, grownTo);
        dao::Database db = core::openDocumentToCheck(path);
        return core::documentFault(db);
    }
    std::string document() const { return file("Doc.dat"); }
};

TEST_F(DocumentCheck, ADocumentHoldsTheTemplatesTablesOfDataAndHolidaysRunTheirPatterns) {
    // Half a gigabyte from each row that is read: more than checking a document may make.
    const std::string huge = "zeroblob(500000000)";
    const std::string day = "INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern) VALUES (2027, 1, 5, 9)";
    const auto settings = [](const std::string& values) {
        return statements({"UPDATE tblSyukujitu SET (fldSyukujitu, fldMonday) = (" + values + ") WHERE fldDay = 0"});
    };
    const auto holiday = [](const std::string& month, const std::string& day) {
        return statements({"INSERT INTO tblSyukujitu (fldMonth, fldDay, fldName, fldSyukujitu, fldMonday) VALUES (" +
                           month + ", " + day + ", 'x', 8, 8)"});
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
        {"every text as long as the format holds", longest(255), ""},
        {"texts a character longer", longest(256), "フィールド（tblMessage.fldComment）の値が長すぎる（256文字）。"},
        // A NUL ends what length() counts of a text, not the text: the bytes after it count.
        {"a message name with a NUL inside",
         statements({"UPDATE tblMessage SET fldComment = 'A' || char(0) || 'B' WHERE fldCh = 2"}),
         "フィールド（tblMessage.fldComment）の値にNUL文字がある。"},
        {"a wave file to write of a NUL and a megabyte",
         statements({"UPDATE tblCardWrite SET fldWriteData = char(0) || printf('%.*c', 1000000, 'x') WHERE fldBlockNo = 1"}),
         "フィールド（tblCardWrite.fldWriteData）の値にNUL文字がある。"},
        {"a pattern name of 256 four-byte characters",
         statements({"UPDATE tblDayPattern SET fldName = replace(printf('%.*c', 256, 'x'), 'x', '😀') WHERE fldNo = 9"}),
         "フィールド（tblDayPattern.fldName）の値が長すぎる（1024バイト）。"},
        {"a setting's text a character longer",
         statements({"UPDATE tblSetting SET fldAddress = printf('%.*c', 256, '1') WHERE fldNo = 3"}),
         "フィールド（tblSetting.fldAddress）の値が長すぎる（256文字）。"},
        {"a holiday on February 29th", holiday("2", "29"), ""},
        {"a holiday on February 30th", holiday("2", "30"), "祝日（2月）の日コード（30）が範囲外。"},
        {"a holiday on April 31st", holiday("4", "31"), "祝日（4月）の日コード（31）が範囲外。"},
        {"a holiday in month 13", holiday("13", "5"), "祝日の月（13）が範囲外。"},
        {"a holiday in month -3", holiday("-3", "5"), "祝日の月（-3）が範囲外。"},
        {"a holiday in month 0 that is no settings or rule row", holiday("0", "5"), "祝日の月（0）が範囲外。"},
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

// The largest document the program can write: a special day for every date of the ten
// years the calendar covers, in the special-day list too, a holiday for every month and
// day code (the 29th to 31st aside), every text at its longest. It is taken, and the bound
// on a document's size is twice its size or more.
TEST_F(DocumentCheck, TheLargestDocumentIsTakenWellWithinTheBound) {
    const std::string text = textOf(core::kLongestText);
    const Change largest = [&](dao::Database& db) {
        longest(core::kLongestText)(db);
        db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3652), d(day) AS (SELECT "
                   "date('2027-01-01', '+' || i || ' days') FROM n) INSERT INTO tblYear (fldYear, fldMonth, fldDay, "
                   "fldPattern, fldComment) SELECT substr(day, 1, 4), substr(day, 6, 2), substr(day, 9, 2), 9, " +
                   text + " FROM d");
        db.selectIntoFrom(gstrDataPath + "Master.dat", "tblYearShow", "tblYearShow");
        db.execute("INSERT INTO tblYearShow SELECT rowid, fldYear, fldMonth, fldDay, 1, fldPattern, 9, fldComment FROM "
                   "tblYear");
        db.execute("WITH RECURSIVE m(month) AS (SELECT 1 UNION ALL SELECT month + 1 FROM m WHERE month < 12), c(code) "
                   "AS (SELECT 1 UNION ALL SELECT code + 1 FROM c WHERE code < 87) INSERT INTO tblSyukujitu SELECT month, "
                   "code, " + text + ", 8, 8, " + text + " FROM m, c WHERE code BETWEEN 1 AND 28 OR code = 35 OR (code "
                   "BETWEEN 41 AND 87 AND code % 10 BETWEEN 1 AND 7)");
    };
    EXPECT_EQ(faultOf(largest), "");
    EXPECT_LE(std::filesystem::file_size(document()) * 2, core::kLargestDocumentBytes);
}

// A value longer than any a document holds, a file far larger than any document, or more
// rows than any is more than checking a document may read: the engine's error for it,
// which the open turns into its refusal, and no more is read.
TEST_F(DocumentCheck, ReadingADocumentCostsNoMoreThanADocumentCan) {
    const auto text = [](int megabytes) { return "printf('%.*c', " + std::to_string(megabytes * 1'000'000) + ", 'x')"; };
    struct Case {
        const char* what;
        Change change;
        std::uintmax_t grownTo;
    };
    const Case cases[] = {
        {"a number field of 2 MB",
         statements({"UPDATE tblBase SET fldPattern = " + text(2) + " WHERE fldWeek = 1"}), 0},
        {"a message name of 100 MB", statements({"UPDATE tblMessage SET fldComment = " + text(100) + " WHERE fldCh = 1"}),
         0},
        {"a special day's name of 100 MB",
         statements({"INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern, fldComment) VALUES (2027, 1, 5, 9, " +
                     text(100) + ")"}),
         0},
        {"a pattern name of 10 MB", statements({"UPDATE tblDayPattern SET fldName = " + text(10) + " WHERE fldNo = 2"}),
         0},
        {"a file of 410 MB", statements({}), 410'000'000},
        {"a million special days, in a file no larger than a document may be",
         statements({"WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) INSERT INTO "
                     "tblYear (fldYear, fldMonth, fldDay, fldPattern) SELECT 2027, 1, i % 28 + 1, 9 FROM n"}),
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        try {
            faultOf(c.change, c.grownTo);
            ADD_FAILURE() << "taken";
        } catch (const runtime::Error& e) {
            EXPECT_EQ(e.number(), 3035);
        }
    }
}

}  // namespace

namespace {

// The journal a power cut leaves beside a database in the midst of a write: a process
// writes more than its cache holds, so the engine has put changed pages into the file and
// the old ones into the journal, and ends there.
std::string journalOfACutWrite(const std::string& database) {
    createDocumentFromMaster(database);
    const pid_t child = ::fork();
    if (child == 0) {
        dao::Database db = dao::Database::open(database);
        db.execute("PRAGMA cache_size=1");
        dao::Transaction write(db);
        db.execute("UPDATE tblMessage SET fldComment = printf('%.*c', 3000, 'x')");
        db.execute("INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern, fldComment) SELECT 2027, 1, 1, 9, "
                   "printf('%.*c', 3000, 'y') FROM tblSetting, tblMessage");
        ::_exit(0);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    return database + "-journal";
}

// A cut during the making of a new document or a save leaves the staging file's journal;
// the next document opened is staged under that name: no part of the old journal reaches
// it, and it is taken as it is.
TEST_F(DocumentCheck, AStagingJournalLeftByACutDoesNotReachTheNextDocument) {
    const std::string document = file("Good.kvp");
    test_support::writeDocument(document, {"UPDATE tblMessage SET fldComment = 'よい文書'"});
    const std::string journal = journalOfACutWrite(file("Cut.dat"));
    ASSERT_GT(std::filesystem::file_size(journal), 512u) << "a journal with the pages it kept";
    const std::string staging = file("TempDB.dat");
    std::filesystem::rename(journal, staging + "-journal");
    const core::DocumentRefusal refusal = core::stageDocumentFile(document, staging);
    EXPECT_EQ(refusal.code, 0) << refusal.detail;
    EXPECT_FALSE(std::filesystem::exists(staging + "-journal"));
    EXPECT_EQ(test_support::strings::readFile(staging), test_support::strings::readFile(document).substr(64));
}

}  // namespace
