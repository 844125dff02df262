// The record in the program folder's lock file that tells a start on another mount or
// another PC who holds the folder: a holder of this machine is judged by its process at
// once, one of another machine by whether it keeps refreshing its record.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/files.h"
#include "shell_fixture.h"

namespace {

using namespace std::chrono_literals;

std::string firstLine(const std::string& path) {
    std::ifstream in(path);
    std::string line;
    std::getline(in, line);
    return line;
}

unsigned long long ownStart() {
    const std::string stat = firstLine("/proc/self/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string field;
    for (int i = 3; i <= 22; ++i) fields >> field;
    return std::stoull(field);
}

std::string hostName() {
    char name[HOST_NAME_MAX + 1] = {};
    ::gethostname(name, sizeof name - 1);
    return name;
}

// What a holder writes of itself.
struct Holder {
    bool held = true;
    std::string host = hostName();
    std::string machine = firstLine("/etc/machine-id");
    std::string boot = firstLine("/proc/sys/kernel/random/boot_id");
    pid_t pid = ::getpid();
    unsigned long long started = ownStart();
    std::string user = gfnvGetUserName();
    unsigned long long beat = 0;

    std::string bytes() const {
        std::ostringstream out;
        out << "KV_M58S holder\nheld " << (held ? 1 : 0) << "\nhost " << host << "\nmachine " << machine << "\nboot "
            << boot << "\npid " << pid << "\nstarted " << started << "\nuser " << user << "\nbeat " << beat << "\nend\n";
        std::string text = out.str();
        text.resize(512, '\0');
        return text;
    }
};

class FolderHolder : public shelltest::ProgramFolder {
protected:
    void TearDown() override {
        refreshing_ = {};
        shell::setHolderTimingForTesting({}, {});
        ProgramFolder::TearDown();
    }
    std::string lock() const { return shell::SingleInstance::lockPath(gfnsAppPath()); }
    void write(const std::string& bytes) const {
        const int fd = ::open(lock().c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0664);
        ASSERT_GE(fd, 0);
        EXPECT_EQ(::pwrite(fd, bytes.data(), bytes.size(), 0), static_cast<ssize_t>(bytes.size()));
        ::close(fd);
    }
    // Another copy, running, refreshes its record until the test ends.
    void keepRefreshing(Holder holder) {
        refreshing_ = std::jthread([this, holder](const std::stop_token& stop) mutable {
            while (!stop.stop_requested()) {
                ++holder.beat;
                write(holder.bytes());
                std::this_thread::sleep_for(20ms);
            }
        });
    }
    // The lock file's record names this process.
    bool heldByThisProcess() const {
        const std::string bytes = shelltest::readFile(lock());
        return bytes.find("\npid " + std::to_string(::getpid()) + "\nstarted " + std::to_string(ownStart()) + "\n") !=
                   std::string::npos &&
               bytes.find("\nheld 1\n") != std::string::npos;
    }

    std::jthread refreshing_;
};

// A start finds the folder's record: it is refused while the holder runs, and takes the
// folder over at once where this machine can tell the holder is gone, and after a while
// where only the record can tell (another PC's copy that a crash ended: its record no
// longer changes). The machines' clocks play no part. The same account on another PC is
// refused before its user lock is asked about or its work database touched; once that
// copy's record is left by a crash, the restore is offered.
TEST_F(FolderHolder, AStartIsRefusedWhileTheHolderRunsAndTakesOverWhenItIsGone) {
    struct Case {
        const char* what;
        Holder holder;
        bool refreshing;
        bool taken;
        std::chrono::milliseconds watch;
    };
    Holder previousBoot, reused, ended, otherPc;
    previousBoot.boot = "00000000-0000-0000-0000-000000000000";
    reused.started += 1;  // the number of a process a crash ended, given to another
    ended.held = false;
    otherPc.host = "other-pc";
    otherPc.machine = "0123456789abcdef0123456789abcdef";
    const Case cases[] = {
        {"a running copy of this machine", Holder{}, false, false, 60s},
        {"a process of this machine under the number of one a crash ended", reused, false, true, 60s},
        {"a copy of this machine's last boot", previousBoot, false, true, 60s},
        {"a holder that ended in order", ended, false, true, 60s},
        {"the same account's copy on another PC, running", otherPc, true, false, 3s},
        {"the same account's copy on another PC, ended by a crash", otherPc, false, true, 3s},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        shell::setHolderTimingForTesting(100ms, c.watch);
        // The account's own lock and work database, as its copy elsewhere left them.
        createDocumentFromMaster(file("Regist.dat"));
        master("UPDATE tblOption SET fldOptionValue = '" + gfnvGetUserName() + "' WHERE fldOptionItem = '使用ユーザー'");
        const std::string regist = shelltest::readFile(file("Regist.dat"));
        const std::string masterBefore = shelltest::readFile(file("Master.dat"));
        write(c.holder.bytes());
        if (c.refreshing) keepRefreshing(c.holder);
        const auto start = std::chrono::steady_clock::now();
        if (c.taken) {
            dialogs_.expect("壊れたファイルを復元しますか？", forms::vbYes);
            started();
            EXPECT_EQ(main_->fileName(), "復元されたファイル");
            EXPECT_TRUE(heldByThisProcess());
            if (c.watch > 10s) {
                EXPECT_LT(std::chrono::steady_clock::now() - start, c.watch / 2) << "taken at once";
            }
        } else {
            dialogs_.expect("このアプリケーションはすでに起動しています。", forms::vbOK);
            EXPECT_THROW(started(), forms::ProgramEnded);
            if (!c.refreshing) {
                EXPECT_EQ(shelltest::readFile(lock()), c.holder.bytes()) << "the holder's record stays";
            }
            EXPECT_EQ(shelltest::readFile(file("Regist.dat")), regist);
            EXPECT_EQ(shelltest::readFile(file("Master.dat")), masterBefore);
        }
        EXPECT_EQ(dialogs_.pending(), 0u);
        refreshing_ = {};
        main_.reset();
    }
}

// A holder refreshes its record while it runs, and marks the folder free when it ends.
TEST_F(FolderHolder, TheHolderRefreshesItsRecordAndFreesTheFolderAtItsEnd) {
    shell::setHolderTimingForTesting(20ms, 3s);
    {
        shell::SingleInstance holder(gfnsAppPath());
        ASSERT_TRUE(holder.acquired());
        const std::string first = shelltest::readFile(lock());
        EXPECT_TRUE(heldByThisProcess());
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (shelltest::readFile(lock()) == first && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
        EXPECT_NE(shelltest::readFile(lock()), first) << "refreshed";
        EXPECT_TRUE(heldByThisProcess());
    }
    EXPECT_NE(shelltest::readFile(lock()).find("\nheld 0\n"), std::string::npos);
    shell::SingleInstance next(gfnsAppPath());
    EXPECT_TRUE(next.acquired());
}

}  // namespace
