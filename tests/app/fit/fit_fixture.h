#pragma once
// The started main window at its default size with a new document and a scripted card
// control, on the desktop the test names; helpers that check a page in the main window's
// page area or a window of its own (what shows, and what a screen reader reads), and that
// keep a screenshot when KV_FIT_SHOTS names a folder.
#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <functional>
#include <optional>

#include "../card/card_window_fixture.h"
#include "desktop.h"
#include "fit_check.h"
#include "names_check.h"

namespace fittest {

class Fit : public cardtest::CardWindow {
protected:
    void SetUp() override {
        look_.emplace(desktop);
        if (!look_->missing().empty()) GTEST_SKIP() << look_->missing();
        CardWindow::SetUp();
        started_ = true;
        newDocument();
        // Making the document leaves the window busy, as its callers expect; here a hand
        // goes on from it.
        main_->setEnabled(true);
    }
    void TearDown() override {
        if (started_) CardWindow::TearDown();
        look_.reset();
    }

    Desktop desktop = Desktop::Plain;

    // The part of the screen where the pages can be seen.
    QRect pageArea() const {
        QWidget* viewport = main_->findChild<QScrollArea*>("pageScroller")->viewport();
        return QRect(viewport->mapToGlobal(QPoint(0, 0)), viewport->size());
    }
    void expectPageFits(QWidget* page, const std::string& state, const std::vector<const QWidget*>& sideways = {}) {
        const std::string named = onDesktop(logMode ? state + "_log" : state);
        expectNoFaults(fitFaults(page, pageArea(), sideways), named);
        expectNoFaults(nameFaults(page), named);
        shot(main_.get(), named);
    }
    void expectWindowFits(QWidget* window, const std::string& state) {
        const std::string named = onDesktop(state);
        expectNoFaults(fitFaults(window), named);
        expectNoFaults(nameFaults(window), named);
        shot(window, named);
    }
    std::string onDesktop(const std::string& state) const {
        return desktop == Desktop::Plain ? state : state + "_" + desktopName(desktop);
    }
    static void expectNoFaults(const std::vector<std::string>& faults, const std::string& state) {
        std::string all;
        for (const auto& f : faults) all += "\n  " + f;
        EXPECT_TRUE(faults.empty()) << state << ":" << all;
    }
    static void shot(QWidget* w, const std::string& state) {
        if (const char* dir = std::getenv("KV_FIT_SHOTS")) saveScreenshot(w, std::string(dir) + "/" + state + ".png");
    }
    static void shot(QWidget* w, QWidget* box, const std::string& state) {
        if (const char* dir = std::getenv("KV_FIT_SHOTS"))
            saveScreenshot(w, box, std::string(dir) + "/" + state + ".png");
    }

    // Runs open; the modal window it shows is checked, then closed as Esc closes it.
    void whenModal(const std::function<void()>& open, const std::function<void(QWidget&)>& check) {
        bool seen = false;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            auto* modal = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (seen || !modal || !modal->isVisible()) return;
            seen = true;
            check(*modal);
            modal->reject();
        });
        poll.start(10);
        open();
        EXPECT_TRUE(seen) << "no modal window showed";
    }

    // Runs `run` with the real message boxes; `look` sees each box as it shows, and a hand
    // then clicks the button `look` names.
    void withRealBoxes(const std::function<void()>& run,
                       const std::function<QMessageBox::StandardButton(QMessageBox&)>& look) {
        struct Real {
            forms::DialogService* scripted;
            Real() : scripted(&forms::dialogService()) { forms::setDialogService(nullptr); }
            ~Real() { forms::setDialogService(scripted); }
        } real;
        QTimer hand;
        hand.setInterval(10);
        QObject::connect(&hand, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible()) return;
            QAbstractButton* button = box->button(look(*box));
            ASSERT_NE(button, nullptr);
            QTest::mouseClick(button, Qt::LeftButton);
        });
        hand.start();
        run();
    }

private:
    std::optional<DesktopLook> look_;
    bool started_ = false;
};

}  // namespace fittest
