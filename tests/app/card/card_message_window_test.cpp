// The message page and the firmware box against a scripted control: channels written,
// swapped and erased, names edited, files played, firmware checked (the message sets are in
// card_message_set_window_test.cpp).
#include <QApplication>
#include <QComboBox>
#include <QRadioButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include <filesystem>
#include <fstream>

#include "card/message_set.h"
#include "message_page_fixture.h"
#include "core/strings.h"
#include "forms/services.h"
#include "sound/recording.h"
#include "sound/wave_out.h"
#include "text/text.h"
#include "wave_files.h"
#include "wizard/folder_chooser.h"

namespace cardtest {
namespace {

using namespace card::dispid;


TEST_F(Messages, ThePageStartsOnChannelOneWritingAFile) {
    EXPECT_EQ(text(w().lblCh), "1");
    EXPECT_TRUE(w().optWriteMode[3]->isChecked());
    EXPECT_EQ(text(w().lblMsgData), "ファイルを選択してください。");
    EXPECT_TRUE(w().cmdOpenFile->isEnabled());
    // A row below the channels goes back to channel 1.
    w().selectChannel(13);
    EXPECT_EQ(text(w().lblCh), "1");
}

// Channel 10 does not allow replace, so option 1 is greyed. Calling its click handler directly
// still runs it: the handler shows the refusal box and puts the mode back on option 3, which the
// write-mode label mirrors as "3".
TEST_F(Messages, ReplaceIsOnlyForAnswerChannels) {
    w().selectChannel(10);
    EXPECT_FALSE(w().optWriteMode[1]->isEnabled());
    dialogs_.expect("メッセージは書き込みできません。");
    w().optWriteMode_Click(1);
    EXPECT_TRUE(w().optWriteMode[3]->isChecked());
    EXPECT_EQ(text(w().lblWriteMode), "3");
}

// The channel a swap proposes first shows its time at once, as any channel chosen.
TEST_F(Messages, ASwapShowsTheTimeOfTheChannelItProposes) {
    // A real mouse click, so the option's own toggle path runs rather than the handler alone. The
    // swap proposes channel 2 in the combo, and the time label shows that channel's 4000,
    // formatted the way the page formats any channel's time.
    QTest::mouseClick(w().optWriteMode[1], Qt::LeftButton);
    ASSERT_TRUE(w().optWriteMode[1]->isChecked());
    EXPECT_EQ(w().cboMessage->currentText().toStdString(), "ﾒｯｾｰｼﾞ 2");
    EXPECT_EQ(text(w().lblMsgTime), gfnsMsecToStr(4000, false));
}

// The text file is refused first and leaves the data label's tag empty. The wave is then accepted:
// the page keeps its path, its time, where its samples start and how many bytes they run, and it
// enables the file's play button.
TEST_F(Messages, ChoosingAFileChecksItsFormat) {
    const std::string good = file("good.wav"), bad = file("bad.txt");
    shelltest::writeFile(good, muLaw(2000));
    shelltest::writeFile(bad, "not a wave");
    dialogs_.expectFile(forms::FileDialogRequest::Open, bad)
        .expect("はファイル形式が違うので書き込みできません。")
        .expectFile(forms::FileDialogRequest::Open, good);
    w().cmdOpenFile_Click();
    EXPECT_EQ(w().lblMsgData->property("tag").toString().toStdString(), "");
    w().cmdOpenFile_Click();
    EXPECT_EQ(w().lblMsgData->property("tag").toString().toStdString(), good);
    EXPECT_EQ(w().lblMsgTime->property("tag").toInt(), 1000);
    EXPECT_EQ(w().waveStart(), 44);
    EXPECT_EQ(w().waveLength(), 2000);
    EXPECT_TRUE(w().cmdPlay[1]->isEnabled());

    // Without a card the time of the file is unknown: the file is refused, for want of a card.
    struct Case {
        std::string bytes;
        const char* says;
    };
    // Each case triggers one refusal. The first is a whole file whose time cannot be had without a
    // card. The second is a file cut to 1000 of its 2000 data bytes, whose header then claims more
    // data than the file holds.
    const Case cases[] = {
        {muLaw(2000), "'\r\nカードがささっていません。\r\nカードを挿入してください。"},
        {muLaw(2000).substr(0, 1000), "からファイル形式を取得できませんでした。"},  // data longer than the file
    };
    // With the time conversion returning -1 the page cannot size the file, and the first case
    // turns that into the no-card box.
    fake().results[ByteToTime] = {-1};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.says);
        shelltest::writeFile(good, c.bytes);
        dialogs_.expectFile(forms::FileDialogRequest::Open, good).expect(c.says);
        // Clicked with the mouse so the button's real signal runs. After each refusal no expected
        // box is left waiting, the tag is cleared and the file's play button is grey again.
        QTest::mouseClick(w().cmdOpenFile, Qt::LeftButton);
        EXPECT_EQ(dialogs_.pending(), 0u);
        EXPECT_EQ(w().lblMsgData->property("tag").toString().toStdString(), "");
        EXPECT_FALSE(w().cmdPlay[1]->isEnabled());
    }
}

