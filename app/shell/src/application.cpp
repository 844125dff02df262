#include "shell/application.h"

#include <csignal>
#include <optional>

#include "core/errors.h"
#include "core/trap.h"

namespace shell {

namespace {

// The user's own input to a window: whether it begins an action, or goes on with one.
std::optional<bool> userInput(const QObject* receiver, const QEvent* event) {
    if (!event->spontaneous() || !receiver->isWidgetType()) return std::nullopt;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::KeyPress:
    case QEvent::Drop: return true;
    // A double click's second press is the same gesture as its first.
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseButtonRelease:
    case QEvent::KeyRelease: return false;
    default: return std::nullopt;
    }
}

}  // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {
    // Past a file size limit a write then fails with EFBIG, which the program reports as a
    // full disk, instead of the signal ending the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        std::optional<core::UserAction> action;
        if (const std::optional<bool> begins = userInput(receiver, event)) action.emplace(*begins);
        return QApplication::notify(receiver, event);
    } catch (...) {
        gsbErrorMsg("", true);
    }
    return true;
}

}  // namespace shell
