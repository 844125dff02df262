/*
 * Measures whether the visible texts of a window can be read against what lies under them.
 * contrastFaults first handles pending events. A Walk then grabs the whole window into one image
 * and walks the visible widget tree. For each widget that shows text it finds a rectangle and a
 * text colour, takes the background as the commonest colour in that rectangle of the image, and
 * records a line for each pair below 4.5 : 1. Where a style draws text in a colour no role
 * predicts from the palette alone, drawnRole renders a probe widget once per style and kind and
 * caches the role that showed.
 */
#include "contrast_check.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <optional>

#include "forms/surface.h"

namespace fittest {
namespace {

// Relative luminance of an sRGB colour, from 0 for black to 1 for white. Each channel is scaled to
// 0..1 and linearised, with a short linear piece near black and a 2.4 power curve above it. The
// channels are then weighted, green most. Pure red gives 0.2126 and white gives 1.
double luminance(const QColor& c) {
    const auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

// Lower-case #rrggbb form used in the fault lines; alpha is not shown.
std::string hex(const QColor& c) { return c.name().toStdString(); }

// The palette role a style draws a kind of widget's caption with: a widget of that kind is
// drawn in that style with each text role in a colour of its own, and the role whose colour
// shows is the one. A style need not take the role Qt's own styles take (one draws the
// captions of check boxes and frames in the text colour of fields), nor any role as it is
// (one blends its headings' text into the field colour): then there is none.
enum class Kind { Push, Check, Radio, Frame, Heading };

// Finds the role by drawing. Every text role gets a distinct saturated colour on a uniform dark
// background, a probe widget of the kind is grabbed, and the role whose exact colour covers the
// most pixels wins. Only exact matches count, so anti-aliased edges add nothing. If no role colour
// appears at all, the result is empty and callers read the text's colour from the screen instead.
std::optional<QPalette::ColorRole> drawnRole(Kind kind, QStyle* style) {
    // Cached per style pointer and kind for the life of the process, empty results included, so
    // each probe is drawn only once.
    static std::map<std::pair<QStyle*, Kind>, std::optional<QPalette::ColorRole>> known;
    const auto key = std::make_pair(style, kind);
    if (const auto at = known.find(key); at != known.end()) return at->second;
    const std::pair<QPalette::ColorRole, QColor> texts[] = {
        {QPalette::WindowText, QColor(255, 0, 0)}, {QPalette::Text, QColor(0, 255, 0)},
        {QPalette::ButtonText, QColor(0, 0, 255)}, {QPalette::BrightText, QColor(255, 255, 0)},
        {QPalette::HighlightedText, QColor(0, 255, 255)}, {QPalette::PlaceholderText, QColor(255, 0, 255)}};
    QPalette palette;
    // All background roles share one dark grey so that no text colour can be mistaken for a
    // background.
    for (QPalette::ColorRole back : {QPalette::Window, QPalette::Base, QPalette::Button, QPalette::AlternateBase})
        palette.setColor(back, QColor(0x20, 0x20, 0x20));
    for (const auto& [role, colour] : texts) palette.setColor(role, colour);
    // Wide Latin and CJK glyphs give the caption plenty of solid pixels to count.
    const QString caption = QStringLiteral("MMMM 漢字漢字");
    std::unique_ptr<QWidget> probe;
    QWidget* drawn = nullptr;
    switch (kind) {
    case Kind::Push: probe = std::make_unique<QPushButton>(caption); break;
    case Kind::Check: probe = std::make_unique<QCheckBox>(caption); break;
    case Kind::Radio: probe = std::make_unique<QRadioButton>(caption); break;
    case Kind::Frame: probe = std::make_unique<QGroupBox>(caption); break;
    // A table's heading is painted by its header view, so the style and palette go on the header
    // while the probe keeps ownership of the table.
    case Kind::Heading: {
        auto table = std::make_unique<QTableWidget>(1, 1);
        table->setHorizontalHeaderLabels({caption});
        table->horizontalHeader()->setMinimumSectionSize(200);
        drawn = table->horizontalHeader();
        probe = std::move(table);
        break;
    }
    }
    if (!drawn) drawn = probe.get();
    drawn->setStyle(style);
    drawn->setPalette(palette);
    // The probe is sized so the caption, and for a table the section held at least 200 wide, have
    // room to be drawn.
    probe->resize(240, 80);
    const QImage image = drawn->grab().toImage();
    // Pixels are counted by RGB alone, with alpha masked off, so they compare with the role
    // colours masked the same way below.
    std::map<QRgb, int> count;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) ++count[image.pixel(x, y) & 0xFFFFFF];
    std::optional<QPalette::ColorRole> found;
    int most = 0;
    for (const auto& [role, colour] : texts)
        if (const int n = count[colour.rgb() & 0xFFFFFF]; n > most) most = n, found = role;
    return known[key] = found;
}

// Holds one grab of root's window, taken at construction, and checks every widget against it. The
// image is never refreshed, so the window must be fully drawn before a Walk is made. Faults
// accumulate in visiting order.
class Walk {
public:
    explicit Walk(QWidget* root) : root_(root), image_(root->window()->grab().toImage()) {}

