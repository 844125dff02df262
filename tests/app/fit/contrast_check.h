#pragma once
// Text a person can read: every visible text of a window against what it is drawn on, as
// the window is drawn, by the contrast ratio of their relative luminances (at least 4.5 : 1
// for body text).
#include <QPalette>
#include <QWidget>

#include <string>
#include <vector>

namespace fittest {

// A dark desktop palette, as a dark platform theme hands Qt programs one.
QPalette darkPalette();

// The contrast ratio of two colours, 1 to 21.
double contrast(const QColor& a, const QColor& b);

// One line for each visible, enabled text under root that reads below 4.5 : 1: labels,
// buttons, frame titles, text boxes, list cells and headings, and the texts printed on
// picture boxes. The text's colour is the one its widget paints it with; what it lies on is
// read from the window as drawn, the colour most of the text's rectangle shows.
std::vector<std::string> contrastFaults(QWidget* root);

}  // namespace fittest
