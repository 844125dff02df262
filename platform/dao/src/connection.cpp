#include "connection.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include "engine_texts.h"
#include "runtime/error.h"
#include "sqltext.h"

namespace dao::detail {

namespace {

// Milliseconds a connection waits on a locked file before a statement fails as busy, which
// raiseSqlite maps to 3218.
constexpr int kBusyTimeoutMs = 2000;
// The engine's steps between two looks at a connection's budget.
constexpr int kStepsPerLook = 100;
// The engine's number for a statement that went past what it may spend.
constexpr long kResourceExceeded = 3035;

// Returns what follows prefix in msg and drops a leading "main." qualifier: with prefix "no such
// table: ", the message "no such table: main.t1" gives "t1", while "aux.t1" keeps its qualifier.
// msg must start with prefix.
std::string afterPrefix(const std::string& msg, std::string_view prefix) {
    std::string name = msg.substr(prefix.size());
    if (auto dot = name.find('.'); dot != std::string::npos && name.compare(0, dot, "main") == 0)
        name = name.substr(dot + 1);
    return name;
}

// substr clamps to the string's length, so a string shorter than p compares as a whole and fails.
bool startsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

// Chooses an error from the engine's message when the result code alone did not decide. Each
// branch raises, so the first matching text wins, and anything unmatched becomes 3000 carrying the
// message. A missing table is 3376 when the statement's first keyword is DROP and 3078 otherwise.
[[noreturn]] void raiseForMessage(const std::string& msg, std::string_view sql) {
    if (startsWith(msg, "no such table: ")) {
        auto words = keywords(sql);
        bool drop = !words.empty() && words[0] == "DROP";
        runtime::raiseWith(drop ? 3376 : 3078, afterPrefix(msg, "no such table: "));
    }
    // A missing column raises 3061 with the fixed item "1", not with the column's name.
    if (startsWith(msg, "no such column: ")) runtime::raiseWith(3061, "1");
    // Takes the name between "table " (6 characters) and " already exists": for "table t already
    // exists" that is "t".
    if (startsWith(msg, "table ") && msg.find(" already exists") != std::string::npos)
        runtime::raiseWith(3010, msg.substr(6, msg.find(" already exists") - 6));
    // Parse failures report the statement's own text rather than the engine's message.
    if (msg.find("syntax error") != std::string::npos || msg.find("incomplete input") != std::string::npos ||
        msg.find("unrecognized token") != std::string::npos)
        runtime::raiseWith(3075, sql);
    runtime::raiseWith(3000, msg);
}

}  // namespace

}  // namespace dao::detail

namespace dao {

// Closes the handle once and clears it, so a later call or the destructor does nothing more; the
// registration is dropped either way.
void Connection::close() noexcept {
    if (db) {
        sqlite3_close_v2(db);
        db = nullptr;
    }
    registration.reset();
}

// Raises 3420 after close, so callers never hand a null handle to the engine.
sqlite3* Connection::handle() const {
    if (!db) runtime::raise(3420);
    return db;
}

}  // namespace dao

namespace dao::detail {

// Picks the error from the low byte of rc, the primary result code, so an extended code such as
// SQLITE_CONSTRAINT_UNIQUE lands in its primary case. Errors that name the file use the main
// database's filename, or an empty item when there is no handle. With no handle, the text is the
// engine's generic string for rc. Codes not listed here go on to message matching.
void raiseSqlite(sqlite3* db, int rc, std::string_view sql) {
    std::string msg = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
    const char* name = db ? sqlite3_db_filename(db, "main") : nullptr;
    std::string file = name ? name : "";
    switch (rc & 0xFF) {
    case SQLITE_NOTADB: raiseEngine(3343, file);
    case SQLITE_CORRUPT: raiseEngine(3049, file);
    case SQLITE_BUSY:
    case SQLITE_LOCKED: runtime::raise(3218);
    case SQLITE_READONLY: raiseEngine(3027);
    case SQLITE_NOMEM: runtime::raise(7);
    case SQLITE_FULL: raiseEngine(runtime::err::EngineDiskFull);
    case SQLITE_IOERR: raiseEngine(runtime::err::EngineDiskError);
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH: raiseEngine(3051, file);
    case SQLITE_MISMATCH: runtime::raise(3464);
    // A value past the length limit, or steps past a connection's budget (nothing else
    // interrupts the engine).
    case SQLITE_TOOBIG:
    case SQLITE_INTERRUPT: raiseEngine(kResourceExceeded);
    // The full extended code picks among constraints. A NOT NULL failure reports the text after
    // the last ": ", so "NOT NULL constraint failed: t.c" gives "t.c". Unique and primary-key
    // violations raise 3022, and any other constraint raises 3000 with the message.
    case SQLITE_CONSTRAINT:
        if (rc == SQLITE_CONSTRAINT_NOTNULL) {
            auto colon = msg.rfind(": ");
            runtime::raiseWith(3314, colon == std::string::npos ? msg : msg.substr(colon + 2));
        }
        if (rc == SQLITE_CONSTRAINT_UNIQUE || rc == SQLITE_CONSTRAINT_PRIMARYKEY) runtime::raise(3022);
        runtime::raiseWith(3000, msg);
    default: break;
    }
    raiseForMessage(msg, sql);
}

// Prepares the first statement in sql, then scans the unused tail, where only semicolons and
// whitespace may follow. "SELECT 1; " is accepted, but "SELECT 1; SELECT 2" raises 3142. The
// statement is finalised by hand first, because a destructor does not run when the constructor
// throws.
Statement::Statement(sqlite3* db, std::string_view sql) : db_(db), sql_(sql) {
    const char* tail = nullptr;
    // The byte count is passed explicitly, so the string_view need not end in a NUL.
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &s_, &tail);
    if (rc != SQLITE_OK) raiseSqlite(db, sqlite3_extended_errcode(db), sql);
    if (!s_) runtime::raiseWith(3075, sql);  // nothing but blanks or comments
    for (const char* p = tail; p && p < sql.data() + sql.size(); ++p) {
        if (*p != ';' && !std::isspace(static_cast<unsigned char>(*p))) {
            sqlite3_finalize(s_);
            runtime::raise(3142);
        }
    }
}

