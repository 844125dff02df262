// The entry frames of the settings page: which frame a setting uses, the ten-key pad
// with its value rules, and the word, number and message choices.
#include <QCheckBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QPushButton>

#include <algorithm>
#include <QLabel>

#include "core/errors.h"
#include "core/input_filters.h"
#include "core/strings.h"
#include "forms/services.h"
#include "patterns/frm_setting.h"
#include "runtime/numeric.h"
#include "widget_props.h"

using namespace patterns::detail;

namespace {
// Index of the pad's clearing key, which follows the digit keys 0 to 9; eventFilter walks
// cmdTenKey(0) through cmdTenKey(kTenKeyClear), so the pad has eleven keys.
constexpr int kTenKeyClear = 10;
// The setting whose ten-key value is a string of digits with a length between min_ and max_, not a
// bounded number; it alone gets the kNoCode placeholder and the first branch of txtTenKey_Change.
constexpr int kCodeSetting = 1;
const char* const kNoCode = "----";

// The numbers the number frame offers for settings 4, 5 and 6.
struct NumberRange {
    std::int16_t min;
    std::int16_t max;
};
// Setting 4 offers 1 to 9; every other number, in practice 5 and 6, offers 0 to 5.
NumberRange numberRange(int no) { return no == 4 ? NumberRange{1, 9} : NumberRange{0, 5}; }

// The index a choice value names, or -1 when it names none in min..max.
int choiceIndex(const std::string& value, int min, int max) {
    const double v = runtime::val(value);
    // Non-whole values are rejected as well as out-of-range ones: "2.5" gives -1 because 2.5
    // differs from 2, and "7" gives -1 for the range 0 to 5.
    if (v < min || v > max || v != static_cast<int>(v)) return -1;
    return static_cast<int>(v);
}
}  // namespace

std::string frmSetting::shownWords(int no, const std::string& value) {
    // For settings 4 to 6, a value that no number button offers shows as empty text instead of
    // gfnsSettingToStr's words; for example, setting 4 with "0" is empty because its range starts
    // at 1.
    if (no >= 4 && no <= 6) {
        const NumberRange range = numberRange(no);
        if (choiceIndex(value, range.min, range.max) < 0) return {};
    }
    return gfnsSettingToStr(no, value);
}

// A stored value that no button offers stays as it is: no button is selected, so
// setting up the frame writes nothing back until the user picks one.
template <std::size_t N>
forms::OptionButton* frmSetting::selectChoice(std::array<forms::OptionButton*, N>& buttons, const std::string& value,
                                              int min, int max) {
    const int index = choiceIndex(value, min, max);
    // A hidden button counts as not offered, and all buttons are cleared so that no check carries
    // over from the previously shown setting.
    if (index < 0 || buttons[index]->isHidden()) {
        for (auto* b : buttons) b->setValue(false);
        return nullptr;
    }
    buttons[index]->setValue(true);
    return buttons[index];
}

