/*
 * The wrapping layer is registered once as the engine's default, so it sees the files of databases
 * opened after the first WriteFaults exists. Its counters and arming live in process-wide atomics,
 * which one WriteFaults object at a time drives. failWrite arms a failure n writes from the
 * current count; fillDisk also fails later writes that would lengthen a file, while overwrites
 * keep working.
 */
#include "dao/write_faults.h"

#include <sqlite3.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

// A file system layer of the engine's own kind (a VFS) over the default one: it opens
// each file through the default layer and hands every call on, counting the writes and
// syncs and failing the armed write.
namespace dao::testing {
namespace {

std::atomic<long> gWrites{0};
std::atomic<long> gSyncs{0};
std::atomic<long> gFailAt{0};  // the count at which the next write fails; 0 none
// The engine result code the armed write returns, chosen by failWrite.
std::atomic<int> gFault{SQLITE_FULL};
// Set by the first injected failure; cleared on rearming or reset.
std::atomic<bool> gFailed{false};
std::atomic<bool> gStaysFull{false};  // writes after the failed one that need room fail too
std::atomic<bool> gInUse{false};

// The layer found at install; every forwarded call goes to it.
sqlite3_vfs* gBase = nullptr;

// The engine allocates szOsFile bytes per open file; install sizes that to hold this struct
// followed by the default layer's own file, which real() addresses just past it.
struct File {
    sqlite3_file base;  // our methods
    // The default layer's file follows in the same block.
    sqlite3_file* real() { return reinterpret_cast<sqlite3_file*>(this + 1); }
};

File* of(sqlite3_file* f) { return reinterpret_cast<File*>(f); }

int xClose(sqlite3_file* f) { return of(f)->real()->pMethods->xClose(of(f)->real()); }
int xRead(sqlite3_file* f, void* buf, int n, sqlite3_int64 at) {
    return of(f)->real()->pMethods->xRead(of(f)->real(), buf, n, at);
}
// Whether the write would make its file longer: a full disk still takes what overwrites.
bool grows(sqlite3_file* f, int n, sqlite3_int64 at) {
    sqlite3_int64 size = 0;
    return f->pMethods->xFileSize(f, &size) != SQLITE_OK || at + n > size;
}

int xWrite(sqlite3_file* f, const void* buf, int n, sqlite3_int64 at) {
    // count is this write's ordinal since reset: with 10 writes done, failWrite(2) sets failAt to
    // 12, so the next write (11) passes and the one after (12) fails.
    const long count = ++gWrites;
    const long failAt = gFailAt.load();
    // In fill mode only writes after the armed one that extend the file fail.
    if (count == failAt || (gStaysFull && failAt > 0 && count > failAt && grows(of(f)->real(), n, at))) {
        gFailed = true;
        // The failed write never reaches the default layer.
        return gFault.load();
    }
    return of(f)->real()->pMethods->xWrite(of(f)->real(), buf, n, at);
}
int xTruncate(sqlite3_file* f, sqlite3_int64 size) { return of(f)->real()->pMethods->xTruncate(of(f)->real(), size); }
int xSync(sqlite3_file* f, int flags) {
    ++gSyncs;
    return of(f)->real()->pMethods->xSync(of(f)->real(), flags);
}
int xFileSize(sqlite3_file* f, sqlite3_int64* size) { return of(f)->real()->pMethods->xFileSize(of(f)->real(), size); }
int xLock(sqlite3_file* f, int lock) { return of(f)->real()->pMethods->xLock(of(f)->real(), lock); }
int xUnlock(sqlite3_file* f, int lock) { return of(f)->real()->pMethods->xUnlock(of(f)->real(), lock); }
int xCheckReservedLock(sqlite3_file* f, int* out) {
    return of(f)->real()->pMethods->xCheckReservedLock(of(f)->real(), out);
}
int xFileControl(sqlite3_file* f, int op, void* arg) {
    return of(f)->real()->pMethods->xFileControl(of(f)->real(), op, arg);
}
int xSectorSize(sqlite3_file* f) { return of(f)->real()->pMethods->xSectorSize(of(f)->real()); }
int xDeviceCharacteristics(sqlite3_file* f) {
    return of(f)->real()->pMethods->xDeviceCharacteristics(of(f)->real());
}

// Version 1: the program's databases use a rollback journal, no shared memory and no
// memory mapping.
const sqlite3_io_methods kMethods = {1,         xClose,     xRead,        xWrite,        xTruncate,
                                     xSync,     xFileSize,  xLock,        xUnlock,       xCheckReservedLock,
                                     xFileControl, xSectorSize, xDeviceCharacteristics, nullptr, nullptr,
                                     nullptr,   nullptr,    nullptr,      nullptr};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags) {
    File* file = of(f);
    // A null pMethods tells the engine the file is not open, so a failed open is never closed
    // through this layer.
    file->base.pMethods = nullptr;
    const int rc = gBase->xOpen(gBase, name, file->real(), flags, outFlags);
    // The wrapper's methods go in only when the default layer opened the file with its own
    // methods.
    if (rc == SQLITE_OK && file->real()->pMethods) file->base.pMethods = &kMethods;
    return rc;
}
int xDelete(sqlite3_vfs*, const char* name, int syncDir) { return gBase->xDelete(gBase, name, syncDir); }
int xAccess(sqlite3_vfs*, const char* name, int flags, int* out) { return gBase->xAccess(gBase, name, flags, out); }
int xFullPathname(sqlite3_vfs*, const char* name, int n, char* out) {
    return gBase->xFullPathname(gBase, name, n, out);
}
void* xDlOpen(sqlite3_vfs*, const char* name) { return gBase->xDlOpen(gBase, name); }
void xDlError(sqlite3_vfs*, int n, char* out) { gBase->xDlError(gBase, n, out); }
void (*xDlSym(sqlite3_vfs*, void* lib, const char* name))(void) { return gBase->xDlSym(gBase, lib, name); }
void xDlClose(sqlite3_vfs*, void* lib) { gBase->xDlClose(gBase, lib); }
int xRandomness(sqlite3_vfs*, int n, char* out) { return gBase->xRandomness(gBase, n, out); }
int xSleep(sqlite3_vfs*, int us) { return gBase->xSleep(gBase, us); }
int xCurrentTime(sqlite3_vfs*, double* now) { return gBase->xCurrentTime(gBase, now); }
int xGetLastError(sqlite3_vfs*, int n, char* out) { return gBase->xGetLastError(gBase, n, out); }
int xCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* now) { return gBase->xCurrentTimeInt64(gBase, now); }

