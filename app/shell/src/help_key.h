#pragma once
// The help key: F1 pressed in any window of the program opens that window's help, the
// topic its help menu's "この画面に関するﾍﾙﾌﾟ(&W)" opens, or the contents where a window
// has no such entry (the start screen, which has its ヘルプ button instead, its topic).
#include <QObject>

class frmMain;

namespace shell {

class HelpKey : public QObject {
public:
    // Watches the keys of every window while the main window lives.
    explicit HelpKey(frmMain* main);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void helpOf(QWidget* window);
    frmMain* main_;
};

}  // namespace shell
