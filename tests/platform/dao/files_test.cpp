/*
 * Tests file-level operations: copying tables in from another database file, attaching a file for
 * the life of a returned object, deleting and replacing database files, and compacting them. Each
 * test checks the returned count or error number together with what remains on disk: which files
 * exist, their bytes and mode, and whether dao::isOpen still sees a connection on the file.
 * copyDefinition predicts the table text a copy will leave. The journal test shows why
 * replaceDatabase has to clear a journal left beside the file it replaces.
 */
#include <sys/stat.h>

#include "dao/files.h"
#include "dao_fixture.h"

using dao::Database;

TEST_F(DaoTest, SelectIntoFromAnotherFile) {
    auto master = holidays("Master's.dat");  // a quote in the name: the name is bound, never spliced
    auto db = Database::create(file("Regist.dat"));
    {
        auto m = Database::open(master);
        m.execute("CREATE TABLE tblCase (fldKey TEXT COLLATE NOCASE)");
        m.execute("INSERT INTO tblCase VALUES ('key')");
    }
    // selectIntoFrom(file, target, source) returns the rows copied: all five holiday rows, then
    // the single tblCase row.
    EXPECT_EQ(db.selectIntoFrom(master, "tblSyukujitu", "tblSyukujitu"), 5);
    EXPECT_EQ(db.selectIntoFrom(master, "tblCase", "tblCase"), 1);
    // The optional clause and column list narrow the copy to the two rows with fldMonth 1, in
    // descending fldDay order.
    EXPECT_EQ(db.selectIntoFrom(master, "tblHalf", "tblSyukujitu", "WHERE fldMonth = 1 ORDER BY fldDay DESC",
                                "fldDay, [fldName]"),
              2);
    auto rs = db.openRecordset("SELECT * FROM tblHalf");
    // The copy's columns follow the list's order and lose the square brackets around fldName.
    EXPECT_EQ(rs.fieldNames(), (std::vector<std::string>{"fldDay", "fldName"}));
    EXPECT_EQ(rs["fldDay"].toInt(), 52);
    // Declared types travel with the copy.
    auto types = db.openRecordset("SELECT type FROM pragma_table_info('tblSyukujitu') WHERE name = 'fldUse'");
    EXPECT_EQ(types["type"].toText(), "BOOLEAN");
    // The NOCASE collation travels with the copy too, so 'KEY' matches the stored 'key'.
    EXPECT_EQ(db.openRecordset("SELECT * FROM tblCase WHERE fldKey = 'KEY'").recordCount(), 1);

    // A target that already exists raises 3010, the same number as creating an existing table; a
    // missing source table raises 3078; a missing file raises 3024 and is not created.
    EXPECT_EQ(errorOf([&] { db.selectIntoFrom(master, "tblSyukujitu", "tblSyukujitu"); }), 3010);
    EXPECT_EQ(errorOf([&] { db.selectIntoFrom(master, "tblX", "tblMissing"); }), 3078);
    EXPECT_EQ(errorOf([&] { db.selectIntoFrom(file("None.dat"), "tblX", "tblSyukujitu"); }), 3024);
    EXPECT_FALSE(std::filesystem::exists(file("None.dat")));
    // None of the failed copies left a target table behind or a connection on the source file.
    EXPECT_FALSE(db.tableExists("tblX"));
    EXPECT_FALSE(dao::isOpen(master));

    // selectInto copies within the same database; it copies the two rows with fldMonth 0.
    EXPECT_EQ(db.selectInto("tblWork", "tblSyukujitu", "WHERE fldMonth = 0"), 2);
    {
        // attach keeps master attached as src for as long as the returned object lives; when the
        // object ends, the file is released.
        auto src = db.attach(master, "src");
        EXPECT_TRUE(dao::isOpen(master));
        EXPECT_EQ(db.execute("INSERT INTO tblWork SELECT * FROM src.tblSyukujitu WHERE fldMonth = 2"), 1);
        // The attached file cannot be written through its alias, and the attempt raises 3027.
        EXPECT_EQ(errorOf([&] { db.execute("DELETE FROM src.tblSyukujitu"); }), 3027);
    }
    EXPECT_FALSE(dao::isOpen(master));
    // An alias that holds SQL text is refused with 3001.
    EXPECT_EQ(errorOf([&] { db.attach(master, "x; DROP TABLE tblWork"); }), 3001);

    // Many copies under one attachment and one transaction; a failure undoes them all.
    auto src = db.attach(master, "src");
    {
        dao::Transaction t(db);
        db.selectIntoFrom(src, "tblA", "tblSyukujitu");
        // The second copy fails with 3078, and because the transaction then ends without commit,
        // the first copy is undone with it.
        EXPECT_EQ(errorOf([&] { db.selectIntoFrom(src, "tblB", "tblMissing"); }), 3078);
    }
    EXPECT_FALSE(db.tableExists("tblA"));
    {
        dao::Transaction t(db);
        db.selectIntoFrom(src, "tblA", "tblSyukujitu");
        db.selectIntoFrom(src, "tblB", "tblCase");
        t.commit();
    }
    EXPECT_TRUE(db.tableExists("tblA"));
    EXPECT_TRUE(db.tableExists("tblB"));
}

