// The holiday-rule editor: the rule grid, loading rules into the inputs, storing, deleting,
// the default rules, and the Enter key.
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "calendar/holiday_editor.h"
#include "calendar_fixture.h"
#include "core/strings.h"
#include "core/uc_numeric.h"
#include "forms/controls.h"
#include "name_entry.h"

namespace {

using caltest::Document;

// One row of tblSyukujitu as the tests compare it: month, day, name, and the stored fldSyukujitu
// and fldMonday values. The defaulted == lets whole rules, and vectors of them, be compared in one
// check.
struct Rule {
    int month, day;
    std::string name;
    int syukujitu, monday;
    bool operator==(const Rule&) const = default;
};

// Each test gets a fresh document from Document. TearDown destroys the editor before
// Document::TearDown closes the database, so the window never outlives the document it reads.
class Holidays : public Document {
protected:
    void TearDown() override {
        editor_.reset();
        Document::TearDown();
    }
    frmSyukujitu& load() {
        // Form_Load is called directly, so the grid and inputs are filled without showing the
        // window; tests that need focus or keys show it themselves.
        editor_ = std::make_unique<frmSyukujitu>();
        editor_->Form_Load();
        return *editor_;
    }
    static std::vector<Rule> rules(dao::Database& db = gdbWork) {
        std::vector<Rule> out;
        // Rows with fldDay 0 are left out: that is the settings row, which some tests change on
        // purpose. The sort by month then day makes two reads compare equal when nothing changed.
        // The default database is gdbWork, but Master.dat can be passed instead.
        for (auto rs = db.openRecordset("SELECT * FROM tblSyukujitu WHERE Not fldDay = 0 ORDER BY fldMonth, fldDay");
             !rs.eof(); rs.moveNext())
            out.push_back({rs["fldMonth"].toInt(), rs["fldDay"].toInt(), rs["fldName"].toText(), rs["fldSyukujitu"].toInt(),
                           rs["fldMonday"].toInt()});
        return out;
    }
    static std::optional<Rule> rule(int month, int day) {
        // The day may be a code rather than a calendar day, as with 36 for month 0 or 64 for month
        // 6 below.
        for (const Rule& r : rules())
            if (r.month == month && r.day == day) return r;
        return std::nullopt;
    }
    // The first empty grid row.
    int emptyRow() const {
        // Rows are counted from 1, and column 7, a hidden column, decides: the first row whose
        // column 7 is empty counts as free. With the shipped rules that is row 18.
        int r = 1;
        while (!editor_->sstSyukujitu->text(7, r).empty()) ++r;
        return r;
    }
    // Sets the name box's text directly, with no key events; the twenty-byte test shows the editor
    // still trims what is set this way.
    void type(const std::string& name) { editor_->txtComment->setText(QString::fromStdString(name)); }

