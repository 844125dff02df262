#include "dao/files.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>

#include "connection.h"
#include "runtime/error.h"

namespace dao {

namespace {

std::filesystem::path absolutePath(const std::filesystem::path& p) {
    return std::filesystem::absolute(p).lexically_normal();
}

bool fileExists(const std::filesystem::path& p) {
    struct stat st{};
    return ::lstat(p.c_str(), &st) == 0;
}

// Flushes a file or a folder to the disk; errors are left to the later steps.
void syncPath(const std::filesystem::path& p) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

[[noreturn]] void raiseFileError(int error) {
    if (error == EACCES || error == EPERM || error == EROFS || error == ETXTBSY || error == EBUSY)
        runtime::raise(runtime::err::PermissionDenied);
    if (error == EXDEV) runtime::raise(74);
    if (error == ENOSPC) runtime::raise(runtime::err::DiskFull);
    runtime::raise(runtime::err::PathFileAccess);
}

std::function<void(DurableStep, const std::filesystem::path&)>& durableWatch() {
    static std::function<void(DurableStep, const std::filesystem::path&)> watch;
    return watch;
}

void tell(DurableStep step, const std::filesystem::path& p) {
    if (durableWatch()) durableWatch()(step, absolutePath(p));
}

// Flushes the file or folder at p: 0 when the flush held, else its error number. A file
// whose mode lets its owner write but not read is flushed through a handle for writing.
int flushed(const std::filesystem::path& p, int flags) {
    int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC | flags);
    if (fd < 0 && errno == EACCES && !(flags & O_DIRECTORY)) fd = ::open(p.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) raiseFileError(errno);
    const int error = ::fsync(fd) == 0 ? 0 : errno;
    ::close(fd);
    return error;
}

std::function<void(const std::filesystem::path&)>& writeGuard() {
    static std::function<void(const std::filesystem::path&)> guard;
    return guard;
}

}  // namespace

void setWriteGuard(std::function<void(const std::filesystem::path&)> guard) { writeGuard() = std::move(guard); }

namespace detail {
void guardWrite(const std::filesystem::path& path) {
    if (writeGuard()) writeGuard()(absolutePath(path));
}
}  // namespace detail

void syncFile(const std::filesystem::path& path) {
    switch (flushed(path, 0)) {
    case 0: break;
    case ENOSPC:
    case EDQUOT: runtime::raise(runtime::err::DiskFull);
    default: runtime::raise(runtime::err::DeviceIo);
    }
    tell(DurableStep::SyncFile, path);
}

void syncFolder(const std::filesystem::path& folder) {
    const int error = flushed(folder, O_DIRECTORY);
    // Some file systems have no folder of their own to flush, and say so.
    if (error != 0 && error != EINVAL && error != ENOTSUP) runtime::raise(runtime::err::DeviceIo);
    tell(DurableStep::SyncFolder, folder);
}

void watchDurableStepsForTesting(std::function<void(DurableStep, const std::filesystem::path&)> watch) {
    durableWatch() = std::move(watch);
}

bool isOpen(const std::filesystem::path& path) {
    auto id = detail::fileId(path);
    return id && detail::isRegistered(*id);
}

void ensureNotOpen(const std::filesystem::path& path) {
    if (isOpen(path)) runtime::raise(runtime::err::PermissionDenied);
}

void deleteFile(const std::filesystem::path& path) {
    ensureNotOpen(path);
    detail::guardWrite(path);
    // A journal a cut left beside a database goes with it, first: left alone, the engine
    // would roll it back into the next database made under the name.
    const std::filesystem::path journal = path.string() + "-journal";
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT) raiseFileError(errno);
    if (::unlink(path.c_str()) != 0 && errno != ENOENT) raiseFileError(errno);
}

void replaceFile(const std::filesystem::path& from, const std::filesystem::path& to) {
    ensureNotOpen(from);
    ensureNotOpen(to);
    if (!fileExists(from)) runtime::raise(runtime::err::FileNotFound);
    detail::guardWrite(from);
    detail::guardWrite(to);
    if (::rename(from.c_str(), to.c_str()) != 0) raiseFileError(errno);
    tell(DurableStep::Rename, to);
    syncFolder(absolutePath(to).parent_path());
}

void replaceDatabase(const std::filesystem::path& from, const std::filesystem::path& to) {
    ensureNotOpen(to);
    // The journal of a write to the replaced database that was cut short belongs to it: left
    // beside the new one, the engine would roll it back into that one when it is next opened.
    const std::filesystem::path journal = to.string() + "-journal";
    detail::guardWrite(to);
    if (::unlink(journal.c_str()) != 0 && errno != ENOENT) raiseFileError(errno);
    replaceFile(from, to);
}

void keepAccessOf(const std::filesystem::path& original, const std::filesystem::path& copy) {
    struct stat of{};
    struct stat now{};
    if (::stat(original.c_str(), &of) != 0) return;
    if (::stat(copy.c_str(), &now) != 0) raiseFileError(errno);
    // The group first: a change of group may clear the set-group bit the mode then restores.
    if (now.st_gid != of.st_gid && ::chown(copy.c_str(), static_cast<uid_t>(-1), of.st_gid) != 0)
        raiseFileError(errno);
    if (::chmod(copy.c_str(), of.st_mode & 07777) != 0) raiseFileError(errno);
}

void compactDatabase(const std::filesystem::path& source, const std::filesystem::path& target) {
    auto src = absolutePath(source), dst = absolutePath(target);
    if (isOpen(src)) runtime::raiseWith(3045, src.string());
    if (fileExists(dst)) runtime::raise(3204);
    detail::guardWrite(dst);
    {
        auto conn = detail::openConnection(src);
        try {
            // The copy is synced once, whole, below; no journal syncs while it is written.
            detail::Statement fast(conn->db, "PRAGMA synchronous=OFF");
            fast.step();
            detail::Statement vacuum(conn->db, "VACUUM INTO ?1");
            vacuum.bind(1, Value(dst.string()));
            vacuum.step();
        } catch (...) {
            ::unlink(dst.c_str());
            throw;
        }
    }
    try {
        keepAccessOf(src, dst);  // it takes the source's place
    } catch (...) {
        ::unlink(dst.c_str());
        throw;
    }
    syncPath(dst);
}

void compactInPlace(const std::filesystem::path& path, const std::filesystem::path& scratch) {
    auto file = absolutePath(path), temp = absolutePath(scratch);
    if (isOpen(file)) runtime::raiseWith(3045, file.string());
    if (isOpen(temp)) runtime::raiseWith(3045, temp.string());
    detail::guardWrite(file);
    if (::unlink(temp.c_str()) != 0 && errno != ENOENT) raiseFileError(errno);
    compactDatabase(file, temp);
    // The compacted copy replaces the file in one step; the file is never deleted first.
    // The copy's data reached the disk before the rename, so whether or not the rename
    // itself survives a crash, the name holds a whole database.
    if (::rename(temp.c_str(), file.c_str()) != 0) {
        int error = errno;
        ::unlink(temp.c_str());
        raiseFileError(error);
    }
}

}  // namespace dao
