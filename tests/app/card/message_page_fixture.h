#pragma once
// The message page of the card window against a scripted control: a card with channel 2
// recorded and named, channel 5 named only, shown on page 8.
#include <QTabBar>
#include <QTableWidget>
#include <QTest>

#include "card_window_fixture.h"

namespace cardtest {

class Messages : public CardWindow {
protected:
    void SetUp() override {
        prepare = [](FakeCard& c) {
            c.setStatus(0);
            c.indexed[{card::dispid::MessageTime, 2}] = com::Variant::i4(4000);
            c.indexed[{card::dispid::MessageName, 2}] = com::Variant::bstr("営業時間");
            c.indexed[{card::dispid::MessageName, 5}] = com::Variant::bstr("名前だけ");
            c.props[card::dispid::CardRemain] = com::Variant::i4(10000);
            c.props[card::dispid::CardTime] = com::Variant::i4(600000);
            c.results[card::dispid::ByteToTime] = {1000};
        };
        CardWindow::SetUp();
        open(8);
    }
    // The window on screen and active, so that the focus and the keys go where a user's would.
    void showActive() {
        main_->show();
        w().show();
        main_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
    }
    // The centre of a cell of the card's message grid, in its viewport.
    QPoint cell(int col, int row) const {
        QTableWidget* t = window_->sstCardMsg->table();
        return t->visualRect(t->model()->index(row - 1, col - 1)).center();
    }
    QWidget* gridArea() const { return window_->sstCardMsg->table()->viewport(); }
    void clickTab(int index) {
        QTabBar* bar = window_->tabMessage->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
        ASSERT_EQ(window_->tabMessage->currentIndex(), index);
    }
    std::vector<std::string> calls(com::DispId id) const {
        std::vector<std::string> out;
        const std::string key = std::to_string(id) + "(";
        for (const auto& e : fake().log)
            if (e.rfind(key, 0) == 0) out.push_back(e);
        return out;
    }
};

}  // namespace cardtest