// Binds v at the 1-based index. The text is copied by SQLite (SQLITE_TRANSIENT) because t is
// destroyed when its case ends. An index outside the statement's parameters raises 3001 instead of
// an engine error.
void Statement::bind(int index, const Value& v) {
    int rc = SQLITE_OK;
    switch (v.type()) {
    case Value::Type::Null: rc = sqlite3_bind_null(s_, index); break;
    case Value::Type::Integer: rc = sqlite3_bind_int64(s_, index, v.toInt64()); break;
    case Value::Type::Real: rc = sqlite3_bind_double(s_, index, v.toDouble()); break;
    case Value::Type::Text: {
        std::string t = v.toText();
        rc = sqlite3_bind_text(s_, index, t.data(), static_cast<int>(t.size()), SQLITE_TRANSIENT);
        break;
    }
    }
    if (rc == SQLITE_RANGE) runtime::raise(3001);
    if (rc != SQLITE_OK) raiseSqlite(db_, rc, sql_);
}

// Returns true for each row and false when the statement finishes. On any other code, the extended
// code is captured before the statement is reset; the reset leaves it ready to run again, and then
// the error is raised.
bool Statement::step() {
    int rc = sqlite3_step(s_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    int code = sqlite3_extended_errcode(db_);
    sqlite3_reset(s_);
    raiseSqlite(db_, code, sql_);
}

// Converts column i of the current row by its storage class. Blobs fall to the default branch like
// text and become a text Value of exactly sqlite3_column_bytes bytes, so embedded NUL bytes
// survive. The text pointer is fetched before the byte count, in the order SQLite expects.
Value Statement::column(int i) const {
    switch (sqlite3_column_type(s_, i)) {
    case SQLITE_INTEGER: return Value(static_cast<long long>(sqlite3_column_int64(s_, i)));
    case SQLITE_FLOAT: return Value(sqlite3_column_double(s_, i));
    case SQLITE_NULL: return Value();
    default: {
        auto p = reinterpret_cast<const char*>(sqlite3_column_text(s_, i));
        return Value(std::string(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(s_, i))));
    }
    }
}

// Percent-encodes each byte of the path outside letters, digits and "/-._~", then appends the
// mode: "/tmp/a b.db" with "rw" becomes "file:/tmp/a%20b.db?mode=rw". Because "?" and "#" are
// encoded, they are never read as a query or a fragment.
std::string fileUri(const std::filesystem::path& absolute, std::string_view mode) {
    static const char* hex = "0123456789ABCDEF";
    std::string uri = "file:";
    for (unsigned char c : absolute.string()) {
        if (std::isalnum(c) || c == '/' || c == '-' || c == '.' || c == '_' || c == '~') {
            uri += static_cast<char>(c);
        } else {
            uri += '%';
            uri += hex[c >> 4];
            uri += hex[c & 15];
        }
    }
    return uri + "?mode=" + std::string(mode);
}

// Checks a path before the engine sees it. A missing file in an existing folder is 3024 naming the
// file, and a missing folder is 3044 naming the folder. Any other stat failure, a non-regular
// file, or one that cannot be opened for reading is 3051. Fewer than 16 bytes, or 16 bytes that
// differ from the header string with its closing NUL, is 3343, so an empty file is refused.
void checkDatabaseFile(const std::filesystem::path& absolute) {
    const std::string name = absolute.string();
    struct stat st{};
    if (::stat(name.c_str(), &st) != 0) {
        if (errno != ENOENT && errno != ENOTDIR) raiseEngine(3051, name);
        std::error_code ec;
        bool folder = std::filesystem::is_directory(absolute.parent_path(), ec);
        raiseEngine(folder ? 3024 : 3044, folder ? name : absolute.parent_path().string());
    }
    if (!S_ISREG(st.st_mode)) raiseEngine(3051, name);
    int fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) raiseEngine(3051, name);
    char header[16] = {};
    ssize_t n = ::read(fd, header, sizeof header);
    ::close(fd);
    if (n != static_cast<ssize_t>(sizeof header) || std::memcmp(header, "SQLite format 3", 16) != 0)
        raiseEngine(3343, name);
}