// The definition a copy's table is kept under, known before the copy is made: a file whose
// table differs from it was not made by the copy.
TEST_F(DaoTest, ACopysDefinitionIsTheOneTheEngineKeepsForIt) {
    auto master = holidays("Master.dat");
    {
        auto m = Database::open(master);
        // tblRich carries a primary key, NOT NULL, a default, a CHECK and a generated column, and
        // the copy leaves all of them out.
        m.execute("CREATE TABLE tblRich (fldKey TEXT COLLATE NOCASE NOT NULL DEFAULT 'a', "
                  "fldNo SMALLINT CHECK (fldNo > 0), fldSum AS (fldNo + 1), PRIMARY KEY (fldKey))");
    }
    auto db = Database::create(file("Regist.dat"));
    auto src = db.attach(master, "src");
    struct Case {
        const char* target;
        const char* source;
        const char* columns;
    };
    const Case cases[] = {{"tblSyukujitu", "tblSyukujitu", "*"},
                          {"tblHalf", "tblSyukujitu", "fldDay, [fldName]"},
                          {"tblRich", "tblRich", "*"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.target);
        // copyDefinition gives the CREATE text before any copy exists; the loop then compares it
        // with the text sqlite_master keeps for the table that the copy made.
        const std::string definition = db.copyDefinition(src, c.target, c.source, c.columns);
        db.selectIntoFrom(src, c.target, c.source, {}, c.columns);
        auto kept = db.openRecordset("SELECT sql FROM sqlite_master WHERE name = ?1", {dao::Value(c.target)});
        EXPECT_EQ(kept["sql"].toText(), definition);
    }
    // Keys, defaults, constraints and generated values stay behind.
    EXPECT_EQ(db.copyDefinition(src, "tblRich", "tblRich"),
              R"(CREATE TABLE "tblRich" ("fldKey" TEXT COLLATE NOCASE, "fldNo" SMALLINT))");
    // A missing source table raises 3078 here as well.
    EXPECT_EQ(errorOf([&] { db.copyDefinition(src, "tblX", "tblMissing"); }), 3078);
}

TEST_F(DaoTest, OpenFilesCannotBeDeletedOrReplaced) {
    auto path = holidays();
    auto other = holidays("Other.dat");
    {
        auto db = Database::open(path);
        std::filesystem::create_directory(dir / "sub");
        EXPECT_TRUE(dao::isOpen(dir / "sub" / ".." / "Regist.dat"));  // any spelling of the path
        // While a connection holds the file, deleting it or replacing it raises 70, and the file
        // stays in place and readable.
        EXPECT_EQ(errorOf([&] { dao::deleteFile(path); }), 70);
        EXPECT_EQ(errorOf([&] { dao::replaceFile(other, path); }), 70);
        EXPECT_TRUE(std::filesystem::exists(path));
        EXPECT_EQ(db.openRecordset("SELECT * FROM tblSyukujitu").recordCount(), 5);
    }
    // Once the file is closed, replaceFile moves other onto path, so other is gone.
    dao::replaceFile(other, path);
    EXPECT_FALSE(std::filesystem::exists(other));
    dao::deleteFile(path);
    EXPECT_FALSE(std::filesystem::exists(path));
    dao::deleteFile(path);  // a missing file is no fault
    // A replace whose source is gone raises 53.
    EXPECT_EQ(errorOf([&] { dao::replaceFile(other, path); }), 53);
}

// A write cut short leaves its journal beside the database it was writing, and the engine
// rolls back whatever database it then finds under that name: one put in its place whole
// must be read as it was made.
TEST_F(DaoTest, ADatabasePutInAnotherOnesPlaceTakesNoJournalOfIt) {
    // rows fills a file with 200 rows of about 1003 characters, each starting with text so old and
    // new rows can be told apart, all committed as one transaction.
    const auto rows = [](const std::filesystem::path& p, const std::string& text) {
        auto db = Database::open(p);
        db.execute("CREATE TABLE tblBig (a TEXT)");
        dao::Transaction t(db);
        for (int i = 0; i < 200; ++i) db.execute("INSERT INTO tblBig VALUES (?1)", {text + std::string(1000, 'x')});
        t.commit();
    };
    auto old = holidays();
    rows(old, "old");
    std::string journal;
    {
        // A change spilled to the file while its journal holds the pages as they were.
        auto db = Database::open(old);
        // With a cache of one page, the engine has to write changed pages into the file before any
        // commit.
        db.execute("PRAGMA cache_size=1");
        dao::Transaction t(db);
        db.execute("UPDATE tblBig SET a = 'changed'");
        // The journal is copied while the transaction is open; leaving this scope rolls the change
        // back and removes the journal.
        journal = read(file("Regist.dat-journal"));
    }
    ASSERT_GT(journal.size(), 4096u);
    // Writing the copy back leaves a journal of the old contents beside Regist.dat.
    write(file("Regist.dat-journal"), journal);
    auto made = holidays("New.dat");
    rows(made, "new");
    const std::string bytes = read(made);

    // replaceDatabase has to remove that journal; otherwise the next open would roll its old pages
    // into the new file.
    dao::replaceDatabase(made, old);
    EXPECT_FALSE(std::filesystem::exists(file("Regist.dat-journal")));
    auto db = Database::open(old);
    EXPECT_EQ(db.openRecordset("SELECT * FROM tblBig WHERE substr(a, 1, 3) = 'new'").recordCount(), 200);
    db.close();
    // The bytes still match what New.dat held, so opening it wrote nothing.
    EXPECT_TRUE(read(old) == bytes) << "the database was changed as it was opened";
}

