// A key held down while a window opens (a question box, an editor) would act in that window
// with its repeats before anyone has seen the window: a held Space or Enter answering a
// deletion's question. A window takes a key only from a press made after it opened; a key
// that was down before stays out of it until it is let go and pressed again.
//
// Qt's repeat mark cannot be trusted for this: an X server sends a held key's repeats as
// release and press pairs, and Qt marks one as a repeat only when the press is already
// queued behind the release. The pair shares the server's time, so the press tells: a press
// with the time of the key's release just before it, or a press with no release between,
// goes on the hold that began earlier.
#include <QApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <unordered_map>

#include "held_keys.h"

namespace forms::detail {
namespace {

// Where a window records the count at which it was last shown.
constexpr const char* kShownAt = "kvKeysShownAt";
// The longest wait, in milliseconds, between a key's press and its first repeat that a
// desktop offers.
constexpr std::uint64_t kRepeatWithin = 1000;

class HeldKeys : public QObject {
public:
    using QObject::QObject;

    bool continuesHold(const QKeyEvent& key) const { return isLast(key) && lastContinued_; }

    bool taken(QObject* watched, QEvent* event) {
        switch (event->type()) {
        case QEvent::Show: noteShown(watched); return false;
        case QEvent::ShortcutOverride: return overrideTaken(watched, static_cast<QKeyEvent*>(event));
        case QEvent::KeyPress:
        case QEvent::KeyRelease: return keyTaken(watched, static_cast<QKeyEvent*>(event));
        default: return false;
        }
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override { return taken(watched, event); }

private:
    struct Key {
        bool down = false;
        std::uint64_t time = 0;       // the server's time of its last event, 0 when not known
        std::uint64_t holdFrom = 0;   // the count at which its hold began; 0 before every window
    };

    void noteShown(QObject* watched) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w || !w->isWindow()) return;
        const Qt::WindowType type = w->windowType();
        // A pop-up (a menu, a completion list) comes and goes under the typing it serves.
        if (type == Qt::Popup || type == Qt::ToolTip || type == Qt::SplashScreen) return;
        w->setProperty(kShownAt, QVariant::fromValue<qulonglong>(++count_));
        // A filter installed later is asked first: once the event is done, this one is put
        // first again.
        if (!frontQueued_) {
            frontQueued_ = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    frontQueued_ = false;
                    if (QCoreApplication* app = QCoreApplication::instance()) app->installEventFilter(this);
                },
                Qt::QueuedConnection);
        }
    }

    static std::uint64_t shownAt(QObject* watched) {
        auto* w = qobject_cast<QWidget*>(watched);
        if (!w) return 0;
        return w->window()->property(kShownAt).toULongLong();
    }

    static int idOf(const QKeyEvent& key) {
        // The keyboard's own key where the window system names it, so Shift does not make it
        // another key.
        return key.nativeScanCode() != 0 ? static_cast<int>(key.nativeScanCode()) : -key.key();
    }

    // Whether a press goes on an earlier hold of its key rather than starting one.
    static bool continues(const Key* k, const QKeyEvent& press) {
        if (press.isAutoRepeat()) return true;
        if (!k) return false;
        if (k->down) {
            // No release between: a server that sends repeats as presses alone (soon after),
            // or a release given to another program's window (a press much later). Events
            // without the server's time are made by the program or its tests, which press
            // again without letting go: only their repeat mark tells.
            return press.timestamp() != 0 && k->time != 0 && press.timestamp() - k->time <= kRepeatWithin;
        }
        return press.timestamp() != 0 && press.timestamp() == k->time;
    }

    std::uint64_t holdFromIfPressed(const QKeyEvent& press) const {
        const auto found = keys_.find(idOf(press));
        const Key* k = found == keys_.end() ? nullptr : &found->second;
        if (!continues(k, press)) return count_ + 1;
        return k ? k->holdFrom : 0;
    }

    bool overrideTaken(QObject* watched, QKeyEvent* key) {
        if (!qobject_cast<QWidget*>(watched) || holdFromIfPressed(*key) >= shownAt(watched)) return false;
        // Taken by the widget, so no shortcut or mnemonic fires; the press that follows is
        // kept out below.
        key->accept();
        return true;
    }

    bool keyTaken(QObject* watched, QKeyEvent* key) {
        // The window's own object sees each event first and hands the same event on to the
        // widget: the widgets decide.
        if (!qobject_cast<QWidget*>(watched)) return false;
        if (!isLast(*key)) note(*key);
        return lastHoldFrom_ < shownAt(watched);
    }

    void note(const QKeyEvent& key) {
        last_ = {&key, key.type(), key.timestamp(), key.key(), key.nativeScanCode()};
        Key& k = keys_[idOf(key)];
        if (key.type() == QEvent::KeyPress) {
            const bool known = k.down || k.time != 0 || k.holdFrom != 0;
            lastContinued_ = continues(known ? &k : nullptr, key);
            if (!lastContinued_) k.holdFrom = ++count_;
            k.down = true;
        } else {
            lastContinued_ = false;
            k.down = false;
        }
        k.time = key.timestamp();
        lastHoldFrom_ = k.holdFrom;
    }

    // An event handed on from a widget that ignored it to its parent is the same event.
    bool isLast(const QKeyEvent& key) const {
        return last_.event == &key && last_.type == key.type() && last_.time == key.timestamp() &&
               last_.key == key.key() && last_.scanCode == key.nativeScanCode();
    }

    struct Seen {
        const QKeyEvent* event = nullptr;
        QEvent::Type type = QEvent::None;
        std::uint64_t time = 0;
        int key = 0;
        quint32 scanCode = 0;
    };

    std::unordered_map<int, Key> keys_;
    std::uint64_t count_ = 0;
    Seen last_;
    bool lastContinued_ = false;
    std::uint64_t lastHoldFrom_ = 0;
    bool frontQueued_ = false;
};

QPointer<HeldKeys>& installed() {
    static QPointer<HeldKeys> guard;
    return guard;
}

}  // namespace

void installHeldKeys() {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app || installed()) return;
    installed() = new HeldKeys(app);
    app->installEventFilter(installed());
}

bool continuesHold(const QKeyEvent& key) { return installed() && installed()->continuesHold(key); }

bool heldKeyTaken(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type != QEvent::KeyPress && type != QEvent::KeyRelease && type != QEvent::ShortcutOverride) return false;
    return installed() && installed()->taken(watched, event);
}

}  // namespace forms::detail
