/*
 * Tests forms::Grid, a grid over a QTableWidget, through its cell calls, through real mouse events
 * and through screen grabs. Cells are named column first and counted from 1, and row 0 and column
 * 0 are the headings, which live in the table's header views and not in its model. So cell (c, r)
 * is model index (r - 1, c - 1), and heading column c is header section c - 1. Sizes are set and
 * reported in twips and checked against pixel geometry through twipsPerPixelY.
 */
#include <gtest/gtest.h>

#include <QHeaderView>
#include <QImage>
#include <QPointF>
#include <QPointer>
#include <QTest>
#include <QTableWidget>
#include <algorithm>
#include <cmath>
#include <vector>

#include "forms/grid.h"
#include "forms/services.h"
#include "mouse.h"
#include "contrast_ratio.h"

using namespace forms;

namespace {
// Fixture holds a shown grid of the given size, so geometry, clicks and grabs act on real widgets.
struct Fixture {
    Grid grid;
    Fixture(int cols, int rows) {
        grid.setMaxCols(cols);
        grid.setMaxRows(rows);
        grid.resize(400, 300);
        grid.show();
    }
    // centre turns a 1-based (column, row) cell into the viewport point at the middle of its model
    // cell.
    QPoint centre(int col, int row) const {
        return grid.table()->visualRect(grid.table()->model()->index(row - 1, col - 1)).center();
    }
};
}  // namespace

TEST(Grid, CellsAndHeadingsTakeTextAndColours) {
    Fixture f(3, 5);
    // Column 2's heading text is stored in horizontal header section 1, as the check below shows.
    f.grid.setText(2, 0, "スケジュール名");
    f.grid.setText(2, 3, "朝");
    f.grid.setBackColor(1, 3, 0xC0FFC0);
    f.grid.setForeColor(1, 3, 255);
    EXPECT_EQ(f.grid.text(2, 0), "スケジュール名");
    EXPECT_EQ(f.grid.table()->horizontalHeaderItem(1)->text().toStdString(), "スケジュール名");
    EXPECT_EQ(f.grid.text(2, 3), "朝");
    EXPECT_EQ(f.grid.text(3, 3), "");
    EXPECT_EQ(f.grid.backColor(1, 3), 0xC0FFC0);
    EXPECT_EQ(f.grid.foreColor(1, 3), 255);
    EXPECT_EQ(f.grid.backColor(2, 2), vbWhite);  // untouched cells are white on black
    EXPECT_EQ(f.grid.text(9, 9), "");            // outside the grid: nothing, no crash
    // Writing outside the grid must not crash either.
    f.grid.setText(9, 9, "x");
}

TEST(Grid, BlocksAreColouredAndClearedAtOnce) {
    Fixture f(3, 4);
    for (int r = 1; r <= 4; ++r)
        for (int c = 1; c <= 3; ++c) f.grid.setText(c, r, "t");
    // kAll in every position colours the whole grid.
    f.grid.setBlockBackColor(Grid::kAll, Grid::kAll, Grid::kAll, Grid::kAll, 0xE2E2E2);
    f.grid.clearText(2, 1, Grid::kAll, Grid::kAll);  // columns 2 onwards, every row
    for (int r = 1; r <= 4; ++r) {
        EXPECT_EQ(f.grid.text(1, r), "t");
        EXPECT_EQ(f.grid.text(2, r), "");
        EXPECT_EQ(f.grid.text(3, r), "");
        for (int c = 1; c <= 3; ++c) EXPECT_EQ(f.grid.backColor(c, r), 0xE2E2E2);
    }
    // The block covers columns 1 to 2 and rows 2 to 3, so (2, 3) turns white while (3, 3) keeps
    // the grey.
    f.grid.setBlockBackColor(1, 2, 2, 3, vbWhite);
    EXPECT_EQ(f.grid.backColor(2, 3), vbWhite);
    EXPECT_EQ(f.grid.backColor(3, 3), 0xE2E2E2);
    // "From column 2 to the last" on a grid of one column touches nothing.
    f.grid.setMaxCols(1);
    f.grid.clearText(2, 1, Grid::kAll, Grid::kAll);
    EXPECT_EQ(f.grid.text(1, 1), "t");
}

