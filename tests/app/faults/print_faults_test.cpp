// The print dialog's writes to Master.dat where the disk fills or fails: the repair of the
// stored margins as the dialog opens and 保存 of the margins (log mode). A session opens the
// dialog from the settings page's print menu, types a margin, keeps it with 保存, prints, and
// opens the dialog again; it runs once as it is, to count its writes, then once for each
// write chosen, that write failing as a full and as a failing disk. The user must be told,
// Master.dat must stay as it was before the action that failed, the dialog must stay open
// and print, and the margin it printed with must be offered again.
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>

#include "../../journeys/journey.h"
#include "dao/write_faults.h"
#include "forms/controls.h"
#include "patterns/frm_setting.h"
#include "print/print_dialog.h"
#include "printer/printer.h"

namespace {

using dao::testing::WriteFault;

constexpr const char* kDiskFull = "ディスクの空き容量が不足しています。";
constexpr const char* kDiskFailed = "ディスクの読み書きでエラーが発生しました。";

// A user who agrees to every question and acknowledges every note; every box is kept.
class Agreeing final : public forms::DialogService {
public:
    Agreeing() : before_(&forms::dialogService()) { forms::setDialogService(this); }
    ~Agreeing() override { forms::setDialogService(before_); }
    int messageBox(const forms::MessageBoxRequest& request) override {
        boxes.push_back(request.prompt);
        return (request.style & 0x0F) == forms::vbYesNo ? forms::vbYes : forms::vbOK;
    }
    std::optional<std::string> fileDialog(const forms::FileDialogRequest&) override { return std::nullopt; }
    bool told(const std::string& text) const {
        return std::any_of(boxes.begin(), boxes.end(), [&text](const std::string& b) { return b.find(text) != std::string::npos; });
    }
    std::vector<std::string> boxes;

private:
    forms::DialogService* before_;
};

using Options = std::map<std::string, std::string>;

class PrintFaults : public journey::Journey {
protected:
    void SetUp() override {
        Journey::SetUp();
        auto office = printer::PrinterInfo{};
        office.deviceName = office.driverName = "Office";
        office.pdfFile = file("Office.pdf");
        printer::setPrintersForTesting(std::vector{office});
    }
    void TearDown() override {
        printer::setPrintersForTesting(std::nullopt);
        Journey::TearDown();
    }

    // The print options of Master.dat, by key.
    Options options() {
        dao::Database db = dao::Database::open(file("Master.dat"));
        Options o;
        auto rs = db.openRecordset("SELECT fldOptionItem, fldOptionValue FROM tblOption WHERE fldOptionItem LIKE '印刷%'");
        for (; !rs.eof(); rs.moveNext()) o[rs["fldOptionItem"].toText()] = rs["fldOptionValue"].toText();
        return o;
    }

