#pragma once
// A file from elsewhere opened for reading without ever waiting on it: open() itself would
// wait on a FIFO for a writer, and a device may never answer. A symbolic link is not
// followed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "runtime/error.h"

namespace core {

class ReadOnlyFile {
public:
    // Raises `error` with the path when the file cannot be opened.
    ReadOnlyFile(const std::string& path, long error)
        : fd_(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC)) {
        if (fd_ < 0) runtime::raiseWith(error, path);
    }
    ~ReadOnlyFile() { ::close(fd_); }
    ReadOnlyFile(const ReadOnlyFile&) = delete;
    ReadOnlyFile& operator=(const ReadOnlyFile&) = delete;

    int fd() const { return fd_; }
    // Fills st; false when the file is no regular file, or that cannot be told.
    bool regular(struct stat& st) const { return ::fstat(fd_, &st) == 0 && S_ISREG(st.st_mode); }

private:
    int fd_;
};

}  // namespace core
