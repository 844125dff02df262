// The card window's name boxes take only what the card holds, however a name is entered.
#include <QApplication>
#include <QTest>

#include "card_window_fixture.h"
#include "name_entry.h"

namespace cardtest {
namespace {

using namespace card::dispid;

class NameEntry : public CardWindow {
protected:
    void SetUp() override {
        prepare = [](FakeCard& c) {
            c.setStatus(0);
            c.props[CardRemain] = com::Variant::i4(10000);
            c.props[CardTime] = com::Variant::i4(600000);
        };
        CardWindow::SetUp();
    }
    // The page on screen and active, so that the focus and the keys go where a user's would.
    void showPage(int formNo) {
        open(formNo);
        main_->show();
        w().show();
        main_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(main_.get()));
    }
    static QLineEdit* focused(QLineEdit* box) {
        box->setFocus();
        return box;
    }
};

TEST_F(NameEntry, TheMessageAndCardNamesOnTheCard) {
    showPage(8);
    nameentry::doubleClickCell(*w().sstCardMsg, 2, 2);
    ASSERT_TRUE(w().txtMsgName->isVisible());
    nameentry::checkEveryWay([this] { return focused(w().txtMsgName); });
    w().cmdBack->setFocus();  // the message name is written and the card read again
    QTest::mouseDClick(w().lblCardName, Qt::LeftButton);
    nameentry::checkEveryWay([this] { return focused(w().txtCardName[1]); });
}

TEST_F(NameEntry, TheCardNameToWrite) {
    newDocument();
    showPage(6);
    if (!w().chkCardName->isChecked()) QTest::mouseClick(w().chkCardName, Qt::LeftButton);
    nameentry::checkEveryWay([this] { return focused(w().txtCardName[0]); });
}

}  // namespace
}  // namespace cardtest
