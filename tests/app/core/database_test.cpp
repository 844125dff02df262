// The document database: Master.dat as the build makes it, a new document copied from
// it, and the open, close, compact, drop and check routines.
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "core/database.h"
#include "core/strings.h"
#include "core_fixture.h"
#include "dao/files.h"
#include "durable_steps.h"
#include "runtime/error.h"

namespace {

using namespace forms;
using coretest::ProgramFolder;
using coretest::readFile;
using coretest::writeFile;

// Field names come from a SELECT * recordset, so the list keeps the table's column order and the
// schema tests compare order as well as names. The table name is pasted into the SQL unquoted, so
// it must be a plain identifier.
std::vector<std::string> columnsOf(dao::Database& db, std::string_view table) {
    dao::Recordset rs = db.openRecordset("SELECT * FROM " + std::string(table));
    return rs.fieldNames();
}

// Every row of a query as texts, in order.
std::vector<std::vector<std::string>> rowsOf(dao::Database& db, const std::string& sql) {
    std::vector<std::vector<std::string>> rows;
    dao::Recordset rs = db.openRecordset(sql);
    while (!rs.eof()) {
        std::vector<std::string> row;
        // Every field is read through toText in fieldNames order, so two rows are equal only when
        // each column's text matches. This is why yes/no fields are compared as the texts "-1" and
        // "0".
        for (const auto& name : rs.fieldNames()) row.push_back(rs[name].toText());
        rows.push_back(row);
        // The cursor moves only after the row is stored; without this step eof never turns true
        // and the loop never ends.
        rs.moveNext();
    }
    return rows;
}

// Each table maps to its expected fields in column order. The std::map visits tables
// alphabetically, which only changes the order in which failures are reported.
const std::map<std::string, std::vector<std::string>> kMasterSchema = {
    {"tblMessage", {"fldCh", "fldComment", "fldUse", "fldAnsRec"}},
    {"tblDayPattern", {"fldNo", "fldName", "fldStep", "fldUse", "fldError"}},
    {"tblDayStep", {"fldPatternNo", "fldHour", "fldMinute", "fldMessage"}},
    {"tblBase", {"fldWeek", "fldPattern"}},
    {"tblSyukujitu", {"fldMonth", "fldDay", "fldName", "fldSyukujitu", "fldMonday", "fldComment"}},
    {"tblYear", {"fldYear", "fldMonth", "fldDay", "fldPattern", "fldComment"}},
    {"tblYearShow", {"fldNo", "fldYear", "fldMonth", "fldDay", "fldWeek", "fldPattern", "fldSchedule", "fldComment"}},
    {"tblSetting", {"fldType", "fldOrder", "fldNo", "fldKind", "fldItem", "fldValue", "fldAddress", "fldHint"}},
    {"tblCardWrite", {"fldBlockNo", "fldWriteMode", "fldWriteData", "fldComment"}},
    {"tblOption", {"fldOptionItem", "fldOptionValue"}},
    {"tblWizard", {"fldMenuNo", "fldWizardNo", "fldFormNo", "fldCaption"}},
};

// SetUp copies the template into the test folder and only then opens the copy, so each test reads
// a fresh Master.dat. TearDown closes that connection before the base class tears the folder down.
class MasterDat : public ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        copyMaster();
        master_ = dao::Database::open(file("Master.dat"));
    }
    void TearDown() override {
        master_.close();
        ProgramFolder::TearDown();
    }
    dao::Database master_;
};

// The program folder is KV_BIN_DIR when that is set, and otherwise a bin folder found through
// /proc/self/exe. weakly_canonical resolves ".." and symlinks, so two spellings of one file would
// compare equal and fail the check.
TEST_F(MasterDat, IsCopiedFromATemplateTheProgramNeverRunsAgainst) {
    const char* bin = std::getenv("KV_BIN_DIR");
    const std::filesystem::path program =
        bin ? std::filesystem::path(bin) : std::filesystem::read_symlink("/proc/self/exe").parent_path() / ".." / "bin";
    ASSERT_TRUE(std::filesystem::exists(program / "Master.dat"));
    ASSERT_TRUE(std::filesystem::exists(coretest::templateMasterDat()));
    EXPECT_NE(std::filesystem::weakly_canonical(coretest::templateMasterDat()),
              std::filesystem::weakly_canonical(program / "Master.dat"));
}

