/*
 * Wraps a QTableWidget in a widget that addresses cells by 1-based column and row, with 0 naming
 * the heading row or column, and reports clicks, key moves and mouse events in those terms, with
 * positions and sizes in twips. Table overrides the view's input handlers and BorderDelegate
 * paints borders and focus; both call back into their owning Grid. Cell items are made lazily by
 * ensureItem, while the readers go through itemAt and return defaults for a cell that has no item.
 * setOperationMode and setSelectBlockOptions both end in applyBlockOptions, so heading presses and
 * the corner button always follow the current mode. GridRefill hides the grid and freezes its
 * painting for the life of a scope.
 */
#include "forms/grid.h"

#include <QAbstractButton>
#include <QCoreApplication>
#include <QContextMenuEvent>
#include <QKeyEvent>
#include <QMetaMethod>
#include <QHeaderView>
#include <QScrollBar>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QToolTip>
#include <QVBoxLayout>
#include <cmath>

#include "forms/services.h"
#include "held_keys.h"

namespace forms {

namespace {
// Default row height in twips, turned into whole pixels when the constructor sets the vertical
// heading's default section size.
constexpr int kDefaultRowTwips = 255;
const QColor kBorder(Qt::black);

// Passes the view's length explicitly, so the text needs no terminating NUL and may hold embedded
// ones.
QString qs(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<int>(s.size())); }

// The grid draws itself alike on every desktop, as the spreadsheet grid did: its cells keep
// the room beside their text that its column widths count on, and its headings are drawn in
// the button colours of its palette (a style that dims its headings by blending their text
// into the field colour leaves them unreadable on the fixed colours of the pages).
QStyle* gridStyle() {
    // Made once and parented to the application, which deletes it; the QPointer then reads null
    // and the next call makes another style. A QCoreApplication must exist before the first call.
    static QPointer<QStyle> style;
    if (!style) {
        style = QStyleFactory::create(QStringLiteral("Fusion"));
        style->setParent(QCoreApplication::instance());
    }
    return style;
}
}  // namespace

// The table itself; its mouse overrides report the events in the program's order: the
// button goes down, the grid acts on it, then the button comes up. A handler may close
// the window that owns the grid; nothing of it is touched after that.
class Grid::Table : public QTableWidget {
public:
    // The owning Grid is also the Qt parent, so the table is deleted with it and owner_ never
    // outlives the grid.
    explicit Table(Grid* owner) : QTableWidget(owner), owner_(owner) {}

protected:
    void mousePressEvent(QMouseEvent* e) override {
        // Reported before the base handler, so mouseDown comes before the view moves the cursor or
        // selects; if a handler deletes the table, the base handler is skipped.
        const QPointer<Table> alive(this);
        owner_->emitMouse(e, viewport());
        if (alive) QTableWidget::mousePressEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        const QPointer<Table> alive(this);
        // The base release handler emits cellClicked, which Grid turns into click, so click
        // reaches handlers before mouseUp.
        QTableWidget::mouseReleaseEvent(e);
        if (alive) owner_->emitMouse(e, viewport());
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        const QPointer<Table> alive(this);
        owner_->emitMouse(e, viewport());
        if (alive) QTableWidget::mouseMoveEvent(e);
    }
    // The keyboard's context-menu key (or Shift+F10) is a right click on the cell with the
    // cursor, so that what a right click offers can be reached without a mouse; F2 and the
    // keys that move the cursor are reported as such.
    void keyPressEvent(QKeyEvent* e) override {
        // Only the bare key counts; with Ctrl or Alt held it falls through to the view's own
        // handling.
        const bool menuKey = e->key() == Qt::Key_Menu && e->modifiers() == Qt::NoModifier;
        const bool shiftF10 = e->key() == Qt::Key_F10 && e->modifiers() == Qt::ShiftModifier;
        if ((menuKey || shiftF10) && !e->isAutoRepeat()) {
            owner_->rightClickActiveCell();
            return;
        }
        // Kept so a keyMove is sent only when the base handler actually moved the cursor, not for
        // every key.
        const QModelIndex before = currentIndex();
        if (e->key() == Qt::Key_F2 && e->modifiers() == Qt::NoModifier) {
            // Reported as 1-based column and row; repeats of a held F2 are dropped, and F2 never
            // reaches the view.
            if (!e->isAutoRepeat() && before.isValid()) emit owner_->editKey(before.column() + 1, before.row() + 1);
            return;
        }
        // Space presses what has the focus: a grid whose click switches a cell hears it on
        // the cell with the cursor, once for a key held down.
        if (e->key() == Qt::Key_Space && e->modifiers() == Qt::NoModifier &&
            owner_->isSignalConnected(QMetaMethod::fromSignal(&Grid::spaceKey))) {
            // With no handler connected to spaceKey, Space goes on to the view's default handling
            // instead. detail::continuesHold drops presses that carry on an earlier hold even when
            // they are not marked as repeats.
            if (!e->isAutoRepeat() && !detail::continuesHold(*e) && before.isValid())
                emit owner_->spaceKey(before.column() + 1, before.row() + 1);
            return;
        }
        const QPointer<Table> alive(this);
        QTableWidget::keyPressEvent(e);
        if (alive && currentIndex().isValid() && currentIndex() != before)
            emit owner_->keyMove(currentIndex().column() + 1, currentIndex().row() + 1);
    }
    void contextMenuEvent(QContextMenuEvent* e) override {
        // A keyboard-raised menu takes the same path as the menu key above; a mouse-raised one is
        // left to the view.
        if (e->reason() == QContextMenuEvent::Keyboard)
            owner_->rightClickActiveCell();
        else
            QTableWidget::contextMenuEvent(e);
    }

private:
    Grid* owner_;
};

