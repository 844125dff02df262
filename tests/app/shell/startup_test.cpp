// Start-up and shut-down: the installation check stage by stage, the single-user lock,
// one instance per program folder, the debug question, and the exit.
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QWindow>

#include "core/files.h"
#include "shell_fixture.h"

namespace {

using shelltest::ProgramFolder;

// One way to break a fresh program folder, named for the trace, with the fragment of the message
// the start must show; a null message means the check must pass. Both the stage-by-stage check
// test and the refused-start test use it.
struct CheckCase {
    const char* name;
    std::function<void(ProgramFolder&)> breakIt;
    const char* message;  // part of the message shown; nullptr = the check passes
};

class EnvironmentCheck : public ProgramFolder {
public:
    void breakWith(const CheckCase& c) { c.breakIt(*this); }
};

// Each case breaks its own fresh folder. The trailing TearDown that gtest runs after the body
// cleans up the last case's folder.
TEST_F(EnvironmentCheck, EachStageFailsWithItsMessageAndEndsTheProgram) {
    // The boundary is strict: 5 * 1048576 = 5242880 bytes free is refused, while 5242881 passes.
    constexpr double kMb = 1048576.0;
    // Several breakages share one message. A file of 4096 'x' bytes and a dropped table both give
    // the broken-file message, and a missing mode row gives the version message, not a content
    // message.
    const std::vector<CheckCase> cases = {
        {"no Master.dat", [](ProgramFolder& f) { std::filesystem::remove(f.dir_ / "Master.dat"); },
         "見つかりません。\r再インストール"},
        {"exactly 5 MB free", [](ProgramFolder&) { shell::setFreeSpaceForTesting([=] { return 5 * kMb; }); },
         "空容量が少ない"},
        {"one byte over 5 MB", [](ProgramFolder&) { shell::setFreeSpaceForTesting([=] { return 5 * kMb + 1; }); },
         nullptr},
        {"not a database", [](ProgramFolder& f) { shelltest::writeFile(f.dir_ / "Master.dat", std::string(4096, 'x')); },
         "(Master.dat)が壊れている"},
        {"no tblOption", [](ProgramFolder& f) { f.master("DROP TABLE tblOption"); }, "(Master.dat)が壊れている"},
        {"no program name", [](ProgramFolder& f) { f.master("DELETE FROM tblOption WHERE fldOptionItem = 'ソフト名'"); },
         "の内容が違います"},
        {"other program name",
         [](ProgramFolder& f) { f.master("UPDATE tblOption SET fldOptionValue = 'X' WHERE fldOptionItem = 'ソフト名'"); },
         "の内容が違います"},
        {"other version",
         [](ProgramFolder& f) { f.master("UPDATE tblOption SET fldOptionValue = '100' WHERE fldOptionItem = 'バージョン'"); },
         "のバージョンが違います"},
        {"no mode row", [](ProgramFolder& f) { f.master("DELETE FROM tblOption WHERE fldOptionItem = '動作モード'"); },
         "のバージョンが違います"},
        {"no tblSetting", [](ProgramFolder& f) { f.master("DROP TABLE tblSetting"); }, "(Master.dat)が壊れている"},
        {"no tblCardWrite", [](ProgramFolder& f) { f.master("DROP TABLE tblCardWrite"); }, "(Master.dat)が壊れている"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // TearDown then SetUp gives each case a new copy of the template Master.dat and resets the
        // free-space hook, clock and flags, so one case's break cannot leak into the next.
        TearDown();
        SetUp();
        breakWith(c);
        if (c.message) {
            // The scripted dialogs answer the one box containing this fragment with OK. The
            // throwing fatal hook turns the program's end into ProgramEnded.
            dialogs_.expect(c.message, forms::vbOK);
            EXPECT_THROW(mfnfCheckEnvironment(), forms::ProgramEnded);
            // No expectation left pending proves that the expected box was really shown, not
            // skipped.
            EXPECT_EQ(dialogs_.pending(), 0u);
        } else {
            EXPECT_NO_THROW(mfnfCheckEnvironment());
        }
        // Whether the check passes or fails, it must leave the work database closed.
        EXPECT_FALSE(gdbWork.isOpen());
    }
}

// SetUp resets gfBrandMode to false, so this proves that a mode row of 'T' is what turns it on.
TEST_F(EnvironmentCheck, ModeRowTSwitchesBrandModeOn) {
    master("UPDATE tblOption SET fldOptionValue = 'T' WHERE fldOptionItem = '動作モード'");
    mfnfCheckEnvironment();
    EXPECT_TRUE(gfBrandMode);
}

// Through the whole start-up, a missing Master.dat must give exactly one box. The file must still
// be absent afterwards, so the lock step does not create it.
TEST_F(EnvironmentCheck, StartWithoutMasterShowsReinstallNotAnEngineError) {
    // The lock runs before the check; it must leave a missing Master.dat to the check.
    std::filesystem::remove(dir_ / "Master.dat");
    dialogs_.expect("再インストールしてください", forms::vbOK);
    EXPECT_THROW(started(), forms::ProgramEnded);
    EXPECT_EQ(dialogs_.shown().size(), 1u);
    EXPECT_FALSE(exists("Master.dat"));
}

TEST_F(EnvironmentCheck, StartWithCorruptMasterShowsBrokenMessage) {
    // 8192 repeated bytes form no database, and the full start shows only the broken-file message.
    shelltest::writeFile(dir_ / "Master.dat", std::string(8192, '\x5a'));
    dialogs_.expect("が壊れている可能性", forms::vbOK);
    EXPECT_THROW(started(), forms::ProgramEnded);
    EXPECT_EQ(dialogs_.shown().size(), 1u);
}

// registLeftOver puts a Regist.dat in the folder before the call, holder is written into the
// 使用ユーザー row, and asks says whether the question box appears. The box is answered with answer,
// result is what mfnfUserLock(true) returns, and storedAfter is the row's value afterwards.
struct LockCase {
    bool registLeftOver;
    const char* holder;  // "<me>" for the current user
    bool asks;
    int answer;
    bool result;
    const char* storedAfter;
};

// The table shows that the current holder is never asked about. An empty holder is asked about
// only when a Regist.dat is left over, and another user is always asked about. Yes takes the lock,
// while No returns false and leaves the other user in place.
TEST_F(ProgramFolder, UserLockTruthTable) {
    const std::string me = gfnvGetUserName();
    const std::vector<LockCase> cases = {
        {true, "<me>", false, 0, true, "<me>"},
        {true, "", true, forms::vbYes, true, "<me>"},
        {true, "other", true, forms::vbNo, false, "other"},
        {false, "<me>", false, 0, true, "<me>"},
        {false, "", false, 0, true, "<me>"},
        {false, "other", true, forms::vbYes, true, "<me>"},
        {false, "other", true, forms::vbNo, false, "other"},
    };
    // "<me>" stands for the current user name, read once at the top; any other holder is used
    // literally.
    auto resolve = [&](const char* s) { return std::string(s) == "<me>" ? me : std::string(s); };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.registLeftOver ? "left over, " : "none, ") + c.holder);
        TearDown();
        SetUp();
        if (c.registLeftOver) shelltest::writeFile(dir_ / "Regist.dat", "x");
        // Every case writes the holder, including an empty string, since SetUp's fresh copy has
        // the row empty.
        master("UPDATE tblOption SET fldOptionValue = '" + resolve(c.holder) + "' WHERE fldOptionItem = '使用ユーザー'");
        // dialogs_ is a fixture member that TearDown and SetUp do not reset, so shown boxes are
        // counted from here on.
        const std::size_t shownBefore = dialogs_.shown().size();
        if (c.asks) {
            // An empty holder is named as '(不明なユーザー)' in the question.
            const std::string named = *c.holder ? "'" + resolve(c.holder) + "'" : "'(不明なユーザー)'";
            dialogs_.expect(named + " さんが使用しています。", c.answer);
        }
        EXPECT_EQ(mfnfUserLock(true), c.result);
        EXPECT_EQ(dialogs_.pending(), 0u);
        EXPECT_EQ(dialogs_.shown().size() - shownBefore, c.asks ? 1u : 0u);
        EXPECT_EQ(option("使用ユーザー"), resolve(c.storedAfter));
    }
}

