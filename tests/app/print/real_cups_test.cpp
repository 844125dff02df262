// The print dialog against a real CUPS server of the test's own: the job reaches the queue
// on the paper the dialog set, and a server that stops or hangs holds the window for no
// longer than the dialog's limit.
#include <QComboBox>
#include <QApplication>
#include <QLabel>
#include <QTimer>
#include <QTest>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "cups_server.h"
#include "ipp_printer.h"
#include "read_queues.h"
#include "forms/controls.h"
#include "print/modal.h"
#include "print/print.h"
#include "print/print_dialog.h"
#include "dialog_fixture.h"

namespace {

using Clock = std::chrono::steady_clock;
using printertest::CupsServer;
using printertest::IppPrinter;

long msSince(Clock::time_point t) {
    return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count());
}

// Well under the minute and more that a print server's library waits on its own.
constexpr long kHeldAtMostMs = 10000;
// However loaded the machine, a server of the test's own answers within this.
constexpr int kServerAnswersMs = 60000;

// The longest the program's thread went without turning its event loop while `act` ran:
// how long the window was held.
long longestStall(const std::function<void()>& act) {
    auto last = Clock::now();
    long longest = 0;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, msSince(last));
        last = Clock::now();
    });
    tick.start(10);
    act();
    return std::max(longest, msSince(last));
}

class RealCups : public printtest::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        printer::setQueuesFolderForTesting(std::string(KV_BUILD_BIN_DIR));
        printer::setPrintersForTesting(std::nullopt);
    }
    void TearDown() override {
        printer::setQueuesFolderForTesting(std::nullopt);
        ::unsetenv("CUPS_SERVER");
        DialogTest::TearDown();
    }
    // The program's print server from now on, its queues read as a dialog would find them
    // read before; its default queue is the Printer object.
    void useServer(const CupsServer& server) {
        ::setenv("CUPS_SERVER", server.socket().c_str(), 1);
        ASSERT_TRUE(printertest::readQueues(kServerAnswersMs)) << server.log();
        printer::selectDefaultPrinter();
    }
    // The page size of the job the queue wrote, once it has written it whole.
    static std::string arrivedPageSize(const std::string& output) {
        const auto start = Clock::now();
        while (msSince(start) < 30000) {
            if (std::filesystem::exists(output) && printertest::pdfInfo(output, "Pages") != "") break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return printertest::pdfInfo(output, "Page size");
    }
};

// A queue whose own paper is Letter prints each report on the paper and the side the dialog set.
TEST_F(RealCups, TheJobArrivesOnThePaperTheDialogSet) {
    CupsServer server({{"Letter", CupsServer::kLetterPdfPpd, "Room 2"}}, "Letter");
    ASSERT_TRUE(server.ready()) << server.log();
    useServer(server);
    struct Case {
        std::int16_t mode;
        int paper;
        const char* pageSize;
    };
    const Case cases[] = {{4, 9, "842 x 595 pts (A4)"},   // the yearly calendar, landscape
                          {2, 11, "420 x 595 pts (A5)"}};  // the holiday list, portrait
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        usePaper(c.paper);
        std::filesystem::remove(server.output("Letter"));
        then([](frmPrinter& d) {
            d.show();
            EXPECT_EQ(d.cboPrinter()->currentText().toStdString(), "Letter");
            EXPECT_EQ(d.lblPrinterInfo()->text().toStdString(), "Room 2");
            QTest::mouseClick(d.cmdPrint(), Qt::LeftButton);
        });
        dialogs_.expect("印刷が終了しました。");
        gsbShowPrinter(c.mode, 0);
        EXPECT_EQ(dialogs_.pending(), 0u);
        EXPECT_EQ(arrivedPageSize(server.output("Letter")), c.pageSize) << server.log();
    }
}

