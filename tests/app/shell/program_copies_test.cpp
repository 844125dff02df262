// Copies of the program running at once, each a process of its own (kv_program_copy), on
// one program folder: started by the same account from other sessions or by another
// account of the folder's group, killed as a crash kills, and under a file size limit.
#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "server_process.h"
#include "shell_fixture.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;

constexpr uid_t kNobody = 65534;
constexpr gid_t kNoGroup = 65534;

constexpr const char* kAlreadyRunning = "box このアプリケーションはすでに起動しています。";
constexpr const char* kRestoreOffer =
    "box 前回正常に終了していない可能性があります。|壊れたファイルを復元しますか？|復元しても正常に復元されない場合があります。";

// An account the copy runs as: its user, its primary group and the groups it is in.
struct Account {
    uid_t uid;
    gid_t gid;
    std::vector<gid_t> groups;
};

struct How {
    std::vector<std::string> answers;
    std::optional<std::string> runtimeDir;  // nothing: XDG_RUNTIME_DIR unset
    bool otherAccount = false;              // nobody, of the folder's group
    std::vector<std::string> env = {};      // NAME=value, over the test's own
    mode_t umask = 022;
    std::optional<Account> as = {};         // over otherAccount
    bool holdOnly = false;                  // the folder's hold alone (kv_program_copy --hold)
    std::string host = {};                  // a host name of its own (a UTS namespace): another PC
};