// Paints the black top borders the windows ask for, and the focus of a focused grid: a
// frame in the cell's text colour round the cell with the cursor, where the style's own
// dotted frame is too faint to find.
class Grid::BorderDelegate : public QStyledItemDelegate {
public:
    BorderDelegate(Grid* owner) : QStyledItemDelegate(owner), owner_(owner) {}
    // The base paint runs first, so the focus frame and the border line are drawn over the cell's
    // own background and text.
    void paint(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QStyledItemDelegate::paint(p, option, index);
        if (option.state & QStyle::State_HasFocus) paintFocus(p, option, index);
        // Rows are passed 1-based, matching setRowTopBorder.
        if (owner_->rowTopBorder(index.row() + 1)) {
            p->save();
            p->setPen(kBorder);
            p->drawLine(option.rect.topLeft(), option.rect.topRight());
            p->restore();
        }
    }

private:
    static void paintFocus(QPainter* p, const QStyleOptionViewItem& option, const QModelIndex& index) {
        // The frame must contrast with what the cell shows: the highlight when the cell is
        // selected, else the item's own background brush if it has one, else the palette's base
        // colour.
        QColor back = option.palette.color(QPalette::Base);
        if (option.state & QStyle::State_Selected)
            back = option.palette.color(QPalette::Highlight);
        else if (const QVariant brush = index.data(Qt::BackgroundRole); brush.canConvert<QBrush>() &&
                                                                       brush.value<QBrush>().style() != Qt::NoBrush)
            back = brush.value<QBrush>().color();
        p->save();
        p->setPen(QPen(textOn(fromQColor(back)), 2));
        p->setBrush(Qt::NoBrush);
        // A 2-pixel pen centred one pixel inside the cell rect keeps the whole stroke within the
        // cell, so neighbouring cells do not paint over it.
        p->drawRect(QRectF(option.rect).adjusted(1, 1, -1, -1));
        p->restore();
    }

    Grid* owner_;
};