// The check weighs the file's time against the remaining time plus what the chosen channel already
// holds. 14000 minus channel 2's 4000 is exactly the 10000 left, so the write goes ahead. 14001
// needs 10001, so it is refused and no second write is logged.
TEST_F(Messages, WritingAFileNeedsOnlyTheDifferenceInTime) {
    const std::string good = file("good.wav");
    shelltest::writeFile(good, muLaw(2000));
    fake().results[ByteToTime] = {14000};  // 4000 on channel 2 given back; 10000 remain
    w().selectChannel(2);
    dialogs_.expectFile(forms::FileDialogRequest::Open, good).expect("メッセージの書き込みが終了しました。");
    w().cmdOpenFile_Click();
    w().cmdDo_Click();
    // Each logged call reads as a number followed by its arguments in parentheses: here channel 2
    // and the chosen path.
    EXPECT_EQ(calls(WriteMessage), std::vector<std::string>{"30(2)(" + good + ")"});

    fake().results[ByteToTime] = {14001};
    dialogs_.expectFile(forms::FileDialogRequest::Open, good).expect("録音残時間が足りません。");
    w().cmdOpenFile_Click();
    w().cmdDo_Click();
    EXPECT_EQ(calls(WriteMessage).size(), 1u);
}

// Write with no file chosen is refused first. Channel 3 is then set to swap. By the inline notes
// the combo leaves out channel 3 itself, so index 2 is channel 4 and index 1 is channel 2.
TEST_F(Messages, WriteAndReplaceRefuseWhatIsMissing) {
    dialogs_.expect("ファイルが選択されていません。");
    w().cmdDo_Click();
    // Two empty channels cannot be swapped; an empty one with a recorded one can.
    w().selectChannel(3);
    w().optWriteMode_Click(1);
    w().cboMessage->setCurrentIndex(2);  // channel 4
    w().cboMessage_Click();
    // Neither channel 3 nor channel 4 holds a recording, so the swap is refused before any call
    // reaches the card.
    dialogs_.expect("メッセージの録音がありません。");
    w().cmdDo_Click();
    w().cboMessage->setCurrentIndex(1);  // channel 2
    w().cboMessage_Click();
    // The replace returns 107, and the box adds the advice to erase a message first. The logged
    // call passes the selected channel, then the proposed one, and no working dialog is left open
    // afterwards.
    fake().results[ReplaceMessage] = {107};
    // A full card: the box says how to make room.
    dialogs_.expect("メッセージの入れ替え中にエラーが発生しました。[107]\r\n"
                    "カードに空きがありません。メッセージを消去してから、もう一度行ってください。");
    w().cmdDo_Click();
    EXPECT_EQ(calls(ReplaceMessage), std::vector<std::string>{"26(3)(2)"});
    EXPECT_EQ(w().working(), nullptr);
}

// A single-channel erase acts on what the channel holds. Channel 5 has a name and no recording, so
// only an empty name is written and no message write happens.
TEST_F(Messages, ErasingTheChannelOrAll) {
    // A channel with a name but no recording loses its name only.
    w().selectChannel(5);
    w().optErease[0]->setChecked(true);
    dialogs_.expect("メッセージの消去が終了しました。");
    w().cmdErease_Click();
    EXPECT_TRUE(calls(WriteMessage).empty());
    EXPECT_EQ(calls(WriteMsgName), std::vector<std::string>{"31(5)()"});
    // An empty channel only beeps.
    w().selectChannel(7);
    // Channel 7 holds neither a name nor a recording, so the erase only beeps.
    forms::resetBeepCount();
    w().cmdErease_Click();
    EXPECT_EQ(forms::beepCount(), 1);
    // All: channel 2 recorded, channel 5 named; a busy card stops the loop at channel 2.
    fake().log.clear();
    w().optErease[1]->setChecked(true);
    // Every message write now returns 702. After the yes, the loop fails on channel 2, names it in
    // the error box and goes no further, so channel 5's name is never cleared.
    fake().results[WriteMessage] = {702};
    dialogs_.expect("すべてのメッセージを消去してもよろしいですか？", forms::vbYes)
        .expect("応答メッセージ２の消去中にエラーが発生しました。[702]");
    w().cmdErease_Click();
    EXPECT_EQ(calls(WriteMessage), std::vector<std::string>{"30(2)()"});
    EXPECT_TRUE(calls(WriteMsgName).empty());
}