// At exit (false), a row held by another user is left alone and the call still returns true. Only
// a row holding our own name is cleared to empty.
TEST_F(ProgramFolder, UserLockAtExitFreesOnlyOurOwn) {
    master("UPDATE tblOption SET fldOptionValue = 'other' WHERE fldOptionItem = '使用ユーザー'");
    EXPECT_TRUE(mfnfUserLock(false));
    EXPECT_EQ(option("使用ユーザー"), "other");
    master("UPDATE tblOption SET fldOptionValue = '" + gfnvGetUserName() + "' WHERE fldOptionItem = '使用ユーザー'");
    EXPECT_TRUE(mfnfUserLock(false));
    EXPECT_EQ(option("使用ユーザー"), "");
}

// Without the row, option() would return "<missing>". The lock call inserts the row with the
// current user.
TEST_F(ProgramFolder, UserLockRowIsCreatedWhenMissing) {
    master("DELETE FROM tblOption WHERE fldOptionItem = '使用ユーザー'");
    EXPECT_TRUE(mfnfUserLock(true));
    EXPECT_EQ(option("使用ユーザー"), gfnvGetUserName());
}

// Both windows use the same program folder. The second window's load is refused before it shows
// anything, and the first window's lock row keeps our name.
TEST_F(ProgramFolder, OneInstancePerProgramFolder) {
    {
        frmMain& first = started();
        (void)first;
        // The second window is local, so it is destroyed at the end of the block, before the first
        // window unloads.
        frmMain second;
        dialogs_.expect("すでに起動しています", forms::vbOK);
        EXPECT_THROW(second.MDIForm_Load(), forms::ProgramEnded);
        EXPECT_FALSE(second.isVisible()) << "a second copy shows no window of its own";
        // The running instance is not disturbed.
        EXPECT_EQ(option("使用ユーザー"), gfnvGetUserName());
    }
    // Unloading the first window releases the per-folder instance lock, so a fresh SingleInstance
    // acquires it.
    main_->unloadByProgram();
    shell::SingleInstance again(gfnsAppPath());
    EXPECT_TRUE(again.acquired());
}