Grid::Grid(QWidget* parent) : QWidget(parent), table_(new Table(this)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(table_);
    // Cells are never edited in place; F2 and double clicks are reported instead, through editKey
    // and dblClick.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setStyle(gridStyle());
    // Tab leaves the grid for the window's next control, as the spreadsheet grid's Tab did;
    // the arrows, Home, End and the page keys move between its cells.
    table_->setTabKeyNavigation(false);
    // A window that gives the grid the focus gives it to the cells.
    setFocusProxy(table_);
    table_->setItemDelegate(new BorderDelegate(this));
    // Tracking is set on the table and its viewport so mouseMove is reported even with no button
    // held.
    table_->setMouseTracking(true);
    table_->viewport()->setMouseTracking(true);
    // Tooltips of the cells go through eventFilter; their mouse events go through Table, and those
    // of the headings through eventFilter.
    table_->viewport()->installEventFilter(this);
    for (QHeaderView* h : {table_->horizontalHeader(), table_->verticalHeader()}) {
        h->viewport()->installEventFilter(this);
        // Stops the heading of the current cell's row and column from being drawn highlighted.
        h->setHighlightSections(false);
        h->setStyle(gridStyle());
    }
    auto* vh = table_->verticalHeader();
    // Rows cannot be resized by dragging; setRowHeight alone sets them. A minimum of 1 pixel lets
    // it set rows as short as one pixel.
    vh->setSectionResizeMode(QHeaderView::Fixed);
    vh->setMinimumSectionSize(1);
    // Integer division: at 15 twips a pixel, for example, 255 / 15 gives rows 17 pixels high.
    vh->setDefaultSectionSize(kDefaultRowTwips / twipsPerPixelY());
    table_->horizontalHeader()->setMinimumSectionSize(1);

    // The view's 0-based (row, column) become 1-based (column, row); heading clicks use 0 for the
    // heading side, and the corner button below reports (0, 0).
    connect(table_, &QTableWidget::cellClicked, this, [this](int r, int c) { emit click(c + 1, r + 1); });
    connect(table_, &QTableWidget::cellDoubleClicked, this, [this](int r, int c) { emit dblClick(c + 1, r + 1); });
    connect(table_->horizontalHeader(), &QHeaderView::sectionClicked, this, [this](int c) { emit click(c + 1, 0); });
    connect(table_->verticalHeader(), &QHeaderView::sectionClicked, this, [this](int r) { emit click(0, r + 1); });
    connect(table_->horizontalHeader(), &QHeaderView::sectionDoubleClicked, this,
            [this](int c) { emit dblClick(c + 1, 0); });
    connect(table_->verticalHeader(), &QHeaderView::sectionDoubleClicked, this,
            [this](int r) { emit dblClick(0, r + 1); });
    // The first QAbstractButton child of the table is taken to be its corner button.
    if (auto* corner = table_->findChild<QAbstractButton*>())
        connect(corner, &QAbstractButton::clicked, this, [this] { emit click(0, 0); });
    // Sets the selection behaviour and wires heading presses and the corner button through
    // applyBlockOptions.
    setOperationMode(OperationMode::Normal);
}

Grid::~Grid() = default;

QTableWidget* Grid::table() const { return table_; }

// Negative counts are clamped to 0; shrinking drops the items of the removed rows or columns.
void Grid::setMaxRows(int rows) { table_->setRowCount(rows < 0 ? 0 : rows); }
int Grid::maxRows() const { return table_->rowCount(); }
void Grid::setMaxCols(int cols) { table_->setColumnCount(cols < 0 ? 0 : cols); }
int Grid::maxCols() const { return table_->columnCount(); }

QTableWidgetItem* Grid::itemAt(int col, int row) const {
    // Column 0 and row 0 are the headings, so valid indices run 0..maxCols and 0..maxRows. For
    // example itemAt(3, 0) is the third column's heading item and itemAt(3, 2) is table item (1,
    // 2).
    if (col < 0 || row < 0 || col > maxCols() || row > maxRows()) return nullptr;
    // The corner has no item of its own.
    if (row == 0 && col == 0) return nullptr;
    if (row == 0) return table_->horizontalHeaderItem(col - 1);
    if (col == 0) return table_->verticalHeaderItem(row - 1);
    return table_->item(row - 1, col - 1);
}

QTableWidgetItem* Grid::ensureItem(int col, int row) {
    // Returns null for the same coordinates as itemAt, so setters ignore out-of-range cells and
    // the corner.
    if (col < 0 || row < 0 || col > maxCols() || row > maxRows() || (row == 0 && col == 0)) return nullptr;
    if (auto* it = itemAt(col, row)) return it;
    // The table takes ownership of the new item when it is set below.
    auto* it = new QTableWidgetItem;
    if (row == 0) {
        table_->setHorizontalHeaderItem(col - 1, it);
    } else if (col == 0) {
        table_->setVerticalHeaderItem(row - 1, it);
    } else {
        // Body cells get explicit white and black brushes; heading items keep the style's own
        // colours, and reading them back gives the defaults below.
        it->setBackground(toQColor(vbWhite));
        it->setForeground(toQColor(vbBlack));
        table_->setItem(row - 1, col - 1, it);
    }
    return it;
}

