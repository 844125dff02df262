/*
 * Loads a query's whole result into memory and moves a cursor over those rows, finds rows by
 * criteria, and writes changes back to the base table by rowid. open decides once whether the
 * query is updatable by rewriting it with the rowid as a hidden first column and checking that
 * every other column traces to one table. The schema, table and origin column names it records are
 * what fetch, update and deleteRecord later build their SQL from. Deleted rows stay in the vector,
 * flagged, so positions stay stable and the live-row helpers skip them. addNew or edit fill a
 * buffer that set changes and update writes; any move, find or delete drops it.
 */
#include <cctype>
#include <optional>

#include "engine_texts.h"
#include "recordset_impl.h"
#include "runtime/error.h"
#include "sqltext.h"

namespace dao {

using detail::quoteName;
using detail::Statement;

namespace {

// The SQL of the same query with the base table's rowid as its first column, or "" when
// the query cannot be updated (grouped, joined, distinct, compound).
std::string withRowid(const std::string& sql) {
    // One occurrence of any listed word among the query's keywords is enough to refuse the
    // rewrite.
    auto words = detail::keywords(sql);
    if (words.empty() || words[0] != "SELECT") return {};
    for (const char* w : {"GROUP", "UNION", "INTERSECT", "EXCEPT", "DISTINCT", "JOIN", "HAVING"})
        for (const auto& word : words)
            if (word == w) return {};
    // The rowid is spliced in after the text's own leading SELECT, so leading whitespace is
    // skipped first; for "  select a FROM t" start is 2 and the result is "SELECT rowid AS
    // kv_rowid_,  a FROM t".
    std::size_t start = 0;
    while (start < sql.size() && std::isspace(static_cast<unsigned char>(sql[start]))) ++start;
    if (!detail::sameName(std::string_view(sql).substr(start, 6), "SELECT")) return {};
    return "SELECT rowid AS kv_rowid_, " + sql.substr(start + 6);
}

// Schema and table when every column of the statement from `first` on comes from the
// same base table.
bool singleTable(sqlite3_stmt* s, int first, std::string& schema, std::string& table, std::vector<std::string>& origins) {
    // Columns before `first` are not checked. A column with no database, table or origin name
    // fails the whole check, and so does having no columns from `first` on, so an empty origin
    // list never counts as one table.
    int n = sqlite3_column_count(s);
    for (int i = first; i < n; ++i) {
        const char* db = sqlite3_column_database_name(s, i);
        const char* t = sqlite3_column_table_name(s, i);
        const char* o = sqlite3_column_origin_name(s, i);
        if (!db || !t || !o) return false;
        if (i == first) schema = db, table = t;
        else if (schema != db || table != t) return false;
        // origins line up with the result columns from `first` on, so origins[i] is the table
        // column behind names[i].
        origins.emplace_back(o);
    }
    return n > first;
}

// The query with its base table's rowid first, when it can be updated; null otherwise.
std::unique_ptr<Statement> keyedStatement(sqlite3* db, const std::string& sql, std::string& schema, std::string& table,
                                          std::vector<std::string>& origins) {
    const std::string rewritten = withRowid(sql);
    if (rewritten.empty()) return nullptr;
    std::unique_ptr<Statement> keyed;
    try {
        keyed = std::make_unique<Statement>(db, rewritten);
    } catch (const runtime::Error&) {
        return nullptr;  // the query as written reports its own error
    }
    if (singleTable(keyed->get(), 1, schema, table, origins)) return keyed;
    // singleTable may have filled these partly before failing; clearing them leaves a
    // non-updatable recordset with no schema, table or origins.
    schema.clear(), table.clear(), origins.clear();
    return nullptr;
}

}  // namespace

// Reads every row eagerly: the statement is stepped to its end here and each row copied, so later
// moves, reads and finds never step this query again.
std::unique_ptr<Recordset::Impl> Recordset::Impl::open(std::shared_ptr<Connection> conn, const std::string& sql,
                                                       std::initializer_list<Value> params) {
    auto impl = std::make_unique<Impl>();
    // The handle is taken before conn is moved into impl.
    sqlite3* db = conn->handle();
    impl->conn = std::move(conn);
    // An updatable query is prepared once, with the rowid; any other as written.
    std::unique_ptr<Statement> keyed = keyedStatement(db, sql, impl->schema, impl->table, impl->origins);
    std::optional<Statement> plain;
    if (!keyed) plain.emplace(db, sql);
    sqlite3_stmt* columns = keyed ? keyed->get() : plain->get();
    const int first = keyed ? 1 : 0;
    // n counts only the query's own columns, so the rowid stays out of names and values; a keyed
    // query with 3 columns has a column count of 4, first 1, and n 3.
    const int n = sqlite3_column_count(columns) - first;
    if (n <= 0) runtime::raise(3219);
    for (int i = 0; i < n; ++i) impl->names.emplace_back(sqlite3_column_name(columns, first + i));

    Statement& run = keyed ? *keyed : *plain;
    int index = 1;
    // Parameters bind by position from 1, in list order.
    for (const auto& p : params) run.bind(index++, p);
    while (run.step()) {
        Row row;
        // Only keyed rows carry a rowid; plain rows keep the default.
        if (keyed) row.rowid = sqlite3_column_int64(run.get(), 0);
        row.values.reserve(n);
        for (int i = 0; i < n; ++i) row.values.push_back(run.column(first + i));
        impl->rows.push_back(std::move(row));
    }
    // Position 0 puts the cursor on the first row, or at eof when there are no rows.
    impl->pos = 0;
    return impl;
}

// deletedRows counts the rows flagged deleted, which stay in rows.
long Recordset::Impl::liveCount() const { return size() - deletedRows; }

// Returns size(), the eof position, when no live row is at or after `from`; a negative `from`
// starts at 0.
long Recordset::Impl::firstLive(long from) const {
    for (long i = std::max(from, 0L); i < size(); ++i)
        if (!rows[i].deleted) return i;
    return size();
}

// Returns -1, the bof position, when no live row is at or before `from`; with 3 rows a `from` of 5
// starts at index 2.
long Recordset::Impl::lastLive(long from) const {
    for (long i = std::min(from, size() - 1); i >= 0; --i)
        if (!rows[i].deleted) return i;
    return -1;
}

// The first name that sameName matches wins.
std::size_t Recordset::Impl::fieldIndex(std::string_view name) const {
    for (std::size_t i = 0; i < names.size(); ++i)
        if (detail::sameName(names[i], name)) return i;
    runtime::raise(3265);
}

const Recordset::Impl::Row& Recordset::Impl::current() const {
    // No live rows, bof and eof all raise the same error; a deleted row under the cursor raises a
    // different one.
    if (liveCount() == 0 || pos < 0 || pos >= size()) runtime::raise(3021);
    if (rows[pos].deleted) runtime::raise(3167);
    return rows[pos];
}

// Re-reads the row's origin columns from the base table by rowid, so update can store what the
// table holds rather than what was buffered; empty when no row has that rowid.
std::vector<Value> Recordset::Impl::fetch(long long rowid) const {
    std::string cols;
    for (const auto& o : origins) cols += (cols.empty() ? "" : ", ") + quoteName(o);
    Statement s(conn->handle(),
                "SELECT " + cols + " FROM " + quoteName(schema) + "." + quoteName(table) + " WHERE rowid = ?1");
    s.bind(1, Value(rowid));
    std::vector<Value> values;
    if (s.step())
        for (std::size_t i = 0; i < origins.size(); ++i) values.push_back(s.column(static_cast<int>(i)));
    return values;
}

// Each live row's values are bound as the parameters of a one-row subquery whose columns carry the
// field names, so the converted criteria run as a plain WHERE clause. The statement is prepared
// once; step is +1 or -1 and the scan stops outside [0, size()). With no match pos stays where it
// was and noMatch is set.
void Recordset::Impl::find(std::string_view criteria, long start, int step) {
    mode = Mode::None;
    // Texts compare without regard to case, as the engine's criteria do.
    std::string select;
    for (std::size_t i = 0; i < names.size(); ++i)
        select += (i ? ", ?" : "?") + std::to_string(i + 1) + " COLLATE NOCASE AS " + quoteName(names[i]);
    std::string sql = "SELECT 1 FROM (SELECT " + select + ") WHERE (" + detail::criteriaToSqlite(criteria) + ")";
    sqlite3* db = conn->handle();
    std::unique_ptr<Statement> s;
    try {
        s = std::make_unique<Statement>(db, sql);
    } catch (const runtime::Error& e) {
        std::string msg = sqlite3_errmsg(db);
        // A criteria column that is not a field raises an error carrying its name, taken after the
        // 16-character prefix.
        if (msg.rfind("no such column: ", 0) == 0) runtime::raiseWith(3070, msg.substr(16));
        // Two prepare errors become one criteria error; any other propagates unchanged.
        if (e.number() == 3075 || e.number() == 3142) runtime::raise(3077);
        throw;
    }
    for (long i = start; i >= 0 && i < size(); i += step) {
        if (rows[i].deleted) continue;
        for (std::size_t c = 0; c < names.size(); ++c) s->bind(static_cast<int>(c + 1), rows[i].values[c]);
        bool match = s->step();
        // Reset lets the same statement be bound and stepped again for the next row.
        s->reset();
        if (match) {
            pos = i;
            noMatch = false;
            return;
        }
    }
    noMatch = true;
}

Recordset::Recordset() noexcept = default;
Recordset::Recordset(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Recordset::~Recordset() = default;
Recordset::Recordset(Recordset&&) noexcept = default;
Recordset& Recordset::operator=(Recordset&&) noexcept = default;

Recordset::Impl& Recordset::live() const {
    // Every member that reaches the rows goes through here, so a closed recordset, or one whose
    // connection has no database, raises.
    if (!impl_ || !impl_->conn->db) runtime::raise(3420);
    return *impl_;
}

bool Recordset::isOpen() const noexcept { return impl_ && impl_->conn->db; }
void Recordset::close() noexcept { impl_.reset(); }

bool Recordset::eof() const {
    auto& r = live();
    // pos is size() past the last live row; with no live rows eof and bof both hold.
    return r.liveCount() == 0 || r.pos >= r.size();
}

bool Recordset::bof() const {
    auto& r = live();
    return r.liveCount() == 0 || r.pos < 0;
}

bool Recordset::noMatch() const { return live().noMatch; }
long Recordset::recordCount() const { return live().liveCount(); }

void Recordset::moveFirst() {
    auto& r = live();
    r.mode = Impl::Mode::None;
    if (r.liveCount() == 0) runtime::raise(3021);
    r.pos = r.firstLive(0);
}

void Recordset::moveLast() {
    auto& r = live();
    r.mode = Impl::Mode::None;
    if (r.liveCount() == 0) runtime::raise(3021);
    r.pos = r.lastLive(r.size() - 1);
}

void Recordset::moveNext() {
    auto& r = live();
    r.mode = Impl::Mode::None;
    // From the last live row this lands on size(), eof; movePrevious from the first lands on -1.
    if (eof()) runtime::raise(3021);
    r.pos = r.firstLive(r.pos + 1);
}

void Recordset::movePrevious() {
    auto& r = live();
    r.mode = Impl::Mode::None;
    if (bof()) runtime::raise(3021);
    r.pos = r.lastLive(r.pos - 1);
}

void Recordset::findFirst(std::string_view criteria) { live().find(criteria, 0, 1); }
void Recordset::findNext(std::string_view criteria) {
    auto& r = live();
    // From bof (pos -1) the search starts at 0.
    r.find(criteria, std::max(r.pos + 1, 0L), 1);
}
void Recordset::findPrevious(std::string_view criteria) {
    auto& r = live();
    // From eof (pos equal to size()) the search starts at the last index.
    r.find(criteria, std::min(r.pos - 1, r.size() - 1), -1);
}

const Value& Recordset::operator[](std::string_view field) const {
    auto& r = live();
    std::size_t i = r.fieldIndex(field);
    // While adding or editing, reads see the buffer, including values set but not yet saved.
    if (r.mode != Impl::Mode::None) return r.buffer[i];
    return r.current().values[i];
}

const std::vector<std::string>& Recordset::fieldNames() const { return live().names; }

void Recordset::addNew() {
    auto& r = live();
    if (!r.updatable()) detail::raiseEngine(3027);
    r.mode = Impl::Mode::Add;
    // Every field starts as a default Value and clean; only fields set afterwards are inserted.
    r.buffer.assign(r.names.size(), Value());
    r.dirty.assign(r.names.size(), false);
}

void Recordset::edit() {
    auto& r = live();
    if (!r.updatable()) detail::raiseEngine(3027);
    // current raises when the cursor is not on a live row, leaving the mode unchanged.
    r.buffer = r.current().values;
    r.dirty.assign(r.names.size(), false);
    r.mode = Impl::Mode::Edit;
}

void Recordset::set(std::string_view field, Value value) {
    auto& r = live();
    std::size_t i = r.fieldIndex(field);
    // The field name is checked before the mode, so an unknown name raises its error first.
    if (r.mode == Impl::Mode::None) runtime::raise(3020);
    r.buffer[i] = std::move(value);
    r.dirty[i] = true;
}

void Recordset::update() {
    auto& r = live();
    if (r.mode == Impl::Mode::None) runtime::raise(3020);
    detail::guardWrite(r.conn->path);
    sqlite3* db = r.conn->handle();
    std::string target = quoteName(r.schema) + "." + quoteName(r.table);
    std::vector<std::size_t> changed;
    // changed holds dirty field indices in field order, so parameter k+1 binds buffer[changed[k]].
    for (std::size_t i = 0; i < r.dirty.size(); ++i)
        if (r.dirty[i]) changed.push_back(i);

    if (r.mode == Impl::Mode::Add) {
        std::string cols, marks;
        for (std::size_t k = 0; k < changed.size(); ++k) {
            cols += (k ? ", " : "") + quoteName(r.origins[changed[k]]);
            marks += (k ? ", ?" : "?") + std::to_string(k + 1);
        }
        // With no field set, DEFAULT VALUES inserts a row of the table's defaults.
        Statement s(db, changed.empty() ? "INSERT INTO " + target + " DEFAULT VALUES"
                                        : "INSERT INTO " + target + " (" + cols + ") VALUES (" + marks + ")");
        for (std::size_t k = 0; k < changed.size(); ++k) s.bind(static_cast<int>(k + 1), r.buffer[changed[k]]);
        s.step();
        Impl::Row row;
        row.rowid = sqlite3_last_insert_rowid(db);
        row.values = r.fetch(row.rowid);
        if (row.values.empty()) row.values = r.buffer;
        // A cursor at eof moves with the end and stays at eof: with 3 rows and pos 3, the append
        // makes size 4 and pos 4; any other cursor stays on its row.
        bool atEnd = r.pos >= r.size();
        r.rows.push_back(std::move(row));
        if (atEnd) r.pos = r.size();
    } else if (!changed.empty()) {
        Impl::Row& row = r.rows[r.pos];
        std::string sets;
        for (std::size_t k = 0; k < changed.size(); ++k)
            sets += (k ? ", " : "") + quoteName(r.origins[changed[k]]) + " = ?" + std::to_string(k + 1);
        // The rowid takes the parameter after the last SET one: two changes give "?3".
        Statement s(db, "UPDATE " + target + " SET " + sets + " WHERE rowid = ?" + std::to_string(changed.size() + 1));
        for (std::size_t k = 0; k < changed.size(); ++k) s.bind(static_cast<int>(k + 1), r.buffer[changed[k]]);
        s.bind(static_cast<int>(changed.size() + 1), Value(row.rowid));
        s.step();
        // No changed row means no row with that rowid is left in the table.
        if (sqlite3_changes64(db) == 0) runtime::raise(3167);
        auto values = r.fetch(row.rowid);
        row.values = values.empty() ? r.buffer : std::move(values);
    }
    // Reached only when the write succeeded; a raise above leaves the mode and buffer as they
    // were.
    r.mode = Impl::Mode::None;
}

void Recordset::cancelUpdate() noexcept {
    // Only the mode is dropped; reads ignore the stale buffer because they check the mode.
    if (impl_) impl_->mode = Impl::Mode::None;
}

void Recordset::deleteRecord() {
    auto& r = live();
    if (!r.updatable()) detail::raiseEngine(3027);
    detail::guardWrite(r.conn->path);
    r.mode = Impl::Mode::None;
    // current raises when the cursor is not on a live row.
    auto& row = const_cast<Impl::Row&>(r.current());
    Statement s(r.conn->handle(),
                "DELETE FROM " + quoteName(r.schema) + "." + quoteName(r.table) + " WHERE rowid = ?1");
    s.bind(1, Value(row.rowid));
    s.step();
    // The row stays in rows, flagged, with the cursor still on it; reads there raise until the
    // cursor moves.
    row.deleted = true;
    ++r.deletedRows;
}

}  // namespace dao