    std::unique_ptr<frmSyukujitu> editor_;
};

TEST_F(Holidays, LoadListsTheRulesByMonthAndDayWithoutTheSettingsRow) {
    frmSyukujitu& w = load();
    const forms::Grid& g = *w.sstSyukujitu;
    // Row 1 is rule (0, 36), and rows 2 to 17 hold the sixteen dated rules from 元日 to 勤労感謝の日.
    EXPECT_EQ(g.text(1, 1), gfnsGetSyukujituStr(0, 36));
    EXPECT_EQ(g.text(2, 1), "国民の休日");
    EXPECT_EQ(g.text(2, 2), "元日");
    EXPECT_EQ(g.text(2, 17), "勤労感謝の日");
    EXPECT_EQ(g.text(2, 18), "");
    EXPECT_TRUE(g.colHidden(3));
    EXPECT_TRUE(g.colHidden(7));
    EXPECT_EQ(g.backColor(1, 20), 0xE2E2E2);
    EXPECT_EQ(g.backColor(4, 3), 0x000000);  // 成人の日, an n-th Monday
    // Row 1 (the rule-day row) is loaded: only the name can be changed.
    EXPECT_EQ(w.selectedRow(), 1);
    EXPECT_EQ(w.txtComment->text().toStdString(), "国民の休日");
    EXPECT_FALSE(w.unmMonth->Enabled());
    EXPECT_FALSE(w.optSyukujitu[0]->isEnabled());
    EXPECT_FALSE(w.optSyukujitu[0]->isChecked() || w.optSyukujitu[1]->isChecked());
    EXPECT_FALSE(w.unmDay->Enabled());
    EXPECT_FALSE(w.cboWeekNo->isEnabled());
    EXPECT_TRUE(w.cmdBack->isEnabled());
}

TEST_F(Holidays, LoadingARowFillsTheInputsByKind) {
    frmSyukujitu& w = load();
    // The week number and weekday are combo indexes, and index 1 in each stands for this rule's
    // 2nd Monday.
    w.selectRow(3);  // 成人の日: 2nd Monday of January
    EXPECT_TRUE(w.optSyukujitu[1]->isChecked());
    EXPECT_EQ(w.unmMonth->Value(), 1);
    EXPECT_EQ(w.cboWeekNo->currentIndex(), 1);
    EXPECT_EQ(w.cboWeek->currentIndex(), 1);
    EXPECT_FALSE(w.unmDay->Enabled());
    EXPECT_TRUE(w.cboWeek->isEnabled());
    w.selectRow(4);  // 建国記念の日: 11 February
    EXPECT_TRUE(w.optSyukujitu[0]->isChecked());
    EXPECT_EQ(w.unmMonth->Value(), 2);
    EXPECT_EQ(w.unmDay->Value(), 11);
    EXPECT_EQ(w.unmDay->Max(), 29);
    EXPECT_TRUE(w.unmDay->Enabled());
    EXPECT_FALSE(w.cboWeekNo->isEnabled());
    w.selectRow(6);  // 春分の日
    EXPECT_FALSE(w.unmMonth->Enabled());
    EXPECT_EQ(w.unmMonth->Value(), 3);
    // For 春分の日 the month is locked, and the day code 35 is kept in a tag rather than in unmDay.
    EXPECT_EQ(w.unmDayTag, "35");
    EXPECT_EQ(w.unmMonthTag, "3");
    // Typed values stay when the selected row is clicked again.
    type("書きかけ");
    // Row 6 is already selected, so clicking it must not reload the inputs and lose the typed
    // name.
    w.sstSyukujitu_Click(1, 6);
    EXPECT_EQ(w.txtComment->text().toStdString(), "書きかけ");
}

TEST_F(Holidays, SettingAFixedDayOnAnEmptyRowAddsARule) {
    frmSyukujitu& w = load();
    const int row = emptyRow();
    w.selectRow(row);
    // The trailing spaces are trimmed when the rule is stored, and a fixed day is stored with 255
    // in both fldSyukujitu and fldMonday.
    type("テストの日  ");
    w.unmMonth->SetValue(6);
    w.unmDay->SetValue(10);
    w.cmdSet_Click();
    EXPECT_EQ(rule(6, 10), (Rule{6, 10, "テストの日", 255, 255}));
    EXPECT_EQ(w.sstSyukujitu->text(2, row), "テストの日");
    EXPECT_EQ(w.sstSyukujitu->text(1, row), gfnsGetSyukujituStr(6, 10));
    // After a store the selection moves one row down, ready for the next entry.
    EXPECT_EQ(w.selectedRow(), row + 1);
    EXPECT_TRUE(gfChanged);
}

TEST_F(Holidays, ANewRuleOnAnExistingDateAsksAndRenamesThatRow) {
    frmSyukujitu& w = load();
    w.selectRow(emptyRow());
    type("お正月");
    w.unmMonth->SetValue(1);
    w.unmDay->SetValue(1);
    // 1 January already has a rule in row 2. Answering Yes renames that row instead of filling row
    // 18, and the selection then moves to row 3, the row after the one written.
    dialogs_.expect("上書きしますか？", forms::vbYes);
    w.cmdSet_Click();
    EXPECT_EQ(rule(1, 1)->name, "お正月");
    EXPECT_EQ(w.sstSyukujitu->text(2, 2), "お正月");  // the row that showed 1 January
    EXPECT_EQ(w.sstSyukujitu->text(2, 18), "");
    EXPECT_EQ(w.selectedRow(), 3);
}

TEST_F(Holidays, ChangingARuleOntoAnotherRulesDateIsRefused) {
    frmSyukujitu& w = load();
    const auto before = rules();
    w.selectRow(4);  // 11 February
    w.unmDay->SetValue(23);
    // 23 February already holds a rule, so the move is refused and neither the table nor gfChanged
    // changes. 12 February is free, and after the confirmation the rule moves there.
    dialogs_.expect("同じ日付の登録があります。");
    w.cmdSet_Click();
    EXPECT_EQ(rules(), before);
    EXPECT_FALSE(gfChanged);
    w.unmDay->SetValue(12);
    dialogs_.expect("上書きしてもいいですか？", forms::vbYes);
    w.cmdSet_Click();
    EXPECT_TRUE(rule(2, 12).has_value());
    EXPECT_FALSE(rule(2, 11).has_value());
}

TEST_F(Holidays, AVariableDayIsStoredAsItsCodeWithoutASubstitute) {
    gintLogMode = vbTrue;
    // This gives 29 April's rule a non-255 code in both columns, so column 4 shows 祝日 before the
    // change.
    exec("UPDATE tblSyukujitu SET fldSyukujitu = 8, fldMonday = 8 WHERE fldMonth = 4 And fldDay = 29");
    frmSyukujitu& w = load();
    w.selectRow(7);  // 昭和の日, 29 April
    EXPECT_EQ(w.sstSyukujitu->text(4, 7), "祝日");
    w.optSyukujitu[1]->setValue(true);
    EXPECT_FALSE(w.unmDay->Enabled());
    w.unmMonth->SetValue(6);
    // With June, week-number index 2 and weekday index 3, the rule is stored under day code 64.
    // fldSyukujitu keeps its 8, while fldMonday drops to 255 and column 4 empties.
    w.cboWeekNo->setCurrentIndex(2);
    w.cboWeek->setCurrentIndex(3);
    dialogs_.expect("上書きしてもいいですか？", forms::vbYes);
    w.cmdSet_Click();
    EXPECT_FALSE(rule(4, 29).has_value());
    EXPECT_EQ(rule(6, 64), (Rule{6, 64, "昭和の日", 8, 255}));  // 3rd Wednesday of June
    EXPECT_EQ(w.sstSyukujitu->text(4, 7), "");
    EXPECT_EQ(w.sstSyukujitu->backColor(4, 7), 0x000000);
    EXPECT_EQ(w.sstSyukujitu->backColor(5, 7), 0x000000);
}

TEST_F(Holidays, EquinoxAndRuleDayRowsKeepTheirCodeAndChangeOnlyTheName) {
    frmSyukujitu& w = load();
    type("国民の祝日");
    dialogs_.expect("上書きしてもいいですか？", forms::vbYes);
    w.cmdSet_Click();  // row 1: the rule day
    EXPECT_EQ(rule(0, 36)->name, "国民の祝日");
    w.selectRow(6);
    type("春の日");
    dialogs_.expect("上書きしてもいいですか？", forms::vbYes);
    w.cmdSet_Click();
    EXPECT_EQ(rule(3, 35)->name, "春の日");
    // The count stays at 17: renaming the two coded rows adds and removes nothing.
    EXPECT_EQ(rules().size(), 17u);
}

TEST_F(Holidays, TheNameTakesOnlyWhatTheCardHolds) {
    frmSyukujitu& w = load();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // The lambda puts the focus in the name box before handing the box back.
    nameentry::checkEveryWay([&] {
        w.txtComment->setFocus();
        return w.txtComment;
    });
}

TEST_F(Holidays, TheNameIsCutToTwentyBytesWithABeep) {
    frmSyukujitu& w = load();
    forms::resetBeepCount();
    // Eleven characters are typed and ten are kept, so each counts as two of the twenty bytes. One
    // beep marks the cut.
    type("一二三四五六七八九十壱");
    EXPECT_EQ(w.txtComment->text().toStdString(), "一二三四五六七八九十");
    EXPECT_EQ(forms::beepCount(), 1);
}

TEST_F(Holidays, DeletingEmptiesTheRowInPlace) {
    frmSyukujitu& w = load();
    w.selectRow(4);
    // No leaves the rule in place. Yes deletes it and empties row 4 where it stands, so 天皇誕生日
    // stays in row 5, and the inputs fall back to the fixed-day option.
    dialogs_.expect("削除してもいいですか？", forms::vbNo);
    w.cmdDelete_Click();
    EXPECT_TRUE(rule(2, 11).has_value());
    dialogs_.expect("削除してもいいですか？", forms::vbYes);
    w.cmdDelete_Click();
    EXPECT_FALSE(rule(2, 11).has_value());
    EXPECT_EQ(w.sstSyukujitu->text(2, 4), "");
    EXPECT_EQ(w.sstSyukujitu->text(2, 5), "天皇誕生日");
    EXPECT_TRUE(w.optSyukujitu[0]->isChecked());
}

// The arrows choose the rule they move to, as a click does: 削除 then asks about the rule
// highlighted and shown in the inputs, and deletes that one.
TEST_F(Holidays, TheWindowOpensWithTheKeysInTheName) {
    frmSyukujitu& w = load();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // On showing, the focus starts in the name with its text selected, so typed keys replace it.
    EXPECT_EQ(QApplication::focusWidget(), w.txtComment);
    QTest::keyClicks(QApplication::focusWidget(), "AB");
    EXPECT_EQ(w.txtComment->text().toStdString(), "AB") << "the loaded name is replaced, as it was selected";
}

TEST_F(Holidays, TheArrowsChooseTheRuleThatIsDeleted) {
    frmSyukujitu& w = load();
    w.show();
    w.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&w));
    // Tab is pressed at most 20 times to reach the grid's table, so a broken tab order fails the
    // assertion below instead of looping.
    for (int i = 0; i < 20 && QApplication::focusWidget() != w.sstSyukujitu->table(); ++i)
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    ASSERT_EQ(QApplication::focusWidget(), w.sstSyukujitu->table());
    ASSERT_EQ(w.sstSyukujitu->activeRow(), 1);
    // Four downs and one up go from row 1 to 5 and back to 4, the row of 11 February.
    for (Qt::Key k : {Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Down, Qt::Key_Up})
        QTest::keyClick(QApplication::focusWidget(), k);
    EXPECT_EQ(w.sstSyukujitu->activeRow(), 4);
    EXPECT_EQ(w.txtComment->text().toStdString(), "建国記念の日");
    EXPECT_EQ(w.unmMonth->Value(), 2);
    EXPECT_EQ(w.unmDay->Value(), 11);

    dialogs_.expect("削除してもいいですか？", forms::vbYes);
    QTest::mouseClick(w.cmdDelete, Qt::LeftButton);
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_FALSE(rule(2, 11).has_value());
    // Rule (0, 36) was loaded at the start, so it would be the one deleted if the arrows did not
    // reload the inputs.
    EXPECT_TRUE(rule(0, 36).has_value()) << "the rule shown before the arrows was deleted";
}

