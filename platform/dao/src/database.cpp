/*
 * Implements Database, Transaction and Database::Attachment on top of a shared Connection. Every
 * operation raises 3420 without a connection, runs its SQL through Statement, and asks the write
 * guard before anything that writes a file. A Transaction and an Attachment's state each hold a
 * share of the connection, so the handle they see may already be closed, and both check db before
 * using it. Table copies run inside a savepoint, so a failed copy leaves no table behind. A
 * whole-file copy goes through VACUUM INTO and removes its target if it fails.
 */
#include "dao/database.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>

#include "connection.h"
#include "engine_texts.h"
#include "recordset_impl.h"
#include "runtime/error.h"
#include "sqltext.h"

namespace dao {

using detail::quoteName;
using detail::Statement;

namespace {

// An alias must look like an identifier: letters, digits and "_", not starting with a digit, and
// not main or temp as compared by sameName. "src_2" passes; "2src" does not.
bool validAlias(std::string_view alias) {
    if (alias.empty() || !(std::isalpha(static_cast<unsigned char>(alias[0])) || alias[0] == '_')) return false;
    for (char c : alias)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_')) return false;
    return !detail::sameName(alias, "main") && !detail::sameName(alias, "temp");
}

// One column of a table; type and collation stay empty when the engine reports none.
struct Column {
    std::string name, type, collation;
};

// The columns of schema.table in order, with their declared types and collations.
std::vector<Column> tableColumns(sqlite3* db, std::string_view schema, std::string_view table) {
    // The table and schema are bound, not spliced, so their names need no quoting here.
    Statement info(db, "SELECT name, type FROM pragma_table_info(?1, ?2) ORDER BY cid");
    info.bind(1, Value(table));
    info.bind(2, Value(schema));
    std::vector<Column> cols;
    while (info.step()) cols.push_back({info.column(0).toText(), info.column(1).toText(), {}});
    const std::string schemaName(schema), tableName(table);
    for (auto& col : cols) {
        const char* collation = nullptr;
        if (sqlite3_table_column_metadata(db, schemaName.c_str(), tableName.c_str(), col.name.c_str(), nullptr,
                                          &collation, nullptr, nullptr, nullptr) == SQLITE_OK && collation)
            col.collation = collation;
    }
    return cols;
}

// The columns named in a list such as "fldType, fldOrder, [fldNo]" ("*" for all).
std::vector<Column> pickColumns(const std::vector<Column>& all, std::string_view list) {
    std::string_view rest = list;
    while (!rest.empty() && std::isspace(static_cast<unsigned char>(rest.front()))) rest.remove_prefix(1);
    // Only a list that is exactly "*" after leading blanks takes every column; a "*" among other
    // items is looked up as a name.
    if (rest == "*") return all;
    std::vector<Column> picked;
    std::size_t start = 0;
    // Splits on each comma, trims the item, strips one pair of [] or "" quotes, and matches it
    // with sameName. "[fldNo] ,fldType" picks fldNo and then fldType, in list order. An unknown
    // name raises 3061 with item "1", and a name given twice is picked twice.
    while (start <= list.size()) {
        std::size_t comma = list.find(',', start);
        std::string_view item = list.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.front()))) item.remove_prefix(1);
        while (!item.empty() && std::isspace(static_cast<unsigned char>(item.back()))) item.remove_suffix(1);
        if (item.size() >= 2 && ((item.front() == '[' && item.back() == ']') || (item.front() == '"' && item.back() == '"')))
            item = item.substr(1, item.size() - 2);
        bool found = false;
        for (const auto& col : all) {
            if (detail::sameName(col.name, item)) {
                picked.push_back(col);
                found = true;
                break;
            }
        }
        if (!found) runtime::raiseWith(3061, "1");
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return picked;
}

}  // namespace

Database::Database() noexcept = default;
Database::Database(std::shared_ptr<Connection> c) : conn_(std::move(c)) {}
Database::~Database() { close(); }
Database::Database(Database&&) noexcept = default;
// Closes the current connection outright, not just its share, before taking other's;
// self-assignment does nothing.
Database& Database::operator=(Database&& other) noexcept {
    if (this != &other) {
        close();
        conn_ = std::move(other.conn_);
    }
    return *this;
}