// One running copy, its boxes and replies read line by line.
class ProgramCopy {
public:
    ProgramCopy(const fs::path& folder, const How& how) {
        int in[2], out[2];
        EXPECT_EQ(::pipe2(in, O_CLOEXEC), 0);
        EXPECT_EQ(::pipe2(out, O_CLOEXEC), 0);
        std::vector<std::string> env;
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "XDG_RUNTIME_DIR=", 16) != 0) env.emplace_back(*e);
        if (how.runtimeDir) env.push_back("XDG_RUNTIME_DIR=" + *how.runtimeDir);
        for (const std::string& e : how.env) {
            const std::string name = e.substr(0, e.find('=') + 1);
            std::erase_if(env, [&](const std::string& old) { return old.rfind(name, 0) == 0; });
            env.push_back(e);
        }
        std::vector<std::string> args{KV_PROGRAM_COPY, folder.string()};
        if (how.holdOnly) args = {KV_PROGRAM_COPY, "--hold", folder.string()};
        args.insert(args.end(), how.answers.begin(), how.answers.end());
        std::vector<char*> argv, envp;
        for (std::string& a : args) argv.push_back(a.data());
        for (std::string& e : env) envp.push_back(e.data());
        argv.push_back(nullptr);
        envp.push_back(nullptr);
        pid_ = ::fork();
        if (pid_ == 0) {
            ::dup2(in[0], 0);
            ::dup2(out[1], 1);
            const std::optional<Account> as =
                how.as ? how.as : how.otherAccount ? std::optional(Account{kNobody, kNoGroup, {kNoGroup}}) : std::nullopt;
            if (as && (::setgroups(as->groups.size(), as->groups.data()) != 0 || ::setgid(as->gid) != 0 ||
                       ::setuid(as->uid) != 0))
                ::_exit(126);
            if (!how.host.empty() && (::unshare(CLONE_NEWUTS) != 0 || ::sethostname(how.host.data(), how.host.size()) != 0))
                ::_exit(125);
            ::prctl(PR_SET_PDEATHSIG, SIGKILL);
            ::signal(SIGPIPE, SIG_DFL);
            ::umask(how.umask);
            ::execve(argv[0], argv.data(), envp.data());
            ::_exit(127);
        }
        ::close(in[0]);
        ::close(out[1]);
        in_ = in[1];
        out_ = out[0];
    }
    ~ProgramCopy() {
        if (in_ >= 0) ::close(in_);
        ::close(out_);
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    ProgramCopy(const ProgramCopy&) = delete;
    ProgramCopy& operator=(const ProgramCopy&) = delete;

    // The lines up to the first that begins with the prefix, that one included, or up to the
    // end of the output.
    std::vector<std::string> until(const std::string& prefix) {
        std::vector<std::string> lines;
        while (std::optional<std::string> line = next()) {
            lines.push_back(*line);
            if (line->rfind(prefix, 0) == 0) break;
        }
        return lines;
    }
    // What the copy says to one action, up to its reply.
    std::vector<std::string> exchange(const std::string& action, const std::string& reply) {
        const std::string line = action + "\n";
        EXPECT_EQ(::write(in_, line.data(), line.size()), static_cast<ssize_t>(line.size()));
        return until(reply);
    }
    // The reply to one action.
    std::string ask(const std::string& action, const std::string& reply) {
        const std::vector<std::string> lines = exchange(action, reply);
        return lines.empty() ? std::string() : lines.back();
    }
    // No more actions: the copy goes through the exit step.
    void endInput() {
        ::close(in_);
        in_ = -1;
    }
    void crash() { ::kill(pid_, SIGKILL); }
    // SIGSTOP: the copy sleeps as a laptop's does, or a paused machine's; SIGCONT wakes it.
    void signal(int sig) { ::kill(pid_, sig); }
    // One line to the copy, unanswered.
    void tell(const std::string& line) {
        const std::string text = line + "\n";
        EXPECT_EQ(::write(in_, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    }
    // How the copy ended.
    int status() {
        int status = 0;
        EXPECT_EQ(::waitpid(pid_, &status, 0), pid_);
        pid_ = -1;
        return status;
    }

private:
    std::optional<std::string> next() {
        std::string line;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(3);
        for (;;) {
            const std::size_t end = buffer_.find('\n');
            if (end != std::string::npos) {
                line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            pollfd p{out_, POLLIN, 0};
            if (std::chrono::steady_clock::now() > deadline || ::poll(&p, 1, 1000) < 0) {
                ADD_FAILURE() << "the copy said nothing more";
                return std::nullopt;
            }
            if (p.revents == 0) continue;
            char chunk[4096];
            const ssize_t n = ::read(out_, chunk, sizeof chunk);
            if (n <= 0) return std::nullopt;
            buffer_.append(chunk, static_cast<std::size_t>(n));
        }
    }

    pid_t pid_ = -1;
    int in_ = -1;
    int out_ = -1;
    std::string buffer_;
};

// A bindfs mount of a folder, as a FUSE file system shows a share: its own view of the
// folder, with file locks of its own. `error` says why there is none.
struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool within(const Rect& r) const { return x >= r.x && y >= r.y && x + w <= r.x + r.w && y + h <= r.y + r.h; }
};

// Where a copy's window lies, with its frame, on the screen's free area, and the start screen
// in the page area.
struct Layout {
    Rect window, free, start, area;
    int innerW = 0, innerH = 0;
};

Layout layoutOf(ProgramCopy& copy) {
    const std::vector<std::string> lines = copy.exchange("layout", "start");
    Layout l;
    std::string word;
    if (lines.size() < 2) return l;
    std::istringstream(lines[0]) >> word >> l.window.x >> l.window.y >> l.window.w >> l.window.h >> word >> l.free.x >>
        l.free.y >> l.free.w >> l.free.h >> word >> l.innerW >> l.innerH;
    std::istringstream(lines[1]) >> word >> l.start.x >> l.start.y >> l.start.w >> l.start.h >> word >> l.area.w >>
        l.area.h;
    return l;
}

// The mount point lies where every account may reach it.
struct BindMount {
    explicit BindMount(const fs::path& folder) {
        char pattern[] = "/tmp/kv-mount-XXXXXX";
        if (!fs::exists("/dev/fuse") || !::mkdtemp(pattern)) {
            error = "no FUSE here (/dev/fuse); ";
            return;
        }
        at = pattern;
        ::chmod(pattern, 0755);
        if (run({"bindfs", folder.string(), at.string()}) != 0) error = "bindfs (scripts/install-deps) could not mount the folder; ";
    }
    ~BindMount() {
        if (error.empty()) run({"fusermount", "-u", "-z", at.string()});
        std::error_code ec;
        if (!at.empty()) fs::remove(at, ec);
    }
    BindMount(const BindMount&) = delete;
    BindMount& operator=(const BindMount&) = delete;

    static int run(std::vector<std::string> args) {
        std::vector<char*> argv;
        for (std::string& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::execvp(argv[0], argv.data());
            ::_exit(127);
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    fs::path at;
    std::string error;
};

class ProgramCopies : public shelltest::ProgramFolder {
protected:
    void SetUp() override {
        ProgramFolder::SetUp();
        // A copy that ended is told of by its output, not by a signal to the test.
        previousPipe_ = ::signal(SIGPIPE, SIG_IGN);
        for (std::string* dir : {&sessionA_, &sessionB_}) {
            char pattern[] = "/tmp/kv-session-XXXXXX";
            ASSERT_NE(::mkdtemp(pattern), nullptr);
            *dir = pattern;
        }
    }
    void TearDown() override {
        std::error_code ec;
        fs::remove_all(sessionA_, ec);
        fs::remove_all(sessionB_, ec);
        ::signal(SIGPIPE, previousPipe_);
        ProgramFolder::TearDown();
    }
    // The folder shared by the group of another account: its files the group's to write.
    void shareWithTheGroup() {
        ASSERT_EQ(::chown(dir_.c_str(), 0, kNoGroup), 0);
        ASSERT_EQ(::chmod(dir_.c_str(), 02775), 0);
        for (const auto& entry : fs::directory_iterator(dir_)) {
            ASSERT_EQ(::chown(entry.path().c_str(), 0, kNoGroup), 0);
            ASSERT_EQ(::chmod(entry.path().c_str(), 0664), 0);
        }
    }
    // The first copy, on its folder, holds an unsaved edit; the second, started on its own
    // as told, is told the program runs and ends touching nothing. Once the first is gone
    // as a crash ends it, the next start there offers its work database, with the edit.
    void secondCopyIsRefusedAndTheFirstKeepsItsEdit(const fs::path& firstFolder, const fs::path& secondFolder,
                                                    const How& how) {
        ProgramCopy first(firstFolder, {{}, sessionA_, false});
        EXPECT_EQ(first.until("started"), std::vector<std::string>{"started "});
        EXPECT_EQ(first.ask("edit 最初の編集", "edited"), "edited");
        const ino_t inode = registInode();
        const std::string master = shelltest::readFile(dir_ / "Master.dat");
        {
            ProgramCopy second(secondFolder, how);
            second.endInput();
            EXPECT_EQ(second.until("started"), std::vector<std::string>{kAlreadyRunning});
            const int status = second.status();
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
        }
        EXPECT_EQ(registInode(), inode);
        EXPECT_EQ(shelltest::readFile(dir_ / "Master.dat"), master) << "the user lock is the first copy's";
        EXPECT_EQ(first.ask("read", "comment"), "comment 最初の編集");

        first.crash();
        first.status();
        ProgramCopy next(secondFolder, {{"yes"}, sessionB_, false});
        EXPECT_EQ(next.until("started"), (std::vector<std::string>{kRestoreOffer, "started 復元されたファイル"}));
        EXPECT_EQ(next.ask("read", "comment"), "comment 最初の編集");
        EXPECT_EQ(next.ask("exit", "ended"), "ended");
        EXPECT_EQ(next.status(), 0);
    }
    ino_t registInode() {
        struct stat st {};
        return ::stat(file("Regist.dat").c_str(), &st) == 0 ? st.st_ino : 0;
    }

    struct SecondCopy {
        const char* who;
        How how;
    };
    // Runs `check` for each second copy on a folder of its own; another account's copy
    // needs root to start.
    template <class Check>
    void forEachSecondCopy(std::initializer_list<SecondCopy> copies, Check check) {
        for (const SecondCopy& c : copies) {
            SCOPED_TRACE(c.who);
            if (c.how.otherAccount && ::geteuid() != 0) {
                std::cout << "[ skipped ] " << c.who << ": only root can start another account's copy\n";
                continue;
            }
            TearDown();
            SetUp();
            if (c.how.otherAccount) shareWithTheGroup();
            check(c.how);
            if (IsSkipped()) return;
        }
    }

    std::string sessionA_, sessionB_;
    sighandler_t previousPipe_ = SIG_DFL;
};

// Whoever starts a second copy of a folder, from whatever session, is told that the
// program runs and it ends touching nothing: the first copy's open document and its
// unsaved edit stay. Once the first is gone as a crash ends it, the next start offers its
// work database for restore, with the edit.
TEST_F(ProgramCopies, ASecondCopyOfTheFolderIsRefusedAndTheFirstKeepsItsEdit) {
    // The second copy would answer yes to the user lock and no to the restore offer.
    forEachSecondCopy(
        {
            {"the same account, another session", {{"yes", "no"}, sessionB_, false}},
            {"the same account, no runtime folder", {{"yes", "no"}, std::nullopt, false}},
            {"another account of the folder's group", {{"yes", "no"}, std::nullopt, true}},
        },
        [&](const How& second) { secondCopyIsRefusedAndTheFirstKeepsItsEdit(dir_, dir_, second); });
}

// Two mounts of one folder, as two PCs mount one share from a server: the kernel's locks
// stay within each mount, but a second copy on the other mount is refused all the same,
// touching nothing, and after the first copy's crash a start on the other mount is
// offered its work database.
TEST_F(ProgramCopies, ACopyOnAnotherMountOfTheFolderIsRefusedAndTheFirstKeepsItsEdit) {
    forEachSecondCopy(
        {
            {"the same account", {{"yes", "no"}, sessionB_, false}},
            {"another account of the folder's group", {{"yes", "no"}, std::nullopt, true}},
        },
        [&](const How& second) {
            const BindMount one(dir_), two(dir_);
            if (!one.error.empty() || !two.error.empty()) GTEST_SKIP() << one.error << two.error;
            secondCopyIsRefusedAndTheFirstKeepsItsEdit(one.at, two.at, second);
        });
}

// The comment of the first message in a document file.
std::string commentInDocument(const fs::path& kvp, const fs::path& scratch) {
    shelltest::writeFile(scratch, shelltest::readFile(kvp).substr(64));
    dao::Database db = dao::Database::open(scratch);
    auto rs = db.openRecordset("SELECT fldComment FROM tblMessage WHERE fldCh = 1");
    return rs.eof() ? std::string() : rs["fldComment"].toText();
}

// A copy on another PC (its own host name, on a mount of its own) sleeps, as a laptop does,
// past the watch of a start on the other mount, whose user, asked, takes the folder and
// begins a document of its own. When the sleeper wakes it finds the folder taken, at its
// next refresh or at its next write, whichever comes first: it writes nothing there, tells
// its user who holds the folder now, and keeps its edit in a file elsewhere; the other
// copy's work stays.
TEST_F(ProgramCopies, ACopyWhoseFolderWasTakenWhileItSleptWritesNothingThereAndKeepsItsEditElsewhere) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can give a copy a host name of its own";
    struct Case {
        const char* what;
        const char* timing;  // the sleeper's refresh and watch
        bool editsOnWaking;
    };
    const Case cases[] = {
        {"found at its next refresh", "KV_HOLDER_TIMING=200,2000", false},
        {"found at its next write, before a refresh", "KV_HOLDER_TIMING=600000,2000", true},
    };
    const std::string user = gfnvGetUserName();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TearDown();
        SetUp();
        const BindMount one(dir_), two(dir_);
        if (!one.error.empty() || !two.error.empty()) GTEST_SKIP() << one.error << two.error;
        const fs::path kept = fs::path(sessionA_) / "kept.kvp";
        ProgramCopy sleeper(one.at, {{"yes"}, sessionA_, false, {c.timing}, 022, {}, false, "sleeping-pc"});
        EXPECT_EQ(sleeper.until("started"), std::vector<std::string>{"started "});
        EXPECT_EQ(sleeper.ask("edit 眠る前の編集", "edited"), "edited");
        EXPECT_EQ(sleeper.ask("choose " + kept.string(), "chosen"), "chosen");
        sleeper.signal(SIGSTOP);

        ProgramCopy other(two.at, {{"yes", "no"}, sessionB_, false, {"KV_HOLDER_TIMING=200,2000"}, 022, {}, false,
                                   "other-pc"});
        const std::vector<std::string> start = other.until("started");
        ASSERT_EQ(start.size(), 3u);
        EXPECT_EQ(start[0].rfind("box このアプリケーションは、パソコン 'sleeping-pc' で '" + user +
                                     "' さんが使用している可能性があります。|(最後に使用が確認された時刻 ",
                                 0),
                  0u)
            << start[0];
        EXPECT_EQ(start[1], kRestoreOffer);
        EXPECT_EQ(start[2], "started ");
        EXPECT_EQ(other.ask("edit 引き継いだ編集", "edited"), "edited");
        const std::string record = shelltest::readFile(file(shell::SingleInstance::kLockFileName));

        sleeper.signal(SIGCONT);
        if (c.editsOnWaking) sleeper.tell("edit 起きてからの編集");
        EXPECT_EQ(sleeper.until("box"),
                  std::vector<std::string>{"box このアプリケーションのフォルダは、パソコン 'other-pc' で '" + user +
                                           "' さんが使用しています。|このパソコンではフォルダのファイルに書き込まずに終了します。|"
                                           "編集中のデータを別の場所に保存しますか？"});
        const int status = sleeper.status();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) != 0) << status;
        EXPECT_EQ(commentInDocument(kept, fs::path(sessionA_) / "kept.dat"), "眠る前の編集");

        // The other copy's record, document and exit are its own.
        const std::string now = shelltest::readFile(file(shell::SingleInstance::kLockFileName));
        EXPECT_NE(now.find("\nhost other-pc\n"), std::string::npos) << now;
        EXPECT_EQ(now.find("\nhost sleeping-pc\n"), std::string::npos) << now;
        EXPECT_NE(record.find("\nhost other-pc\n"), std::string::npos);
        EXPECT_EQ(other.ask("read", "comment"), "comment 引き継いだ編集");
        EXPECT_EQ(other.ask("exit", "ended"), "ended");
        EXPECT_EQ(other.status(), 0);
    }
}