// What was on screen at each message box: the visible windows, those among them whose
// drawing is held, and the pointer.
class WatchingDialogs : public forms::ScriptedDialogs {
public:
    // Records the screen's state at the moment each box appears, then answers from the script like
    // its base class.
    int messageBox(const forms::MessageBoxRequest& request) override {
        int shown = 0, held = 0;
        for (const QWidget* w : QApplication::topLevelWidgets()) {
            shown += w->isVisible() ? 1 : 0;
            // A window counts as held when it is visible with its updates disabled.
            held += w->isVisible() && !w->updatesEnabled() ? 1 : 0;
        }
        windowsShown.push_back(shown);
        windowsHeld.push_back(held);
        pointers.push_back(forms::screenPointer());
        return ScriptedDialogs::messageBox(request);
    }
    std::vector<int> windowsShown;
    std::vector<int> windowsHeld;
    std::vector<int> pointers;
};

// A refused start, in the start's order (lock, then the check), shows its message alone,
// under the hourglass, and no window is ever shown.
TEST_F(ProgramFolder, ARefusedStartShowsItsMessageAlone) {
    constexpr double kMb = 1048576.0;
    // In the first case the lock is held by another user with no Regist.dat left over, so the
    // question is asked, and the vbNo answer refuses the takeover.
    const std::vector<CheckCase> cases = {
        {"lock held by another user, not started",
         [](ProgramFolder& f) {
             f.master("UPDATE tblOption SET fldOptionValue = 'other' WHERE fldOptionItem = '使用ユーザー'");
         },
         "'other' さんが使用しています。"},
        {"other version",
         [](ProgramFolder& f) { f.master("UPDATE tblOption SET fldOptionValue = '100' WHERE fldOptionItem = 'バージョン'"); },
         "のバージョンが違います"},
        {"low disk", [](ProgramFolder&) { shell::setFreeSpaceForTesting([=] { return 5 * kMb; }); }, "空容量が少ない"},
        {"no Master.dat", [](ProgramFolder& f) { std::filesystem::remove(f.dir_ / "Master.dat"); }, "見つかりません。"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TearDown();
        SetUp();
        c.breakIt(*this);
        // A separate recorder for this case. The test expects it, not dialogs_, to receive the
        // box.
        WatchingDialogs watching;
        watching.expect(c.message, forms::vbNo);
        frmMain& m = window();
        EXPECT_THROW(m.MDIForm_Load(), forms::ProgramEnded);
        EXPECT_EQ(watching.pending(), 0u);
        // Exactly one box was shown, and at that moment no top-level window was visible.
        EXPECT_EQ(watching.windowsShown, std::vector<int>{0}) << "the message over an empty window";
        EXPECT_EQ(watching.pointers, std::vector<int>{forms::vbHourglass});
        EXPECT_FALSE(m.isVisible());
        // A fresh window for the next case. The pointer is reset by hand so that the next case's
        // hourglass check starts from the default pointer.
        main_.reset();
        forms::setScreenPointer(forms::vbDefault);
    }
}

// The template differs from the built Master.dat, so tests never write to the program's own file.
// The instance lock file exists while the window runs and is gone after TearDown. SetUp runs again
// so that gtest's own TearDown has a folder to clean.
TEST_F(ProgramFolder, ATestStartsFromTheTemplateAndLeavesNoInstanceLockBehind) {
    const auto canonical = [](const std::filesystem::path& p) { return std::filesystem::weakly_canonical(p); };
    EXPECT_NE(canonical(shelltest::templateMasterDat()), canonical(shelltest::builtMasterDat()));
    EXPECT_EQ(option("使用ユーザー"), "");
    started();
    const std::string lock = shell::SingleInstance::lockPath(gfnsAppPath());
    EXPECT_TRUE(std::filesystem::exists(lock));
    TearDown();
    EXPECT_FALSE(std::filesystem::exists(lock));
    SetUp();
}

TEST_F(ProgramFolder, StartShowsStartScreenWithSixMenusAndWritesTheLock) {
    frmMain& m = started();
    EXPECT_TRUE(m.isVisible());
    EXPECT_TRUE(m.startScreen()->isVisible());
    EXPECT_FALSE(m.picWizard()->isVisible());
    EXPECT_FALSE(m.picStatus()->isVisible());
    // Each of the six menu buttons carries a non-empty tag.
    for (int i = 0; i < 6; ++i) EXPECT_FALSE(m.startScreen()->cmdItemTag(i).isEmpty()) << i;
    EXPECT_EQ(option("使用ユーザー"), gfnvGetUserName());
    EXPECT_EQ(m.windowTitle().toStdString(), std::string(kAppTitle));
    EXPECT_TRUE(m.isEnabled());
    EXPECT_EQ(forms::screenPointer(), forms::vbDefault);
    EXPECT_TRUE(m.updatesEnabled()) << "the window draws once the start screen is in it";
}

// What the user sees of the main window as it comes on screen: the caption it is shown
// with, and its first frame, drawn once the window system exposes it.
class FirstSight final : public QObject {
public:
    // The filter is installed on the whole application so that it also sees events for the native
    // window, which is a separate object from the widget.
    explicit FirstSight(frmMain& m) : m_(m) { qApp->installEventFilter(this); }
    ~FirstSight() override { qApp->removeEventFilter(this); }
    bool shown = false;
    std::string caption;
    bool exposed = false;
    QImage frame;

protected:
    // The caption is recorded at the widget's first Show, and the pixels at the first Expose of
    // its native window once it is really exposed. Returning false lets every event go on to its
    // target.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (!shown && watched == &m_ && event->type() == QEvent::Show) {
            shown = true;
            caption = m_.windowTitle().toStdString();
        }
        // The handle is fetched on each event because it may not exist yet when the filter is
        // installed. Because the event type is tested first and watched is compared to it, a
        // missing handle is never dereferenced.
        const QWindow* native = m_.windowHandle();
        if (!exposed && event->type() == QEvent::Expose && watched == native && native->isExposed()) {
            exposed = true;
            frame = m_.grab().toImage();
        }
        return false;
    }

