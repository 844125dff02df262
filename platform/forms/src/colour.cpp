#include "forms/colour.h"

#include <QGuiApplication>
#include <cmath>
#include <QWidget>

namespace forms {

QPalette::ColorRole paletteRole(int systemIndex) {
    switch (systemIndex) {
    case 4: return QPalette::Window;            // menu
    case 5: return QPalette::Base;              // window background
    case 7: return QPalette::WindowText;        // menu text
    case 8: return QPalette::Text;              // window text
    case 12: return QPalette::Mid;              // application workspace
    case 13: return QPalette::Highlight;
    case 14: return QPalette::HighlightedText;
    case 15: return QPalette::Button;           // button face
    case 16: return QPalette::Dark;             // button shadow
    case 17: return QPalette::PlaceholderText;  // grey text
    case 18: return QPalette::ButtonText;
    case 20: return QPalette::Light;            // 3D highlight
    case 21: return QPalette::Shadow;           // 3D dark shadow
    case 22: return QPalette::Midlight;         // 3D light
    case 23: return QPalette::ToolTipText;
    case 24: return QPalette::ToolTipBase;
    default: return QPalette::Window;
    }
}

QColor toQColor(Colour c) {
    const auto u = static_cast<std::uint32_t>(c);
    if (isSystemColour(c)) {
        const int index = static_cast<int>(u & 0xFF);
        if (index == 17) return QGuiApplication::palette().color(QPalette::Disabled, QPalette::Text);
        return QGuiApplication::palette().color(QPalette::Active, paletteRole(index));
    }
    return QColor(static_cast<int>(u & 0xFF), static_cast<int>((u >> 8) & 0xFF), static_cast<int>((u >> 16) & 0xFF));
}

Colour fromQColor(const QColor& c) { return rgb(c.red(), c.green(), c.blue()); }

QColor textOn(Colour c) {
    const QPalette palette = QGuiApplication::palette();
    if (isSystemColour(c)) {
        switch (static_cast<std::uint32_t>(c) & 0xFF) {
        case 5: return palette.color(QPalette::Text);
        case 13: return palette.color(QPalette::HighlightedText);
        case 15:
        case 16:
        case 20:
        case 22: return palette.color(QPalette::ButtonText);
        case 24: return palette.color(QPalette::ToolTipText);
        default: return palette.color(QPalette::WindowText);
        }
    }
    // Relative luminance: black reads better on anything brighter than about 0.18.
    const QColor back = toQColor(c);
    const auto channel = [](int v) {
        const double x = v / 255.0;
        return x <= 0.03928 ? x / 12.92 : std::pow((x + 0.055) / 1.055, 2.4);
    };
    const double l = 0.2126 * channel(back.red()) + 0.7152 * channel(back.green()) + 0.0722 * channel(back.blue());
    return (l + 0.05) / 0.05 >= 1.05 / (l + 0.05) ? QColor(Qt::black) : QColor(Qt::white);
}

void setBackAndText(QWidget* w, Colour c) {
    QPalette p = w->palette();
    const QColor back = toQColor(c), text = textOn(c);
    p.setColor(QPalette::Window, back);
    p.setColor(QPalette::WindowText, text);
    // A button's face is its own, and so are the box or circle of a check box or an option
    // button and the colour a style may draw their caption in; the controls inside a coloured
    // container keep the desktop's faces and their texts.
    if (w->inherits("QAbstractButton")) {
        p.setColor(QPalette::Button, back);
        p.setColor(QPalette::ButtonText, text);
        p.setColor(QPalette::Base, back);
        p.setColor(QPalette::Text, text);
    }
    w->setPalette(p);
    w->setAutoFillBackground(true);
}

void setFixedLook(QWidget* container, Colour c) {
    const QColor back = toQColor(c), text = textOn(c);
    const bool light = text == QColor(Qt::black);
    // Fields a step further from the text than the back is; greyed text halfway.
    const QColor field = light ? QColor(Qt::white) : QColor(Qt::black);
    const QColor greyed = light ? back.darker(200) : back.lighter(200);
    QPalette p = container->palette();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
        p.setColor(group, QPalette::Window, back);
        p.setColor(group, QPalette::Base, field);
        p.setColor(group, QPalette::AlternateBase, field);
        for (QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
            p.setColor(group, role, group == QPalette::Disabled ? greyed : text);
        p.setColor(group, QPalette::PlaceholderText, greyed);
    }
    container->setPalette(p);
    container->setAutoFillBackground(true);
}

}  // namespace forms
