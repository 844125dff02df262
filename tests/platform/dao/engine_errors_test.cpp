// What the engine's errors say to a user, and how a database file from elsewhere is
// opened: it can neither write around the engine nor run what its schema holds.
#include <filesystem>
#include <functional>

#include "dao/write_faults.h"
#include "dao_fixture.h"

using dao::Database;
using dao::testing::WriteFault;
using dao::testing::WriteFaults;

namespace {

// The number and text of the error `f` raises.
template <typename F>
std::pair<long, std::string> raised(F&& f) {
    try {
        f();
    } catch (const runtime::Error& e) {
        return {e.number(), e.description()};
    }
    return {0, {}};
}

}  // namespace

TEST_F(DaoTest, TheErrorsAUserMeetsReadInJapaneseAndNameTheirFile) {
    write(file("notes.txt"), "This is a text file, not a database.\r\n");
    std::filesystem::create_directory(file("folder.dat"));
    const std::string missing = file("Regist.dat").string(), notes = file("notes.txt").string(),
                      folder = file("folder.dat").string(), nowhere = file("no/such").string();
    struct Case {
        std::string path;
        long number;
        std::string text;
    };
    const Case cases[] = {
        {missing, 3024, "ファイル '" + missing + "' が見つかりません。"},
        {nowhere + "/Regist.dat", 3044, "'" + nowhere + "' は有効なパスではありません。"},
        {notes, 3343, "'" + notes + "' はデータベースとして認識できない形式です。"},
        {folder, 3051, "ファイル '" + folder + "' を開けません。ほかのプログラムが使用中か、アクセスが許可されていません。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        EXPECT_EQ(raised([&] { Database::open(c.path); }), std::make_pair(c.number, c.text));
    }
}

// A write the disk refuses fails the statement with the disk's own error; the database
// keeps what it held and takes the next write.
TEST_F(DaoTest, AFullOrFailingDiskIsToldInJapaneseAndTheDatabaseGoesOn) {
    const auto path = holidays();
    WriteFaults faults;
    auto db = Database::open(path);
    struct Case {
        WriteFault fault;
        long number;
        const char* text;
    };
    const Case cases[] = {
        {WriteFault::DiskFull, 3026, "ディスクの空き容量が不足しています。"},
        {WriteFault::IoError, 3043, "ディスクの読み書きでエラーが発生しました。"},
    };
    for (const Case& c : cases) {
        faults.failWrite(1, c.fault);
        EXPECT_EQ(raised([&] { db.execute("UPDATE tblSyukujitu SET fldName = 'x'"); }),
                  std::make_pair(c.number, std::string(c.text)));
        EXPECT_TRUE(faults.failed());
        EXPECT_EQ(db.openRecordset("SELECT * FROM tblSyukujitu WHERE fldName = 'x'").recordCount(), 0);
    }
    EXPECT_EQ(db.execute("UPDATE tblSyukujitu SET fldName = 'x'"), 5);
}

TEST_F(DaoTest, ADamagedFileIsToldInJapaneseNamingIt) {
    const auto path = file("Regist.dat");
    {
        auto db = Database::create(path);
        db.execute("CREATE TABLE t (a TEXT)");
        for (int i = 0; i < 200; ++i) db.execute("INSERT INTO t VALUES (printf('%.*c', 100, 'a'))");
    }
    std::string bytes = read(path);
    ASSERT_GT(bytes.size(), 3 * 4096u);
    bytes.replace(2 * 4096, 4096, std::string(4096, '\x7f'));
    write(path, bytes);
    auto db = Database::open(path);
    EXPECT_EQ(raised([&] { db.openRecordset("SELECT * FROM t"); }),
              std::make_pair(3049L, "データベース '" + path.string() + "' を開けません。ファイルが壊れている可能性があります。"));
}

TEST_F(DaoTest, AFileFromElsewhereCanNeitherWriteAroundTheEngineNorRunItsSchema) {
    const auto path = file("doc.dat");
    {
        auto db = Database::create(path);
        db.execute("CREATE TABLE t (a INTEGER)");
        // A view over a table-valued function the engine does not count as harmless.
        db.execute("CREATE VIEW columns AS SELECT name FROM pragma_table_info('t')");
    }
    auto db = Database::open(path);
    EXPECT_NE(errorOf([&] { db.openRecordset("SELECT * FROM columns"); }), 0);
    db.execute("PRAGMA writable_schema=ON");
    EXPECT_NE(errorOf([&] { db.execute("UPDATE sqlite_master SET sql = 'CREATE TABLE t (b)' WHERE name = 't'"); }), 0);
    db.close();
    db = Database::open(path);
    EXPECT_EQ(db.openRecordset("SELECT name FROM pragma_table_info('t')")["name"].toText(), "a");
}

// A file read before it is trusted: a connection opened within a budget makes and reads no
// value longer than it allows, and takes no more steps in all; past either, the statement
// fails with the engine's error for it.
TEST_F(DaoTest, AConnectionOpenedWithinABudgetKeepsWithinIt) {
    const auto path = holidays();
    {
        auto db = Database::open(path);
        db.execute("UPDATE tblSyukujitu SET fldName = printf('%.*c', 2000, 'x') WHERE fldMonth = 2");
    }
    const std::string longValue = "SELECT fldName FROM tblSyukujitu WHERE fldMonth = 2";
    const std::string makesLong = "SELECT zeroblob(2000)";
    const std::string manySteps =
        "WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1000000) SELECT count(*) FROM n";
    const std::string rows = "SELECT fldMonth FROM tblSyukujitu";
    const std::pair<long, std::string> exceeded{3035, "処理に使える資源の上限を超えました。"};
    {
        auto db = Database::open(path, dao::Budget{.longestValue = 1000, .steps = 100'000});
        EXPECT_EQ(db.openRecordset("SELECT length(zeroblob(1000)) AS n")["n"].toInt(), 1000);
        EXPECT_EQ(raised([&] { db.openRecordset(longValue); }), exceeded);
        EXPECT_EQ(raised([&] { db.openRecordset(makesLong); }), exceeded);
        EXPECT_EQ(db.openRecordset(rows).recordCount(), 5);
        EXPECT_EQ(raised([&] { db.openRecordset(manySteps); }), exceeded);
        const std::string crossed = "SELECT count(*) FROM tblSyukujitu, tblSyukujitu, tblSyukujitu, tblSyukujitu";
        EXPECT_EQ(raised([&] { db.openRecordset(crossed); }), exceeded) << "the budget is spent";
    }
    // A file larger than the budget allows is refused before the engine reads it.
    const std::uintmax_t size = std::filesystem::file_size(path);
    const auto within = [](std::uintmax_t largest) {
        return dao::Budget{.longestValue = 1000, .steps = 100'000, .largestFile = largest};
    };
    EXPECT_EQ(raised([&] { Database::open(path, within(size - 1)); }), exceeded);
    EXPECT_TRUE(Database::open(path, within(size)).isOpen());
    // The same statements on an ordinary connection.
    auto db = Database::open(path);
    for (const std::string& sql : {longValue, makesLong, manySteps}) EXPECT_EQ(db.openRecordset(sql).recordCount(), 1);
}
