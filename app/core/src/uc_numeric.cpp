// UcNumeric: the numeric text box with arrow buttons.
#include "core/uc_numeric.h"

#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QToolButton>
#include <string>

#include "core/input_filters.h"
#include "forms/controls.h"
#include "forms/services.h"
#include "runtime/error.h"
#include "runtime/numeric.h"

namespace core::detail {

// The text box of the widget: filters keys and raises the widget's events.
class NumericTextBox : public forms::TextBox {
public:
    explicit NumericTextBox(UcNumeric* owner) : forms::TextBox(owner), owner_(owner) {}

protected:
    // KeyDown goes out for every key before any filtering; when keyAsciiOf gives a negative value,
    // the key skips the digit filter.
    void keyPressEvent(QKeyEvent* e) override {
        int code = forms::keyCodeOf(*e);
        emit owner_->KeyDown(code, forms::shiftOf(e->modifiers()));
        const int ascii = forms::keyAsciiOf(*e);
        // Shortcuts (copy, paste) pass; the change handling corrects what they bring.
        if (ascii < 0 || (e->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
            forms::TextBox::keyPressEvent(e);
            return;
        }
        int key = gfniKeyNumeric(ascii);
        emit owner_->KeyPress(key);
        // A rejected key is accepted here, so it reaches neither the text box nor its parent.
        if (key == 0) {
            e->accept();
            return;
        }
        // ASCII digits and backspace pass unchanged.
        if (key == ascii) {
            forms::TextBox::keyPressEvent(e);
            return;
        }
        // Only a full-width digit gets here: it is replaced by a key event for the matching ASCII
        // digit, so full-width 5 types Qt::Key_5 with the text "5".
        QKeyEvent replaced(QEvent::KeyPress, key >= '0' && key <= '9' ? Qt::Key_0 + (key - '0') : Qt::Key_unknown,
                           e->modifiers(), QString(QChar(static_cast<char16_t>(key))));
        forms::TextBox::keyPressEvent(&replaced);
    }

    void keyReleaseEvent(QKeyEvent* e) override {
        int code = forms::keyCodeOf(*e);
        emit owner_->KeyUp(code, forms::shiftOf(e->modifiers()));
        forms::TextBox::keyReleaseEvent(e);
    }

    // Characters committed by an input method pass the same filter as typed keys.
    void inputMethodEvent(QInputMethodEvent* e) override {
        // Drops every character gfniKeyNumeric rejects, so a commit of "1a２" becomes "12", and
        // keeps the replacement range.
        QString kept;
        for (const QChar c : e->commitString()) {
            const int key = gfniKeyNumeric(c.unicode());
            if (key != 0) kept += QChar(static_cast<char16_t>(key));
        }
        e->setCommitString(kept, e->replacementStart(), e->replacementLength());
        forms::TextBox::inputMethodEvent(e);
    }

    void focusInEvent(QFocusEvent* e) override {
        forms::TextBox::focusInEvent(e);
        // Selection comes after the base handler, which would otherwise place the caret.
        if (owner_->FocusSel()) gsbSelectAll(this);
    }

    // Pixel positions are turned into twips for the mouse signals.
    void mousePressEvent(QMouseEvent* e) override {
        emit owner_->MouseDown(forms::buttonOf(e->button()), forms::shiftOf(e->modifiers()), twipsX(e), twipsY(e));
        forms::TextBox::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override {
        emit owner_->MouseMove(forms::buttonOf(e->buttons()), forms::shiftOf(e->modifiers()), twipsX(e), twipsY(e));
        forms::TextBox::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override {
        forms::TextBox::mouseReleaseEvent(e);
        emit owner_->MouseUp(forms::buttonOf(e->button()), forms::shiftOf(e->modifiers()), twipsX(e), twipsY(e));
        // Click fires only when the left button is released inside the box, so dragging out and
        // releasing gives no Click.
        if (e->button() == Qt::LeftButton && rect().contains(e->position().toPoint())) emit owner_->Click();
    }
    void mouseDoubleClickEvent(QMouseEvent* e) override {
        forms::TextBox::mouseDoubleClickEvent(e);
        emit owner_->DblClick();
    }

private:
    static double twipsX(QMouseEvent* e) { return e->position().x() * forms::twipsPerPixelX(); }
    static double twipsY(QMouseEvent* e) { return e->position().y() * forms::twipsPerPixelY(); }
    UcNumeric* owner_;
};

}  // namespace core::detail

namespace core::detail {

bool correctNumericText(QLineEdit& box, std::int16_t min, std::int16_t max, bool beepOn, bool& guard) {
    // setText below raises change again and re-enters here; returning false on re-entry stops
    // onTextChange from emitting a second Change.
    if (guard) return false;  // the correction below changes the text again
    guard = true;
    const std::string text = box.text().toStdString();
    // For example "40" with 1..31 becomes "31", selected, with a beep when beepOn is set.
    const std::string s = gfnsLimitNum(text, min, max);
    if (s != text) {
        box.setText(QString::fromStdString(s));
        gsbSelectAll(&box);
        if (beepOn) forms::beep();
    }
    guard = false;
    return true;
}

}  // namespace core::detail

namespace {
// Converted to pixels in arrowWidth; at 15 twips per pixel this is 17 pixels.
constexpr int kArrowWidthTwips = 255;

// Saturates instead of wrapping, so 40000 becomes 32767, because gfnsLimitNum takes 16-bit bounds.
std::int16_t to16(long v) { return static_cast<std::int16_t>(v < -32768 ? -32768 : v > 32767 ? 32767 : v); }
}  // namespace

UcNumeric::UcNumeric(QWidget* parent)
    : QWidget(parent), txt_(new core::detail::NumericTextBox(this)), up_(new QToolButton(this)),
      down_(new QToolButton(this)) {
    up_->setArrowType(Qt::UpArrow);
    down_->setArrowType(Qt::DownArrow);
    // The arrows repeat while held and never take focus, so focus stays in the text box.
    for (QToolButton* b : {up_, down_}) {
        b->setAutoRepeat(true);
        b->setFocusPolicy(Qt::NoFocus);
    }
    connect(up_, &QToolButton::clicked, this, &UcNumeric::stepUp);
    connect(down_, &QToolButton::clicked, this, &UcNumeric::stepDown);
    connect(txt_, &forms::TextBox::change, this, &UcNumeric::onTextChange);
    setFocusProxy(txt_);
    txt_->setText(QString::number(min_));
    setFixedHeight(txt_->sizeHint().height());
    // The initial width holds at least three arrow widths; resizeEvent later enforces two.
    resize(std::max(width(), 3 * arrowWidth()), height());
    layoutParts();
}

QLineEdit* UcNumeric::textBox() const { return txt_; }

int UcNumeric::arrowWidth() const { return kArrowWidthTwips / forms::twipsPerPixelX(); }

void UcNumeric::onTextChange() {
    if (core::detail::correctNumericText(*txt_, to16(min_), to16(max_), beepOn_, inChange_)) emit Change();
}

long UcNumeric::Value() const {
    try {
        // Text that val cannot turn into a long reads as 0.
        return runtime::clng(runtime::val(txt_->text().toStdString()));
    } catch (const runtime::Error&) {
        return 0;
    }
}

void UcNumeric::SetValue(long value) { txt_->setText(QString::number(value)); }

void UcNumeric::stepUp() { step(1); }
void UcNumeric::stepDown() { step(-1); }

// With wrap_ set, stepping past max_ goes to min_ and below min_ to max_; with min 1, max 12,
// stepping up from 12 gives 1 with wrap and stays 12 without. Unparsable text steps from 0.
void UcNumeric::step(int delta) {
    long v = Value() + delta;
    if (v > max_) v = wrap_ ? min_ : max_;
    if (v < min_) v = wrap_ ? max_ : min_;
    SetValue(v);
}

void UcNumeric::SetEnabled(bool on) {
    enabled_ = on;
    txt_->setEnabled(on);
    up_->setEnabled(on);
    down_->setEnabled(on);
}

QFont UcNumeric::Font() const { return txt_->font(); }

void UcNumeric::SetFont(const QFont& font) {
    txt_->setFont(font);
    // The height follows the new font's text-box height, and the parts are laid out again.
    setFixedHeight(txt_->sizeHint().height());
    layoutParts();
}

void UcNumeric::SetBorderStyle(int style) {
    border_ = style;
    // Style 0 removes the frame; every other value shows it.
    txt_->setFrame(style != 0);
}

void UcNumeric::SetBackColor(forms::Colour c) {
    back_ = c;
    applyColours();
}

void UcNumeric::SetForeColor(forms::Colour c) {
    fore_ = c;
    applyColours();
}

// Only the text box is coloured: Base is its background, Text its characters.
void UcNumeric::applyColours() {
    QPalette p = txt_->palette();
    p.setColor(QPalette::Base, forms::toQColor(back_));
    p.setColor(QPalette::Text, forms::toQColor(fore_));
    txt_->setPalette(p);
}

void UcNumeric::Refresh() { txt_->update(); }

void UcNumeric::SetFocus() {
    if (txt_->isVisible() && txt_->isEnabled()) txt_->setFocus(Qt::OtherFocusReason);
}

QString UcNumeric::ToolText() const { return txt_->toolTip(); }
void UcNumeric::SetToolText(const QString& text) { txt_->setToolTip(text); }

void UcNumeric::resizeEvent(QResizeEvent*) {
    const int a = arrowWidth();
    // Narrower than two arrows, the widget is widened first and lays out on the resize that
    // follows.
    if (width() < 2 * a) {
        resize(2 * a, height());  // comes back here at the new width
        return;
    }
    layoutParts();
}

void UcNumeric::layoutParts() {
    const int a = arrowWidth(), w = width(), h = height();
    txt_->setGeometry(0, 0, std::max(0, w - a), h);
    up_->setGeometry(w - a, 0, a, h / 2);
    // The down arrow takes the remainder, so a height of 21 gives up 10 and down 11 pixels.
    down_->setGeometry(w - a, h / 2, a, h - h / 2);
}

// The widget is declared in the public header, outside the folder the build scans for
// Qt classes; including its meta-object code here keeps it in this library.
#include "core/moc_uc_numeric.cpp"
