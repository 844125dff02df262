// The program's start against a bare Qt main window's. Both run as real processes on a
// virtual X display of their own, in pairs; the time is from the fork to the frame drawn:
// the start screen's pixels on the display, the hello's label painted (the first window
// mapped is also given; for the program that is an empty window). The memory is the peak
// resident size once the process has gone quiet (nothing more to do). The CPU time up to
// the frame drawn (all threads) is given too: on a busy machine it varies less than the
// time. The counters give the medians and the ratios: program over hello.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr auto kShowLimit = std::chrono::seconds(30);

double millisecondsSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

void stop(pid_t pid) {
    kill(pid, SIGTERM);
    for (int i = 0; i < 100; ++i) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) return;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// Xvfb on a display number it picks itself, watched for windows mapped on its root and
// read back pixel by pixel: what the window shows is what Xvfb's frame buffer holds.
class VirtualDisplay {
public:
    VirtualDisplay() {
        int fds[2];
        if (pipe(fds) != 0) return;
        server_ = fork();
        if (server_ == 0) {
            close(fds[0]);
            const std::string fd = std::to_string(fds[1]);
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, STDERR_FILENO);
            // A white root: a window not drawn yet shows white, neither the start screen's
            // blue nor the dark glyphs of a label.
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1280x1024x24", "-nolisten", "tcp",
                   "-noreset", "-wr", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        std::string number;
        char c;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) return;
        name_ = ":" + number;
        connection_ = xcb_connect(name_.c_str(), nullptr);
        if (xcb_connection_has_error(connection_)) return;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;
        const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &mask);
        xcb_flush(connection_);
        ready_ = true;
    }
    ~VirtualDisplay() {
        if (connection_) xcb_disconnect(connection_);
        if (server_ > 0) stop(server_);
    }
    VirtualDisplay(const VirtualDisplay&) = delete;
    VirtualDisplay& operator=(const VirtualDisplay&) = delete;

    bool ready() const { return ready_; }
    const std::string& name() const { return name_; }

    void drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) std::free(e);
    }

    // Waits for a top-level window to be mapped: the window, or 0 when `alive` says the
    // process has gone or the limit passed.
    template <class Alive>
    xcb_window_t waitForMap(Alive alive) {
        const auto end = Clock::now() + kShowLimit;
        pollfd p{xcb_get_file_descriptor(connection_), POLLIN, 0};
        while (Clock::now() < end) {
            while (xcb_generic_event_t* e = xcb_poll_for_event(connection_)) {
                xcb_window_t mapped = 0;
                if ((e->response_type & 0x7F) == XCB_MAP_NOTIFY)
                    mapped = reinterpret_cast<xcb_map_notify_event_t*>(e)->window;
                std::free(e);
                if (mapped) return mapped;
            }
            if (!alive()) return 0;
            poll(&p, 1, 50);
        }
        return 0;
    }

    // The window's size, or an empty one once it has gone.
    std::pair<int, int> size(xcb_window_t window) {
        xcb_get_geometry_reply_t* g =
            xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr);
        if (!g) return {0, 0};
        const std::pair<int, int> wh{g->width, g->height};
        std::free(g);
        return wh;
    }

    // The pixels of a rectangle of the window as 0xRRGGBB, row by row; empty when the
    // window cannot be read (gone, or not yet viewable).
    std::vector<std::uint32_t> pixels(xcb_window_t window, int x, int y, int w, int h) {
        std::vector<std::uint32_t> out;
        xcb_get_image_reply_t* image = xcb_get_image_reply(
            connection_,
            xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, window, static_cast<std::int16_t>(x),
                          static_cast<std::int16_t>(y), static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h),
                          ~0u),
            nullptr);
        if (!image) return out;
        // Depth 24 and 32 both come as 32 bits a pixel, blue first.
        const std::uint8_t* data = xcb_get_image_data(image);
        const int length = xcb_get_image_data_length(image);
        if (length >= w * h * 4) {
            out.reserve(static_cast<std::size_t>(w * h));
            for (int i = 0; i < w * h; ++i)
                out.push_back(std::uint32_t(data[4 * i + 2]) << 16 | std::uint32_t(data[4 * i + 1]) << 8 |
                              data[4 * i]);
        }
        std::free(image);
        return out;
    }