void treatAsForeign(sqlite3* db) {
    sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
    sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
}

void configureEngine() {
    // The program's databases are small and its connections short: a connection gets no
    // slab of its own for small allocations, and its page cache grows from nothing. Either
    // slab is touched whole at every open, and the program's start pays for that before
    // its window; the few statements a connection runs gain little from them.
    static const bool once = [] {
        // sqlite3_config is only accepted before the library initialises; its result is not
        // checked here.
        sqlite3_config(SQLITE_CONFIG_LOOKASIDE, 0, 0);
        sqlite3_config(SQLITE_CONFIG_PAGECACHE, nullptr, 0, 0);
        return true;
    }();
    (void)once;
}

namespace {

// Bounds the connection before its first statement, which reads the schema.
void keepWithin(Connection& conn, const Budget& budget) {
    // Caps any string or blob at longestValue bytes; a larger value fails with SQLITE_TOOBIG,
    // which maps to the resource error.
    sqlite3_limit(conn.db, SQLITE_LIMIT_LENGTH, budget.longestValue);
    conn.stepsLeft = budget.steps;
    // Every kStepsPerLook steps, the handler charges that many to stepsLeft and interrupts once
    // the count goes negative. With steps = 250, the third call leaves -50 and returns 1, so the
    // statement fails with SQLITE_INTERRUPT. The handler keeps a pointer to the Connection, which
    // must outlive it.
    sqlite3_progress_handler(
        conn.db, kStepsPerLook,
        [](void* p) {
            auto& left = static_cast<Connection*>(p)->stepsLeft;
            left -= kStepsPerLook;
            return left < 0 ? 1 : 0;
        },
        &conn);
}

// A file larger than the budget allows is refused before the engine reads it.
void refuseLargerThan(const std::filesystem::path& path, std::uintmax_t largest) {
    std::error_code ec;
    // When the size cannot be read, ec is set and the file passes; later steps deal with it.
    const std::uintmax_t size = std::filesystem::file_size(path, ec);
    if (!ec && size > largest) raiseEngine(kResourceExceeded);
}

}  // namespace

// The file is checked and sized before the engine opens it. The foreign-file settings and the
// budget go on before the probe, whose read of sqlite_master first parses the schema. Registration
// comes last. If any step raises, conn is destroyed and its destructor closes the handle, so no
// registration remains.
std::shared_ptr<Connection> openConnection(const std::filesystem::path& path, const Budget* budget) {
    configureEngine();
    auto conn = std::make_shared<Connection>();
    conn->path = std::filesystem::absolute(path).lexically_normal();
    checkDatabaseFile(conn->path);
    if (budget) refuseLargerThan(conn->path, budget->largestFile);
    int rc = sqlite3_open_v2(fileUri(conn->path, "rw").c_str(), &conn->db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_URI,
                             nullptr);
    if (rc != SQLITE_OK) {
        // sqlite3_open_v2 can return a handle even when it fails, so the handle is closed first.
        // raiseSqlite then gets no handle and reports from rc alone.
        conn->close();
        if ((rc & 0xFF) == SQLITE_CANTOPEN) raiseEngine(3051, conn->path.string());
        raiseSqlite(nullptr, rc);
    }
    sqlite3_extended_result_codes(conn->db, 1);
    sqlite3_busy_timeout(conn->db, kBusyTimeoutMs);
    treatAsForeign(conn->db);
    if (budget) keepWithin(*conn, *budget);
    // A connection the engine opened read-only is refused as 3051 here rather than failing on its
    // first write.
    if (sqlite3_db_readonly(conn->db, "main") == 1) raiseEngine(3051, conn->path.string());
    {
        Statement probe(conn->db, "SELECT count(*) FROM sqlite_master");
        probe.step();
    }
    {
        // A closed database stays one file: no write-ahead log beside it.
        Statement journal(conn->db, "PRAGMA journal_mode=DELETE");
        journal.step();
    }
    {
        // A committed write outlasts a power cut: the journal's deletion, which commits it,
        // is flushed with its folder; otherwise the next open may roll the write back.
        Statement durable(conn->db, "PRAGMA synchronous=EXTRA");
        durable.step();
    }
    // A file whose identity cannot be read is reported missing (3024). The registration lets
    // isOpen find the file in use until close resets it.
    auto id = fileId(conn->path);
    if (!id) raiseEngine(3024, conn->path.string());
    conn->registration.emplace(*id);
    return conn;
}

}  // namespace dao::detail
