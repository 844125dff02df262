// A disk that fills or fails under the program. A session opens a document and goes
// through every page that writes it, as a person does (clicks and keys through Qt's event
// queue): the settings, the weekday and holiday patterns with the copy window and the
// holiday rules, the calendar's days, rules and special-day editor, and the card page. The
// session runs once as it is, to count its database writes, and then once for each write
// chosen, that write failing as a full disk and as a failing one: the program must live
// through it, say so, and go on to save a document that opens again.
#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTableWidget>
#include <QTimer>

#include <algorithm>
#include <cmath>

#include "../../journeys/journey.h"
#include "calendar/holiday_editor.h"
#include "calendar/schedule_window.h"
#include "calendar/year_window.h"
#include "card/window.h"
#include "core/file_header.h"
#include "core/timechart.h"
#include "core/uc_numeric.h"
#include "dao/write_faults.h"
#include "forms/grid.h"
#include "patterns/frm_pattern.h"
#include "patterns/frm_pattern_copy.h"
#include "patterns/frm_setting.h"

namespace {

using dao::testing::WriteFault;

constexpr const char* kDiskFull = "ディスクの空き容量が不足しています。";
constexpr const char* kDiskFailed = "ディスクの読み書きでエラーが発生しました。";

// A user who agrees to every question but the one to initialise the card, acknowledges
// every note, and saves to and opens the one document file; every box is kept.
class AgreeingUser final : public forms::DialogService {
public:
    explicit AgreeingUser(std::string document)
        : document_(std::move(document)), before_(&forms::dialogService()) {
        forms::setDialogService(this);
    }
    ~AgreeingUser() override { forms::setDialogService(before_); }
    int messageBox(const forms::MessageBoxRequest& request) override {
        boxes.push_back(request.prompt);
        switch (request.style & 0x0F) {
        case forms::vbYesNo:
        case forms::vbYesNoCancel:
            return request.prompt.find("初期化") == std::string::npos ? forms::vbYes : forms::vbNo;
        default: return forms::vbOK;
        }
    }
    std::optional<std::string> fileDialog(const forms::FileDialogRequest&) override { return document_; }
    bool told(const std::string& text) const { return std::find(boxes.begin(), boxes.end(), text) != boxes.end(); }

    std::vector<std::string> boxes;

private:
    std::string document_;
    forms::DialogService* before_;
};

// The point at the centre of a grid cell, in its viewport.
std::pair<QWidget*, QPoint> cellPoint(forms::Grid& grid, int col, int row) {
    QTableWidget* table = grid.table();
    return {table->viewport(), table->visualRect(table->model()->index(row - 1, col - 1)).center()};
}

class FaultRun : public journey::Journey {
protected:
    void SetUp() override {
        Journey::SetUp();
        gfServiceMode = vbTrue;  // the settings page too
        document_ = file("会社.kvp");
        shelltest::writeDocument(document_);
    }