// A double click on row 2, column 2 opens the name editor filled with the channel's current name.
// Losing focus with the text unchanged writes nothing.
TEST_F(Messages, NamesAreCutToTwentyBytesAndWrittenOnlyWhenChanged) {
    w().sstCardMsg_DblClick(2, 2);
    ASSERT_FALSE(w().txtMsgName->isHidden());
    EXPECT_EQ(w().txtMsgName->text().toStdString(), "営業時間");
    w().txtMsgName_LostFocus();
    EXPECT_TRUE(calls(WriteMsgName).empty());

    w().sstCardMsg_DblClick(2, 2);
    forms::resetBeepCount();
    // Eleven full-width characters are one too many. The change handler beeps once and keeps the
    // first ten, which fill the twenty bytes. Losing focus then writes that cut name to channel 2.
    w().txtMsgName->setText(QString::fromUtf8("一二三四五六七八九十十"));
    w().txtMsgName_Change();
    EXPECT_EQ(forms::beepCount(), 1);
    EXPECT_EQ(w().txtMsgName->text().toStdString(), "一二三四五六七八九十");
    w().txtMsgName_LostFocus();
    EXPECT_EQ(calls(WriteMsgName), std::vector<std::string>{"31(2)(一二三四五六七八九十)"});

    // The card name on the card: the same limit, written when it changed.
    w().lblCardName_DblClick();
    // The card name editor at index 1 applies the same cut to eleven full-width letters. It writes
    // the first ten and hides again, so the card name label shows.
    w().txtCardName[1]->setText(QString::fromUtf8("ＡＢＣＤＥＦＧＨＩＪＫ"));
    w().txtCardName_Change(1);
    w().txtCardName_LostFocus(1);
    EXPECT_EQ(calls(WriteCardName), std::vector<std::string>{"37(ＡＢＣＤＥＦＧＨＩＪ)"});
    EXPECT_FALSE(w().lblCardName->isHidden());
}

// Channel 3 has nothing recorded, so play beeps and never calls the card.
TEST_F(Messages, PlayingAnEmptyChannelBeeps) {
    w().selectChannel(3);
    forms::resetBeepCount();
    w().cmdPlay_Click(0);
    EXPECT_EQ(forms::beepCount(), 1);
    EXPECT_TRUE(calls(PlayMessage).empty());
    // Outside the debug mode the speed is always 100.
    w().sstCardMsg->setActiveCell(1, 2);
    // Index 0 of the speed list is chosen, yet the play call for channel 2 still passes 100. The
    // refresh button is enabled after the play.
    w().cboSpeed->setCurrentIndex(0);
    w().cmdPlay_Click(0);
    EXPECT_EQ(calls(PlayMessage), std::vector<std::string>{"33(2)(100)"});
    EXPECT_TRUE(w().cmdRefresh->isEnabled());
}

