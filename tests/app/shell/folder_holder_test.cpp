// The record in the program folder's lock file that tells a start on another mount or
// another PC who holds the folder: a holder of this machine is judged by its process at
// once, one of another machine by whether it keeps refreshing its record.
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <climits>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <thread>
#include <utility>

#include <QApplication>
#include <QLabel>
#include <QTimer>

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

// The process's state (R, S, Z ...) and its start, from /proc.
std::pair<std::string, unsigned long long> processStat(const std::string& pid) {
    const std::string stat = firstLine("/proc/" + pid + "/stat");
    std::istringstream fields(stat.substr(stat.rfind(')') + 1));
    std::string state, field;
    fields >> state;
    for (int i = 4; i <= 22; ++i) fields >> field;
    return {state, std::stoull(field)};
}

unsigned long long ownStart() { return processStat("self").second; }

std::string pidNamespace() {
    char link[128] = {};
    const ssize_t n = ::readlink("/proc/self/ns/pid", link, sizeof link - 1);
    return n > 0 ? std::string(link, static_cast<std::size_t>(n)) : std::string();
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
    std::string pids = pidNamespace();

    std::string bytes() const {
        std::ostringstream out;
        out << "KV_M58S holder\nheld " << (held ? 1 : 0) << "\nhost " << host << "\nmachine " << machine << "\nboot "
            << boot << "\npid " << pid << "\nstarted " << started << "\nuser " << user << "\nbeat " << beat
            << "\npids " << pids << "\nclaim 1\nend\n";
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

// A child that has ended and is not yet reaped: a zombie, as a crashed copy is until its
// parent waits for it.
class Zombie {
public:
    Zombie() : pid_(::fork()) {
        if (pid_ == 0) ::_exit(0);
        const auto end = std::chrono::steady_clock::now() + 60s;
        while (processStat(std::to_string(pid_)).first != "Z" && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(10ms);
    }
    ~Zombie() { ::waitpid(pid_, nullptr, 0); }
    Zombie(const Zombie&) = delete;
    Zombie& operator=(const Zombie&) = delete;
    pid_t pid() const { return pid_; }

private:
    pid_t pid_;
};

// A start finds the folder's record: it is refused while the holder runs, and takes the
// folder over at once where this machine sees the holder's process and that it is gone.
// Where only the record can tell (another PC's copy, a PC cloned from this one's disk, a
// copy in another PID namespace), a record that changes is a running copy; one that stays
// unchanged may be a copy that a crash ended or one asleep: the user is asked who held it
// and takes the folder only on yes. The machines' clocks play no part. The same account on
// another PC is refused before its user lock is asked about or its work database touched.
TEST_F(FolderHolder, AStartIsRefusedWhileTheHolderRunsAndTakesOverWhenItIsGone) {
    enum Outcome { Refused, Taken, AskedYes, AskedNo };
    struct Case {
        const char* what;
        Holder holder;
        bool refreshing;
        Outcome outcome;
        std::chrono::milliseconds watch;
        bool noRecord = false;
    };
    const Zombie zombie;
    Holder previousBoot, reused, ended, otherPc, crashed, otherNamespace;
    previousBoot.boot = "00000000-0000-0000-0000-000000000000";
    reused.started += 1;  // the number of a process a crash ended, given to another
    ended.held = false;
    otherPc.host = "other-pc";
    otherPc.machine = "0123456789abcdef0123456789abcdef";
    crashed.pid = zombie.pid();
    crashed.started = processStat(std::to_string(zombie.pid())).second;
    // Its pid 1 is not this namespace's.
    otherNamespace.pid = 1;
    otherNamespace.pids = "pid:[1]";
    const Case cases[] = {
        {"a running copy of this machine", Holder{}, false, Refused, 60s},
        {"a process of this machine under the number of one a crash ended", reused, false, Taken, 60s},
        {"a copy that a crash ended, not yet reaped by its parent", crashed, false, Taken, 60s},
        {"a holder that ended in order", ended, false, Taken, 60s},
        {"this host and machine id, another boot (a cloned PC), running", previousBoot, true, Refused, 3s},
        {"this host and machine id, another boot, no longer refreshed", previousBoot, false, AskedYes, 3s},
        {"this machine and boot, another PID namespace, running", otherNamespace, true, Refused, 3s},
        {"the same account's copy on another PC, running", otherPc, true, Refused, 3s},
        {"the same account's copy on another PC, no longer refreshed, taken", otherPc, false, AskedYes, 3s},
        {"the same account's copy on another PC, no longer refreshed, left", otherPc, false, AskedNo, 3s},
        {"an earlier release's lock file, no record, beside a work database", Holder{}, false, AskedYes, 60s, true},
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
        const std::string record = c.noRecord ? std::string() : c.holder.bytes();
        write(record);
        if (c.refreshing) keepRefreshing(c.holder);
        const auto start = std::chrono::steady_clock::now();
        const std::string question = c.noRecord ? "パソコン '(不明なパソコン)' で '(不明なユーザー)' さんが使用している可能性"
                                                : "パソコン '" + c.holder.host + "' で '" + c.holder.user +
                                                      "' さんが使用している可能性があります。";
        // While the start watches the record, a notice says why it waits.
        bool noticeSeen = false;
        QTimer look;
        QObject::connect(&look, &QTimer::timeout, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (w->objectName() == "holderWatch" && w->isVisible() &&
                    qobject_cast<QLabel*>(w)->text().contains("他のパソコンで使用しているか確認しています"))
                    noticeSeen = true;
        });
        look.start(10);
        if (c.outcome == AskedYes || c.outcome == AskedNo) dialogs_.expect(question, c.outcome == AskedYes ? forms::vbYes : forms::vbNo);
        if (c.outcome == Taken || c.outcome == AskedYes) {
            dialogs_.expect("壊れたファイルを復元しますか？", forms::vbYes);
            started();
            EXPECT_EQ(main_->fileName(), "復元されたファイル");
            EXPECT_TRUE(heldByThisProcess());
            if (c.watch > 10s) {
                EXPECT_LT(std::chrono::steady_clock::now() - start, c.watch / 2) << "taken at once";
            }
        } else {
            if (c.outcome == Refused) dialogs_.expect("このアプリケーションはすでに起動しています。", forms::vbOK);
            EXPECT_THROW(started(), forms::ProgramEnded);
            if (!c.refreshing) {
                EXPECT_EQ(shelltest::readFile(lock()), record) << "the holder's record stays";
            }
            EXPECT_EQ(shelltest::readFile(file("Regist.dat")), regist);
            EXPECT_EQ(shelltest::readFile(file("Master.dat")), masterBefore);
        }
        if (c.outcome == AskedYes && !c.noRecord) {
            EXPECT_TRUE(noticeSeen) << "the wait was shown";
        }
        EXPECT_EQ(dialogs_.pending(), 0u);
        refreshing_ = {};
        main_.reset();
    }
}

// The folder taken from a running copy, in every way another copy or a person can take it:
// its next write to the folder asks first, writes nothing, tells the user who holds the
// folder now (where the folder says) and offers to keep the open document elsewhere. The
// program then ends without its shut-down, so the work database, the user lock and the
// record stay as the other copy has them.
TEST_F(FolderHolder, ACopyWhoseFolderWasTakenWritesNothingThereAndKeepsItsDocumentElsewhere) {
    struct Case {
        const char* what;
        std::function<void()> take;
        std::string holderNow;
        bool inTransaction = false;  // the refused write is one of a transaction's
    };
    Holder otherPc;
    otherPc.host = "other-pc";
    otherPc.machine = "0123456789abcdef0123456789abcdef";
    const Case cases[] = {
        {"another copy's record and next claim",
         [&] {
             shelltest::writeFile(file("KV_M58S.claim.2"), "");
             write(otherPc.bytes());
         },
         "パソコン 'other-pc' で '" + gfnvGetUserName() + "' さんが使用しています。"},
        {"another copy's record and next claim, found within a transaction",
         [&] {
             shelltest::writeFile(file("KV_M58S.claim.2"), "");
             write(otherPc.bytes());
         },
         "パソコン 'other-pc' で '" + gfnvGetUserName() + "' さんが使用しています。", true},
        {"the record emptied", [&] { write(std::string(512, '\0')); },
         "パソコン '(不明なパソコン)' で '(不明なユーザー)' さんが使用しています。"},
        {"the record garbled", [&] { write(std::string(512, 'x')); },
         "パソコン '(不明なパソコン)' で '(不明なユーザー)' さんが使用しています。"},
        {"the lock file replaced",
         [&] {
             shelltest::writeFile(file("new.lock"), "");
             ASSERT_EQ(::rename(file("new.lock").c_str(), lock().c_str()), 0);
         },
         "パソコン '(不明なパソコン)' で '(不明なユーザー)' さんが使用しています。"},
        {"the lock file deleted", [&] { ASSERT_EQ(::unlink(lock().c_str()), 0); },
         "パソコン '(不明なパソコン)' で '(不明なユーザー)' さんが使用しています。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        // No refresh comes between: the write alone has to find it out.
        shell::setHolderTimingForTesting(std::chrono::hours(1), 3s);
        char elsewhere[] = "/tmp/kv-elsewhere-XXXXXX";
        ASSERT_NE(::mkdtemp(elsewhere), nullptr);
        const std::string kept = std::string(elsewhere) + "/kept.kvp";
        started();
        ASSERT_TRUE(main_->mfnfMakeNewFile());
        gsbOpenDatabase(gdbWork, file("Regist.dat"));
        gdbWork.execute("UPDATE tblMessage SET fldComment = '取られる前の編集' WHERE fldCh = 1");
        c.take();
        const std::string regist = shelltest::readFile(file("Regist.dat"));
        const std::string masterBefore = shelltest::readFile(file("Master.dat"));
        const bool lockThere = exists("KV_M58S.lock");
        const std::string record = lockThere ? shelltest::readFile(lock()) : std::string();
        dialogs_.expect(c.holderNow, forms::vbYes);
        dialogs_.expectFile(forms::FileDialogRequest::Save, kept);
        EXPECT_THROW(
            {
                std::optional<dao::Transaction> transaction;
                if (c.inTransaction) transaction.emplace(gdbWork);
                gdbWork.execute("UPDATE tblMessage SET fldComment = '取られた後の編集' WHERE fldCh = 1");
            },
            forms::ProgramEnded);
        EXPECT_EQ(dialogs_.pending(), 0u);
        gsbCloseDatabase(gdbWork);
        EXPECT_EQ(shelltest::readFile(file("Regist.dat")), regist);
        EXPECT_EQ(shelltest::readFile(file("Master.dat")), masterBefore);
        EXPECT_EQ(exists("KV_M58S.lock"), lockThere);
        if (lockThere) {
            EXPECT_EQ(shelltest::readFile(lock()), record);
        }
        // The document kept elsewhere holds the edit made while the folder was held.
        shelltest::writeFile(std::string(elsewhere) + "/kept.dat", shelltest::readFile(kept).substr(64));
        {
            dao::Database db = dao::Database::open(std::string(elsewhere) + "/kept.dat");
            auto rs = db.openRecordset("SELECT fldComment FROM tblMessage WHERE fldCh = 1");
            EXPECT_EQ(rs["fldComment"].toText(), "取られる前の編集");
        }
        // Its window goes without its shut-down, as the program's end does.
        main_.reset();
        std::filesystem::remove_all(elsewhere);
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
