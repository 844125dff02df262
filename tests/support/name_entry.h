#pragma once
// A name entered into a name box the ways a hand enters one: keys, an input method's
// commit, a paste with Ctrl+V and a drop. What the box must then hold: only what the card
// and the message lists hold, a refused character beeped at.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTableWidget>
#include <QTest>
#include <functional>

#include "forms/grid.h"
#include "forms/services.h"

namespace nameentry {

// A hand's double click on a cell of a grid (column and row counted as the grid counts
// them), which opens a name box over it.
inline void doubleClickCell(forms::Grid& grid, int col, int row) {
    QTableWidget* t = grid.table();
    const QPoint at = t->visualRect(t->model()->index(row - 1, col - 1)).center();
    QTest::mouseClick(t->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseDClick(t->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(t->viewport(), Qt::LeftButton, {}, at);
}

enum class Way { Keys, InputMethod, Paste, Drop };

inline const char* nameOf(Way way) {
    switch (way) {
    case Way::Keys: return "keys";
    case Way::InputMethod: return "input method";
    case Way::Paste: return "paste";
    case Way::Drop: return "drop";
    }
    return "";
}

// One key a character, at the caret (a character outside the BMP as one key too).
inline void typeKeys(QLineEdit* box, const QString& text) {
    for (const char32_t c : text.toUcs4())
        QTest::sendKeyEvent(QTest::Click, box, Qt::Key(0), QString::fromUcs4(&c, 1), Qt::NoModifier);
}

// Enters the text at the end of the focused box's text.
inline void enter(QLineEdit* box, Way way, const QString& text) {
    box->end(false);
    switch (way) {
    case Way::Keys: typeKeys(box, text); break;
    case Way::InputMethod: {
        QInputMethodEvent composing(text, {});
        QApplication::sendEvent(QApplication::focusWidget(), &composing);
        QInputMethodEvent commit;
        commit.setCommitString(text);
        QApplication::sendEvent(QApplication::focusWidget(), &commit);
        break;
    }
    case Way::Paste:
        QApplication::clipboard()->setText(text);
        QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
        break;
    case Way::Drop: {
        QMimeData data;
        data.setText(text);
        const QPoint end(box->width() - 2, box->height() / 2);  // past the text: it goes at the end
        QDragEnterEvent enterEvent(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &enterEvent);
        QDragMoveEvent move(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &move);
        QDropEvent drop(end, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(box, &drop);
        break;
    }
    }
}

struct Case {
    const char* before;  // the box's text
    const char* entered;
    const char* after;
    int beeps;
};

inline constexpr Case kCases[] = {
    {"", "𠮷田", "田", 1},  // outside the BMP
    {"", "田😀", "田", 1},
    {"山", "①㈱髙ｱｲｳﾞ", "山①㈱髙ｱｲｳﾞ", 0},  // NEC and IBM extensions, half-width kana
    {"", "〜", "～", 0},                      // as the card gives it back
    {"一二三四五六七八九", "十壱", "一二三四五六七八九十", 1},
    {"一二三四五六七八九十", "😀", "一二三四五六七八九十", 1},
};

inline constexpr Way kWays[] = {Way::Keys, Way::InputMethod, Way::Paste, Way::Drop};

// Enters every case every way into the box `open` shows with the focus in it, and checks
// what the box holds, where its caret is and the beeps.
inline void checkEveryWay(const std::function<QLineEdit*()>& open) {
    for (const Case& c : kCases)
        for (const Way way : kWays) {
            SCOPED_TRACE(std::string(nameOf(way)) + ": " + c.entered);
            QLineEdit* box = open();
            ASSERT_TRUE(box->isVisible());
            ASSERT_EQ(QApplication::focusWidget(), box);
            box->setText(QString::fromUtf8(c.before));
            forms::resetBeepCount();
            enter(box, way, QString::fromUtf8(c.entered));
            EXPECT_EQ(box->text().toStdString(), c.after);
            EXPECT_EQ(box->cursorPosition(), box->text().size());
            EXPECT_EQ(forms::beepCount(), c.beeps);
        }
    // A character refused in the middle leaves the caret where it was.
    QLineEdit* box = open();
    box->setText(QString::fromUtf8("山田"));
    box->setCursorPosition(1);
    QApplication::clipboard()->setText(QString::fromUtf8("😀"));
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    typeKeys(box, QString::fromUtf8("川"));
    EXPECT_EQ(box->text().toStdString(), "山川田");
}

}  // namespace nameentry