Database Database::open(const std::filesystem::path& path) {
    return Database(detail::openConnection(path));
}

Database Database::open(const std::filesystem::path& path, const Budget& budget) {
    return Database(detail::openConnection(path, &budget));
}

// Refuses any existing entry with 3204, including a dangling symlink because lstat does not follow
// it. It then asks the guard and requires the parent folder. Closer closes the engine handle on
// every exit. The new file is then opened again through open, so it gets the same checks, settings
// and registration as any other file.
Database Database::create(const std::filesystem::path& path) {
    auto abs = std::filesystem::absolute(path).lexically_normal();
    struct stat st{};
    if (::lstat(abs.c_str(), &st) == 0) runtime::raise(3204);
    detail::guardWrite(abs);
    std::error_code ec;
    if (!std::filesystem::is_directory(abs.parent_path(), ec)) detail::raiseEngine(3044, abs.parent_path().string());
    {
        sqlite3* db = nullptr;
        detail::configureEngine();
        int rc = sqlite3_open_v2(detail::fileUri(abs, "rwc").c_str(), &db,
                                 SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_URI, nullptr);
        struct Closer {
            sqlite3* db;
            ~Closer() { sqlite3_close_v2(db); }
        } closer{db};
        if (rc != SQLITE_OK) detail::raiseSqlite(db, rc);
        detail::treatAsForeign(db);
        // Writes the header, so the new file is a database even before it has a table. The
        // file is empty, so nothing is lost if this write never reaches the disk: a torn
        // header is refused at open.
        for (const char* sql : {"PRAGMA journal_mode=DELETE", "PRAGMA synchronous=OFF", "PRAGMA user_version=0"}) {
            Statement s(db, sql);
            s.step();
        }
    }
    return open(abs);
}

bool Database::isOpen() const noexcept { return conn_ && conn_->db; }

// A Database without a connection returns a static empty path, so the reference never dangles.
const std::filesystem::path& Database::path() const noexcept {
    static const std::filesystem::path none;
    return conn_ ? conn_->path : none;
}

// Closes the shared connection itself, so Transactions and Attachments still holding it see db as
// null afterwards.
void Database::close() noexcept {
    if (conn_) conn_->close();
    conn_.reset();
}

// Statements that return rows and only read raise 3065. A statement that can write asks the guard
// first. The result is the row count of the last INSERT, UPDATE or DELETE, but only if the total
// change count moved during this run. For CREATE TABLE, sqlite3_changes64 still holds the previous
// statement's count, so 0 is returned instead.
long Database::execute(std::string_view sql, std::initializer_list<Value> params) {
    if (!conn_) runtime::raise(3420);
    sqlite3* db = conn_->handle();
    std::string text = detail::yesNoLiterals(sql);
    Statement s(db, text);
    if (sqlite3_column_count(s.get()) > 0 && sqlite3_stmt_readonly(s.get())) runtime::raise(3065);
    if (!sqlite3_stmt_readonly(s.get())) detail::guardWrite(conn_->path);
    int i = 1;
    // Values bind from index 1 in list order; more values than placeholders raise 3001 from bind.
    for (const auto& p : params) s.bind(i++, p);
    auto before = sqlite3_total_changes64(db);
    while (s.step()) {
    }
    return sqlite3_total_changes64(db) != before ? static_cast<long>(sqlite3_changes64(db)) : 0;
}

Recordset Database::openRecordset(std::string_view sql, std::initializer_list<Value> params) {
    if (!conn_) runtime::raise(3420);
    return Recordset(Recordset::Impl::open(conn_, detail::yesNoLiterals(sql), params));
}

bool Database::tableExists(std::string_view table) {
    if (!conn_) runtime::raise(3420);
    // The name is compared without case, so "Orders" finds "orders"; views and indexes never
    // match.
    Statement s(conn_->handle(), "SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?1 COLLATE NOCASE");
    s.bind(1, Value(table));
    return s.step();
}