TEST_F(MasterDat, HoldsEveryTableWithItsFields) {
    for (const auto& [table, columns] : kMasterSchema) EXPECT_EQ(columnsOf(master_, table), columns) << table;
}

TEST_F(MasterDat, HoldsTheFixedRows) {
    // 21 rows together with 21 distinct numbers between 0 and 20 mean that each pattern number
    // from 0 to 20 appears exactly once.
    EXPECT_EQ(rowsOf(master_, "SELECT fldNo FROM tblDayPattern ORDER BY fldNo").size(), 21u);
    EXPECT_EQ(rowsOf(master_, "SELECT DISTINCT fldNo FROM tblDayPattern WHERE fldNo BETWEEN 0 AND 20").size(), 21u);
    EXPECT_EQ(rowsOf(master_, "SELECT fldWeek FROM tblBase ORDER BY fldWeek"),
              (std::vector<std::vector<std::string>>{{"1"}, {"2"}, {"3"}, {"4"}, {"5"}, {"6"}, {"7"}}));
    // In the same way, 12 distinct channels in 1 to 12 plus 12 rows in all prove that channels 1
    // to 12 each occur once.
    EXPECT_EQ(rowsOf(master_, "SELECT DISTINCT fldCh FROM tblMessage WHERE fldCh BETWEEN 1 AND 12").size(), 12u);
    EXPECT_EQ(rowsOf(master_, "SELECT fldCh FROM tblMessage").size(), 12u);
    // Channels 10 to 12 are always in use; yes/no fields hold -1 and 0.
    EXPECT_EQ(rowsOf(master_, "SELECT fldCh, fldUse FROM tblMessage WHERE fldUse <> 0 ORDER BY fldCh"),
              (std::vector<std::vector<std::string>>{{"10", "-1"}, {"11", "-1"}, {"12", "-1"}}));
    // This is the exact sorted list of card-write block numbers, with gaps such as 13 to 23. A
    // missing, extra or renumbered block fails the comparison.
    std::vector<std::vector<std::string>> blocks;
    for (int b : {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 24, 204, 221, 224, 225, 226})
        blocks.push_back({std::to_string(b)});
    EXPECT_EQ(rowsOf(master_, "SELECT fldBlockNo FROM tblCardWrite ORDER BY fldBlockNo"), blocks);
    // The calendar tables ship empty, because a document fills them.
    EXPECT_TRUE(rowsOf(master_, "SELECT * FROM tblDayStep").empty());
    EXPECT_TRUE(rowsOf(master_, "SELECT * FROM tblYear").empty());
    EXPECT_TRUE(rowsOf(master_, "SELECT * FROM tblYearShow").empty());
}