    // The settings page's print menu, with the mouse; `act` runs on the dialog once it is up.
    void openPrintDialog(std::function<void(frmPrinter&)> act) {
        bool shown = false;
        QPointer<QTimer> poll = new QTimer(main_.get());
        QObject::connect(poll, &QTimer::timeout, poll, [poll, &shown, act] {
            auto* d = dynamic_cast<frmPrinter*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible()) return;
            poll->stop();
            shown = true;
            act(*d);
        });
        poll->start(5);
        auto* page = this->page<frmSetting>();
        ASSERT_NE(page, nullptr);
        auto* bar = page->findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        QAction* menu = nullptr;
        for (QAction* a : bar->actions())
            if (a->isVisible() && a->text() == QStringLiteral("印刷(&P)")) menu = a;
        ASSERT_NE(menu, nullptr);
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu).center());
        ASSERT_TRUE(QTest::qWaitFor([menu] { return menu->menu()->isVisible(); }, 5000));
        QMenu* items = menu->menu();
        QTest::mouseClick(items, Qt::LeftButton, {}, items->actionGeometry(items->actions().front()).center());
        settle();
        EXPECT_TRUE(shown) << "no print dialog";
        delete poll.data();
    }

    // One session, the nth write from its start failing (0: none). The writes counted when
    // the dialog had opened and when 保存 was done.
    void session(dao::testing::WriteFaults& faults, long failAt, WriteFault fault) {
        // A stored margin of 0 and a missing line width: the opening repairs them.
        master("UPDATE tblOption SET fldOptionValue = '0' WHERE fldOptionItem = '印刷の上余白'");
        master("DELETE FROM tblOption WHERE fldOptionItem = '印刷の罫線幅'");
        const Options stored = options();
        print::dialogMemory() = print::DialogMemory{};
        std::filesystem::remove(file("Office.pdf"));
        gintLogMode = vbTrue;    // 保存 is there in log mode
        gfServiceMode = vbTrue;  // the settings page too
        Agreeing user;
        click(main_->startScreen()->cmdItem(0));
        ASSERT_EQ(where(), "機器設定");
        faults.reset();
        faults.failWrite(failAt, fault);
        phaseEnds_.clear();
        openPrintDialog([&](frmPrinter& d) {
            // The dialog is open, with the margins it read or their defaults.
            phaseEnds_.push_back(faults.writes());
            const bool openingFailed = faults.failed();
            EXPECT_EQ(options(), openingFailed ? stored : repaired_) << "after the opening";
            EXPECT_EQ(d.txtMargin(1)->text().toStdString(), "15");
            EXPECT_EQ(d.txtWidthLine()->text().toStdString(), "4");
            // The top margin typed over (emptied, it holds its least, selected), and kept with 保存.
            QTest::mouseClick(d.txtMargin(1), Qt::LeftButton);
            QTest::keyClick(d.txtMargin(1), Qt::Key_End);
            QTest::keyClick(d.txtMargin(1), Qt::Key_Backspace);
            QTest::keyClick(d.txtMargin(1), Qt::Key_Backspace);
            QTest::keyClicks(d.txtMargin(1), "20");
            EXPECT_EQ(d.txtMargin(1)->text().toStdString(), "20");
            const Options beforeSave = options();
            QTest::mouseClick(d.cmdSave(), Qt::LeftButton);
            phaseEnds_.push_back(faults.writes());
            const bool saveFailed = faults.failed() && !openingFailed;
            if (saveFailed) {
                EXPECT_EQ(options(), beforeSave) << "after 保存";
            } else if (!faults.failed()) {
                EXPECT_EQ(options().at("印刷の上余白"), "20");
            }
            EXPECT_TRUE(d.isVisible() && !d.isUnloaded());
            QTest::mouseClick(d.cmdPrint(), Qt::LeftButton);
        });
        if (HasFatalFailure()) return;
        EXPECT_TRUE(user.told("印刷が終了しました。"));
        EXPECT_TRUE(std::filesystem::exists(file("Office.pdf")));
        if (faults.failed()) {
            EXPECT_TRUE(user.told(fault == WriteFault::DiskFull ? kDiskFull : kDiskFailed));
        }
        faults.failWrite(0, fault);
        // The margin it printed with is offered again.
        openPrintDialog([](frmPrinter& d) {
            EXPECT_EQ(d.txtMargin(1)->text().toStdString(), "20");
            QTest::mouseClick(d.cmdBack(), Qt::LeftButton);
        });
        press("戻る");
        ASSERT_EQ(where(), "start");
    }

    Options repaired_;
    std::vector<long> phaseEnds_;
};

TEST_F(PrintFaults, ThePrintDialogsWritesLiveThroughAFullOrFailingDisk) {
    dao::testing::WriteFaults faults;
    // What the opening writes over a stored 0 and a missing line width: their defaults.
    master("UPDATE tblOption SET fldOptionValue = '0' WHERE fldOptionItem = '印刷の上余白'");
    master("DELETE FROM tblOption WHERE fldOptionItem = '印刷の罫線幅'");
    repaired_ = options();
    repaired_["印刷の上余白"] = "15";
    repaired_["印刷の罫線幅"] = "4";
    session(faults, 0, WriteFault::DiskFull);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(phaseEnds_.size(), 2u);
    const std::vector<long> ends = phaseEnds_;
    ASSERT_GT(ends[0], 0) << "the opening wrote nothing";
    ASSERT_GT(ends[1], ends[0]) << "保存 wrote nothing";
    std::printf("print dialog: %ld writes as it opens, %ld at 保存\n", ends[0], ends[1] - ends[0]);
    // Every write of the opening and of 保存, as a full and as a failing disk: there are few.
    for (long n = 1; n <= ends[1]; ++n)
        for (WriteFault fault : {WriteFault::DiskFull, WriteFault::IoError}) {
            SCOPED_TRACE("write " + std::to_string(n) + (fault == WriteFault::DiskFull ? " full" : " failing"));
            session(faults, n, fault);
            if (HasFatalFailure()) return;
        }
}

}  // namespace
