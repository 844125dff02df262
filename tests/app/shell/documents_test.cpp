// Documents: new, save, open and save as round trips, damaged files, the save prompt, the
// restore of a work database left over from a session that did not end.
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <functional>
#include <optional>

#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <sstream>

#include "core/file_header.h"
#include "dao/write_faults.h"
#include "durable_steps.h"
#include "shell_fixture.h"

namespace {

class Documents : public shelltest::ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        started();
    }
    frmMain& m() { return *main_; }
    std::string docPath(const std::string& name) const { return (dir_ / "docs" / name).string(); }
    void makeDocs() { std::filesystem::create_directories(dir_ / "docs"); }
    // A new document saved through the dialog to the path.
    void newAndSave(const std::string& path) {
        ASSERT_TRUE(m().mfnfMakeNewFile());
        m().msbSetBusy(true);
        dialogs_.expectFile(forms::FileDialogRequest::Save, path);
        ASSERT_TRUE(m().pfnfFileSave(""));
    }
    std::string documentFile(const std::string& name, const std::vector<std::string>& sql = {}) {
        shelltest::writeDocument(docPath(name), sql);
        return docPath(name);
    }
    // Where the program stands: "start" or the highlighted step.
    std::string where() const {
        return main_->startScreen()->isVisible() ? "start" : main_->lblHighlight()->text().toStdString();
    }
    // A click as a hand makes it, then the event loop turns once.
    static void click(QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton);
        QTest::qWait(0);
    }
    std::string messageOne() {
        dao::Database db = dao::Database::open(file("Regist.dat"));
        auto rs = db.openRecordset("SELECT fldComment FROM tblMessage WHERE fldCh = 1");
        return rs["fldComment"].toText();
    }
};

TEST_F(Documents, NewSaveOpenRoundTripIsByteExact) {
    makeDocs();
    const std::string path = docPath("doc.kvp");
    newAndSave(path);
    ASSERT_EQ(dialogs_.fileDialogs().size(), 1u);
    EXPECT_EQ(dialogs_.fileDialogs()[0].fileName, "新規");
    EXPECT_EQ(m().fileName(), path);
    EXPECT_EQ(m().lblFileName()->text().toStdString(), "doc");
    EXPECT_EQ(m().windowTitle().toStdString(), std::string(kAppTitle) + " - doc");

    const std::string bytes = shelltest::readFile(path);
    const std::string regist = shelltest::readFile(file("Regist.dat"));
    ASSERT_EQ(bytes.size(), 64 + regist.size());
    EXPECT_EQ(bytes.substr(0, 8), "KVM58SPC");
    EXPECT_EQ(bytes.substr(8, 4), "DATA");
    EXPECT_EQ(bytes.substr(12, 3), "101");
    EXPECT_EQ(bytes.substr(15, 10), std::string("\0\2\0\2\6\x12\x10\x14\0\0", 10));
    EXPECT_EQ(bytes.substr(25, 39), std::string(39, '\0'));
    EXPECT_EQ(bytes.substr(64), regist);
    EXPECT_EQ(gfnfCheckDataFile(path), 0);

    // Change the work copy, then open the file again: the saved body comes back.
    {
        dao::Database db = dao::Database::open(file("Regist.dat"));
        db.execute("UPDATE tblMessage SET fldComment = 'changed' WHERE fldCh = 1");
    }
    dialogs_.expectFile(forms::FileDialogRequest::Open, path);
    ASSERT_TRUE(m().mfnfFileOpen());
    EXPECT_EQ(messageOne(), "応答メッセージ１");
    EXPECT_EQ(shelltest::readFile(file("Regist.dat")), regist);
    EXPECT_FALSE(gfChanged);
    EXPECT_TRUE(m().isEnabled());

    // Save to its own file: no dialog.
    gfChanged = vbTrue;
    EXPECT_TRUE(m().pfnfFileSave(""));
    EXPECT_EQ(dialogs_.fileDialogs().size(), 2u);
    EXPECT_FALSE(gfChanged);
    EXPECT_EQ(shelltest::readFile(path).substr(64), shelltest::readFile(file("Regist.dat")));
}

