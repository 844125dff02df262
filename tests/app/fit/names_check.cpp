#include "names_check.h"

#include <QAbstractItemView>
#include <QAbstractSpinBox>
#include <QAccessible>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QTextEdit>

#include <map>

#include "fit_check.h"

namespace fittest {
namespace {

// A field of its own: not the text box inside a combo or spin box, nor a list's heading.
bool isField(const QWidget* w) {
    if (qobject_cast<const QHeaderView*>(w)) return false;
    if (qobject_cast<const QLineEdit*>(w))
        return !qobject_cast<const QComboBox*>(w->parentWidget()) && !qobject_cast<const QAbstractSpinBox*>(w->parentWidget());
    return qobject_cast<const QAbstractSpinBox*>(w) || qobject_cast<const QComboBox*>(w) ||
           qobject_cast<const QAbstractItemView*>(w) || qobject_cast<const QTextEdit*>(w) ||
           qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QProgressBar*>(w);
}

void collect(QWidget* parent, std::vector<QWidget*>& fields) {
    for (QObject* o : parent->children()) {
        auto* w = qobject_cast<QWidget*>(o);
        if (!w || w->isWindow() || !w->isVisible()) continue;
        if (isField(w)) fields.push_back(w);
        if (!qobject_cast<QAbstractItemView*>(w)) collect(w, fields);
    }
}

// What a screen reader says for the field. A drop-down list here takes its value for its
// name, and is told apart by the caption it is labelled by (the label whose buddy it is, or
// its frame).
QString readingOf(QWidget* w) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(w);
    if (!face) return {};
    const QString name = face->text(QAccessible::Name).trimmed();
    if (!qobject_cast<QComboBox*>(w)) return name;
    const auto labels = face->relations(QAccessible::Label);
    return labels.isEmpty() ? name : (labels.first().first->text(QAccessible::Name).trimmed() + ' ' + name).trimmed();
}

}  // namespace

std::vector<std::string> nameFaults(QWidget* root) {
    std::vector<QWidget*> fields;
    collect(root, fields);
    std::vector<std::string> faults;
    std::map<QString, const QWidget*> read;
    for (const QWidget* w : fields) {
        const QString reading = readingOf(const_cast<QWidget*>(w));
        if (reading.isEmpty()) {
            faults.push_back(describe(w) + " has no name for a screen reader");
            continue;
        }
        const auto [at, fresh] = read.emplace(reading, w);
        if (!fresh)
            faults.push_back(describe(w) + " reads \"" + reading.toStdString() + "\" as " + describe(at->second) + " does");
    }
    return faults;
}

}  // namespace fittest
