// One running copy per program folder: the flock on the folder's lock file for the copies
// of one mount, and the holder record in that file for those of every other mount.
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <ctime>
#include <filesystem>
#include <mutex>
#include <optional>
#include <stop_token>
#include <thread>

#include <QApplication>
#include <QLabel>

#include "core/globals.h"
#include "forms/msgbox.h"
#include "forms/services.h"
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

int openLockFile(const std::string& folder, const std::string& path, Refusal& why, bool& made) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
    made = fd >= 0;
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

// In place; flushed where another PC reads the file through a network file system's cache,
// which shows it there no sooner.
bool writeRecord(int fd, const holder::Record& record, bool flush) {
    const std::string bytes = holder::format(record);
    return ::pwrite(fd, bytes.data(), bytes.size(), 0) == static_cast<ssize_t>(bytes.size()) &&
           (!flush || ::fdatasync(fd) == 0);
}

// Whether the folder lies on a network file system (or a FUSE one, which may be a share):
// there a write reaches the other PCs only once flushed. A local disk shows it to every
// mount at once, so the refresh spares the disk the flush.
bool sharedOverANetwork(const std::string& folder) {
    struct statfs fs {};
    if (::statfs(folder.c_str(), &fs) != 0) return true;
    switch (static_cast<unsigned long>(fs.f_type)) {
    case 0x6969:      // NFS
    case 0x517B:      // SMB
    case 0xFF534D42:  // CIFS
    case 0xFE534D42:  // SMB2
    case 0x65735546:  // FUSE (sshfs, smbnetfs, bindfs of a share)
    case 0x00C36400:  // Ceph
    case 0x01021997:  // 9P
    case 0x5346414F:  // AFS
    case 0x47504653:  // GPFS
    case 0x0BD00BD0:  // Lustre
        return true;
    default: return false;
    }
}

bool present(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

std::string claimPath(const std::string& folder, unsigned long long n) {
    return (std::filesystem::path(folder) / holder::claimName(n)).string();
}

// The claim files of earlier holders: the claim just won makes them history.
void dropEarlierClaims(const std::string& folder, unsigned long long won) {
    std::error_code ec;
    const std::string prefix = holder::claimName(0).substr(0, holder::claimName(0).size() - 1);
    for (std::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.rfind(prefix, 0) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (digits.empty() || digits.size() > 19 || digits.find_first_not_of("0123456789") != std::string::npos)
            continue;
        if (std::stoull(digits) < won) ::unlink(it->path().c_str());
    }
}

// Shown while a start watches another copy's record, which takes a while: the user sees
// why nothing else comes yet.
class WaitNotice {
public:
    WaitNotice() {
        if (!qobject_cast<QApplication*>(QCoreApplication::instance())) return;
        label_ = std::make_unique<QLabel>(QString::fromUtf8(kMsgWatching).replace('\r', '\n'));
        label_->setObjectName("holderWatch");
        label_->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
        label_->setWindowTitle(QApplication::applicationDisplayName());
        label_->setMargin(16);
        label_->show();
        pass();
    }
    // Lets the notice be drawn while the start waits.
    void pass() {
        if (label_) QCoreApplication::processEvents();
    }

private:
    std::unique_ptr<QLabel> label_;
};

// "yyyy/mm/dd hh:nn:ss" of the lock file's last change, as this PC sees the file.
std::string lastChangeOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return "(不明)";
    std::tm local {};
    ::localtime_r(&st.st_mtime, &local);
    char text[32] = {};
    std::strftime(text, sizeof text, "%Y/%m/%d %H:%M:%S", &local);
    return text;
}

// A record that stopped changing may be a copy that a crash ended, or one that sleeps (a
// laptop, a paused machine) and will go on when it wakes: only the user can tell.
bool userTakesTheFolder(const std::string& path, const std::optional<holder::Record>& record) {
    const std::string host = record && !record->host.empty() ? record->host : "(不明なパソコン)";
    const std::string user = record && !record->user.empty() ? record->user : "(不明なユーザー)";
    return forms::MsgBox(staleHolderQuestion(host, user, lastChangeOf(path)),
                         forms::vbYesNo | forms::vbDefaultButton2 | forms::vbExclamation) == forms::vbYes;
}

enum class Watched { Changed, Unchanged, Unreadable };

