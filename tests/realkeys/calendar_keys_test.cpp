// The calendar page by keys: its month scroller is a Tab stop with a name, shows when it has
// the keys, and scrolls the months with them.
#include <QAccessible>
#include <QApplication>
#include <QScrollBar>

#include "../app/calendar/calendar_fixture.h"
#include "forms/controls.h"
#include "real_x.h"

namespace {

class CalendarKeys : public realx::OnDisplay<caltest::Calendar> {};

TEST_F(CalendarKeys, TheMonthScrollerIsANamedTabStopThatShowsItsFocus) {
    frmSchedule& page = load();
    ASSERT_TRUE(realx::showActive(page));
    page.cmdNext->setFocus();
    const QImage unfocused = page.vscJump->grab().toImage();

    // Tab round the page once, from 次へ back to it.
    realx::Keyboard keyboard;
    std::vector<QWidget*> stops;
    realx::Steps tabs;
    tabs.then([&] { return keyboard.tap({"Tab"}), true; }).then([&] {
        if (!keyboard.delivered()) return false;
        QWidget* at = QApplication::focusWidget();
        if (at == page.cmdNext || stops.size() > 80) return true;
        stops.push_back(at);
        if (at == page.vscJump) return true;
        keyboard.tap({"Tab"});
        return false;
    });
    ASSERT_TRUE(tabs.run());
    ASSERT_EQ(QApplication::focusWidget(), page.vscJump) << "Tab never reached the month scroller";
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(page.vscJump);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->text(QAccessible::Name).toStdString(), "表示する月");
    EXPECT_NE(page.vscJump->grab().toImage(), unfocused) << "the scroller looks the same with the keys";

    // The page key shows the next four months.
    const int first = page.vscJump->value();
    realx::Steps scroll;
    scroll.then([&] { return keyboard.tap({"Next"}), true; }).then([&] { return keyboard.delivered(); });
    ASSERT_TRUE(scroll.run());
    EXPECT_EQ(page.vscJump->value(), first + 4);
    EXPECT_EQ(QApplication::focusWidget(), page.vscJump);
}

}  // namespace
