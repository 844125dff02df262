// The fit rules, over the widget tree as laid out.
#include "fit_check.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QRadioButton>
#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QApplication>
#include <QAbstractItemDelegate>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QTabBar>
#include <QTableView>
#include <QTextEdit>
#include <QTreeView>

#include <algorithm>

namespace fittest {

// Builds the name used in every fault line. It joins the class, the object name, and up to 20
// characters of a label's text or a button's whole caption. It then adds the nearest ancestor
// below the window that has either a group-box title or an object name.
std::string describe(const QWidget* w) {
    std::string name = w->metaObject()->className();
    if (!w->objectName().isEmpty()) name += " '" + w->objectName().toStdString() + "'";
    if (auto* l = qobject_cast<const QLabel*>(w)) name += " \"" + l->text().left(20).toStdString() + "\"";
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) name += " \"" + b->text().toStdString() + "\"";
    // The nearest named container says where the control is.
    for (const QWidget* p = w->parentWidget(); p && !p->isWindow(); p = p->parentWidget()) {
        // On the same ancestor, a group box's title is preferred to its object name.
        if (qobject_cast<const QGroupBox*>(p) && !static_cast<const QGroupBox*>(p)->title().isEmpty())
            return name + " in \"" + static_cast<const QGroupBox*>(p)->title().toStdString() + "\"";
        if (!p->objectName().isEmpty()) return name + " in " + p->objectName().toStdString();
    }
    return name;
}

namespace {

std::string sizeText(const QSize& s) { return std::to_string(s.width()) + "x" + std::to_string(s.height()); }

std::string rectText(const QRect& r) {
    return "(" + std::to_string(r.x()) + "," + std::to_string(r.y()) + " " + std::to_string(r.width()) + "x" +
           std::to_string(r.height()) + ")";
}

// Geometry in screen coordinates, so widgets under different parents compare directly.
QRect globalRect(const QWidget* w) { return QRect(w->mapToGlobal(QPoint(0, 0)), w->size()); }

// Controls drawn whole by themselves: the walk does not look inside them.
bool isLeaf(const QWidget* w) {
    return qobject_cast<const QAbstractScrollArea*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QTabBar*>(w) ||
           qobject_cast<const QMenuBar*>(w) || qobject_cast<const QAbstractButton*>(w) ||
           qobject_cast<const QLineEdit*>(w) || qobject_cast<const QProgressBar*>(w) ||
           qobject_cast<const QAbstractSlider*>(w);
}

// Widgets a person types, clicks or chooses in. checkLabels reports labels lying on top of them.
bool takesInput(const QWidget* w) {
    return qobject_cast<const QLineEdit*>(w) || qobject_cast<const QAbstractSpinBox*>(w) ||
           qobject_cast<const QComboBox*>(w) || qobject_cast<const QAbstractItemView*>(w) ||
           qobject_cast<const QAbstractButton*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w);
}

// Where the label draws its text, in global coordinates; empty for no plain text.
QRect textRect(const QLabel* l) {
    // AutoText that Qt would take as rich text is skipped as well, since font metrics cannot
    // measure its layout.
    if (l->text().isEmpty() || l->textFormat() == Qt::RichText ||
        (l->textFormat() == Qt::AutoText && Qt::mightBeRichText(l->text())))
        return {};
    // The margin is taken off each side of the contents rectangle, which is where the label lays
    // out its text.
    const QRect inside = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
    const int flags = static_cast<int>(l->alignment()) | (l->wordWrap() ? Qt::TextWordWrap : 0);
    // The bounding rectangle follows the label's alignment, so it gives where the text sits, not
    // just its size. Clipping it to the inside keeps overflow from counting as overlap.
    const QRect drawn = l->fontMetrics().boundingRect(inside, flags, l->text()).intersected(inside);
    return drawn.translated(l->mapToGlobal(QPoint(0, 0)));
}

// Collects faults over one tree. fitFaults aggregate-initialises the fields in declaration order,
// so reordering them changes what each gets. Labels and inputs are gathered during visit and only
// compared afterwards in checkLabels, because their overlaps can cross branches.
struct Walk {
    QRect visible;
    std::vector<const QWidget*> sideways;
    std::vector<std::string> faults;
    std::vector<QWidget*> labels;
    std::vector<QWidget*> inputs;

