/*
 * Creates or truncates a file and writes bytes through a raw descriptor, turning a failing errno
 * into a runtime error; writeWholeFile shows the needed order of constructor, write and close.
 */
#include "core/new_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "runtime/error.h"

namespace core {

void raiseFileError(int error) {
    switch (error) {
    case ENOENT: runtime::raise(runtime::err::PathNotFound);
    case EACCES:
    case EPERM:
    case EROFS: runtime::raise(runtime::err::PermissionDenied);
    case ENOSPC:
    case EDQUOT:
    case EFBIG: runtime::raise(runtime::err::DiskFull);
    default: runtime::raise(runtime::err::PathFileAccess);
    }
}

NewFile::NewFile(const std::string& path) : fd_(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666)) {
    if (fd_ < 0) raiseFileError(errno);
}

NewFile::~NewFile() {
    if (fd_ >= 0) ::close(fd_);
}

// Retries on EINTR, continues after partial writes, and treats a zero-byte write as ENOSPC.
void NewFile::write(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t n = ::write(fd_, bytes.data(), bytes.size());
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) raiseFileError(n < 0 ? errno : ENOSPC);
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
}

// fd_ is cleared first, so the destructor never closes the descriptor again; only this close
// reports a close error.
void NewFile::close() {
    const int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) raiseFileError(errno);
}

void writeWholeFile(const std::string& path, std::string_view bytes) {
    NewFile out(path);
    out.write(bytes);
    out.close();
}

}  // namespace core