// Made the default layer once, so that every database the program opens goes through it.
void install() {
    // The static initializer runs once even across threads; if it throws, a later call tries
    // again.
    static const bool installed = [] {
        gBase = sqlite3_vfs_find(nullptr);
        if (!gBase) throw std::runtime_error("no database file layer");
        // Static, since the engine keeps a pointer to it after registering.
        static sqlite3_vfs vfs{};
        // Version 2 covers xCurrentTimeInt64; the version 3 system-call members stay null.
        vfs.iVersion = 2;
        vfs.szOsFile = static_cast<int>(sizeof(File)) + gBase->szOsFile;
        vfs.mxPathname = gBase->mxPathname;
        vfs.zName = "kv_write_faults";
        vfs.xOpen = xOpen;
        vfs.xDelete = xDelete;
        vfs.xAccess = xAccess;
        vfs.xFullPathname = xFullPathname;
        vfs.xDlOpen = xDlOpen;
        vfs.xDlError = xDlError;
        vfs.xDlSym = xDlSym;
        vfs.xDlClose = xDlClose;
        vfs.xRandomness = xRandomness;
        vfs.xSleep = xSleep;
        vfs.xCurrentTime = xCurrentTime;
        vfs.xGetLastError = xGetLastError;
        vfs.xCurrentTimeInt64 = xCurrentTimeInt64;
        // The second argument makes this layer the default.
        if (sqlite3_vfs_register(&vfs, 1) != SQLITE_OK) throw std::runtime_error("file layer not registered");
        return true;
    }();
    (void)installed;
}

}  // namespace

WriteFaults::WriteFaults() {
    // exchange returns the earlier flag, so a second live object throws before touching any
    // counter.
    if (gInUse.exchange(true)) throw std::logic_error("one WriteFaults at a time");
    install();
    // Clears counts and arming left by an earlier object.
    reset();
}

WriteFaults::~WriteFaults() {
    // Disarms but keeps the counts; the layer stays registered.
    gFailAt = 0;
    gInUse = false;
}

void WriteFaults::failWrite(long n, WriteFault fault) {
    gFault = fault == WriteFault::DiskFull ? SQLITE_FULL : SQLITE_IOERR_WRITE;
    gFailed = false;
    gStaysFull = false;
    // n of 1 fails the very next write; 0 or less disarms.
    gFailAt = n > 0 ? gWrites.load() + n : 0;
}

void WriteFaults::fillDisk(long n) {
    failWrite(n, WriteFault::DiskFull);
    // Set after failWrite, which clears it.
    gStaysFull = true;
}

bool WriteFaults::failed() const { return gFailed; }
long WriteFaults::writes() const { return gWrites; }
long WriteFaults::syncs() const { return gSyncs; }

void WriteFaults::reset() {
    gFailAt = 0;
    gStaysFull = false;
    gFailed = false;
    gWrites = 0;
    gSyncs = 0;
}

}  // namespace dao::testing
