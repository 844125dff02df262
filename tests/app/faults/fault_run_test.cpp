// A disk that fills or fails under the program. A session opens a document and goes
// through every page that writes it, as a person does (clicks and keys through Qt's event
// queue): the settings, the weekday and holiday patterns with the copy window and the
// holiday rules, the calendar's days, rules and special-day editor, and the card page. The
// session runs once as it is, to count its database writes, and then once for each write
// chosen, that write failing as a full disk or as a failing one, or the disk filling at
// that write and staying full until the user makes room. The program must live through it,
// tell each action of the user's once, keep what the user confirmed before and what a page
// still shows (a page whose edit the disk would not take is not left), and go on to save a
// document that opens again with all of it.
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

bool isDiskMessage(const std::string& text) { return text == kDiskFull || text == kDiskFailed; }

// A user who agrees to every question but the one to initialise the card, acknowledges
// every note, and saves to and opens the one document file; every box is kept, and each
// disk message is counted to the action of the user's under way.
class AgreeingUser final : public forms::DialogService {
public:
    explicit AgreeingUser(std::string document)
        : document_(std::move(document)), before_(&forms::dialogService()) {
        forms::setDialogService(this);
    }
    ~AgreeingUser() override { forms::setDialogService(before_); }
    int messageBox(const forms::MessageBoxRequest& request) override {
        boxes.push_back(request.prompt);
        if (isDiskMessage(request.prompt) && !actions.empty()) ++actions.back();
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
    std::vector<int> actions;  // the disk messages of each action under way, the innermost last

private:
    std::string document_;
    forms::DialogService* before_;
};

// The point at the centre of a grid cell, in its viewport.
std::pair<QWidget*, QPoint> cellPoint(forms::Grid& grid, int col, int row) {
    QTableWidget* table = grid.table();
    return {table->viewport(), table->visualRect(table->model()->index(row - 1, col - 1)).center()};
}

// The write chosen to fail, and how.
struct Fault {
    long write;
    WriteFault kind;
    bool staysFull;  // the disk fills there and stays full until the user makes room
};

std::string describe(const Fault& f) {
    return "write " + std::to_string(f.write) +
           (f.staysFull ? " fills the disk" : f.kind == WriteFault::DiskFull ? " full" : " failing");
}

// What each page of the session leaves in the document (page 0 the settings), read back
// from the saved file.
struct Kept {
    int page;
    const char* sql;
    const char* value;
};
const std::vector<Kept> kKept = {
    {0, "SELECT fldValue FROM tblSetting WHERE fldNo = 2", "12"},
    {1, "SELECT count(*) FROM tblDayStep WHERE fldPatternNo = 1", "2"},
    {1, "SELECT fldComment FROM tblMessage WHERE fldCh = 2", "受付"},
    {1, "SELECT count(*) FROM tblDayStep WHERE fldPatternNo = 3", "2"},
    {1, "SELECT count(*) FROM tblDayStep WHERE fldPatternNo = 4", "0"},
    {2, "SELECT count(*) FROM tblDayStep WHERE fldPatternNo = 8", "2"},
    {2, "SELECT fldName FROM tblSyukujitu WHERE fldMonth = 1 AND fldDay = 1", "正月"},
    {3, "SELECT count(*) FROM tblDayStep WHERE fldPatternNo = 9", "2"},
    {3, "SELECT count(*) FROM tblYear WHERE fldComment = '毎月第１水曜日'", "120"},
    {3, "SELECT count(*) FROM tblYear WHERE fldYear = 2026 AND fldMonth = 12 AND fldDay = 9", "1"},
    {4, "SELECT fldComment FROM tblCardWrite WHERE fldBlockNo = 224", "本社"},
};
// Edits a page keeps on screen until the disk takes them: the settings grid, and the
// channel renamed in place. They are in the document whatever failed.
bool heldOnScreen(const Kept& k) { return k.page == 0 || std::string(k.value) == "受付"; }

class FaultRun : public journey::Journey {
protected:
    void SetUp() override {
        Journey::SetUp();
        gfServiceMode = vbTrue;  // the settings page too
        document_ = file("会社.kvp");
    }

