// Enter on a focused command button presses it, as the desktop the windows were made for
// does. Qt's push buttons take Enter only inside a dialog; the program's pages are plain
// widgets. The filter is installed as the application is made, before any window's key
// preview, so a preview (which Qt asks first) can still take Enter for its own use. An input
// method that commits its composition with Enter sends no key event at all, so it presses
// nothing. A held Enter presses once: its repeats, marked or not, press nothing.
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QPushButton>

#include "button_keys.h"
#include "held_keys.h"

namespace forms::detail {
namespace {

class EnterPresses : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() != QEvent::KeyPress) return false;
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
        if ((key->modifiers() & ~Qt::KeypadModifier) != Qt::NoModifier || key->isAutoRepeat() || continuesHold(*key))
            return false;
        auto* button = qobject_cast<QPushButton*>(watched);
        if (!button || !button->hasFocus() || !button->isEnabled() || !button->isVisible()) return false;
        button->click();
        return true;
    }
};

}  // namespace

void installEnterPresses() {
    static QPointer<EnterPresses> installed;
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || installed) return;
    installed = new EnterPresses(app);
    app->installEventFilter(installed);
}

}  // namespace forms::detail
