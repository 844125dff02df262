#include "help_key.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

#include "core/help.h"
#include "shell/main_window.h"
#include "shell/start_screen.h"

namespace shell {

namespace {

const QString kWindowHelp = QString::fromUtf8("この画面に関するﾍﾙﾌﾟ(&W)");

// The window's help entry as its menus offer it, or null.
QAction* helpEntry(const QMenuBar* bar) {
    for (QAction* menu : bar->actions()) {
        if (!menu->menu() || !menu->isVisible() || !menu->isEnabled()) continue;
        for (QAction* item : menu->menu()->actions())
            if (item->text() == kWindowHelp && item->isVisible() && item->isEnabled()) return item;
    }
    return nullptr;
}

}  // namespace

HelpKey::HelpKey(frmMain* main) : QObject(main), main_(main) { qApp->installEventFilter(this); }

bool HelpKey::eventFilter(QObject* watched, QEvent* event) {
    // The key reaches the window system's window first and then the widget with the focus:
    // the widget's is the one to take.
    if (event->type() != QEvent::KeyPress || !watched->isWidgetType()) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() != Qt::Key_F1 || key->modifiers() != Qt::NoModifier || key->isAutoRepeat()) return false;
    helpOf(static_cast<QWidget*>(watched)->window());
    return true;
}

void HelpKey::helpOf(QWidget* window) {
    // The main window's bar holds the menus of the window shown in it.
    const QMenuBar* bar = window == main_ ? main_->menuBar() : window->findChild<QMenuBar*>();
    if (QAction* entry = bar ? helpEntry(bar) : nullptr) {
        entry->trigger();
    } else if (window == main_ && main_->startScreen() && main_->startScreen()->isVisible()) {
        gsbHelpContext(kHelpStartScreen);
    } else {
        gsbHelpContents();
    }
}

}  // namespace shell
