// The device settings page on a new document: the grid from the template, the entry
// frames and their rules, saving, defaults and import.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <functional>

#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QTableWidget>
#include <QTest>

#include "core/database.h"
#include "core/document_check.h"
#include "core/file_header.h"
#include "core/strings.h"
#include "forms/services.h"
#include "patterns/frm_setting.h"
#include "patterns/links.h"
#include "document_file.h"
#include "patterns_fixture.h"

namespace {

// Fixture around one frmSetting on the document the base fixture prepares. Tests call open() to
// build the page and then reach settings by number through rowOf. Grid rows follow the template's
// fldOrder and option rows sit among the others, so a setting's row cannot be written into a test
// as a constant.
class Settings : public patterntest::Document {
protected:
    // The page is deleted before the base teardown runs. The print entry hook is cleared so that a
    // hook one test installs gets no calls from the next. Deleting the initial null is harmless
    // when a test never opened the page.
    void TearDown() override {
        delete page_;
        patterns::setPrintEntry({});
        Document::TearDown();
    }
    frmSetting& open() {
        // The fixture owns the page and frees it in TearDown; the returned reference is valid
        // until then.
        page_ = new frmSetting;
        return *page_;
    }
    // The grid row of a setting number.
    int rowOf(int no) const {
        // Rows are 1-based, and the hidden column 5 holds each row's setting number as text. A
        // number the grid does not list gives 0, as setting 40 does in the first test, and callers
        // such as select pass that 0 on unchanged.
        for (int r = 1; r <= page_->sstSetting()->maxRows(); ++r)
            if (page_->sstSetting()->text(5, r) == std::to_string(no)) return r;
        return 0;
    }
    // setSettingNo takes a grid row as text rather than a setting number, so the number is first
    // turned into its row through rowOf.
    void select(int no) { page_->setSettingNo(std::to_string(rowOf(no))); }
    void press(int key) {
        // A ten-key press is driven as the three events a mouse sends (down, click and up), with
        // the key number passed only on the up. Key 10 clears the entry: the digit code of setting
        // 1 goes back to dashes and the ranged number of setting 7 to 1, as the tests below show.
        page_->cmdTenKey_MouseDown();
        page_->cmdTenKey_Click();
        page_->cmdTenKey_MouseUp(key);
    }
    // Column 3 holds the words shown for a value and column 4 the raw value that saving writes;
    // shown and value read these for the setting's row.
    std::string shown(int no) const { return page_->sstSetting()->text(3, rowOf(no)); }
    std::string value(int no) const { return page_->sstSetting()->text(4, rowOf(no)); }
    // Reads the saved value straight from tblSetting, so tests can tell what the grid holds apart
    // from what has been written.
    static std::string stored(int no) {
        return textOf("SELECT fldValue FROM tblSetting WHERE fldNo = " + std::to_string(no));
    }
    std::string tenKey() const { return page_->txtTenKey()->text().toStdString(); }
    // インポート chosen with the mouse from the page's ﾌｧｲﾙ menu.
    void importByHand() {
        // The page must be shown and exposed before clicking, because the clicks go to the
        // on-screen geometry of the menu bar and the menu.
        page_->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(page_, 60000));
        QMenuBar* bar = page_->findChild<QMenuBar*>();
        ASSERT_NE(bar, nullptr);
        // The first menu bar action is taken as the file menu. Clicking its centre opens the menu,
        // which is waited for before its item is looked up by its text.
        QAction* fileMenu = bar->actions().front();
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(fileMenu).center());
        QMenu* menu = fileMenu->menu();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(menu, 60000));
        const auto actions = menu->actions();
        const auto import = std::find_if(actions.begin(), actions.end(), [](QAction* a) { return a->text() == "インポート"; });
        ASSERT_NE(import, actions.end());
        QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(*import).center());
    }

    // Null until open() runs.
    frmSetting* page_ = nullptr;
};

