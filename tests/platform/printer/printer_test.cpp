/*
 * Exercises the printer module without a real print system. It checks a recording canvas's
 * measures and PDF output from fake printers whose pdfFile lies in a per-test folder. It also
 * covers the hand-over of finished jobs through a submit hook, the error numbers, the preview
 * picture, and the page set-up dialog answered by synthetic clicks. Printer lists, hooks, the
 * queues folder and environment variables are process-wide, so each fixture's TearDown or the
 * test's own end restores them before the next test runs. Printed files are checked by reading
 * them back with the pdf_reader helpers.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QImage>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QWindow>
#include <csignal>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>

#include "pdf_reader.h"
#include "printer/preview.h"
#include "printer/printer.h"
#include "printer/recording.h"
#include "runtime/error.h"

namespace {

using printer::CanvasOp;

// Returns the number of the runtime::Error that f throws, or 0 when f returns normally. Any other
// exception passes through.
long errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const runtime::Error& e) {
        return e.number();
    }
    return 0;
}

// Every test gets its own temporary folder for the fake printers' PDF files.
class PdfPrinter : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/kv-printer-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    // Restoring the real printer list keeps a later test from selecting this test's fakes, whose
    // files are then deleted.
    void TearDown() override {
        printer::setPrintersForTesting(std::nullopt);
        std::filesystem::remove_all(dir_);
    }
    // A printer that writes into dir_/<name>.pdf. The same offset is used for both the X and Y
    // printable-area margins.
    printer::PrinterInfo fake(const std::string& name, int offset = 0) {
        printer::PrinterInfo info;
        info.deviceName = name;
        info.driverName = "fake";
        info.port = "LPT1:";
        info.pdfFile = (dir_ / (name + ".pdf")).string();
        info.offsetX = info.offsetY = offset;
        return info;
    }
    std::filesystem::path dir_;
};

// Checks the canvas's measures and the ops it records.
TEST(RecordingCanvas, MeasuresByShiftJisBytesAndFontSize) {
    printer::RecordingCanvas c(11907, 16840);
    c.setFontSize(9);
    // 9 pt is 180 twips and each Shift-JIS byte counts as half of that: "N" is one byte, 90.
    EXPECT_EQ(c.textWidth("N"), 90);
    // The full-width letter is two Shift-JIS bytes, 2 × 90 = 180.
    EXPECT_EQ(c.textWidth("Ｗ"), 180);
    // Six half-width katakana, one byte each in Shift-JIS: 6 × 90 = 540.
    EXPECT_EQ(c.textWidth("ﾒｯｾｰｼﾞ"), 540);
    EXPECT_EQ(c.textHeight("1"), 180);
    c.setFontSize(11);
    c.setCurrentX(100);
    c.setCurrentY(200);
    c.print("ab");
    // newPage is recorded as an op of its own, so print, newPage and line make 3 ops and the line
    // is ops()[2].
    c.newPage();
    c.line(0, 0, 10, 10, 0);
    ASSERT_EQ(c.ops().size(), 3u);
    const CanvasOp& text = c.ops()[0];
    EXPECT_EQ(text.text, "ab");
    EXPECT_EQ(text.x1, 100);
    EXPECT_EQ(text.y1, 200);
    EXPECT_EQ(text.fontSize, 11);
    EXPECT_EQ(text.page, 1);
    EXPECT_EQ(c.ops()[2].page, 2);
    // Page 2 holds only a line, so it has no texts.
    EXPECT_EQ(c.texts(2).size(), 0u);
}

TEST_F(PdfPrinter, PrintsPagesIntoTheFileOnEndDoc) {
    // The second argument picks the default, so selectDefaultPrinter lands on index 1, "Two".
    printer::setPrintersForTesting(std::vector{fake("One"), fake("Two")}, 1);
    printer::selectDefaultPrinter();
    printer::Printer& p = printer::currentPrinter();
    EXPECT_EQ(p.deviceName(), "Two");
    p.setFontName("ＭＳ ゴシック");
    p.setFontSize(12);
    p.setCurrentX(1440);
    p.setCurrentY(1440);
    p.print("一ページ目 first");
    p.line(1440, 2000, 5000, 2000, 0);
    p.newPage();
    p.setCurrentX(1440);
    p.setCurrentY(1440);
    p.print("二ページ目 second");
    EXPECT_TRUE(p.printing());
    // Nothing is written to Two.pdf before endDoc, and endDoc ends the printing state.
    p.endDoc();
    EXPECT_FALSE(p.printing());
    const std::string pdf = (dir_ / "Two.pdf").string();
    EXPECT_EQ(printertest::pdfInfo(pdf, "Pages"), "2");
    const std::string text = printertest::pdfText(pdf);
    EXPECT_NE(text.find("一ページ目 first"), std::string::npos) << text;
    // pdftotext separates pages with a form feed, so its presence confirms that the two pages
    // stayed apart.
    EXPECT_NE(text.find("\f"), std::string::npos);
    EXPECT_LT(text.find("first"), text.find("second"));
}

TEST_F(PdfPrinter, PaperSizeOrientationAndPrintableArea) {
    // 150 pixels at 600 dots per inch: a quarter inch, 360 twips, on each side.
    printer::setPrintersForTesting(std::vector{fake("Edge", 150)});
    printer::selectPrinter(0);
    printer::Printer& p = printer::currentPrinter();
    EXPECT_EQ(p.paperSize(), printer::kPaperA4);
    EXPECT_EQ(p.width(), 11906);
    EXPECT_EQ(p.height(), 16838);
    EXPECT_EQ(p.physicalOffsetX(), 150);
    // A4 is 11906 twips across. The 360 twips of margin on each side leave 11906 − 720 printable.
    EXPECT_DOUBLE_EQ(p.scaleWidth(), 11906 - 720);
    // Landscape swaps width and height.
    p.setOrientation(printer::kLandscape);
    EXPECT_EQ(p.width(), 16838);
    EXPECT_EQ(p.height(), 11906);
    p.setCurrentX(0);
    p.setCurrentY(0);
    p.print("landscape");
    p.endDoc();
    // A4 in landscape is 842 × 595 points.
    EXPECT_EQ(printertest::pdfInfo((dir_ / "Edge.pdf").string(), "Page size"), "842 x 595 pts (A4)");

    // B4 prints on the 250 × 354 mm page its caption names and the preview shows.
    p.setPaperSize(printer::kPaperB4);
    p.setOrientation(printer::kPortrait);
    // 250 mm × 1440 / 25.4 = 14173.2 rounds to 14173 twips, and 354 mm gives 20069.
    EXPECT_EQ(p.width(), std::round(250 * 1440 / 25.4));
    EXPECT_EQ(p.height(), std::round(354 * 1440 / 25.4));
    p.print("b4");
    p.endDoc();
    // A second endDoc overwrites Edge.pdf. The B4 sizes in points are 250 mm → 708.7 → 709 and 354
    // mm → 1003.5 → 1003.
    EXPECT_EQ(printertest::pdfInfo((dir_ / "Edge.pdf").string(), "Page size"), "709 x 1003 pts");

    p.setPaperSize(printer::kPaperUser);
    p.setOrientation(printer::kPortrait);
    // 5670 twips is 100 mm and 8505 twips is 150 mm.
    p.setWidth(5670);
    p.setHeight(8505);
    EXPECT_EQ(p.width(), 5670);
    EXPECT_EQ(p.height(), 8505);
    // A paper code the printer does not know raises error 380.
    EXPECT_EQ(errorOf([&] { p.setPaperSize(77); }), 380);
}

TEST_F(PdfPrinter, KillDocDiscardsTheJobAndKeepsTheEarlierFile) {
    printer::setPrintersForTesting(std::vector{fake("Kept")});
    printer::selectPrinter(0);
    printer::Printer& p = printer::currentPrinter();
    p.print("earlier");
    p.endDoc();
    const std::string earlier = printertest::pdfText((dir_ / "Kept.pdf").string());
    ASSERT_NE(earlier.find("earlier"), std::string::npos);
    p.print("never");
    p.newPage();
    // A job with a page already turned is dropped whole by killDoc.
    p.killDoc();
    EXPECT_FALSE(p.printing());
    EXPECT_EQ(printertest::pdfText((dir_ / "Kept.pdf").string()), earlier);
    // The only entry left in dir_ is Kept.pdf, so killDoc also deleted the job's own file.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no job file left";
}

// Checks what is sent to a queue when a job ends.
TEST_F(PdfPrinter, AQueueGetsOnlyFinishedJobs) {
    struct Submitted {
        std::string queue;
        std::string text;
        printer::JobPaper paper;
    };
    std::vector<Submitted> submitted;
    bool accept = true;
    // The hook stands in for the spooler. It sees the queue name, the job's PDF path and its
    // paper, and its return value says whether the job was accepted.
    printer::setQueueSubmitForTesting([&](const std::string& queue, const std::string& pdf, const printer::JobPaper& paper) {
        submitted.push_back({queue, printertest::pdfText(pdf), paper});
        return accept;
    });
    auto queue = fake("Queue");
    // With no pdfFile, the printer is a queue: finished jobs go to the submit hook instead of into
    // a file.
    queue.pdfFile.clear();
    printer::setPrintersForTesting(std::vector{queue});
    printer::selectPrinter(0);
    printer::Printer& p = printer::currentPrinter();
    p.print("discarded");
    // A killed job never reaches the queue.
    p.killDoc();
    EXPECT_TRUE(submitted.empty());
    p.print("sent");
    p.endDoc();
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0].queue, "Queue");
    EXPECT_NE(submitted[0].text.find("sent"), std::string::npos);
    // The queue is told the paper and orientation of the pages, whatever its own default.
    struct PaperCase {
        int code;
        int orientation;
        const char* media;
    };
    // The user paper is set landscape as 150 × 100 mm, yet its media name gives the short side
    // first, custom_100x150mm. The landscape flag carries the orientation.
    const PaperCase papers[] = {{printer::kPaperA4, printer::kLandscape, "iso_a4_210x297mm"},
                                {printer::kPaperA5, printer::kPortrait, "iso_a5_148x210mm"},
                                {printer::kPaperB4, printer::kPortrait, "iso_b4_250x353mm"},
                                {printer::kPaperB5, printer::kLandscape, "jis_b5_182x257mm"},
                                {printer::kPaperUser, printer::kLandscape, "custom_100x150mm_100x150mm"}};
    for (const PaperCase& c : papers) {
        SCOPED_TRACE(c.media);
        p.setPaperSize(c.code);
        p.setOrientation(c.orientation);
        if (c.code == printer::kPaperUser) {
            p.setWidth(std::round(150 * 1440 / 25.4));  // landscape: across is the long side
            p.setHeight(std::round(100 * 1440 / 25.4));
        }
        p.print("paper");
        p.endDoc();
        EXPECT_EQ(submitted.back().paper.media, c.media);
        EXPECT_EQ(submitted.back().paper.landscape, c.orientation == printer::kLandscape);
    }
    // When the hook refuses the job, endDoc raises error 482 and still ends the printing state.
    accept = false;  // the spooler refuses the job
    p.print("refused");
    EXPECT_EQ(errorOf([&] { p.endDoc(); }), 482);
    EXPECT_FALSE(p.printing());
    // The hook captures locals of this test by reference, so it must be cleared before they go out
    // of scope.
    printer::setQueueSubmitForTesting(nullptr);
}

// The disk fills while a job is written: Qt's PDF writer reports nothing, yet the job
// must not be sent, and the earlier PDF file stays.
TEST_F(PdfPrinter, AJobThatDoesNotReachTheDiskWholeKeepsTheEarlierFile) {
    // A first job makes a complete Full.pdf for the failed job to leave untouched.
    printer::setPrintersForTesting(std::vector{fake("Full")});
    printer::selectPrinter(0);
    printer::Printer& p = printer::currentPrinter();
    p.print("earlier");
    p.endDoc();
    const std::string pdf = (dir_ / "Full.pdf").string();
    const std::string earlier = printertest::pdfText(pdf);
    ASSERT_NE(earlier.find("earlier"), std::string::npos);

    // A file size limit refuses the job's last writes, as a full disk does.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past RLIMIT_FSIZE raises SIGXFSZ, which ends the process by default. With the signal
    // ignored, the write fails with an error instead.
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    // Three pages of ten lines are drawn while writes are still unlimited, so only the writes made
    // by endDoc meet the limit.
    for (int page = 1; page <= 3; ++page) {
        if (page > 1) p.newPage();
        for (int line = 0; line < 10; ++line) {
            p.setCurrentX(1440);
            p.setCurrentY(1440 + 300 * line);
            p.print("年間スケジュール " + std::to_string(page) + "-" + std::to_string(line));
        }
    }
    struct rlimit tight = saved;
    // 4 KiB is lower than the size of this three-page job's PDF.
    tight.rlim_cur = 4 * 1024;
    ::setrlimit(RLIMIT_FSIZE, &tight);
    // The limit and the signal handler are put back before anything else writes, including
    // pdftotext reading the file back.
    const long error = errorOf([&] { p.endDoc(); });
    ::setrlimit(RLIMIT_FSIZE, &saved);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(error, 482);
    EXPECT_FALSE(p.printing());
    EXPECT_EQ(printertest::pdfText(pdf), earlier);
    // The partly written job file is removed as well.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_), {}), 1) << "no job file left";
}

// An environment variable set for one test and put back after it.
class ScopedEnv {
public:
    // The old value is saved only if the variable was set; otherwise the destructor unsets it.
    // name_ keeps the pointer, so the name must outlive the object, as string literals do.
    ScopedEnv(const char* name, const std::string& value) : name_(name) {
        if (const char* old = std::getenv(name)) old_ = old;
        ::setenv(name, value.c_str(), 1);
    }
    ~ScopedEnv() {
        if (old_)
            ::setenv(name_, old_->c_str(), 1);
        else
            ::unsetenv(name_);
    }

private:
    const char* name_;
    std::optional<std::string> old_;
};

// The PDF printer writes into the user's documents folder, which a new account may lack.
TEST_F(PdfPrinter, ThePdfPrinterMakesTheDocumentsFolder) {
    // HOME points at a folder with no Documents subfolder, and the config folder is moved too so
    // no user settings are read.
    const ScopedEnv home("HOME", dir_.string());
    const ScopedEnv config("XDG_CONFIG_HOME", (dir_ / ".config").string());
    // With no fake list, printers() builds the real list, and its last entry is the PDF printer.
    printer::setPrintersForTesting(std::nullopt);
    const auto list = printer::printers();
    ASSERT_FALSE(list.empty());
    const printer::PrinterInfo pdf = list.back();
    ASSERT_EQ(pdf.deviceName, "PDF");
    // The PDF printer writes to $HOME/Documents/KV_M58S.pdf.
    EXPECT_EQ(pdf.pdfFile, (dir_ / "Documents" / "KV_M58S.pdf").string());
    // The first print has to create Documents before its file can be written.
    printer::currentPrinter().select(pdf);
    printer::currentPrinter().print("first print of a new account");
    printer::currentPrinter().endDoc();
    EXPECT_NE(printertest::pdfText(pdf.pdfFile).find("first print"), std::string::npos);
}

// Job files a run that ended mid-print left are removed; those of a run still going, and
// every other file, stay.
TEST_F(PdfPrinter, JobFilesLeftByAnEndedRunAreRemoved) {
    const ScopedEnv home("HOME", dir_.string());
    const ScopedEnv config("XDG_CONFIG_HOME", (dir_ / ".config").string());
    // TMPDIR is moved too, since job files are looked for in both Documents and the temporary
    // folder.
    const ScopedEnv temp("TMPDIR", (dir_ / "tmp").string());
    long pidMax = 0;
    std::ifstream("/proc/sys/kernel/pid_max") >> pidMax;
    ASSERT_GT(pidMax, 0);
    // pid_max + 1 is above every process number the kernel hands out.
    const std::string ended = std::to_string(pidMax + 1);  // no process has this number
    // The parent of this test process is running.
    const std::string alive = std::to_string(::getppid());
    // The test's own process counts as a run still going.
    const std::string mine = std::to_string(::getpid());
    for (const char* folder : {"Documents", "tmp"}) {
        std::filesystem::create_directories(dir_ / folder);
        for (const std::string& name : std::vector<std::string>{".KV_M58S-job-" + ended + "-3.pdf", ".KV_M58S-job-" + alive + "-1.pdf",
                                        ".KV_M58S-job-" + mine + "-2.pdf", ".KV_M58S-job-x-1.pdf", "KV_M58S.pdf"})
            std::ofstream(dir_ / folder / name) << "%PDF";
    }
    // In each folder this must remove only the ended run's file, keeping the live and own jobs,
    // the name whose number is "x", and the finished KV_M58S.pdf.
    printer::removeLeftJobFiles();
    for (const char* folder : {"Documents", "tmp"}) {
        SCOPED_TRACE(folder);
        EXPECT_FALSE(std::filesystem::exists(dir_ / folder / (".KV_M58S-job-" + ended + "-3.pdf")));
        // Five files were written to each folder and one was removed, leaving 4.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir_ / folder), {}), 4);
    }
}

TEST_F(PdfPrinter, PrinterErrorsAreRunTimeErrors) {
    // With an empty list there is no current printer, so asking its name raises 484 and selecting
    // index 0 raises 9.
    printer::setPrintersForTesting(std::vector<printer::PrinterInfo>{});
    printer::selectDefaultPrinter();
    EXPECT_EQ(errorOf([] { (void)printer::currentPrinter().deviceName(); }), 484);
    EXPECT_EQ(errorOf([] { printer::selectPrinter(0); }), 9);

    auto broken = fake("Broken");
    // The file's folder does not exist, so the job fails at its first print with 482, before
    // endDoc.
    broken.pdfFile = (dir_ / "no-such-folder" / "x.pdf").string();
    printer::setPrintersForTesting(std::vector{broken});
    printer::selectPrinter(0);
    EXPECT_EQ(errorOf([] { printer::currentPrinter().print("x"); }), 482);
}

TEST(PreviewPicture, DrawsThePageAtScreenResolution) {
    printer::PreviewPicture pic;
    pic.setWidth(11907);
    pic.setHeight(16840);
    // At 15 twips per screen pixel, 11907 / 15 = 793.8 → 794 and 16840 / 15 = 1122.7 → 1123.
    EXPECT_EQ(pic.image().width(), 794);
    EXPECT_EQ(pic.image().height(), 1123);
    pic.setDrawWidth(2);
    // A line from 1500 to 3000 twips at y 1500 covers pixels 100 to 200 on row 100, so pixel (150,
    // 100) is on it.
    pic.line(1500, 1500, 3000, 1500, 0);
    EXPECT_EQ(QColor(pic.image().pixel(150, 100)), QColor(Qt::black));
    pic.setFontSize(9);
    // Text width must grow about linearly, within 16 twips.
    EXPECT_NEAR(pic.textWidth("NNNN"), 2 * pic.textWidth("NN"), 16);
    EXPECT_GT(pic.textHeight("N"), 150);
    // cls clears the picture back to white.
    pic.cls();
    EXPECT_EQ(QColor(pic.image().pixel(150, 100)), QColor(Qt::white));
}

// The system's queues and page set-up come from a module loaded at their first use; the
// page set-up is answered as a user answers it, through the dialog's own buttons.
printer::PrinterInfo fakePrinter() {
    printer::PrinterInfo info;
    info.deviceName = "Setup";
    // The set-up tests never end a job, so this file is never written.
    info.pdfFile = "/nonexistent/never-printed.pdf";
    return info;
}

// A click on a widget (at its middle unless a point of it is given), through the window
// system.
void click(QWidget* w, std::optional<QPoint> at = std::nullopt) {
    // The click is sent to the top-level window at the widget's point mapped into that window, so
    // it travels the same path as a real click.
    QWidget* top = w->window();
    QTest::mouseClick(top->windowHandle(), Qt::LeftButton, {}, w->mapTo(top, at.value_or(w->rect().center())));
}

// Runs `answer` on the page set-up dialog once it is up and waiting for the user.
void whenTheDialogIsUp(std::function<void(QDialog&)> answer) {
    // A zero-time single shot runs once an event loop turns, which is inside the dialog's own
    // modal loop while the call that showed the dialog is still blocked. A failed ASSERT only
    // leaves this lambda.
    QTimer::singleShot(0, [answer] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog));
        answer(*dialog);
    });
}

class Queues : public ::testing::Test {
protected:
    void SetUp() override {
        // The build's bin folder is where the queues module is loaded from.
        printer::setQueuesFolderForTesting(std::string(KV_BUILD_BIN_DIR));
        printer::setPrintersForTesting(std::vector{fakePrinter()});
        printer::selectPrinter(0);
    }
    void TearDown() override {
        printer::setQueuesFolderForTesting(std::nullopt);
        printer::setPrintersForTesting(std::nullopt);
    }
};

TEST_F(Queues, ThePageSetUpTakesTheUsersChoiceAndACancelChangesNothing) {
    printer::Printer& p = printer::currentPrinter();
    ASSERT_EQ(p.orientation(), printer::kPortrait);
    whenTheDialogIsUp([](QDialog& dialog) {
        auto* landscape = dialog.findChild<QRadioButton*>("landscape");
        ASSERT_NE(landscape, nullptr);
        // The click lands on the button's round mark, 6 pixels in from its left edge.
        click(landscape, QPoint(6, landscape->height() / 2));  // on its round mark
        auto* buttons = dialog.findChild<QDialogButtonBox*>();
        ASSERT_NE(buttons, nullptr);
        click(buttons->button(QDialogButtonBox::Ok));
    });
    // OK makes setupDialog return true and apply the choice: landscape A4 is 16838 twips across.
    EXPECT_TRUE(p.setupDialog(nullptr));
    EXPECT_EQ(p.orientation(), printer::kLandscape);
    EXPECT_EQ(p.paperSize(), printer::kPaperA4);
    EXPECT_EQ(p.width(), 16838);

    whenTheDialogIsUp([](QDialog& dialog) {
        auto* portrait = dialog.findChild<QRadioButton*>("portrait");
        ASSERT_NE(portrait, nullptr);
        click(portrait, QPoint(6, portrait->height() / 2));
        // Escape closes the dialog as a cancel, so the portrait choice made in it is discarded.
        QTest::keyClick(&dialog, Qt::Key_Escape);
    });
    // showPrinterSetup turns a cancel into runtime::err::Cancel and leaves the orientation
    // landscape.
    EXPECT_EQ(errorOf([] { printer::showPrinterSetup(nullptr); }), runtime::err::Cancel);
    EXPECT_EQ(p.orientation(), printer::kLandscape);
}

// A program folder without the module still prints to PDF; the page set-up, which only
// the module can show, reports a printer error rather than a cancel.
TEST_F(Queues, WithoutTheModuleThePdfPrinterIsTheOnlyPrinter) {
    // A folder that cannot hold the module.
    printer::setQueuesFolderForTesting("/nonexistent");
    printer::setPrintersForTesting(std::nullopt);
    printer::refreshPrinters();
    // Without the module no list is pending, so the wait succeeds at once, even with a zero limit.
    EXPECT_TRUE(printer::waitForFirstPrinters(0));
    const auto list = printer::printers();
    ASSERT_EQ(list.size(), 1U);
    EXPECT_EQ(list.front().deviceName, "PDF");
    EXPECT_EQ(printer::defaultPrinterIndex(), 0);
    // Without the module the page set-up cannot be shown, so it raises PrinterError rather than
    // Cancel.
    EXPECT_EQ(errorOf([] { printer::currentPrinter().setupDialog(nullptr); }), runtime::err::PrinterError);
}

}  // namespace
