// The message page's 参照 by keys, with the real file dialog: a .WAV path typed at once and
// Enter pressed while the completion list is still open gives the card window the keys back.
#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCompleter>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>

#include "../app/card/message_page_fixture.h"
#include "../app/card/wave_files.h"
#include "real_x.h"

namespace {

using MessagePage = realx::OnDisplay<cardtest::Messages>;

QFileDialog* openFileDialog() {
    auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    return dialog && dialog->isVisible() && QApplication::activeWindow() == dialog ? dialog : nullptr;
}

// 参照 pressed by Space; the path typed into the dialog's name box and Enter pressed while
// its completion list shows; then the window is active again and its keys act: Tab moves
// on, Shift+Tab comes back to 参照 and Space opens the dialog once more.
TEST_F(MessagePage, ATypedPathAndEnterInTheFileDialogGiveTheWindowTheKeysBack) {
    const std::string wave = file("message.wav");
    shelltest::writeFile(wave, cardtest::muLaw(2000));
    QWidget* window = w().window();
    w().show();
    ASSERT_TRUE(realx::showActive(*window));
    ASSERT_TRUE(w().cmdOpenFile->isVisible() && w().cmdOpenFile->isEnabled());
    w().cmdOpenFile->setFocus();
    realx::Keyboard keyboard;
    QWidget* afterTab = nullptr;
    bool completionsShown = false, reopened = false;
    const auto nameBox = [] { return openFileDialog() ? openFileDialog()->findChild<QLineEdit*>("fileNameEdit") : nullptr; };
    realx::Steps steps;
    steps.then([&] {
             keyboard.tap({"space"});
             return true;
         })
        .then([&] {
            QLineEdit* edit = nameBox();
            if (!edit || !edit->hasFocus()) return false;
            keyboard.type(wave);
            return true;
        })
        .then([&] {
            // Enter as soon as the list of completions shows, the path typed in full.
            QLineEdit* edit = nameBox();
            if (!edit || edit->text().toStdString() != wave || !edit->completer()) return false;
            if (!edit->completer()->popup()->isVisible()) return false;
            completionsShown = true;
            keyboard.tap({"Return"});
            return true;
        })
        .then([&] {
            if (!keyboard.delivered() || QApplication::activeModalWidget()) return false;
            return QApplication::activeWindow() == window && w().cmdOpenFile->hasFocus();
        })
        .then([&] {
            keyboard.tap({"Tab"});
            return true;
        })
        .then([&] {
            if (!keyboard.delivered()) return false;
            afterTab = QApplication::focusWidget();
            keyboard.tap({"shift+Tab"});
            return true;
        })
        .then([&] {
            if (!keyboard.delivered() || !w().cmdOpenFile->hasFocus()) return false;
            keyboard.tap({"space"});
            return true;
        })
        .then([&] {
            if (!nameBox()) return false;
            reopened = true;
            keyboard.tap({"Escape"});
            return true;
        })
        .then([&] { return keyboard.delivered() && !QApplication::activeModalWidget() && QApplication::activeWindow() == window; });
    const bool ran = steps.run(std::chrono::seconds(90));
    ASSERT_TRUE(ran) << "stopped at step " << steps.done() << "; active window "
                     << (QApplication::activeWindow() ? QApplication::activeWindow()->metaObject()->className() : "none")
                     << ", focus " << (QApplication::focusWidget() ? QApplication::focusWidget()->metaObject()->className() : "none");
    EXPECT_TRUE(completionsShown);
    EXPECT_EQ(w().lblMsgData->property("tag").toString().toStdString(), wave);
    EXPECT_NE(afterTab, nullptr);
    EXPECT_NE(afterTab, w().cmdOpenFile);
    EXPECT_TRUE(afterTab && window->isAncestorOf(afterTab));
    EXPECT_TRUE(reopened);
}

}  // namespace
