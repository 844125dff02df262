// The folder chooser: what it gives back, the new folder it makes, and the summary of a
// saved message set.
#include <QApplication>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <QTreeView>

#include <functional>
#include <string>
#include <vector>

#include "../core/core_fixture.h"
#include "core/strings.h"
#include "text/text.h"
#include "wizard/folder_chooser.h"

namespace {

namespace fs = std::filesystem;

// Acts on the chooser once it is shown modally.
template <typename Window>
void whenShown(QTimer& poll, std::function<void(Window&)> act) {
    // The timer checks for the dialog every 5 ms. It keeps firing while mfnsGetFolder runs the
    // dialog's modal loop, so the action runs inside that loop. The poll timer is captured by
    // reference, so it must outlive the dialog, as it does in choose.
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&poll, act] {
        // Until the dialog is up, the active modal widget is null or some other window, so this
        // tick does nothing and polling goes on.
        auto* w = qobject_cast<Window*>(QApplication::activeModalWidget());
        if (!w) return;
        // Stopping before acting makes the action run only once, even when it spins the event loop
        // itself with qWait or processEvents.
        poll.stop();
        act(*w);
    });
    poll.start();
}

// Each test works in dir_, the fixture's program folder. file() gives a path under it: file("sub")
// is compared with the program folder plus "/sub". dialogs_ holds the scripted answers and records
// the prompts.
class FolderChooser : public coretest::ProgramFolder {
protected:
    // Opens the chooser at start and lets act decide how it ends. The result is the chosen path,
    // or "" when act cancels or closes it. The tests pass mode 1 where they read the saved-set
    // summary and 0 where they do not.
    std::string choose(const std::string& start, int mode, std::function<void(frmGetFolder&)> act,
                       frmGetFolder::MessageLength length = {}) {
        QTimer poll;
        whenShown<frmGetFolder>(poll, act);
        // A length left out is default-constructed; only the summary tests supply one.
        frmGetFolder window(nullptr, std::move(length));
        // This call blocks until act closes the window, so act must always end the dialog or the
        // test hangs.
        return window.mfnsGetFolder(start, "新しいフォルダ", mode);
    }
};

// weakly_canonical makes the expected path match the one the chooser hands back. An empty start
// and a missing folder both open at the program folder. Cancel and the window's close button both
// give "".
TEST_F(FolderChooser, OkGivesTheFolderAndEveryOtherWayOutGivesNothing) {
    const std::string programFolder = fs::weakly_canonical(dir_).string();
    EXPECT_EQ(choose("", 0, [](frmGetFolder& w) { w.cmdOK_Click(); }), programFolder);
    EXPECT_EQ(choose("/no/such/folder", 0, [](frmGetFolder& w) { w.cmdOK_Click(); }), programFolder);
    fs::create_directory(dir_ / "sub");
    EXPECT_EQ(choose(file("sub"), 0, [](frmGetFolder& w) { w.cmdOK_Click(); }), programFolder + "/sub");
    EXPECT_EQ(choose(file("sub"), 0, [](frmGetFolder& w) { w.cmdCancel_Click(); }), "");
    EXPECT_EQ(choose(file("sub"), 0, [](frmGetFolder& w) { w.close(); }), "");
}

// The two names already taken make the proposal "(3)". The scripted answers then give a name with
// a comma, which is refused, then a taken name, also refused, and then a free name, which is
// created and chosen.
TEST_F(FolderChooser, ANewFolderIsProposedFreeAndItsNameChecked) {
    fs::create_directory(dir_ / "新しいフォルダ");
    fs::create_directory(dir_ / "新しいフォルダ (2)");
    dialogs_.expectInput("フォルダ名を入力してください。", std::string("a,b"));
    dialogs_.expect("フォルダ名には次の文字は使えません。");
    dialogs_.expectInput("フォルダ名を入力してください。", std::string("新しいフォルダ (2)"));
    dialogs_.expect("は既に存在します。");
    dialogs_.expectInput("フォルダ名を入力してください。", std::string("音声メッセージ"));
    const std::string chosen = choose("", 0, [](frmGetFolder& w) {
        QTest::mouseClick(w.cmdCreate(), Qt::LeftButton);
        w.cmdOK_Click();
    });
    // Three inputs prove that each refusal opens the name prompt again instead of ending the
    // create.
    ASSERT_EQ(dialogs_.inputs().size(), 3u);
    ASSERT_GE(dialogs_.shown().size(), 1u);
    EXPECT_EQ(dialogs_.shown()[0].prompt, "フォルダ名には次の文字は使えません。\r\n\\ / : , ; * ? ＂ < > |");
    EXPECT_EQ(dialogs_.shown()[0].title, "フォルダの作成");
    EXPECT_EQ(dialogs_.inputs()[0].defaultText, "新しいフォルダ (3)");
    EXPECT_EQ(dialogs_.inputs()[1].defaultText, "a,b") << "the refused answer is offered again";
    EXPECT_TRUE(fs::is_directory(dir_ / "音声メッセージ"));
    EXPECT_EQ(chosen, fs::weakly_canonical(dir_ / "音声メッセージ").string());
    EXPECT_FALSE(fs::exists(dir_ / "a,b"));
}

