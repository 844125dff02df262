#include "real_x.h"

#include <unistd.h>
#include <xcb/xcb.h>

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QProcess>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

#include "server_process.h"

namespace realx {
namespace {

// The key that marks the end of what was sent: one the program gives no meaning.
constexpr const char* kMark = "Pause";

bool onPath(const std::string& name) {
    const char* path = std::getenv("PATH");
    std::string rest = path ? path : "";
    while (!rest.empty()) {
        const auto colon = rest.find(':');
        const std::string dir = rest.substr(0, colon);
        if (!dir.empty() && ::access((dir + "/" + name).c_str(), X_OK) == 0) return true;
        if (colon == std::string::npos) break;
        rest.erase(0, colon + 1);
    }
    return false;
}

// Whether a window manager has announced itself on the display's root window.
bool windowManagerUp(const std::string& display) {
    xcb_connection_t* c = xcb_connect(display.c_str(), nullptr);
    if (!c || xcb_connection_has_error(c)) {
        if (c) xcb_disconnect(c);
        return false;
    }
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(c)).data->root;
    const char name[] = "_NET_SUPPORTING_WM_CHECK";
    bool up = false;
    if (auto* atom = xcb_intern_atom_reply(c, xcb_intern_atom(c, 1, sizeof name - 1, name), nullptr)) {
        if (atom->atom != XCB_ATOM_NONE) {
            auto cookie = xcb_get_property(c, 0, root, atom->atom, XCB_ATOM_WINDOW, 0, 1);
            if (auto* p = xcb_get_property_reply(c, cookie, nullptr)) {
                up = xcb_get_property_value_length(p) > 0;
                free(p);
            }
        }
        free(atom);
    }
    xcb_disconnect(c);
    return up;
}

// Started before main, so the application the test's main makes connects to it.
struct Display {
    Display() {
        for (const char* tool : {"Xvfb", "openbox", "xdotool"})
            if (!onPath(tool)) {
                why = std::string(tool) + " is missing (scripts/install-deps)";
                return;
            }
        folder = std::filesystem::temp_directory_path() / ("kv-realx-" + std::to_string(::getpid()));
        std::filesystem::create_directories(folder);
        // Displays started at the same moment by tests run side by side may pick one number;
        // the one that loses is started again.
        for (int attempt = 0; attempt < 5 && !start(); ++attempt) {
            windowManager.stop();
            xvfb.stop();
        }
        if (!why.empty()) return;
        ::setenv("DISPLAY", name.c_str(), 1);
        ::setenv("QT_QPA_PLATFORM", "xcb", 1);
    }
    // Xvfb, then openbox on it; false (with why) when either did not come up.
    bool start() {
        why.clear();
        int fds[2];
        if (::pipe(fds) != 0) return why = "no pipe", false;
        xvfb.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0", "1280x1024x24", "-nolisten", "tcp"},
                   (folder / "xvfb.log").string());
        ::close(fds[1]);
        // Xvfb writes its display's number and a line end once it takes connections.
        std::string number;
        char ch = 0;
        while (::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        ::close(fds[0]);
        if (number.empty() || ch != '\n') return why = "Xvfb did not start", false;
        name = ":" + number;
        windowManager.start({"openbox"}, (folder / "openbox.log").string(),
                            {{"DISPLAY", name}, {"HOME", folder.string()}, {"XDG_CONFIG_HOME", folder.string()}});
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        while (!windowManagerUp(name) && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (!windowManagerUp(name)) return why = "openbox did not start on " + name, false;
        // A server that lost its number to another test's ends, and an openbox that found that
        // test's window manager there ends too: the display must be this test's own.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
        if (!xvfb.running() || !windowManager.running()) return why = "the display " + name + " was another's", false;
        return true;
    }

    ~Display() {
        windowManager.stop();
        xvfb.stop();
        std::error_code ec;
        if (!folder.empty()) std::filesystem::remove_all(folder, ec);
    }

    testsupport::ServerProcess xvfb, windowManager;
    std::filesystem::path folder;
    std::string name;
    std::string why;
};

Display& display() {
    static Display d;
    return d;
}
const bool startedBeforeMain = (display(), true);

}  // namespace

const std::string& unavailable() { return display().why; }

bool showActive(QWidget& window) {
    window.show();
    window.raise();
    window.activateWindow();
    return QTest::qWaitForWindowActive(&window, 60000);
}

QMessageBox* openBox() {
    auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    return box && box->isVisible() ? box : nullptr;
}

Keyboard::Keyboard() { qApp->installEventFilter(this); }
Keyboard::~Keyboard() {
    if (qApp) qApp->removeEventFilter(this);
}

// One xdotool at a time, each followed by the mark, so keys arrive in the order sent.
void Keyboard::send(std::vector<std::string> args) {
    ++marksSent_;
    queue_.push_back(std::move(args));
    queue_.push_back({"key", kMark});
    if (!running_) runNext();
}

void Keyboard::runNext() {
    if (queue_.empty()) return;
    QStringList list;
    for (const std::string& a : queue_.front()) list << QString::fromStdString(a);
    queue_.pop_front();
    running_ = new QProcess(this);
    QObject::connect(running_, &QProcess::finished, this, [this] {
        running_->deleteLater();
        running_ = nullptr;
        runNext();
    });
    running_->start("xdotool", list);
}

void Keyboard::hold(const std::string& key, std::chrono::milliseconds time) {
    send({"keydown", key, "sleep", std::to_string(time.count() / 1000.0), "keyup", key});
}

void Keyboard::tap(const std::vector<std::string>& keys) {
    std::vector<std::string> args{"key", "--delay", "60"};
    args.insert(args.end(), keys.begin(), keys.end());
    send(args);
}

void Keyboard::type(const std::string& text) { send({"type", "--delay", "60", text}); }

bool Keyboard::delivered() const { return marksSeen_ >= marksSent_; }

int Keyboard::presses(int qtKey) const {
    const auto it = presses_.find(qtKey);
    return it == presses_.end() ? 0 : it->second;
}

bool Keyboard::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::KeyRelease) return false;
    // Each event as the server's window gets it, before the program's filters judge it.
    if (!qobject_cast<QWindow*>(watched)) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    if (key->key() == Qt::Key_Pause) {
        if (event->type() == QEvent::KeyRelease) ++marksSeen_;
        return true;
    }
    if (event->type() == QEvent::KeyPress) ++presses_[key->key()];
    return false;
}

bool Steps::run(std::chrono::seconds allowed) {
    const auto end = std::chrono::steady_clock::now() + allowed;
    QTimer tick;
    QObject::connect(&tick, &QTimer::timeout, [&] {
        if (std::chrono::steady_clock::now() > end) {
            // Out of time: unwind whatever a step left open.
            if (QWidget* modal = QApplication::activeModalWidget()) modal->close();
            return;
        }
        while (next_ < steps_.size() && steps_[next_]()) ++next_;
    });
    tick.start(10);
    while (next_ < steps_.size() && std::chrono::steady_clock::now() < end) QTest::qWait(10);
    tick.stop();
    return next_ == steps_.size();
}

}  // namespace realx
