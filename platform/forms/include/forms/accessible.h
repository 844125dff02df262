#pragma once
// What a screen reader reads of a field: the caption the window shows beside it. A control
// that hands its focus to an inner part (a grid its cells, a numeric box its text) carries
// the name on that part too, since that part is what the reader meets.
#include <QString>

class QWidget;

namespace forms {

void nameField(QWidget* field, const QString& caption);

}  // namespace forms
