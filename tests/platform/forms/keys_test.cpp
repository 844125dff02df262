// The keyboard alone: Tab leaves a grid for the window's next control, Enter presses the
// focused button unless the window keeps Enter for itself, and the context-menu key is a
// right click on the grid's current cell.
#include <gtest/gtest.h>

#include <QApplication>
#include <QInputMethodEvent>
#include <QKeySequence>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QVBoxLayout>

#include "forms/controls.h"
#include "forms/grid.h"
#include "forms/services.h"

using namespace forms;

namespace {

// A window as the pages are: a text box, a grid and two buttons in the tab order.
struct Window {
    QWidget window;
    TextBox* text = new TextBox(&window);
    Grid* grid = new Grid(&window);
    CommandButton* next = new CommandButton("次へ", &window);
    QPushButton* plain = new QPushButton("戻る", &window);
    int nextClicks = 0, plainClicks = 0;
    Window() {
        auto* column = new QVBoxLayout(&window);
        for (QWidget* w : std::initializer_list<QWidget*>{text, grid, next, plain}) column->addWidget(w);
        grid->setMaxCols(3);
        grid->setMaxRows(4);
        QObject::connect(next, &CommandButton::click, [this] { ++nextClicks; });
        QObject::connect(plain, &QPushButton::clicked, [this] { ++plainClicks; });
        window.show();
        window.activateWindow();
        EXPECT_TRUE(QTest::qWaitForWindowActive(&window));
    }
    // A key as the keyboard sends it: to the widget that has the focus.
    static void key(Qt::Key k, Qt::KeyboardModifiers m = Qt::NoModifier) {
        QTest::keyClick(QApplication::focusWidget(), k, m);
    }
};

TEST(Keys, TabAndShiftTabLeaveAGridWhileTheArrowsMoveInsideIt) {
    Window w;
    w.grid->table()->setFocus();
    w.grid->setActiveCell(1, 1);
    Window::key(Qt::Key_Right);
    Window::key(Qt::Key_Down);
    EXPECT_EQ(QApplication::focusWidget(), w.grid->table());
    EXPECT_EQ(w.grid->activeCol(), 2);
    EXPECT_EQ(w.grid->activeRow(), 2);
    Window::key(Qt::Key_End);
    EXPECT_EQ(QApplication::focusWidget(), w.grid->table());

    Window::key(Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget(), w.next);
    Window::key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.grid->table());
    Window::key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(QApplication::focusWidget(), w.text);
}

TEST(Keys, EnterPressesTheFocusedButtonButNotThroughAWindowThatKeepsEnter) {
    Window w;
    for (Qt::Key enter : {Qt::Key_Return, Qt::Key_Enter}) {
        w.next->setFocus();
        Window::key(enter);
        w.plain->setFocus();
        Window::key(enter);
    }
    EXPECT_EQ(w.nextClicks, 2);
    EXPECT_EQ(w.plainClicks, 2);

    // Enter in a text box presses nothing; nor does an input method that commits its
    // composition, which sends no key at all.
    w.text->setFocus();
    Window::key(Qt::Key_Return);
    QInputMethodEvent preedit("とうきょう", {});
    QApplication::sendEvent(w.text, &preedit);
    QInputMethodEvent commit;
    commit.setCommitString("東京");
    QApplication::sendEvent(w.text, &commit);
    EXPECT_EQ(w.text->text().toStdString(), "東京");
    // Space still presses, as it always did.
    w.plain->setFocus();
    Window::key(Qt::Key_Space);
    EXPECT_EQ(w.nextClicks, 2);
    EXPECT_EQ(w.plainClicks, 3);

    // A window whose key preview takes Enter moves the focus instead.
    KeyPreview preview(&w.window);
    preview.keyPress = [&](int& k) {
        if (k != 13) return;
        k = 0;
        w.plain->setFocus();
    };
    w.next->setFocus();
    Window::key(Qt::Key_Return);
    EXPECT_EQ(w.nextClicks, 2);
    EXPECT_EQ(QApplication::focusWidget(), w.plain);
}