TEST_F(Documents, SaveAsNameRules) {
    makeDocs();
    newAndSave(docPath("plain"));
    EXPECT_TRUE(std::filesystem::exists(docPath("plain.kvp")));
    dialogs_.expectFile(forms::FileDialogRequest::Save, docPath("x.KVP"));
    EXPECT_TRUE(m().pfnfFileSave("新規"));
    EXPECT_TRUE(std::filesystem::exists(docPath("x.KVP")));
    EXPECT_FALSE(std::filesystem::exists(docPath("x.KVP.kvp")));
    EXPECT_EQ(shelltest::readFile(docPath("x.KVP")).substr(0, 8), "KVM58SPC");
    EXPECT_EQ(dialogs_.fileDialogs().back().fileName, "plain");
    // The document's file deleted meanwhile: the dialog opens again.
    std::filesystem::remove(docPath("x.KVP"));
    dialogs_.expectFile(forms::FileDialogRequest::Save, std::nullopt);
    EXPECT_FALSE(m().pfnfFileSave(""));
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_TRUE(m().isEnabled());
    // A path of more than 255 bytes in Shift-JIS.
    dialogs_.expectFile(forms::FileDialogRequest::Save, docPath(std::string(120, 'a') + std::string(30, 'b') + "名前名前名前名前名前名前名前名前名前名前名前名前名前名前名前名前名前名前名前名前名前名前名前名前名前名前名前名前"));
    dialogs_.expect("", forms::vbOK);
    EXPECT_FALSE(m().pfnfFileSave("新規"));
    EXPECT_EQ(dialogs_.shown().back().style & 0x70, forms::vbExclamation);
}

TEST_F(Documents, SavingOverALongerFileLeavesExactLength) {
    makeDocs();
    const std::string path = docPath("long.kvp");
    shelltest::writeFile(path, std::string(1 << 20, 'L'));
    ASSERT_TRUE(m().mfnfMakeNewFile());
    m().msbSetFileName(path);
    EXPECT_TRUE(m().pfnfFileSave(""));
    EXPECT_EQ(std::filesystem::file_size(path), 64 + std::filesystem::file_size(file("Regist.dat")));
}

TEST_F(Documents, FailedSaveKeepsThePreviousFileWhole) {
    makeDocs();
    const std::string path = docPath("keep.kvp");
    newAndSave(path);
    const std::string before = shelltest::readFile(path);
    gfChanged = vbTrue;
    // The disk fills up while the document is written: no file may grow past the
    // compacted database, so the header plus body cannot be written whole.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    struct rlimit tight = saved;
    tight.rlim_cur = before.size() - 32;
    ::setrlimit(RLIMIT_FSIZE, &tight);
    dialogs_.expect("'" + path + "'\r\nに保存できませんでした。\r\nディスクの空き容量が不足しています。");
    const bool saved_ok = m().pfnfFileSave("");
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    EXPECT_FALSE(saved_ok);
    EXPECT_EQ(dialogs_.shown().back().style, forms::vbExclamation);
    EXPECT_EQ(shelltest::readFile(path), before);
    EXPECT_TRUE(gfChanged);
    EXPECT_EQ(m().fileName(), path);
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / "docs"), {}), 1) << "no scratch file left";
    EXPECT_TRUE(m().isEnabled());
}

// The work database cannot be written as the save begins (past years go from it): the
// user is told why, and the file and the document stay as they were.
TEST_F(Documents, ASaveWhoseDatabaseWriteFailsTellsWhyAndKeepsTheFile) {
    makeDocs();
    const std::string path = docPath("keep.kvp");
    newAndSave(path);
    const std::string before = shelltest::readFile(path);
    dao::testing::WriteFaults faults;
    struct Case {
        dao::testing::WriteFault fault;
        const char* why;
    };
    for (const Case& c : {Case{dao::testing::WriteFault::DiskFull, "ディスクの空き容量が不足しています。"},
                          Case{dao::testing::WriteFault::IoError, "ディスクへの書き込みでエラーが発生しました。"}}) {
        SCOPED_TRACE(c.why);
        {
            dao::Database db = dao::Database::open(file("Regist.dat"));
            db.execute("INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern) VALUES (2020, 1, 1, 9)");
        }
        gfChanged = vbTrue;
        faults.failWrite(1, c.fault);
        dialogs_.expect("'" + path + "'\r\nに保存できませんでした。\r\n" + c.why);
        EXPECT_FALSE(m().pfnfFileSave(""));
        EXPECT_TRUE(faults.failed());
        EXPECT_EQ(dialogs_.pending(), 0u);
        EXPECT_EQ(shelltest::readFile(path), before);
        EXPECT_TRUE(gfChanged);
        EXPECT_TRUE(m().isEnabled());
    }
}

