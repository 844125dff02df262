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
    Free,    // no holder: no record yet, or the last holder ended in order
    Gone,    // a holder of this machine that is no longer running
    Alive,   // a holder of this machine that runs
    Remote,  // a holder elsewhere (or bytes no copy wrote whole): only its refreshes tell
};
Verdict judge(std::string_view bytes);

}  // namespace shell::holder
