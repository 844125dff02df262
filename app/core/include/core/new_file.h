#pragma once
// Files written through the system calls themselves, so that every failed write and close
// raises the run-time error of its cause rather than going unseen in a stream's state.
#include <string>
#include <string_view>

namespace core {

// The run-time error of a failed file call, by its errno: 53 a path not found, 70 a file or
// place that takes no writes, 61 a full disk (a quota or a file size limit too), 75 any other.
[[noreturn]] void raiseFileError(int error);

// A new file (an old one is emptied), closed by its owner or its destructor.
class NewFile {
public:
    explicit NewFile(const std::string& path);
    ~NewFile();
    NewFile(const NewFile&) = delete;
    NewFile& operator=(const NewFile&) = delete;

    void write(std::string_view bytes);
    void close();

private:
    int fd_;
};

// The file made anew with these bytes.
void writeWholeFile(const std::string& path, std::string_view bytes);

}  // namespace core