// The chosen queue's server stops, or hangs, before 印刷: a printer error, and the program
// goes on. The next opening offers what could be read, the PDF printer among it, in time.
TEST_F(RealCups, AServerThatStopsOrHangsHoldsNothing) {
    struct Case {
        const char* name;
        void (CupsServer::*fail)();
    };
    const Case cases[] = {{"stopped", &CupsServer::stop}, {"frozen", &CupsServer::freeze}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CupsServer server({{"Letter", CupsServer::kLetterPdfPpd, "Room 2"}}, "Letter");
        ASSERT_TRUE(server.ready()) << server.log();
        useServer(server);
        long printMs = -1, heldMs = -1, openMs = -1, chooseMs = -1;
        then([&](frmPrinter& d) {
            d.show();
            choosePrinter(d, "Letter");
            (server.*c.fail)();
            const auto start = Clock::now();
            heldMs = longestStall([&d] { QTest::mouseClick(d.cmdPrint(), Qt::LeftButton); });
            printMs = msSince(start);
            EXPECT_TRUE(d.isUnloaded());
        });
        dialogs_.expect("プリンタ出力中にエラーが発生しました。");
        EXPECT_NO_THROW(gsbShowPrinter(2, 0));
        EXPECT_EQ(dialogs_.pending(), 0u);

        const auto opening = Clock::now();
        then([&](frmPrinter& d) {
            openMs = msSince(opening);
            d.show();
            EXPECT_EQ(d.cboPrinter()->findText("Letter"), -1);
            EXPECT_EQ(d.cboPrinter()->currentText().toStdString(), "PDF");
            EXPECT_NE(d.lblPrinterInfo()->text().toStdString(), "LPT1: ");
            const auto start = Clock::now();
            choosePrinter(d, "PDF");
            chooseMs = msSince(start);
            QTest::mouseClick(d.cmdBack(), Qt::LeftButton);
        });
        gsbShowPrinter(2, 0);
        EXPECT_LT(printMs, kHeldAtMostMs);
        EXPECT_LT(heldMs, printer::kPrinterListMs);  // the window answers while the job is handed over
        EXPECT_LT(openMs, kHeldAtMostMs);
        EXPECT_LT(chooseMs, kHeldAtMostMs);
        std::printf("server %s: 印刷 %ld ms (window held at most %ld ms), dialog opening %ld ms, printer choice %ld ms\n",
                    c.name, printMs, heldMs, openMs, chooseMs);
    }
}

// The server is slow when the dialog first opens: the dialog comes within the list's limit
// with the PDF printer, and the system's printers come into it once the server answers, the
// default one chosen, since the user chose none; it prints there.
TEST_F(RealCups, ASlowServersPrintersComeIntoTheOpenDialog) {
    CupsServer server({{"Letter", CupsServer::kLetterPdfPpd, "Room 2"}}, "Letter");
    ASSERT_TRUE(server.ready()) << server.log();
    ::setenv("CUPS_SERVER", server.socket().c_str(), 1);
    printer::setQueuesFolderForTesting(std::string(KV_BUILD_BIN_DIR));  // nothing read yet
    server.freeze();
    long openMs = -1;
    const auto opening = Clock::now();
    then([&](frmPrinter& d) {
        openMs = msSince(opening);
        d.show();
        EXPECT_EQ(d.cboPrinter()->count(), 1);
        EXPECT_EQ(d.cboPrinter()->currentText().toStdString(), "PDF");
        server.thaw();
        EXPECT_TRUE(QTest::qWaitFor([&d] { return d.cboPrinter()->currentText() == "Letter"; }, kServerAnswersMs))
            << server.log();
        EXPECT_EQ(d.lblPrinterInfo()->text().toStdString(), "Room 2");
        QTest::mouseClick(d.cmdPrint(), Qt::LeftButton);
    });
    dialogs_.expect("印刷が終了しました。");
    gsbShowPrinter(2, 0);
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_EQ(arrivedPageSize(server.output("Letter")), "595 x 842 pts (A4)");
    EXPECT_LT(openMs, kHeldAtMostMs);
    std::printf("slow server: dialog opening %ld ms\n", openMs);
}

// An IPP Everywhere printer as it comes (Letter, Legal, A4 and envelopes): a report on A5
// is a printer error and reaches neither the queue nor the printer; one on A4 prints.
TEST_F(RealCups, APaperTheIppPrinterLacksIsNotSent) {
    IppPrinter eve;
    ASSERT_TRUE(eve.ready()) << eve.log();
    CupsServer server({}, "");
    ASSERT_TRUE(server.ready()) << server.log();
    ASSERT_TRUE(server.addIppQueue("Eve", eve.uri())) << server.log();
    useServer(server);
    struct Case {
        int paper;
        const char* told;
        int documents;
    };
    const Case cases[] = {{11, "プリンタ出力中にエラーが発生しました。", 0}, {9, "印刷が終了しました。", 1}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paper);
        usePaper(c.paper);
        then([](frmPrinter& d) {
            d.show();
            choosePrinter(d, "Eve");
            QTest::mouseClick(d.cmdPrint(), Qt::LeftButton);
            EXPECT_TRUE(d.isUnloaded());
        });
        dialogs_.expect(c.told);
        gsbShowPrinter(2, 0);
        EXPECT_EQ(dialogs_.pending(), 0u);
        EXPECT_EQ(server.jobs("Eve"), c.documents) << server.log();
        EXPECT_TRUE(QTest::qWaitFor([&] { return eve.documents() == c.documents; }, kServerAnswersMs)) << eve.log();
    }
}

