#pragma once
// A program folder with a started main window and a scripted card control, and helpers
// to open the card window on a page.
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QProgressBar>
#include <QPushButton>
#include <QTabWidget>

#include <optional>

#include "../shell/shell_fixture.h"
#include "card/window.h"
#include "fake_control.h"
#include "forms/grid.h"
#include "wizard/progress.h"

namespace cardtest {

class CardWindow : public shelltest::ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        fakes_.prepare = [this](FakeCard& c) {
            c.setStatus(101);
            if (prepare) prepare(c);
        };
        if (logMode) {
            // Soft.log in the program folder: the start asks whether to leave the mode.
            shelltest::writeFile(file("Soft.log"), "");
            dialogs_.expect("デバッグモードを解除しますか？", forms::vbNo);
        }
        started();
    }
    void TearDown() override {
        window_.reset();
        ProgramFolder::TearDown();
    }

    // The card window on page `formNo`; the fake control is prepared by `prepare` first.
    frmCard& open(int formNo) {
        if (!window_) window_ = std::make_unique<frmCard>(main_->clientArea());
        window_->msbShowForm(formNo, 0);
        return *window_;
    }
    // The page shown again, the card read as the test has set it up since: the window takes a
    // card whose values changed behind its back for another card, put in unseen.
    void showCard() { window_->msbShowForm(window_->formNo(), 0); }
    // A new document as Regist.dat, for the write page.
    void newDocument() { ASSERT_TRUE(main_->mfnfMakeNewFile()); }
    FakeCard& fake() const { return *fakes_.card; }
    frmCard& w() { return *window_; }

    std::function<void(FakeCard&)> prepare;
    bool logMode = false;  // the program started in log mode
    FakeCardClass fakes_;
    std::unique_ptr<frmCard> window_;
};

// Scripted dialogs through which the test sees the screen as each box shows, as the user
// does, and may answer a box itself.
class WatchedDialogs : public forms::ScriptedDialogs {
public:
    // Called as each box shows; an answer it gives stands in for the script's.
    std::function<std::optional<int>(const forms::MessageBoxRequest&)> look;
    int messageBox(const forms::MessageBoxRequest& request) override {
        if (look)
            if (const auto answer = look(request)) return *answer;
        return ScriptedDialogs::messageBox(request);
    }
};

inline std::string text(const QLabel* l) { return l->text().toStdString(); }
inline std::string tip(const QWidget* w) { return w->toolTip().toStdString(); }

}  // namespace cardtest