std::string Grid::text(int col, int row) const {
    const auto* it = itemAt(col, row);
    // QString::toStdString gives UTF-8, the same encoding setText reads.
    return it ? it->text().toStdString() : std::string();
}

void Grid::setText(int col, int row, std::string_view text) {
    if (auto* it = ensureItem(col, row)) it->setText(qs(text));
}

Colour Grid::backColor(int col, int row) const {
    const auto* it = itemAt(col, row);
    // A missing item or one with no brush reads as white, the colour ensureItem gives new body
    // cells.
    if (!it || it->background().style() == Qt::NoBrush) return vbWhite;
    return fromQColor(it->background().color());
}

void Grid::setBackColor(int col, int row, Colour c) {
    if (auto* it = ensureItem(col, row)) it->setBackground(toQColor(c));
}

Colour Grid::foreColor(int col, int row) const {
    const auto* it = itemAt(col, row);
    if (!it || it->foreground().style() == Qt::NoBrush) return vbBlack;
    return fromQColor(it->foreground().color());
}

void Grid::setForeColor(int col, int row, Colour c) {
    if (auto* it = ensureItem(col, row)) it->setForeground(toQColor(c));
}

template <class F> void Grid::forBlock(int col, int row, int col2, int row2, F&& f) {
    // kAll in the first position means every row or column; in the second, up to the last.
    auto bounds = [](int a, int b, int last) {
        // Examples with 10 columns: (kAll, x) gives 1..10, (3, kAll) gives 3..10, and (5, 2) gives
        // 2..5. A range starting at 1 leaves the headings out; only an explicit 0 reaches them.
        // With no rows or columns the range is empty.
        if (a == kAll) return std::pair{1, last};
        if (b == kAll) return std::pair{a, last};
        return std::pair{std::min(a, b), std::max(a, b)};
    };
    const auto [c1, c2] = bounds(col, col2, maxCols());
    const auto [r1, r2] = bounds(row, row2, maxRows());
    for (int r = r1; r <= r2; ++r)
        for (int c = c1; c <= c2; ++c) f(c, r);
}

void Grid::setBlockBackColor(int col, int row, int col2, int row2, Colour c) {
    const QBrush brush(toQColor(c));
    // ensureItem creates items for every cell in the block, so colouring a large block allocates
    // an item per cell.
    forBlock(col, row, col2, row2, [&](int cc, int rr) {
        if (auto* it = ensureItem(cc, rr)) it->setBackground(brush);
    });
}

void Grid::setBlockForeColor(int col, int row, int col2, int row2, Colour c) {
    const QBrush brush(toQColor(c));
    forBlock(col, row, col2, row2, [&](int cc, int rr) {
        if (auto* it = ensureItem(cc, rr)) it->setForeground(brush);
    });
}

void Grid::clearText(int col, int row, int col2, int row2) {
    forBlock(col, row, col2, row2, [&](int cc, int rr) {
        // itemAt, not ensureItem: cells with no item already show no text and are left without
        // one.
        if (auto* it = itemAt(cc, rr)) it->setText(QString());
    });
}

void Grid::setRowHidden(int row, bool hidden) {
    // Row 0 is the heading row, so hiding it hides the whole horizontal heading.
    if (row == 0)
        table_->horizontalHeader()->setVisible(!hidden);
    else if (row > 0 && row <= maxRows())
        table_->setRowHidden(row - 1, hidden);
}

bool Grid::rowHidden(int row) const {
    if (row == 0) return table_->horizontalHeader()->isHidden();
    return row > 0 && row <= maxRows() && table_->isRowHidden(row - 1);
}

void Grid::setColHidden(int col, bool hidden) {
    if (col == 0)
        table_->verticalHeader()->setVisible(!hidden);
    else if (col > 0 && col <= maxCols())
        table_->setColumnHidden(col - 1, hidden);
}

bool Grid::colHidden(int col) const {
    if (col == 0) return table_->verticalHeader()->isHidden();
    return col > 0 && col <= maxCols() && table_->isColumnHidden(col - 1);
}

// One character cell of the grid's font: a digit, or half a full-width character, whichever
// is wider. Which faces fontconfig picks for Latin and for kana depends on the locale, so a
// column measured by the digit alone held "停止" in one locale and cut it in another.
double Grid::charCell() const {
    // Uses the table's current font, so widths set before a font change are not recomputed.
    const QFontMetricsF m(table_->font());
    return std::max(m.horizontalAdvance(QLatin1Char('0')), m.horizontalAdvance(QChar(0xFF10)) / 2);
}