TEST(Grid, HiddenRowsAndColumnsWidthsAndHeights) {
    Fixture f(3, 6);
    f.grid.setRowHidden(2, true);
    // Column 0, the heading column, can be hidden like any other column.
    f.grid.setColHidden(0, true);
    f.grid.setColHidden(3, true);
    EXPECT_TRUE(f.grid.rowHidden(2));
    EXPECT_TRUE(f.grid.colHidden(0));
    EXPECT_TRUE(f.grid.colHidden(3));
    EXPECT_FALSE(f.grid.rowHidden(1));
    f.grid.setColWidth(2, 20);
    // The width read back is allowed half a unit of rounding.
    EXPECT_NEAR(f.grid.colWidth(2), 20, 0.5);
    f.grid.setColWidth(1, 4);
    // A smaller set width gives a narrower cell rectangle.
    EXPECT_LT(f.grid.cellRect(1, 1).width(), f.grid.cellRect(2, 1).width());
    f.grid.setRowHeight(1, 255);
    EXPECT_EQ(f.grid.rowHeight(1), 255);
    // Row 0 sets the height of the heading row.
    f.grid.setRowHeight(0, 300);
    EXPECT_EQ(f.grid.rowHeight(0), 300);
    // A hidden row takes no room: the row below starts where it would have.
    // One grid line (a pixel) lies between rows.
    EXPECT_EQ(f.grid.cellRect(1, 3).top(), f.grid.cellRect(1, 1).top() + f.grid.cellRect(1, 1).height() + twipsPerPixelY());
}

TEST(Grid, FitsItsHeightToRowsAndGivesCellRectanglesInTwips) {
    Fixture f(2, 10);
    for (int r = 1; r <= 10; ++r) f.grid.setRowHeight(r, 255);
    f.grid.setRowHeight(0, 270);
    // fitToRows(10) sizes the grid for the heading and ten rows: 270 + 10 × 255 = 2820 twips, plus
    // the frame.
    f.grid.fitToRows(10);
    // The frame is frameWidth pixels on both the top and the bottom, turned into twips.
    const int frame = 2 * f.grid.table()->frameWidth() * twipsPerPixelY();
    EXPECT_EQ(f.grid.height() * twipsPerPixelY(), 270 + 10 * 255 + frame);
    const QRect head = f.grid.cellRect(1, 0), first = f.grid.cellRect(1, 1), second = f.grid.cellRect(1, 2);
    EXPECT_EQ(head.height(), 270);
    EXPECT_EQ(first.top(), head.top() + 270);
    // Row tops step by exactly the set height, 255 twips.
    EXPECT_EQ(second.top() - first.top(), 255);
}

TEST(Grid, RedrawAndRefillGuardRestoreOnEveryExit) {
    Fixture f(2, 2);
    try {
        // GridRefill hides the grid and turns redraw off while it lives; its destructor restores
        // both, even when the scope is left by an exception.
        GridRefill refill(f.grid);
        EXPECT_TRUE(f.grid.isHidden());
        EXPECT_FALSE(f.grid.redraw());
        throw std::runtime_error("mid-fill");
    } catch (const std::runtime_error&) {
    }
    EXPECT_FALSE(f.grid.isHidden());
    EXPECT_TRUE(f.grid.redraw());
}

TEST(Grid, SingleSelectShowsTheChosenRowAndReadOnlyShowsNone) {
    Fixture f(3, 5);
    f.grid.setOperationMode(Grid::OperationMode::SingleSelect);
    // In single-select mode the active row becomes the selection, reported as a block whose
    // columns are kAll.
    f.grid.setActiveCell(1, 3);
    EXPECT_EQ(f.grid.activeRow(), 3);
    ASSERT_TRUE(f.grid.selection());
    EXPECT_EQ(*f.grid.selection(), (Grid::Block{Grid::kAll, 3, Grid::kAll, 3}));
    f.grid.setOperationMode(Grid::OperationMode::ReadOnly);
    EXPECT_FALSE(f.grid.selection());
    // Read-only mode drops the selection, and a click still moves the active row without making a
    // new selection.
    test::click(f.grid.table()->viewport(), f.centre(2, 4));
    EXPECT_FALSE(f.grid.selection());
    EXPECT_EQ(f.grid.activeRow(), 4);  // the current row still moves
    f.grid.clearSelection();
    // clearSelection also resets the active row to 0.
    EXPECT_EQ(f.grid.activeRow(), 0);
}

