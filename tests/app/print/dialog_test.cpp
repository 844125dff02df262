/*
 * Tests of the print dialog that gsbShowPrinter(mode, argument) opens. Before the call, each test
 * queues handlers with then() and thenPreview(). The fixture's modal runner gives each modal
 * window to the next handler in the queue: first the dialog, then any preview opened from it. The
 * handler drives that window by calls or by simulated mouse and keys. Results are read afterwards
 * from the PDF files the fake printers write, from tblOption in Master.dat, from
 * print::dialogMemory and print::state, and from the messages queued on dialogs_, while
 * runtime::setDoEventsHook lets a test act during a running job.
 */
#include <sys/resource.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QScrollBar>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <csignal>
#include <vector>

#include "contrast_ratio.h"
#include "core/strings.h"
#include "forms/controls.h"
#include "forms/services.h"
#include "print/modal.h"
#include "print/preview_window.h"
#include "print/print.h"
#include "print/print_dialog.h"
#include "dialog_fixture.h"
#include "printer/preview.h"
#include "runtime/events.h"

namespace {

using printtest::errorOf;

// Every test starts with two fake printers, Laser and Office, with Office current, so a dialog
// left unchanged prints to Office.pdf.
class PrintDialog : public printtest::DialogTest {
protected:
    void SetUp() override {
        DialogTest::SetUp();
        usePrinters({fakePrinter("Laser"), fakePrinter("Office")}, 1);
    }
    // Gives a day pattern two steps and sets its fldStep to -1, so the pattern has rows to print.
    // In the weekday tests each pattern treated this way adds a page: patterns 1 and 5 give two
    // pages.
    void stepsOn(int pattern) { addSteps(pattern, {{8, 0, 1}, {12, 0, 3}}); exec("UPDATE tblDayPattern SET fldStep = -1 WHERE fldNo = " + std::to_string(pattern)); }

    // A PDF an earlier print left, which a discarded job must not touch.
    void printEarlierFile() {
        // Printers are set up again so that Office is current. One line is printed and the job
        // ended, and its text is kept in earlier_, so a later test can check that the file was
        // left as it was.
        usePrinters({fakePrinter("Laser"), fakePrinter("Office")}, 1);
        printer::Printer& p = printer::currentPrinter();
        p.print("earlier print");
        p.endDoc();
        earlier_ = pdfText("Office");
        ASSERT_NE(earlier_.find("earlier print"), std::string::npos);
    }
    std::string earlier_;
};

TEST_F(PrintDialog, NoPrinterShowsMessage202AndNoDialog) {
    // With an empty printer list the message comes up and the dialog never runs; shown_ counts
    // each window the modal runner received.
    usePrinters({});
    dialogs_.expect("このコンピュータで使用できるプリンタがありません。");
    gsbShowPrinter(0, 0);
    EXPECT_EQ(shown_, 0);
    EXPECT_EQ(dialogs_.pending(), 0u);
}

TEST_F(PrintDialog, WeekdayModeOffersThePatternOrAllAndPrintsAll) {
    stepsOn(1);
    stepsOn(5);
    then([](frmPrinter& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "印刷 - 曜日スケジュール");
        // The first choice names pattern 3, the second argument, and is the default. The mode
        // buttons are disabled in this mode.
        EXPECT_EQ(d.optObject(0)->text().toStdString(), gfnsGetPatternName(3) + "のみ");
        EXPECT_EQ(d.optObject(1)->text().toStdString(), "全ての曜日スケジュール");
        EXPECT_TRUE(d.optObject(0)->value());
        EXPECT_FALSE(d.optMode(0)->isEnabled());
        EXPECT_EQ(d.cboPrinter()->currentText().toStdString(), "Office");
        EXPECT_EQ(d.lblPrinterInfo()->text().toStdString(), "Office:");
        // The preview button is not offered here.
        EXPECT_FALSE(d.cmdPreview()->isVisible() && !d.cmdPreview()->isHidden());
        d.optObject(1)->setValue(true);
        // Choosing all and printing closes the dialog. The PDF then has two pages, numbered from
        // 1／2, and the printer chosen stays current.
        d.cmdPrint_Click();
        EXPECT_TRUE(d.isUnloaded());
    });
    dialogs_.expect("印刷が終了しました。");
    gsbShowPrinter(7, 3);
    EXPECT_EQ(printertest::pdfInfo(file("Office.pdf"), "Pages"), "2");
    const std::string text = pdfText("Office");
    EXPECT_NE(text.find("スケジュール一覧"), std::string::npos);
    EXPECT_NE(text.find(gfnsGetPatternName(5)), std::string::npos);
    EXPECT_NE(text.find("1／2"), std::string::npos);
    EXPECT_EQ(printer::currentPrinter().deviceName(), "Office");
}

