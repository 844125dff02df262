// Keyboard filters, the numeric clamp and the focus helpers.
#include "core/input_filters.h"

#include <QLineEdit>
#include <QWidget>

#include <algorithm>

#include "core/errors.h"
#include "core/uc_numeric.h"
#include "forms/services.h"
#include "runtime/error.h"
#include "runtime/numeric.h"
#include "text/text.h"

namespace {
constexpr int kSjisDigitZero = 0x824F;
constexpr int kWideDigitZero = 0xFF10;

// The digit 0..9 a full-width digit code stands for, or -1.
int wideDigit(int key) {
    const int u = key < 0 ? key + 0x10000 : key;  // a 16-bit code read as negative
    // The digit is the offset from the run's zero code, so 0xFF13 gives 3; a code outside both
    // ten-code runs gives -1.
    if (u >= kSjisDigitZero && u <= kSjisDigitZero + 9) return u - kSjisDigitZero;
    if (u >= kWideDigitZero && u <= kWideDigitZero + 9) return u - kWideDigitZero;
    return -1;
}

constexpr int kErrInvalidCall = 5;
constexpr int kErrNoObject = 91;
}  // namespace

// Passes ASCII digits and 8 (backspace) unchanged, maps a full-width digit to its ASCII digit, and
// returns 0 for any other key, which callers treat as a key to swallow.
std::int16_t gfniKeyNumeric(int iKeyAscii) {
    if ((iKeyAscii >= '0' && iKeyAscii <= '9') || iKeyAscii == 8) return static_cast<std::int16_t>(iKeyAscii);
    const int d = wideDigit(iKeyAscii);
    return static_cast<std::int16_t>(d >= 0 ? '0' + d : 0);
}

// Empty or non-numeric text, or an inverted range, yields iMin's text; otherwise the value is
// clamped, so "40" with 1..31 gives "31" and "0" gives "1".
std::string gfnsLimitNum(std::string_view sText, std::int16_t iMin, std::int16_t iMax) {
    const std::string minText = std::to_string(iMin);
    if (sText.empty() || iMax < iMin || !runtime::isNumeric(sText)) return minText;
    std::int16_t v;
    try {
        v = runtime::cint(runtime::cdbl(sText));
    } catch (const runtime::Error&) {
        return minText;  // outside 16 bits
    }
    if (v < iMin) return minText;
    if (v > iMax) return std::to_string(iMax);
    return std::to_string(v);
}

// Keeps only what keepCp932 keeps, cut to `bytes` by leftB. It beeps only when a character was
// lost, not when the text merely changed, and puts the caret after the kept characters that stood
// before it, clamped to the new length. Returns whether the text was replaced.
bool keepCardName(QLineEdit* box, int bytes) {
    const QString typed = box->text();
    const QString kept = QString::fromStdString(text::leftB(text::keepCp932(typed.toStdString()), bytes));
    if (kept == typed) return false;
    if (kept.toUcs4().size() < typed.toUcs4().size()) forms::beep();
    const QString beforeCaret = typed.left(box->cursorPosition());
    const auto caret = QString::fromStdString(text::keepCp932(beforeCaret.toStdString())).size();
    box->setText(kept);
    box->setCursorPosition(static_cast<int>(std::min(caret, kept.size())));
    return true;
}

void gsbSelectAll(QLineEdit* txt) {
    if (txt) txt->setSelection(0, static_cast<int>(txt->text().size()));
}

// A null control raises kErrNoObject only to land in the catch, where that error and
// kErrInvalidCall are dropped silently; a hidden or disabled control is skipped.
void gsbSetFocus(QWidget* ctl) {
    try {
        if (!ctl) runtime::raise(kErrNoObject);
        if (ctl->isVisible() && ctl->isEnabled()) ctl->setFocus(Qt::OtherFocusReason);
    } catch (const runtime::Error& e) {
        if (e.number() != kErrInvalidCall && e.number() != kErrNoObject) gsbErrorMsg(e, true);
    }
}

void gsbSetFocusNum(UcNumeric* unm) {
    try {
        if (!unm) runtime::raise(kErrNoObject);
        if (unm->Enabled()) unm->SetFocus();
    } catch (const runtime::Error& e) {
        if (e.number() != kErrInvalidCall && e.number() != kErrNoObject) gsbErrorMsg(e, true);
    }
}
