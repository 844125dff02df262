/*
 * Gives Qt widgets form-style attributes. Back colour and tag are kept as dynamic properties, the
 * tip is the tooltip, and caption maps to text, title or window title depending on the widget's
 * kind. It also offers a focus test over a widget's subtree and the width of the widest button.
 */
#include "widget_props.h"

#include <algorithm>

#include <QAbstractButton>
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QVariant>

namespace patterns::detail {

void setBackColor(QWidget* w, forms::Colour c) {
    // The colour is stored as a property next to the applied colours so that backColor can read it
    // back.
    w->setProperty("backColor", static_cast<qlonglong>(c));
    forms::setBackAndText(w, c);
}

forms::Colour backColor(const QWidget* w) {
    const QVariant v = w->property("backColor");
    // A widget never given a colour reads as vbButtonFace.
    return v.isValid() ? static_cast<forms::Colour>(v.toLongLong()) : forms::vbButtonFace;
}

void setTag(QWidget* w, std::string_view tag) { w->setProperty("tag", qs(tag)); }
std::string tag(const QWidget* w) { return w->property("tag").toString().toStdString(); }
void setTip(QWidget* w, std::string_view tip) { w->setToolTip(qs(tip)); }
std::string tip(const QWidget* w) { return w->toolTip().toStdString(); }

void setCaption(QWidget* w, std::string_view caption) {
    // The casts are tried in the same order as in caption(), so a caption written to a widget
    // reads back from the same place.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        b->setText(qs(caption));
    else if (auto* l = qobject_cast<QLabel*>(w))
        l->setText(qs(caption));
    else if (auto* g = qobject_cast<QGroupBox*>(w))
        g->setTitle(qs(caption));
    else if (auto* e = qobject_cast<QLineEdit*>(w))
        e->setText(qs(caption));
    else
        w->setWindowTitle(qs(caption));
}

std::string caption(const QWidget* w) {
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) return b->text().toStdString();
    if (auto* l = qobject_cast<const QLabel*>(w)) return l->text().toStdString();
    if (auto* g = qobject_cast<const QGroupBox*>(w)) return g->title().toStdString();
    if (auto* e = qobject_cast<const QLineEdit*>(w)) return e->text().toStdString();
    return w->windowTitle().toStdString();
}

bool hasFocusIn(const QWidget* w) {
    const QWidget* f = QApplication::focusWidget();
    // True for w itself or any of its descendants holding the application focus; false when
    // nothing has focus or w is null.
    return f && w && (f == w || w->isAncestorOf(f));
}

// The widest size hint among the buttons, or 0 for an empty span.
int rowButtonWidth(std::span<QWidget* const> buttons) {
    int width = 0;
    for (const QWidget* b : buttons) width = std::max(width, b->sizeHint().width());
    return width;
}

}  // namespace patterns::detail
