// Repeat rules: the dates a rule walks, what the list shows before confirming, and what
// confirming or declining writes.
#include <QLabel>

#include "calendar_fixture.h"
#include "dao/write_faults.h"
#include "forms/controls.h"

namespace {

using caltest::Document;
using caltest::YearRow;

class Rules : public Document {
protected:
    // Opens the list on a rule; `act` runs while the window is shown.
    bool open(int pattern, int mode, const std::string& date, std::function<void(frmYear&)> act) {
        // The runner takes the place of the modal loop, so `act` decides how the window closes.
        frmYear::setModalRunnerForTesting(std::move(act));
        frmYear list;
        // Returns true only when the confirmation wrote or deleted rows.
        return list.mfnfShowForm(pattern, mode, date);
    }
    // Counts leading rows whose column 1 has text, stopping at the first blank row or at maxRows.
    static int listed(const frmYear& w) {
        int n = 0;
        while (n < w.sstYear->maxRows() && !w.sstYear->text(1, n + 1).empty()) ++n;
        return n;
    }
};

TEST_F(Rules, RegisteringWalksTheTenYearsFromJanuaryOfThisYear) {
    struct Case {
        int mode;
        const char* anchor;
        int rows;
        YearRow first, last;
    };
    // Mode 1 repeats the anchor's weekday-in-month, mode 2 its day of month, mode 3 its month and
    // day, and mode 0 the date alone. 14 November 2026 is the second Saturday, so there are 120
    // monthly rows. 29 December is the fifth Tuesday, which only 41 months have. Seven months have
    // a 31st: 70 rows. 29 February occurs only in 2028 and 2032. An anchor in 2001 still starts
    // from January 2026.
    const Case cases[] = {
        {1, "2026/11/14", 120, {2026, 1, 10, 9, "毎月第２土曜日"}, {2035, 12, 8, 9, "毎月第２土曜日"}},
        {1, "2026/12/29", 41, {2026, 3, 31, 9, "毎月第５火曜日"}, {2035, 10, 30, 9, "毎月第５火曜日"}},
        {2, "2026/1/31", 70, {2026, 1, 31, 9, "毎月３１日"}, {2035, 12, 31, 9, "毎月３１日"}},
        {3, "2028/2/29", 2, {2028, 2, 29, 9, "毎年２月２９日"}, {2032, 2, 29, 9, "毎年２月２９日"}},
        {2, "2001/7/15", 120, {2026, 1, 15, 9, "毎月１５日"}, {2035, 12, 15, 9, "毎月１５日"}},
        {0, "2030/6/6", 1, {2030, 6, 6, 9, "２０３０年０６月０６日"}, {2030, 6, 6, 9, "２０３０年０６月０６日"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.anchor);
        // Each case starts empty, so the counts hold only the rule's rows.
        exec("DELETE FROM tblYear");
        int shown = -1;
        const bool changed = open(9, c.mode, c.anchor, [&](frmYear& w) {
            shown = listed(w);
            w.cmdYes_Click();
        });
        EXPECT_TRUE(changed);
        EXPECT_EQ(shown, c.rows);
        const auto rows = specialDays();
        ASSERT_EQ(rows.size(), static_cast<size_t>(c.rows));
        EXPECT_EQ(rows.front(), c.first);
        EXPECT_EQ(rows.back(), c.last);
    }
}

// A rule is written in one commit: the disk is synced a few times for its 120 dates, not
// at each of them, and a disk that refuses any write of it leaves none of its dates
// written and says so; the window closes as after a confirmation.
TEST_F(Rules, ARuleIsWrittenInOneCommit) {
    using dao::testing::WriteFault;
    dao::testing::WriteFaults faults;
    gsbCloseDatabase(gdbWork);
    // Every write and sync after this is counted and can be made to fail.
    gsbOpenDatabase(gdbWork, file("Regist.dat"));  // through the counting layer
    // Confirms the rule "every 15th" with a real click, the `failAt`th write of the click failing.
    const auto confirm = [&](long failAt, WriteFault fault) {
        exec("DELETE FROM tblYear");
        bool closed = false;
        open(9, 2, "2026/1/15", [&](frmYear& w) {
            w.show();
            // Counting starts just before the click, so only the confirmation's writes are
            // counted.
            faults.reset();
            faults.failWrite(failAt, fault);
            QTest::mouseClick(w.cmdYes, Qt::LeftButton);
            closed = !w.isVisible();
        });
        EXPECT_TRUE(closed);
        return specialDays().size();
    };
    // With failAt 0 nothing fails, and this run gives the write count that bounds the loop below.
    EXPECT_EQ(confirm(0, WriteFault::DiskFull), 120u);
    EXPECT_LT(faults.syncs(), 10);
    const long writes = faults.writes();
    struct Case {
        WriteFault fault;
        const char* told;
    };
    for (const Case& c : {Case{WriteFault::DiskFull, "ディスクの空き容量が不足しています。"},
                          Case{WriteFault::IoError, "ディスクの読み書きでエラーが発生しました。"}}) {
        // Fails each write position of the confirmation in turn.
        for (long n = 1; n <= writes; ++n) {
            SCOPED_TRACE(n);
            dialogs_.expect(c.told);
            const std::size_t written = confirm(n, c.fault);
            // All or nothing: a partly written rule would fail here.
            EXPECT_TRUE(written == 0 || written == 120) << written;
            EXPECT_TRUE(faults.failed());
            // The message came exactly once.
            EXPECT_EQ(dialogs_.pending(), 0u);
        }
    }
}

TEST_F(Rules, TheRegisterListShowsWhatEachDateRunsNow) {
    addSpecialDay(2027, 1, 1, 10, "休業");
    open(9, 3, "2026/1/1", [&](frmYear& w) {
        EXPECT_EQ(w.windowTitle().toStdString(), "特定日スケジュールの登録");
        EXPECT_EQ(w.fraSet->title().toStdString(), "登録内容");
        EXPECT_EQ(w.lblSet->text().toStdString(), "毎年１月１日");
        // The label shows pattern 9's letter.
        EXPECT_EQ(w.lblPattern->text().toStdString(), "Ａ");
        EXPECT_FALSE(w.fraSet->isHidden());
        EXPECT_TRUE(w.cmdBack->isHidden());
        EXPECT_EQ(w.lblMessage->text().toStdString(), "これらの登録に上書きされます。\r\nよろしいですか？");
        // Yearly on 1 January lists one date a year, 2026–2035: 10 rows.
        EXPECT_EQ(listed(w), 10);
        EXPECT_EQ(w.sstYear->text(5, 2), "B");  // 2027: the special day in force
        EXPECT_EQ(w.sstYear->text(6, 2), "休業");
        EXPECT_EQ(w.sstYear->text(6, 1), "元日");  // 2026: the holiday's name
        w.cmdNo_Click();
    });
    // Declining leaves the existing row as it was.
    EXPECT_EQ(specialDays(), (std::vector<YearRow>{{2027, 1, 1, 10, "休業"}}));
}

TEST_F(Rules, RegisteringOverwritesOnlyTheRuleDates) {
    addSpecialDay(2027, 5, 15, 10, "古い");
    addSpecialDay(2027, 5, 16, 10, "そのまま");
    addSpecialDay(2040, 5, 15, 11, "範囲外");
    EXPECT_TRUE(open(12, 3, "2026/5/15", [](frmYear& w) { w.cmdYes_Click(); }));
    const auto rows = specialDays();
    // The 10 rule dates plus the untouched 16 May row and the 2040 row give 12. The old 15 May row
    // is overwritten, not kept.
    EXPECT_EQ(rows.size(), 12u);
    EXPECT_NE(std::find(rows.begin(), rows.end(), YearRow{2027, 5, 15, 12, "毎年５月１５日"}), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), YearRow{2027, 5, 16, 10, "そのまま"}), rows.end());
    EXPECT_NE(std::find(rows.begin(), rows.end(), YearRow{2040, 5, 15, 11, "範囲外"}), rows.end());
    EXPECT_TRUE(gfChanged);
}