// Two copies started at the same instant on two mounts of one folder (two PCs on one share):
// exactly one of them runs, every time. Only the folder's hold is started (no window), so
// that many rounds stay cheap.
TEST_F(ProgramCopies, OfTwoStartsAtTheSameInstantOnTwoMountsExactlyOneRuns) {
    const BindMount one(dir_), two(dir_);
    if (!one.error.empty() || !two.error.empty()) GTEST_SKIP() << one.error << two.error;
    constexpr int kRounds = 50;
    How hold;
    hold.holdOnly = true;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        ProgramCopy a(one.at, hold), b(two.at, hold);
        // Each waits for its line before it starts: given at once, they start together.
        a.tell("go");
        b.tell("go");
        const std::vector<std::string> saidA = a.until(""), saidB = b.until("");
        const int held = (saidA == std::vector<std::string>{"held"}) + (saidB == std::vector<std::string>{"held"});
        const int refused =
            (saidA == std::vector<std::string>{"refused"}) + (saidB == std::vector<std::string>{"refused"});
        EXPECT_EQ(std::make_pair(held, refused), std::make_pair(1, 1));
        a.endInput();
        b.endInput();
        EXPECT_EQ(a.status(), 0);
        EXPECT_EQ(b.status(), 0);
        if (HasFailure()) break;
    }
}