TEST(Grid, BlockSelectionReportsWholeRowsAndColumns) {
    Fixture f(7, 12);
    // A Block runs first column, first row, last column, last row; kAll in both row positions
    // marks whole columns.
    f.grid.setSelection({2, 3, 4, 6});
    EXPECT_EQ(*f.grid.selection(), (Grid::Block{2, 3, 4, 6}));
    f.grid.setSelection({5, Grid::kAll, 5, Grid::kAll});
    EXPECT_EQ(*f.grid.selection(), (Grid::Block{5, Grid::kAll, 5, Grid::kAll}));
    // A click on a column heading selects the whole column and reports a heading click.
    std::vector<std::pair<int, int>> clicks;
    QObject::connect(&f.grid, &Grid::click, [&](int c, int r) { clicks.emplace_back(c, r); });
    auto* header = f.grid.table()->horizontalHeader();
    // Qt section 2 is grid column 3, and the click lands in the middle of that section.
    const int x = header->sectionViewportPosition(2) + header->sectionSize(2) / 2;
    test::click(header->viewport(), QPoint(x, header->height() / 2));
    ASSERT_TRUE(f.grid.selection());
    EXPECT_EQ(*f.grid.selection(), (Grid::Block{3, Grid::kAll, 3, Grid::kAll}));
    ASSERT_EQ(clicks.size(), 1u);
    // A heading click reports row 0.
    EXPECT_EQ(clicks[0], std::make_pair(3, 0));
    // Without the column option the heading click still reports but selects nothing.
    f.grid.clearSelection();
    // kSelectBlocks alone leaves out whole-column selection, so the next heading click selects
    // nothing but still emits click.
    f.grid.setSelectBlockOptions(Grid::kSelectBlocks);
    test::click(header->viewport(), QPoint(x, header->height() / 2));
    EXPECT_FALSE(f.grid.selection());
    EXPECT_EQ(clicks.size(), 2u);
}

TEST(Grid, MouseEventsCarryButtonShiftAndTwipsThenClick) {
    Fixture f(3, 5);
    std::vector<std::string> events;
    std::vector<QPointF> downs;
    QObject::connect(&f.grid, &Grid::mouseDown, [&](int b, int s, double x, double y) {
        events.push_back("down " + std::to_string(b) + " " + std::to_string(s));
        downs.emplace_back(x, y);
    });
    QObject::connect(&f.grid, &Grid::click, [&](int c, int r) { events.push_back("click " + std::to_string(c) + "," + std::to_string(r)); });
    QObject::connect(&f.grid, &Grid::dblClick, [&](int c, int r) { events.push_back("dbl " + std::to_string(c) + "," + std::to_string(r)); });
    QObject::connect(&f.grid, &Grid::mouseUp, [&](int b, int s, double, double) {
        events.push_back("up " + std::to_string(b) + " " + std::to_string(s));
    });
    // The left button arrives as 1 and Shift with Ctrl as 3, and click comes between mouseDown and
    // mouseUp.
    test::click(f.grid.table()->viewport(), f.centre(2, 2), Qt::LeftButton, Qt::ShiftModifier | Qt::ControlModifier);
    EXPECT_EQ(events, (std::vector<std::string>{"down 1 3", "click 2,2", "up 1 3"}));
    ASSERT_EQ(downs.size(), 1u);
    // mouseDown's coordinates are in twips, so they fall inside the cell's twip rectangle.
    EXPECT_TRUE(f.grid.cellRect(2, 2).contains(downs[0].toPoint()));
    events.clear();
    // A double click: press, release, the double click in place of a second press, release.
    test::click(f.grid.table()->viewport(), f.centre(3, 4));
    // The second press is sent as a double-click event, which yields dblClick instead of another
    // mouseDown and click.
    test::mouse(f.grid.table()->viewport(), QEvent::MouseButtonDblClick, f.centre(3, 4));
    test::mouse(f.grid.table()->viewport(), QEvent::MouseButtonRelease, f.centre(3, 4));
    EXPECT_EQ(events, (std::vector<std::string>{"down 1 0", "click 3,4", "up 1 0", "dbl 3,4", "up 1 0"}));
}

TEST(Grid, TopBordersAndTheGridTip) {
    Fixture f(2, 3);
    f.grid.setRowTopBorder(2, true);
    EXPECT_TRUE(f.grid.rowTopBorder(2));
    EXPECT_FALSE(f.grid.rowTopBorder(1));
    const QImage shot = f.grid.table()->viewport()->grab().toImage();
    const QRect row2 = f.grid.table()->visualRect(f.grid.table()->model()->index(1, 0));
    // The top border is black on the row's first pixel line only; three pixels lower the cell's
    // own colour shows.
    EXPECT_EQ(shot.pixelColor(row2.center().x(), row2.top()), QColor(Qt::black));
    EXPECT_NE(shot.pixelColor(row2.center().x(), row2.top() + 3), QColor(Qt::black));
    f.grid.setRowTopBorder(2, false);
    EXPECT_FALSE(f.grid.rowTopBorder(2));
    f.grid.setTextTip("登録するスケジュールを選択してください。");
    EXPECT_EQ(f.grid.textTip(), "登録するスケジュールを選択してください。");
}

