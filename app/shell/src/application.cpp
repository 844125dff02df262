#include "shell/application.h"

#include "core/errors.h"

namespace shell {

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event) {
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        gsbErrorMsg("", true);
    }
    return true;
}

}  // namespace shell