TEST_F(Rules, DeletingRemovesOnlyTheRuleDatesThatAreSpecialDays) {
    addSpecialDay(2026, 3, 15, 9);
    addSpecialDay(2028, 8, 15, 10);
    addSpecialDay(2028, 8, 16, 10);
    const bool changed = open(255, 2, "2026/4/15", [&](frmYear& w) {
        EXPECT_EQ(w.windowTitle().toStdString(), "特定日スケジュールの削除");
        EXPECT_EQ(w.fraSet->title().toStdString(), "削除内容");
        EXPECT_TRUE(w.lblPattern->isHidden());
        EXPECT_TRUE(w.lblTitleSchedule->isHidden());
        // Of the 15ths from 2026 to 2035, only 15 March 2026 and 15 August 2028 are special days.
        EXPECT_EQ(listed(w), 2);
        w.cmdYes_Click();
    });
    EXPECT_TRUE(changed);
    // The 16th is not a rule date and stays.
    EXPECT_EQ(specialDays(), (std::vector<YearRow>{{2028, 8, 16, 10, ""}}));
}

TEST_F(Rules, NothingToDeleteOrDecliningChangesNothing) {
    addSpecialDay(2026, 3, 16, 9);
    dialogs_.expect("削除できる登録がありません。");
    bool shown = false;
    // 16 March is not a 15th, so the message comes and the list is never shown.
    EXPECT_FALSE(open(255, 2, "2026/4/15", [&](frmYear&) { shown = true; }));
    EXPECT_FALSE(shown);
    EXPECT_FALSE(open(9, 1, "2026/4/15", [](frmYear& w) { w.cmdNo_Click(); }));
    EXPECT_EQ(specialDays().size(), 1u);
    EXPECT_FALSE(gfChanged);
    // No tblYearShow table remains after either opening.
    EXPECT_FALSE(gdbWork.tableExists("tblYearShow"));
}

TEST_F(Rules, AnAnchorThatIsNotADateOpensAnEmptyListThatWritesNothing) {
    int shown = -1;
    // 30 February is no date: the list is empty, and confirming writes nothing and returns false.
    EXPECT_FALSE(open(9, 2, "2026/2/30", [&](frmYear& w) {
        shown = listed(w);
        w.cmdYes_Click();
    }));
    EXPECT_EQ(shown, 0);
    EXPECT_TRUE(specialDays().empty());
}

}  // namespace