// Two accounts of the folder's group start it in turn: the lock file the first made, even
// under a umask that keeps its files to itself, or left to itself at an earlier start, opens
// for the second. A lock file the second cannot open or write, or a folder where it cannot
// make one, is told as such: nothing runs, but the start cannot hold the folder.
TEST_F(ProgramCopies, TheAccountsOfTheFolderGroupStartItInTurn) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can start another account's copy";
    for (const bool leftPrivate : {false, true}) {
        SCOPED_TRACE(leftPrivate ? "a lock file the first account left to itself" : "no lock file yet");
        TearDown();
        SetUp();
        shareWithTheGroup();
        const std::string lock = file(shell::SingleInstance::kLockFileName);
        if (leftPrivate) {
            shelltest::writeFile(lock, "");
            ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
        }
        {
            ProgramCopy first(dir_, {{}, sessionA_, false, {}, 077});
            EXPECT_EQ(first.until("started"), std::vector<std::string>{"started "});
            EXPECT_EQ(first.ask("exit", "ended"), "ended");
        }
        {
            ProgramCopy second(dir_, {{}, std::nullopt, true});
            EXPECT_EQ(second.until("started"), std::vector<std::string>{"started "});
            EXPECT_EQ(second.ask("exit", "ended"), "ended");
        }
    }
    // Nothing runs: the start is told what is wrong, on every start.
    struct Case {
        const char* what;
        std::function<void()> spoil;
        const char* box;
    };
    const std::string lock = file(shell::SingleInstance::kLockFileName);
    const Case cases[] = {
        {"a lock file another account left with mode 600",
         [&] {
             ASSERT_EQ(::chown(lock.c_str(), 0, 0), 0);
             ASSERT_EQ(::chmod(lock.c_str(), 0600), 0);
         },
         "box このアプリケーションで使用しているファイル(KV_M58S.lock)に書き込めないため、起動できません。|"
         "ファイルに書き込めるようにしてください。"},
        {"a folder it may not write, with no lock file yet",
         [&] {
             ASSERT_EQ(::unlink(lock.c_str()), 0);
             ASSERT_EQ(::chmod(dir_.c_str(), 0755), 0);
         },
         "box このアプリケーションのフォルダに書き込めないため、起動できません。|フォルダに書き込めるようにしてください。"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        c.spoil();
        for (int start = 0; start < 2; ++start) {
            ProgramCopy refused(dir_, {{}, std::nullopt, true});
            refused.endInput();
            EXPECT_EQ(refused.until("started"), std::vector<std::string>{c.box});
        }
    }
}