// Settings are walked in fldOrder order. Setting numbers must be unique, orders must strictly
// rise, and types must never fall. Setting 1 is a placeholder; every other setting has a unique
// card address from 8 to 43 and a value inside its entry range. For example, setting 5 with value
// "3" passes because 0 ≤ 3 ≤ 5, while "6" would fail.
TEST_F(MasterDat, DeviceSettingsFitTheirEntryRulesAndTheCardBlock) {
    // Setting number, lowest and highest value its entry frame accepts.
    const std::map<int, std::pair<int, int>> ranges = {
        {2, {1, 20}}, {3, {1, 9}},  {4, {1, 9}},  {5, {0, 5}},  {6, {0, 5}},  {7, {1, 99}}, {17, {0, 1}},
        {18, {0, 1}}, {19, {0, 2}}, {20, {0, 2}}, {21, {0, 3}}, {22, {0, 1}}, {23, {0, 1}},
    };
    std::set<int> numbers;
    std::set<int> addresses;
    int lastType = 0;
    int lastOrder = 0;
    for (const auto& row : rowsOf(master_, "SELECT fldType, fldOrder, fldNo, fldItem, fldValue, fldAddress, fldHint "
                                           "FROM tblSetting ORDER BY fldOrder")) {
        // std::stoi throws if a column has no leading number, and that ends the test as an error
        // rather than as a failed expectation.
        const int type = std::stoi(row[0]);
        const int order = std::stoi(row[1]);
        const int no = std::stoi(row[2]);
        const std::string& value = row[4];
        const int address = std::stoi(row[5]);
        // SCOPED_TRACE tags every failure in this pass with the setting number.
        SCOPED_TRACE(no);
        EXPECT_TRUE(numbers.insert(no).second);
        EXPECT_GT(order, lastOrder);
        EXPECT_GE(type, lastType);  // standard, then second level, then options last
        EXPECT_TRUE(type >= 1 && type <= 3);
        EXPECT_FALSE(row[3].empty());
        EXPECT_FALSE(row[6].empty());
        // Every stored value must turn into non-empty display text through gfnsSettingToStr.
        EXPECT_FALSE(gfnsSettingToStr(no, value).empty());
        if (no == 1) {
            EXPECT_EQ(value, "----");
            EXPECT_LT(address, 0);
        } else {
            EXPECT_TRUE(address >= 8 && address <= 43) << address;
            EXPECT_TRUE(addresses.insert(address).second) << address;
            // The ASSERT stops the test on a setting number that has no entry in ranges, so the
            // ranges.at calls below never throw.
            ASSERT_TRUE(ranges.count(no));
            EXPECT_GE(std::stoi(value), ranges.at(no).first);
            EXPECT_LE(std::stoi(value), ranges.at(no).second);
        }
        lastType = type;
        lastOrder = order;
    }
    // Equality with this set proves that exactly these 14 setting numbers exist, with none missing
    // and none extra.
    EXPECT_EQ(numbers, (std::set<int>{1, 2, 3, 4, 5, 6, 7, 17, 18, 19, 20, 21, 22, 23}));
    // Each of the three setting types must have at least one row, so no level is left empty.
    EXPECT_FALSE(rowsOf(master_, "SELECT fldNo FROM tblSetting WHERE fldType = 1").empty());
    EXPECT_FALSE(rowsOf(master_, "SELECT fldNo FROM tblSetting WHERE fldType = 2").empty());
    EXPECT_FALSE(rowsOf(master_, "SELECT fldNo FROM tblSetting WHERE fldType = 3").empty());
}

TEST_F(MasterDat, OptionsNameTheProgramAndItsVersion) {
    dao::Recordset rs = master_.openRecordset("SELECT * FROM tblOption");
    // All lookups share one recordset and search it with findFirst. A missing key fails here and
    // returns "<missing>", so the comparison that follows also fails with a readable value instead
    // of reading a field from no match.
    auto option = [&](std::string_view key) {
        rs.findFirst("fldOptionItem = '" + std::string(key) + "'");
        EXPECT_FALSE(rs.noMatch()) << key;
        return rs.noMatch() ? std::string("<missing>") : rs["fldOptionValue"].toText();
    };
    EXPECT_EQ(option(kOptSoftName), "KV-M58Sﾃﾞｰﾀ入力ｿﾌﾄ");
    EXPECT_EQ(option(kOptVersion), "101");
    // Only the mode is checked as not "T"; any other value passes.
    EXPECT_NE(option(kOptMode), "T");
    EXPECT_EQ(option(kOptUser), "");
    EXPECT_EQ(option(kOptMarginLeft), "25");
    EXPECT_EQ(option(kOptMarginRight), "15");
    EXPECT_EQ(option(kOptMarginTop), "15");
    EXPECT_EQ(option(kOptMarginBottom), "15");
    EXPECT_EQ(option(kOptLineWidth), "4");
    EXPECT_EQ(option(kOptPaperWidth), "210");
    EXPECT_EQ(option(kOptPaperHeight), "297");
    EXPECT_EQ(option(kOptPaperSize), "9");
}