// While it prints the dialog keeps its size and its buttons stay where the user clicked.
TEST_F(PrintDialog, PrintingMovesNothing) {
    stepsOn(1);
    stepsOn(2);
    struct Look {
        QSize size;
        QRect print, back;
    };
    auto lookAt = [](frmPrinter& d) { return Look{d.size(), d.cmdPrint()->geometry(), d.cmdBack()->geometry()}; };
    frmPrinter* running = nullptr;
    std::vector<Look> during;
    // The hook runs each time the job yields. While the progress label is visible, it samples the
    // dialog's size and the geometry of its two buttons.
    runtime::setDoEventsHook([&] {
        QApplication::processEvents();
        if (running && running->lblPrint()->isVisible()) during.push_back(lookAt(*running));
    });
    Look before;
    then([&](frmPrinter& d) {
        d.show();
        QApplication::processEvents();
        // The look before printing is taken once the dialog is shown and laid out.
        before = lookAt(d);
        d.optObject(1)->setValue(true);
        // running is set only across the click, so every sample comes from this job.
        running = &d;
        QTest::mouseClick(d.cmdPrint(), Qt::LeftButton);
        running = nullptr;
    });
    dialogs_.expect("印刷が終了しました。");
    gsbShowPrinter(7, 1);
    // An empty list would let the loop below pass without checking anything, so at least one
    // sample is required.
    ASSERT_FALSE(during.empty()) << "no page progress was shown";
    // Rectangles are compared as text so that a failure prints their coordinates. The size is
    // compared as a rectangle at the origin.
    auto text = [](const QRect& r) { return std::to_string(r.x()) + "," + std::to_string(r.y()) + " " +
                                           std::to_string(r.width()) + "x" + std::to_string(r.height()); };
    for (const Look& look : during) {
        EXPECT_EQ(text(QRect(QPoint(), look.size)), text(QRect(QPoint(), before.size))) << "the dialog grew";
        EXPECT_EQ(text(look.print), text(before.print)) << "印刷 moved";
        EXPECT_EQ(text(look.back), text(before.back)) << "中止 moved";
    }
}

TEST_F(PrintDialog, UndefinedModesEndTheProgram) {
    // Each of these modes shows the internal error message and ends the program by throwing
    // forms::ProgramEnded before any dialog is shown.
    for (int mode : {1, 5, 55}) {
        dialogs_.expect("内部エラーが発生しました。");
        EXPECT_THROW(gsbShowPrinter(static_cast<std::int16_t>(mode), 0), forms::ProgramEnded) << mode;
        EXPECT_EQ(shown_, 0);
    }
}

TEST_F(PrintDialog, MissingOptionsAreWrittenWithTheirDefaults) {
    {
        dao::Database master = dao::Database::open(file("Master.dat"));
        master.execute("DELETE FROM tblOption WHERE fldOptionItem LIKE '印刷%' OR fldOptionItem LIKE '用紙%'");
        master.execute("INSERT INTO tblOption (fldOptionItem, fldOptionValue) VALUES ('印刷の右余白', '0')");
    }
    then([](frmPrinter& d) {
        // The defaults: margins 25, 15, 15 and 15, line width 4, and A4 paper.
        EXPECT_EQ(d.txtMargin(0)->text(), "25");
        EXPECT_EQ(d.txtMargin(1)->text(), "15");
        EXPECT_EQ(d.txtMargin(2)->text(), "15");
        EXPECT_EQ(d.txtMargin(3)->text(), "15");
        EXPECT_EQ(d.txtWidthLine()->text(), "4");
        EXPECT_EQ(d.lblPaperSize()->text().toStdString(), "Ａ４（210×297mm）");
        d.cmdBack_Click();
    });
    gsbShowPrinter(2, 0);
    dao::Database master = dao::Database::open(file("Master.dat"));
    auto rs = master.openRecordset(
        "SELECT COUNT(*) AS n FROM tblOption WHERE fldOptionItem LIKE '印刷%' OR fldOptionItem LIKE '用紙%'");
    // Closing writes eight options, and the right margin's 0 has been replaced by the default 15.
    EXPECT_EQ(rs["n"].toInt(), 8);
    EXPECT_EQ(master.openRecordset("SELECT fldOptionValue FROM tblOption WHERE fldOptionItem = '印刷の右余白'")["fldOptionValue"].toText(), "15");
}

TEST_F(PrintDialog, UserPaperCaption) {
    {
        dao::Database master = dao::Database::open(file("Master.dat"));
        master.execute("DELETE FROM tblOption WHERE fldOptionItem LIKE '用紙%'");
        master.execute("INSERT INTO tblOption (fldOptionItem, fldOptionValue) VALUES ('用紙サイズ', '256'), ('用紙幅', '100'), ('用紙高さ', '150')");
    }
    then([](frmPrinter& d) {
        EXPECT_EQ(d.lblPaperSize()->text().toStdString(), "100×150mm");
        d.cmdBack_Click();
    });
    gsbShowPrinter(2, 0);
    // The width reaches print::state as pageWidth once the dialog has run.
    EXPECT_EQ(print::state().pageWidth, 5670);
}

TEST_F(PrintDialog, MarginsAndPrinterAreRememberedWithinARun) {
    // The first opening changes the left margin and the printer and leaves with 中止; the second
    // opening must show both again.
    then([](frmPrinter& d) {
        d.txtMargin(0)->setText("30");
        d.cboPrinter()->setCurrentIndex(0);
        d.cboPrinter_Click();
        d.cmdBack_Click();
    });
    then([](frmPrinter& d) {
        EXPECT_EQ(d.txtMargin(0)->text(), "30");
        EXPECT_EQ(d.cboPrinter()->currentText().toStdString(), "Laser");
        d.cmdBack_Click();
    });
    gsbShowPrinter(2, 0);
    gsbShowPrinter(2, 0);
    // Only one printer left: the default one is offered again.
    usePrinters({fakePrinter("Solo")}, 0);
    print::dialogMemory().chosenPrinter = "Laser";
    then([](frmPrinter& d) {
        EXPECT_EQ(d.cboPrinter()->currentText().toStdString(), "Solo");
        d.cmdBack_Click();
    });
    gsbShowPrinter(2, 0);
}

