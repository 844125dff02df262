// Every page under a dark desktop palette, with the desktop's font as it comes and at
// 16 pt, and under a dark style with its own palette: each text reads against what it is
// drawn on. The pages fix some colours (the page area, legends, list backgrounds, the
// calendar's days) and leave others to the desktop; each colour fixed must come with its
// partner.
#include <QApplication>
#include <QColor>
#include <QDialog>
#include <QImage>
#include <QTimer>

#include <functional>

#include "calendar/calendar.h"
#include "calendar/schedule_window.h"
#include "calendar/year_window.h"
#include "contrast_check.h"
#include "core/database.h"
#include "patterns/frm_pattern_copy.h"
#include "shell/error_check.h"
#include "fit_fixture.h"
#include "patterns/frm_pattern.h"
#include "patterns/frm_setting.h"

namespace fittest {
namespace {

class DarkPages : public Fit, public ::testing::WithParamInterface<Desktop> {
protected:
    void SetUp() override {
        desktop = GetParam();
        light_ = QApplication::palette();
        // A dark style brings its own palette.
        if (desktop != Desktop::DarkStyle) QApplication::setPalette(darkPalette());
        Fit::SetUp();
        if (IsSkipped()) return;
        main_->startScreen()->hide();
    }
    void TearDown() override {
        Fit::TearDown();
        QApplication::setPalette(light_);
    }
    template <class Page>
    Page* place() {
        auto* page = new Page(main_->clientArea());
        page->show();
        return page;
    }
    void expectReadable(QWidget* page, const std::string& state) {
        expectNoFaults(contrastFaults(page), onDesktop(state));
        if (page != main_->startScreen()) expectAreaGrey(page, state);
        shot(main_.get(), "dark_" + onDesktop(state));
    }

private:
    // The pages' fixed texts are checked against the area's grey; it must be what lies under
    // them on the screen too, whatever the style does to a scroll area's page.
    void expectAreaGrey(QWidget* page, const std::string& state) {
        const QImage screen = main_->grab().toImage();
        for (int y = 2; y < page->height(); y += 6)
            for (int x = 2; x < page->width(); x += 6) {
                // A bare spot: the page itself or a plain container on it, neither of which paints.
                const QWidget* on = page->childAt(x, y);
                if (on && (on->metaObject() != &QWidget::staticMetaObject || on->autoFillBackground())) continue;
                const QPoint at = page->mapTo(main_.get(), QPoint(x, y));
                EXPECT_EQ(screen.pixelColor(at).name(), QColor(0xAB, 0xAB, 0xAB).name()) << onDesktop(state);
                return;
            }
        ADD_FAILURE() << onDesktop(state) << ": no bare spot on the page";
    }

    QPalette light_;
};

TEST_P(DarkPages, StartScreenSettingsAndPatterns) {
    main_->startScreen()->show();
    expectReadable(main_->startScreen(), "start_screen");
    main_->startScreen()->hide();
    auto* settings = place<frmSetting>();
    settings->msbShowForm(1, 1);
    expectReadable(settings, "settings");
    delete settings;
    {
        dao::Database db;
        gsbOpenDatabase(db, file("Regist.dat"));
        db.execute("UPDATE tblMessage SET fldAnsRec = True WHERE fldCh = 2");
        db.execute("UPDATE tblSyukujitu SET fldSyukujitu = 8 WHERE fldDay = 0");
        // Steps on every kind of span, so that the chart prints labels on each colour.
        for (int pattern : {1, 8, 12})
            db.execute("INSERT INTO tblDayStep (fldPatternNo, fldHour, fldMinute, fldMessage) VALUES (?1, 9, 0, 1), "
                       "(?1, 12, 0, 2), (?1, 18, 0, 0)",
                       {pattern});
    }
    for (int pattern : {1, 8, 12}) {
        SCOPED_TRACE(pattern);
        auto* page = place<frmPattern>();
        page->msbShowForm(pattern);
        expectReadable(page, "pattern_" + std::to_string(pattern));
        delete page;
    }
}

TEST_P(DarkPages, Calendar) {
    auto* page = place<frmSchedule>();
    page->msbShowForm(4, 3);
    expectReadable(page, "calendar");
    delete page;
}

TEST_P(DarkPages, EveryCardPage) {
    for (bool service : {false, true}) {
        gfServiceMode = service ? vbTrue : vbFalse;
        for (int page : {5, 6, 7, 8, 20}) {
            window_ = std::make_unique<frmCard>(main_->clientArea());
            window_->show();
            window_->msbShowForm(page, 0);
            const std::string state = "card_" + std::to_string(page) + (service ? "_service" : "");
            if (page != 8) {
                expectReadable(window_.get(), state);
                continue;
            }
            for (int tab = 0; tab < 4; ++tab) {
                if (!window_->tabMessage->isTabVisible(tab)) continue;
                window_->tabMessage->setCurrentIndex(tab);
                expectReadable(window_.get(), state + "_tab" + std::to_string(tab));
            }
        }
    }
}

// The windows of their own that the schedule pages open.
TEST_P(DarkPages, WindowsThePagesOpen) {
    gsbOpenDatabase(gdbWork, file("Regist.dat"));
    gdbWork.execute("INSERT INTO tblYear (fldYear, fldMonth, fldDay, fldPattern, fldComment) VALUES (2027, 1, 4, 9, '仕事始め')");
    // The modal window `open` shows, checked under the dark palette.
    const auto darkModal = [&](const std::function<void()>& open, const std::string& state) {
        SCOPED_TRACE(state);
        whenModal(open, [&](QWidget& modal) {
            expectNoFaults(contrastFaults(&modal), onDesktop(state));
            shot(&modal, "dark_" + onDesktop(state));
        });
    };
    for (int mode : {0, 1}) {
        frmPatternCopy overview(nullptr, main_.get());
        darkModal([&] { overview.mfnfShowForm(9, mode); }, "pattern_overview_" + std::to_string(mode));
    }
    darkModal([&] { calendar::showHolidayRuleEditor(main_.get()); }, "holiday_rules");
    darkModal([&] { frmError::gfnfCheckDataError(0, main_.get()); }, "data_check");
    frmYear::setModalRunnerForTesting([&](frmYear& w) {
        w.show();
        expectNoFaults(contrastFaults(&w), onDesktop("special_day_list"));
        shot(&w, "dark_" + onDesktop("special_day_list"));
    });
    {
        frmYear list;
        list.mfnfShowForm(0, -1);
    }
    // A repeat rule's question shows the day-colour legend.
    frmYear::setModalRunnerForTesting([&](frmYear& w) {
        w.show();
        expectNoFaults(contrastFaults(&w), onDesktop("repeat_rule"));
        shot(&w, "dark_" + onDesktop("repeat_rule"));
    });
    {
        frmYear rule;
        rule.mfnfShowForm(9, 2, "2027/01/04");
    }
    frmYear::setModalRunnerForTesting({});
    gsbCloseDatabase(gdbWork);
}

INSTANTIATE_TEST_SUITE_P(Desktops, DarkPages,
                         ::testing::Values(Desktop::Plain, Desktop::LargeFont, Desktop::DarkStyle),
                         [](const ::testing::TestParamInfo<Desktop>& row) {
                             return row.param == Desktop::DarkStyle ? desktopName(row.param)
                                                                    : "DarkPalette" + (row.param == Desktop::Plain ? std::string()
                                                                                                             : "_" + desktopName(row.param));
                         });

}  // namespace
}  // namespace fittest