// The file is played through the recording sound backend, which keeps the bytes handed to it; the
// earlier backend is put back at the end.
TEST_F(Messages, TheChosenFilePlaysExactlyItsDataLength) {
    const sound::Backend previous = sound::backend();
    sound::setBackend(sound::Backend::Recording);
    struct Case {
        std::size_t samples;
        std::size_t played;  // whole blocks, the last one filled with silence
    };
    // A LIST chunk is written into each file along with the samples. The counts below make sure
    // none of its bytes is ever played.
    const std::string list = "LIST" + le32(8) + "INFOjunk";
    // Playback goes in whole blocks of 1024 bytes. 100 samples fill one block, 2048 fill exactly
    // two, and 2500 need three blocks, 3072 bytes, of which the last 572 are padding.
    const Case cases[] = {{100, 1024}, {2048, 2048}, {2500, 3072}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.samples);
        sound::recording::clear();
        const std::string path = file("play" + std::to_string(c.samples) + ".wav");
        shelltest::writeFile(path, muLaw(c.samples, list));
        dialogs_.expectFile(forms::FileDialogRequest::Open, path);
        w().cmdOpenFile_Click();
        QTest::mouseClick(w().cmdPlay[1], Qt::LeftButton);
        EXPECT_FALSE(w().cmdBack->isEnabled());
        // Each tick fires the sound timer and moves the recording on by 70. Forty ticks bound the
        // loop in case the timer never stops.
        for (int tick = 0; tick < 40 && w().tmrSound->isEnabled(); ++tick) {
            w().tmrSound->fire();
            sound::recording::advance(70);
        }
        EXPECT_FALSE(w().tmrSound->isEnabled());
        EXPECT_TRUE(w().cmdStop[2]->isHidden());
        EXPECT_TRUE(w().cmdBack->isEnabled());
        const std::vector<std::uint8_t> played = sound::recording::played();
        ASSERT_EQ(played.size(), c.played);
        // Every data byte is expected to be 0x7f and every padding byte 0xFF. A played byte from
        // the LIST chunk would break one of the two counts.
        EXPECT_EQ(std::count(played.begin(), played.begin() + static_cast<long>(c.samples), 0x7f),
                  static_cast<long>(c.samples));
        EXPECT_EQ(std::count(played.begin() + static_cast<long>(c.samples), played.end(), 0xFF),
                  static_cast<long>(c.played - c.samples))
            << "mu-law silence after the data, never the chunk behind it";
    }
    sound::setBackend(previous);
}

// The window is shown and active so focus moves as it would for a user. A 40000-sample file plays
// long enough that the timer still runs when stop is pressed.
TEST_F(Messages, APlayingFileIsStoppedByTheButtonThatHasTheFocus) {
    const sound::Backend previous = sound::backend();
    sound::setBackend(sound::Backend::Recording);
    showActive();
    const std::string path = file("long.wav");
    shelltest::writeFile(path, muLaw(40000));
    // The loop runs twice, stopping once by mouse and once by the space key on the focused button;
    // each round opens and plays the file anew.
    for (bool byKey : {false, true}) {
        SCOPED_TRACE(byKey ? "key" : "mouse");
        dialogs_.expectFile(forms::FileDialogRequest::Open, path);
        w().cmdOpenFile_Click();
        QTest::mouseClick(w().cmdPlay[1], Qt::LeftButton);
        ASSERT_TRUE(w().tmrSound->isEnabled());
        // The second stop button takes the focus and sits on the same screen spot as the first.
        // Stopping turns the timer off, hides the button and re-enables the back button and the
        // tabs.
        QPushButton* stop = w().cmdStop[2];
        EXPECT_TRUE(stop->isVisible());
        EXPECT_TRUE(stop->isEnabled());
        EXPECT_EQ(QApplication::focusWidget(), stop);
        // Over the first stop button, inside the page.
        EXPECT_EQ(stop->mapToGlobal(QPoint(0, 0)), w().cmdStop[1]->mapToGlobal(QPoint(0, 0)));
        if (byKey) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space);
        } else {
            QTest::mouseClick(stop, Qt::LeftButton);
        }
        EXPECT_FALSE(w().tmrSound->isEnabled());
        EXPECT_TRUE(stop->isHidden());
        EXPECT_TRUE(w().cmdBack->isEnabled());
        EXPECT_TRUE(w().tabMessage->isEnabled());
    }
    sound::setBackend(previous);
}

// Setting the status to 101 and firing the status-change event together acts as a pulled card; the
// event stops the playing file and hides its stop button.
TEST_F(Messages, APulledCardStopsThePlayingFile) {
    const sound::Backend previous = sound::backend();
    sound::setBackend(sound::Backend::Recording);
    const std::string path = file("long.wav");
    shelltest::writeFile(path, muLaw(40000));
    dialogs_.expectFile(forms::FileDialogRequest::Open, path);
    QTest::mouseClick(w().cmdOpenFile, Qt::LeftButton);
    QTest::mouseClick(w().cmdPlay[1], Qt::LeftButton);
    ASSERT_TRUE(w().tmrSound->isEnabled());
    fake().setStatus(101);
    fake().fire(card::eventid::StatusChange, {com::Variant::i4(101)});
    EXPECT_FALSE(w().tmrSound->isEnabled());
    EXPECT_TRUE(w().cmdStop[2]->isHidden());
    sound::setBackend(previous);
}