// The room the item painter keeps beside a cell's text, and the grid line.
int Grid::cellMargins() const {
    // For example, a focus-frame margin of 2 pixels gives 2 * (2 + 1) + 1 = 7 pixels.
    return 2 * (table_->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, table_) + 1) + 1;
}

void Grid::setColWidth(int col, double chars) {
    // Example: 8 characters with a 7.2-pixel cell gives ceil(57.6) = 58 pixels plus the margins.
    // Column 0 sets the vertical heading's width.
    const int px = static_cast<int>(std::ceil(chars * charCell())) + cellMargins();
    if (col == 0)
        table_->verticalHeader()->setFixedWidth(px);
    else if (col > 0 && col <= maxCols())
        table_->setColumnWidth(col - 1, px);
}

double Grid::colWidth(int col) const {
    const int px = col == 0 ? table_->verticalHeader()->width() : table_->columnWidth(col - 1);
    // The inverse of setColWidth; because of the rounding up there, reading back can give slightly
    // more characters than were set.
    return static_cast<double>(px - cellMargins()) / charCell();
}

void Grid::setRowHeight(int row, int twips) {
    // Rounded to the nearest pixel and never below one. At 15 twips a pixel, 250 twips becomes 17
    // pixels, and rowHeight then reads back 255.
    const int px = std::max(1, static_cast<int>(std::lround(static_cast<double>(twips) / twipsPerPixelY())));
    if (row == 0)
        table_->horizontalHeader()->setFixedHeight(px);
    else if (row > 0 && row <= maxRows())
        table_->setRowHeight(row - 1, px);
}

int Grid::rowHeight(int row) const {
    const int px = row == 0 ? table_->horizontalHeader()->height() : table_->rowHeight(row - 1);
    return px * twipsPerPixelY();
}

void Grid::setRedraw(bool on) {
    redraw_ = on;
    // While updates are off nothing is painted; turning them back on repaints the viewport once
    // for everything changed meanwhile.
    table_->setUpdatesEnabled(on);
    if (on) table_->viewport()->update();
}

void Grid::setOperationMode(OperationMode mode) {
    mode_ = mode;
    using V = QAbstractItemView;
    switch (mode) {
    case OperationMode::Normal:
        table_->setSelectionBehavior(V::SelectItems);
        table_->setSelectionMode(V::ContiguousSelection);
        break;
    case OperationMode::ReadOnly:
        table_->setSelectionMode(V::NoSelection);
        // ReadOnly keeps the previous selection behaviour and only removes the current selection.
        table_->clearSelection();
        break;
    case OperationMode::RowMode:
    case OperationMode::SingleSelect:
        table_->setSelectionBehavior(V::SelectRows);
        table_->setSelectionMode(V::SingleSelection);
        // Selects the current cell's row so the selection matches the row behaviour just set; with
        // no current cell nothing is selected.
        if (table_->currentRow() >= 0) table_->selectRow(table_->currentRow());
        break;
    case OperationMode::MultiSelect:
        table_->setSelectionBehavior(V::SelectRows);
        table_->setSelectionMode(V::MultiSelection);
        break;
    case OperationMode::ExtendedSelect:
        table_->setSelectionBehavior(V::SelectRows);
        table_->setSelectionMode(V::ExtendedSelection);
        break;
    }
    applyBlockOptions();
}

void Grid::setSelectBlockOptions(int options) {
    blockOptions_ = options;
    applyBlockOptions();
}

void Grid::applyBlockOptions() {
    auto* h = table_->horizontalHeader();
    auto* v = table_->verticalHeader();
    // Removes every sectionPressed connection from the headings to the table first, so repeated
    // calls never connect the same slot twice.
    disconnect(h, &QHeaderView::sectionPressed, table_, nullptr);
    disconnect(v, &QHeaderView::sectionPressed, table_, nullptr);
    // Only Normal mode lets blockOptions_ limit heading and corner selection; every other mode
    // always lets a heading press select its row or column, and leaves the corner enabled.
    const bool blocks = mode_ == OperationMode::Normal;
    if (!blocks || (blockOptions_ & kSelectColumns)) connect(h, &QHeaderView::sectionPressed, table_, &QTableView::selectColumn);
    if (!blocks || (blockOptions_ & kSelectRows)) connect(v, &QHeaderView::sectionPressed, table_, &QTableView::selectRow);
    table_->setCornerButtonEnabled(!blocks || (blockOptions_ & kSelectAll));
}