void frmSetting::lblSettingNo_Change() {
    // While the frame is rebuilt, the caption shows baseTitle_. Whatever the caption holds
    // afterwards goes back into baseTitle_, and the saved caption returns; the error path does the
    // same.
    setEnabled(false);
    const std::string saved = caption();
    setCaption(baseTitle_);
    baseTitle_.clear();
    // Row r of sstSetting_ comes from lblSettingNo_'s text; column 4 holds the value, column 5 the
    // setting number and column 7 the hint.
    const int r = static_cast<int>(runtime::val(lblSettingNo_->text().toStdString()));
    const std::string value = sstSetting_->text(4, r);
    const int no = static_cast<int>(runtime::val(sstSetting_->text(5, r)));
    lblHint_->setText(qs(sstSetting_->text(7, r)));
    // settingUp_ is raised only around the cell move, so that code reading it can tell the move
    // came from here.
    settingUp_ = true;
    sstSetting_->setActiveCell(1, r);
    settingUp_ = false;
    // record_ holds the setting number and its working value; every entry handler below writes
    // sValue and passes record_ to psbShowSettingValue.
    record_ = {static_cast<std::int16_t>(no), value};
    int frame = -1;
    QWidget* target = nullptr;
    switch (no) {
    case 1: case 2: case 7:
        frame = 0;
        // Setting 1 uses min_ and max_ as lengths (4 to 8 characters), while settings 2 and 7 use
        // them as value limits (1 to 20 and 1 to 99).
        min_ = no == 1 ? 4 : 1;
        max_ = no == 1 ? 8 : no == 2 ? 20 : 99;
        txtTenKey_->setText(qs(value));
        txtTenKey_->setCursorPosition(0);
        // A code shorter than four characters is selected whole, so the first digit typed replaces
        // it; otherwise only the first character is selected for overwriting.
        if (no == kCodeSetting && txtTenKey_->text().size() < 4)
            txtTenKey_->selectAll();
        else
            txtTenKey_->setSelection(0, 1);
        target = cmdTenKey(0);
        break;
    case 17: case 18: case 19: case 20: case 21: case 22: case 23:
        frame = 1;
        // An empty word for index i hides that mode button, and selectChoice then treats the
        // button as not offered.
        for (int i = 0; i < 4; ++i) {
            const std::string word = gfnsSettingToStr(no, std::to_string(i));
            optMode(i)->setText(qs(word));
            optMode(i)->setVisible(!word.empty());
        }
        target = selectChoice(optMode_, value, 0, 3);
        break;
    case 4: case 5: case 6:
        frame = 2;
        min_ = numberRange(no).min;
        max_ = numberRange(no).max;
        // Button 0 shows only when the range starts at 0. In-range buttons are shown and enabled;
        // out-of-range ones are disabled but keep their visibility. For setting 5, buttons 6 to 9
        // stay as they were, only disabled.
        optTimes(0)->setVisible(min_ == 0);
        for (int i = 0; i < 10; ++i) {
            const bool inRange = i >= min_ && i <= max_;
            if (inRange) optTimes(i)->setVisible(true);
            optTimes(i)->setEnabled(inRange);
            optTimes(i)->setText(QString::number(i));
        }
        target = selectChoice(optTimes_, value, min_, max_);
        break;
    case 3:
        frame = 3;
        settingUp_ = true;
        // The message setting's value is a row number of sstMessage_; sstMessage_Select writes the
        // chosen row back.
        sstMessage_->setActiveCell(1, static_cast<int>(runtime::val(value)));
        settingUp_ = false;
        target = sstMessage_;
        break;
    // An unknown number is reported, and the page is re-enabled with its caption restored; the
    // frames and focusTarget_ stay as they were.
    default:
        gsbErrorMsg("登録モードが不正 " + std::to_string(no) + " （lblSettingNo_Change）", false);
        setEnabled(true);
        baseTitle_ = caption();
        setCaption(saved);
        return;
    }
    for (int i = 0; i < 4; ++i) fraSet(i)->setVisible(i == frame);
    setEnabled(true);
    // Kept so that changeEvent can focus it later when the page is still disabled here, since
    // isEnabled also depends on the parent windows.
    focusTarget_ = target;
    if (isEnabled() && target && !target->isHidden()) gsbSetFocus(target);
    baseTitle_ = caption();
    setCaption(saved);
}

// ---- Ten-key pad ----

void frmSetting::cmdTenKey_Click() {
    // A click moves on only when pressed_ is false; cmdTenKey_MouseUp clears pressed_ after each
    // key's action.
    if (!pressed_) stepToNext();
}

void frmSetting::cmdTenKey_MouseUp(int index) {
    if (index >= 0 && index <= 9) {
        txtTenKey_->insert(QString::number(index));
    } else if (index == kTenKeyClear) {
        // Clearing puts kNoCode into the code setting and min_ into the others, so setting 2
        // becomes "1".
        txtTenKey_->setText(record_.iNo == kCodeSetting ? qs(kNoCode) : QString::number(min_));
    }
    pressed_ = false;
}

void frmSetting::cmdTenKey_KeyPress(int keyAscii) {
    if (keyAscii < '0' || keyAscii > '9') return;
    const int digit = keyAscii - '0';
    gsbSetFocus(cmdTenKey(digit));
    cmdTenKey_MouseUp(digit);
}

void frmSetting::cmdTenKey_KeyUp(int keyCode) {
    // Only these two key codes act: they focus the clear key and clear as a mouse release on it
    // would.
    if (keyCode != 46 && keyCode != 8) return;
    gsbSetFocus(cmdTenKey(kTenKeyClear));
    cmdTenKey_MouseUp(kTenKeyClear);
}

void frmSetting::txtTenKey_Change() {
    // tenKeyGuard_ stops the re-entry that setText inside this handler causes, and put writes only
    // when the text actually differs.
    if (tenKeyGuard_) return;
    tenKeyGuard_ = true;
    const QString t = txtTenKey_->text();
    const auto put = [&](const QString& text) {
        if (txtTenKey_->text() != text) txtTenKey_->setText(text);
    };
    if (record_.iNo == kCodeSetting) {
        if (t == qs(kNoCode)) {
            txtTenKey_->setCursorPosition(0);
            txtTenKey_->selectAll();
        } else {
            int caret = txtTenKey_->cursorPosition();
            // Text longer than max_ is cut to max_ characters with a beep. Otherwise the dashes
            // are removed and the digits are padded on the right with '0' up to min_: typing 5
            // over a selected "----" gives "5", then "5000" with the caret at 1, so the next digit
            // overwrites the second character.
            if (t.size() > max_) {
                put(t.left(max_));
                caret = max_;
                forms::beep();
            } else {
                QString digits = t;
                digits.remove('-');
                if (digits.size() < min_) {
                    put(digits.leftJustified(min_, '0'));
                    caret = 1;
                } else {
                    put(digits);
                }
            }
            txtTenKey_->setSelection(caret, 1);
        }
    } else {
        const std::string text = t.toStdString();
        // When gfnsLimitNum changes the text, the corrected text is written with a beep. It is
        // selected whole if min_ is a single digit, otherwise only its first character is
        // selected.
        const std::string c = gfnsLimitNum(text, min_, max_);
        const bool oneDigitMin = min_ < 10;
        const int maxLen = static_cast<int>(std::to_string(max_).size());
        if (c != text) {
            put(qs(c));
            forms::beep();
            if (oneDigitMin)
                txtTenKey_->setSelection(0, static_cast<int>(c.size()));
            else
                txtTenKey_->setSelection(0, 1);
        } else if (runtime::val(text) != 0) {
            const int caret = txtTenKey_->cursorPosition();
            // maxLen is the digit count of max_ (99 gives 2); once the caret reaches it, the text
            // is reselected, so for setting 7 entering "12" selects "12" and the next digit starts
            // over.
            if (caret == maxLen)
                txtTenKey_->setSelection(0, oneDigitMin ? static_cast<int>(text.size()) : maxLen - 1);
            else
                txtTenKey_->setSelection(caret, 1);
        } else {
            txtTenKey_->setSelection(0, 1);
        }
    }
    // Every pass, the placeholder included, ends with the shown text stored in record_ and
    // displayed.
    record_.sValue = txtTenKey_->text().toStdString();
    psbShowSettingValue(record_);
    tenKeyGuard_ = false;
}

