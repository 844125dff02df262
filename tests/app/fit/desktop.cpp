/*
 * Switches the application to one of the test desktops for the life of a DesktopLook. The
 * constructor records the current style name, font and palette, then applies either a 16 pt font
 * or the Adwaita-Dark style with its standard palette. The destructor puts the style, font and
 * palette back. When the dark style cannot be created, missing() says why and nothing is changed.
 */
#include "desktop.h"

#include <QApplication>
#include <QStyle>
#include <QStyleFactory>

namespace fittest {

// These names are used as test-name suffixes, which allow only letters, digits and underscores, so
// they contain no hyphen.
std::string desktopName(Desktop desktop) {
    switch (desktop) {
    case Desktop::LargeFont: return "LargeFont";
    case Desktop::DarkStyle: return "AdwaitaDark";
    default: return "Plain";
    }
}

DesktopLook::DesktopLook(Desktop desktop)
    : style_(QApplication::style()->name()), font_(QApplication::font()), palette_(QApplication::palette()) {
    if (desktop == Desktop::LargeFont) {
        QFont large = font_;
        large.setPointSize(16);
        QApplication::setFont(large);
    } else if (desktop == Desktop::DarkStyle) {
        QStyle* dark = QStyleFactory::create("Adwaita-Dark");
        if (!dark) {
            missing_ = "adwaita-qt6's style Adwaita-Dark is not installed";
            return;
        }
        // A desktop that chooses the style hands its programs the style's palette too.
        QApplication::setStyle(dark);
        QApplication::setPalette(dark->standardPalette());
    }
}

DesktopLook::~DesktopLook() {
    // Setting a style by name creates a new style object, so this is done only when the name has
    // changed.
    if (QApplication::style()->name() != style_) QApplication::setStyle(style_);
    QApplication::setPalette(palette_);
    QApplication::setFont(font_);
}

}  // namespace fittest