// A folder its accounts share through a group of its own, without the set-group bit, each
// account with a primary group of its own: an exit that rewrites Master.dat (its
// compaction) leaves it the folder's group's, so the next account starts.
TEST_F(ProgramCopies, AnExitKeepsTheGroupOfWhatItRewrites) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root can start other accounts' copies";
    constexpr gid_t kShared = 100;  // users
    const Account first{kNobody, kNoGroup, {kNoGroup, kShared}}, second{1, 1, {1, kShared}};
    ASSERT_EQ(::chown(dir_.c_str(), 0, kShared), 0);
    ASSERT_EQ(::chmod(dir_.c_str(), 0775), 0);
    ASSERT_EQ(::chown(file("Master.dat").c_str(), 0, kShared), 0);
    ASSERT_EQ(::chmod(file("Master.dat").c_str(), 0664), 0);
    {
        ProgramCopy copy(dir_, {{}, sessionA_, false, {}, 077, first});
        EXPECT_EQ(copy.until("started"), std::vector<std::string>{"started "});
        EXPECT_EQ(copy.ask("exit", "ended"), "ended");
        EXPECT_EQ(copy.status(), 0);
    }
    struct stat st {};
    ASSERT_EQ(::stat(file("Master.dat").c_str(), &st), 0);
    EXPECT_EQ(st.st_gid, kShared);
    EXPECT_EQ(st.st_mode & 07777, 0664u);
    ProgramCopy copy(dir_, {{}, std::nullopt, false, {}, 022, second});
    EXPECT_EQ(copy.until("started"), std::vector<std::string>{"started "});
    EXPECT_EQ(copy.ask("exit", "ended"), "ended");
    EXPECT_EQ(copy.status(), 0);
}

