// An error that no handler traps ends the program as a fatal report does: the central
// reporter's box, in Japanese, then the fatal end, which keeps the work database for the
// restore (tests/platform/forms/fatal_test.cpp); never an exception that leaves the event
// loop. Each case runs in a process of its own, which the program's end ends.
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <iostream>

#include "runtime/error.h"
#include "shell_fixture.h"

namespace {

// Answers every box by writing it to the error stream, which the ended process leaves for
// the test to read.
class ToErrorStream final : public forms::DialogService {
public:
    int messageBox(const forms::MessageBoxRequest& request) override {
        std::cerr << "box: " << request.prompt << std::endl;
        return forms::vbOK;
    }
};

class LastResort : public shelltest::ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        GTEST_FLAG_SET(death_test_style, "threadsafe");
        button_.resize(120, 40);
        button_.show();
    }
    // The program's own end and boxes, in place of the tests' throwing hook and script.
    static void asTheProgram() {
        static ToErrorStream boxes;
        forms::setDialogService(&boxes);
        forms::setFatalHook({});
    }
    QPushButton button_{"登録"};
};

TEST_F(LastResort, AnUntrappedErrorOfAClickEndsAsAFatalReport) {
    QObject::connect(&button_, &QPushButton::clicked,
                     [] { runtime::raise(3043, "ディスクの読み書きでエラーが発生しました。"); });
    EXPECT_EXIT(
        {
            asTheProgram();
            QTest::mouseClick(&button_, Qt::LeftButton);
            std::cerr << "went on" << std::endl;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "box: 重大なエラー！\r\nNo.3043\r\nディスクの読み書きでエラーが発生しました。");
}

TEST_F(LastResort, AnUntrappedErrorOfATimerEndsAsAFatalReport) {
    EXPECT_EXIT(
        {
            asTheProgram();
            QTimer::singleShot(0, [] { throw std::logic_error("unexpected"); });
            QTest::qWait(50);
            std::cerr << "went on" << std::endl;
            std::_Exit(0);
        },
        ::testing::ExitedWithCode(1), "box: 重大なエラー！\r\nNo.51\r\nunexpected");
}

}  // namespace
