// An error that no handler traps ends the program as a fatal report does: the central
// reporter's box, in Japanese, and an end that keeps the work database for the restore;
// never an exception that leaves the event loop.
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <iostream>

#include "runtime/error.h"
#include "shell_fixture.h"

namespace {

class LastResort : public shelltest::ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        createDocumentFromMaster(file("Regist.dat"));
        button_.resize(120, 40);
        button_.show();
        QObject::connect(&button_, &QPushButton::clicked, [] {
            runtime::raise(3043, "ディスクの読み書きでエラーが発生しました。");
        });
    }
    QPushButton button_{"登録"};
};

TEST_F(LastResort, AnUntrappedErrorOfAClickEndsAsAFatalReport) {
    dialogs_.expect("重大なエラー！\r\nNo.3043\r\nディスクの読み書きでエラーが発生しました。");
    EXPECT_THROW(QTest::mouseClick(&button_, Qt::LeftButton), forms::ProgramEnded);
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_TRUE(exists("Regist.dat"));
}

TEST_F(LastResort, AnUntrappedErrorOfATimerEndsAsAFatalReport) {
    QTimer::singleShot(0, [] { throw std::logic_error("unexpected"); });
    dialogs_.expect("重大なエラー！\r\nNo.51\r\n");
    EXPECT_THROW(QTest::qWait(10), forms::ProgramEnded);
    EXPECT_EQ(dialogs_.pending(), 0u);
}

// Answers every box by writing it to the error stream, which the dying process leaves
// for the test to read.
class ToErrorStream final : public forms::DialogService {
public:
    int messageBox(const forms::MessageBoxRequest& request) override {
        std::cerr << "box: " << request.prompt << std::endl;
        return forms::vbOK;
    }
};

// The program's own end: the process ends with the fatal exit code after the box (the
// fatal end keeps the work database, as its own test shows); it is not aborted by an
// exception that left the event loop.
TEST_F(LastResort, TheProgramEndsAfterTheBoxKeepingItsWorkDatabase) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            ToErrorStream boxes;
            forms::setDialogService(&boxes);
            forms::setFatalHook({});
            QTest::mouseClick(&button_, Qt::LeftButton);
            std::cerr << "went on" << std::endl;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "box: 重大なエラー！");
}

}  // namespace