TEST_F(PrintDialog, NumberFieldsAreHeldToTheirLimits) {
    then([](frmPrinter& d) {
        // Beeps are counted from here. The second margin is capped at 30 and the capped text is
        // selected, and the line width is held to 1 through 5. Each of the three out-of-range
        // texts beeps once.
        forms::resetBeepCount();
        d.txtMargin(1)->setText("45");
        EXPECT_EQ(d.txtMargin(1)->text(), "30");
        EXPECT_EQ(d.txtMargin(1)->selectedText(), "30");
        d.txtWidthLine()->setText("9");
        EXPECT_EQ(d.txtWidthLine()->text(), "5");
        d.txtWidthLine()->setText("0");
        EXPECT_EQ(d.txtWidthLine()->text(), "1");
        EXPECT_EQ(forms::beepCount(), 3);
        d.cmdBack_Click();
    });
    gsbShowPrinter(2, 0);
}

// Digits are held to a margin's limits as they are typed: "2" after "25" gives 30, selected,
// and a "0" typed over it gives 1, never 0, which the next opening would take for a margin
// never set and write over; 保存 stores what the box shows.
TEST_F(PrintDialog, AMarginTypedIsNeverZero) {
    // Log mode is on, so the dialog offers 保存.
    gintLogMode = vbTrue;
    then([](frmPrinter& d) {
        d.show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
        forms::TextBox* left = d.txtMargin(0);
        // The caret goes to the end of 25, so typing 2 makes 252, which is capped to 30 and
        // selected. The 0 typed next replaces the selection and is raised to 1. Backspace cannot
        // take it below 1 either.
        QTest::mouseClick(left, Qt::LeftButton);
        QTest::keyClick(left, Qt::Key_End);
        QTest::keyClicks(left, "2");
        EXPECT_EQ(left->text(), "30");
        EXPECT_EQ(left->selectedText(), "30");
        QTest::keyClicks(left, "0");
        EXPECT_EQ(left->text(), "1");
        QTest::keyClick(left, Qt::Key_Backspace);
        EXPECT_EQ(left->text(), "1");
        QTest::mouseClick(d.cmdSave(), Qt::LeftButton);
        QTest::mouseClick(d.cmdBack(), Qt::LeftButton);
    });
    // 保存 asks before storing. With Yes, the stored left margin is the 1 the box showed.
    dialogs_.expect("余白欄の設定を保存しますか？", forms::vbYes);
    gsbShowPrinter(2, 0);
    EXPECT_EQ(dialogs_.pending(), 0u);
    dao::Database master = dao::Database::open(file("Master.dat"));
    EXPECT_EQ(master.openRecordset("SELECT fldOptionValue FROM tblOption WHERE fldOptionItem = '印刷の左余白'")["fldOptionValue"].toText(), "1");
}

// Enter presses the button that has the focus: 印刷 when the dialog comes up (in log mode
// too, where the preview comes first), 中止 once Tab has gone on to it; in a field (a margin,
// the line width) it presses none.
TEST_F(PrintDialog, EnterPressesOnlyTheFocusedButton) {
    // Each case gives whether log mode is on, where the focus is put before Enter, whether a PDF
    // must appear and whether the dialog must close.
    enum class Focus { AtStart, Margin, LineWidth, Back };
    struct Case {
        bool logMode;
        Focus focus;
        bool prints;
        bool leaves;
    };
    const Case cases[] = {{false, Focus::AtStart, true, true},
                          {true, Focus::AtStart, true, true},
                          {false, Focus::Margin, false, false},
                          {false, Focus::LineWidth, false, false},
                          {false, Focus::Back, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.logMode) + " " + std::to_string(static_cast<int>(c.focus)));
        gintLogMode = c.logMode ? vbTrue : vbFalse;
        // The previous case's PDF is removed, so its presence reflects only this case.
        std::filesystem::remove(file("Office.pdf"));
        then([&c](frmPrinter& d) {
            d.show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
            // When the dialog opens, the focus is on 印刷.
            EXPECT_EQ(QApplication::focusWidget(), d.cmdPrint());
            if (c.focus == Focus::Margin) QTest::mouseClick(d.txtMargin(2), Qt::LeftButton);
            if (c.focus == Focus::LineWidth) QTest::mouseClick(d.txtWidthLine(), Qt::LeftButton);
            if (c.focus == Focus::Back) {
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
                EXPECT_EQ(QApplication::focusWidget(), d.cmdBack());
            }
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
            EXPECT_EQ(d.isUnloaded(), c.leaves);
            // A dialog that Enter did not close is left with 中止, so that gsbShowPrinter returns
            // and the next case can start.
            if (!d.isUnloaded()) QTest::mouseClick(d.cmdBack(), Qt::LeftButton);
        });
        if (c.prints) dialogs_.expect("印刷が終了しました。");
        gsbShowPrinter(0, 0);
        EXPECT_EQ(dialogs_.pending(), 0u);
        EXPECT_EQ(std::filesystem::exists(file("Office.pdf")), c.prints);
    }
}

