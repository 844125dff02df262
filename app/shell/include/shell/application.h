#pragma once
// The program's application object. Its event delivery is the last resort of the
// program's error handling: an error that a handler did not trap ends the program the way
// a fatal report does (the central reporter's box, in Japanese, and an end that keeps the
// work database for the restore), never through an exception that leaves the event loop.
// It also marks each input of the user's it delivers as the user's action, within which a
// full or failing disk is told once (core::UserAction).
#include <QApplication>

namespace shell {

class Application : public QApplication {
public:
    Application(int& argc, char** argv);
    bool notify(QObject* receiver, QEvent* event) override;
};

}  // namespace shell