// A focused grid frames the cell with its cursor clearly: the frame reaches 3:1 against the
// cell on each side, on a white cell and on a coloured one.
TEST(Grid, TheFocusedCellHasAFrameThatStandsOut) {
    const auto contrast = test_support::contrastRatio;
    // White, light grey and a dark colour test the frame against light and dark cells.
    for (const Colour back : {vbWhite, rgb(0xE2, 0xE2, 0xE2), rgb(0x40, 0x40, 0x80)}) {
        SCOPED_TRACE(back);
        Fixture f(3, 3);
        f.grid.setBlockBackColor(Grid::kAll, Grid::kAll, Grid::kAll, Grid::kAll, back);
        f.grid.setActiveCell(2, 2);
        f.grid.activateWindow();
        f.grid.setFocus();
        // The frame is checked on a focused table, so the test waits up to ten seconds for the
        // table to take focus.
        ASSERT_TRUE(QTest::qWaitFor([&] { return f.grid.table()->hasFocus(); }, 10000));
        const QImage shot = f.grid.table()->viewport()->grab().toImage();
        const QRect cell = f.grid.table()->visualRect(f.grid.table()->model()->index(1, 1));
        const QColor inside = shot.pixelColor(cell.center());
        // The strongest pixel in the outer band of each side.
        const auto side = [&](auto at) {
            // A contrast ratio is never below 1, so best starts there; the strongest of the three
            // outermost pixels counts, since the frame may lie a pixel or two inside the edge.
            double best = 1;
            for (int d = 0; d < 3; ++d) best = std::max(best, contrast(shot.pixelColor(at(d)), inside));
            return best;
        };
        const QPoint c = cell.center();
        EXPECT_GE(side([&](int d) { return QPoint(c.x(), cell.top() + d); }), 3.0);
        EXPECT_GE(side([&](int d) { return QPoint(c.x(), cell.bottom() - d); }), 3.0);
        EXPECT_GE(side([&](int d) { return QPoint(cell.left() + d, c.y()); }), 3.0);
        EXPECT_GE(side([&](int d) { return QPoint(cell.right() - d, c.y()); }), 3.0);
    }
}

// A grid's mouse handler may close the window that holds it, on a cell or a heading;
// nothing of the freed grid is touched afterwards. (Its Click comes from inside the item
// view's own event, so a Click handler closes with deleteLater.)
TEST(Grid, AMouseHandlerMayCloseTheGridsWindow) {
    enum Event { Down, Up };
    for (bool heading : {false, true}) {
        for (Event closeAt : {Down, Up}) {
            SCOPED_TRACE(std::to_string(heading) + " " + std::to_string(closeAt));
            auto* window = new QWidget;
            // The grid is a child of window, so deleting the window frees the grid as well.
            auto* grid = new Grid(window);
            grid->setMaxCols(3);
            grid->setMaxRows(3);
            grid->resize(300, 200);
            window->show();
            // The QPointer turns null once the window is deleted, which keeps the handlers from
            // deleting it twice and lets the test check that it closed.
            QPointer<QWidget> alive(window);
            // close deletes the window only at the chosen event, and only while it still exists.
            const auto close = [&](Event at) {
                if (at == closeAt && alive) delete window;
            };
            QObject::connect(grid, &Grid::mouseDown, [&](int, int, double, double) { close(Down); });
            QObject::connect(grid, &Grid::mouseUp, [&](int, int, double, double) { close(Up); });
            QTableWidget* table = grid->table();
            QWidget* target = heading ? table->horizontalHeader()->viewport() : table->viewport();
            const QPoint at = heading ? QPoint(table->horizontalHeader()->sectionViewportPosition(1) + 5,
                                               table->horizontalHeader()->height() / 2)
                                      : table->visualRect(table->model()->index(1, 1)).center();
            // A window gone at the press takes no release.
            if (closeAt == Down) QTest::mousePress(target, Qt::LeftButton, Qt::NoModifier, at);
            else QTest::mouseClick(target, Qt::LeftButton, Qt::NoModifier, at);
            EXPECT_TRUE(alive.isNull());
            // If no handler closed the window, this frees it; if one did, the pointer is null and
            // the delete does nothing.
            delete alive.data();
        }
    }
}