// The margin printed is the one the box shows. Enter while a margin is typed prints nothing;
// 印刷 then prints with what the box shows, whether the typing went as meant or was held to
// the limits on the way ("2" after "25" gives 30, selected, and a "0" over it 1).
TEST_F(PrintDialog, TheMarginShownIsTheMarginPrinted) {
    struct Case {
        bool overTheText;  // the text selected first, else typed after it
        int shown;
    };
    // With the text selected first, 20 replaces it and 20 is printed. Typed after 25, the 2 gives
    // 30, selected, and the 0 then gives 1, so 1 is printed.
    for (const Case c : {Case{true, 20}, Case{false, 1}}) {
        SCOPED_TRACE(c.shown);
        // Dialog memory is reset, so each case opens with the default left margin of 25.
        print::dialogMemory() = print::DialogMemory{};
        std::filesystem::remove(file("Office.pdf"));
        then([&c, this](frmPrinter& d) {
            d.show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
            forms::TextBox* left = d.txtMargin(0);
            QTest::mouseClick(left, Qt::LeftButton);
            QTest::keyClick(left, Qt::Key_End);
            if (c.overTheText) QTest::keyClick(left, Qt::Key_Home, Qt::ShiftModifier);
            QTest::keyClicks(left, "20");
            EXPECT_EQ(left->text().toInt(), c.shown);
            // Enter in the margin box neither closes the dialog nor prints.
            QTest::keyClick(left, Qt::Key_Return);
            EXPECT_FALSE(d.isUnloaded());
            EXPECT_FALSE(std::filesystem::exists(file("Office.pdf")));
            QTest::mouseClick(d.cmdPrint(), Qt::LeftButton);
        });
        // A margin in millimetres becomes points as mm × 72 / 25.4: 20 mm is about 56.7 pt and 1
        // mm about 2.8 pt. The leftmost text must lie within half a point of that.
        dialogs_.expect("印刷が終了しました。");
        gsbShowPrinter(0, 0);
        EXPECT_EQ(dialogs_.pending(), 0u);
        // The report's title starts at the left margin.
        EXPECT_NEAR(printertest::pdfLeftmostText(file("Office.pdf")), c.shown * 72 / 25.4, 0.5);
    }
}

// The close box (the window manager's close, as Alt+F4 asks it) and Esc leave an idle
// dialog as 中止 does: the margins typed are kept for the next opening, nothing is printed.
TEST_F(PrintDialog, TheCloseBoxAndEscLeaveAnIdleDialog) {
    for (const bool closeBox : {true, false}) {
        SCOPED_TRACE(closeBox ? "close box" : "Esc");
        // Memory is reset, so each case starts from the default margins.
        print::dialogMemory() = print::DialogMemory{};
        then([closeBox](frmPrinter& d) {
            d.show();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&d));
            forms::TextBox* left = d.txtMargin(0);
            QTest::mouseClick(left, Qt::LeftButton);
            QTest::keyClick(left, Qt::Key_End);
            // The whole text is selected and replaced by 12.
            QTest::keyClick(left, Qt::Key_Home, Qt::ShiftModifier);
            // The close is posted with a zero-delay timer, so it runs from the event loop while
            // qWaitFor below is waiting, as a close from the window manager would arrive.
            QTest::keyClicks(left, "12");
            if (closeBox)
                QTimer::singleShot(0, &d, [&d] { d.windowHandle()->close(); });
            else
                QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
            EXPECT_TRUE(QTest::qWaitFor([&d] { return d.isUnloaded() && !d.isVisible(); }, 30000));
        });
        gsbShowPrinter(0, 0);
        // Leaving this way keeps the typed 12 in dialog memory, and nothing is printed.
        EXPECT_EQ(print::dialogMemory().margins[0], 12);
        EXPECT_FALSE(std::filesystem::exists(file("Office.pdf")));
    }
}

TEST_F(PrintDialog, SaveStoresTheMarginsInLogMode) {
    // In log mode 保存 is visible. After Yes to its question, the second margin, typed as 20, is
    // stored as 印刷の上余白.
    gintLogMode = vbTrue;
    then([](frmPrinter& d) {
        EXPECT_FALSE(d.cmdSave()->isHidden());
        d.txtMargin(1)->setText("20");
        d.cmdSave_Click();
        d.cmdBack_Click();
    });
    dialogs_.expect("余白欄の設定を保存しますか？", forms::vbYes);
    gsbShowPrinter(2, 0);
    dao::Database master = dao::Database::open(file("Master.dat"));
    EXPECT_EQ(master.openRecordset("SELECT fldOptionValue FROM tblOption WHERE fldOptionItem = '印刷の上余白'")["fldOptionValue"].toText(), "20");
}

TEST_F(PrintDialog, YearBoxesKeepTheRangeOrdered) {
    then([](frmPrinter& d) {
        // Mode 3 opens with the first mode button set and ten years in each box. Picking a start
        // year switches to the range mode and moves the end year up to it. Picking an earlier end
        // year moves the start down to it, so the range stays ordered.
        EXPECT_TRUE(d.optMode(0)->value());
        EXPECT_EQ(d.cboYear(0)->count(), 10);
        EXPECT_EQ(d.cboYear(0)->itemText(0).toStdString(), "２０２７年");
        d.cboYear(0)->setCurrentIndex(3);
        d.cboYear_Click(0);
        EXPECT_TRUE(d.optMode(1)->value());
        EXPECT_EQ(d.cboYear(1)->currentIndex(), 3);
        d.cboYear(1)->setCurrentIndex(1);
        d.cboYear_Click(1);
        EXPECT_EQ(d.cboYear(0)->currentIndex(), 1);
        // A reversed range set by other means is refused.
        d.cboYear(0)->setCurrentIndex(5);
        // A start after the end, set without the click handler, is refused with a message when
        // printing, and the dialog stays open.
        d.cmdPrint_Click();
        EXPECT_FALSE(d.isUnloaded());
        d.cmdBack_Click();
    });
    dialogs_.expect("年の指定が不正です。");
    gsbShowPrinter(3, 0);
}

// Near the end of the calendar the year boxes offer no year after 2099, and the last
// year offered prints.
TEST_F(PrintDialog, YearBoxesEndWith2099) {
    struct Case { runtime::DateTime today; int years; };
    // From mid-2091 nine years are offered, 2091 to 2099; on the last day of 2099, only one.
    for (const Case c : {Case{{2091, 6, 1, 9, 0, 0}, 9}, Case{{2099, 12, 31, 9, 0, 0}, 1}}) {
        SCOPED_TRACE(c.today.year);
        clock_.set(c.today);
        then([&c](frmPrinter& d) {
            ASSERT_EQ(d.cboYear(0)->count(), c.years);
            EXPECT_EQ(d.cboYear(1)->itemText(c.years - 1).toStdString(), "２０９９年");
            d.cboYear(1)->setFocus();
            // End selects the last item, 2099, which must print.
            QTest::keyClick(d.cboYear(1), Qt::Key_End);  // the last year offered
            EXPECT_EQ(d.cboYear(1)->currentIndex(), c.years - 1);
            QTest::mouseClick(d.cmdPrint(), Qt::LeftButton);
        });
        dialogs_.expect("印刷が終了しました。");
        gsbShowPrinter(4, 0);
        EXPECT_EQ(dialogs_.pending(), 0u);
    }
}

