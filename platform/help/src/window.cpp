/*
 * Builds the help window: back, forward and contents buttons above a splitter holding the keyword
 * index and the page browser, with a note beneath. The browser's history enables the back and
 * forward buttons, typing in the keyword field filters the list, and a chosen keyword opens its
 * target through the book. setHost keeps the window transient for its host and, while a dialog
 * other than the owner hosts it, watches that dialog so its hiding sends the window back over the
 * owner.
 */
#include "help/window.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSplitter>
#include <QTextBrowser>
#include <QToolButton>
#include <QVBoxLayout>
#include <QWindow>

namespace help {
namespace {

QToolButton* toolButton(const char* text, const char* name, QWidget* parent) {
    auto* b = new QToolButton(parent);
    b->setText(QString::fromUtf8(text));
    b->setObjectName(name);
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    return b;
}

}  // namespace

Window::Window(Book book) : QWidget(nullptr, Qt::Window), book_(std::move(book)) {
    setObjectName("helpWindow");
    setWindowTitle(book_.title().isEmpty() ? QString::fromUtf8("ヘルプ") : book_.title());
    // The program ends when its main window closes, whatever help is still open.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(860, 620);

    back_ = toolButton("戻る", "helpBack", this);
    forward_ = toolButton("進む", "helpForward", this);
    contents_ = toolButton("目次", "helpContents", this);
    // Disabled until the browser reports history, through the connections below.
    back_->setEnabled(false);
    forward_->setEnabled(false);
    auto* tools = new QHBoxLayout;
    for (QToolButton* b : {back_, forward_, contents_}) tools->addWidget(b);
    tools->addStretch();

    auto* index = new QWidget(this);
    auto* indexLayout = new QVBoxLayout(index);
    indexLayout->setContentsMargins(0, 0, 0, 0);
    indexLayout->addWidget(new QLabel(QString::fromUtf8("キーワード"), index));
    keywordEdit_ = new QLineEdit(index);
    keywordEdit_->setObjectName("helpKeyword");
    keywordEdit_->setPlaceholderText(QString::fromUtf8("調べる言葉を入力"));
    keywordEdit_->setClearButtonEnabled(true);
    indexLayout->addWidget(keywordEdit_);
    keywordList_ = new QListWidget(index);
    keywordList_->setObjectName("helpKeywords");
    for (const Keyword& k : book_.keywords()) {
        auto* item = new QListWidgetItem(k.text, keywordList_);
        // The keyword's target rides on the item and is resolved by book_.url when the keyword is
        // opened.
        item->setData(Qt::UserRole, k.target);
    }
    indexLayout->addWidget(keywordList_);

    browser_ = new QTextBrowser(this);
    browser_->setObjectName("helpBrowser");
    // Links outside the book go to the system's browser instead of this window.
    browser_->setOpenExternalLinks(true);

    auto* split = new QSplitter(this);
    split->addWidget(index);
    split->addWidget(browser_);
    split->setStretchFactor(1, 1);
    // The initial split adds up to the window's 860-pixel width; later growth goes to the browser.
    split->setSizes({220, 640});

    note_ = new QLabel(QString::fromUtf8("この画面のヘルプはありません。目次から項目を選んでください。"), this);
    note_->setObjectName("helpNote");
    note_->hide();

    auto* root = new QVBoxLayout(this);
    root->addLayout(tools);
    root->addWidget(split, 1);
    root->addWidget(note_);

    connect(back_, &QToolButton::clicked, browser_, &QTextBrowser::backward);
    connect(forward_, &QToolButton::clicked, browser_, &QTextBrowser::forward);
    connect(contents_, &QToolButton::clicked, this, [this] { showContents(); });
    connect(browser_, &QTextBrowser::backwardAvailable, back_, &QToolButton::setEnabled);
    connect(browser_, &QTextBrowser::forwardAvailable, forward_, &QToolButton::setEnabled);
    // Any new page hides the missing-topic note that showTopic raised.
    connect(browser_, &QTextBrowser::sourceChanged, note_, &QLabel::hide);
    connect(keywordEdit_, &QLineEdit::textChanged, this, [this](const QString& t) { filterKeywords(t); });
    // Enter opens the item the filter made current, the first one still listed.
    connect(keywordEdit_, &QLineEdit::returnPressed, this, [this] { openCurrentKeyword(); });
    connect(keywordList_, &QListWidget::itemClicked, this, [this](QListWidgetItem* i) { openKeyword(i); });
    connect(keywordList_, &QListWidget::itemActivated, this, [this](QListWidgetItem* i) { openKeyword(i); });
}

QUrl Window::page() const { return browser_->source(); }

void Window::open(const QUrl& url) { browser_->setSource(url); }

void Window::showContents() { open(book_.contents()); }

void Window::showTopic(long context) {
    if (const std::optional<QUrl> url = book_.topic(context)) {
        open(*url);
        return;
    }
    showContents();
    note_->show();
}

void Window::showIndex(const QString& keyword) {
    // A page already shown stays; the contents appear only when nothing has been shown.
    if (browser_->source().isEmpty()) showContents();
    keywordEdit_->setText(keyword);
    filterKeywords(keyword);
    keywordEdit_->setFocus();
}

void Window::clearKeyword() { keywordEdit_->clear(); }

// Every keyword that holds the typed text stays listed; the first of them is chosen, so
// Enter opens it.
void Window::filterKeywords(const QString& text) {
    QListWidgetItem* first = nullptr;
    for (int i = 0; i < keywordList_->count(); ++i) {
        QListWidgetItem* item = keywordList_->item(i);
        // The typed text is trimmed and matched anywhere, case aside; an empty field matches every
        // keyword.
        const bool shown = item->text().contains(text.trimmed(), Qt::CaseInsensitive);
        item->setHidden(!shown);
        if (shown && !first) first = item;
    }
    // With no match the current item is cleared, so Enter then opens nothing.
    keywordList_->setCurrentItem(first);
}

void Window::openKeyword(const QListWidgetItem* item) {
    if (item) open(book_.url(item->data(Qt::UserRole).toString()));
}

void Window::openCurrentKeyword() {
    const QListWidgetItem* item = keywordList_->currentItem();
    if (item && !item->isHidden()) openKeyword(item);
}

void Window::setHost(QWidget* host, QWidget* owner) {
    owner_ = owner;
    // Only a host other than the owner ever carries the filter, so only such a host has it removed
    // when replaced.
    if (host_ != host && host_ && host_ != owner_) host_->removeEventFilter(this);
    host_ = host;
    if (host_ && host_ != owner_) host_->installEventFilter(this);
    // Transient for the host: the window manager keeps it over the host, and a modal host
    // lets it take input, as it would its own child. No parent: a disabled window beneath
    // (the main window during a card operation) leaves it enabled.
    if (!windowHandle()) create();
    // The host's top-level window is used; no host clears the transient parent.
    QWidget* top = host_ ? host_->window() : nullptr;
    windowHandle()->setTransientParent(top ? top->windowHandle() : nullptr);
}

bool Window::eventFilter(QObject* watched, QEvent* event) {
    // The dialog that asked is done: back over the owner.
    if (watched == host_ && host_ != owner_ && event->type() == QEvent::Hide) setHost(owner_, owner_);
    // The check never swallows the event; it goes on to the base class's filter.
    return QWidget::eventFilter(watched, event);
}

}  // namespace help