    void visit(QWidget* w) {
        // A hidden widget ends the walk for its whole subtree. A disabled one is not checked, but
        // its children are still walked. Child windows are skipped because a grab of this window
        // does not hold them.
        if (!w->isVisible()) return;
        if (w->isEnabled()) look(w);
        for (QObject* child : w->children())
            if (auto* cw = qobject_cast<QWidget*>(child); cw && !cw->isWindow()) visit(cw);
    }

    std::vector<std::string> faults;

private:
    // The colour most of the rectangle (in w's coordinates) shows in the window as drawn.
    QColor under(const QWidget* w, const QRect& r) const {
        // The rectangle is moved into window coordinates and clipped to the grab, so any part off
        // the window adds nothing. If nothing remains, the result is an invalid colour.
        const QRect at = QRect(w->mapTo(root_->window(), r.topLeft()), r.size()).intersected(image_.rect());
        std::map<QRgb, int> count;
        for (int y = at.top(); y <= at.bottom(); ++y)
            for (int x = at.left(); x <= at.right(); ++x) ++count[image_.pixel(x, y) & 0xFFFFFF];
        if (count.empty()) return {};
        // The most frequent colour wins, since text strokes cover a minority of a caption's
        // pixels. On a tie max_element keeps the first, which is the lowest RGB value in the
        // ordered map.
        const auto most = std::max_element(count.begin(), count.end(), [](auto& a, auto& b) { return a.second < b.second; });
        return QColor(QRgb(most->first));
    }

    // The colour of the rectangle's pixels that stands out most from its back: the text's,
    // where the style draws it in a colour of its own.
    QColor drawnText(const QWidget* w, const QRect& r, const QColor& back) const {
        const QRect at = QRect(w->mapTo(root_->window(), r.topLeft()), r.size()).intersected(image_.rect());
        // Starting from the background itself, at ratio 1, means a rectangle holding only the
        // background returns the background.
        QColor most = back;
        for (int y = at.top(); y <= at.bottom(); ++y)
            for (int x = at.left(); x <= at.right(); ++x)
                if (const QColor c(image_.pixel(x, y)); contrast(c, back) > contrast(most, back)) most = c;
        return most;
    }