    void visit(QWidget* parent) {
        // A child must lie within its parent's rectangle, and if it does, within the visible area
        // too. Because of the else, at most one of these two faults is reported per widget.
        const QRect inside = globalRect(parent);
        std::vector<QAbstractButton*> marks;
        for (QObject* o : parent->children()) {
            auto* w = qobject_cast<QWidget*>(o);
            if (!w || w->isWindow() || !w->isVisible()) continue;
            // Check boxes and option buttons are gathered per parent, so caption collisions are
            // sought among siblings only.
            if (qobject_cast<QCheckBox*>(w) || qobject_cast<QRadioButton*>(w)) marks.push_back(static_cast<QAbstractButton*>(w));
            const QRect r = globalRect(w);
            if (!inside.contains(r)) faults.push_back(describe(w) + " " + rectText(r) + " is cut by its parent " + rectText(inside));
            else if (!visible.contains(r)) faults.push_back(describe(w) + " " + rectText(r) + " lies outside the visible area " + rectText(visible));
            if (auto* l = qobject_cast<QLabel*>(w)) {
                labels.push_back(w);
                checkLabelText(l);
            }
            if (auto* b = qobject_cast<QPushButton*>(w)) checkButtonText(b);
            if (takesInput(w)) inputs.push_back(w);
            if (auto* view = qobject_cast<QAbstractItemView*>(w)) checkList(view);
            // Leaves are not entered, so the parts inside a combo box, scroll area or button are
            // never checked.
            if (!isLeaf(w)) visit(w);
        }
        checkMarks(marks);
    }

    // Check boxes and option buttons show their caption whole, and a caption keeps clear
    // of the next box or circle in its row.
    void checkMarks(const std::vector<QAbstractButton*>& marks) {
        constexpr int kGap = 4;
        for (QAbstractButton* a : marks) {
            // The size hint covers the indicator, its spacing and the caption.
            const int need = a->sizeHint().width();
            if (need > a->width())
                faults.push_back(describe(a) + " is " + std::to_string(a->width()) + " wide and cuts its caption, which needs " +
                                 std::to_string(need));
            if (a->fontMetrics().height() > a->height())
                faults.push_back(describe(a) + " is " + std::to_string(a->height()) + " high and cuts its caption, which needs " +
                                 std::to_string(a->fontMetrics().height()));
            for (QAbstractButton* b : marks) {
                // Two marks share a row when each top lies above the other's bottom. Example: a at
                // x 10 needing 80, and b at x 90 on the same row. Since 90 < 10 + 80 + 4, a's
                // caption runs into b.
                const bool sameRow = a->geometry().top() < b->geometry().bottom() && b->geometry().top() < a->geometry().bottom();
                if (a != b && sameRow && b->x() > a->x() && b->x() < a->x() + need + kGap)
                    faults.push_back("the caption of " + describe(a) + " runs into " + describe(b));
            }
        }
    }

    // A label shows its text whole: on one line, or on the lines it wraps to.
    void checkLabelText(const QLabel* l) {
        if (!textRect(l).isValid()) return;
        const QRect inside = l->contentsRect().adjusted(l->margin(), l->margin(), -l->margin(), -l->margin());
        // Wrapped text is laid out at the available width in a practically unlimited height, so
        // only its real height is tested against the label's. Unwrapped text is measured as one
        // block.
        const QSize need = l->wordWrap()
                               ? l->fontMetrics().boundingRect(QRect(0, 0, inside.width(), 100000), Qt::TextWordWrap, l->text()).size()
                               : l->fontMetrics().size(0, l->text());
        if (need.width() > inside.width() || need.height() > inside.height())
            faults.push_back(describe(l) + " is " + sizeText(inside.size()) + " and cuts its text, which needs " + sizeText(need));
    }

