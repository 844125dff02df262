// The card window with the real control, driver and emulated reader: a blank card is
// initialised, a document written to it and read back into a new document.
#ifdef KV_CARD_END_TO_END
#include "card_program_fixture.h"

#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>

namespace cardtest {
namespace {

class EndToEnd : public CardProgram {
protected:
    void SetUp() override {
        CardProgram::SetUp();
        if (HasFatalFailure()) return;
        reader_->insert(std::make_shared<emulator::Card>());  // a blank card from the shop
        started();
    }
};

TEST_F(EndToEnd, ADocumentWrittenToACardReadsBackEqual) {
    // A blank card: the window offers to initialise it.
    dialogs_.expect("今すぐ初期化しますか？", forms::vbYes).expect("初期化が完了しました。");
    page_ = std::make_unique<frmCard>(main_->clientArea());
    page_->msbShowForm(7, 0);
    ASSERT_EQ(dialogs_.pending(), 0u);
    EXPECT_TRUE(page_->lblCardError->isHidden()) << page_->lblCardError->text().toStdString();
    page_.reset();

    // The document: a card name and the schedule.
    ASSERT_TRUE(main_->mfnfMakeNewFile());
    page_ = std::make_unique<frmCard>(main_->clientArea());
    page_->msbShowForm(6, 0);
    if (!page_->chkCardName->isChecked()) page_->chkCardName->click();
    page_->txtCardName[0]->setText("東京本社");
    dialogs_.expect("書き込みが終了しました。");
    page_->cmdWrite_Click();
    ASSERT_EQ(dialogs_.pending(), 0u);
    EXPECT_EQ(page_->lblCardName->text().toStdString(), "東京本社");
    EXPECT_FALSE(exists("CardData.crd"));
    page_.reset();
    gfChanged = vbFalse;

    // Read back through the wizard's read page.
    main_->msbShowWizard(3);
    auto* read = dynamic_cast<frmCard*>(main_->activePage());
    ASSERT_NE(read, nullptr);
    read->cmdRead_Click();
    EXPECT_EQ(main_->fileName(), "カードデータ");
    dao::Database db = dao::Database::open(file("Regist.dat"));
    auto rs = db.openRecordset("SELECT fldComment FROM tblCardWrite WHERE fldBlockNo = 224");
    EXPECT_EQ(rs["fldComment"].toText(), "東京本社");
}

}  // namespace
}  // namespace cardtest
#endif