namespace {

// The columns a copy of schema.source takes.
std::vector<Column> copiedColumns(sqlite3* db, std::string_view schema, std::string_view source,
                                  std::string_view columns) {
    // An empty column list means the table does not exist in that schema, reported as 3078 with
    // the source name.
    auto all = tableColumns(db, schema, source);
    if (all.empty()) runtime::raiseWith(3078, source);
    return pickColumns(all, columns);
}

// What follows "CREATE TABLE " for a copy with these columns, as the engine keeps it.
// Types and collations travel with the copy; keys, defaults, constraints and indexes do not.
std::string copiedTable(std::string_view target, const std::vector<Column>& cols) {
    std::string defs;
    for (const auto& col : cols) {
        if (!defs.empty()) defs += ", ";
        defs += quoteName(col.name);
        // A column with no declared type gets none in the copy.
        if (!col.type.empty()) defs += " " + col.type;
        // BINARY is the engine's default collation, so it is left out of the definition.
        if (!col.collation.empty() && !detail::sameName(col.collation, "BINARY")) defs += " COLLATE " + col.collation;
    }
    return quoteName(target) + " (" + defs + ")";
}

// Creates the table and fills it inside a savepoint, so this works whether or not a transaction is
// open. On any failure, the savepoint is rolled back and released, which removes the half-made
// table, and the error is rethrown. The target always goes to main while the source comes from
// schema, and tail follows FROM, as in "WHERE x > 1".
long copyTable(sqlite3* db, std::string_view schema, std::string_view target, std::string_view source,
               std::string_view tail, std::string_view columns) {
    const auto cols = copiedColumns(db, schema, source, columns);
    std::string names;
    for (const auto& col : cols) names += (names.empty() ? "" : ", ") + quoteName(col.name);
    Statement begin(db, "SAVEPOINT kv_select_into");
    begin.step();
    try {
        Statement create(db, "CREATE TABLE main." + copiedTable(target, cols));
        create.step();
        std::string insert = "INSERT INTO main." + quoteName(target) + " (" + names + ") SELECT " + names +
                             " FROM " + quoteName(schema) + "." + quoteName(source) + " " + detail::yesNoLiterals(tail);
        Statement copy(db, insert);
        copy.step();
        // Read right after the INSERT, before RELEASE.
        long rows = static_cast<long>(sqlite3_changes64(db));
        Statement release(db, "RELEASE kv_select_into");
        release.step();
        return rows;
    } catch (...) {
        sqlite3_exec(db, "ROLLBACK TO kv_select_into; RELEASE kv_select_into", nullptr, nullptr, nullptr);
        throw;
    }
}

}  // namespace

// Refuses an existing target (3204) and asks the guard. VACUUM cannot run inside a transaction, so
// an open one is rolled back first, discarding its uncommitted changes. If the vacuum fails, the
// target is unlinked so no partial copy remains.
void Database::copyTo(const std::filesystem::path& target) {
    if (!conn_) runtime::raise(3420);
    const auto abs = std::filesystem::absolute(target).lexically_normal();
    struct stat st{};
    if (::lstat(abs.c_str(), &st) == 0) runtime::raise(3204);
    detail::guardWrite(abs);
    // The Transaction that began it rolls back again harmlessly.
    if (!sqlite3_get_autocommit(conn_->handle())) sqlite3_exec(conn_->handle(), "ROLLBACK", nullptr, nullptr, nullptr);
    Statement vacuum(conn_->handle(), "VACUUM INTO ?1");
    vacuum.bind(1, Value(abs.string()));
    try {
        vacuum.step();
    } catch (...) {
        ::unlink(abs.c_str());
        throw;
    }
}

long Database::selectInto(std::string_view target, std::string_view source, std::string_view tail,
                          std::string_view columns) {
    if (!conn_) runtime::raise(3420);
    detail::guardWrite(conn_->path);
    return copyTable(conn_->handle(), "main", target, source, tail, columns);
}

// Shares the connection so the attachment can detach when destroyed, and keeps the attached file
// registered while attached.
struct Database::Attachment::State {
    std::shared_ptr<Connection> conn;
    std::string alias;
    detail::OpenFile registration;
};

