#pragma once
// What a screen reader reads of a window: each field a person types into or chooses from,
// each list and each progress bar, by a name of its own.
#include <QWidget>

#include <string>
#include <vector>

namespace fittest {

// One line for each visible field, list or progress bar under root that a screen reader
// reads with no name, and for each reading two of them share (a group box's title read for
// all its fields).
std::vector<std::string> nameFaults(QWidget* root);

}  // namespace fittest