// Watches the record for a change for up to `span`; `seen` becomes the latest bytes.
Watched watchRecord(const std::string& path, std::string& seen, milliseconds span) {
    WaitNotice notice;
    const auto end = std::chrono::steady_clock::now() + span;
    while (std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(kLookEvery);
        notice.pass();
        const std::optional<std::string> now = readRecord(path);
        if (!now) return Watched::Unreadable;
        if (*now != seen) {
            seen = *now;
            return Watched::Changed;
        }
    }
    return Watched::Unchanged;
}

}  // namespace

// Refreshes the record on a thread of its own, so that a window busy for a while never
// looks like a crashed copy to another PC; marks the folder free when it stops. A refresh
// that finds the folder taken by another copy writes nothing more and tells the owner.
class SingleInstance::Refresh {
public:
    Refresh(SingleInstance& owner, milliseconds every)
        : thread_([this, &owner, every](std::stop_token stop) { run(stop, owner, every); }) {}

private:
    void run(const std::stop_token& stop, SingleInstance& owner, milliseconds every) {
        holder::Record record = *owner.me_;
        // The start wrote the record without waiting for the disk; it goes out now.
        if (owner.flush_) ::fdatasync(owner.fd_);
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait_for(lock, stop, every, [] { return false; });
            if (stop.stop_requested()) break;
            if (!owner.holds()) {
                owner.tellLost();
                return;
            }
            ++record.beat;
            writeRecord(owner.fd_, record, owner.flush_);  // a refresh that fails is tried again at the next
        }
        record.held = false;
        if (owner.holds()) writeRecord(owner.fd_, record, true);
    }

    std::mutex mutex_;
    std::condition_variable_any wake_;
    std::jthread thread_;  // last: it stops and joins before the rest goes
};

std::string SingleInstance::lockPath(const std::string& programFolder) {
    return (std::filesystem::path(programFolder) / kLockFileName).string();
}