// Past the calendar's last year no year is offered, and a calendar, which would have to
// resolve days the calendar does not hold, is refused as a wrong year; the dialog stays.
TEST_F(PrintDialog, PastTheLastYearACalendarIsRefused) {
    // In 2100 no year is offered at all.
    clock_.set({2100, 1, 1, 9, 0, 0});
    for (int form : {0, 1}) {
        SCOPED_TRACE(form);
        // Both forms, picked by clicking optObject 0 or 1, are refused when printed.
        then([form, this](frmPrinter& d) {
            EXPECT_EQ(d.cboYear(0)->count(), 0);
            QTest::mouseClick(d.optObject(form), Qt::LeftButton);
            // The message is queued inside the handler, just before the click that raises it.
            dialogs_.expect("年の指定が不正です。");
            QTest::mouseClick(d.cmdPrint(), Qt::LeftButton);
            EXPECT_EQ(dialogs_.pending(), 0u);
            EXPECT_FALSE(d.isUnloaded());
            QTest::mouseClick(d.cmdBack(), Qt::LeftButton);
        });
        gsbShowPrinter(4, 0);
    }
}

TEST_F(PrintDialog, CalendarFormToggleNeedsShiftCtrlRightClick) {
    then([](frmPrinter& d) {
        // Only a right-click with both Shift and Ctrl on the first choice toggles mode 4 to 104
        // and back, changing its caption. Shift alone, or the second choice, leaves mode 4.
        EXPECT_EQ(d.lblOrientation()->text().toStdString(), "横方向");
        d.optObject_MouseUp(0, forms::vbRightButton, forms::vbShiftMask);
        EXPECT_EQ(d.printMode(), 4);
        d.optObject_MouseUp(1, forms::vbRightButton, forms::vbShiftMask | forms::vbCtrlMask);
        EXPECT_EQ(d.printMode(), 4);
        d.optObject_MouseUp(0, forms::vbRightButton, forms::vbShiftMask | forms::vbCtrlMask);
        EXPECT_EQ(d.printMode(), 104);
        EXPECT_EQ(d.optObject(0)->text().toStdString(), "カレンダー形式（縮小）");
        d.optObject_MouseUp(0, forms::vbRightButton, forms::vbShiftMask | forms::vbCtrlMask);
        EXPECT_EQ(d.printMode(), 4);
        EXPECT_EQ(d.optObject(0)->text().toStdString(), "カレンダー形式");
        d.cmdBack_Click();
    });
    gsbShowPrinter(4, 0);
}

TEST_F(PrintDialog, NothingPrintedLeavesTheDialogOpen) {
    then([](frmPrinter& d) {
        d.cmdPrint_Click();
        EXPECT_FALSE(d.isUnloaded());
        EXPECT_TRUE(d.cmdPrint()->isEnabled());
        EXPECT_TRUE(d.txtMargin(0)->isEnabled());
        d.cmdBack_Click();
    });
    // With nothing registered for mode 3, the message is answered No. The dialog stays open with
    // its controls enabled, and no PDF is written.
    dialogs_.expect("登録がありません。", forms::vbNo);
    gsbShowPrinter(3, 0);
    EXPECT_FALSE(std::filesystem::exists(file("Office.pdf")));
}

TEST_F(PrintDialog, WriteInformationModePrintsNothing) {
    // Mode 10 opens the dialog, but 印刷 prints nothing and does not close it.
    then([](frmPrinter& d) {
        EXPECT_EQ(d.windowTitle().toStdString(), "印刷 - 書き込み情報");
        d.cmdPrint_Click();
        EXPECT_FALSE(d.isUnloaded());
        d.cmdBack_Click();
    });
    gsbShowPrinter(10, 0);
    EXPECT_FALSE(std::filesystem::exists(file("Office.pdf")));
}

TEST_F(PrintDialog, PrinterSetUpCancelIsQuiet) {
    gintLogMode = vbTrue;
    int asked = 0;
    // The setup hook counts its calls and sets landscape each time. It accepts the first call and
    // cancels the second, and no message is expected for the cancel.
    printer::setPrinterSetupForTesting([&asked](printer::Printer& p) {
        ++asked;
        p.setOrientation(printer::kLandscape);
        return asked == 1;
    });
    then([](frmPrinter& d) {
        EXPECT_FALSE(d.cmdProperty()->isHidden());
        d.cmdProperty_Click();
        d.cmdProperty_Click();  // cancelled: nothing shown
        d.cmdBack_Click();
    });
    gsbShowPrinter(2, 0);
    printer::setPrinterSetupForTesting(nullptr);
    EXPECT_EQ(asked, 2);
}