long Database::selectIntoFrom(const std::filesystem::path& file, std::string_view target, std::string_view source,
                              std::string_view tail, std::string_view columns) {
    // Attaches the file as kv_source for this one copy; the guard detaches it after the copy
    // returns or raises.
    Attachment guard = attach(file, "kv_source");
    return selectIntoFrom(guard, target, source, tail, columns);
}

long Database::selectIntoFrom(const Attachment& file, std::string_view target, std::string_view source,
                              std::string_view tail, std::string_view columns) {
    if (!conn_) runtime::raise(3420);
    // An Attachment from another Database, or one that was moved from, raises 3001.
    if (!file.s_ || file.s_->conn != conn_) runtime::raise(3001);
    detail::guardWrite(conn_->path);
    return copyTable(conn_->handle(), file.s_->alias, target, source, tail, columns);
}

std::string Database::copyDefinition(const Attachment& file, std::string_view target, std::string_view source,
                                     std::string_view columns) {
    if (!conn_) runtime::raise(3420);
    if (!file.s_ || file.s_->conn != conn_) runtime::raise(3001);
    // The engine keeps the statement as written, less the schema's name before the table's.
    return "CREATE TABLE " + copiedTable(target, copiedColumns(conn_->handle(), file.s_->alias, source, columns));
}

Database::Attachment::Attachment(std::unique_ptr<State> s) : s_(std::move(s)) {}
Database::Attachment::Attachment(Attachment&&) noexcept = default;
// Detaches only while the connection is still open. Its result is ignored, so the destructor never
// raises.
Database::Attachment::~Attachment() {
    if (s_ && s_->conn->db)
        sqlite3_exec(s_->conn->db, ("DETACH DATABASE " + quoteName(s_->alias)).c_str(), nullptr, nullptr, nullptr);
}

// The file is checked and identified before it is attached read-only by its URI. It is wrapped in
// an Attachment right after ATTACH, so a failing probe detaches it through the guard's destructor.
Database::Attachment Database::attach(const std::filesystem::path& file, std::string_view alias) {
    if (!conn_) runtime::raise(3420);
    if (!validAlias(alias)) runtime::raise(3001);
    sqlite3* db = conn_->handle();
    auto abs = std::filesystem::absolute(file).lexically_normal();
    detail::checkDatabaseFile(abs);
    auto id = detail::fileId(abs);
    if (!id) detail::raiseEngine(3024, abs.string());
    // The file name is bound, never spliced into the statement.
    Statement s(db, "ATTACH DATABASE ?1 AS " + quoteName(alias));
    s.bind(1, Value(detail::fileUri(abs, "ro")));
    s.step();
    auto state = std::make_unique<Attachment::State>(Attachment::State{conn_, std::string(alias), detail::OpenFile(*id)});
    Attachment guard(std::move(state));
    // Reads the attached schema now, so a file the engine cannot read fails here rather than on
    // first use.
    Statement probe(db, "SELECT count(*) FROM " + quoteName(alias) + ".sqlite_master");
    probe.step();
    return guard;
}

// BEGIN is deferred, so no lock is taken until the first read or write. open_ is set only after
// BEGIN succeeds.
Transaction::Transaction(Database& db) : conn_(db.conn_) {
    if (!conn_) runtime::raise(3420);
    Statement s(conn_->handle(), "BEGIN");
    s.step();
    open_ = true;
}

Transaction::~Transaction() {
    if (open_) rollback();
}

// A commit after commit or rollback raises 3034. The guard is asked before COMMIT writes the file.
// A failed COMMIT leaves open_ set, so the destructor rolls back.
void Transaction::commit() {
    if (!open_) runtime::raise(3034);
    detail::guardWrite(conn_->path);
    Statement s(conn_->handle(), "COMMIT");
    s.step();
    open_ = false;
}

// Clears open_ before ROLLBACK so it never runs twice. It skips the rollback once the connection
// is closed and ignores the result.
void Transaction::rollback() {
    if (!open_) return;
    open_ = false;
    if (conn_->db) sqlite3_exec(conn_->db, "ROLLBACK", nullptr, nullptr, nullptr);
}

}  // namespace dao