// Past a file size limit, a save is refused as on a full disk and the program goes on.
TEST_F(ProgramCopies, AFileSizeLimitIsToldAsAFullDisk) {
    ProgramCopy copy(dir_, {{}, sessionA_, false});
    copy.until("started");
    EXPECT_EQ(copy.ask("edit 編集", "edited"), "edited");
    const fs::path fits = dir_ / "fits.kvp", tooLarge = dir_ / "too_large.kvp";
    EXPECT_EQ(copy.ask("save " + fits.string(), "saved"), "saved 1");
    // Room for the compacted work database, not for the document file: 64 bytes more.
    EXPECT_EQ(copy.ask("limit " + std::to_string(fs::file_size(fits) - 32), "limited"), "limited");
    EXPECT_EQ(copy.exchange("save " + tooLarge.string(), "saved"),
              (std::vector<std::string>{"box '" + tooLarge.string() +
                                            "'|に保存できませんでした。|ディスクの空き容量が不足しています。",
                                        "saved 0"}));
    EXPECT_FALSE(fs::exists(tooLarge));
    EXPECT_EQ(copy.ask("read", "comment"), "comment 編集");
    copy.ask("limit none", "limited");
    EXPECT_EQ(copy.ask("exit", "ended"), "ended");
    EXPECT_EQ(copy.status(), 0);
}