// Channel 6 is given a name so that erasing it writes something rather than beeping; showCard
// reloads the grid from the fake.
TEST_F(Messages, TheArrowKeysMoveTheChannelThatIsErased) {
    showActive();
    fake().indexed[{MessageName, 6}] = com::Variant::bstr("案内");
    showCard();
    // Clicking row 5 selects channel 5. The Down key on the focused grid then moves both the
    // active row and the channel label to 6.
    QTest::mouseClick(gridArea(), Qt::LeftButton, {}, cell(2, 5));
    EXPECT_EQ(text(w().lblCh), "5");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Down);
    EXPECT_EQ(w().sstCardMsg->activeRow(), 6);
    EXPECT_EQ(text(w().lblCh), "6");
    clickTab(1);
    dialogs_.expect("メッセージの消去が終了しました。");
    // The erase on tab 1 acts on the row the arrow key reached and writes an empty name to channel
    // 6.
    QTest::mouseClick(w().cmdErease, Qt::LeftButton);
    EXPECT_EQ(calls(WriteMsgName), std::vector<std::string>{"31(6)()"}) << "the highlighted channel, not 5";
}

// Each editor is opened and typed into, then the card is pulled. The editor closes with the card
// name label back, and it stays closed when a card returns with status 0. Neither name is written
// and no box is shown.
TEST_F(Messages, APulledCardEndsANameEditWithoutWritingIt) {
    showActive();
    // Sets the fake's status and fires the matching event, so what the window reads and what it is
    // told agree.
    const auto status = [this](std::int32_t s) {
        fake().setStatus(s);
        fake().fire(card::eventid::StatusChange, {com::Variant::i4(s)});
    };
    // A message name and the card name, each being typed when the card is pulled.
    const auto openMessageName = [this] {
        // A hand's double click: press and release, then the second press as a double click.
        QTest::mouseClick(gridArea(), Qt::LeftButton, {}, cell(2, 2));
        QTest::mouseDClick(gridArea(), Qt::LeftButton, {}, cell(2, 2));
        QTest::mouseRelease(gridArea(), Qt::LeftButton, {}, cell(2, 2));
    };
    const auto openCardName = [this] { QTest::mouseDClick(w().lblCardName, Qt::LeftButton); };
    // Each way of opening is paired with the editor it is expected to show and focus.
    for (const auto& [open, edit] : {std::pair<std::function<void()>, QLineEdit*>{openMessageName, w().txtMsgName},
                                     {openCardName, w().txtCardName[1]}}) {
        SCOPED_TRACE(edit == w().txtMsgName ? "message name" : "card name");
        open();
        ASSERT_TRUE(edit->isVisible());
        ASSERT_EQ(QApplication::focusWidget(), edit);
        QTest::keyClicks(edit, "abc");
        status(101);
        EXPECT_TRUE(edit->isHidden());
        EXPECT_TRUE(w().lblCardName->isVisible());
        status(0);  // another card goes in
        EXPECT_TRUE(edit->isHidden());
    }
    EXPECT_TRUE(calls(WriteMsgName).empty());
    EXPECT_TRUE(calls(WriteCardName).empty());
    EXPECT_EQ(dialogs_.pending(), 0u);
}