// Msg.txt is written in CP932. The lines for 13 and 00 fall outside channels 1 to 12 and are
// ignored. The second 01 line replaces the first. Only 01 and 03 have a sound file.
TEST_F(FolderChooser, TheSummaryShowsASavedMessageSet) {
    fs::create_directory(dir_ / "set");
    coretest::writeFile(dir_ / "set" / "Msg.txt",
                         text::toCp932("カード名 　　　：店舗カード\r\n"
                                       "01 メッセージ名：営業時間\r\n"
                                       "13 メッセージ名：範囲外\r\n"
                                       "00 メッセージ名：範囲外\r\n"
                                       "02 メッセージ名：\r\n"
                                       "01 メッセージ名：最後の名前\r\n"
                                       "10 メッセージ名：\r\n"  // as the program saves a set
                                       "11 メッセージ名：\r\n"
                                       "12 メッセージ名：\r\n"));
    coretest::writeFile(dir_ / "set" / "Msg_01.wav", "x");
    coretest::writeFile(dir_ / "set" / "Msg_03.wav", "x");
    // The first function is given a file path. The second function's answer is the time shown for
    // a channel whose file exists. Here it answers -1 for every message.
    frmGetFolder::MessageLength length{
        [](const std::string& f) { return fs::exists(f) ? 8000 : 0; },
        [](std::int32_t) { return -1; },  // no card in the reader
    };
    std::vector<std::string> names, times;
    std::string card, total;
    // Set to true so the final check fails if act never ran.
    bool errorShown = true;
    choose(file("set"), 1,
           [&](frmGetFolder& w) {
               // All twelve rows are read inside act, because the table is gone once the dialog
               // returns.
               for (int r = 0; r < 12; ++r) {
                   names.push_back(w.sstMessage()->item(r, 1)->text().toStdString());
                   times.push_back(w.sstMessage()->item(r, 2)->text().toStdString());
               }
               card = w.lblCardName()->text().toStdString();
               total = w.lblTotalTime()->text().toStdString();
               errorShown = !w.lblCardError()->isHidden();
               w.cmdOK_Click();
           },
           length);
    EXPECT_EQ(card, "店舗カード");
    EXPECT_EQ(names[0], "最後の名前");
    EXPECT_EQ(names[1], "");
    for (int ch = 10; ch <= 12; ++ch)
        EXPECT_EQ(names[ch - 1], gfnsGetChannelStr(ch, true)) << "an empty name in the list is no name";
    EXPECT_EQ(names[9], "挨拶メッセージ");
    // Channel 1 has a file, so the control's -1 is shown as it came. Channel 2 has none, so it
    // shows 0.
    EXPECT_EQ(times[0], gfnsMsecToStr(-1, false));
    EXPECT_EQ(times[1], gfnsMsecToStr(0, false));
    // Only channels 1 and 3 have files: -1 plus -1 gives -2.
    EXPECT_EQ(total, gfnsMsecToStr(-2, false)) << "the total sums what the control answered";
    EXPECT_FALSE(errorShown);
}

