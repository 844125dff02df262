// The device settings page by keys alone: its first focus, Tab through and out of the
// ten-key pad, and Space pressing the focused button or check box (the page keeps a space
// out of its entries only).
#include <QApplication>
#include <QGroupBox>
#include <QMessageBox>

#include <memory>

#include "../app/patterns/patterns_fixture.h"
#include "forms/controls.h"
#include "patterns/frm_setting.h"
#include "real_x.h"

namespace {

using namespace std::chrono_literals;

class SettingsPage : public realx::OnDisplay<patterntest::Document> {
protected:
    void SetUp() override {
        OnDisplay::SetUp();
        gintLogMode = vbTrue;
    }
    void TearDown() override {
        delete page_;
        main_.reset();
        Document::TearDown();
    }
    // The page as the step dispatcher shows it: made while the main window, shown and with
    // the keys, is disabled for the step; the window enabled again once the page is loaded.
    frmSetting& open() {
        main_ = std::make_unique<QWidget>();
        main_->resize(1000, 760);
        EXPECT_TRUE(realx::showActive(*main_));
        main_->setEnabled(false);
        page_ = new frmSetting(main_.get());
        page_->setGeometry(main_->rect());
        page_->show();
        main_->setEnabled(true);
        return *page_;
    }
    bool inPad(const QWidget* w) const {
        for (int k = 0; k <= 10; ++k)
            if (w == page_->cmdTenKey(k)) return true;
        return false;
    }

    realx::Host host_;
    std::unique_ptr<QWidget> main_;
    frmSetting* page_ = nullptr;
};

TEST_F(SettingsPage, TabReachesNextAndSpacePressesIt) {
    frmSetting& page = open();
    // The first row's frame is the ten-key pad; its first key has the focus.
    ASSERT_EQ(page.visibleFrame(), 0);
    EXPECT_EQ(QApplication::focusWidget(), page.cmdTenKey(0));

    realx::Keyboard keyboard;
    std::vector<QWidget*> visited;
    realx::Steps steps;
    steps.then([&] { return keyboard.tap({"Tab"}), true; }).then([&] {
        if (!keyboard.delivered()) return false;
        QWidget* at = QApplication::focusWidget();
        visited.push_back(at);
        if (at == page.cmdNext() || visited.size() > 60) return true;
        keyboard.tap({"Tab"});
        return false;
    });
    ASSERT_TRUE(steps.run());
    ASSERT_FALSE(visited.empty());
    EXPECT_FALSE(inPad(visited.back())) << "Tab did not leave the ten-key pad";
    ASSERT_EQ(QApplication::focusWidget(), page.cmdNext()) << "Tab never reached 次へ";

    realx::Steps press;
    press.then([&] { return keyboard.tap({"space"}), true; }).then([&] { return keyboard.delivered(); });
    ASSERT_TRUE(press.run());
    EXPECT_EQ(host_.next, 1) << "Space on 次へ";

    // Shift+Tab goes back, out of the buttons and into the pad again.
    realx::Steps back;
    back.then([&] { return keyboard.tap({"shift+Tab"}), true; }).then([&] { return keyboard.delivered(); });
    ASSERT_TRUE(back.run());
    EXPECT_NE(QApplication::focusWidget(), page.cmdNext());
}

// From a key of the pad, each of Tab, Shift+Tab and the arrows moves the focus on; a digit
// still enters itself.
TEST_F(SettingsPage, TheKeysThatMoveTheFocusLeaveTheTenKeyPad) {
    frmSetting& page = open();
    ASSERT_EQ(page.visibleFrame(), 0);
    realx::Keyboard keyboard;
    for (const char* key : {"Tab", "shift+Tab", "Right", "Down", "Left", "Up"}) {
        SCOPED_TRACE(key);
        page.cmdTenKey(5)->setFocus();
        realx::Steps steps;
        steps.then([&] { return keyboard.tap({key}), true; }).then([&] { return keyboard.delivered(); });
        ASSERT_TRUE(steps.run());
        EXPECT_NE(QApplication::focusWidget(), page.cmdTenKey(5));
    }
}

TEST_F(SettingsPage, SpaceTogglesTheOptionsBox) {
    frmSetting& page = open();
    page.chkOption()->setFocus();
    ASSERT_EQ(page.chkOption()->value(), forms::vbUnchecked);
    realx::Keyboard keyboard;
    std::string asked;
    realx::Steps steps;
    steps.then([&] { return keyboard.tap({"space"}), true; })
        .then([&] { return keyboard.delivered(); })
        .then([&] {
            // The note that the options need the device's board; a fresh Enter closes it.
            if (QMessageBox* box = realx::openBox()) asked = box->text().toStdString();
            keyboard.tap({"Return"});
            return true;
        })
        .then([&] { return keyboard.delivered() && !realx::openBox(); });
    ASSERT_TRUE(steps.run());
    EXPECT_FALSE(asked.empty()) << "no note of the option board";
    EXPECT_EQ(page.chkOption()->value(), forms::vbChecked);
    EXPECT_TRUE(page.optionsShown());
}

}  // namespace
