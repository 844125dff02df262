#pragma once
// The tests' own X display and a keyboard on it. The display (Xvfb, with openbox framing and
// focusing windows as a desktop does) is started before the application is made, so every
// window of the test binary is a real X window. Keys go through the server's XTEST extension,
// as a keyboard's do: a key held down is repeated by the server, which sends each repeat as a
// release and a press.
#include <gtest/gtest.h>

#include <QObject>
#include <QProcess>

#include <deque>

class QMessageBox;
class QWidget;

#include <chrono>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "forms/msgbox.h"
#include "wizard/host.h"

namespace realx {

// Empty when the display is up; else why it is not (the tests skip).
const std::string& unavailable();

// Shows the window and waits until it has the keys, as after a click on it.
bool showActive(QWidget& window);

// The question box open now, or nullptr.
QMessageBox* openBox();

class Keyboard : public QObject {
public:
    Keyboard();
    ~Keyboard() override;

    // Presses the key (an X key name: "space", "Return", "Tab", "shift+Tab"), holds it for
    // the time given and lets it go.
    void hold(const std::string& key, std::chrono::milliseconds time);
    // Presses and lets go each key in turn.
    void tap(const std::vector<std::string>& keys);
    // Types the text as key presses.
    void type(const std::string& text);
    // The keys sent have all been delivered to the program (a mark sent after them came).
    bool delivered() const;
    // Presses of that key the program was sent (repeats included), since this keyboard began.
    int presses(int qtKey) const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void send(std::vector<std::string> args);
    void runNext();

    std::deque<std::vector<std::string>> queue_;
    QProcess* running_ = nullptr;
    std::map<int, int> presses_;
    int marksSent_ = 0;
    int marksSeen_ = 0;
};

// Steps run one a tick of the event loop, inside any box or window a step opens, each until
// it says it is done. `run` waits for the last; past the time allowed, a box left open is
// closed so the test can go on, and run answers false.
class Steps : public QObject {
public:
    Steps& then(std::function<bool()> step) {
        steps_.push_back(std::move(step));
        return *this;
    }
    bool run(std::chrono::seconds allowed = std::chrono::seconds(120));
    std::size_t done() const { return next_; }

private:
    std::vector<std::function<bool()>> steps_;
    std::size_t next_ = 0;
};

// A fixture on the display: the base's document, the real boxes of the program, skipped
// where the display could not be started.
template <class Base>
class OnDisplay : public Base {
protected:
    void SetUp() override {
        Base::SetUp();
        if (!unavailable().empty()) GTEST_SKIP() << unavailable();
        forms::setDialogService(nullptr);
    }
};

// A host for a page shown alone: it counts the steps asked for, and can ask a question of
// its own on 次へ, as the next step's page does when it opens.
class Host : public wizard::Host {
public:
    Host() { wizard::setHost(this); }
    ~Host() { wizard::clearHost(this); }
    void msbShowNext() override {
        ++next;
        if (!onNext.empty()) answers.push_back(forms::MsgBox(onNext, forms::vbYesNo | forms::vbQuestion));
    }
    void msbShowBack() override { ++back; }
    void msbWizardEnable(bool) override {}
    void setStepBarEnabled(bool) override {}
    bool mfnfMakeNewFile() override { return true; }
    void msbSetFileName(const std::string&) override {}
    bool pfnfFileSave(const std::string&) override { return true; }
    std::string shownFileName() const override { return {}; }
    QWidget* hostWindow() override { return nullptr; }
    wizard::Page* activePage() const override { return nullptr; }

    int next = 0, back = 0;
    std::string onNext;
    std::vector<int> answers;
};

}  // namespace realx
