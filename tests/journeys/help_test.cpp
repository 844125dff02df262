// Help from the data check's list while a card is written: the main window is disabled
// for the write, and the help window still comes up and takes the hand's clicks, each
// time the list asks for it.
#include <QLineEdit>
#include <QMenuBar>
#include <QToolButton>

#include "../help/help_fixture.h"
#include "help/window.h"
#include "journey.h"

namespace journey {
namespace {

class HelpDuringWrite : public Journey {
protected:
    void SetUp() override {
        Journey::SetUp();
        for (const char* name : helptest::kBookNames)
            std::filesystem::create_directory_symlink(std::filesystem::absolute(helptest::programBuild() / name),
                                                      dir_ / name);
    }
    void TearDown() override {
        help::closeAll();
        Journey::TearDown();
    }
};

TEST_F(HelpDuringWrite, TheListsHelpTakesClicksEachTime) {
    // The holiday pattern has steps but is left unused: the check lists that, and waits.
    dialogs_.expectFile(forms::FileDialogRequest::Open, richDocument());
    answerAt("休日パターン", {{"祝日を使用しますか？", forms::vbNo}});
    chooseMenu(2, "曜日パターン");
    answerAt("カードに書込", {{"今すぐ初期化しますか？", forms::vbYes}, {"初期化が完了しました。", forms::vbOK}});
    walk("次へ", {"休日パターン", "特定日スケジュール", "カードに書込"});
    ASSERT_FALSE(HasFatalFailure());

    for (int time = 1; time <= 2; ++time) {
        SCOPED_TRACE(time);
        std::string topic, afterClick;
        bool mainEnabled = true;
        helptest::whenModal([&](QWidget* list) {
            mainEnabled = main_->isEnabled();
            helptest::clickMenuItem(list->findChild<QMenuBar*>(), QString::fromUtf8("ﾍﾙﾌﾟ(&H)"),
                                    QString::fromUtf8("この画面に関するﾍﾙﾌﾟ(&W)"));
            topic = helptest::shownPage();
            if (help::Window* w = help::openWindow()) helptest::handClick(w->contentsButton());
            afterClick = helptest::shownPage();
            for (QPushButton* b : list->findChildren<QPushButton*>())
                if (b->text() == QString::fromUtf8("戻る")) helptest::handClick(b);
        });
        press("書込");
        EXPECT_FALSE(mainEnabled) << "the write holds the main window";
        EXPECT_EQ(topic, "data-check.html");
        EXPECT_EQ(afterClick, "contents.html") << "the help window took the click";
        EXPECT_EQ(QApplication::activeModalWidget(), nullptr) << "the list closed";
    }
    // Once the write is over, the help window is still there and still takes clicks.
    help::Window* w = help::openWindow();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->isVisible());
    helptest::handClick(w->keywordEdit());
    helptest::type(QString::fromUtf8("印刷"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    EXPECT_EQ(helptest::shownPage().substr(0, 5), "print");
    EXPECT_EQ(dialogs_.pending(), 0u);
}

}  // namespace
}  // namespace journey