// With no current cell the view reports -1, so these return 0.
int Grid::activeCol() const { return table_->currentColumn() + 1; }
int Grid::activeRow() const { return table_->currentRow() + 1; }

void Grid::setActiveCell(int col, int row) {
    // Any column or row of 0 or less clears the current cell rather than moving it.
    if (col <= 0 || row <= 0) {
        table_->setCurrentIndex(QModelIndex());
        return;
    }
    table_->setCurrentCell(row - 1, col - 1);
}

std::optional<Grid::Block> Grid::selection() const {
    const auto ranges = table_->selectedRanges();
    if (ranges.isEmpty()) return std::nullopt;
    // Only the first selected range is reported, even when the view holds several.
    const auto& r = ranges.first();
    Block b{r.leftColumn() + 1, r.topRow() + 1, r.rightColumn() + 1, r.bottomRow() + 1};
    // A range spanning every column reports both column bounds as kAll, for example columns 0..9
    // of a 10-column grid; rows likewise.
    if (r.leftColumn() == 0 && r.rightColumn() == maxCols() - 1) b.col = b.col2 = kAll;
    if (r.topRow() == 0 && r.bottomRow() == maxRows() - 1) b.row = b.row2 = kAll;
    return b;
}

void Grid::setSelection(const Block& b) {
    table_->clearSelection();
    // kAll in col or row selects the full span; otherwise col..col2 and row..row2 are taken as
    // 1-based and moved to 0-based.
    const int c1 = b.col == kAll ? 0 : b.col - 1, c2 = b.col == kAll ? maxCols() - 1 : b.col2 - 1;
    const int r1 = b.row == kAll ? 0 : b.row - 1, r2 = b.row == kAll ? maxRows() - 1 : b.row2 - 1;
    table_->setRangeSelected(QTableWidgetSelectionRange(r1, c1, r2, c2), true);
}

void Grid::clearSelection() {
    table_->clearSelection();
    table_->setCurrentIndex(QModelIndex());
}

void Grid::setTextTip(std::string_view tip) {
    tip_ = std::string(tip);
    // The tip itself is shown by eventFilter on the next tooltip event; an empty tip also hides
    // one already on screen.
    if (tip_.empty()) QToolTip::hideText();
}

void Grid::setRowTopBorder(int row, bool on) {
    // Rows are 1-based and kept in a set, so a second call for the same row adds nothing.
    if (on)
        topBorders_.insert(row);
    else
        topBorders_.erase(row);
    table_->viewport()->update();
}

