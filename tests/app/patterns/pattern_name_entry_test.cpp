// The day-pattern editor's name boxes take only what the card holds, however a name is
// entered.
#include <QApplication>
#include <QTest>

#include "name_entry.h"
#include "patterns/frm_pattern.h"
#include "patterns_fixture.h"

namespace {

// Keeps one shown, active editor in ed_, which TearDown frees.
class PatternNames : public patterntest::Document {
protected:
    void TearDown() override {
        delete ed_;
        Document::TearDown();
    }
    // Waits until the editor is the active window, so key and focus events reach its boxes.
    frmPattern& showActive(int pattern) {
        ed_ = new frmPattern;
        ed_->msbShowForm(pattern);
        ed_->show();
        ed_->activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(ed_));
        return *ed_;
    }
    // Gives the box the focus before handing it to nameentry::checkEveryWay.
    static QLineEdit* focused(QLineEdit* box) {
        box->setFocus();
        return box;
    }
    frmPattern* ed_ = nullptr;
};

TEST_F(PatternNames, AChannelsName) {
    frmPattern& ed = showActive(1);
    // Column 2, row 3 holds channel 2's name, and double-clicking it opens the name box.
    nameentry::doubleClickCell(*ed.sstMessage(), 2, 3);
    ASSERT_TRUE(ed.txtMsgName()->isVisible());
    nameentry::checkEveryWay([&] { return focused(ed.txtMsgName()); });
}

TEST_F(PatternNames, ASpecialPatternsName) {
    frmPattern& ed = showActive(11);
    nameentry::checkEveryWay([&] { return focused(ed.txtComment()); });
}

}  // namespace