// Where the screen is smaller than the window's default size, as a laptop's 1366 x 768
// under a scale factor of 1.5 is, the window opens within the screen's free area; the start
// screen lies in the page area, and stays in it, so within the scroll bars' reach, when the
// window is made smaller still.
TEST_F(ProgramCopies, TheWindowFitsTheScreenAndTheStartScreenScrolls) {
    struct Case {
        const char* screen;
        int width, height;
        const char* scale;
        bool defaultSize;  // the window keeps 960 x 720
    };
    const Case cases[] = {
        {"a desktop's", 1920, 1080, "1", true},
        {"a laptop's under 1.5", 1366, 768, "1.5", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.screen);
        const std::string screens = sessionA_ + "/screens.json";
        shelltest::writeFile(screens, "{\"screens\": [{\"name\": \"s\", \"x\": 0, \"y\": 0, \"width\": " +
                                          std::to_string(c.width) + ", \"height\": " + std::to_string(c.height) +
                                          ", \"logicalDpi\": 96}]}");
        ProgramCopy copy(dir_, {{}, sessionA_, false,
                                {"QT_QPA_PLATFORM=offscreen:configfile=" + screens, std::string("QT_SCALE_FACTOR=") + c.scale}});
        copy.until("started");
        const auto layout = [&] { return layoutOf(copy); };
        Layout l = layout();
        EXPECT_TRUE(l.window.within(l.free)) << l.window.w << "x" << l.window.h << " on " << l.free.w << "x" << l.free.h;
        if (c.defaultSize) {
            EXPECT_EQ(std::make_pair(l.innerW, l.innerH), std::make_pair(960, 720));
        }
        EXPECT_TRUE(l.start.within(l.area)) << l.start.x << "," << l.start.y << " in " << l.area.w << "x" << l.area.h;
        EXPECT_EQ(copy.ask("resize 600 360", "resized"), "resized");
        l = layout();
        EXPECT_TRUE(l.start.within(l.area)) << l.start.x << "," << l.start.y << " in " << l.area.w << "x" << l.area.h;
        EXPECT_EQ(copy.ask("exit", "ended"), "ended");
    }
}

// An X display of the test's own with a window manager that frames windows with a title
// bar, as a desktop's does; on screens smaller than the window's default size, under scale
// factors, the window with its frame lies within the screen's free area, its bottom (the
// start screen's lower scroll arrow) included.
TEST_F(ProgramCopies, UnderAWindowManagerTheWindowWithItsFrameFitsTheScreen) {
    struct Case {
        int width, height;
        const char* scale;
    };
    const Case cases[] = {{1366, 768, "1.5"}, {1366, 768, "2"}, {1280, 720, "1.5"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " at " + c.scale);
        int fds[2];
        ASSERT_EQ(::pipe(fds), 0);
        testsupport::ServerProcess display, windowManager;
        display.start({"Xvfb", "-displayfd", std::to_string(fds[1]), "-screen", "0",
                       std::to_string(c.width) + "x" + std::to_string(c.height) + "x24", "-nolisten", "tcp"},
                      sessionA_ + "/xvfb.log");
        ::close(fds[1]);
        // Xvfb writes its display's number and a line end once it takes connections.
        std::string number;
        char ch = 0;
        while (::read(fds[0], &ch, 1) == 1 && ch != '\n') number += ch;
        ::close(fds[0]);
        if (number.empty() || ch != '\n') GTEST_SKIP() << "Xvfb did not start (scripts/install-deps)";
        const std::string name = ":" + number;
        windowManager.start({"openbox"}, sessionA_ + "/openbox.log", {{"DISPLAY", name}});
        ProgramCopy copy(dir_, {{}, sessionA_, false,
                                {"DISPLAY=" + name, "QT_QPA_PLATFORM=xcb", std::string("QT_SCALE_FACTOR=") + c.scale,
                                 "ASAN_OPTIONS=detect_leaks=0"}});
        copy.until("started");
        // The window manager frames the window a moment after it is shown, and the window
        // answers that in turn.
        const auto framed = [](const Layout& l) { return l.window.w != l.innerW || l.window.h != l.innerH; };
        Layout l = layoutOf(copy);
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (!(framed(l) && l.window.within(l.free)) && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            l = layoutOf(copy);
        }
        if (!framed(l)) GTEST_SKIP() << "no window manager framed the window (openbox, scripts/install-deps)";
        EXPECT_TRUE(l.window.within(l.free)) << l.window.x << "," << l.window.y << " " << l.window.w << "x"
                                             << l.window.h << " on " << l.free.w << "x" << l.free.h;
        EXPECT_EQ(copy.ask("exit", "ended"), "ended");
    }
}

}  // namespace