SingleInstance::SingleInstance(const std::string& programFolder)
    : folder_(programFolder), me_(std::make_unique<holder::Record>()) {
    const std::string path = lockPath(programFolder);
    fd_ = openLockFile(programFolder, path, refusal_, madeLockFile_);
    if (fd_ < 0) return;
    // A file system that gives no flock leaves the record alone to tell.
    refusal_ = ::flock(fd_, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK ? Refusal::Running : take();
    if (refusal_ != Refusal::None) {
        ::close(fd_);
        fd_ = -1;
        return;
    }
    flush_ = sharedOverANetwork(programFolder);
    refresh_ = std::make_unique<Refresh>(*this, timing().refresh);
}

SingleInstance::~SingleInstance() {
    refresh_.reset();
    if (fd_ >= 0) ::close(fd_);  // closing releases the flock
}

// Whether the record lets this start take the folder; `seen` becomes the record it decided
// on. A holder elsewhere refreshes its record while it runs; one that has not done so
// within the watch has ended or sleeps, and the user decides.
SingleInstance::Refusal SingleInstance::judge(std::string& seen) {
    const std::string path = lockPath(folder_);
    holder::Verdict verdict = holder::judge(seen);
    if (verdict == holder::Verdict::Remote) {
        switch (watchRecord(path, seen, timing().watch)) {
        case Watched::Unreadable: return Refusal::LockNotWritable;
        case Watched::Changed:
            // Refreshed by a running holder, unless it ended meanwhile.
            verdict = holder::judge(seen);
            if (verdict == holder::Verdict::Remote || verdict == holder::Verdict::Empty) return Refusal::Running;
            break;
        case Watched::Unchanged: {
            forms::setScreenPointer(forms::vbDefault);
            const bool take = userTakesTheFolder(path, holder::parse(seen));
            forms::setScreenPointer(forms::vbHourglass);
            if (!take) return Refusal::Declined;
            // The holder woke, or another start took the folder, while the user read.
            const std::optional<std::string> now = readRecord(path);
            if (!now) return Refusal::LockNotWritable;
            return *now == seen ? Refusal::None : Refusal::Running;
        }
        }
    }
    if (verdict == holder::Verdict::Alive) return Refusal::Running;
    // A lock file without a record beside a work database: an earlier release's copy,
    // which writes none, may hold the folder from another mount.
    const bool workLeft = present((std::filesystem::path(folder_) / kRegistDat).string());
    if (verdict == holder::Verdict::Empty && !madeLockFile_ && workLeft && !userTakesTheFolder(path, std::nullopt))
        return Refusal::Declined;
    return Refusal::None;
}

// Takes the folder for this process: the record decides, and of the starts that decided on
// one record, the one that makes the next claim file (an exclusive create, atomic on a
// share's server and through FUSE) wins; the others find the file there and are refused.
SingleInstance::Refusal SingleInstance::take() {
    const std::string path = lockPath(folder_);
    std::optional<std::string> seen = readRecord(path);
    if (!seen) return Refusal::LockNotWritable;
    if (const Refusal why = judge(*seen); why != Refusal::None) return why;
    const std::optional<holder::Record> last = holder::parse(*seen);
    // A claim made by a start that ended before it wrote its record stays: the next is taken.
    for (unsigned long long n = (last ? last->claim : 0) + 1;; ++n) {
        const int claim = ::open(claimPath(folder_, n).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0664);
        if (claim >= 0) {
            ::close(claim);
            *me_ = holder::self();
            me_->claim = n;
            if (!writeRecord(fd_, *me_, false)) return Refusal::LockNotWritable;
            dropEarlierClaims(folder_, n);
            return Refusal::None;
        }
        if (errno != EEXIST) return cannotWrite(errno) ? Refusal::FolderNotWritable : Refusal::LockNotWritable;
        // Another start won this claim: its record follows at once.
        switch (watchRecord(path, *seen, timing().watch)) {
        case Watched::Unreadable: return Refusal::LockNotWritable;
        case Watched::Changed: return Refusal::Running;
        case Watched::Unchanged: break;
        }
    }
}

bool SingleInstance::holds() {
    if (fd_ < 0 || lost_) return false;
    if (stillHeld()) return true;
    lost_ = true;
    return false;
}

// Another copy that took the folder made the next claim and wrote its record; a record
// emptied or garbled, or a lock file replaced or deleted, leaves this copy nothing to go on.
// A stray write of an earlier holder (woken up) does not take the folder from this one.
bool SingleInstance::stillHeld() const {
    const std::string path = lockPath(folder_);
    struct stat atPath {};
    struct stat own {};
    if (::stat(path.c_str(), &atPath) != 0) return errno != ENOENT;
    if (::fstat(fd_, &own) != 0 || own.st_dev != atPath.st_dev || own.st_ino != atPath.st_ino) return false;
    if (present(claimPath(folder_, me_->claim + 1))) return false;
    const std::optional<std::string> bytes = readRecord(path);
    if (!bytes) return true;  // unreadable for now: nothing tells it lost
    const std::optional<holder::Record> record = holder::parse(*bytes);
    if (!record) return false;
    return holder::sameHolder(*record, *me_) || (record->claim < me_->claim && record->held);
}

bool SingleInstance::inFolder(const std::filesystem::path& file) const {
    const auto normal = [](const std::filesystem::path& p) {
        std::filesystem::path n = std::filesystem::absolute(p).lexically_normal();
        return n.has_filename() ? n : n.parent_path();
    };
    return normal(file).parent_path() == normal(folder_);
}

SingleInstance::Holder SingleInstance::holderNow() const {
    const std::optional<std::string> bytes = readRecord(lockPath(folder_));
    const std::optional<holder::Record> record = bytes ? holder::parse(*bytes) : std::nullopt;
    if (!record || !record->held) return {};
    return {record->host, record->user};
}

void SingleInstance::whenLost(std::function<void()> tell) {
    std::lock_guard lock(lostMutex_);
    onLost_ = std::move(tell);
}

void SingleInstance::tellLost() {
    std::lock_guard lock(lostMutex_);
    if (onLost_) onLost_();
}

void setHolderTimingForTesting(milliseconds refresh, milliseconds watch) {
    timing() = refresh.count() > 0 ? Timing{refresh, watch} : Timing{};
}

std::string staleHolderQuestion(const std::string& host, const std::string& user, const std::string& lastChange) {
    return "このアプリケーションは、パソコン '" + host + "' で '" + user + "' さんが使用している可能性があります。\r\n" +
           "(最後に使用が確認された時刻 " + lastChange + ")\r\n" +
           "使用中のパソコンがあると、そのパソコンで編集中のデータが失われる可能性があります。\r\n起動しますか？";
}

std::string folderTakenMessage(const std::string& host, const std::string& user) {
    return "このアプリケーションのフォルダは、パソコン '" + host + "' で '" + user + "' さんが使用しています。\r\n" +
           "このパソコンではフォルダのファイルに書き込まずに終了します。\r\n" +
           "編集中のデータを別の場所に保存しますか？";
}

const char* refusalMessage(SingleInstance::Refusal why) {
    switch (why) {
    case Refusal::FolderNotWritable: return kMsgFolderNotWritable;
    case Refusal::LockNotWritable: return kMsgLockNotWritable;
    case Refusal::Declined: return "";
    default: return kMsgRunning;
    }
}

}  // namespace shell
