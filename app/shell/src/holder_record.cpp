#include "holder_record.h"

#include <pwd.h>
#include <unistd.h>

#include <charconv>
#include <climits>
#include <fstream>
#include <sstream>

namespace shell::holder {

namespace {

constexpr std::string_view kFirstLine = "KV_M58S holder";
constexpr std::string_view kLastLine = "end";

std::string firstLineOf(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

template <typename Number>
bool readNumber(std::string_view text, Number& out) {
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), out);
    return error == std::errc() && end == text.data() + text.size();
}

// The process's start in clock ticks since the boot; nothing when no such process runs
// (a zombie, which a crash ended and its parent has not yet reaped, runs no more). With the
// boot, it tells a process apart from a later one given the same number.
std::optional<unsigned long long> processStart(pid_t pid) {
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) return std::nullopt;
    // The name in parentheses may hold blanks and parentheses of its own.
    const std::size_t close = stat.rfind(')');
    if (close == std::string::npos) return std::nullopt;
    std::istringstream fields(stat.substr(close + 1));
    std::string field;
    // The start is the 22nd field; the state, the 3rd, is the first after the name.
    for (int i = 3; i <= 22; ++i) {
        if (!(fields >> field)) return std::nullopt;
        if (i == 3 && (field == "Z" || field == "X")) return std::nullopt;
    }
    unsigned long long start = 0;
    if (!readNumber(field, start)) return std::nullopt;
    return start;
}

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    if (::gethostname(name, sizeof name - 1) != 0) return {};
    return name;
}

std::string pidNamespace() {
    char link[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
}

std::string userName() {
    const struct passwd* pw = ::getpwuid(::geteuid());
    return pw && pw->pw_name ? std::string(pw->pw_name).substr(0, 200) : std::to_string(::geteuid());
}

// The parts of self() that never change while the process runs.
const Record& identity() {
    static const Record me = [] {
        Record r;
        r.held = true;
        r.host = hostName();
        r.machine = firstLineOf("/etc/machine-id");
        r.boot = firstLineOf("/proc/sys/kernel/random/boot_id");
        r.pid = ::getpid();
        r.started = processStart(r.pid).value_or(0);
        r.user = userName();
        r.pids = pidNamespace();
        return r;
    }();
    return me;
}

bool readFlag(std::string_view text, bool& out) {
    out = text == "1";
    return text == "0" || text == "1";
}

bool printable(const std::string& s) { return s.find_first_of("\n\r") == std::string::npos; }

}  // namespace

Record self() { return identity(); }

std::string format(const Record& r) {
    std::ostringstream out;
    out << kFirstLine << '\n'
        << "held " << (r.held ? 1 : 0) << '\n'
        << "host " << (printable(r.host) ? r.host : std::string()) << '\n'
        << "machine " << (printable(r.machine) ? r.machine : std::string()) << '\n'
        << "boot " << (printable(r.boot) ? r.boot : std::string()) << '\n'
        << "pid " << r.pid << '\n'
        << "started " << r.started << '\n'
        << "user " << (printable(r.user) ? r.user : std::string()) << '\n'
        << "beat " << r.beat << '\n'
        << "pids " << (printable(r.pids) ? r.pids : std::string()) << '\n'
        << "claim " << r.claim << '\n'
        << kLastLine << '\n';
    std::string text = out.str().substr(0, kRecordBytes);
    text.resize(kRecordBytes, '\0');
    return text;
}

std::optional<Record> parse(std::string_view bytes) {
    bytes = bytes.substr(0, bytes.find('\0'));
    Record r;
    bool first = true, ended = false;
    int seen = 0;
    while (!bytes.empty() && !ended) {
        const std::size_t newline = bytes.find('\n');
        if (newline == std::string_view::npos) return std::nullopt;
        const std::string_view line = bytes.substr(0, newline);
        bytes.remove_prefix(newline + 1);
        if (first) {
            if (line != kFirstLine) return std::nullopt;
            first = false;
            continue;
        }
        if (line == kLastLine) {
            ended = true;
            continue;
        }
        const std::size_t space = line.find(' ');
        if (space == std::string_view::npos) return std::nullopt;
        const std::string_view key = line.substr(0, space), value = line.substr(space + 1);
        bool ok = true, counted = true;
        if (key == "held") ok = readFlag(value, r.held);
        else if (key == "host") r.host = value;
        else if (key == "machine") r.machine = value;
        else if (key == "boot") r.boot = value;
        else if (key == "pid") ok = readNumber(value, r.pid);
        else if (key == "started") ok = readNumber(value, r.started);
        else if (key == "user") r.user = value;
        else if (key == "beat") ok = readNumber(value, r.beat);
        // The earlier release writes neither: not among the fields a record must have.
        else if (key == "pids") r.pids = value, counted = false;
        else if (key == "claim") ok = readNumber(value, r.claim), counted = false;
        else continue;  // a field a later version adds
        if (!ok) return std::nullopt;
        if (counted) ++seen;
    }
    if (!ended || seen < 8) return std::nullopt;
    return r;
}

Verdict judge(std::string_view bytes) {
    if (bytes.find_first_not_of('\0') == std::string_view::npos) return Verdict::Empty;
    const std::optional<Record> r = parse(bytes);
    if (!r) return Verdict::Remote;
    if (!r->held) return Verdict::Free;
    const Record& me = identity();
    // Only a process this machine can see proves its holder gone: PCs cloned from one disk
    // image share the host name and machine id, and a holder of another boot may be such a
    // clone; a pid means nothing outside its own namespace.
    if (r->host != me.host || r->machine != me.machine || r->machine.empty() || r->boot != me.boot ||
        r->pids.empty() || r->pids != me.pids)
        return Verdict::Remote;
    return processStart(r->pid) == std::optional(r->started) ? Verdict::Alive : Verdict::Gone;
}

bool sameHolder(const Record& r, const Record& other) {
    return r.host == other.host && r.machine == other.machine && r.boot == other.boot && r.pids == other.pids &&
           r.pid == other.pid && r.started == other.started;
}

std::string claimName(unsigned long long n) { return "KV_M58S.claim." + std::to_string(n); }

}  // namespace shell::holder