// The rows are sorted by month and then by day code. In September, code 35 therefore comes before
// holidayNthCode(3, 2), which is 62.
TEST_F(MasterDat, HolidayListIsJapansNationalHolidays) {
    const std::vector<std::vector<std::string>> expected = {
        {"0", "0", "", "255", "255", "登録値保持用"},
        {"0", "36", "国民の休日", "255", "255", ""},
        {"1", "1", "元日", "255", "255", ""},
        {"1", std::to_string(holidayNthCode(2, 2)), "成人の日", "255", "255", ""},
        {"2", "11", "建国記念の日", "255", "255", ""},
        {"2", "23", "天皇誕生日", "255", "255", ""},
        {"3", "35", "春分の日", "255", "255", ""},
        {"4", "29", "昭和の日", "255", "255", ""},
        {"5", "3", "憲法記念日", "255", "255", ""},
        {"5", "4", "みどりの日", "255", "255", ""},
        {"5", "5", "こどもの日", "255", "255", ""},
        {"7", std::to_string(holidayNthCode(3, 2)), "海の日", "255", "255", ""},
        {"8", "11", "山の日", "255", "255", ""},
        {"9", "35", "秋分の日", "255", "255", ""},
        {"9", std::to_string(holidayNthCode(3, 2)), "敬老の日", "255", "255", ""},
        {"10", std::to_string(holidayNthCode(2, 2)), "スポーツの日", "255", "255", ""},
        {"11", "3", "文化の日", "255", "255", ""},
        {"11", "23", "勤労感謝の日", "255", "255", ""},
    };
    // Both sides are in the same order, so the comparison depends on neither insertion order nor
    // row count alone.
    EXPECT_EQ(rowsOf(master_, "SELECT fldMonth, fldDay, fldName, fldSyukujitu, fldMonday, fldComment "
                              "FROM tblSyukujitu ORDER BY fldMonth ASC, fldDay ASC"),
              expected);
    // The two codes are pinned to fixed numbers. The expected table is built from holidayNthCode,
    // so without these checks a change to that function would pass unnoticed.
    EXPECT_EQ(holidayNthCode(2, 2), 52);
    EXPECT_EQ(holidayNthCode(3, 2), 62);
}

// TearDown closes the global gdbWork, so a test that ends with it open does not carry that
// connection into the next test. Closing an already closed connection is quiet, as
// ClosingIsAlwaysQuiet shows.
class Database : public ProgramFolder {
protected:
    void TearDown() override {
        gsbCloseDatabase(gdbWork);
        ProgramFolder::TearDown();
    }
};

TEST_F(Database, ANewDocumentHoldsEveryTableAndRowOfTheTemplate) {
    copyMaster();
    createDocumentFromMaster(file("Regist.dat"));
    gsbOpenDatabase(gdbWork, file("Regist.dat"));
    // The template is opened on its own connection, beside gdbWork, for a side-by-side comparison.
    dao::Database master = dao::Database::open(file("Master.dat"));
    for (std::string_view table : kDocumentTables) {
        EXPECT_EQ(columnsOf(gdbWork, table), columnsOf(master, table)) << table;
        const std::string all = "SELECT * FROM " + std::string(table);
        EXPECT_EQ(rowsOf(gdbWork, all), rowsOf(master, all)) << table;
    }
    // tblSetting is checked on its own: the document's copy has six fields and lacks the
    // template's fldKind and fldHint.
    EXPECT_EQ(columnsOf(gdbWork, "tblSetting"),
              (std::vector<std::string>{"fldType", "fldOrder", "fldNo", "fldItem", "fldValue", "fldAddress"}));
    // The template's own tables stay in Master.dat.
    EXPECT_FALSE(gdbWork.tableExists("tblOption"));
    EXPECT_FALSE(gdbWork.tableExists("tblWizard"));
    EXPECT_FALSE(gdbWork.tableExists("tblYearShow"));
    // Yes/no fields keep -1 for True.
    EXPECT_EQ(rowsOf(gdbWork, "SELECT fldUse FROM tblMessage WHERE fldCh = 10")[0][0], "-1");
}

TEST_F(Database, ANewDocumentReplacesAnOldOneAndIsClosedAfterwards) {
    copyMaster();
    // A non-database file already holds the target name, so creation has to replace it rather than
    // fail or open it.
    writeFile(dir_ / "Regist.dat", "left over");
    createDocumentFromMaster(file("Regist.dat"));
    // No connection may stay on the new document once it is made.
    EXPECT_FALSE(dao::isOpen(file("Regist.dat")));
    EXPECT_TRUE(gfnfCheckDatabase(file("Regist.dat")));
}

TEST_F(Database, ANewDocumentThatCannotBeCopiedLeavesNoHalfFile) {
    // No Master.dat in the program folder.
    EXPECT_THROW(createDocumentFromMaster(file("Regist.dat")), runtime::Error);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Regist.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "TempDB.dat"));
}