TEST_F(DaoTest, CompactionIsRefusedWhileTheFileIsOpen) {
    auto path = holidays();
    auto before = read(path);
    auto db = Database::open(path);
    // Both compaction calls raise 3045 while a connection holds the file; the file keeps its bytes
    // and no scratch file is made.
    EXPECT_EQ(errorOf([&] { dao::compactInPlace(path, file("TempDB.dat")); }), 3045);
    EXPECT_EQ(errorOf([&] { dao::compactDatabase(path, file("Copy.dat")); }), 3045);
    EXPECT_EQ(read(path), before);
    EXPECT_FALSE(std::filesystem::exists(file("TempDB.dat")));
}

TEST_F(DaoTest, CompactionReplacesTheFileAtomically) {
    auto path = holidays();
    {
        auto db = Database::open(path);
        db.execute("CREATE TABLE tblBig (a TEXT)");
        dao::Transaction t(db);
        for (int i = 0; i < 200; ++i) db.execute("INSERT INTO tblBig VALUES (?1)", {std::string(1000, 'x')});
        t.commit();
        // Dropping the 200 rows of about 1000 bytes leaves free pages, which compaction removes,
        // so the file shrinks.
        db.execute("DROP TABLE tblBig");
    }
    ::chmod(path.c_str(), 0640);
    auto sizeBefore = std::filesystem::file_size(path);
    // A leftover scratch file does not stop compaction, and the check below shows it is gone
    // afterwards.
    write(file("TempDB.dat"), "stale scratch");
    dao::compactInPlace(path, file("TempDB.dat"));
    EXPECT_LT(std::filesystem::file_size(path), sizeBefore);
    EXPECT_FALSE(std::filesystem::exists(file("TempDB.dat")));
    struct stat st{};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The replaced file keeps the 0640 mode it had before compaction.
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    auto db = Database::open(path);
    EXPECT_EQ(db.openRecordset("SELECT * FROM tblSyukujitu").recordCount(), 5);

    db.close();
    dao::compactDatabase(path, file("Copy.dat"));
    // Compacting into an existing file raises 3204, as create does.
    EXPECT_EQ(errorOf([&] { dao::compactDatabase(path, file("Copy.dat")); }), 3204);
    EXPECT_EQ(Database::open(file("Copy.dat")).openRecordset("SELECT * FROM tblSyukujitu").recordCount(), 5);
}

TEST_F(DaoTest, FailedCompactionLeavesTheOriginalWhole) {
    // Not a database: refused at the start.
    write(file("Master.dat"), "not a database");
    // A file that is not a database is refused with 3343 before any scratch file is made.
    EXPECT_EQ(errorOf([&] { dao::compactInPlace(file("Master.dat"), file("TempDB.dat")); }), 3343);
    EXPECT_EQ(read(file("Master.dat")), "not a database");
    EXPECT_FALSE(std::filesystem::exists(file("TempDB.dat")));

    // The copy cannot be written.
    auto path = holidays();
    auto before = read(path);
    // A scratch path in a missing folder fails with some error, and the original keeps its bytes.
    EXPECT_NE(errorOf([&] { dao::compactInPlace(path, file("missing/TempDB.dat")); }), 0);
    EXPECT_EQ(read(path), before);

    // The copy cannot be renamed over the original (another file system).
    std::filesystem::path shm = "/dev/shm";
    struct stat a{}, b{};
    // The rename can only fail if the scratch file is on another device, so /dev/shm is used when
    // its st_dev differs from the test folder's, and the rest is skipped otherwise.
    if (::stat(shm.c_str(), &a) != 0 || ::stat(dir.c_str(), &b) != 0 || a.st_dev == b.st_dev)
        GTEST_SKIP() << "no second file system for the rename failure";
    auto scratch = shm / ("kv-dao-" + dir.filename().string() + ".dat");
    // The rename across devices raises 74; the original is untouched and the scratch copy is
    // removed.
    EXPECT_EQ(errorOf([&] { dao::compactInPlace(path, scratch); }), 74);
    EXPECT_EQ(read(path), before);
    EXPECT_FALSE(std::filesystem::exists(scratch));
    EXPECT_EQ(Database::open(path).openRecordset("SELECT * FROM tblSyukujitu").recordCount(), 5);
}
