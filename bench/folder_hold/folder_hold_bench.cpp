// What holding the program folder costs: the start's take of a free folder, the look a
// running copy takes before each refresh and each write to the folder, and the refresh's
// write of its record, flushed (as every refresh was, and still is on a network file
// system) or not (a local disk, which shows the write to every mount at once). Run it in a
// folder on the disk to be measured: the working directory is used, since /tmp may be a
// RAM disk that flushes nothing.
#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "shell/startup.h"

namespace {

namespace fs = std::filesystem;

class Folder {
public:
    Folder() {
        std::string pattern = (fs::current_path() / "kv-bench-hold-XXXXXX").string();
        path_ = ::mkdtemp(pattern.data());
    }
    ~Folder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    Folder(const Folder&) = delete;
    Folder& operator=(const Folder&) = delete;
    const std::string& path() const { return path_; }

private:
    std::string path_;
};

void BM_TakeAFreeFolder(benchmark::State& state) {
    shell::setHolderTimingForTesting(std::chrono::hours(1), std::chrono::seconds(10));
    const Folder folder;
    for (auto _ : state) {
        shell::SingleInstance hold(folder.path());
        benchmark::DoNotOptimize(hold.acquired());
    }
    shell::setHolderTimingForTesting({}, {});
}
BENCHMARK(BM_TakeAFreeFolder)->Unit(benchmark::kMicrosecond);

// The look before each refresh and each write to the folder's files.
void BM_LookWhetherStillHeld(benchmark::State& state) {
    shell::setHolderTimingForTesting(std::chrono::hours(1), std::chrono::seconds(10));
    const Folder folder;
    shell::SingleInstance hold(folder.path());
    for (auto _ : state) benchmark::DoNotOptimize(hold.holds());
    shell::setHolderTimingForTesting({}, {});
}
BENCHMARK(BM_LookWhetherStillHeld)->Unit(benchmark::kMicrosecond);

// One refresh's write of the 512-byte record in place, flushed or not.
void BM_RefreshWrite(benchmark::State& state) {
    const bool flush = state.range(0) != 0;
    const Folder folder;
    const int fd = ::open((fs::path(folder.path()) / shell::SingleInstance::kLockFileName).c_str(),
                          O_RDWR | O_CREAT | O_CLOEXEC, 0664);
    const std::string record(512, 'r');
    for (auto _ : state) {
        benchmark::DoNotOptimize(::pwrite(fd, record.data(), record.size(), 0));
        if (flush) benchmark::DoNotOptimize(::fdatasync(fd));
    }
    ::close(fd);
}
BENCHMARK(BM_RefreshWrite)->ArgName("flushed")->Arg(1)->Arg(0)->Unit(benchmark::kMicrosecond);

}  // namespace
