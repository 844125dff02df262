// The folder chooser by keys: it follows the highlight the keys move, as it follows a click.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QListWidget>
#include <QTimer>
#include <QTreeView>

#include <filesystem>
#include <fstream>

#include "core/globals.h"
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
    QWidget window;
    window.resize(400, 200);
    ASSERT_TRUE(realx::showActive(window));
    frmGetFolder chooser(&window);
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
    ASSERT_TRUE(steps.run(std::chrono::seconds(60))) << "stopped at step " << steps.done() << " highlighted " << highlighted()
                                                     << " active " << (QApplication::activeWindow() == &chooser);
    EXPECT_EQ(chosen, (dir_ / "c").string());
    EXPECT_NE(label.find("/c"), std::string::npos) << label;
    EXPECT_EQ(files, "c.txt");
}

}  // namespace
