#pragma once
// Print dialog tests: the windows shown modally go to handlers the test queues, the first
// the print dialog, the next ones the windows shown from it (the preview).
#include <QComboBox>
#include <QDialog>
#include <QTest>

#include <functional>
#include <string>
#include <vector>

#include "dao/database.h"
#include "print/modal.h"
#include "print/preview_window.h"
#include "print/print_dialog.h"
#include "print_fixture.h"
#include "runtime/events.h"

namespace printtest {

class DialogTest : public PrintTest {
protected:
    void SetUp() override {
        PrintTest::SetUp();
        print::dialogMemory() = print::DialogMemory{};
        print::sinks().previewCanvas = nullptr;
        print::sinks().progress = nullptr;
        print::setModalRunner([this](QDialog& window) {
            ++shown_;
            ASSERT_FALSE(handlers_.empty()) << "unexpected window " << window.objectName().toStdString();
            auto handler = std::move(handlers_.front());
            handlers_.erase(handlers_.begin());
            handler(window);
        });
    }
    void TearDown() override {
        print::setModalRunner(nullptr);
        runtime::setDoEventsHook(nullptr);
        PrintTest::TearDown();
    }
    void then(std::function<void(frmPrinter&)> handler) {
        handlers_.push_back([handler](QDialog& w) { handler(dynamic_cast<frmPrinter&>(w)); });
    }
    void thenPreview(std::function<void(frmPrintPreview&)> handler) {
        handlers_.push_back([handler](QDialog& w) { handler(dynamic_cast<frmPrintPreview&>(w)); });
    }
    // Picks the printer of this name as a hand does with the keys: the list takes the focus
    // and the arrow keys walk it.
    static void choosePrinter(frmPrinter& d, const std::string& name) {
        QComboBox* box = d.cboPrinter();
        const int target = box->findText(QString::fromStdString(name));
        ASSERT_GE(target, 0) << name;
        box->setFocus();
        for (int i = 0; i < box->count() && box->currentIndex() != target; ++i)
            QTest::keyClick(box, box->currentIndex() < target ? Qt::Key_Down : Qt::Key_Up);
        ASSERT_EQ(box->currentIndex(), target);
    }
    // Sets the paper the dialog starts with.
    void usePaper(int code) {
        dao::Database master = dao::Database::open(file("Master.dat"));
        master.execute("UPDATE tblOption SET fldOptionValue = ?1 WHERE fldOptionItem = '用紙サイズ'", {std::to_string(code)});
    }

    std::vector<std::function<void(QDialog&)>> handlers_;
    int shown_ = 0;
};

}  // namespace printtest