void Grid::fitToRows(int rows) {
    // Sums the frame, the heading if shown, and the first rows rows that are not hidden; a hidden
    // row adds no height.
    int h = 2 * table_->frameWidth();
    if (!table_->horizontalHeader()->isHidden()) h += table_->horizontalHeader()->height();
    for (int r = 0; r < rows && r < maxRows(); ++r)
        if (!table_->isRowHidden(r)) h += table_->rowHeight(r);
    // The scroll bar is turned off only when every row fits; fitToColumns reads this policy, so it
    // gives the right width only when called after this.
    table_->setVerticalScrollBarPolicy(rows >= maxRows() ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    setFixedHeight(h);
}

void Grid::fitToColumns() {
    // The heading's length is the sum of the column widths.
    int w = 2 * table_->frameWidth() + table_->horizontalHeader()->length();
    if (!table_->verticalHeader()->isHidden()) w += table_->verticalHeader()->sizeHint().width();
    if (table_->verticalScrollBarPolicy() != Qt::ScrollBarAlwaysOff) w += table_->verticalScrollBar()->sizeHint().width();
    setMinimumWidth(w);
}

QRect Grid::cellRect(int col, int row) const {
    // The corner and negative indices leave this rect empty, giving a zero rect in twips.
    QRect px;
    auto* h = table_->horizontalHeader();
    auto* v = table_->verticalHeader();
    if (row == 0 && col > 0) {
        px = QRect(h->sectionViewportPosition(col - 1), 0, h->sectionSize(col - 1), h->height());
        // Heading positions are in the heading's own coordinates and cell rects in the viewport's;
        // each is moved into the grid's coordinates before scaling.
        px.translate(h->mapTo(this, QPoint(0, 0)));
    } else if (col == 0 && row > 0) {
        px = QRect(0, v->sectionViewportPosition(row - 1), v->width(), v->sectionSize(row - 1));
        px.translate(v->mapTo(this, QPoint(0, 0)));
    } else if (row > 0 && col > 0) {
        px = table_->visualRect(table_->model()->index(row - 1, col - 1));
        px.translate(table_->viewport()->mapTo(this, QPoint(0, 0)));
    }
    const int tx = twipsPerPixelX(), ty = twipsPerPixelY();
    return {px.x() * tx, px.y() * ty, px.width() * tx, px.height() * ty};
}

void Grid::rightClickActiveCell() {
    const QModelIndex current = table_->currentIndex();
    if (!current.isValid()) return;
    const QRect cell = table_->visualRect(current);
    // A hidden or zero-sized cell gives an empty rect, and then no click is sent.
    if (cell.isEmpty()) return;
    const QPoint centre = table_->viewport()->mapTo(this, cell.center());
    const double x = centre.x() * twipsPerPixelX(), y = centre.y() * twipsPerPixelY();
    const QPointer<Grid> alive(this);
    // A keyboard right click is sent as a right button down and up with no shift keys, at the
    // cell's centre in twips. The mouseUp is skipped if the mouseDown handler deletes the grid.
    emit mouseDown(vbRightButton, 0, x, y);
    if (alive) emit mouseUp(vbRightButton, 0, x, y);
}

void Grid::emitMouse(QEvent* e, QWidget* from) {
    auto* m = static_cast<QMouseEvent*>(e);
    // from is the table's viewport or a heading's viewport; mapping to the grid gives all mouse
    // events one origin.
    const QPointF p = from->mapTo(this, m->position().toPoint());
    const double x = p.x() * twipsPerPixelX(), y = p.y() * twipsPerPixelY();
    const int shift = shiftOf(m->modifiers());
    switch (e->type()) {
    // Press and release report the one button that changed; move reports every button held,
    // through buttons().
    case QEvent::MouseButtonPress: emit mouseDown(buttonOf(m->button()), shift, x, y); break;
    case QEvent::MouseButtonRelease: emit mouseUp(buttonOf(m->button()), shift, x, y); break;
    case QEvent::MouseMove: emit mouseMove(buttonOf(m->buttons()), shift, x, y); break;
    default: break;
    }
}

bool Grid::eventFilter(QObject* watched, QEvent* e) {
    auto* w = qobject_cast<QWidget*>(watched);
    if (e->type() == QEvent::ToolTip && w) {
        // One tip for the whole grid, whatever cell is under the pointer.
        const auto* help = static_cast<QHelpEvent*>(e);
        // Returning true below keeps item tooltips from showing, so only the grid's one tip ever
        // appears.
        if (tip_.empty())
            QToolTip::hideText();
        else
            QToolTip::showText(help->globalPos(), QString::fromStdString(tip_), w);
        return true;
    }
    // The headings report their mouse events too; the cells report through Table.
    if (w && w != table_->viewport() &&
        (e->type() == QEvent::MouseButtonPress || e->type() == QEvent::MouseButtonRelease ||
         e->type() == QEvent::MouseMove)) {
        // The table's viewport is left out, as Table already reports its events; without that each
        // cell event would be reported twice.
        const QPointer<QWidget> heading(w);
        emitMouse(e, w);
        // A heading closed by its handler must not receive the event.
        if (!heading) return true;
    }
    // Other events, and heading events whose heading still exists, go on as usual.
    return QWidget::eventFilter(watched, e);
}

GridRefill::GridRefill(Grid& grid) : grid_(grid) {
    // Hiding as well as turning redraw off keeps a half-filled grid off screen while its cells are
    // rewritten.
    grid_.setVisible(false);
    grid_.setRedraw(false);
}

GridRefill::~GridRefill() {
    // Always ends shown with redraw on, whatever the grid's state was before the refill.
    grid_.setVisible(true);
    grid_.setRedraw(true);
}

}  // namespace forms
