// A bare Qt Widgets main window, the yardstick of the program's start: one label filling a
// QMainWindow of the main window's size, so that both draw the same number of pixels.
#include <QApplication>
#include <QLabel>
#include <QMainWindow>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QMainWindow window;
    window.setCentralWidget(new QLabel("Hello", &window));
    window.resize(960, 720);
    window.show();
    return app.exec();
}