    // ---- Hands ----
    // One action of the user's: whatever it sets off, a full or failing disk is told at most
    // once (an action taken in a window it opens counts for itself).
    template <class F>
    void act(F&& f) {
        if (!user_) return f();
        user_->actions.push_back(0);
        f();
        const int told = user_->actions.back();
        user_->actions.pop_back();
        EXPECT_LE(told, 1) << "one action told the disk's error " << told << " times, at " << where();
    }
    // A click where the control is shown and enabled; a control a failure left out is passed by.
    void tap(QWidget* w) {
        if (w && w->isVisible() && w->isEnabled()) act([&] { click(w); });
    }
    void tapCell(forms::Grid& grid, int col, int row, bool twice = false) {
        if (!grid.isVisible() || !grid.isEnabled()) return;
        const auto [w, p] = cellPoint(grid, col, row);
        act([&, w = w, p = p] {
            QTest::mouseClick(w, Qt::LeftButton, {}, p);
            if (twice) QTest::mouseDClick(w, Qt::LeftButton, {}, p);
            settle();
        });
    }
    void typeInto(QWidget* w, const std::string& text) {
        if (!w || !w->isVisible() || !w->isEnabled()) return;
        act([&] { click(w); });
        QTest::keyClick(w, Qt::Key_A, Qt::ControlModifier);
        type(text);
    }
    // Presses 次へ and expects to arrive at the step. A page whose edit the disk would not
    // take stays, says so, and still shows the edit (`stillShown` looks); once the user has
    // made room, 次へ stores it and goes on.
    void next(const std::string& step, const std::function<void()>& stillShown = {}) {
        const std::string from = where();
        const std::size_t before = user_->boxes.size();
        act([&] { press("次へ"); });
        if (where() == from) {
            ASSERT_TRUE(faults_->failed()) << "stayed at " << from << " with nothing failing";
            EXPECT_TRUE(std::any_of(user_->boxes.begin() + static_cast<std::ptrdiff_t>(before), user_->boxes.end(),
                                    isDiskMessage))
                << "stayed at " << from << " without a word";
            if (stillShown) stillShown();
            faults_->failWrite(0, WriteFault::DiskFull);
            act([&] { press("次へ"); });
        }
        ASSERT_EQ(where(), step);
    }
    // A drag on a pattern editor's chart from one time to another.
    void dragOnChart(frmPattern& ed, int from, int to) {
        forms::PictureBox* chart = ed.picTimeChart();
        if (!chart->isVisible() || !chart->isEnabled()) return;
        const auto pixelOf = [&](int minute) {
            FrameRect r;
            gsbGetChartScale(*chart, static_cast<std::int16_t>(minute), r);
            return QPoint(chart->width() / 3, static_cast<int>(std::floor(r.Top / 15.0 + 0.5)));
        };
        act([&] {
            QTest::mousePress(chart, Qt::LeftButton, {}, pixelOf(from));
            QMouseEvent move(QEvent::MouseMove, pixelOf(to), chart->mapToGlobal(pixelOf(to)), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(chart, &move);
            QTest::mouseRelease(chart, Qt::LeftButton, {}, pixelOf(to));
        });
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
        int row = 0;
        for (int r = 1; r <= grid.maxRows(); ++r)
            if (grid.text(5, r) == "2") row = r;
        tapCell(grid, 2, row);
        tap(page->cmdTenKey(1));
        tap(page->cmdTenKey(2));
        next("曜日パターン", [&] {
            EXPECT_EQ(page->caption(), "機能設定.");
            EXPECT_EQ(grid.text(4, row), "12");
        });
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
        whenShown<frmPatternCopy>([this](frmPatternCopy& copy) {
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
            tap(copy.cmdBack());
        });
        tap(ed->cmdCopy());
        stopWaiting();
        tap(ed->optPattern(4));
        tap(ed->cmdDel());
        next("休日パターン", [&] {
            EXPECT_TRUE(ed->txtMsgName()->isVisible());
            EXPECT_EQ(ed->txtMsgName()->text().toStdString(), "受付");
        });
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
        frmYear::setModalRunnerForTesting([this](frmYear& list) {
            list.show();
            tap(list.cmdYes);
        });
        const auto [w, p] = cellPoint(*cal->sstMonth[0], 4, 2);
        if (cal->isEnabled()) act([&, w = w, p = p] { QTest::mouseClick(w, Qt::RightButton, {}, p); });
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
    void session(dao::testing::WriteFaults& faults, const Fault& fault) {
        AgreeingUser user(document_);
        user_ = &user;
        faults_ = &faults;
        sessionOf(fault);
        user_ = nullptr;
        faults_ = nullptr;
    }
    void sessionOf(const Fault& fault) {
        ASSERT_EQ(where(), "start");
        shelltest::writeDocument(document_);  // as the user first made it
        faults_->reset();
        if (fault.staysFull)
            faults_->fillDisk(fault.write);
        else
            faults_->failWrite(fault.write, fault.kind);
        act([&] { click(main_->startScreen()->cmdItem(1)); });
        ASSERT_EQ(where(), "機器設定");
        pageEnds_.clear();
        for (void (FaultRun::*page)() : {&FaultRun::settings, &FaultRun::weekdays, &FaultRun::holidays,
                                          &FaultRun::calendar, &FaultRun::cardPage}) {
            (this->*page)();
            if (HasFatalFailure()) return;
            pageEnds_.push_back(faults_->writes());
        }
        if (faults_->failed()) {
            EXPECT_TRUE(user_->told(fault.kind == WriteFault::DiskFull ? kDiskFull : kDiskFailed));
        }
        // Room made; saved on the way out, then opened again.
        faults_->failWrite(0, fault.kind);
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
    AgreeingUser* user_ = nullptr;
    dao::testing::WriteFaults* faults_ = nullptr;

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
    // The saved document holds what the pages done before `failedAt` wrote (every page
    // when 0), and the edits held on screen whatever failed.
    void expectKept(long failedAt, const std::vector<long>& ends) {
        dao::Database db = saved();
        for (const Kept& k : kKept) {
            if (failedAt == 0 || ends[static_cast<std::size_t>(k.page)] < failedAt || heldOnScreen(k)) {
                EXPECT_EQ(text(db, k.sql), k.value) << k.sql;
            }
        }
        if (failedAt == 0) {
            dao::Database master = dao::Database::open(file("Master.dat"));
            EXPECT_EQ(text(master, kKept[6].sql), kKept[6].value);
        }
    }
};

TEST_F(FaultRun, EveryPageLivesThroughAFullOrFailingDisk) {
    dao::testing::WriteFaults faults;
    session(faults, {0, WriteFault::DiskFull, false});
    ASSERT_FALSE(HasFatalFailure());
    const std::vector<long> ends = pageEnds_;
    expectKept(0, ends);
    // The writes to fail. Each costs a session, and the session writes about 1,200 times, so
    // each page's first, middle and last write are failed, as a full and a failing disk in
    // turn, and the disk fills at each page's first and last write. KV_FAULT_EVERY_WRITE=1
    // fails every write in all three ways (some 3,600 sessions; shared out by KV_FAULT_FROM
    // and KV_FAULT_STRIDE).
    std::vector<Fault> runs;
    if (std::getenv("KV_FAULT_EVERY_WRITE")) {
        const long first = std::getenv("KV_FAULT_FROM") ? std::atol(std::getenv("KV_FAULT_FROM")) : 1;
        const long stride = std::getenv("KV_FAULT_STRIDE") ? std::atol(std::getenv("KV_FAULT_STRIDE")) : 1;
        for (long n = first; n <= ends.back(); n += stride)
            for (const Fault& f : {Fault{n, WriteFault::DiskFull, false}, Fault{n, WriteFault::IoError, false},
                                   Fault{n, WriteFault::DiskFull, true}})
                runs.push_back(f);
    } else {
        long begin = 0;
        for (long end : ends) {
            ASSERT_GT(end, begin) << "a page wrote nothing";
            runs.push_back({begin + 1, WriteFault::DiskFull, false});
            runs.push_back({(begin + 1 + end) / 2, WriteFault::IoError, false});
            runs.push_back({end, WriteFault::DiskFull, false});
            runs.push_back({begin + 1, WriteFault::DiskFull, true});
            runs.push_back({end, WriteFault::DiskFull, true});
            begin = end;
        }
    }
    for (const Fault& fault : runs) {
        SCOPED_TRACE(describe(fault));
        session(faults, fault);
        if (HasFatalFailure()) return;
        expectKept(fault.write, ends);
    }
}

}  // namespace