// The next start offers whatever work database a power cut leaves: a new one takes its name
// only once it is whole and on the disk, and the name is on the disk before it is used.
TEST_F(Database, ANewDocumentIsOnTheDiskBeforeItTakesItsName) {
    copyMaster();
    writeFile(dir_ / "Regist.dat", "the document left");
    // Each recorded step carries the label that the lambda gives at that moment. The expected list
    // therefore says that TempDB.dat is flushed while no Regist.dat exists, the rename follows,
    // and the folder holding the new name is flushed last.
    test_support::DurableSteps durable(
        [&] { return std::filesystem::exists(dir_ / "Regist.dat") ? "named" : "unnamed"; });
    createDocumentFromMaster(file("Regist.dat"));
    EXPECT_EQ(durable.steps(), (std::vector<std::string>{"file TempDB.dat unnamed", "rename Regist.dat named",
                                                         "folder " + dir_.filename().string() + " named"}));
    // The staging file is gone once the rename has taken its place.
    EXPECT_FALSE(std::filesystem::exists(dir_ / "TempDB.dat"));
}

TEST_F(Database, OpeningAMissingOrForeignFileIsFatal) {
    // Each dialog must be queued before the call that shows it. The missing file and the text file
    // each bring a different error number, and both end the program.
    dialogs_.expect("重大なエラー！\r\nNo.3024");
    EXPECT_THROW(gsbOpenDatabase(gdbWork, file("Regist.dat")), ProgramEnded);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Regist.dat"));  // never created
    writeFile(dir_ / "Regist.dat", "not a database, just text\r\n");
    dialogs_.expect("重大なエラー！\r\nNo.3343");
    EXPECT_THROW(gsbOpenDatabase(gdbWork, file("Regist.dat")), ProgramEnded);
}

TEST_F(Database, ClosingIsAlwaysQuiet) {
    // A default-constructed connection that was never opened is closed, and so is an open one
    // twice; none of this shows a dialog.
    dao::Database never;
    gsbCloseDatabase(never);
    copyMaster();
    gsbOpenDatabase(gdbWork, file("Master.dat"));
    EXPECT_TRUE(gdbWork.isOpen());
    gsbCloseDatabase(gdbWork);
    gsbCloseDatabase(gdbWork);
    EXPECT_FALSE(gdbWork.isOpen());
    EXPECT_TRUE(dialogs_.shown().empty());
}

TEST_F(Database, DroppingAMissingTableIsQuietAndAnyOtherFailureFatal) {
    copyMaster();
    gsbOpenDatabase(gdbWork, file("Master.dat"));
    // The copy of tblDayStep under the name tblWrok gives a table that can be dropped. The second
    // drop, of a table that is now missing, must show nothing.
    gdbWork.selectInto("tblWrok", "tblDayStep");
    gsbDropTable(gdbWork, "tblWrok");
    EXPECT_FALSE(gdbWork.tableExists("tblWrok"));
    gsbDropTable(gdbWork, "tblWrok");
    EXPECT_TRUE(dialogs_.shown().empty());
    gsbCloseDatabase(gdbWork);
    // Once the connection is closed, any drop fails for a reason other than a missing table, and
    // that failure is fatal.
    dialogs_.expect("重大なエラー！");
    EXPECT_THROW(gsbDropTable(gdbWork, "tblWork"), ProgramEnded);  // no connection
}

TEST_F(Database, CompactionReplacesTheFileWithItsCompactedCopy) {
    copyMaster();
    createDocumentFromMaster(file("Regist.dat"));
    {
        dao::Database db = dao::Database::open(file("Regist.dat"));
        dao::Transaction batch(db);
        // This inserts 400 rows of 200-character comments, for years 2000 to 2399. Deleting years
        // from 2001 up leaves only 2000, plus the free pages that compaction must give back, so
        // the file has to shrink.
        for (int i = 0; i < 400; ++i)
            db.execute("INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern, fldComment) VALUES (?1, 1, 1, 9, ?2)",
                       {2000 + i, std::string(200, 'x')});
        db.execute("DELETE FROM tblYear WHERE fldYear >= 2001");
        batch.commit();
    }
    // A leftover scratch file must not stop the compaction, and it is gone afterwards.
    writeFile(dir_ / "TempDB.dat", "stale scratch");
    const auto before = std::filesystem::file_size(dir_ / "Regist.dat");
    EXPECT_TRUE(gsbCompactDatabase(file("Regist.dat")));
    EXPECT_LT(std::filesystem::file_size(dir_ / "Regist.dat"), before);
    EXPECT_FALSE(std::filesystem::exists(dir_ / "TempDB.dat"));
    dao::Database db = dao::Database::open(file("Regist.dat"));
    EXPECT_EQ(rowsOf(db, "SELECT fldYear FROM tblYear"), (std::vector<std::vector<std::string>>{{"2000"}}));
    // The 18 holiday rows of the template survive the compaction.
    EXPECT_EQ(rowsOf(db, "SELECT * FROM tblSyukujitu").size(), 18u);
}