private:
    pid_t server_ = -1;
    std::string name_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = 0;
    bool ready_ = false;
};

// A copy of the program folder, so that the program's locks and Master.dat's user row
// stay out of the build's own folder, and a running `make run` is not disturbed.
class ProgramFolder {
public:
    ProgramFolder() {
        char pattern[] = "/tmp/kv-bench-start-XXXXXX";
        if (!mkdtemp(pattern)) std::abort();
        dir_ = pattern;
        fs::copy(KV_BIN_DIR, dir_, fs::copy_options::recursive);
    }
    ~ProgramFolder() {
        std::error_code ec;
        fs::remove_all(dir_, ec);
    }
    fs::path path() const { return dir_; }

private:
    fs::path dir_;
};

// Total CPU ticks of a process, all its threads.
long cpuTicks(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(in, line);
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long utime = 0, stime = 0;
    for (int i = 3; fields >> field; ++i) {
        if (i == 14) utime = std::stol(field);
        if (i == 15) {
            stime = std::stol(field);
            break;
        }
    }
    return utime + stime;
}

// CPU time of a process so far, all its threads, in milliseconds.
double cpuMilliseconds(pid_t pid) {
    double total = 0;
    std::error_code ec;
    for (const auto& task : fs::directory_iterator("/proc/" + std::to_string(pid) + "/task", ec)) {
        std::ifstream in(task.path() / "schedstat");
        double ns = 0;
        if (in >> ns) total += ns / 1e6;
    }
    return total;
}

double peakMiB(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/status");
    for (std::string line; std::getline(in, line);)
        if (line.rfind("VmHWM:", 0) == 0) return std::stod(line.substr(6)) / 1024.0;
    return 0;
}

// Waits until the process has used no CPU for a while: its start is over.
void waitUntilQuiet(pid_t pid) {
    const auto end = Clock::now() + kShowLimit;
    long last = cpuTicks(pid);
    int quiet = 0;
    while (quiet < 4 && Clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        const long now = cpuTicks(pid);
        quiet = now == last ? quiet + 1 : 0;
        last = now;
    }
}

// What a process shows once its start has drawn: a rectangle of its window, in that
// window's size, and the test of its pixels.
struct Frame {
    std::function<std::array<int, 4>(int width, int height)> area;  // x, y, w, h
    std::function<bool(const std::vector<std::uint32_t>&)> drawn;
};

int red(std::uint32_t p) { return static_cast<int>(p >> 16 & 0xFF); }
int green(std::uint32_t p) { return static_cast<int>(p >> 8 & 0xFF); }
int blue(std::uint32_t p) { return static_cast<int>(p & 0xFF); }

// The start screen: its blue face fills the middle of the window (between its menu
// buttons); the empty window and the grey page area around the screen are grey.
const Frame kStartScreen{
    [](int w, int h) { return std::array<int, 4>{w / 2 - 4, h / 2 - 4, 9, 9}; },
    [](const std::vector<std::uint32_t>& px) {
        return !px.empty() && std::all_of(px.begin(), px.end(), [](std::uint32_t p) { return blue(p) >= red(p) + 32; });
    }};

// The hello's label: the dark glyphs of "Hello" at its left edge, halfway down.
const Frame kHelloLabel{
    [](int w, int h) { return std::array<int, 4>{0, h / 2 - 12, std::min(w, 80), 24}; },
    [](const std::vector<std::uint32_t>& px) {
        return std::any_of(px.begin(), px.end(),
                           [](std::uint32_t p) { return std::max({red(p), green(p), blue(p)}) < 0x60; });
    }};

struct Start {
    double mappedMs = 0;
    double drawnMs = 0;
    double cpuMs = 0;  // up to the frame drawn
    double peakMiB = 0;
};

// Reads the window until the frame is drawn; false when the process ends or the limit
// passes first. A read costs the X server a little: one every quarter millisecond.
template <class Alive>
bool waitForFrame(VirtualDisplay& display, xcb_window_t window, const Frame& frame, Alive alive) {
    const auto end = Clock::now() + kShowLimit;
    while (Clock::now() < end && alive()) {
        const auto [w, h] = display.size(window);
        if (w > 0 && h > 0) {
            const auto a = frame.area(w, h);
            if (frame.drawn(display.pixels(window, a[0], a[1], a[2], a[3]))) return true;
        }
        std::this_thread::sleep_for(std::chrono::microseconds(250));
    }
    return false;
}