    // A button shows its caption whole, clear of its frame.
    void checkButtonText(const QPushButton* b) {
        if (b->text().isEmpty()) return;
        const int frame = b->style()->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, b);
        // The mnemonic ampersand is not counted, and the frame width is added on both sides.
        // Example: text measuring 60x15 with a 2-pixel frame needs 64x19.
        const QSize need = b->fontMetrics().size(Qt::TextShowMnemonic, b->text()) + QSize(2 * frame, 2 * frame);
        if (need.width() > b->width() || need.height() > b->height())
            faults.push_back(describe(b) + " is " + sizeText(b->size()) + " and cuts its caption, which needs " + sizeText(need));
    }

    // Columns that need a horizontal scroll, header or cell texts cut short, and rows out
    // of reach of a list that cannot scroll.
    void checkList(QAbstractItemView* view) {
        // Views listed in sideways may scroll horizontally without a fault.
        const bool mayScrollSideways = std::find(sideways.begin(), sideways.end(), view) != sideways.end();
        if (view->horizontalScrollBar()->maximum() > 0 && !mayScrollSideways)
            faults.push_back(describe(view) + " needs a horizontal scroll to show its columns");
        // A vertical bar whose policy is always off still keeps its range, and a positive maximum
        // shows rows that cannot be reached.
        if (view->verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOff && view->verticalScrollBar()->maximum() > 0)
            faults.push_back(describe(view) + " cuts rows that it cannot scroll to");
        checkLastRow(view);
        QHeaderView* header = nullptr;
        if (auto* t = qobject_cast<QTableView*>(view)) header = t->horizontalHeader();
        if (auto* t = qobject_cast<QTreeView*>(view)) header = t->header();
        QAbstractItemModel* model = view->model();
        if (!model) return;
        checkRowHeights(view, header);
        // The least horizontal padding a cell's text needs: the focus frame margin plus one, on
        // each side.
        const int margin = 2 * (view->style()->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view) + 1);
        for (int c = 0; c < model->columnCount(); ++c) {
            if (header && header->isSectionHidden(c)) continue;
            if (header && !header->isHidden()) {
                const QString text = model->headerData(c, Qt::Horizontal).toString();
                // A heading needs its text's advance plus the header margin on each side.
                const int need = header->fontMetrics().horizontalAdvance(text) +
                                 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
                if (!text.isEmpty() && need > header->sectionSize(c))
                    faults.push_back(describe(view) + " cuts the heading \"" + text.toStdString() + "\"");
            }
            // Only the model's top-level rows are examined.
            for (int r = 0; r < model->rowCount(); ++r) {
                const QModelIndex index = model->index(r, c);
                const QRect cell = view->visualRect(index);
                if (cell.isEmpty()) continue;
                const QString text = index.data().toString();
                // Multi-line cell texts are skipped, since a single advance cannot measure them.
                if (text.isEmpty() || text.contains('\n')) continue;
                // What the item's painter needs: icon, margins and text.
                QStyleOptionViewItem option;
                option.initFrom(view);
                option.widget = view;  // the painter asks the list's own style for its margins
                option.font = view->font();
                const int icon = view->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, view);
                option.decorationSize = view->iconSize().isValid() ? view->iconSize() : QSize(icon, icon);
                const int need = view->itemDelegateForIndex(index)->sizeHint(option, index).width();
                // Whichever is larger, the delegate's hint or the bare text plus padding, must fit
                // within the visible cell width.
                if (std::max(need, QFontMetrics(option.font).horizontalAdvance(text) + margin) > cell.width())
                    faults.push_back(describe(view) + " cuts the text \"" + text.toStdString() + "\" of row " +
                                     std::to_string(r) + ", column " + std::to_string(c));
            }
        }
    }

    // Rows and the heading as high as a line of their text.
    void checkRowHeights(QAbstractItemView* view, const QHeaderView* header) {
        const int line = view->fontMetrics().height();
        if (header && !header->isHidden() && header->height() < header->fontMetrics().height())
            faults.push_back(describe(view) + " has a heading " + std::to_string(header->height()) +
                             " high that cuts its text, which needs " + std::to_string(header->fontMetrics().height()));
        auto* table = qobject_cast<QTableView*>(view);
        if (!table) return;
        // Only the first short row is reported, giving one such fault per table. Rows of zero
        // height are left alone.
        for (int r = 0; r < table->model()->rowCount(); ++r)
            if (!table->isRowHidden(r) && table->rowHeight(r) > 0 && table->rowHeight(r) < line) {
                faults.push_back(describe(view) + " has rows " + std::to_string(table->rowHeight(r)) +
                                 " high that cut their text, which needs " + std::to_string(line));
                return;
            }
    }

    // A list sized for its rows that shows them only once its horizontal scroll bar is gone:
    // the bar covers the last of them.
    void checkLastRow(QAbstractItemView* view) {
        const QScrollBar* bar = view->horizontalScrollBar();
        auto* table = qobject_cast<QTableView*>(view);
        if (!table || !bar->isVisible()) return;
        int rows = 0;
        for (int r = 0; r < table->model()->rowCount(); ++r)
            if (!table->isRowHidden(r)) rows += table->rowHeight(r);
        const int shown = table->viewport()->height();
        // Example: visible rows summing 200 in a viewport 184 high, with a 17-pixel bar. 200
        // exceeds 184 but not 201, so the rows would fit if the bar were not there.
        if (rows > shown && rows <= shown + bar->height())
            faults.push_back(describe(view) + " hides its last row under its horizontal scroll bar");
    }

    // The branch of the common ancestor that holds w; later siblings paint on top.
    static std::vector<QWidget*> chain(QWidget* w) {
        std::vector<QWidget*> up;
        // Ordered from the top-level ancestor down to w.
        for (; w; w = w->parentWidget()) up.insert(up.begin(), w);
        return up;
    }
    static bool onTop(QWidget* a, QWidget* b) {
        const auto ca = chain(a), cb = chain(b);
        std::size_t i = 0;
        while (i < ca.size() && i < cb.size() && ca[i] == cb[i]) ++i;
        if (i == 0 || i == ca.size() || i == cb.size()) return false;  // one holds the other
        const QObjectList& siblings = ca[i - 1]->children();
        // Compares the two branches just below their lowest common ancestor by their places in its
        // child list.
        return siblings.indexOf(ca[i]) > siblings.indexOf(cb[i]);
    }

    // Reports labels drawn over inputs, counting only cases where the label is the one on top.
    // Then it reports label texts drawn over each other, checking each pair once.
    void checkLabels() {
        for (QWidget* l : labels)
            for (QWidget* in : inputs) {
                const QRect both = globalRect(l).intersected(globalRect(in));
                if (!both.isEmpty() && onTop(l, in))
                    faults.push_back(describe(l) + " lies on top of " + describe(in) + " over " + rectText(both));
            }
        // Two texts drawn over each other; a label laid wholly over another of the same text
        // (a highlight) shows one.
        for (std::size_t i = 0; i < labels.size(); ++i)
            for (std::size_t j = i + 1; j < labels.size(); ++j) {
                const auto* a = static_cast<QLabel*>(labels[i]);
                const auto* b = static_cast<QLabel*>(labels[j]);
                if (globalRect(a) == globalRect(b) && a->text() == b->text()) continue;
                // textRect is empty for rich or empty labels, so they never overlap anything here.
                const QRect both = textRect(a).intersected(textRect(b));
                if (!both.isEmpty())
                    faults.push_back("the text of " + describe(labels[i]) + " runs into the text of " +
                                     describe(labels[j]) + " over " + rectText(both));
            }
    }
};

}  // namespace

// Pending layout and show events are handled first, so geometry is final. checkLabels must run
// after visit, because it uses the labels and inputs that visit collects.
std::vector<std::string> fitFaults(QWidget* root, const QRect& visible, const std::vector<const QWidget*>& sideways) {
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    Walk walk{visible, sideways, {}, {}, {}};
    // The window itself first: a page lies inside the area that shows it.
    if (!visible.contains(globalRect(root)))
        walk.faults.push_back(describe(root) + " " + rectText(globalRect(root)) + " lies outside the visible area " +
                              rectText(visible));
    walk.visit(root);
    walk.checkLabels();
    return walk.faults;
}

// For a top-level window the visible area is the window's own rectangle. The title check assumes a
// bold title-bar font and room for three buttons, each as wide as a title bar is high. Example: a
// 150-pixel title with 20-pixel bars needs 210.
std::vector<std::string> fitFaults(QWidget* window) {
    std::vector<std::string> faults = fitFaults(window, globalRect(window));
    // The frame draws the title in a bold face beside at least three buttons.
    QFont face = QApplication::font("QMdiSubWindowTitleBar");
    face.setBold(true);
    const int need = QFontMetrics(face).horizontalAdvance(window->windowTitle()) +
                     3 * window->style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, window);
    if (!window->windowTitle().isEmpty() && window->width() < need)
        faults.push_back(describe(window) + " is " + std::to_string(window->width()) + " wide and cuts its title \"" +
                         window->windowTitle().toStdString() + "\", which needs " + std::to_string(need));
    return faults;
}

void saveScreenshot(QWidget* root, QWidget* over, const std::string& path) {
    // over is painted onto root's picture at its offset in screen coordinates, so a separate
    // window, such as a dialog, shows where it sits over root.
    QPixmap picture = root->grab();
    QPainter paint(&picture);
    paint.drawPixmap(over->mapToGlobal(QPoint(0, 0)) - root->mapToGlobal(QPoint(0, 0)), over->grab());
    paint.end();
    picture.save(QString::fromStdString(path), "PNG");
}

void saveScreenshot(QWidget* root, const std::string& path) { root->grab().save(QString::fromStdString(path), "PNG"); }

}  // namespace fittest