TEST_F(Database, ACompactionThatFailsKeepsTheOriginalAndReportsIt) {
    copyMaster();
    const std::string original = readFile(dir_ / "Master.dat");
    {
        // Open on another connection: the engine refuses.
        dao::Database other = dao::Database::open(file("Master.dat"));
        // While the other connection holds Master.dat, compaction returns false. Outside log mode
        // it shows no dialog.
        EXPECT_FALSE(gsbCompactDatabase(file("Master.dat")));
        EXPECT_TRUE(dialogs_.shown().empty());  // outside log mode only the result tells
        gintLogMode = vbTrue;
        dialogs_.expect("重大なエラー！\r\nNo.3045");
        EXPECT_FALSE(gsbCompactDatabase(file("Master.dat")));
        // The failed compaction leaves the other connection open, and the file stays byte for byte
        // as it was.
        EXPECT_TRUE(other.isOpen());
    }
    EXPECT_EQ(readFile(dir_ / "Master.dat"), original);
    // Not a database: nothing to compact, and the file stays as it was.
    writeFile(dir_ / "Regist.dat", "text, not a database");
    dialogs_.expect("重大なエラー！\r\nNo.3343");
    EXPECT_FALSE(gsbCompactDatabase(file("Regist.dat")));
    EXPECT_EQ(readFile(dir_ / "Regist.dat"), "text, not a database");
    EXPECT_FALSE(std::filesystem::exists(dir_ / "TempDB.dat"));
    // The log is decoded with fromCp932 before the search. The number shown in log mode must also
    // have been written to Soft.log.
    EXPECT_NE(coretest::fromCp932(readFile(dir_ / "Soft.log")).find("No.3045"), std::string::npos);
}

TEST_F(Database, CheckDatabaseTellsADatabaseFromOtherFiles) {
    copyMaster();
    // The check opens the file and closes it again, leaving no connection behind.
    EXPECT_TRUE(gfnfCheckDatabase(file("Master.dat")));
    EXPECT_FALSE(dao::isOpen(file("Master.dat")));
    writeFile(dir_ / "Regist.dat", "text, not a database");
    EXPECT_FALSE(gfnfCheckDatabase(file("Regist.dat")));
    EXPECT_FALSE(gfnfCheckDatabase(file("missing.dat")));
    // A database whose first page is whole and the rest overwritten opens, yet is damaged.
    const std::string master = readFile(dir_ / "Master.dat");
    // Every byte after the first 4096 is overwritten with 'q', while the file keeps its size.
    writeFile(dir_ / "Damaged.dat", master.substr(0, 4096) + std::string(master.size() - 4096, 'q'));
    EXPECT_FALSE(gfnfCheckDatabase(file("Damaged.dat")));
    EXPECT_TRUE(dialogs_.shown().empty());

    gintLogMode = vbTrue;
    dialogs_.expect("ファイルオープンエラー！\r\nデータベースエラー：");
    EXPECT_FALSE(gfnfCheckDatabase(file("Regist.dat")));
    // Another error is reported as it is, then the check's own box.
    dialogs_.expect("重大なエラー！\r\nNo.3024").expect("ファイルオープンエラー！");
    EXPECT_FALSE(gfnfCheckDatabase(file("missing.dat")));
    EXPECT_EQ(dialogs_.pending(), 0u);
}

TEST_F(Database, DeletingAFileThatIsOpenIsRefused) {
    copyMaster();
    gsbOpenDatabase(gdbWork, file("Master.dat"));
    // Deleting a file that gdbWork holds open is fatal and leaves the file in place. After the
    // close, the same delete succeeds quietly.
    dialogs_.expect("重大なエラー！\r\nNo.70");
    EXPECT_THROW(gsbDeleteFile(file("Master.dat")), ProgramEnded);
    EXPECT_TRUE(std::filesystem::exists(dir_ / "Master.dat"));
    gsbCloseDatabase(gdbWork);
    gsbDeleteFile(file("Master.dat"));
    EXPECT_FALSE(std::filesystem::exists(dir_ / "Master.dat"));
}

}  // namespace