TEST_F(Settings, BuildsTheGridFromTheTemplateWithOptionRowsHidden) {
    // Setting 19 is removed, and a setting 40 the template lacks is added, before the page opens.
    // Opening must restore the first and leave the second alone.
    exec("DELETE FROM tblSetting WHERE fldNo = 19");
    exec("INSERT INTO tblSetting (fldType, fldOrder, fldNo, fldItem, fldValue, fldAddress) VALUES (1, 99, 40, 'x', '7', '30')");
    frmSetting& page = open();
    auto& grid = *page.sstSetting();
    // Fourteen rows: the template's settings, including option rows that are listed but hidden.
    EXPECT_EQ(grid.maxRows(), 14);
    EXPECT_EQ(grid.text(1, 1), "1");
    EXPECT_EQ(grid.text(2, 1), "呼出回数");
    EXPECT_EQ(grid.text(3, 1), "５回");
    // Row 1's first cell gets the colour the test expects. Row 1 starts a group with a top border,
    // which row 2 lacks, and setting 1's row starts another.
    EXPECT_EQ(grid.backColor(1, 1), 0xC0FFFF);
    EXPECT_TRUE(grid.rowTopBorder(1));
    EXPECT_FALSE(grid.rowTopBorder(2));
    EXPECT_TRUE(grid.rowTopBorder(rowOf(1)));  // first second-level row
    EXPECT_TRUE(grid.rowHidden(rowOf(23)));
    EXPECT_TRUE(grid.colHidden(5));
    EXPECT_EQ(page.caption(), "機能設定");
    EXPECT_EQ(page.lblSettingNo()->text().toStdString(), "1");
    // Row 1 is selected, and frame 0, the ten-key pad, is the frame shown.
    EXPECT_EQ(page.visibleFrame(), 0);
    // The missing setting came back from the template; the foreign one stays unshown.
    EXPECT_EQ(stored(19), "1");
    EXPECT_EQ(stored(40), "7");
    EXPECT_EQ(rowOf(40), 0);
    // Restoring a missing setting on open does not count as a change to the document.
    EXPECT_EQ(gfChanged, vbFalse);
}

// Clicks a grid cell as a hand would.
void clickCell(forms::Grid& grid, int col, int row) {
    // Grid rows and columns are 1-based and the model's are 0-based, hence the minus ones. The
    // cell centre must lie inside the viewport, or the click would land on some other widget, so a
    // row scrolled out of view fails here with its row number.
    QTableWidget* table = grid.table();
    const QRect cell = table->visualRect(table->model()->index(row - 1, col - 1));
    ASSERT_TRUE(table->viewport()->rect().contains(cell.center())) << "row " << row;
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, cell.center());
}

