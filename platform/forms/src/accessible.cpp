/*
 * Names the field, and each focus proxy down its chain, with the caption.
 */
#include "forms/accessible.h"

#include <QWidget>

namespace forms {

void nameField(QWidget* field, const QString& caption) {
    for (QWidget* part = field; part; part = part->focusProxy()) part->setAccessibleName(caption);
}

}  // namespace forms