TEST_F(PrintDialog, PrinterErrorShowsMessage201AndCloses) {
    auto broken = fakePrinter("Broken");
    // Broken's PDF goes to a folder that does not exist, so its output fails.
    broken.pdfFile = file("missing-folder/Broken.pdf");
    usePrinters({fakePrinter("Good"), broken}, 0);
    then([](frmPrinter& d) {
        d.cboPrinter()->setCurrentIndex(1);
        d.cboPrinter_Click();
        d.cmdPrint_Click();
        EXPECT_TRUE(d.isUnloaded());
    });
    dialogs_.expect("プリンタ出力中にエラーが発生しました。");
    gsbShowPrinter(2, 0);
    // After the error the dialog has closed, and the current printer is Good again rather than the
    // Broken one chosen.
    EXPECT_EQ(printer::currentPrinter().deviceName(), "Good");
}

// The printer chosen in the dialog leaves the system's list before 印刷 (a queue removed, a
// print server stopped): a printer error, told as such, the dialog closed, the program alive;
// the next opening offers the default printer, never an empty choice.
TEST_F(PrintDialog, APrinterThatLeftTheListIsAPrinterError) {
    // Laser is chosen, then the printer list changes to Office alone before 印刷 is clicked.
    then([this](frmPrinter& d) {
        d.show();
        choosePrinter(d, "Laser");
        EXPECT_EQ(d.lblPrinterInfo()->text().toStdString(), "Laser:");
        usePrinters({fakePrinter("Office")}, 0);
        QTest::mouseClick(d.cmdPrint(), Qt::LeftButton);
        EXPECT_TRUE(d.isUnloaded());
    });
    dialogs_.expect("プリンタ出力中にエラーが発生しました。");
    // The error is shown as a message, not thrown. No Laser.pdf is written, and Office becomes
    // current.
    EXPECT_NO_THROW(gsbShowPrinter(2, 0));
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_FALSE(std::filesystem::exists(file("Laser.pdf")));
    EXPECT_EQ(printer::currentPrinter().deviceName(), "Office");
    // The next opening offers Office, the default of the new list.
    then([](frmPrinter& d) {
        EXPECT_EQ(d.cboPrinter()->currentText().toStdString(), "Office");
        EXPECT_EQ(d.lblPrinterInfo()->text().toStdString(), "Office:");
        QTest::mouseClick(d.cmdBack(), Qt::LeftButton);
    });
    gsbShowPrinter(2, 0);
}

TEST_F(PrintDialog, CancelDiscardsTheJobSilently) {
    stepsOn(1);
    stepsOn(2);
    frmPrinter* dialog = nullptr;
    // The print button is disabled while a job runs, so the hook presses 中止 at the first yield
    // during the run.
    runtime::setDoEventsHook([&dialog] {
        if (dialog && !dialog->cmdPrint()->isEnabled()) dialog->cmdBack_Click();
    });
    then([&dialog](frmPrinter& d) {
        dialog = &d;
        d.optObject(1)->setValue(true);
        d.cmdPrint_Click();
        dialog = nullptr;
        EXPECT_TRUE(d.isUnloaded());
    });
    // The earlier PDF can be printed after then() because the handler runs only inside
    // gsbShowPrinter.
    printEarlierFile();
    gsbShowPrinter(7, 1);
    // The cancelled job leaves the earlier PDF's text unchanged, and the cancel request is cleared
    // afterwards.
    EXPECT_EQ(pdfText("Office"), earlier_);
    EXPECT_FALSE(print::state().cancelRequest);
}

TEST_F(PrintDialog, AFailedOrTooLongJobKeepsTheEarlierFile) {
    // A settings list far longer than its one page: its positions leave the 16-bit range.
    for (int i = 0; i < 300; ++i)
        exec("INSERT INTO tblSetting (fldType, fldOrder, fldNo, fldItem, fldValue, fldAddress) VALUES (1, " +
             std::to_string(100 + i) + ", 2, 'x', '1', '8')");
    // Mode 6 with argument 1 prints the settings list, which now has 300 extra rows. The job fails
    // with the printer error, the earlier file stays, and the printer is left not printing.
    printEarlierFile();
    then([](frmPrinter& d) {
        d.cmdPrint_Click();
        EXPECT_TRUE(d.isUnloaded());
    });
    dialogs_.expect("プリンタ出力中にエラーが発生しました。");
    EXPECT_NO_THROW(gsbShowPrinter(6, 1));
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_EQ(pdfText("Office"), earlier_);
    EXPECT_FALSE(printer::currentPrinter().printing());
}

// The disk fills while the job is finished: the user is told the print failed rather
// than that it ended, and the earlier PDF file stays whole.
TEST_F(PrintDialog, AJobThatFailsAsItIsFinishedShows201AndKeepsTheEarlierFile) {
    for (int p : {1, 2, 3}) stepsOn(p);
    printEarlierFile();
    // The current file size limit is saved, and SIGXFSZ is ignored, so a write past the limit
    // fails with an error instead of ending the process.
    struct rlimit saved {};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    const auto previous = ::signal(SIGXFSZ, SIG_IGN);
    then([&saved](frmPrinter& d) {
        d.show();
        QTest::mouseClick(d.optObject(1), Qt::LeftButton);
        // The limit is lowered only across the click and restored right after, so the checks and
        // later writes run without it.
        struct rlimit tight = saved;
        tight.rlim_cur = 4 * 1024;  // a file size limit refuses the job's writes, as a full disk does
        ::setrlimit(RLIMIT_FSIZE, &tight);
        QTest::mouseClick(d.cmdPrint(), Qt::LeftButton);
        ::setrlimit(RLIMIT_FSIZE, &saved);
        EXPECT_TRUE(d.isUnloaded());
    });
    dialogs_.expect("プリンタ出力中にエラーが発生しました。");
    gsbShowPrinter(7, 1);
    ::signal(SIGXFSZ, previous);
    EXPECT_EQ(dialogs_.pending(), 0u);
    EXPECT_EQ(pdfText("Office"), earlier_);
    // No temporary job file may be left in the test folder.
    for (const auto& entry : std::filesystem::directory_iterator(dir_))
        EXPECT_EQ(entry.path().filename().string().find(".KV_M58S-job-"), std::string::npos) << entry.path();
}