    // ---- Hands ----
    // A click where the control is shown and enabled; a control a failure left out is passed by.
    void tap(QWidget* w) {
        if (w && w->isVisible() && w->isEnabled()) click(w);
    }
    void tapCell(forms::Grid& grid, int col, int row, bool twice = false) {
        if (!grid.isVisible() || !grid.isEnabled()) return;
        const auto [w, p] = cellPoint(grid, col, row);
        QTest::mouseClick(w, Qt::LeftButton, {}, p);
        if (twice) QTest::mouseDClick(w, Qt::LeftButton, {}, p);
        settle();
    }
    void typeInto(QWidget* w, const std::string& text) {
        if (!w || !w->isVisible() || !w->isEnabled()) return;
        click(w);
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        type(text);
    }
    // Presses 次へ and expects to arrive at the step.
    void next(const std::string& step) {
        press("次へ");
        ASSERT_EQ(where(), step);
    }
    // A drag on a pattern editor's chart from one time to another.
    static void dragOnChart(frmPattern& ed, int from, int to) {
        forms::PictureBox* chart = ed.picTimeChart();
        if (!chart->isVisible() || !chart->isEnabled()) return;
        const auto pixelOf = [&](int minute) {
            FrameRect r;
            gsbGetChartScale(*chart, static_cast<std::int16_t>(minute), r);
            return QPoint(chart->width() / 3, static_cast<int>(std::floor(r.Top / 15.0 + 0.5)));
        };
        QTest::mousePress(chart, Qt::LeftButton, {}, pixelOf(from));
        QMouseEvent move(QEvent::MouseMove, pixelOf(to), chart->mapToGlobal(pixelOf(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QApplication::sendEvent(chart, &move);
        QTest::mouseRelease(chart, Qt::LeftButton, {}, pixelOf(to));
    }
    // Sets a range on the chart, chooses the channel and presses 登録.
    void setRange(frmPattern& ed, int from, int to, int channel) {
        dragOnChart(ed, from, to);
        tapCell(*ed.sstMessage(), 2, channel + 1);
        tap(ed.cmdSet());
    }
    // Runs `act` once on the modal window of that kind when it is shown.
    template <class Window>
    void whenShown(std::function<void(Window&)> act) {
        auto* poll = new QTimer(main_.get());
        QObject::connect(poll, &QTimer::timeout, poll, [poll, act = std::move(act)] {
            auto* w = dynamic_cast<Window*>(QApplication::activeModalWidget());
            if (!w) return;
            poll->stop();
            poll->deleteLater();
            act(*w);
        });
        poll->start(5);
        pending_.push_back(poll);
    }
    // Stops what waited for a window that never came.
    void stopWaiting() {
        for (QPointer<QTimer>& t : pending_)
            if (t) delete t.data();
        pending_.clear();
    }
    std::vector<QPointer<QTimer>> pending_;

    // The day-pattern editor the calendar opened, or nullptr.
    frmPattern* shownEditor() const {
        for (frmPattern* ed : main_->findChildren<frmPattern*>())
            if (ed->isVisible() && !ed->isUnloaded()) return ed;
        return nullptr;
    }

    // ---- The pages ----
    void settings() {
        auto* page = this->page<frmSetting>();
        ASSERT_NE(page, nullptr);
        // Setting 2, a count typed on the pad.
        forms::Grid& grid = *page->sstSetting();
        for (int r = 1; r <= grid.maxRows(); ++r)
            if (grid.text(5, r) == "2") tapCell(grid, 2, r);
        tap(page->cmdTenKey(1));
        tap(page->cmdTenKey(2));
        next("曜日パターン");
    }
    void weekdays() {
        auto* ed = page<frmPattern>();
        ASSERT_NE(ed, nullptr);
        setRange(*ed, 9 * 60, 17 * 60, 1);
        // A channel renamed in place; the name is written when the box loses the focus.
        tapCell(*ed->sstMessage(), 2, 3, true);
        if (ed->txtMsgName()->isVisible()) {
            type("受付");
            tap(ed->unmHour(0)->textBox());
        }
        // Sunday's steps dropped onto Tuesday and Wednesday in the copy window; Wednesday's cleared.
        whenShown<frmPatternCopy>([](frmPatternCopy& copy) {
            for (int target : {3, 4}) {
                QWidget* chart = copy.picPattern(target);
                if (!chart->isEnabled()) continue;
                copy.picPattern_MouseDown(1);
                QMimeData data;
                data.setData("application/x-kv-day-pattern", "1");
                QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(chart, &enter);
                QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
                QApplication::sendEvent(chart, &drop);
            }
            if (copy.cmdBack()->isEnabled()) QTest::mouseClick(copy.cmdBack(), Qt::LeftButton);
        });
        tap(ed->cmdCopy());
        stopWaiting();
        tap(ed->optPattern(4));
        tap(ed->cmdDel());
        next("休日パターン");
    }
    void holidays() {
        auto* ed = page<frmPattern>();
        ASSERT_NE(ed, nullptr);
        tap(ed->chkFurikae());
        setRange(*ed, 10 * 60, 12 * 60, 2);
        // The holiday rules: the defaults read back, one renamed and one deleted, and the rules
        // kept as the new defaults.
        whenShown<frmSyukujitu>([this](frmSyukujitu& rules) {
            tap(rules.cmdReadMaster);
            tapCell(*rules.sstSyukujitu, 2, 2);
            typeInto(rules.txtComment, "正月");
            tap(rules.cmdSet);
            tapCell(*rules.sstSyukujitu, 2, 3);
            tap(rules.cmdDelete);
            tap(rules.cmdSaveMaster);
            tap(rules.cmdBack);
        });
        tap(ed->cmdSyukujitu());
        stopWaiting();
        next("特定日スケジュール");
    }
    void calendar() {
        auto* cal = page<frmSchedule>();
        ASSERT_NE(cal, nullptr);
        // A day given pattern A, which has no steps yet: the editor opens on it.
        tapCell(*cal->sstMonth[0], 4, 4);
        if (frmPattern* ed = shownEditor()) {
            setRange(*ed, 8 * 60, 18 * 60, 3);
            tap(ed->cmdOk());
        }
        ASSERT_EQ(where(), "特定日スケジュール");
        cal = page<frmSchedule>();
        ASSERT_NE(cal, nullptr);
        // Every 1st Wednesday from the day's menu, confirmed.
        frmSchedule::setPopUpRunnerForTesting([cal](QMenu&) { cal->mnuPopUpMenu[1]->trigger(); });
        frmYear::setModalRunnerForTesting([](frmYear& list) {
            list.show();
            QTest::mouseClick(list.cmdYes, Qt::LeftButton);
        });
        const auto [w, p] = cellPoint(*cal->sstMonth[0], 4, 2);
        if (cal->isEnabled()) QTest::mouseClick(w, Qt::RightButton, {}, p);
        settle();
        frmSchedule::setPopUpRunnerForTesting({});
        frmYear::setModalRunnerForTesting({});
        // Pattern A still empty (its steps were refused): the calendar offers the editor again.
        if (frmPattern* ed = shownEditor()) {
            setRange(*ed, 8 * 60, 18 * 60, 3);
            tap(ed->cmdOk());
        }
        next("カードに書込");
    }
    void cardPage() {
        auto* card = page<frmCard>();
        ASSERT_NE(card, nullptr);
        tap(card->chkMessage);
        if (!card->chkCardName->isChecked()) tap(card->chkCardName);
        typeInto(card->txtCardName[0], "本社");
        tap(card->chkSchedule);
    }

    // One session: the document opened, each page worked, then (no longer failing) saved
    // and opened again. The writes it made while `faults` counted.
    void session(dao::testing::WriteFaults& faults, long failAt, WriteFault fault) {
        AgreeingUser user(document_);
        ASSERT_EQ(where(), "start");
        faults.reset();
        faults.failWrite(failAt, fault);
        click(main_->startScreen()->cmdItem(1));
        ASSERT_EQ(where(), "機器設定");
        pageEnds_.clear();
        for (void (FaultRun::*page)() : {&FaultRun::settings, &FaultRun::weekdays, &FaultRun::holidays,
                                          &FaultRun::calendar, &FaultRun::cardPage}) {
            (this->*page)();
            if (HasFatalFailure()) return;
            pageEnds_.push_back(faults.writes());
        }
        const bool failed = faults.failed();
        faults.failWrite(0, fault);
        if (failed) {
            EXPECT_TRUE(user.told(fault == WriteFault::DiskFull ? kDiskFull : kDiskFailed));
        }
        // Saved on the way out, then opened again.
        press("次へ");
        ASSERT_EQ(where(), "start");
        ASSERT_EQ(gfnfCheckDataFile(document_), 0);
        click(main_->startScreen()->cmdItem(1));
        ASSERT_EQ(where(), "機器設定");
        press("戻る");
        ASSERT_EQ(where(), "start");
    }

    std::string document_;
    std::vector<long> pageEnds_;  // the writes counted when each page was done

    // The database of the document file, beside it.
    dao::Database saved() {
        const std::string bytes = shelltest::readFile(document_);
        shelltest::writeFile(file("saved.dat"), bytes.substr(kHeaderSize));
        return dao::Database::open(file("saved.dat"));
    }
    static std::string text(dao::Database& db, const std::string& sql) {
        auto rs = db.openRecordset(sql);
        return rs.eof() ? "<none>" : rs[rs.fieldNames().front()].toText();
    }
};

TEST_F(FaultRun, EveryPageLivesThroughAFullOrFailingDisk) {
    dao::testing::WriteFaults faults;
    session(faults, 0, WriteFault::DiskFull);
    ASSERT_FALSE(HasFatalFailure());
    {
        // What the session wrote on each page.
        dao::Database db = saved();
        const auto count = [&](const std::string& sql) { return std::stoi(text(db, "SELECT count(*) FROM " + sql)); };
        EXPECT_EQ(text(db, "SELECT fldValue FROM tblSetting WHERE fldNo = 2"), "12");
        EXPECT_EQ(count("tblDayStep WHERE fldPatternNo = 1"), 2);
        EXPECT_EQ(text(db, "SELECT fldComment FROM tblMessage WHERE fldCh = 2"), "受付");
        EXPECT_EQ(count("tblDayStep WHERE fldPatternNo = 3"), 2);
        EXPECT_EQ(count("tblDayStep WHERE fldPatternNo = 4"), 0);
        EXPECT_EQ(count("tblDayStep WHERE fldPatternNo = 8"), 2);
        EXPECT_EQ(text(db, "SELECT fldName FROM tblSyukujitu WHERE fldMonth = 1 AND fldDay = 1"), "正月");
        EXPECT_EQ(count("tblDayStep WHERE fldPatternNo = 9"), 2);
        EXPECT_EQ(count("tblYear WHERE fldComment = '毎月第１水曜日'"), 120);
        EXPECT_EQ(count("tblYear WHERE fldYear = 2026 AND fldMonth = 12 AND fldDay = 9"), 1);
        EXPECT_EQ(text(db, "SELECT fldComment FROM tblCardWrite WHERE fldBlockNo = 224"), "本社");
        dao::Database master = dao::Database::open(file("Master.dat"));
        EXPECT_EQ(text(master, "SELECT fldName FROM tblSyukujitu WHERE fldMonth = 1 AND fldDay = 1"), "正月");
    }
    // The writes to fail. Each costs a session, and the session writes about 1,200 times, so
    // each page's first, middle and last write are failed, as a full and a failing disk in
    // turn. KV_FAULT_EVERY_WRITE=1 fails every write both ways (some 2,400 sessions; shared
    // out by KV_FAULT_FROM and KV_FAULT_STRIDE).
    std::vector<std::pair<long, WriteFault>> runs;
    const std::vector<long> ends = pageEnds_;
    if (std::getenv("KV_FAULT_EVERY_WRITE")) {
        const long first = std::getenv("KV_FAULT_FROM") ? std::atol(std::getenv("KV_FAULT_FROM")) : 1;
        const long stride = std::getenv("KV_FAULT_STRIDE") ? std::atol(std::getenv("KV_FAULT_STRIDE")) : 1;
        for (long n = first; n <= ends.back(); n += stride)
            for (WriteFault fault : {WriteFault::DiskFull, WriteFault::IoError}) runs.emplace_back(n, fault);
    } else {
        long begin = 0;
        for (long end : ends) {
            ASSERT_GT(end, begin) << "a page wrote nothing";
            runs.emplace_back(begin + 1, WriteFault::DiskFull);
            runs.emplace_back((begin + 1 + end) / 2, WriteFault::IoError);
            runs.emplace_back(end, WriteFault::DiskFull);
            begin = end;
        }
    }
    for (const auto& [n, fault] : runs) {
        SCOPED_TRACE("write " + std::to_string(n) + (fault == WriteFault::DiskFull ? " full" : " failing"));
        session(faults, n, fault);
        if (HasFatalFailure()) return;
    }
}

}  // namespace
