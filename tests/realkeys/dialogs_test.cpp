// The dialogs a page opens, by keys: the folder chooser follows the highlight the keys move,
// and the window under a file dialog takes the keys again once a path typed into the dialog
// has been taken with Enter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QTimer>
#include <QTreeView>
#include <QVBoxLayout>

#include <filesystem>
#include <fstream>
#include <optional>

#include "core/globals.h"
#include "forms/msgbox.h"
#include "real_x.h"
#include "wizard/folder_chooser.h"

namespace {

namespace fs = std::filesystem;

class Dialogs : public ::testing::Test {
protected:
    void SetUp() override {
        if (!realx::unavailable().empty()) GTEST_SKIP() << realx::unavailable();
        char pattern[] = "/tmp/kv-realkeys-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        gstrDataPath = dir_.string() + "/";
    }
    void TearDown() override {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    fs::path dir_;
};

// Down moves the highlight from b to c; the label and the file list follow it, and Enter
// (OK) gives c.
TEST_F(Dialogs, TheFolderChooserTakesTheFolderTheKeysMoveTo) {
    for (const char* name : {"a", "b", "c"}) {
        fs::create_directory(dir_ / name);
        std::ofstream(dir_ / name / (std::string(name) + ".txt")) << name;
    }
    frmGetFolder chooser;
    realx::Keyboard keyboard;
    std::string chosen = "<not returned>";
    std::string label, files;
    realx::Steps steps;
    const auto highlighted = [&] { return chooser.dirFolder()->currentIndex().data().toString().toStdString(); };
    steps.then([&] {
             QTimer::singleShot(0, &chooser, [&] { chosen = chooser.mfnsGetFolder((dir_ / "b").string()); });
             return true;
         })
        .then([&] {
            // Open, with the keys, and its list read as far as the folder after b.
            if (!chooser.isVisible() || QApplication::activeWindow() != &chooser) return false;
            const QModelIndex b = chooser.dirFolder()->currentIndex();
            if (highlighted() != "b" || b.model()->rowCount(b.parent()) < 3) return false;
            chooser.dirFolder()->setFocus();
            keyboard.tap({"Down"});
            return true;
        })
        .then([&] {
            if (!keyboard.delivered()) return false;
            label = chooser.lblFolder()->text().toStdString();
            for (int i = 0; i < chooser.fleFolder()->count(); ++i) files += chooser.fleFolder()->item(i)->text().toStdString();
            keyboard.tap({"Return"});
            return true;
        })
        .then([&] { return keyboard.delivered() && !chooser.isVisible() && chosen != "<not returned>"; });
    ASSERT_TRUE(steps.run());
    EXPECT_EQ(chosen, (dir_ / "c").string());
    EXPECT_NE(label.find("/c"), std::string::npos) << label;
    EXPECT_EQ(files, "c.txt");
}

// A path typed at once and taken with Enter while the dialog's completion list is still
// open: the window the dialog was opened over takes the next keys.
TEST_F(Dialogs, AfterAPathTypedIntoTheFileDialogTheWindowTakesTheKeys) {
    std::ofstream(dir_ / "Aisatsu.wav") << "RIFF";
    std::ofstream(dir_ / "Aisatsu2.wav") << "RIFF";
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* field = new QLineEdit(&window);
    layout->addWidget(field);
    window.resize(400, 200);
    ASSERT_TRUE(realx::showActive(window));
    field->setFocus();

    realx::Keyboard keyboard;
    std::optional<std::string> chosen;
    bool returned = false;
    realx::Steps steps;
    steps.then([&] {
             QTimer::singleShot(0, &window, [&] {
                 forms::FileDialogRequest request;
                 request.title = "書き込みファイルの選択";
                 request.filter = "ｻｳﾝﾄﾞﾌｧｲﾙ(*.wav)|*.wav";
                 request.initDir = dir_.string();
                 chosen = forms::ShowOpen(request);
                 returned = true;
             });
             return true;
         })
        .then([&] {
            auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
            if (!dialog || QApplication::activeWindow() != dialog) return false;
            keyboard.type((dir_ / "Aisatsu.wav").string());
            keyboard.tap({"Return"});
            return true;
        })
        .then([&] { return keyboard.delivered() && returned; })
        .then([&] {
            keyboard.type("ok");
            return true;
        })
        .then([&] { return keyboard.delivered(); });
    ASSERT_TRUE(steps.run());
    EXPECT_EQ(chosen.value_or("<none>"), (dir_ / "Aisatsu.wav").string());
    EXPECT_EQ(QApplication::activeWindow(), &window);
    EXPECT_EQ(field->text().toStdString(), "ok");
}

}  // namespace