TEST_F(Documents, ASaveWhoseCompactionFailsStillWritesTheDocument) {
    makeDocs();
    ASSERT_TRUE(m().mfnfMakeNewFile());
    m().msbSetBusy(true);
    // A second handle on the work database keeps the compaction from replacing it.
    dao::Database holder = dao::Database::open(file("Regist.dat"));
    dialogs_.expectFile(forms::FileDialogRequest::Save, docPath("uncompacted.kvp"));
    EXPECT_TRUE(m().pfnfFileSave(""));
    holder.close();
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_EQ(shelltest::readFile(docPath("uncompacted.kvp")).substr(64), shelltest::readFile(file("Regist.dat")));
    EXPECT_EQ(gfnfCheckDataFile(docPath("uncompacted.kvp")), 0);
    EXPECT_FALSE(gfChanged);
}

TEST_F(Documents, SaveRefusesAReadOnlyTargetAndKeepsAWritableOnesMode) {
    makeDocs();
    const std::string path = docPath("mode.kvp");
    newAndSave(path);
    struct Case {
        const char* name;
        std::filesystem::perms mode;
        bool asNew;  // through Save As, choosing the file in the dialog
        bool saved;
    };
    using P = std::filesystem::perms;
    const Case cases[] = {
        {"read-only, save", P::owner_read | P::group_read, false, false},
        {"read-only, save as", P::owner_read, true, false},
        {"group may read, save", P::owner_read | P::owner_write | P::group_read, false, true},
        {"private, save as", P::owner_read | P::owner_write, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        shelltest::writeFile(path, "earlier");
        std::filesystem::permissions(path, c.mode);
        gfChanged = vbTrue;
        if (c.asNew) dialogs_.expectFile(forms::FileDialogRequest::Save, path);
        if (!c.saved) dialogs_.expect("", forms::vbOK);
        EXPECT_EQ(m().pfnfFileSave(c.asNew ? "新規" : ""), c.saved);
        EXPECT_EQ(dialogs_.pending(), 0u);
        EXPECT_EQ(std::filesystem::status(path).permissions(), c.mode);
        EXPECT_EQ(shelltest::readFile(path) == "earlier", !c.saved);
        if (!c.saved) {
            EXPECT_EQ(dialogs_.shown().back().style, forms::vbExclamation);
        }
        EXPECT_EQ(gfChanged, c.saved ? vbFalse : vbTrue);
        std::filesystem::permissions(path, P::owner_read | P::owner_write);
    }
}

// Saved is told only once the document outlasts a power cut: the new file flushed, moved
// to its name and the folder flushed with that name, before the window takes the name.
TEST_F(Documents, ASaveIsOnTheDiskBeforeItIsTold) {
    makeDocs();
    const std::string path = docPath("kept.kvp");
    ASSERT_TRUE(m().mfnfMakeNewFile());
    m().msbSetBusy(true);
    test_support::DurableSteps durable([&] { return m().fileName() == path ? "told" : "untold"; });
    dialogs_.expectFile(forms::FileDialogRequest::Save, path);
    ASSERT_TRUE(m().pfnfFileSave(""));
    const std::vector<std::string>& steps = durable.steps();
    ASSERT_GE(steps.size(), 3u);
    const std::string scratch = steps[steps.size() - 3];
    EXPECT_TRUE(scratch.starts_with("file .~") && scratch.ends_with("-kept.kvp untold")) << scratch;
    EXPECT_EQ(steps[steps.size() - 2], "rename kept.kvp untold");
    EXPECT_EQ(steps.back(), "folder docs untold");
    EXPECT_EQ(m().fileName(), path);
}

TEST_F(Documents, SaveAsHandsTheDialogItsExtension) {
    makeDocs();
    newAndSave(docPath("テスト文書"));
    EXPECT_EQ(dialogs_.fileDialogs().back().defaultExt, "kvp");
    EXPECT_TRUE(dialogs_.fileDialogs().back().overwritePrompt);
    EXPECT_TRUE(std::filesystem::exists(docPath("テスト文書.kvp")));
}

TEST_F(Documents, SaveDropsPastYears) {
    makeDocs();
    ASSERT_TRUE(m().mfnfMakeNewFile());
    {
        dao::Database db = dao::Database::open(file("Regist.dat"));
        db.execute("DELETE FROM tblYear");
        db.execute("INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern) VALUES (2025, 1, 1, 9)");
        db.execute("INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern) VALUES (2026, 1, 1, 9)");
    }
    dialogs_.expectFile(forms::FileDialogRequest::Save, docPath("y.kvp"));
    ASSERT_TRUE(m().pfnfFileSave(""));
    dao::Database db = dao::Database::open(file("Regist.dat"));
    auto rs = db.openRecordset("SELECT fldYear FROM tblYear");
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs["fldYear"].toInt(), 2026);
}