// Paper code 12 prints on the page its caption names, which the preview shows too.
TEST_F(PrintDialog, B4PrintsOnThePageItsCaptionNames) {
    // Paper code 12 is captioned 250×354 mm. At 72 pt per 25.4 mm that is 708.7 by 1003.5 pt,
    // written as 709 x 1003.
    stepsOn(1);
    usePaper(12);
    then([](frmPrinter& d) {
        EXPECT_EQ(d.lblPaperSize()->text().toStdString(), "Ｂ４（250×354mm）");
        d.show();
        QTest::mouseClick(d.cmdPrint(), Qt::LeftButton);
    });
    dialogs_.expect("印刷が終了しました。");
    gsbShowPrinter(7, 1);
    EXPECT_EQ(printertest::pdfInfo(file("Office.pdf"), "Page size"), "709 x 1003 pts");
}

TEST_F(PrintDialog, PreviewOfANarrowPageKeepsItsSideBarStill) {
    for (int p : {1, 3}) stepsOn(p);
    // For each narrow paper the preview shows two pages. On both, the horizontal bar is disabled
    // with a maximum of 0, while the vertical bar stays enabled.
    for (int code : {11, 13}) {  // A5, B5
        SCOPED_TRACE(code);
        usePaper(code);
        then([this](frmPrinter& d) {
            d.optObject(1)->setValue(true);
            thenPreview([](frmPrintPreview& v) {
                v.Form_Activate();
                for (int page = 0; page < 2; ++page) {
                    EXPECT_FALSE(v.hsbPage()->isEnabled()) << page;
                    EXPECT_EQ(v.hsbPage()->maximum(), 0) << page;
                    EXPECT_TRUE(v.vsbPage()->isEnabled()) << page;
                    v.cmdPageNext()->press();
                }
                v.cmdBack()->press();
            });
            d.cmdPreview_Click();
            d.cmdBack_Click();
        });
        gsbShowPrinter(7, 1);
    }
}

// The close box is refused during a run, which goes on and prints.
TEST_F(PrintDialog, ClosingTheWindowDuringARunIsRefused) {
    frmPrinter* dialog = nullptr;
    bool closed = true;
    // While the job runs, the hook asks the window to close. close() returns false when the close
    // is refused, and closed keeps the last answer.
    runtime::setDoEventsHook([&] {
        if (dialog && !dialog->cmdPrint()->isEnabled()) closed = dialog->windowHandle()->close();
    });
    then([&dialog](frmPrinter& d) {
        d.show();
        dialog = &d;
        d.cmdPrint_Click();
        dialog = nullptr;
    });
    dialogs_.expect("印刷が終了しました。");
    gsbShowPrinter(0, 0);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(std::filesystem::exists(file("Office.pdf")));
}

TEST_F(PrintDialog, StaleCancelDoesNotStopTheNextRun) {
    // A cancel requested before any job has run must not stop the next one.
    gsbCancelPrint();
    then([](frmPrinter& d) { d.cmdPrint_Click(); });
    dialogs_.expect("印刷が終了しました。");
    gsbShowPrinter(0, 0);
    EXPECT_TRUE(std::filesystem::exists(file("Office.pdf")));
}

TEST_F(PrintDialog, PreviewStepsThroughThePages) {
    // Log mode offers the preview button, and three patterns with steps give three pages.
    gintLogMode = vbTrue;
    for (int p : {1, 3, 6}) stepsOn(p);
    then([this](frmPrinter& d) {
        d.optObject(1)->setValue(true);
        thenPreview([](frmPrintPreview& v) {
            EXPECT_EQ(v.windowTitle().toStdString(), "プレビュー");
            EXPECT_EQ(v.lblPageNo()->text(), "1");
            EXPECT_EQ(v.lblPageCount()->text(), "3");
            EXPECT_FALSE(v.lblPageNo()->isHidden());
            EXPECT_FALSE(v.cmdPageBack()->isEnabled());
            EXPECT_TRUE(v.cmdPageNext()->isEnabled());
            v.Form_Activate();
            EXPECT_TRUE(v.vsbPage()->maximum() > 0);
            // One step of the vertical bar is half its range.
            EXPECT_EQ(v.vsbPage()->singleStep(), v.vsbPage()->maximum() / 2);
            v.cmdPageNext()->press();
            v.cmdPageNext()->press();
            EXPECT_EQ(v.lblPageNo()->text(), "3");
            EXPECT_FALSE(v.cmdPageNext()->isEnabled());
            EXPECT_TRUE(v.cmdPageBack()->isEnabled());
            forms::resetBeepCount();
            // A page-forward press on the last page beeps once and stays there.
            v.cmdPageNext()->press();
            EXPECT_EQ(forms::beepCount(), 1);
            v.cmdPageBack()->press();
            v.cmdPageBack()->press();
            EXPECT_FALSE(v.cmdPageBack()->isEnabled());
            v.cmdBack()->press();
        });
        d.cmdPreview_Click();
        EXPECT_FALSE(d.isUnloaded());
        // Closing the preview leaves the dialog open with no preview held. shown_ counts the two
        // windows, and nothing was printed.
        EXPECT_EQ(d.preview(), nullptr);
        d.cmdBack_Click();
    });
    gsbShowPrinter(7, 1);
    EXPECT_EQ(shown_, 2);
    EXPECT_FALSE(std::filesystem::exists(file("Office.pdf")));
}