// Another card put in, faster than the poll looks, while a name is typed: the name leaves
// its box with the report of the card gone, is written onto no card, and the card in the
// reader is shown.
TEST_F(Messages, ANameTypedForOneCardIsNotWrittenOntoAnotherPutInUnseen) {
    showActive();
    const auto openMessageName = [this] {
        QTest::mouseClick(gridArea(), Qt::LeftButton, {}, cell(2, 2));
        QTest::mouseDClick(gridArea(), Qt::LeftButton, {}, cell(2, 2));
        QTest::mouseRelease(gridArea(), Qt::LeftButton, {}, cell(2, 2));
    };
    const auto openCardName = [this] { QTest::mouseDClick(w().lblCardName, Qt::LeftButton); };
    const struct Case {
        const char* name;
        std::function<void()> open;
        QLineEdit* edit;
        const char* stops;
    } cases[] = {
        {"message name", openMessageName, w().txtMsgName, "メッセージ名書き込み中にエラーが発生しました。[101]"},
        {"card name", openCardName, w().txtCardName[1], "カード名書き込み中にエラーが発生しました。[101]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Channel 3 starts with no time, so the card first shown differs from the one the fake
        // answers as later.
        fake().indexed.erase({MessageTime, 3});
        showCard();
        c.open();
        ASSERT_TRUE(c.edit->isVisible());
        QTest::keyClicks(c.edit, "NEW");
        fake().indexed[{MessageTime, 3}] = com::Variant::i4(8192);  // another card in the reader
        dialogs_.expect(c.stops);
        // Return commits the name. Instead of a write, the window reports the 101 error and shows
        // the card now in the reader, whose 8192 appears in the grid.
        QTest::keyClick(c.edit, Qt::Key_Return);
        EXPECT_EQ(dialogs_.pending(), 0u);
        EXPECT_EQ(w().sstCardMsg->text(5, 3), "8192") << "the card in the reader is shown";
    }
    EXPECT_TRUE(calls(WriteMsgName).empty());
    EXPECT_TRUE(calls(WriteCardName).empty());
}

// In service mode, page 8 has a file chosen, and the page holds where its samples start (44) and
// how many bytes they run.
TEST_F(Messages, TheRestoreSummaryLeavesTheChosenFilesOffsetAlone) {
    gfServiceMode = vbTrue;
    open(8);
    const std::string good = file("good.wav");
    shelltest::writeFile(good, muLaw(2000));
    dialogs_.expectFile(forms::FileDialogRequest::Open, good);
    QTest::mouseClick(w().cmdOpenFile, Qt::LeftButton);
    ASSERT_EQ(w().waveStart(), 44);
    // A saved set whose message has its samples further on.
    const std::string set = file("set");
    std::filesystem::create_directory(set);
    // The saved message's samples lie further on than 44, behind a LIST chunk, so its offset would
    // show in the page's fields if reading it overwrote them.
    shelltest::writeFile(card::messageWavePath(set, 1), muLaw(300, {}, "LIST" + le32(4) + "INFO"));
    clickTab(3);
    bool summed = false;
    // The folder chooser runs modally inside the click below, so a timer polls for it every 5. On
    // finding it, the timer fills in the folder, notes whether the error label stayed hidden, and
    // presses OK.
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* chooser = qobject_cast<frmGetFolder*>(QApplication::activeModalWidget());
        if (!chooser) return;
        poll.stop();
        chooser->setFolder(set);
        summed = chooser->lblCardError()->isHidden();
        chooser->cmdOK_Click();
    });
    poll.start();
    // The click returns only after the chooser closes. The label's tooltip then holds the
    // canonical folder path, and the page's own offset and length are unchanged.
    QTest::mouseClick(w().cmdFolder[1], Qt::LeftButton);
    EXPECT_TRUE(summed) << "the chooser found the saved message";
    EXPECT_EQ(w().lblFolder[1]->toolTip().toStdString(), std::filesystem::weakly_canonical(set).string());
    EXPECT_EQ(w().waveStart(), 44);
    EXPECT_EQ(w().waveLength(), 2000);
}

// ---------------------------------------------------------------------------------------

class Firmware : public CardWindow {
protected:
    // Service mode is set both before and after the base SetUp, so it holds whatever that setup
    // does to it. The fake reports a card in, 100000 of remaining time and 8192 for any
    // byte-to-time conversion, and then page 7 opens.
    void SetUp() override {
        prepare = [](FakeCard& c) {
            c.setStatus(0);
            c.props[CardRemain] = com::Variant::i4(100000);
            c.results[ByteToTime] = {8192};
        };
        gfServiceMode = vbTrue;
        CardWindow::SetUp();
        gfServiceMode = vbTrue;
        open(7);
    }
    // Writes a small S-record style file whose first line starts with an upper- or lower-case S,
    // as `upper` says. The maker and model words are hex-encoded into the data lines, and every
    // other line keeps its upper-case S.
    std::string hexFile(const std::string& name, const std::string& maker, const std::string& model, bool upper = true) {
        // Each byte of the word becomes two upper-case hex digits; the three-byte buffer holds the
        // two digits and the terminator.
        const auto hex = [](const std::string& word) {
            std::string out;
            char b[3];
            for (unsigned char ch : word) {
                std::snprintf(b, sizeof b, "%02X", ch);
                out += b;
            }
            return out;
        };
        const std::string path = file(name);
        shelltest::writeFile(path, std::string(upper ? "S" : "s") + "00600004844521B\r\n" + "S214010000010002" + hex(maker) +
                                       "0000\r\n" + "S21401FF00" + hex(model) + "00000000000000\r\n" +
                                       "S804000000FB\r\n");
        return path;
    }
};