TEST(Keys, TheContextMenuKeyIsARightClickOnTheCurrentCell) {
    Window w;
    std::vector<std::tuple<char, int, QPoint>> seen;
    const auto cellOf = [&](double x, double y) {
        const QPoint px(static_cast<int>(x) / twipsPerPixelX(), static_cast<int>(y) / twipsPerPixelY());
        const QModelIndex at = w.grid->table()->indexAt(w.grid->table()->viewport()->mapFrom(w.grid, px));
        return QPoint(at.column() + 1, at.row() + 1);
    };
    QObject::connect(w.grid, &Grid::mouseDown, [&](int b, int, double x, double y) { seen.emplace_back('d', b, cellOf(x, y)); });
    QObject::connect(w.grid, &Grid::mouseUp, [&](int b, int, double x, double y) { seen.emplace_back('u', b, cellOf(x, y)); });
    w.grid->table()->setFocus();
    w.grid->setActiveCell(3, 2);
    Window::key(Qt::Key_Menu);
    Window::key(Qt::Key_F10, Qt::ShiftModifier);
    ASSERT_EQ(seen.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(std::get<0>(seen[i]), i % 2 ? 'u' : 'd');
        EXPECT_EQ(std::get<1>(seen[i]), vbRightButton);
        EXPECT_EQ(std::get<2>(seen[i]), QPoint(3, 2));
    }
    // Without a cursor there is no cell to click.
    w.grid->clearSelection();
    Window::key(Qt::Key_Menu);
    EXPECT_EQ(seen.size(), 4u);
}

// A window whose click chooses a row learns of the rows the keys move to, and of F2 on
// the cell with the cursor; a click or the program's own move of the cursor is no key.
TEST(Keys, TheKeysThatMoveTheCursorAndF2AreReportedWithTheirCell) {
    Window w;
    std::vector<std::pair<char, QPoint>> seen;
    QObject::connect(w.grid, &Grid::keyMove, [&](int c, int r) { seen.emplace_back('m', QPoint(c, r)); });
    QObject::connect(w.grid, &Grid::editKey, [&](int c, int r) { seen.emplace_back('e', QPoint(c, r)); });
    QTableWidget* t = w.grid->table();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, t->visualRect(t->model()->index(0, 1)).center());
    w.grid->setActiveCell(2, 2);
    EXPECT_TRUE(seen.empty()) << "a click or the program moved the cursor";

    struct Case {
        Qt::Key key;
        char reported;  // 'm' a move, 'e' F2, 0 nothing
        QPoint cell;    // the cell reported, or where the cursor stays
    };
    const Case cases[] = {
        {Qt::Key_Down, 'm', {2, 3}}, {Qt::Key_Right, 'm', {3, 3}}, {Qt::Key_Right, 0, {3, 3}},  // the last column
        {Qt::Key_F2, 'e', {3, 3}},   {Qt::Key_Home, 'm', {1, 3}},  {Qt::Key_PageDown, 'm', {1, 4}},
        {Qt::Key_Up, 'm', {1, 3}},   {Qt::Key_Space, 0, {1, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QKeySequence(c.key).toString().toStdString());
        seen.clear();
        Window::key(c.key);
        EXPECT_EQ(QPoint(w.grid->activeCol(), w.grid->activeRow()), c.cell);
        if (!c.reported) {
            EXPECT_TRUE(seen.empty());
        } else {
            ASSERT_EQ(seen.size(), 1u);
            EXPECT_EQ(seen[0], std::make_pair(c.reported, c.cell));
        }
    }
    // Without a cursor F2 has no cell to act on.
    w.grid->clearSelection();
    seen.clear();
    Window::key(Qt::Key_F2);
    EXPECT_TRUE(seen.empty());
}

}  // namespace
