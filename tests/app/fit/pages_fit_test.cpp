// The pages of the main window at its default size: the start screen, the settings page,
// the day-pattern editor of each kind, the calendar, and every card page in each mode and
// tab; on the tests' own desktop, under a 16 pt desktop font and under a dark style.
#include <QApplication>
#include <QScrollBar>
#include <QTabWidget>
#include <QTableWidget>
#include <QTest>

#include "calendar/schedule_window.h"
#include "core/database.h"
#include "fit_fixture.h"
#include "forms/controls.h"
#include "patterns/frm_pattern.h"
#include "patterns/frm_setting.h"

namespace fittest {
namespace {

// Each page as the program shows it, and in log mode with its diagnostic labels and columns.
class Pages : public Fit, public ::testing::WithParamInterface<std::tuple<bool, Desktop>> {
protected:
    Pages() {
        logMode = std::get<0>(GetParam());
        desktop = std::get<1>(GetParam());
    }
    template <class Page>
    Page* place() {
        auto* page = new Page(main_->clientArea());
        page->show();
        return page;
    }
};

// Clicks a grid cell as a hand would.
void clickCell(forms::Grid& grid, int col, int row) {
    QTableWidget* table = grid.table();
    const QRect cell = table->visualRect(table->model()->index(row - 1, col - 1));
    ASSERT_TRUE(table->viewport()->rect().contains(cell.center())) << "row " << row;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}

TEST_P(Pages, StartScreenAndSettings) {
    expectPageFits(main_->startScreen(), "start_screen");
    main_->startScreen()->hide();
    auto* page = place<frmSetting>();
    page->msbShowForm(1, 1);
    const auto rowOf = [&](int no) {
        for (int r = 1; r <= page->sstSetting()->maxRows(); ++r)
            if (page->sstSetting()->text(5, r) == std::to_string(no)) return r;
        return 0;
    };
    // Each entry frame as the user reaches it: a click on a setting that uses it. The
    // digit code gets its longest value first; the message channel is an option row.
    const std::vector<std::pair<int, const char*>> settings = {
        {1, "ten_keys"}, {17, "words"}, {4, "numbers"}, {3, "messages"}};
    for (const auto& [no, frame] : settings) {
        SCOPED_TRACE(no);
        if (no == 3) {
            dialogs_.expect("オプション機能");
            QTest::mouseClick(page->chkOption(), Qt::LeftButton);
        }
        clickCell(*page->sstSetting(), 2, rowOf(no));
        ASSERT_EQ(page->lblSettingNo()->text().toInt(), rowOf(no));
        if (no == 1)
            for (int digit : {5, 3, 7, 8, 9, 0, 1, 2}) QTest::mouseClick(page->cmdTenKey(digit), Qt::LeftButton);
        // Log mode adds the diagnostic columns, hints included, which scroll sideways.
        std::vector<const QWidget*> sideways;
        if (logMode) sideways.push_back(page->sstSetting()->table());
        expectPageFits(page, std::string("settings_") + frame, sideways);
    }
    EXPECT_EQ(page->sstSetting()->text(4, rowOf(1)), "53789012");
    delete page;
}

TEST_P(Pages, DayPatternEditorOfEachKind) {
    // A recording channel shows the answer-mode grid.
    {
        dao::Database db;
        gsbOpenDatabase(db, file("Regist.dat"));
        db.execute("UPDATE tblMessage SET fldAnsRec = True WHERE fldCh = 2");
        db.execute("UPDATE tblSyukujitu SET fldSyukujitu = 8 WHERE fldDay = 0");
    }
    main_->startScreen()->hide();
    for (int pattern : {1, 8, 12}) {
        SCOPED_TRACE(pattern);
        auto* page = place<frmPattern>();
        page->msbShowForm(pattern);
        EXPECT_FALSE(page->sstAnsRec()->isHidden());
        expectPageFits(page, "pattern_" + std::to_string(pattern));
        delete page;
    }
}

TEST_P(Pages, Calendar) {
    main_->startScreen()->hide();
    auto* page = place<frmSchedule>();
    page->msbShowForm(4, 3);
    expectPageFits(page, "calendar");
    delete page;
}

// A card whose every text is as long as the card holds: twenty-byte names, the longest
// times, an answer-and-record channel (its column shows outside log mode too), firmware.
void fillCard(cardtest::FakeCard& c) {
    using namespace card::dispid;
    c.setStatus(0);
    c.setDates(2026, 12, 31, 2026, 12, 31);
    c.props[CardName] = com::Variant::bstr("ＫＶ－Ｍ５８Ｓ本社受付");
    c.props[CardSize] = com::Variant::i4(1800);
    c.props[CardRemain] = com::Variant::i4(0);
    c.props[RecBoard] = com::Variant::boolean(true);
    c.props[BusyCircuit] = com::Variant::boolean(true);
    for (int ch = 1; ch <= 12; ++ch) {
        c.indexed[{MessageName, ch}] = com::Variant::bstr("営業時間外のご案内文");
        c.indexed[{MessageTime, ch}] = com::Variant::i4(2047 * 1024);
    }
    c.indexed[{MessageAnsRec, 3}] = com::Variant::boolean(true);
    c.indexed[{MessageTime, 24}] = com::Variant::i4(8192);
    for (int i = 0; i < 3; ++i) {
        c.indexed[{VersionProgram, i}] = com::Variant::i2(9);
        c.indexed[{VersionCard, i}] = com::Variant::i2(9);
        c.indexed[{VersionPC, i}] = com::Variant::i2(9);
    }
}

TEST_P(Pages, EveryCardPageInEachMode) {
    main_->startScreen()->hide();
    for (bool full : {false, true}) {
        prepare = full ? fillCard : std::function<void(cardtest::FakeCard&)>();
        for (bool service : {false, true}) {
            gfServiceMode = service ? vbTrue : vbFalse;
            const std::string mode = std::string(service ? "_service" : "") + (full ? "_full" : "");
            for (int page : {5, 6, 7, 8, 20}) {
                // Each step makes its page afresh, as the step dispatcher does.
                window_ = std::make_unique<frmCard>(main_->clientArea());
                window_->show();
                window_->msbShowForm(page, 0);
                if (page != 8) {
                    expectPageFits(window_.get(), "card_" + std::to_string(page) + mode);
                    continue;
                }
                for (int tab = 0; tab < 4; ++tab) {
                    if (!window_->tabMessage->isTabVisible(tab)) continue;
                    window_->tabMessage->setCurrentIndex(tab);
                    expectPageFits(window_.get(), "card_8_tab" + std::to_string(tab) + mode);
                }
            }
        }
    }
}

TEST_P(Pages, ASmallWindowScrollsToWhatItCannotShow) {
    main_->startScreen()->hide();
    main_->resize(640, 480);
    window_ = std::make_unique<frmCard>(main_->clientArea());
    window_->show();
    window_->msbShowForm(6, 0);
    QApplication::processEvents();
    auto* scroller = main_->findChild<QScrollArea*>("pageScroller");
    EXPECT_GT(scroller->horizontalScrollBar()->maximum(), 0);
    EXPECT_GT(scroller->verticalScrollBar()->maximum(), 0);
    // The page keeps its size; scrolled to its corner, the forward button shows whole.
    EXPECT_GE(main_->clientArea()->width(), window_->minimumSizeHint().width());
    scroller->ensureWidgetVisible(window_->cmdNext, 0, 0);
    QApplication::processEvents();
    const QRect next(window_->cmdNext->mapToGlobal(QPoint(0, 0)), window_->cmdNext->size());
    EXPECT_TRUE(pageArea().contains(next));
}

INSTANTIATE_TEST_SUITE_P(Modes, Pages,
                         ::testing::Combine(::testing::Bool(),
                                            ::testing::Values(Desktop::Plain, Desktop::LargeFont, Desktop::DarkStyle)),
                         [](const ::testing::TestParamInfo<std::tuple<bool, Desktop>>& row) {
                             const std::string mode = std::get<0>(row.param) ? "LogMode" : "Normal";
                             const Desktop desktop = std::get<1>(row.param);
                             return desktop == Desktop::Plain ? mode : mode + "_" + desktopName(desktop);
                         });

}  // namespace
}  // namespace fittest