// Only the file with an upper-case start, the right maker and the right model reaches the version
// question and the write. The others are refused as the wrong format, so one message write is
// counted in all.
TEST_F(Firmware, OnlyThisModelsFirmwareIsWritten) {
    struct Case {
        const char* name;
        std::string path;
        bool valid;
    };
    const Case cases[] = {
        {"good", hexFile("good.hex", "Veltron", "KV-M58S"), true},
        {"lower-case s", hexFile("lower.hex", "Veltron", "KV-M58S", false), false},
        {"other maker", hexFile("maker.hex", "Someone", "KV-M58S"), false},
        {"other model", hexFile("model.hex", "Veltron", "KV-M99X"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs_.expectFile(forms::FileDialogRequest::Open, c.path);
        if (c.valid) {
            dialogs_.expect("Ver.1.02 です。", forms::vbYes).expect("ファームウェアデータの書き込みが終了しました。");
        } else {
            dialogs_.expect("はファイル形式が違います。");
        }
        w().cmdWriteProgram_Click();
        EXPECT_EQ(dialogs_.pending(), 0u);
    }
    EXPECT_EQ(fake().calls(WriteMessage), 1);
}

// The firmware's time, 8192, is set against the remaining 8000 plus channel 24's current time.
// 8000 + 192 = 8192 fits, so the question comes and is declined. With 191 it falls one short and
// is refused before any write.
TEST_F(Firmware, TheFirmwareChannelGivesItsTimeBack) {
    fake().props[CardRemain] = com::Variant::i4(8000);
    fake().indexed[{MessageTime, 24}] = com::Variant::i4(192);
    showCard();
    const std::string path = hexFile("good.hex", "Veltron", "KV-M58S");
    dialogs_.expectFile(forms::FileDialogRequest::Open, path).expect("書き込みますか？", forms::vbNo);
    w().cmdWriteProgram_Click();
    fake().indexed[{MessageTime, 24}] = com::Variant::i4(191);
    showCard();
    dialogs_.expect("を書き込むには録音残時間が");
    w().cmdWriteProgram_Click();
    EXPECT_EQ(fake().calls(WriteMessage), 0);
}

// Page 20 is opened fresh with the drive roots pointing at a folder that lacks the firmware file.
// The window asks for the disc, and after five not-found boxes answered with retry it offers the
// open dialog, filtered to the model's file name; cancelling that ends the attempt.
TEST_F(Firmware, TheUpdatePageLooksForTheDiscAndFallsBackToTheDialog) {
    window_.reset();
    open(20);
    const std::string disc = file("disc");
    std::filesystem::create_directories(disc + "/Firmware");
    card::setDriveRootsForTesting([disc] { return std::vector<std::string>{disc}; });
    dialogs_.expect("RDX-700のCD-ROMをドライブに挿入してください。");
    for (int i = 0; i < 5; ++i) dialogs_.expect("が見つかりません。", forms::vbRetry);
    dialogs_.expectFile(forms::FileDialogRequest::Open, std::nullopt);
    w().cmdWriteProgram_Click();
    EXPECT_EQ(dialogs_.fileDialogs().back().filter, "KV-M58Sﾌｧｰﾑｳｪｱ ﾌｧｲﾙ(KV-M58S.HEX)|KV-M58S.HEX");
    // With the disc in: found at once.
    std::filesystem::copy_file(hexFile("x.hex", "Veltron", "KV-M58S"), disc + "/Firmware/KV-M58S.HEX");
    dialogs_.expect("RDX-700のCD-ROMをドライブに挿入してください。").expect("書き込みますか？", forms::vbNo);
    w().cmdWriteProgram_Click();
    card::setDriveRootsForTesting({});
    EXPECT_EQ(dialogs_.pending(), 0u);
}

// Channel 24 starts empty, so erase only beeps. Once it holds 192, the erase is confirmed and done
// by one message write.
TEST_F(Firmware, ErasingAnEmptyChannelBeeps) {
    forms::resetBeepCount();
    w().cmdEraseProgram_Click();
    EXPECT_EQ(forms::beepCount(), 1);
    fake().indexed[{MessageTime, 24}] = com::Variant::i4(192);
    showCard();
    dialogs_.expect("ﾌｧｰﾑｳｪｱﾃﾞｰﾀを消去しますか？", forms::vbYes).expect("ﾌｧｰﾑｳｪｱﾃﾞｰﾀの消去が終了しました。");
    w().cmdEraseProgram_Click();
    EXPECT_EQ(fake().calls(WriteMessage), 1);
}

// ---------------------------------------------------------------------------------------

// 中止 clicked while a transfer runs. Where the transfer is the operation's last step,
// nothing could stop on a cancel: the button is grey and the click does nothing, so the
// user never confirms a cancel that cannot happen. Where a step follows, the cancel is
// asked and, confirmed, ends the operation there.
class Cancel : public Firmware {
protected:
    // Clicks and tab changes go through real mouse events so the widgets' signals run; clickTab
    // hits the centre of the tab's rectangle on the tab bar.
    void clickButton(QWidget* button) { QTest::mouseClick(button, Qt::LeftButton); }
    void clickTab(int index) {
        QTabBar* bar = w().tabMessage->tabBar();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    }
};

// Each case reaches the button that starts one operation. The fake's call hook then clicks the
// working dialog's cancel during the chosen transfer, and the case records whether a cancel
// question came.
TEST_F(Cancel, OnlyAnOperationWithALaterStepCanBeCancelled) {
    struct Case {
        const char* name;
        com::DispId during;  // the transfer the hand clicks 中止 in
        // Opens the page and goes as far as the button that starts the operation.
        std::function<QWidget*(WatchedDialogs&)> reach;
        const char* ends;    // the last box of the operation
        bool asked;          // whether 中止 asks
    };
    const std::string wave = file("message.wav");
    shelltest::writeFile(wave, muLaw(8000));
    const std::string hex = hexFile("good.hex", "Veltron", "KV-M58S");
    const Case cases[] = {
        {"message write", WriteMessage,
         [&](WatchedDialogs& boxes) -> QWidget* {
             open(8);
             boxes.expectFile(forms::FileDialogRequest::Open, wave);
             clickButton(w().cmdOpenFile);
             return w().cmdDo;
         },
         "メッセージの書き込みが終了しました。", false},
        {"firmware write", WriteMessage,
         [&](WatchedDialogs& boxes) -> QWidget* {
             open(7);
             boxes.expectFile(forms::FileDialogRequest::Open, hex).expect("書き込みますか？", forms::vbYes);
             return w().cmdWriteProgram;
         },
         "ファームウェアデータの書き込みが終了しました。", false},
        {"initialise", Format,
         [&](WatchedDialogs& boxes) -> QWidget* {
             open(7);
             boxes.expect("初期化してもよろしいですか？", forms::vbYes);
             return w().cmdInitial;
         },
         "カードを初期化しました。", false},
        {"card write", WriteCardData,
         [&](WatchedDialogs&) -> QWidget* {
             newDocument();
             open(6);
             return w().cmdWrite;
         },
         "書き込みが終了しました。", false},
        {"erase all", WriteMessage,
         [&](WatchedDialogs& boxes) -> QWidget* {
             open(8);
             clickTab(1);
             clickButton(w().optErease[1]);
             boxes.expect("すべてのメッセージを消去してもよろしいですか？", forms::vbYes);
             return w().cmdErease;
         },
         "の消去中にエラーが発生しました。(32755)", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        window_.reset();
        WatchedDialogs boxes;
        bool asked = false;
        // Answers yes to any cancel question and notes that it came; for every other box it
        // returns nothing.
        boxes.look = [&](const forms::MessageBoxRequest& box) -> std::optional<int> {
            if (box.prompt.find("中止しますか？") == std::string::npos) return std::nullopt;
            asked = true;
            return forms::vbYes;
        };
        int transfers = 0;
        // Every case gets two recorded channels, so erase all has a second channel to reach. The
        // hook counts transfers and clicks cancel while a working dialog is up.
        prepare = [&](FakeCard& f) {
            f.setStatus(0);
            f.props[CardRemain] = com::Variant::i4(100000);
            f.results[ByteToTime] = {8192};
            f.indexed[{MessageTime, 1}] = com::Variant::i4(8192);
            f.indexed[{MessageTime, 2}] = com::Variant::i4(8192);
            f.onCall[c.during] = [&](std::span<com::Variant>) {
                ++transfers;
                if (frmWorking* working = w().working()) QTest::mouseClick(working->cmdCancel(), Qt::LeftButton);
            };
        };
        // reach opens the page and queues its boxes; the operation's last box is queued after
        // those, and then the start button is clicked.
        QWidget* start = c.reach(boxes);
        boxes.expect(c.ends);
        clickButton(start);
        EXPECT_EQ(boxes.pending(), 0u);
        EXPECT_EQ(asked, c.asked);
        // The erase of all stops before its second channel.
        EXPECT_EQ(transfers, 1);
        // In every case exactly one transfer ran and the working dialog is closed afterwards.
        EXPECT_EQ(w().working(), nullptr);
    }
}

}  // namespace
}  // namespace cardtest