    // The text's colour is the one its role gives, or, where the style draws it in no role's
    // colour, the one it shows.
    void check(const QWidget* w, const QString& text, const std::optional<QColor>& drawn, const QRect& rect) {
        // Blank texts and empty rectangles produce no fault.
        if (text.trimmed().isEmpty() || rect.isEmpty()) return;
        const QColor back = under(w, rect);
        if (!back.isValid()) return;
        const QColor colour = drawn ? *drawn : drawnText(w, rect, back);
        const double ratio = contrast(colour, back);
        // The red Sundays and holidays on the lists' white and grey are the same on every
        // palette: a colour pair of the program's own, not one the desktop's palette broke.
        const bool redDay = colour == QColor(Qt::red) && (back == QColor(Qt::white) || back == QColor(0xE2, 0xE2, 0xE2));
        // Example: pure red on white gives (1 + 0.05) / (0.2126 + 0.05), about 4.0, and on 0xE2
        // grey about 3.1. Both are under 4.5, so those pairs would be reported without the
        // exemption.
        if (ratio >= 4.5 || redDay) return;
        std::string where = w->metaObject()->className();
        // The location is the nearest object name, searched from the widget itself upward and
        // stopping short of the window.
        for (const QWidget* p = w; p && p != root_->window(); p = p->parentWidget())
            if (!p->objectName().isEmpty()) {
                where += " in " + p->objectName().toStdString();
                break;
            }
        // The ratio lies between 1 and 21, so two decimals fit easily in 16 bytes. A resulting
        // line reads like "Save" (QPushButton in buttons): #808080 on #353535, 3.11 : 1, with the
        // text cut to 24 characters.
        char ratioText[16];
        std::snprintf(ratioText, sizeof ratioText, "%.2f", ratio);
        faults.push_back("\"" + text.left(24).toStdString() + "\" (" + where + "): " + hex(colour) + " on " + hex(back) +
                         ", " + ratioText + " : 1");
    }

    // Reads the palette group that matches whether the window is active now, as the widget would
    // be painted at this moment.
    static QColor role(const QWidget* w, QPalette::ColorRole r) {
        return w->palette().color(w->isActiveWindow() ? QPalette::Active : QPalette::Inactive, r);
    }
    // Empty when the style's probe showed no role, which leaves check to read the colour from the
    // pixels.
    static std::optional<QColor> role(const QWidget* w, Kind kind) {
        const auto drawn = drawnRole(kind, w->style());
        return drawn ? std::optional<QColor>(role(w, *drawn)) : std::nullopt;
    }

    void look(QWidget* w) {
        // Labels showing a picture or rich text are skipped, since rich text may carry colours of
        // its own that no role predicts.
        if (auto* l = qobject_cast<QLabel*>(w)) {
            if (!l->pixmap().isNull() || l->textFormat() == Qt::RichText) return;
            check(l, l->text(), role(l, l->foregroundRole()), l->contentsRect());
        } else if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            // Push, check and radio buttons use the role their style was seen to draw with. Any
            // other button, such as a tool button, uses its foreground role.
            const std::optional<QColor> drawn = qobject_cast<QPushButton*>(b)    ? role(b, Kind::Push)
                                                : qobject_cast<QCheckBox*>(b)    ? role(b, Kind::Check)
                                                : qobject_cast<QRadioButton*>(b) ? role(b, Kind::Radio)
                                                                                 : role(b, b->foregroundRole());
            // The 3-pixel inset keeps the button's frame out of the rectangle whose commonest
            // colour is taken as the background.
            check(b, b->text(), drawn, b->rect().adjusted(3, 3, -3, -3));
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            // The title's rectangle is asked of the style with only the label sub-control set, so
            // it is where the style places the title.
            QStyleOptionGroupBox option;
            option.initFrom(g);
            option.text = g->title();
            option.subControls = QStyle::SC_GroupBoxLabel;
            const QRect label = g->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, g);
            check(g, g->title(), role(g, Kind::Frame), label);
        } else if (auto* e = qobject_cast<QLineEdit*>(w)) {
            check(e, e->text(), role(e, QPalette::Text), e->rect().adjusted(3, 3, -3, -3));
        } else if (auto* t = qobject_cast<QTableWidget*>(w)) {
            lookAtTable(t);
        } else if (auto* pic = dynamic_cast<forms::PictureBox*>(w)) {
            // Each printed run carries its own colour and is clipped to the box's rectangle.
            for (const auto& run : pic->printed()) check(pic, "printed text", run.colour, run.rect.intersected(pic->rect()));
        }
    }