private:
    frmMain& m_;
};

// Whether the pixel is the start screen's face: blue over the page area's grey.
bool startScreenFace(QRgb p) { return qBlue(p) >= qRed(p) + 32; }

// The window comes on screen with its caption, and its first frame is the start screen in
// the middle of it, never an empty or undrawn window.
TEST_F(ProgramFolder, TheWindowComesWithItsCaptionAndTheStartScreenAsItsFirstFrame) {
    frmMain& m = window();
    FirstSight sight(m);
    m.MDIForm_Load();
    ASSERT_TRUE(sight.shown);
    EXPECT_EQ(sight.caption, std::string(kAppTitle));
    // Exposure comes from the window system asynchronously, so the test waits up to 5000 ms for
    // it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return sight.exposed; }, 5000));
    ASSERT_FALSE(sight.frame.isNull());
    // The centre pixel must have at least 32 more blue than red.
    EXPECT_TRUE(startScreenFace(sight.frame.pixel(sight.frame.rect().center())))
        << std::hex << sight.frame.pixel(sight.frame.rect().center());
    // Where the screen sits then is where it stays.
    EXPECT_LE((m.startScreen()->geometry().center() - m.clientArea()->rect().center()).manhattanLength(), 2);
}

// In log mode the debug question comes first, over the window: shown with its caption.
TEST_F(ProgramFolder, InLogModeTheWindowUnderTheDebugQuestionHasItsCaption) {
    // An empty Soft.log is enough to start in log mode, which asks the debug question during the
    // load.
    shelltest::writeFile(dir_ / "Soft.log", "");
    dialogs_.expect("デバッグモードを解除しますか？", forms::vbNo);
    frmMain& m = window();
    FirstSight sight(m);
    m.MDIForm_Load();
    ASSERT_TRUE(sight.shown);
    EXPECT_EQ(sight.caption, std::string(kAppTitle));
}

