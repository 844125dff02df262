// A full disk is told once for each action of the user's, under the program's application
// object: the later failures of the same action are only logged. Windows the action opens
// (a box, a modal dialog) take actions of their own, as a hand gives them: clicks through
// the event queue, in event loops of their own.
#include <QDialog>
#include <QEventLoop>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/trap.h"
#include "forms/msgbox.h"
#include "runtime/error.h"

namespace {

constexpr const char* kDiskFull = "ディスクの空き容量が不足しています。";

void failingWrite() {
    core::trapped([] { runtime::raise(runtime::err::EngineDiskFull, kDiskFull); });
}

// Clicks the button once its own event loop runs.
void clickSoon(QPushButton& b) {
    QTimer::singleShot(0, &b, [&b] { QTest::mouseClick(&b, Qt::LeftButton); });
}

// Counts the boxes; each is a window of its own whose OK the user clicks, in the box's
// own event loop, when `clickOk` is set.
class Boxes final : public forms::DialogService {
public:
    Boxes() : before_(&forms::dialogService()) { forms::setDialogService(this); }
    ~Boxes() override { forms::setDialogService(before_); }
    int messageBox(const forms::MessageBoxRequest& request) override {
        prompts.push_back(request.prompt);
        if (clickOk) {
            QPushButton ok("OK");
            ok.show();
            QEventLoop loop;
            QObject::connect(&ok, &QPushButton::clicked, &loop, &QEventLoop::quit);
            clickSoon(ok);
            loop.exec();
        }
        return forms::vbOK;
    }
    std::vector<std::string> prompts;
    bool clickOk = false;

private:
    forms::DialogService* before_;
};

struct Case {
    const char* what;
    bool clickOk;
    int clicks;                       // of the window's button
    std::function<void()> handler;    // what one click does
    int told;                         // the boxes the clicks show in all
};

TEST(OneMessage, AFullDiskIsToldOnceForEachActionOfTheUsers) {
    const std::vector<Case> cases = {
        {"a write and the upkeep after it fail in one click", false, 1, [] { failingWrite(), failingWrite(); }, 1},
        {"each click is an action of its own", false, 2, failingWrite, 2},
        {"the box's OK, clicked, begins no new action for the click", true, 1,
         [] { failingWrite(), failingWrite(); }, 1},
        {"clicks in a modal dialog are actions of their own; the click that opened it has told", false, 1,
         [] {
             QDialog dialog;
             QPushButton inside("登録", &dialog);
             QObject::connect(&inside, &QPushButton::clicked, &dialog, failingWrite);
             QTimer::singleShot(0, &dialog, [&] {
                 QTest::mouseClick(&inside, Qt::LeftButton);
                 QTest::mouseClick(&inside, Qt::LeftButton);
                 dialog.accept();
             });
             dialog.exec();
             failingWrite();
         },
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Boxes boxes;
        boxes.clickOk = c.clickOk;
        QPushButton button("次へ");
        button.show();
        QObject::connect(&button, &QPushButton::clicked, c.handler);
        for (int i = 0; i < c.clicks; ++i) QTest::mouseClick(&button, Qt::LeftButton);
        EXPECT_EQ(boxes.prompts, std::vector<std::string>(static_cast<std::size_t>(c.told), kDiskFull));
    }
}

TEST(OneMessage, OutsideTheUsersActionsEachFailureIsTold) {
    Boxes boxes;
    failingWrite();
    failingWrite();
    EXPECT_EQ(boxes.prompts.size(), 2u);
}

}  // namespace