// ---- Choices ----

void frmSetting::optMode_Click(int i) {
    record_.sValue = std::to_string(i);
    psbShowSettingValue(record_);
}

void frmSetting::optTimes_Click(int i) {
    record_.sValue = std::to_string(i);
    psbShowSettingValue(record_);
}

void frmSetting::optTimes_KeyPress(int& keyAscii) {
    if (keyAscii < '0' || keyAscii > '9') return;
    const int d = keyAscii - '0';
    // Digits for disabled, out-of-range buttons are ignored. An already-checked button gets
    // optTimes_Click directly, so its value is written again.
    if (!optTimes(d)->isEnabled()) return;
    gsbSetFocus(optTimes(d));
    if (optTimes(d)->value())
        optTimes_Click(d);
    else
        optTimes(d)->setValue(true);
}

void frmSetting::sstMessage_Select(int row) {
    // Rows below 1 are ignored and leave the value unchanged.
    if (row < 1) return;
    record_.sValue = std::to_string(row);
    psbShowSettingValue(record_);
}

// The page opens, and chooses a setting, while the main window is disabled for the step, and
// a disabled window keeps no focus: the chosen frame's control takes it when the page is
// enabled again, unless something else of the window has it by then.
void frmSetting::changeEvent(QEvent* event) {
    wizard::Page::changeEvent(event);
    if (event->type() != QEvent::EnabledChange || !isEnabled() || !isVisible()) return;
    QWidget* focus = window()->focusWidget();
    // Focus moves to the target only when the window has no focused widget or that widget is
    // disabled.
    if (focusTarget_ && !focusTarget_->isHidden() && (!focus || !focus->isEnabled())) gsbSetFocus(focusTarget_);
}

bool frmSetting::pressesItself(const QWidget* focus, int keyAscii) const {
    // True when the focused control inside the page acts on the key itself: a check box for a
    // space (32), and any push button other than a pad key for every key.
    if (!focus || !isAncestorOf(focus)) return false;
    if (qobject_cast<const QCheckBox*>(focus)) return keyAscii == 32;
    if (!qobject_cast<const QPushButton*>(focus)) return false;
    // The pad's keys are entries: Enter on them steps, and a space is no digit.
    return std::find(cmdTenKey_.begin(), cmdTenKey_.end(), focus) == cmdTenKey_.end();
}

namespace {
// The keys that move the focus from one control to the next.
bool movesFocus(const QKeyEvent& key) {
    switch (key.key()) {
    case Qt::Key_Tab: case Qt::Key_Backtab: case Qt::Key_Left: case Qt::Key_Right: case Qt::Key_Up: case Qt::Key_Down:
        return true;
    default: return false;
    }
}
}  // namespace

bool frmSetting::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease) {
        auto* key = static_cast<QKeyEvent*>(event);
        for (int k = 0; k <= kTenKeyClear; ++k) {
            if (watched != cmdTenKey(k)) continue;
            // The pad takes digits and the clearing keys; the keys that move the focus move it.
            if (movesFocus(*key)) return false;
            if (event->type() == QEvent::KeyPress) {
                const int ascii = forms::keyAsciiOf(*key);
                if (ascii == 13) return false;
                cmdTenKey_KeyPress(ascii);
            } else {
                cmdTenKey_KeyUp(forms::keyCodeOf(*key));
            }
            return true;
        }
        // On the number buttons, only digit presses are taken; everything else goes on to
        // wizard::Page::eventFilter.
        for (int i = 0; i < 10; ++i) {
            if (watched != optTimes(i) || event->type() != QEvent::KeyPress) continue;
            int ascii = forms::keyAsciiOf(*key);
            if (ascii >= '0' && ascii <= '9') {
                optTimes_KeyPress(ascii);
                return true;
            }
        }
    }
    return wizard::Page::eventFilter(watched, event);
}