TEST_F(Holidays, DefaultsAreReadIntoTheDocumentAndSavedToMaster) {
    // The settings row gets 8 and November's rules are removed. Reading the defaults restores the
    // 17 dated rules but leaves the settings row at 8.
    exec("UPDATE tblSyukujitu SET fldSyukujitu = 8 WHERE fldDay = 0");
    exec("DELETE FROM tblSyukujitu WHERE fldMonth = 11");
    frmSyukujitu& w = load();
    w.selectRow(5);
    dialogs_.expect("祝日を既定値と置き換えてもいいですか？", forms::vbYes);
    w.cmdReadMaster_Click();
    EXPECT_EQ(rules().size(), 17u);
    EXPECT_EQ(intOf("SELECT fldSyukujitu FROM tblSyukujitu WHERE fldDay = 0"), 8);
    EXPECT_EQ(w.selectedRow(), 1);
    EXPECT_TRUE(gfChanged);

    gfChanged = vbFalse;
    // May's rules are removed so that Master.dat ends with 14. Its settings row stays 255, not the
    // document's 8, while the document stays open and gfChanged is cleared.
    exec("DELETE FROM tblSyukujitu WHERE fldMonth = 5");
    dialogs_.expect("祝日の既定値を変更しますか？", forms::vbYes);
    w.cmdSaveMaster_Click();
    EXPECT_TRUE(gdbWork.isOpen());
    EXPECT_FALSE(gfChanged);
    dao::Database master = dao::Database::open(file("Master.dat"));
    EXPECT_EQ(rules(master).size(), 14u);
    auto settings = master.openRecordset("SELECT fldSyukujitu FROM tblSyukujitu WHERE fldDay = 0");
    EXPECT_EQ(settings["fldSyukujitu"].toInt(), 255);
}

