#pragma once
// The record a running copy keeps in its program folder's lock file: which machine, boot
// and process holds the folder, and a count the copy raises while it runs. A kernel lock
// reaches only the copies that share one mount of the folder; two PCs on one share, or two
// FUSE mounts of one folder, each take it. The record is seen through every mount.
#include <sys/types.h>

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace shell::holder {

struct Record {
    bool held = false;  // false: the last holder ended in order
    std::string host;
    std::string machine;  // the system's machine id, where it has one
    std::string boot;     // the kernel's id of this boot
    pid_t pid = 0;
    unsigned long long started = 0;  // the process's start, in clock ticks since the boot
    std::string user;
    unsigned long long beat = 0;  // raised at every refresh
    // The process's PID namespace: a pid tells a process only within its own.
    std::string pids;
    // The number of the claim file that won the holder the folder (see claimName); an
    // earlier release writes none, read as 0.
    unsigned long long claim = 0;
};

// Every record is written at this length, so that a rewrite in place covers the last one.
inline constexpr std::size_t kRecordBytes = 512;

// This process, holding the folder.
Record self();
std::string format(const Record& record);
// A whole record; nothing for bytes that are not one (cut short, or another program's).
std::optional<Record> parse(std::string_view bytes);

// What this machine can tell of the folder's holder from the record's bytes alone.
enum class Verdict {
    Free,    // no holder: the last holder ended in order
    Empty,   // no record at all: none yet, or an earlier release's lock file
    Gone,    // a holder whose process this machine sees, and which no longer runs
    Alive,   // a holder whose process this machine sees running
    Remote,  // any other holder (another PC, a clone of this one, another boot, another PID
             // namespace, or bytes no copy wrote whole): only its refreshes tell
};
Verdict judge(std::string_view bytes);

// Whether the record names the same process as `other` (this one, say).
bool sameHolder(const Record& record, const Record& other);

// The file of the folder whose exclusive creation wins the folder's claim number `n`: of
// two starts that saw one record, only one can make it, on whatever mount or PC.
std::string claimName(unsigned long long n);

}  // namespace shell::holder