TEST_F(Documents, DamagedFilesAreRefusedAndRegistStaysAsItWas) {
    makeDocs();
    const std::string good = docPath("good.kvp");
    newAndSave(good);
    const std::string bytes = shelltest::readFile(good);
    const std::string regist = shelltest::readFile(file("Regist.dat"));
    struct Case {
        const char* name;
        std::string content;
        const char* shown;
    };
    const std::vector<Case> cases = {
        {"short.kvp", bytes.substr(0, 65), "認識できませんでした。(3)"},
        {"code.kvp", "KV-M58S1" + bytes.substr(8), "認識できませんでした。(4)"},
        {"body.kvp", bytes.substr(0, 64) + std::string(8192, 'q'), "認識できませんでした。(101)"},
        {"version.kvp", bytes.substr(0, 12) + "100" + bytes.substr(15), "はファイルのバージョンが違います。"},
        {"other.crd", "KV-M58S1" + bytes.substr(8), "認識できませんでした。(12)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = docPath(c.name);
        shelltest::writeFile(path, c.content);
        dialogs_.expect(c.shown);
        EXPECT_FALSE(m().mfnfLoadFile(path));
        EXPECT_EQ(dialogs_.pending(), 0u);
        EXPECT_EQ(dialogs_.shown().back().style, forms::vbCritical);
        EXPECT_EQ(shelltest::readFile(file("Regist.dat")), regist);
        EXPECT_EQ(m().fileName(), good);
        EXPECT_FALSE(exists("TempDB.dat"));
    }
}

TEST_F(Documents, SavePromptVariants) {
    struct Case {
        const char* name;
        const char* text;
        int icon;
        int answer;
        bool result;
    };
    const std::vector<Case> cases = {
        {"復元されたファイル", "復元されたファイルです。保存しますか？\r保存しないと", forms::vbExclamation, forms::vbNo, true},
        {"カードデータ", "カードから読み込んだファイルです。保存しますか？", forms::vbExclamation, forms::vbNo, true},
        {"新規", "'新規'\rは変更されています。\r保存しますか？", forms::vbQuestion, forms::vbCancel, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m().msbSetFileName(c.name);
        gfChanged = vbTrue;
        dialogs_.expect(c.text, c.answer);
        EXPECT_EQ(m().mfnfFileChangeSave(), c.result);
        EXPECT_EQ(dialogs_.shown().back().style, forms::vbYesNoCancel | c.icon);
        EXPECT_EQ(gfChanged != 0, !c.result);
    }
    gfChanged = vbFalse;
    EXPECT_TRUE(m().mfnfFileChangeSave());
    // Yes saves as, even for a document with its own file.
    makeDocs();
    newAndSave(docPath("own.kvp"));
    gfChanged = vbTrue;
    dialogs_.expect("'own'\rは変更されています。", forms::vbYes).expectFile(forms::FileDialogRequest::Save, std::nullopt);
    EXPECT_FALSE(m().mfnfFileChangeSave());
    EXPECT_TRUE(gfChanged);
    EXPECT_EQ(dialogs_.pending(), 0u);
}

// Files a user may choose that the program cannot take as its document: damaged ones,
// and ones that hold what no window of the program writes. Each is refused with the
// program's message naming it, through the start screen as a person opens a file, and
// the program goes on from the start screen.
TEST_F(Documents, UnusableDocumentsChosenOnTheStartScreenAreRefused) {
    makeDocs();
    const std::string good = shelltest::readFile(documentFile("good.kvp"));
    const std::string step = "INSERT INTO tblDayStep (fldPatternNo, fldHour, fldMinute, fldMessage) VALUES ";
    const std::string day = "INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern) VALUES ";
    const std::string holiday = "INSERT INTO tblSyukujitu (fldMonth, fldDay, fldName, fldSyukujitu, fldMonday) VALUES ";
    // A table made again under another definition, with the rows it held.
    const auto redefined = [](const std::string& table, const std::string& definition) {
        return std::vector<std::string>{"ALTER TABLE " + table + " RENAME TO tblOld",
                                        "CREATE TABLE " + table + " " + definition,
                                        "INSERT INTO " + table + " SELECT * FROM tblOld", "DROP TABLE tblOld"};
    };
    // Half a gigabyte of text from each row that is read.
    const std::string huge = "printf('%.*c', 500000000, 'x')";
    // Steps 0:00, 1:00, ... of pattern 2, one more than a pattern holds.
    const std::string steps25 =
        "WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i < 24) INSERT INTO tblDayStep "
        "(fldPatternNo, fldHour, fldMinute, fldMessage) SELECT 2, i, 0, i % 2 + 1 FROM n";
    struct Case {
        const char* name;
        std::string content;  // empty: made from the statements
        std::vector<std::string> sql;
        int code;
        std::uintmax_t grownTo = 0;  // the file's size, past the database, when not 0
        bool fifo = false;           // a FIFO of that name instead, which no one writes
    };
    const std::vector<Case> cases = {
        {"half.kvp", good.substr(0, good.size() / 2), {}, 101},
        {"overwritten.kvp", good.substr(0, 64 + 4096) + std::string(good.size() - 64 - 4096, 'q'), {}, 101},
        {"closing-message.kvp", {}, {step + "(1, 9, 0, 11)"}, 107},
        {"hold-tone-on-holidays.kvp", {}, {step + "(8, 12, 0, 12)"}, 107},
        {"no-channel.kvp", {}, {step + "(2, 9, 0, NULL)"}, 107},
        {"text-hour.kvp", {}, {step + "(2, 'x', 0, 1)"}, 107},
        {"february-30.kvp", {}, {day + "(2027, 2, 30, 9)"}, 107},
        {"month-13.kvp", {}, {day + "(2027, 13, 1, 9)"}, 107},
        {"no-pattern-5.kvp", {}, {"DELETE FROM tblDayPattern WHERE fldNo = 5"}, 107},
        {"no-special-days.kvp", {}, {"DROP TABLE tblYear"}, 107},
        {"no-step-channel.kvp", {}, {"ALTER TABLE tblDayStep DROP COLUMN fldMessage"}, 107},
        {"hour-25.kvp", {}, {step + "(2, 25, 0, 1)"}, 107},
        {"minute-60.kvp", {}, {step + "(2, 9, 60, 1)"}, 107},
        {"after-the-end-of-the-day.kvp", {}, {step + "(2, 24, 1, 1)"}, 107},
        {"before-the-day.kvp", {}, {step + "(2, -1, 0, 1)"}, 107},
        {"25-steps.kvp", {}, {steps25}, 107},
        {"special-day-pattern-21.kvp", {}, {day + "(2027, 1, 5, 21)"}, 107},
        {"special-day-holiday-pattern.kvp", {}, {day + "(2027, 1, 5, 8)"}, 107},
        {"no-channel-5.kvp", {}, {"DELETE FROM tblMessage WHERE fldCh = 5"}, 107},
        {"no-hold-tone.kvp", {}, {"DELETE FROM tblMessage WHERE fldCh = 12"}, 107},
        {"holiday-code-99.kvp", {}, {holiday + "(5, 99, 'x', 8, 8)"}, 107},
        {"holiday-code-32.kvp", {}, {holiday + "(5, 32, 'x', 8, 8)"}, 107},
        {"holiday-8th-weekday.kvp", {}, {holiday + "(5, 48, 'x', 8, 8)"}, 107},
        // Names the card cannot hold: they would be written to it as something else.
        {"message-name-outside-the-bmp.kvp", {}, {"UPDATE tblMessage SET fldComment = '𠮷田' WHERE fldCh = 3"}, 107},
        {"pattern-name-emoji.kvp", {}, {"UPDATE tblDayPattern SET fldName = '😀' WHERE fldNo = 9"}, 107},
        {"message-name-not-utf8.kvp", {}, {"UPDATE tblMessage SET fldComment = CAST(X'FFFE41' AS TEXT) WHERE fldCh = 5"},
         107},
        {"trigger.kvp", {}, {"CREATE TRIGGER wipe AFTER UPDATE ON tblBase BEGIN DELETE FROM tblDayStep; END"}, 107},
        {"view.kvp", {}, {"CREATE VIEW steps AS SELECT * FROM tblDayStep"}, 107},
        {"index.kvp", {}, {"CREATE UNIQUE INDEX one ON tblDayStep (fldPatternNo)"}, 107},
        {"generated-column.kvp", {}, {"ALTER TABLE tblYear ADD COLUMN fldX AS (" + huge + ")", day + "(2027, 1, 5, 9)"},
         107},
        {"generated-comment.kvp", {},
         {"DROP TABLE tblYear",
          "CREATE TABLE tblYear (fldYear SMALLINT, fldMonth SMALLINT, fldDay SMALLINT, fldPattern SMALLINT, fldComment "
          "TEXT AS (" + huge + "))",
          day + "(2027, 1, 5, 9)", day + "(2027, 1, 6, 9)", day + "(2027, 1, 7, 9)"},
         107},
        {"check-on-pattern-use.kvp", {},
         redefined("tblDayPattern", "(fldNo SMALLINT, fldName TEXT, fldStep BOOLEAN, fldUse BOOLEAN, fldError BOOLEAN, "
                                    "CHECK (fldUse = 0))"),
         107},
        {"check-on-step-hour.kvp", {},
         redefined("tblDayStep", "(fldPatternNo SMALLINT, fldHour SMALLINT, fldMinute SMALLINT, fldMessage SMALLINT, "
                                 "CHECK (fldHour <> 13))"),
         107},
        {"holiday-settings-pattern-50.kvp", {},
         {"UPDATE tblSyukujitu SET fldSyukujitu = 50 WHERE fldMonth = 0 AND fldDay = 0"}, 107},
        // A value longer than any a document holds: more than checking a document may read.
        {"long-value.kvp", {}, {"UPDATE tblBase SET fldPattern = printf('%.*c', 2000000, 'x') WHERE fldWeek = 1"}, 107},
        {"message-name-100-mb.kvp", {},
         {"UPDATE tblMessage SET fldComment = printf('%.*c', 100000000, 'x') WHERE fldCh = 1"}, 107},
        {"message-name-256-characters.kvp", {},
         {"UPDATE tblMessage SET fldComment = printf('%.*c', 256, 'x') WHERE fldCh = 1"}, 107},
        {"410-mb.kvp", {}, {}, 107, 410'000'000},
        {"holiday-month-13.kvp", {}, {holiday + "(13, 5, 'x', 8, 8)"}, 107},
        {"holiday-month-minus-3.kvp", {}, {holiday + "(-3, 5, 'x', 8, 8)"}, 107},
        // Texts whose NUL hides from length() what follows it.
        {"message-names-of-a-nul-and-a-megabyte.kvp", {},
         {"UPDATE tblMessage SET fldComment = 'A' || char(0) || printf('%.*c', 1000000, 'x')"}, 107},
        {"wave-file-to-write-of-a-nul-and-a-megabyte.kvp", {},
         {"UPDATE tblCardWrite SET fldWriteData = char(0) || printf('%.*c', 1000000, 'x') WHERE fldBlockNo = 1"}, 107},
        {"fifo.kvp", {}, {}, 1, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = c.content.empty() && !c.fifo ? documentFile(c.name, c.sql) : docPath(c.name);
        if (c.fifo) {
            ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0);
        }
        if (!c.content.empty()) shelltest::writeFile(path, c.content);
        if (c.grownTo > 0) std::filesystem::resize_file(path, c.grownTo);
        dialogs_.expectFile(forms::FileDialogRequest::Open, path)
            .expect("'" + path + "'\r\nはファイル形式を認識できませんでした。(" + std::to_string(c.code) +
                    ")\r\nファイルが読取専用、又は壊れている可能性があります。");
        click(main_->startScreen()->cmdItem(1));
        EXPECT_EQ(dialogs_.pending(), 0u);
        EXPECT_EQ(dialogs_.shown().back().style, forms::vbCritical);
        EXPECT_EQ(where(), "start");
        EXPECT_EQ(m().fileName(), "");
        EXPECT_FALSE(exists("Regist.dat"));
        EXPECT_FALSE(exists("TempDB.dat"));
        EXPECT_TRUE(m().isEnabled());
    }
}

// The test's own process as an ordinary user meets files, for as long as it lives, in a
// program folder the user may write in or not. Where the tests run as root, whom no file
// mode stops, the effective user becomes nobody, and the folder and Master.dat are opened
// to everyone so that the program can start.
class AsOrdinaryUser {
public:
    AsOrdinaryUser(const std::filesystem::path& folder, bool folderWritable) {
        using P = std::filesystem::perms;
        const P everyone = P::owner_read | P::group_read | P::others_read;
        const P search = P::owner_exec | P::group_exec | P::others_exec;
        const P write = P::owner_write | P::group_write | P::others_write;
        std::filesystem::permissions(folder, everyone | search | (folderWritable ? write : P::none));
        if (::geteuid() != 0) return;
        std::filesystem::permissions(folder / "Master.dat", everyone | write);
        switched_ = ::seteuid(kNobody) == 0;
        EXPECT_TRUE(switched_);
    }
    ~AsOrdinaryUser() {
        if (switched_) {
            EXPECT_EQ(::seteuid(0), 0);
        }
    }
    AsOrdinaryUser(const AsOrdinaryUser&) = delete;
    AsOrdinaryUser& operator=(const AsOrdinaryUser&) = delete;

private:
    static constexpr uid_t kNobody = 65534;
    bool switched_ = false;
};

class Restore : public shelltest::ProgramFolder {
protected:
    // The work database of a session that ended without its shut-down, holding the user's
    // last edit; the lock still names the user, who starts the program again.
    void leftOver() {
        createDocumentFromMaster(file("Regist.dat"));
        dao::Database db = dao::Database::open(file("Regist.dat"));
        db.execute("UPDATE tblMessage SET fldComment = '最後の編集' WHERE fldCh = 1");
    }
    void lockedByMe() {
        master("UPDATE tblOption SET fldOptionValue = '" + gfnvGetUserName() + "' WHERE fldOptionItem = '使用ユーザー'");
    }
    std::string kept(int n) const {
        return file("復元できなかったファイル_20261210_140000" + (n > 1 ? "_" + std::to_string(n) : "") + ".dat");
    }
};

// The user's last edits are all in the work database a restore fails on: it is kept aside
// under a name that says what it is, the user is told where, and the next start, finding
// no work database, offers nothing.
TEST_F(Restore, ARestoreThatFailsKeepsTheLastEditsAsideAndTheNextStartOffersNothing) {
    struct Case {
        const char* what;
        std::function<void(const std::filesystem::path&)> spoil;
    };
    const Case cases[] = {
        {"damaged", [](const std::filesystem::path& p) {
             const std::string bytes = shelltest::readFile(p);
             shelltest::writeFile(p, bytes.substr(0, 4096) + std::string(bytes.size() - 4096, 'q'));
         }},
        // With the journal of a write it was in the middle of, which belongs with it.
        {"no database", [](const std::filesystem::path& p) {
             shelltest::writeFile(p, std::string(4096, 'z'));
             shelltest::writeFile(p.string() + "-journal", "journal");
         }},
        // Whole to the engine, but not yet, or no longer, a document: what a power cut
        // leaves of one being made. The first page would end the program at every start.
        {"a table missing", [](const std::filesystem::path& p) {
             dao::Database db = dao::Database::open(p);
             db.execute("DROP TABLE tblSetting");
         }},
        {"no table", [](const std::filesystem::path& p) {
             std::filesystem::remove(p);
             dao::Database::create(p);
         }},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string keptAs = kept(++n);
        leftOver();
        c.spoil(file("Regist.dat"));
        const std::string edits = shelltest::readFile(file("Regist.dat"));
        const bool journal = exists("Regist.dat-journal");
        {
            lockedByMe();
            dialogs_.expect("壊れたファイルを復元しますか？", forms::vbYes)
                .expect("壊れたファイルは復元できませんでした。\rファイルは次の名前で残しました。\r'" + keptAs + "'");
            started();
            EXPECT_EQ(dialogs_.pending(), 0u);
            EXPECT_EQ(dialogs_.shown().back().style, forms::vbCritical);
            EXPECT_TRUE(main_->startScreen()->isVisible());
            EXPECT_EQ(main_->fileName(), "");
            EXPECT_FALSE(exists("Regist.dat"));
            EXPECT_EQ(shelltest::readFile(keptAs), edits);
            EXPECT_EQ(std::filesystem::exists(keptAs + "-journal"), journal);
            EXPECT_FALSE(exists("Regist.dat-journal"));
            // Started again: no question (one the test does not expect fails it at once).
            main_.reset();
            started();
            EXPECT_TRUE(main_->startScreen()->isVisible());
            EXPECT_EQ(shelltest::readFile(keptAs), edits);
            main_.reset();
        }
    }
}

// A file the program folder will not let go of stays where it is, and the user is told so;
// the folder keeps it from being deleted just as well.
TEST_F(Restore, AFileTheFolderHoldsStaysWhereItIs) {
    started();
    leftOver();
    shelltest::writeFile(file("Regist.dat"), std::string(4096, 'z'));
    dialogs_.expect("壊れたファイルを復元しますか？", forms::vbYes)
        .expect("壊れたファイルは復元できませんでした。\rファイルは次の名前で残しました。\r'" + file("Regist.dat") + "'");
    {
        AsOrdinaryUser user(dir_, false);
        EXPECT_FALSE(main_->mfnfRestoreFile());
    }
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_EQ(shelltest::readFile(file("Regist.dat")), std::string(4096, 'z'));
}

// A work database this user may not open is not damaged: it is kept for its owner, out of
// the reach of this copy's new document and of its exit, and its owner's next start offers
// it again and restores it.
TEST_F(Restore, AFileThisUserMayNotOpenStaysForItsOwner) {
    struct Case {
        const char* what;
        uid_t owner;  // root: another account's file, where the test can be root
        const char* ownerName;
        mode_t mode;
        int answer;  // to the restore offer
    };
    const Case cases[] = {
        {"another account's", 0, "root", 0600, forms::vbYes},
        {"the user's own, read-only", 65534, "nobody", 0444, forms::vbYes},
        {"another account's, its restore refused", 0, "root", 0600, forms::vbNo},
    };
    const auto click = [](QWidget* w) {
        ASSERT_NE(w, nullptr);
        QTest::mouseClick(w, Qt::LeftButton);
        QTest::qWait(0);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool root = ::geteuid() == 0;
        if (c.owner == 0 && !root) continue;
        TearDown();
        SetUp();
        leftOver();
        const std::string edits = shelltest::readFile(file("Regist.dat"));
        if (root) {
            ASSERT_EQ(::chown(file("Regist.dat").c_str(), c.owner, c.owner), 0);
        }
        ASSERT_EQ(::chmod(file("Regist.dat").c_str(), c.mode), 0);
        const std::string keptAs = file(std::string("Regist_") + (root ? c.ownerName : gfnvGetUserName().c_str()) + ".dat");
        {
            AsOrdinaryUser user(dir_, true);
            dialogs_.expect("'(不明なユーザー)' さんが使用しています。", forms::vbYes)
                .expect("壊れたファイルを復元しますか？", c.answer);
            if (c.answer == forms::vbYes)
                dialogs_.expect("壊れたファイルは復元できませんでした。\rファイルは次の名前で残しました。\r'" + keptAs + "'");
            started();
            EXPECT_EQ(dialogs_.pending(), 0u);
            EXPECT_EQ(main_->fileName(), "");
            // This user makes a new document, goes back to the menu and ends the program.
            click(main_->startScreen()->cmdItem(0));
            EXPECT_EQ(main_->fileName(), "新規");
            click(main_->lblWizard(0));
            click(main_->startScreen()->cmdItem(5));
            EXPECT_TRUE(main_->isUnloaded());
            main_.reset();
        }
        EXPECT_EQ(shelltest::readFile(keptAs), edits);
        EXPECT_FALSE(exists("Regist.dat"));
        // Its owner, who may write it, starts again.
        ASSERT_EQ(::chmod(keptAs.c_str(), 0644), 0);
        {
            std::optional<AsOrdinaryUser> owner;
            if (root && c.owner != 0) owner.emplace(dir_, true);
            dialogs_.expect("壊れたファイルを復元しますか？", forms::vbYes);
            started();
            EXPECT_EQ(dialogs_.pending(), 0u);
            EXPECT_EQ(main_->fileName(), "復元されたファイル");
            main_.reset();
        }
        dao::Database restored = dao::Database::open(file("Regist.dat"));
        EXPECT_EQ(restored.openRecordset("SELECT fldComment FROM tblMessage WHERE fldCh = 1")["fldComment"].toText(),
                  "最後の編集");
        EXPECT_FALSE(std::filesystem::exists(keptAs));
    }
}

}  // namespace