TEST_F(Settings, EveryTemplateSettingIsListedAndEditedByHand) {
    frmSetting& page = open();
    // Checking the option box raises a message that must be expected first. Once it is answered,
    // the option rows become visible and take part in the loop below.
    dialogs_.expect("オプション機能");
    QTest::mouseClick(page.chkOption(), Qt::LeftButton);
    ASSERT_TRUE(page.optionsShown());
    // Every template row is listed, with its label and the words of its default.
    dao::Database master = dao::Database::open(file("Master.dat"));
    // Template rows taken in fldOrder must match grid rows 1, 2, 3 and so on in turn, so ++rows is
    // the expected row of each number, and the final count must equal maxRows.
    auto rs = master.openRecordset("SELECT fldNo, fldItem, fldValue FROM tblSetting ORDER BY fldOrder");
    int rows = 0;
    for (; !rs.eof(); rs.moveNext()) {
        const int no = rs["fldNo"].toInt();
        SCOPED_TRACE(no);
        ASSERT_EQ(rowOf(no), ++rows);
        EXPECT_FALSE(page.sstSetting()->rowHidden(rows));
        EXPECT_EQ(page.sstSetting()->text(2, rows), rs["fldItem"].toText());
        // The words shown must be what gfnsSettingToStr gives for the template default, and never
        // empty.
        EXPECT_EQ(shown(no), gfnsSettingToStr(no, rs["fldValue"].toText()));
        EXPECT_FALSE(shown(no).empty());
    }
    EXPECT_EQ(page.sstSetting()->maxRows(), rows);

    // Each setting edited in its frame: the buttons clicked and the words that follow.
    struct Edit {
        // Each edit gives the setting, the frame its row must show (0 the ten-key pad, 1 the mode
        // buttons, 2 the count buttons, 3 the message list), the widgets clicked, the raw value
        // expected and the words shown for that value.
        int no;
        int frame;
        std::vector<QWidget*> clicks;
        const char* value;
        const char* words;
    };
    auto* messages = page.sstMessage();
    // Every frame is covered. Setting 1 takes four digits as a code, 2 and 7 take counts with
    // units, and the optTimes and optMode rows pick one button. Setting 3 has no buttons and gets
    // its value from the message list.
    const std::vector<Edit> edits = {
        {1, 0, {page.cmdTenKey(1), page.cmdTenKey(2), page.cmdTenKey(3), page.cmdTenKey(4)}, "1234", "１２３４"},
        {2, 0, {page.cmdTenKey(1), page.cmdTenKey(2)}, "12", "１２回"},
        {7, 0, {page.cmdTenKey(4), page.cmdTenKey(5)}, "45", "４５分"},
        {4, 2, {page.optTimes(7)}, "7", "７回"},
        {5, 2, {page.optTimes(0)}, "0", "０秒"},
        {6, 2, {page.optTimes(4)}, "4", "４秒"},
        {17, 1, {page.optMode(0)}, "0", "しない"},
        {18, 1, {page.optMode(0)}, "0", "無視"},
        {19, 1, {page.optMode(2)}, "2", "９０秒後"},
        {20, 1, {page.optMode(2)}, "2", "３５０ｍ秒"},
        {21, 1, {page.optMode(3)}, "3", "３００ｍ秒"},
        {22, 1, {page.optMode(1)}, "1", "５００Ｈｚ"},
        {23, 1, {page.optMode(1)}, "1", "有効"},
        {3, 3, {}, "4", "４"},
    };
    for (const Edit& e : edits) {
        SCOPED_TRACE(e.no);
        clickCell(*page.sstSetting(), 2, rowOf(e.no));
        ASSERT_EQ(page.lblSettingNo()->text().toStdString(), std::to_string(rowOf(e.no)));
        ASSERT_EQ(page.visibleFrame(), e.frame);
        EXPECT_FALSE(page.lblHint()->text().isEmpty());
        // Clicks land 8 pixels in from the left edge at mid height, where a radio button's
        // indicator sits, so a button is picked as a hand would pick it.
        for (QWidget* w : e.clicks) QTest::mouseClick(w, Qt::LeftButton, {}, QPoint(8, w->height() / 2));
        // Frame 3 is set through the message grid instead; its row 4 gives the value 4.
        if (e.frame == 3) clickCell(*messages, 2, 4);
        EXPECT_EQ(value(e.no), e.value);
        EXPECT_EQ(shown(e.no), e.words);
    }
    // The trailing period in the caption marks unsaved changes.
    EXPECT_EQ(page.caption(), "機能設定.");
    page.msbSaveData();
    // Each edited value reaches tblSetting as its raw value, not as its words.
    for (const Edit& e : edits) EXPECT_EQ(stored(e.no), e.value) << e.no;
}