TEST_F(ProgramFolder, StandardDialogsSpeakJapaneseAfterStart) {
    started();
    // The box is only built, never shown, so that its standard buttons can be read.
    QMessageBox box(QMessageBox::Question, "t", "q", QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel);
    const std::pair<QMessageBox::StandardButton, const char*> buttons[] = {
        {QMessageBox::Yes, "はい(&Y)"}, {QMessageBox::No, "いいえ(&N)"}, {QMessageBox::Cancel, "キャンセル"}};
    for (const auto& [button, text] : buttons) EXPECT_EQ(box.button(button)->text().toStdString(), text);

    QFileDialog open(nullptr, "t");
    // A non-native dialog is used so that its Qt widgets, such as the button box and the LookIn
    // label, exist and can be read.
    open.setOption(QFileDialog::DontUseNativeDialog);
    open.setFileMode(QFileDialog::Directory);
    auto* answers = open.findChild<QDialogButtonBox*>();
    ASSERT_NE(answers, nullptr);
    EXPECT_EQ(answers->button(QDialogButtonBox::Cancel)->text().toStdString(), "キャンセル");
    EXPECT_EQ(open.labelText(QFileDialog::LookIn).toStdString(), "アドレス:");
}

TEST_F(ProgramFolder, DebugQuestionAtStart) {
    struct Case {
        std::size_t logSize;
        bool marker;
        int answer;
        bool logKept;
        bool logMode;
    };
    // A log of exactly 1048576 bytes is kept, while one byte more is deleted and then rewritten
    // smaller because log mode stays on. A Yes answer removes the log, unless a frmMain.frm marker
    // file exists.
    const std::vector<Case> cases = {
        {1048576, false, forms::vbNo, true, true},
        {1048577, false, forms::vbNo, false, true},  // deleted before the question, then written again
        {10, false, forms::vbYes, false, false},
        {10, true, forms::vbYes, true, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.logSize) + (c.marker ? " marker" : "") + (c.answer == forms::vbYes ? " yes" : " no"));
        TearDown();
        SetUp();
        shelltest::writeFile(dir_ / "Soft.log", std::string(c.logSize, 'a'));
        if (c.marker) shelltest::writeFile(dir_ / "frmMain.frm", "");
        WatchingDialogs watching;
        watching.expect("デバッグモードを解除しますか？", c.answer);
        frmMain& m = started();
        // The question is asked over the visible main window, and that window's drawing is not
        // held.
        EXPECT_EQ(watching.windowsShown, std::vector<int>{1}) << "asked over the main window";
        EXPECT_EQ(watching.windowsHeld, std::vector<int>{0}) << "which is drawn";
        EXPECT_EQ(gintLogMode != 0, c.logMode);
        EXPECT_EQ(gfServiceMode != 0, c.logMode);
        EXPECT_EQ(m.picStatus()->isVisibleTo(&m), c.logMode);
        // The log exists afterwards if it was kept, or if log mode stayed on and wrote it again.
        EXPECT_EQ(exists("Soft.log"), c.logKept || c.logMode);
        if (c.logSize == 1048577) {
            EXPECT_LT(std::filesystem::file_size(dir_ / "Soft.log"), 1048576u) << "oversized log dropped";
        }
        if (c.logSize == 1048576) {
            EXPECT_GE(std::filesystem::file_size(dir_ / "Soft.log"), 1048576u);
        }
    }
}