    void lookAtTable(QTableWidget* t) {
        // Cell rectangles are in viewport coordinates, so the viewport is the widget passed to
        // check.
        QWidget* viewport = t->viewport();
        for (int r = 0; r < t->rowCount(); ++r)
            for (int c = 0; c < t->columnCount(); ++c) {
                const QTableWidgetItem* item = t->item(r, c);
                if (!item || t->isRowHidden(r) || t->isColumnHidden(c)) continue;
                // Cells scrolled out of view clip to an empty rectangle and are skipped.
                const QRect cell = t->visualItemRect(item).intersected(viewport->rect());
                if (cell.isEmpty()) continue;
                // A chosen row shows the desktop's own highlight pair.
                if (item->isSelected()) continue;
                const QColor colour =
                    item->foreground().style() == Qt::NoBrush ? role(t, QPalette::Text) : item->foreground().color();
                // Inside the two-pixel frame a focused grid draws round its current cell.
                check(viewport, item->text(), colour, cell.adjusted(2, 2, -2, -2));
            }
        // Only the horizontal header is checked.
        QHeaderView* h = t->horizontalHeader();
        if (h->isHidden()) return;
        for (int c = 0; c < t->columnCount(); ++c) {
            const QTableWidgetItem* item = t->horizontalHeaderItem(c);
            if (!item || h->isSectionHidden(c)) continue;
            // The section's rectangle in header viewport coordinates: its scrolled position, its
            // width and the full header height.
            const QRect section(h->sectionViewportPosition(c), 0, h->sectionSize(c), h->height());
            check(h->viewport(), item->text(), role(h, Kind::Heading), section.adjusted(2, 2, -2, -2));
        }
    }

    QWidget* root_;
    QImage image_;
};

}  // namespace

// setColor without a group sets every group, so active and inactive share these colours. Only the
// disabled text roles are then overridden with mid grey.
QPalette darkPalette() {
    QPalette p;
    const QColor window(0x35, 0x35, 0x35), text(0xEE, 0xEE, 0xEE), base(0x2A, 0x2A, 0x2A), off(0x80, 0x80, 0x80);
    p.setColor(QPalette::Window, window);
    p.setColor(QPalette::WindowText, text);
    p.setColor(QPalette::Base, base);
    p.setColor(QPalette::AlternateBase, window);
    p.setColor(QPalette::ToolTipBase, base);
    p.setColor(QPalette::ToolTipText, text);
    p.setColor(QPalette::PlaceholderText, off);
    p.setColor(QPalette::Text, text);
    p.setColor(QPalette::Button, window);
    p.setColor(QPalette::ButtonText, text);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Light, QColor(0x50, 0x50, 0x50));
    p.setColor(QPalette::Midlight, QColor(0x45, 0x45, 0x45));
    p.setColor(QPalette::Mid, QColor(0x28, 0x28, 0x28));
    p.setColor(QPalette::Dark, QColor(0x20, 0x20, 0x20));
    p.setColor(QPalette::Shadow, Qt::black);
    p.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x2A, 0x82, 0xDA));
    for (QPalette::ColorRole r : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
        p.setColor(QPalette::Disabled, r, off);
    return p;
}

// Symmetric in its arguments: the lighter luminance plus 0.05 over the darker plus 0.05. Equal
// colours give 1, and white on black gives 1.05 / 0.05 = 21.
double contrast(const QColor& a, const QColor& b) {
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

std::vector<std::string> contrastFaults(QWidget* root) {
    // Posted layout and show events are handled first, so the grab in Walk's constructor sees
    // final geometry and painting.
    QApplication::sendPostedEvents();
    QApplication::processEvents();
    Walk walk(root);
    walk.visit(root);
    return walk.faults;
}

}  // namespace fittest
