#pragma once
// What the start of the program checks before any window opens: one instance per program
// folder, the installation (Master.dat and free space), and the single-user lock kept in
// Master.dat.
#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

namespace shell {

namespace holder {
struct Record;
}

// Holds the program folder for as long as it lives: one running copy per folder, whoever
// runs it, from whatever session and through whatever mount, so that no copy deletes,
// replaces or moves the work database another copy has open. Two holds: an flock on the
// folder's lock file, which the kernel drops when the process ends, for the copies that
// share one mount; and a record in that file naming the holder's machine and process,
// refreshed while it runs, for copies on other mounts and other PCs, which the flock does
// not reach. A record whose process this machine can see is judged at once by it; any other
// is watched for a while, and one that stayed unchanged (a crash, or a PC asleep) is taken
// only on the user's word. Of the starts that take one record at the same instant, the one
// that makes the next claim file wins. A copy whose folder was taken from it (it slept past
// the watch) finds out at its next refresh or write and writes nothing there any more.
class SingleInstance {
public:
    enum class Refusal {
        None,
        Running,            // another copy holds the folder
        Declined,           // the user chose not to take a folder that may be held
        FolderNotWritable,  // no lock file, and none can be made
        LockNotWritable,    // the lock file cannot be opened or written
    };
    explicit SingleInstance(const std::string& programFolder);
    ~SingleInstance();
    SingleInstance(const SingleInstance&) = delete;
    SingleInstance& operator=(const SingleInstance&) = delete;
    bool acquired() const { return refusal_ == Refusal::None; }
    Refusal refusal() const { return refusal_; }
    // The lock file of a program folder. It is never removed: a copy waiting on a removed
    // file would hold a lock nobody else sees.
    static constexpr const char* kLockFileName = "KV_M58S.lock";
    static std::string lockPath(const std::string& programFolder);

    // Whether this copy still holds the folder, looked at anew: once another copy has taken
    // it (or its record or lock file is gone), never again. Any thread.
    bool holds();
    // Who holds the folder now, as its record says; empty where it says nothing.
    struct Holder {
        std::string host, user;
    };
    Holder holderNow() const;
    // Whether the file lies in the program folder (however its path is spelled).
    bool inFolder(const std::filesystem::path& file) const;
    // Called on the refresh's thread when a refresh finds the folder taken.
    void whenLost(std::function<void()> tell);

private:
    class Refresh;
    Refusal take();
    Refusal judge(std::string& seen);
    bool stillHeld() const;
    void tellLost();

    std::string folder_;
    int fd_ = -1;
    Refusal refusal_ = Refusal::Running;
    bool flush_ = true;
    bool madeLockFile_ = false;  // by this start: no earlier copy left it
    std::unique_ptr<holder::Record> me_;  // as this copy writes it
    std::atomic<bool> lost_{false};
    std::mutex lostMutex_;
    std::function<void()> onLost_;
    std::unique_ptr<Refresh> refresh_;
};

// How often a holder refreshes its record, and how long a start watches the record of
// another machine for a refresh before it takes the folder over. Tests shorten them; a
// zero refresh restores the program's own.
void setHolderTimingForTesting(std::chrono::milliseconds refresh, std::chrono::milliseconds watch);

// What a refused start is told.
const char* refusalMessage(SingleInstance::Refusal why);

// Tests give the free bytes of the program's drive; an empty function measures them.
void setFreeSpaceForTesting(std::function<double()> bytes);

inline constexpr const char* kMsgRunning = "このアプリケーションはすでに起動しています。";
// Shown while a start watches the record of a copy it cannot see.
inline constexpr const char* kMsgWatching =
    "このアプリケーションのフォルダを他のパソコンで使用しているか確認しています。\rしばらくお待ちください。";
// Asked before a start takes a folder whose holder may still run (its record stopped changing,
// or an earlier release's copy, which keeps none, may hold it).
std::string staleHolderQuestion(const std::string& host, const std::string& user, const std::string& lastChange);
// Told by a copy whose folder another copy took: it writes nothing there any more.
std::string folderTakenMessage(const std::string& host, const std::string& user);
inline constexpr const char* kMsgFolderNotWritable =
    "このアプリケーションのフォルダに書き込めないため、起動できません。\rフォルダに書き込めるようにしてください。";
inline constexpr const char* kMsgLockNotWritable =
    "このアプリケーションで使用しているファイル(KV_M58S.lock)に書き込めないため、起動できません。"
    "\rファイルに書き込めるようにしてください。";

// The texts the environment check shows.
inline constexpr const char* kMsgFileMissing =
    "このアプリケーションで使用しているファイルが見つかりません。\r再インストールしてください。";
inline constexpr const char* kMsgLowSpace =
    "このアプリケーションがあるドライブの空容量が少ない為、このアプリケーションで使用する容量が確保できません。"
    "\rドライブの空容量を増やしてください。";
inline constexpr const char* kMsgMasterBroken =
    "このアプリケーションで使用しているファイル(Master.dat)が壊れている可能性があります。\r再インストールしてください。";
inline constexpr const char* kMsgMasterContent =
    "このアプリケーションで使用しているファイル(Master.dat)の内容が違います。\r再インストールしてください。";
inline constexpr const char* kMsgMasterVersion =
    "このアプリケーションで使用しているファイル(Master.dat)のバージョンが違います。\r再インストールしてください。";

}  // namespace shell

// The installation check. Returns only when everything is in order; otherwise shows the
// failing stage's message and ends the program.
void mfnfCheckEnvironment();

// The single-user lock of Master.dat. At start True means go on, False that the user chose
// not to start; at exit it frees the lock when it is ours. `me` receives the user name.
// A Master.dat that is missing or does not open is left to the environment check.
bool mfnfUserLock(bool fStart, std::string* me = nullptr);