// The 03 name holds the card-name key inside it. Every channel has a file, and each lasts
// 268435455 ms.
TEST_F(FolderChooser, TheSummaryReadsTheCardNameLineAndSumsTwelveLongMessages) {
    fs::create_directory(dir_ / "set");
    coretest::writeFile(dir_ / "set" / "Msg.txt", text::toCp932("カード名 　　　：店舗カード\r\n"
                                                                 "03 メッセージ名：カード名の案内\r\n"));
    // The names are zero-padded: Msg_01.wav to Msg_09.wav, then Msg_10.wav to Msg_12.wav.
    for (int ch = 1; ch <= 12; ++ch)
        coretest::writeFile(dir_ / "set" / ((ch < 10 ? "Msg_0" : "Msg_") + std::to_string(ch) + ".wav"), "x");
    // Twelve messages of 74 hours 33 minutes each: more than a 32-bit total holds.
    frmGetFolder::MessageLength length{[](const std::string& f) { return fs::exists(f) ? 1 : 0; },
                                       [](std::int32_t) { return 268435455; }};
    std::string card, name3, total;
    choose(file("set"), 1,
           [&](frmGetFolder& w) {
               card = w.lblCardName()->text().toStdString();
               name3 = w.sstMessage()->item(2, 1)->text().toStdString();
               total = w.lblTotalTime()->text().toStdString();
               w.cmdOK_Click();
           },
           length);
    EXPECT_EQ(card, "店舗カード") << "a message name holding the key is no card name";
    EXPECT_EQ(name3, "カード名の案内");
    // 12 × 268435455 = 3221225460 ms, which is past INT32_MAX. That is 894 h, remainder 2825460
    // ms, which is 47 min 5.46 s, shown as 894:47:05.
    EXPECT_EQ(total, "894:47:05");
}

// The rectangle of a part in the window's coordinates.
QRect inWindow(const QWidget& part, const QWidget& window) { return {part.mapTo(&window, QPoint()), part.size()}; }

TEST_F(FolderChooser, TheSummaryShowsAllTwelveChannelsWhole) {
    bool looked = false;
    choose(dir_.string(), 1, [&](frmGetFolder& w) {
        looked = true;
        // Lets the layout settle before any geometry is read.
        QApplication::processEvents();
        QTableWidget* table = w.sstMessage();
        for (int r = 0; r < 12; ++r) {
            SCOPED_TRACE(r + 1);
            const QModelIndex cell = table->model()->index(r, 1);
            // The row lies fully inside the viewport, so no scrolling is needed to see it.
            EXPECT_TRUE(table->viewport()->rect().contains(table->visualRect(cell))) << "the channel's row is not shown";
            EXPECT_GE(table->rowHeight(r), table->sizeHintForIndex(cell).height()) << "the row cuts its text";
        }
        for (const QWidget* part : std::initializer_list<const QWidget*>{table, w.lblTotalTime(), w.fraFolder()})
            EXPECT_TRUE(w.rect().contains(inWindow(*part, w))) << part->metaObject()->className();
        // The total label must not overlap the table.
        EXPECT_FALSE(inWindow(*w.lblTotalTime(), w).intersects(inWindow(*table, w)));
        w.cmdOK_Click();
    });
    EXPECT_TRUE(looked);
}

// The folder list opens at the chosen folder, selected and in view, and keeps it in view
// while the folders around it are still being listed (many of them sort before it).
TEST_F(FolderChooser, TheFolderListOpensAtTheStartingFolder) {
    // The folders a1000 to a1039 sort before 音声, so the target starts below the visible rows. The
    // list fills in while they are still being added.
    fs::create_directories(dir_ / "音声" / "保存");
    for (int i = 0; i < 40; ++i) fs::create_directory(dir_ / ("a" + std::to_string(1000 + i)));
    const QString wanted = QString::fromStdString(fs::weakly_canonical(dir_ / "音声" / "保存").string());
    for (int mode : {0, 1}) {
        SCOPED_TRACE(mode);
        bool looked = false;
        choose(file("音声/保存"), mode, [&](frmGetFolder& w) {
            looked = true;
            QTreeView* tree = w.dirFolder();
            // The wait lets the background listing insert the folders above the target. The
            // chooser must keep the target selected and scrolled into view as they arrive.
            QTest::qWait(1000);  // the folder lists fill in meanwhile
            const QModelIndex at = tree->currentIndex();
            EXPECT_EQ(at.data(QFileSystemModel::FilePathRole).toString(), wanted);
            EXPECT_TRUE(tree->viewport()->rect().contains(tree->visualRect(at))) << "the folder is out of view";
            // Every ancestor of the selected folder must be expanded.
            for (QModelIndex p = at.parent(); p.isValid(); p = p.parent())
                EXPECT_TRUE(tree->isExpanded(p)) << p.data(QFileSystemModel::FilePathRole).toString().toStdString();
            w.cmdOK_Click();
        });
        EXPECT_TRUE(looked);
    }
}

}  // namespace
