#include "desktop.h"

#include <QApplication>

namespace fittest {

std::string desktopName(Desktop desktop) { return desktop == Desktop::LargeFont ? "LargeFont" : "Plain"; }

DesktopLook::DesktopLook(Desktop desktop) : font_(QApplication::font()) {
    if (desktop == Desktop::LargeFont) {
        QFont large = font_;
        large.setPointSize(16);
        QApplication::setFont(large);
    }
}

DesktopLook::~DesktopLook() { QApplication::setFont(font_); }

}  // namespace fittest
