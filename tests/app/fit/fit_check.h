#pragma once
// What a person sees of a window: every visible control inside the visible area of its
// window and inside its own parent, no label lying on top of a control that takes input,
// and lists whose columns and fixed rows show whole.
#include <QWidget>

#include <string>
#include <vector>

namespace fittest {

// The faults of the visible controls under root, each as one line naming the control.
// visible is the part of the screen (global coordinates) where root can be seen. The lists
// in sideways may scroll sideways to columns they cannot show (diagnostic columns of log
// mode); every row must still show clear of the scroll bar.
std::vector<std::string> fitFaults(QWidget* root, const QRect& visible,
                                   const std::vector<const QWidget*>& sideways = {});

// The same for a window of its own: its visible area is the whole window, and it is wide
// enough for its frame to show its title whole.
std::vector<std::string> fitFaults(QWidget* window);

// A control as the faults name it: its class, object name, text and where it lies.
std::string describe(const QWidget* w);

// root drawn into a PNG file, for a person to look at.
void saveScreenshot(QWidget* root, const std::string& path);
// The same with a window of its own (a message box) drawn where it shows over root.
void saveScreenshot(QWidget* root, QWidget* over, const std::string& path);

}  // namespace fittest