TEST_F(ProgramFolder, RestoreOffer) {
    // A good left-over document: restored, named, changed, and the restore menu opens.
    createDocumentFromMaster(file("Regist.dat"));
    // With Regist.dat left over, an empty holder would first raise the unknown-user question;
    // holding the lock ourselves leaves only the restore question.
    master("UPDATE tblOption SET fldOptionValue = '" + gfnvGetUserName() + "' WHERE fldOptionItem = '使用ユーザー'");
    dialogs_.expect("壊れたファイルを復元しますか？", forms::vbYes);
    frmMain& m = started();
    EXPECT_EQ(m.fileName(), "復元されたファイル");
    EXPECT_TRUE(gfChanged);
    EXPECT_EQ(m.currentMenu(), 0);
    EXPECT_FALSE(m.startScreen()->isVisible());
    EXPECT_FALSE(m.startScreen()->tmrNow()->isEnabled());
    EXPECT_TRUE(exists("Regist.dat"));
}

TEST_F(ProgramFolder, RestoreOfferDeclinedOrBroken) {
    master("UPDATE tblOption SET fldOptionValue = '" + gfnvGetUserName() + "' WHERE fldOptionItem = '使用ユーザー'");
    shelltest::writeFile(dir_ / "Regist.dat", std::string(4096, 'z'));
    dialogs_.expect("壊れたファイルを復元しますか？", forms::vbNo);
    frmMain& m = started();
    EXPECT_FALSE(exists("Regist.dat")) << "refused, it is not offered again after a later crash";
    EXPECT_TRUE(m.startScreen()->isVisible());
    shelltest::writeFile(dir_ / "Regist.dat", std::string(4096, 'z'));
    // The second Regist.dat is accepted for restore but cannot be restored. The failure message
    // follows, and the broken file is removed.
    dialogs_.expect("壊れたファイルを復元しますか？", forms::vbYes).expect("壊れたファイルは復元できませんでした。");
    EXPECT_FALSE(m.mfnfRestoreFile());
    EXPECT_FALSE(exists("Regist.dat"));
    EXPECT_EQ(dialogs_.pending(), 0u);
}

TEST_F(ProgramFolder, ExitStepShutsDown) {
    frmMain& m = started();
    createDocumentFromMaster(file("Regist.dat"));
    for (const char* name : {"TempDB.dat", "Temp.dat", "CardData.crd"}) shelltest::writeFile(dir_ / name, "x");
    // Slack in Master.dat that the compaction removes.
    master("CREATE TABLE tblJunk (x TEXT)");
    for (int i = 0; i < 50; ++i) master("INSERT INTO tblJunk VALUES ('" + std::string(1000, 'j') + "')");
    master("DROP TABLE tblJunk");
    const auto before = std::filesystem::file_size(dir_ / "Master.dat");
    // Index 5 is the sixth menu button.
    m.startScreen()->cmdItem_Click(5);  // menu 6: exit
    EXPECT_TRUE(m.isUnloaded());
    EXPECT_FALSE(m.isVisible());
    EXPECT_EQ(option("使用ユーザー"), "");
    EXPECT_LT(std::filesystem::file_size(dir_ / "Master.dat"), before);
    // The exit removes the left-over document and every temporary file written above.
    for (const char* name : {"Regist.dat", "TempDB.dat", "Temp.dat", "CardData.crd"}) EXPECT_FALSE(exists(name)) << name;
    shell::SingleInstance again(gfnsAppPath());
    EXPECT_TRUE(again.acquired());
}

TEST_F(ProgramFolder, UserCloseIsRefusedProgramCloseProceeds) {
    frmMain& m = started();
    // close() returns false because a user close is refused, so the window stays up and loaded.
    // Only unloadByProgram hides it.
    EXPECT_FALSE(m.close());
    EXPECT_TRUE(m.isVisible());
    EXPECT_FALSE(m.isUnloaded());
    m.unloadByProgram();
    EXPECT_FALSE(m.isVisible());
}

}  // namespace