TEST_F(Settings, DigitCodeIsTypedOnTheTenKeyPad) {
    frmSetting& page = open();
    select(1);
    // An empty code is shown as four dashes.
    EXPECT_EQ(tenKey(), "----");
    press(5);
    // The first digit fills the code out to four places with zeros, and the selection then starts
    // at index 1. The next digit therefore replaces the second zero, so 3 gives 5300.
    EXPECT_EQ(tenKey(), "5000");
    EXPECT_EQ(page.txtTenKey()->cursorPosition() - page.txtTenKey()->selectedText().size(), 1);
    press(3);
    EXPECT_EQ(tenKey(), "5300");
    for (int d : {1, 2, 3, 4, 5, 6}) press(d);
    // Past four places the code grows by appending, up to eight digits. A ninth press is refused
    // with one beep and the text stays as it was.
    EXPECT_EQ(tenKey(), "53123456");
    press(7);
    EXPECT_EQ(tenKey(), "53123456");
    EXPECT_EQ(forms::beepCount(), 1);
    // The grid shows the code in full-width digits, and the caption marks the page changed.
    EXPECT_EQ(shown(1), "５３１２３４５６");
    EXPECT_EQ(page.caption(), "機能設定.");
    press(10);
    // Key 10 clears the code back to dashes, shown as full-width dashes in the grid.
    EXPECT_EQ(tenKey(), "----");
    EXPECT_EQ(shown(1), "－－－－");
}

TEST_F(Settings, TypedNumbersAreHeldToTheirRange) {
    frmSetting& page = open();
    select(7);
    // Setting 7 accepts 1 to 99. Each setText is checked as it arrives: 0 is raised to 1, 120 is
    // lowered to 99, and each refused text beeps.
    page.txtTenKey()->setText("");
    page.txtTenKey()->setText("0");
    EXPECT_EQ(tenKey(), "1");
    page.txtTenKey()->setText("120");
    EXPECT_EQ(tenKey(), "99");
    EXPECT_EQ(forms::beepCount(), 3);  // the empty text, 0 and 120
    EXPECT_EQ(shown(7), "９９分");
    // After two digits the whole text is selected, so the next digit starts over.
    page.txtTenKey()->setText("");
    page.txtTenKey()->setText("4");
    press(2);
    EXPECT_EQ(tenKey(), "42");
    EXPECT_EQ(page.txtTenKey()->selectedText().toStdString(), "42");
    // Clearing a ranged number gives its lowest value, 1, not an empty text.
    press(10);
    EXPECT_EQ(tenKey(), "1");
}

TEST_F(Settings, ChoiceFramesShowOnlyTheirValues) {
    frmSetting& page = open();
    // Setting 5 uses the count buttons of frame 2: button 5 is enabled and button 6 is not. Key
    // '7' names a disabled button, so the value stays 1; key '3' picks button 3, and the words
    // follow.
    select(5);
    EXPECT_EQ(page.visibleFrame(), 2);
    EXPECT_FALSE(page.optTimes(0)->isHidden());
    EXPECT_TRUE(page.optTimes(5)->isEnabled());
    EXPECT_FALSE(page.optTimes(6)->isEnabled());
    int seven = '7';
    page.optTimes_KeyPress(seven);
    EXPECT_EQ(value(5), "1");
    int three = '3';
    page.optTimes_KeyPress(three);
    EXPECT_EQ(value(5), "3");
    EXPECT_EQ(shown(5), "３秒");
    // The same buttons serve several settings and are set up per row: setting 4 hides button 0.
    select(4);
    EXPECT_TRUE(page.optTimes(0)->isHidden());
    select(17);
    // Setting 17 uses the mode frame with two choices only. Buttons 2 and 3 are hidden, and
    // picking button 0 shows its label as the words.
    EXPECT_EQ(page.visibleFrame(), 1);
    EXPECT_EQ(page.optMode(0)->text().toStdString(), "しない");
    EXPECT_EQ(page.optMode(1)->text().toStdString(), "する");
    EXPECT_TRUE(page.optMode(2)->isHidden());
    EXPECT_TRUE(page.optMode(3)->isHidden());
    page.optMode(0)->setValue(true);
    EXPECT_EQ(shown(17), "しない");
}