std::optional<Start> measure(VirtualDisplay& display, const fs::path& program, const Frame& frame,
                             const std::string& card) {
    display.drain();
    const auto start = Clock::now();
    const pid_t pid = fork();
    if (pid == 0) {
        setenv("DISPLAY", display.name().c_str(), 1);
        setenv("QT_QPA_PLATFORM", "xcb", 1);
        setenv("RDX_EMULATOR_CARD", card.c_str(), 1);
        // A desktop has its session bus running. Without one, Qt's accessibility bridge
        // would launch one on demand, and that fork would measure the size of the process
        // rather than its start.
        setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/kv-bench-bus", 1);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, STDOUT_FILENO);
        dup2(null, STDERR_FILENO);
        execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    if (pid < 0) return std::nullopt;
    const auto alive = [pid] { return waitpid(pid, nullptr, WNOHANG) == 0; };
    Start result;
    const xcb_window_t window = display.waitForMap(alive);
    result.mappedMs = millisecondsSince(start);
    const bool drawn = window && waitForFrame(display, window, frame, alive);
    result.drawnMs = millisecondsSince(start);
    if (drawn) {
        result.cpuMs = cpuMilliseconds(pid);
        waitUntilQuiet(pid);
        result.peakMiB = peakMiB(pid);
    }
    stop(pid);
    if (!drawn) return std::nullopt;
    return result;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

// The program's start against a bare QMainWindow's, in pairs, the one to go first
// alternating; each ratio is the median of the pairs' own ratios, which a machine busy
// with other work disturbs less than a ratio of medians.
void BM_StartAgainstBareQt(benchmark::State& state) {
    VirtualDisplay display;
    if (!display.ready()) {
        state.SkipWithError("Xvfb did not start (package xvfb)");
        return;
    }
    ProgramFolder folder;
    const fs::path program = folder.path() / "KV_M58S";
    const std::string card = (folder.path() / "emulated-card.img").string();
    std::vector<double> helloDrawn, programDrawn, helloMapped, programMapped, helloMiB, programMiB;
    std::vector<double> drawnRatio, mappedRatio, cpuRatio, memoryRatio;
    bool helloFirst = true;
    // One pair first, unmeasured: the font cache and the files' pages are warm after it.
    measure(display, KV_HELLO, kHelloLabel, card);
    measure(display, program, kStartScreen, card);
    for (auto _ : state) {
        std::optional<Start> hello, ours;
        if (helloFirst) hello = measure(display, KV_HELLO, kHelloLabel, card);
        ours = measure(display, program, kStartScreen, card);
        if (!helloFirst) hello = measure(display, KV_HELLO, kHelloLabel, card);
        helloFirst = !helloFirst;
        if (!hello || !ours) {
            state.SkipWithError("a start was not drawn within 30 seconds");
            return;
        }
        state.SetIterationTime(ours->drawnMs / 1000.0);
        helloDrawn.push_back(hello->drawnMs);
        programDrawn.push_back(ours->drawnMs);
        helloMapped.push_back(hello->mappedMs);
        programMapped.push_back(ours->mappedMs);
        helloMiB.push_back(hello->peakMiB);
        programMiB.push_back(ours->peakMiB);
        drawnRatio.push_back(ours->drawnMs / hello->drawnMs);
        mappedRatio.push_back(ours->mappedMs / hello->mappedMs);
        cpuRatio.push_back(ours->cpuMs / hello->cpuMs);
        memoryRatio.push_back(ours->peakMiB / hello->peakMiB);
    }
    state.counters["hello_drawn_ms"] = median(helloDrawn);
    state.counters["program_drawn_ms"] = median(programDrawn);
    state.counters["drawn_ratio"] = median(drawnRatio);
    state.counters["hello_mapped_ms"] = median(helloMapped);
    state.counters["program_mapped_ms"] = median(programMapped);
    state.counters["mapped_ratio"] = median(mappedRatio);
    state.counters["cpu_ratio"] = median(cpuRatio);
    state.counters["hello_MiB"] = median(helloMiB);
    state.counters["program_MiB"] = median(programMiB);
    state.counters["memory_ratio"] = median(memoryRatio);
}
BENCHMARK(BM_StartAgainstBareQt)->Iterations(15)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace
