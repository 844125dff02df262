// One running copy per program folder: the flock on the folder's lock file for the copies
// of one mount, and the holder record in that file for those of every other mount.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include "holder_record.h"
#include "shell/startup.h"

namespace shell {

namespace {

using std::chrono::milliseconds;
using Refusal = SingleInstance::Refusal;

struct Timing {
    // A refresh every two seconds; a record of another machine unchanged for ten is taken
    // for one a crash left. Only the record's own changes count, never its times, so the
    // machines' clocks need not agree.
    milliseconds refresh{2000};
    milliseconds watch{10000};
};

Timing& timing() {
    static Timing t;
    return t;
}

constexpr milliseconds kLookEvery{100};

// The lock file is the folder's: its group's to open and write, whatever the umask and
// primary group of the account that made it, so that every account of the folder starts.
// One an earlier start left otherwise is mended by its owner.
void shareWithTheFolder(int fd, const std::string& folder) {
    struct stat dir {};
    struct stat own {};
    if (::fstat(fd, &own) != 0 || own.st_uid != ::geteuid()) return;
    if ((own.st_mode & 07777) != 0664) ::fchmod(fd, 0664);
    if (::stat(folder.c_str(), &dir) == 0 && own.st_gid != dir.st_gid)
        (void)::fchown(fd, static_cast<uid_t>(-1), dir.st_gid);  // only a member of that group may
}

bool cannotWrite(int error) { return error == EACCES || error == EPERM || error == EROFS; }

int openLockFile(const std::string& folder, const std::string& path, Refusal& why) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    if (fd >= 0) {
        shareWithTheFolder(fd, folder);
        return fd;
    }
    if (errno != EEXIST) {
        why = cannotWrite(errno) ? Refusal::FolderNotWritable : Refusal::LockNotWritable;
        return -1;
    }
    // Non-blocking, so that something other than a file under the name cannot hold the start.
    fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        why = errno == EROFS ? Refusal::FolderNotWritable : Refusal::LockNotWritable;
        return -1;
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        why = Refusal::LockNotWritable;
        return -1;
    }
    shareWithTheFolder(fd, folder);
    return fd;
}

// The record as the folder shows it now. Opened anew each time, since a network file
// system shows another client's writes to a file when it is opened.
std::optional<std::string> readRecord(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return std::nullopt;
    std::string bytes(holder::kRecordBytes, '\0');
    const ssize_t n = ::pread(fd, bytes.data(), bytes.size(), 0);
    ::close(fd);
    if (n < 0) return std::nullopt;
    bytes.resize(static_cast<std::size_t>(n));
    return bytes;
}

// In place; flushed, a reader on another PC sees it (a network file system shows it there
// no sooner).
bool writeRecord(int fd, const holder::Record& record, bool flush = true) {
    const std::string bytes = holder::format(record);
    return ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
           (!flush || ::fdatasync(fd) == 0);
}

// Whether the folder may be taken: its holder, as its record tells, has gone or there
// is none. A holder elsewhere refreshes its record while it runs; one that has not done
// so within the watch was ended by a crash.
Refusal judgeHolder(const std::string& path) {
    const std::optional<std::string> first = readRecord(path);
    if (!first) return Refusal::LockNotWritable;
    holder::Verdict verdict = holder::judge(*first);
    const auto end = std::chrono::steady_clock::now() + timing().watch;
    while (verdict == holder::Verdict::Remote) {
        if (std::chrono::steady_clock::now() >= end) return Refusal::None;
        std::this_thread::sleep_for(kLookEvery);
        const std::optional<std::string> now = readRecord(path);
        if (!now) return Refusal::LockNotWritable;
        if (*now == *first) continue;
        // Changed: refreshed by a running holder, unless it ended meanwhile.
        verdict = holder::judge(*now);
        if (verdict == holder::Verdict::Remote) return Refusal::Running;
    }
    return verdict == holder::Verdict::Alive ? Refusal::Running : Refusal::None;
}

}  // namespace

// Refreshes the record on a thread of its own, so that a window busy for a while never
// looks like a crashed copy to another PC; marks the folder free when it stops.
class SingleInstance::Refresh {
public:
    Refresh(int fd, milliseconds every) : thread_([this, fd, every](std::stop_token stop) { run(stop, fd, every); }) {}

private:
    void run(const std::stop_token& stop, int fd, milliseconds every) {
        holder::Record record = holder::self();
        // The start wrote the record without waiting for the disk; it goes out now.
        ::fdatasync(fd);
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait_for(lock, stop, every, [] { return false; });
            if (stop.stop_requested()) break;
            ++record.beat;
            writeRecord(fd, record);  // a refresh that fails is tried again at the next
        }
        record.held = false;
        writeRecord(fd, record);
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;  // last: it stops and joins before the rest goes
};

std::string SingleInstance::lockPath(const std::string& programFolder) {
    return (std::filesystem::path(programFolder) / kLockFileName).string();
}

SingleInstance::SingleInstance(const std::string& programFolder) {
    const std::string path = lockPath(programFolder);
    fd_ = openLockFile(programFolder, path, refusal_);
    if (fd_ < 0) return;
    // A file system that gives no flock leaves the record alone to tell.
    if (::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK) {
        refusal_ = Refusal::Running;
    } else {
        refusal_ = judgeHolder(path);
        if (refusal_ == Refusal::None && !writeRecord(fd_, holder::self(), false))
            refusal_ = Refusal::LockNotWritable;
    }
    if (refusal_ != Refusal::None) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    refresh_ = std::make_unique<Refresh>(fd_, timing().refresh);
}

SingleInstance::~SingleInstance() {
    refresh_.reset();
    if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

void setHolderTimingForTesting(milliseconds refresh, milliseconds watch) {
    timing() = refresh.count() > 0 ? Timing{refresh, watch} : Timing{};
}

const char* refusalMessage(SingleInstance::Refusal why) {
    switch (why) {
    case Refusal::FolderNotWritable: return kMsgFolderNotWritable;
    case Refusal::LockNotWritable: return kMsgLockNotWritable;
    default: return kMsgRunning;
    }
}

}  // namespace shell