TEST_F(Settings, SelectingARowNeverMarksThePageChanged) {
    // A two-digit code is stored, shorter than the four places the pad shows.
    exec("UPDATE tblSetting SET fldValue = '12' WHERE fldNo = 1");  // too short a code
    frmSetting& page = open();
    // Selecting rows runs each frame's loading code, which sets buttons and texts. None of that
    // may mark the page changed, so the caption gets no period.
    for (int no : {2, 4, 5, 6, 17, 18, 19, 20, 21, 22, 1}) select(no);
    EXPECT_EQ(page.caption(), "機能設定");
    // The grid pads the short code to 1200 for display. Nothing counts as changed, so saving
    // writes nothing and the stored 12 survives.
    EXPECT_EQ(value(1), "1200");  // corrected in the grid only
    page.msbSaveData();
    EXPECT_EQ(stored(1), "12");
    EXPECT_EQ(gfChanged, vbFalse);
}

TEST_F(Settings, AStoredChoiceNoButtonOffersIsKeptUntilOneIsPicked) {
    struct Case {
        int no;
        const char* value;
    };
    // Each value is one that no button of its row offers, for example 12 for setting 5, beyond its
    // ten count buttons, and -1 for setting 6.
    const Case cases[] = {{5, "12"}, {4, "0"}, {6, "-1"}, {17, "2"}, {21, "7"}};
    for (const Case& c : cases) exec("UPDATE tblSetting SET fldValue = '" + std::string(c.value) + "' WHERE fldNo = " + std::to_string(c.no));
    frmSetting& page = open();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.no);
        select(c.no);
        // No count or mode button is checked, the words are empty, and the raw value is kept as
        // stored.
        for (int i = 0; i < 10; ++i) EXPECT_FALSE(page.optTimes(i)->value()) << i;
        for (int i = 0; i < 4; ++i) EXPECT_FALSE(page.optMode(i)->value()) << i;
        EXPECT_EQ(shown(c.no), "");
        EXPECT_EQ(value(c.no), c.value);
    }
    // Another change saves every row; the odd values go back as they were.
    select(2);
    press(7);
    page.msbSaveData();
    for (const Case& c : cases) EXPECT_EQ(stored(c.no), c.value) << c.no;
    // Picking a button replaces the value.
    select(5);
    page.optTimes(2)->setValue(true);
    EXPECT_EQ(shown(5), "２秒");
    page.msbSaveData();
    EXPECT_EQ(stored(5), "2");
}

TEST_F(Settings, SavingWritesEveryRowOnlyAfterAChange) {
    frmSetting& page = open();
    // With nothing changed, storeEdits succeeds without writing, and the document stays unchanged.
    EXPECT_TRUE(page.storeEdits());
    EXPECT_EQ(gfChanged, vbFalse);
    select(18);
    page.optMode(0)->setValue(true);
    // After a change it writes, marks the document changed and drops the caption's period.
    EXPECT_TRUE(page.storeEdits());
    EXPECT_EQ(stored(18), "0");
    EXPECT_EQ(gfChanged, vbTrue);
    EXPECT_EQ(page.caption(), "機能設定");
}

TEST_F(Settings, EnterStepsDownToTheLastShownRow) {
    frmSetting& page = open();
    // With the options hidden, the last shown row is setting 22's, and Enter there leaves the
    // selection in place.
    const int last = rowOf(22);
    page.setSettingNo(std::to_string(last));
    int enter = 13;
    page.Form_KeyPress(enter);
    EXPECT_EQ(page.lblSettingNo()->text().toStdString(), std::to_string(last));
    // Checking the option box raises this message. Afterwards the option rows show, and Enter
    // moves on to the next row, whose frame is the message list.
    dialogs_.expect("オプション機能を使用するには");
    page.chkOption()->setValue(forms::vbChecked);
    EXPECT_FALSE(page.sstSetting()->rowHidden(rowOf(23)));
    enter = 13;
    page.Form_KeyPress(enter);
    EXPECT_EQ(page.lblSettingNo()->text().toStdString(), std::to_string(last + 1));
    EXPECT_EQ(page.visibleFrame(), 3);
    // Unchecking the box takes the selection back to row 1 and hides the options again.
    page.chkOption()->setValue(forms::vbUnchecked);
    EXPECT_EQ(page.lblSettingNo()->text().toStdString(), "1");
    EXPECT_FALSE(page.optionsShown());
}

TEST_F(Settings, ResetReturnsTheTemplateDefaults) {
    exec("UPDATE tblSetting SET fldValue = '9' WHERE fldNo = 2");
    frmSetting& page = open();
    // Answering No leaves the stored 9. Answering Yes writes the template's 5 to both the database
    // and the grid, and marks the document changed.
    dialogs_.expect("登録値を全て初期値にします。", forms::vbNo);
    page.cmdReset()->press();
    EXPECT_EQ(stored(2), "9");
    dialogs_.expect("登録値を全て初期値にします。", forms::vbYes);
    page.cmdReset()->press();
    EXPECT_EQ(stored(2), "5");
    EXPECT_EQ(value(2), "5");
    EXPECT_EQ(gfChanged, vbTrue);
    EXPECT_EQ(page.caption(), "機能設定");
}

TEST_F(Settings, ImportReplacesTheSettingsOrLeavesThemWhole) {
    // Another document: a header, then a database whose settings lack number 19.
    const std::string other = file("other.kvp");
    {
        // Another document is made from the template, with setting 2 changed to 12 and setting 19
        // removed. The scope closes its database before its bytes are read below.
        createDocumentFromMaster(file("o.dat"));
        dao::Database o = dao::Database::open(file("o.dat"));
        o.execute("UPDATE tblSetting SET fldValue = '12' WHERE fldNo = 2");
        o.execute("DELETE FROM tblSetting WHERE fldNo = 19");
    }
    // Writes a header of kHeaderSize spaces with an eight-character code at the start, DATA after
    // it and 101 after that, then the body. The two bad files below differ from the good one in
    // code and body, and are refused with different codes.
    const auto write = [](const std::string& path, const std::string& code, const std::string& body) {
        std::string header(kHeaderSize, ' ');
        header.replace(0, 8, code);
        header.replace(8, 4, "DATA");
        header.replace(12, 3, "101");
        std::ofstream(path, std::ios::binary) << header << body;
    };
    std::ifstream in(file("o.dat"), std::ios::binary);
    // The good file carries the other document's whole database as its body.
    write(other, "KVM58SPC", std::string(std::istreambuf_iterator<char>(in), {}));
    write(file("card.crd"), "KV-M58S1", std::string(2000, 'x'));
    write(file("bad.kvp"), "KVM58SPX", std::string(2000, 'x'));

    frmSetting& page = open();
    // A file dialog cancelled with no path ends the import without a message.
    dialogs_.expect("インポートしますか？", forms::vbYes).expectFile(forms::FileDialogRequest::Open, std::nullopt);
    page.mnuFileRead_Click();
    // bad.kvp is refused with code 4, and card.crd, with its own code, with 101.
    dialogs_.expect("インポートしますか？", forms::vbYes)
        .expectFile(forms::FileDialogRequest::Open, file("bad.kvp"))
        .expect("ファイル形式を認識できませんでした。(4)");
    page.mnuFileRead_Click();
    dialogs_.expect("インポートしますか？", forms::vbYes)
        .expectFile(forms::FileDialogRequest::Open, file("card.crd"))
        .expect("ファイル形式を認識できませんでした。(101)");
    page.mnuFileRead_Click();
    // After the refusals nothing has changed. Setting 2 keeps the template's 5, the table still
    // has 14 rows, the page stays enabled and the document is unchanged.
    EXPECT_EQ(stored(2), "5");
    EXPECT_EQ(intOf("SELECT Count(*) FROM tblSetting"), 14);
    EXPECT_TRUE(page.isEnabled());
    EXPECT_EQ(gfChanged, vbFalse);
    dialogs_.expect("インポートしますか？", forms::vbYes).expectFile(forms::FileDialogRequest::Open, other);
    // The good import brings in 12 for setting 2, and the grid follows. Setting 19, missing from
    // the imported file, is filled from the template, and the temporary database used on the way
    // is removed.
    page.mnuFileRead_Click();
    EXPECT_EQ(stored(2), "12");
    EXPECT_EQ(value(2), "12");
    EXPECT_EQ(stored(19), "1");
    EXPECT_EQ(gfChanged, vbTrue);
    EXPECT_FALSE(std::filesystem::exists(file("TempDB.dat")));
    // Every queued dialog was consumed, so each expected message was shown.
    EXPECT_EQ(dialogs_.pending(), 0u);
}

// A file the open step refuses, the import refuses alike, with the open's code, and reads
// no further than a document can be: the settings stay as they were and the page goes on.
TEST_F(Settings, ImportRefusesWhatOpeningADocumentRefuses) {
    // Each case makes a file at the path and expects the import to fail with the given code.
    struct Case {
        const char* name;
        std::function<void(const std::string&)> make;
        int code;
    };
    // The statements are copied into the closure, so it can outlive this vector.
    const auto document = [](std::vector<std::string> sql) {
        return [sql](const std::string& path) { test_support::writeDocument(path, sql); };
    };
    const Case cases[] = {
        {"fifo.kvp", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0644), 0); }, 1},
        // Sparse: larger than any document, though it takes no room.
        {"larger-than-a-document.kvp",
         [](const std::string& path) {
             test_support::writeDocument(path);
             // resize_file sets the size to kHeaderSize plus core::kLargestDocumentBytes plus one
             // byte, the smallest size over the limit.
             std::filesystem::resize_file(path, kHeaderSize + core::kLargestDocumentBytes + 1);
         },
         107},
        {"settings-that-act.kvp",
         document({"CREATE TRIGGER wipe AFTER INSERT ON tblSetting BEGIN DELETE FROM tblMessage; END"}), 107},
        {"names-of-a-nul-and-a-megabyte.kvp",
         document({"UPDATE tblMessage SET fldComment = 'A' || char(0) || printf('%.*c', 1000000, 'x')"}), 107},
    };
    frmSetting& page = open();
    // One page handles all cases in turn. After each refusal the settings, row count, page state
    // and document flag must be as before, and no temporary database may be left, so no case
    // leaves anything behind for the next.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.make(file(c.name));
        dialogs_.expect("インポートしますか？", forms::vbYes)
            .expectFile(forms::FileDialogRequest::Open, file(c.name))
            .expect("ファイル形式を認識できませんでした。(" + std::to_string(c.code) + ")");
        // Import is reached through the menu rather than by calling its handler, so the whole path
        // a user takes is covered.
        importByHand();
        EXPECT_EQ(dialogs_.pending(), 0u);
        EXPECT_EQ(stored(2), "5");
        EXPECT_EQ(intOf("SELECT Count(*) FROM tblSetting"), 14);
        EXPECT_TRUE(page.isEnabled());
        EXPECT_EQ(gfChanged, vbFalse);
        EXPECT_FALSE(std::filesystem::exists(file("TempDB.dat")));
    }
}

TEST_F(Settings, PrintsAtLevelTwoUntilTheOptionsAreHidden) {
    std::vector<int> levels;
    // The hook stands in for printing: it checks that the mode passed is 6 and records each level.
    patterns::setPrintEntry([&](int mode, int level) {
        EXPECT_EQ(mode, 6);
        levels.push_back(level);
    });
    frmSetting& page = open();
    // Printed once with the options as they are on opening, and once more after the option box is
    // checked and unchecked; the levels recorded are 2, then 1.
    page.mnuPrintPrint_Click();
    dialogs_.expect("オプション機能");
    page.chkOption()->setValue(forms::vbChecked);
    page.chkOption()->setValue(forms::vbUnchecked);
    page.mnuPrintPrint_Click();
    EXPECT_EQ(levels, (std::vector<int>{2, 1}));
}

}  // namespace