TEST_F(Holidays, AFailedReadOfTheDefaultsKeepsTheDocumentsRules) {
    {
        dao::Database master = dao::Database::open(file("Master.dat"));
        master.execute("DROP TABLE tblSyukujitu");
    }
    frmSyukujitu& w = load();
    const auto before = rules();
    dialogs_.expect("祝日を既定値と置き換えてもいいですか？", forms::vbYes).expect("No.3078");
    // The failed read shows message No.3078, and fatal_ turns the program's end into ProgramEnded.
    // The document's rules are left as they were.
    EXPECT_THROW(w.cmdReadMaster_Click(), forms::ProgramEnded);
    EXPECT_EQ(rules(), before);
}

TEST_F(Holidays, EnterMovesThroughTheInputs) {
    frmSyukujitu& w = load();
    w.show();
    QApplication::setActiveWindow(&w);
    w.selectRow(4);  // a fixed day
    // Enter is sent as key code 13 through Form_KeyPress, and a zeroed key shows it was consumed.
    // The lambda returns whatever took the focus.
    const auto enterFrom = [&](QWidget* from) {
        from->setFocus();
        int key = 13;
        w.Form_KeyPress(key);
        EXPECT_EQ(key, 0);
        return QApplication::focusWidget();
    };
    // unmMonth and unmDay are composite controls, so the check is that the focus lands inside
    // them. A fixed day runs name, month, option, day, 設定; the weekday kind runs option, week
    // number, weekday, 設定.
    EXPECT_TRUE(w.unmMonth->isAncestorOf(enterFrom(w.txtComment)));
    EXPECT_EQ(enterFrom(w.unmMonth->textBox()), w.optSyukujitu[0]);
    EXPECT_TRUE(w.unmDay->isAncestorOf(enterFrom(w.optSyukujitu[0])));
    EXPECT_EQ(enterFrom(w.unmDay->textBox()), w.cmdSet);
    w.optSyukujitu[1]->setValue(true);
    EXPECT_EQ(enterFrom(w.optSyukujitu[1]), w.cboWeekNo);
    EXPECT_EQ(enterFrom(w.cboWeekNo), w.cboWeek);
    EXPECT_EQ(enterFrom(w.cboWeek), w.cmdSet);
}

}  // namespace