// A queue of the generic driver, whose paper table has A5, sends to an IPP Everywhere printer
// that has none: the printer cancels the job the queue accepted. A printer error, with the
// printer's own words in the log, and nothing printed.
TEST_F(RealCups, AJobItsPrinterCancelsIsAPrinterError) {
    gintLogMode = vbTrue;
    IppPrinter eve;
    ASSERT_TRUE(eve.ready()) << eve.log();
    // The driver's supply queries would hold each job a few seconds; this printer has none.
    std::filesystem::copy_file(CupsServer::kLetterPdfPpd, file("generic.ppd"));
    std::ofstream(file("generic.ppd"), std::ios::app) << "*cupsSNMPSupplies: False\n";
    CupsServer server({{"Eve", file("generic.ppd"), "Room 3", eve.uri()}}, "Eve");
    ASSERT_TRUE(server.ready()) << server.log();
    useServer(server);
    usePaper(11);
    then([](frmPrinter& d) {
        d.show();
        EXPECT_EQ(d.cboPrinter()->currentText().toStdString(), "Eve");
        QTest::mouseClick(d.cmdPrint(), Qt::LeftButton);
        EXPECT_TRUE(d.isUnloaded());
    });
    dialogs_.expect("プリンタ出力中にエラーが発生しました。");
    dialogs_.expect("Printer cannot print with supplied options.");
    gsbShowPrinter(2, 0);
    EXPECT_EQ(dialogs_.pending(), 0u) << server.log();
    EXPECT_EQ(server.jobs("Eve"), 1);
    EXPECT_EQ(eve.documents(), 0);
}

// A printer that takes the job and, a second later, aborts it (a paper jam) or cancels it:
// a printer error with the printer's own words, since the job was still being followed;
// one that prints it a second later has printed.
TEST_F(RealCups, AJobItsPrinterEndsAfterTakingItIsFollowedToTheEnd) {
    gintLogMode = vbTrue;
    struct Case {
        const char* name;
        const char* last;  // what the printer does with the job after a second
        std::vector<std::string> told;
    };
    const Case cases[] = {
        {"aborted", "echo 'ERROR: Paper jam' >&2; exit 1", {"プリンタ出力中にエラーが発生しました。", "Paper jam"}},
        {"cancelled", "echo 'ERROR: Cancelled at the printer' >&2; exit 5",
         {"プリンタ出力中にエラーが発生しました。", "Cancelled at the printer"}},
        {"printed", "exit 0", {"印刷が終了しました。"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The printer reads the job, says it has it, as a network printer's queue does, and
        // ends it a second later.
        const std::string printer = std::string("cat \"${6:-/dev/stdin}\" >/dev/null\n") +
                                    "echo 'STATE: +cups-waiting-for-job-completed' >&2\nsleep 1\n" + c.last;
        CupsServer server({{"Jam", CupsServer::kLetterPdfPpd, "Room 4", "", printer}}, "Jam");
        ASSERT_TRUE(server.ready()) << server.log();
        useServer(server);
        long printMs = -1;
        then([&printMs](frmPrinter& d) {
            d.show();
            EXPECT_EQ(d.cboPrinter()->currentText().toStdString(), "Jam");
            const auto start = Clock::now();
            QTest::mouseClick(d.cmdPrint(), Qt::LeftButton);
            printMs = msSince(start);
            EXPECT_TRUE(d.isUnloaded());
        });
        for (const std::string& text : c.told) dialogs_.expect(text);
        gsbShowPrinter(2, 0);
        EXPECT_EQ(dialogs_.pending(), 0u) << server.log();
        EXPECT_EQ(server.jobs("Jam"), 1) << server.log();
        std::printf("printer %s the job: told after %ld ms\n", c.name, printMs);
    }
}

// In log mode, the page set-up asks the print server too: a hung server holds it no longer
// than the printer list, and the dialog comes up.
TEST_F(RealCups, AHungServerHoldsThePageSetUpNoLonger) {
    gintLogMode = vbTrue;
    CupsServer server({{"Letter", CupsServer::kLetterPdfPpd, "Room 2"}}, "Letter");
    ASSERT_TRUE(server.ready()) << server.log();
    useServer(server);
    server.freeze();
    long setUpMs = -1;
    bool shown = false;
    then([&](frmPrinter& d) {
        d.show();
        choosePrinter(d, "PDF");
        // The set-up dialog is closed as a hand would, once it is up.
        QTimer closer;
        QObject::connect(&closer, &QTimer::timeout, [&] {
            if (QWidget* w = QApplication::activeModalWidget(); w && w != &d) {
                shown = true;
                QTest::keyClick(w, Qt::Key_Escape);
            }
        });
        closer.start(20);
        const auto start = Clock::now();
        QTest::mouseClick(d.cmdProperty(), Qt::LeftButton);
        setUpMs = msSince(start);
        QTest::mouseClick(d.cmdBack(), Qt::LeftButton);
    });
    gsbShowPrinter(2, 0);
    EXPECT_TRUE(shown);
    EXPECT_LT(setUpMs, kHeldAtMostMs);
    std::printf("server frozen: page set-up %ld ms\n", setUpMs);
}

}  // namespace