// The page view is a Tab stop; with the focus on it the keys scroll the page as its bars do.
TEST_F(PrintDialog, TheFocusedPreviewScrollsByKeys) {
    for (int p : {1, 3}) stepsOn(p);
    then([this](frmPrinter& d) {
        d.optObject(1)->setValue(true);
        thenPreview([](frmPrintPreview& v) {
            v.Form_Activate();
            QWidget* view = v.picView();
            // The view must accept Tab focus.
            ASSERT_TRUE(view->focusPolicy() & Qt::TabFocus);
            view->setFocus();
            QScrollBar* bar = v.vsbPage();
            const int step = bar->singleStep(), top = bar->maximum();
            ASSERT_GT(step, 0);
            const struct {
                Qt::Key key;
                int value;
            } cases[] = {{Qt::Key_Down, step}, {Qt::Key_Up, 0},      {Qt::Key_PageDown, top},
                         {Qt::Key_Home, 0},    {Qt::Key_End, top},   {Qt::Key_PageUp, 0}};
            // Down moves one step, Up back to 0, PageDown to the end, Home to 0, End to the end
            // and PageUp to 0. Each key is checked in turn from the value the previous key left.
            for (const auto& c : cases) {
                QTest::keyClick(view, c.key);
                EXPECT_EQ(bar->value(), c.value) << c.key;
            }
            const int paperTop = v.picPaper()->y();
            // Scrolling down moves the paper picture up within the view.
            QTest::keyClick(view, Qt::Key_Down);
            EXPECT_LT(v.picPaper()->y(), paperTop);
            v.cmdBack()->press();
        });
        d.cmdPreview_Click();
        d.cmdBack_Click();
    });
    gsbShowPrinter(7, 1);
}

// The focused page view shows a frame around it that stands out (3:1) from the window's
// back, and none once the focus has gone.
TEST_F(PrintDialog, TheFocusedPreviewShowsAFrame) {
    const auto contrast = test_support::contrastRatio;
    for (int p : {1, 3}) stepsOn(p);
    then([&](frmPrinter& d) {
        d.optObject(1)->setValue(true);
        thenPreview([&](frmPrintPreview& v) {
            QWidget* view = v.picView();
            v.show();
            v.activateWindow();
            ASSERT_TRUE(QTest::qWaitForWindowActive(&v, 10000));
            // The strongest pixel against the window's back in the band just outside each
            // side of the view.
            const auto sides = [&] {
                const QImage shot = v.grab().toImage();
                const QRect r = view->geometry();
                // The window's back colour is sampled 6 pixels left of the view, outside the
                // 4-pixel band searched below.
                const QColor back = shot.pixelColor(r.left() - 6, r.center().y());
                const auto side = [&](auto at) {
                    double best = 1;
                    // Each side keeps the best ratio over the pixels 1 to 4 outside the view,
                    // starting from 1, the ratio of a colour against itself.
                    for (int d = 1; d <= 4; ++d) best = std::max(best, contrast(shot.pixelColor(at(d)), back));
                    return best;
                };
                const QPoint c = r.center();
                return std::vector<double>{side([&](int d) { return QPoint(c.x(), r.top() - d); }),
                                           side([&](int d) { return QPoint(c.x(), r.bottom() + d); }),
                                           side([&](int d) { return QPoint(r.left() - d, c.y()); }),
                                           side([&](int d) { return QPoint(r.right() + d, c.y()); })};
            };
            v.cmdBack()->setFocus();
            ASSERT_TRUE(QTest::qWaitFor([&] { return v.cmdBack()->hasFocus(); }, 10000));
            for (double s : sides()) EXPECT_LT(s, 1.5);
            // Tab is pressed up to ten times, until the view has the focus.
            for (int i = 0; i < 10 && !view->hasFocus(); ++i) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            ASSERT_TRUE(view->hasFocus());
            // With the focus on the view, every side must reach 3:1; without it, none may pass
            // 1.5.
            for (double s : sides()) EXPECT_GE(s, 3.0);
            v.cmdBack()->setFocus();
            for (double s : sides()) EXPECT_LT(s, 1.5);
            v.cmdBack()->press();
        });
        d.cmdPreview_Click();
        d.cmdBack_Click();
    });
    gsbShowPrinter(7, 1);
}

TEST_F(PrintDialog, TestPagesInBothOrientations) {
    gintLogMode = vbTrue;
    then([](frmPrinter& d) {
        // cmdTest_Click(1) prints a test page in mode 2, and the label reads 縦方向. The PDF holds
        // the device name, the margin 25 and the line width 4 but not the driver name, on an A4
        // page of 842 by 595 points.
        d.cmdTest_Click(1);
        EXPECT_EQ(d.printMode(), 2);
        EXPECT_EQ(d.lblOrientation()->text().toStdString(), "縦方向");
    });
    dialogs_.expect("印刷が終了しました。");
    gsbShowPrinter(2, 0);
    std::string text = pdfText("Office");
    EXPECT_NE(text.find("機能設定一覧"), std::string::npos);
    EXPECT_NE(text.find("DeviceName"), std::string::npos);
    EXPECT_NE(text.find("左余白：25"), std::string::npos);
    EXPECT_NE(text.find("罫線幅：4"), std::string::npos);
    EXPECT_EQ(text.find("DriverName"), std::string::npos);
    EXPECT_EQ(printertest::pdfInfo(file("Office.pdf"), "Page size"), "842 x 595 pts (A4)");

    // The other test page, index 0, includes the bottom margin among its items.
    then([](frmPrinter& d) { d.cmdTest_Click(0); });
    dialogs_.expect("印刷が終了しました。");
    gsbShowPrinter(2, 0);
    text = pdfText("Office");
    EXPECT_NE(text.find("Bottom_Margin"), std::string::npos);
}

}  // namespace
