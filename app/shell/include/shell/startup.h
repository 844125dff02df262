#pragma once
// What the start of the program checks before any window opens: one instance per program
// folder, the installation (Master.dat and free space), and the single-user lock kept in
// Master.dat.
#include <chrono>
#include <functional>
#include <memory>
#include <string>

namespace shell {

// Holds the program folder for as long as it lives: one running copy per folder, whoever
// runs it, from whatever session and through whatever mount, so that no copy deletes,
// replaces or moves the work database another copy has open. Two holds: an flock on the
// folder's lock file, which the kernel drops when the process ends, for the copies that
// share one mount; and a record in that file naming the holder's machine and process,
// refreshed while it runs, for copies on other mounts and other PCs, which the flock does
// not reach. A record of this machine is judged at once by its process; one of another
// machine is taken over only once it has stayed unchanged for a while (left by a crash).
class SingleInstance {
public:
    enum class Refusal {
        None,
        Running,            // another copy holds the folder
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

private:
    class Refresh;
    int fd_ = -1;
    Refusal refusal_ = Refusal::Running;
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
