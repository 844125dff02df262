#include <gtest/gtest.h>

#include <filesystem>
#include <vector>
#include <fstream>

#include <QApplication>
#include <QFileDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "forms/fatal.h"
#include "forms/msgbox.h"

using namespace forms;

TEST(ScriptedDialogs, AnswersInOrderAndRefusesTheUnexpected) {
    setApplicationTitle("KV-M58Sﾃﾞｰﾀ入力ｿﾌﾄ");
    ScriptedDialogs dialogs;
    dialogs.expect("保存", vbNo).expect("終了", vbYes);
    EXPECT_EQ(MsgBox("変更を保存しますか？", vbYesNoCancel + vbQuestion), vbNo);
    EXPECT_EQ(MsgBox("終了しますか？", vbYesNo), vbYes);
    EXPECT_EQ(dialogs.shown()[0].title, "KV-M58Sﾃﾞｰﾀ入力ｿﾌﾄ");
    EXPECT_EQ(dialogs.shown()[0].style, vbYesNoCancel + vbQuestion);
    EXPECT_THROW(MsgBox("思いがけない"), UnexpectedDialog);
}

TEST(FatalHook, ThrowsInTestsInsteadOfEnding) {
    ThrowOnFatal guard;
    EXPECT_THROW(endProgram(), ProgramEnded);
}

// The real save dialog: a name typed without its extension is checked for replacing the
// file that the extension names.
TEST(FileDialogs, SaveAsksBeforeReplacingTheNameWithItsExtension) {
    char pattern[] = "/tmp/kv-forms-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::filesystem::path dir = pattern;
    std::ofstream(dir / "テスト文書.kvp") << "earlier";

    FileDialogRequest request;
    request.kind = FileDialogRequest::Save;
    request.initDir = dir.string();
    request.filter = "KV-M58Sﾌｧｲﾙ(*.kvp)|*.kvp";
    request.defaultExt = "kvp";
    std::string asked;
    bool typed = false;
    QTimer hand;
    hand.setInterval(10);
    QObject::connect(&hand, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            asked = box->text().toStdString();
            box->button(QMessageBox::No)->click();
        } else if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
            if (!typed) {
                dialog->findChild<QLineEdit*>("fileNameEdit")->setText(QString::fromUtf8("テスト文書"));
                typed = true;
                // As the Save button does, from the event loop, so this hand can answer
                // the question it raises.
                QMetaObject::invokeMethod(dialog, "accept", Qt::QueuedConnection);
            } else if (!asked.empty()) {
                dialog->reject();
            }
        }
    });
    hand.start();
    EXPECT_EQ(ShowSave(request), std::nullopt);
    EXPECT_NE(asked.find("テスト文書.kvp"), std::string::npos) << asked;
    std::filesystem::remove_all(dir);
}

// Enter held down while a box opens: its repeats reach the box before anyone has seen it,
// and answer nothing. Only a press of its own, after the key was let go, answers the box.
TEST(MessageBoxes, AHeldEnterAnswersNoBoxOpenedUnderIt) {
    for (const Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
        SCOPED_TRACE(enter == Qt::Key_Return ? "Return" : "Enter");
        const QString text = enter == Qt::Key_Return ? "\r" : "\n";
        bool openAfterRepeats = false;
        int step = 0;
        QTimer hand;
        QObject::connect(&hand, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QWidget* at = QApplication::focusWidget();
            if (!box || !box->isVisible() || !at || !box->isAncestorOf(at)) return;
            if (step == 0) {
                // The key still held: its repeats, as the keyboard sends them, then its release.
                for (int i = 0; i < 3; ++i)
                    QCoreApplication::postEvent(at, new QKeyEvent(QEvent::KeyPress, enter, Qt::NoModifier, text, true));
                QCoreApplication::postEvent(at, new QKeyEvent(QEvent::KeyRelease, enter, Qt::NoModifier, text));
            } else if (step == 1) {
                openAfterRepeats = true;
                QTest::keyClick(at, enter);  // pressed again: the default button
            }
            ++step;
        });
        hand.start(20);
        EXPECT_EQ(MsgBox("初期化されていません。\r\n今すぐ初期化しますか？", vbYesNo | vbDefaultButton2), vbNo);
        EXPECT_TRUE(openAfterRepeats) << "the repeats of a held key answered the box";
    }
}

// A key held on a button whose click asks a question, as an X server sends it: each repeat a
// release and a press with the server's time of the release, which Qt leaves unmarked when
// the press has not yet arrived as the release is handled. Neither Space (a button clicks on
// its release) nor Enter (on its press) answers the box with such repeats; a fresh Esc
// answers it.
TEST(MessageBoxes, AKeyHeldAsAnXServerRepeatsItAnswersNoBoxOpenedUnderIt) {
    struct Key {
        QEvent::Type type;
        ulong time;
        bool marked;
    };
    for (const Qt::Key held : {Qt::Key_Space, Qt::Key_Return}) {
        SCOPED_TRACE(held == Qt::Key_Space ? "Space" : "Enter");
        const QString text = held == Qt::Key_Space ? " " : "\r";
        const quint32 scanCode = held == Qt::Key_Space ? 65 : 36;
        QWidget window;
        auto* button = new QPushButton("削除", &window);
        std::vector<int> answers;
        QObject::connect(button, &QPushButton::clicked, [&] {
            answers.push_back(MsgBox("削除してもよろしいですか？", vbYesNo | vbQuestion));
        });
        window.show();
        window.activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
        button->setFocus();
        // Down at 1000 ms; the server repeats it from 1500 ms every 40 ms (the first pair
        // marked, as Qt marks a pair read together); let go at 1700 ms.
        std::vector<Key> keys{{QEvent::KeyPress, 1000, false}, {QEvent::KeyRelease, 1500, true},
                              {QEvent::KeyPress, 1500, true}};
        for (ulong t = 1540; t <= 1660; t += 40) {
            keys.push_back({QEvent::KeyRelease, t, false});
            keys.push_back({QEvent::KeyPress, t, false});
        }
        keys.push_back({QEvent::KeyRelease, 1700, false});
        std::size_t next = 0;
        bool answeredAfresh = false;
        QTimer hand;
        QObject::connect(&hand, &QTimer::timeout, [&] {
            QWidget* at = QApplication::focusWidget();
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            // Keys go where the keyboard's go: once the box is open, into it.
            if (!at || (box && !box->isAncestorOf(at))) return;
            if (next < keys.size()) {
                const Key& k = keys[next++];
                // Posted, so that the box a key opens runs its loop outside this hand.
                auto* e = new QKeyEvent(k.type, held, Qt::NoModifier, scanCode, 0, 0, text, k.marked);
                e->setTimestamp(k.time);
                QCoreApplication::postEvent(at, e);
            } else if (box && !answeredAfresh) {
                answeredAfresh = true;
                for (const QEvent::Type type : {QEvent::KeyPress, QEvent::KeyRelease}) {
                    auto* esc = new QKeyEvent(type, Qt::Key_Escape, Qt::NoModifier, 9, 0, 0, "\x1b");
                    esc->setTimestamp(type == QEvent::KeyPress ? 3000 : 3050);
                    QCoreApplication::postEvent(at, esc);
                }
            }
        });
        hand.start(5);
        ASSERT_TRUE(QTest::qWaitFor([&] { return answeredAfresh && !QApplication::activeModalWidget(); }, 60000));
        hand.stop();
        EXPECT_EQ(answers, std::vector<int>{vbNo}) << "the held key's repeats answered the box";
    }
}
