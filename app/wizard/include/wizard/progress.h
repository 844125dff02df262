#pragma once
// The progress window frmWorking ("動作中"): text, bar and a Cancel that the card operation
// that polls it asks about at its next step; once confirmed, it sets gfCancel.
#include <QDialog>

class QLabel;
class QProgressBar;
class QPushButton;

class frmWorking : public QDialog {
    Q_OBJECT
public:
    // The text while a click on 中止 waits for the operation's next step.
    static constexpr const char* kCancelling = "中止しています…";

    // Loading centres the window over the main window's client area and clears gfCancel.
    explicit frmWorking(QWidget* mainWindow);
    ~frmWorking() override;  // the unload: normal pointer, pending events run

    void msbShowForm(int iWorkingMax);
    // Showing paints the window (caption, text and bar) before returning: the card
    // operation that follows keeps the thread busy until its first progress step.
    void setVisible(bool visible) override;
    // Notes the click, greys the button and shows kCancelling until the operation asks.
    void cmdCancel_Click();
    bool cancelAsked() const { return cancelAsked_; }
    // The question; true (gfCancel set) when confirmed, else the button is live again.
    bool askCancel();

    QLabel* lblWorking() const { return lblWorking_; }
    QProgressBar* pgbWorking() const { return pgbWorking_; }
    QPushButton* cmdCancel() const { return cmdCancel_; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void paintNow();

    QLabel* lblWorking_;
    QProgressBar* pgbWorking_;
    QPushButton* cmdCancel_;
    bool cancelAsked_ = false;
    QString stepText_;  // the text that kCancelling stands in for
};
