// The system's queues as a print server of the test's own tells them: each kind of queue
// takes only the papers it lists, and a server slow to answer is read all the same.
#include <gtest/gtest.h>

#include <QTest>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "cups_server.h"
#include "ipp_printer.h"
#include "read_queues.h"
#include "printer/printer.h"
#include "runtime/error.h"

namespace {

using printertest::CupsServer;
using printertest::IppPrinter;
using Clock = std::chrono::steady_clock;

// However loaded the machine, a server of the test's own answers within this.
constexpr int kServerAnswersMs = 60000;

class RealQueues : public ::testing::Test {
protected:
    void SetUp() override { printer::setPrintersForTesting(std::nullopt); }
    void TearDown() override {
        printer::setPrintersArrived(nullptr);
        printer::setQueueSubmitForTesting(nullptr);
        printer::setQueuesFolderForTesting(std::nullopt);
        ::unsetenv("CUPS_SERVER");
    }
    // The program's print server from now on, nothing of it read yet.
    static void useServer(const CupsServer& server) {
        ::setenv("CUPS_SERVER", server.socket().c_str(), 1);
        printer::setQueuesFolderForTesting(std::string(KV_BUILD_BIN_DIR));
    }
    static std::vector<std::string> names() {
        std::vector<std::string> list;
        for (const printer::PrinterInfo& p : printer::printers()) list.push_back(p.deviceName);
        return list;
    }
};

TEST_F(RealQueues, EachKindOfQueueTakesOnlyThePapersItLists) {
    IppPrinter eve;
    ASSERT_TRUE(eve.ready()) << eve.log();
    CupsServer server({{"Pdf", CupsServer::kLetterPdfPpd, "Room 2"}}, "Pdf");
    ASSERT_TRUE(server.ready()) << server.log();
    ASSERT_TRUE(server.addIppQueue("Eve", eve.uri())) << server.log();
    ::setenv("CUPS_SERVER", server.socket().c_str(), 1);
    ASSERT_TRUE(printertest::readQueues(kServerAnswersMs)) << server.log();
    std::vector<std::string> sent;
    printer::setQueueSubmitForTesting([&sent](const std::string&, const std::string&, const printer::JobPaper& paper) {
        sent.push_back(paper.media);
        return true;
    });
    struct Case {
        const char* queue;
        int paper;
        bool taken;
    };
    // The IPP Everywhere printer as it comes; the generic PDF driver's own table, whose
    // JIS B5 is a point rounded (182.74 x 256.47 mm) and which has no B4.
    const Case cases[] = {{"Eve", printer::kPaperA4, true},  {"Eve", printer::kPaperA5, false},
                          {"Eve", printer::kPaperB5, false}, {"Eve", printer::kPaperUser, false},
                          {"Pdf", printer::kPaperA4, true},  {"Pdf", printer::kPaperA5, true},
                          {"Pdf", printer::kPaperB5, true},  {"Pdf", printer::kPaperB4, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.queue) + " paper " + std::to_string(c.paper));
        printer::selectPrinter(c.queue);
        printer::Printer& p = printer::currentPrinter();
        p.setPaperSize(c.paper);
        if (c.paper == printer::kPaperUser) {
            p.setWidth(std::round(100 * 1440 / 25.4));
            p.setHeight(std::round(150 * 1440 / 25.4));
        }
        const std::string media = p.jobPaper().media;
        sent.clear();
        try {
            p.print("paper");
            p.endDoc();
            EXPECT_TRUE(c.taken);
        } catch (const runtime::Error& e) {
            EXPECT_FALSE(c.taken);
            EXPECT_EQ(e.number(), runtime::err::PrinterError);
            EXPECT_NE(e.description().find("lists no paper " + media), std::string::npos) << e.description();
            p.killDoc();
        }
        EXPECT_EQ(sent, c.taken ? std::vector{media} : std::vector<std::string>{});
    }
}

// The server hangs while the list is read and answers later: its queues come when it does.
// The wait for a first list costs no more than its limit.
TEST_F(RealQueues, ASlowServersQueuesComeWhenItAnswers) {
    CupsServer server({{"Pdf", CupsServer::kLetterPdfPpd, "Room 2"}}, "Pdf");
    ASSERT_TRUE(server.ready()) << server.log();
    useServer(server);
    int arrivals = 0;
    printer::setPrintersArrived([&arrivals] { ++arrivals; });
    server.freeze();
    printer::refreshPrinters();
    const auto start = Clock::now();
    EXPECT_FALSE(printer::waitForFirstPrinters(printer::kPrinterListMs));
    const auto waited = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
    EXPECT_LT(waited, printer::kPrinterListMs + 3000);
    EXPECT_EQ(names(), std::vector<std::string>{"PDF"});
    server.thaw();
    EXPECT_TRUE(QTest::qWaitFor([&arrivals] { return arrivals == 1; }, kServerAnswersMs)) << server.log();
    EXPECT_EQ(names(), (std::vector<std::string>{"Pdf", "PDF"}));
    EXPECT_EQ(printer::defaultPrinterIndex(), 0);
    std::printf("first list waited for %lld ms\n", static_cast<long long>(waited));
}

}  // namespace
