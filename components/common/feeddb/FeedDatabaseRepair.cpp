/*
 * Checks a feed database with SQLite's quick check and rebuilds a damaged one. Holding the
 * writers' named mutex, it moves the file and its journals to a free kept name, then makes a fresh
 * file with the program's schema. It reads the kept file's surviving rows from its pages and gives
 * each row to the table whose column shape it fits. It inserts them in one transaction and renames
 * the fresh file to the old name. A failure at any step after the lock undoes the moves in reverse
 * and removes the fresh file, so RepairReport::repaired is set only after the final rename.
 */
#include "components/common/feeddb/FeedDatabaseRepair.h"

#include "components/common/feeddb/CRSSDBMgr.h"
#include "components/common/feeddb/CppSQLite3DB.h"
#include "components/common/feeddb/CppSQLite3Exception.h"
#include "components/common/feeddb/DatabasePages.h"
#include "components/common/feeddb/WriteResult.h"
#include "platform/base/AsciiCase.h"
#include "platform/base/DebugLog.h"
#include "platform/fs/Files.h"
#include "platform/sync/NamedMutex.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <set>
#include <utility>
#include <vector>

#include <unistd.h>

namespace feeddb {

namespace {

// The files SQLite keeps beside a database while it works on it. A journal
// left beside a new file of the old name would be played back into it.
constexpr const char* sidecars[] = {"-journal", "-wal", "-shm"};
// In the order their rows go in: each table's references point to the ones before it.
constexpr const char* feed_tables[] = {"rssfolder", "rsschannel", "rssitem", "itemdownloadinfo", "itemsyncinfo"};

// Closes the connection on every return path; sqlite3_close_v2 also accepts a null handle.
struct CloseDb {
    void operator()(sqlite3* db) const { sqlite3_close_v2(db); }
};
using Db = std::unique_ptr<sqlite3, CloseDb>;
struct FinalizeStatement {
    void operator()(sqlite3_stmt* statement) const { sqlite3_finalize(statement); }
};
using Statement = std::unique_ptr<sqlite3_stmt, FinalizeStatement>;

bool exists(const std::string& path) { return ::access(path.c_str(), F_OK) == 0; }

// An extended code keeps its primary code in the low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
// 0xFF is 11, SQLITE_CORRUPT.
bool is_damage(int code) { return (code & 0xFF) == SQLITE_CORRUPT || (code & 0xFF) == SQLITE_NOTADB; }

// A failed prepare gives a null Statement; callers test it and read sqlite3_errmsg themselves,
// since the return code is not kept.
Statement prepare(sqlite3* db, const std::string& sql)
{
    sqlite3_stmt* statement = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr);
    return Statement(statement);
}

// What each column of a table takes, from the new database's own schema.
enum class Column { RowId, Integer, Text, Any };
struct TableShape {
    std::string name;
    std::vector<Column> columns;
};

std::vector<TableShape> table_shapes(sqlite3* db)
{
    std::vector<TableShape> shapes;
    for (const char* table : feed_tables) {
        TableShape shape{table, {}};
        const Statement info = prepare(db, std::string("PRAGMA table_info(\"") + table + "\");");
        while (info && sqlite3_step(info.get()) == SQLITE_ROW) {
            const auto* declared = reinterpret_cast<const char*>(sqlite3_column_text(info.get(), 2));
            const std::string type = declared ? declared : "";
            const bool key = sqlite3_column_int(info.get(), 5) == 1;
            // The type names are compared whole and in any case, so "integer" is Integer, while
            // "BIGINT" or "VARCHAR" fall to Any and accept every kind of value.
            shape.columns.push_back(plat::equals_nocase(type, "INTEGER") ? (key ? Column::RowId : Column::Integer)
                                    : plat::equals_nocase(type, "TEXT") ? Column::Text
                                                                         : Column::Any);
        }
        shapes.push_back(std::move(shape));
    }
    return shapes;
}

// The row id column is kept in the row id itself; the record holds NULL there.
bool fits(const TableShape& shape, const StoredRow& row)
{
    using Kind = StoredValue::Kind;
    // A row must carry exactly the schema's number of values: a 4-value row against a 3-column
    // shape is dropped, as is any row id of 0 or below.
    if (row.rowid <= 0 || row.values.size() != shape.columns.size())
        return false;
    for (std::size_t i = 0; i < row.values.size(); ++i) {
        const Kind kind = row.values[i].kind;
        switch (shape.columns[i]) {
        case Column::RowId: if (kind != Kind::Null) return false; break;
        case Column::Integer: if (kind != Kind::Null && kind != Kind::Integer) return false; break;
        case Column::Text: if (kind != Kind::Null && kind != Kind::Text) return false; break;
        case Column::Any: break;
        }
    }
    return true;
}

// The rows read for each table, one per row id, and the tables' AUTOINCREMENT counters.
struct Salvage {
    std::map<std::string, std::map<std::int64_t, StoredRow>> rows;
    std::map<std::string, std::int64_t> sequences;
};

// A sqlite_sequence row is (name, seq); anything else is skipped. The higher counter wins when one
// name appears twice, and a new entry starts at 0.
void take_sequence(Salvage& salvage, const StoredRow& row)
{
    if (row.values.size() != 2 || row.values[0].kind != StoredValue::Kind::Text ||
        row.values[1].kind != StoredValue::Kind::Integer)
        return;
    std::int64_t& seq = salvage.sequences[row.values[0].bytes];
    seq = std::max(seq, row.values[1].integer);
}

// A tree the schema names gives its rows to its table when they have the
// table's shape; the rows of a tree cut off from its root (its interior page
// lost, or the schema) go to the one table whose shape they have.
Salvage sort_rows(StoredTables&& stored, const std::vector<TableShape>& shapes)
{
    Salvage salvage;
    // Page 1 is the root of SQLite's schema table, so the schema's own rows are never taken for
    // table rows in the orphan pass.
    std::set<std::uint32_t> claimed{1};
    // Finds the tree at the root page the schema names and marks that page claimed, so the orphan
    // pass below skips it; gives null when the name or its page was not read.
    const auto tree_of = [&](const std::string& name) -> std::vector<StoredRow>* {
        const auto root = stored.roots.find(name);
        const auto tree = root == stored.roots.end() ? stored.trees.end() : stored.trees.find(root->second);
        if (tree == stored.trees.end())
            return nullptr;
        claimed.insert(tree->first);
        return &tree->second;
    };
    // Rows of a named tree that do not fit its table are dropped here and, their tree being
    // claimed, not tried again; emplace keeps the first row read for a repeated row id.
    for (const TableShape& shape : shapes)
        if (std::vector<StoredRow>* rows = tree_of(shape.name))
            for (StoredRow& row : *rows)
                if (fits(shape, row))
                    salvage.rows[shape.name].emplace(row.rowid, std::move(row));
    // Read after the tables so the sequence tree is claimed too and its rows never land in a
    // table.
    if (const std::vector<StoredRow>* rows = tree_of("sqlite_sequence"))
        for (const StoredRow& row : *rows)
            take_sequence(salvage, row);
    // A row from an unclaimed tree is placed only when exactly one shape fits it; if two tables
    // share the same column kinds, the row fits both and is dropped. A row id already taken keeps
    // its first row.
    for (auto& [page, rows] : stored.trees) {
        if (claimed.count(page))
            continue;
        for (StoredRow& row : rows) {
            const auto fitting = [&](const TableShape& shape) { return fits(shape, row); };
            const auto only = std::find_if(shapes.begin(), shapes.end(), fitting);
            if (only != shapes.end() && std::none_of(std::next(only), shapes.end(), fitting))
                salvage.rows[only->name].emplace(row.rowid, std::move(row));
        }
    }
    return salvage;
}

// SQLITE_TRANSIENT makes SQLite copy the bytes at bind time, so they need not outlive the step.
void bind(sqlite3_stmt* statement, int index, const StoredValue& value)
{
    switch (value.kind) {
    case StoredValue::Kind::Null: sqlite3_bind_null(statement, index); break;
    case StoredValue::Kind::Integer: sqlite3_bind_int64(statement, index, value.integer); break;
    case StoredValue::Kind::Real: sqlite3_bind_double(statement, index, value.real); break;
    case StoredValue::Kind::Text:
        sqlite3_bind_text(statement, index, value.bytes.data(), int(value.bytes.size()), SQLITE_TRANSIENT);
        break;
    case StoredValue::Kind::Blob:
        sqlite3_bind_blob(statement, index, value.bytes.data(), int(value.bytes.size()), SQLITE_TRANSIENT);
        break;
    }
}

// One prepared INSERT with one placeholder per schema column, for example "INSERT INTO "rssfolder"
// VALUES(?,?,?);" for three columns, reset for each row. The map hands rows over in ascending row
// id order.
bool insert_rows(sqlite3* db, const TableShape& shape, const std::map<std::int64_t, StoredRow>& rows,
                 RepairReport& report)
{
    std::string sql = "INSERT INTO \"" + shape.name + "\" VALUES(";
    for (std::size_t i = 0; i < shape.columns.size(); ++i)
        sql += i ? ",?" : "?";
    const Statement insert = prepare(db, sql + ");");
    if (!insert) {
        report.problem = sqlite3_errmsg(db);
        return false;
    }
    for (const auto& [rowid, row] : rows) {
        sqlite3_reset(insert.get());
        // fits already made the value count equal the column count, so shape.columns[i] is in
        // range; the row id column takes the map key, since the record held NULL there.
        for (std::size_t i = 0; i < row.values.size(); ++i) {
            if (shape.columns[i] == Column::RowId)
                sqlite3_bind_int64(insert.get(), int(i) + 1, rowid);
            else
                bind(insert.get(), int(i) + 1, row.values[i]);
        }
        // A refused row is counted and the next one goes on; any other failure ends the whole
        // repair with SQLite's message.
        const int rc = sqlite3_step(insert.get());
        if (rc == SQLITE_DONE)
            ++report.carried[shape.name];
        else if (refused_for_its_row(rc))   // its folder or channel is lost
            ++report.refused;
        else {
            report.problem = sqlite3_errmsg(db);
            return false;
        }
    }
    return true;
}

// The counters go no lower than the damaged file had them, so an id of a
// row that was lost is never given to a new one.
bool keep_sequences(sqlite3* db, const std::map<std::string, std::int64_t>& sequences)
{
    // add creates a 0 counter when a table has none, and raise lifts it only when lower. If the
    // inserts left a counter at 40 and the damaged file had 55, it becomes 55; had the file said
    // 30, it stays 40.
    const Statement add = prepare(db, "INSERT INTO sqlite_sequence(name, seq) SELECT ?1, 0 WHERE NOT EXISTS "
                                      "(SELECT 1 FROM sqlite_sequence WHERE name = ?1);");
    const Statement raise = prepare(db, "UPDATE sqlite_sequence SET seq = ?2 WHERE name = ?1 AND seq < ?2;");
    if (!add || !raise)
        return false;
    for (const char* table : feed_tables) {
        const auto seq = sequences.find(table);
        if (seq == sequences.end())
            continue;
        // Both statements bind the name to ?1 (add uses it twice); only raise has the counter in
        // ?2.
        for (sqlite3_stmt* statement : {add.get(), raise.get()}) {
            sqlite3_reset(statement);
            sqlite3_bind_text(statement, 1, table, -1, SQLITE_STATIC);
            if (statement == raise.get())
                sqlite3_bind_int64(statement, 2, seq->second);
            if (sqlite3_step(statement) != SQLITE_DONE)
                return false;
        }
    }
    return true;
}

// A new database with the program's schema at fresh, holding what the kept file still gives.
bool build_fresh(const std::string& kept, const std::string& fresh, RepairReport& report)
{
    try {
        CRSSDBMgr schema;
        if (const int rc = schema.Open(fresh.c_str()); rc != SQLITE_OK) {
            report.problem = "the new database's tables cannot be made (SQLite code " + std::to_string(rc) + ")";
            return false;
        }
    } catch (const CppSQLite3Exception& e) {
        report.problem = e.errorMessage();
        return false;
    }
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(fresh.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const Db db(raw);
    if (opened != SQLITE_OK) {
        report.problem = sqlite3_errstr(opened);
        return false;
    }
    // Shapes come from the new file, so rows are matched against the program's current schema, not
    // whatever the damaged file declares.
    const std::vector<TableShape> shapes = table_shapes(db.get());
    std::string error;
    std::optional<StoredTables> stored = read_stored_tables(kept, error);
    if (!stored) {
        report.problem = "the damaged file cannot be read: " + error;
        return false;
    }
    const Salvage salvage = sort_rows(std::move(*stored), shapes);
    if (sqlite3_exec(db.get(), "BEGIN;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        report.problem = sqlite3_errmsg(db.get());
        return false;
    }
    for (const TableShape& shape : shapes)
        if (const auto rows = salvage.rows.find(shape.name); rows != salvage.rows.end())
            if (!insert_rows(db.get(), shape, rows->second, report))
                return false;
    // A channel whose items were all lost is fetched at once, not after its period.
    if (!keep_sequences(db.get(), salvage.sequences) ||
        sqlite3_exec(db.get(), "UPDATE rsschannel SET last_update_time = 0 WHERE id NOT IN (SELECT channel_id FROM "
                               "rssitem WHERE channel_id IS NOT NULL);", nullptr, nullptr, nullptr) != SQLITE_OK ||
        sqlite3_exec(db.get(), "COMMIT;", nullptr, nullptr, nullptr) != SQLITE_OK) {
        report.problem = sqlite3_errmsg(db.get());
        return false;
    }
    return true;
}

// Tries the plain name, then "-2", "-3" and so on, until neither the name nor any of its sidecar
// names exists, because the sidecars are moved to name + suffix as well. For "feeds.db" with stamp
// S the first try is "feeds.db.damaged-S".
std::string kept_name(const std::string& path, const std::string& stamp)
{
    const std::string base = path + ".damaged-" + stamp;
    for (int n = 1;; ++n) {
        const std::string name = n == 1 ? base : base + "-" + std::to_string(n);
        if (!exists(name) && std::none_of(std::begin(sidecars), std::end(sidecars),
                                          [&](const char* s) { return exists(name + s); }))
            return name;
    }
}

// Files moved so far, to be put back when the repair cannot finish.
class Moves {
public:
    // Only a move that succeeded is recorded, so undo never moves back a file that did not go;
    // move_file gives an errno value, 0 on success.
    bool move(const std::string& from, const std::string& to, std::string& problem)
    {
        if (const int error = plat::move_file(from, to)) {
            problem = "\"" + from + "\" cannot be moved aside: " + std::strerror(error);
            return false;
        }
        m_done.emplace_back(from, to);
        return true;
    }
    // Moves go back newest first; a failure is logged and the rest still go back, and the list
    // empties so a second undo does nothing.
    void undo()
    {
        for (auto it = m_done.rbegin(); it != m_done.rend(); ++it)
            if (const int error = plat::move_file(it->second, it->first))
                plat::debug_log("feed database: \"" + it->second + "\" cannot go back: " + std::strerror(error));
        m_done.clear();
    }

private:
    std::vector<std::pair<std::string, std::string>> m_done;
};

// Clears the fresh name and its journals, ignoring failures, so the schema is made in an empty
// file and no stray journal there is played into it.
void remove_fresh(const std::string& fresh)
{
    ::unlink(fresh.c_str());
    for (const char* sidecar : sidecars)
        ::unlink((fresh + sidecar).c_str());
}

}

// The file is opened without SQLITE_OPEN_CREATE, so a path that vanishes between the two checks is
// not made anew.
DatabaseCheck check_database(const std::string& path)
{
    using State = DatabaseCheck::State;
    if (!exists(path))
        return {State::Missing, {}};
    sqlite3* raw = nullptr;
    const int opened = sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READWRITE, nullptr);
    const Db db(raw);
    if (opened != SQLITE_OK)
        return {is_damage(opened) ? State::Damaged : State::Unchecked, raw ? sqlite3_errmsg(raw) : sqlite3_errstr(opened)};
    // A writer holding the file briefly is waited for; a lock still held after the time-out ends
    // as Unchecked, not Damaged.
    sqlite3_busy_timeout(db.get(), CppSQLite3DB::default_busy_timeout_ms);
    const Statement check = prepare(db.get(), "PRAGMA quick_check;");
    if (!check) {
        const int rc = sqlite3_errcode(db.get());
        return {is_damage(rc) ? State::Damaged : State::Unchecked, sqlite3_errmsg(db.get())};
    }
    std::vector<std::string> findings;
    int rc = SQLITE_ROW;
    // quick_check yields the single row "ok" when clean and one row per problem otherwise.
    while ((rc = sqlite3_step(check.get())) == SQLITE_ROW) {
        const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(check.get(), 0));
        findings.emplace_back(text ? text : "");
    }
    // A step that fails mid-check is judged by its code alone, like a failed open.
    if (rc != SQLITE_DONE)
        return {is_damage(rc) ? State::Damaged : State::Unchecked, sqlite3_errmsg(db.get())};
    if (findings.size() == 1 && findings.front() == "ok")
        return {State::Healthy, {}};
    // The detail keeps only the first finding, whatever the count.
    return {State::Damaged, findings.empty() ? std::string("the check gave no answer") : findings.front()};
}

namespace {

// The named mutex every writer of the file takes: while the repair holds it
// no writer (another instance's, the browser extension's) writes into the
// file moving aside or leaves a journal beside the new one.
class WriteLock {
public:
    // WAIT_ABANDONED_0 also counts as held: the previous owner ended without releasing, but
    // ownership passes all the same. A mutex that cannot be opened is treated as a failed wait.
    WriteLock() : m_mutex(plat::NamedMutex::open(CRSSDBMgr::MutexName))
    {
        const DWORD got = m_mutex ? m_mutex->wait() : WAIT_FAILED;
        m_held = got == WAIT_OBJECT_0 || got == WAIT_ABANDONED_0;
    }
    ~WriteLock()
    {
        if (m_held)
            m_mutex->release();
    }
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;
    bool held() const { return m_held; }

private:
    std::unique_ptr<plat::NamedMutex> m_mutex;
    bool m_held{false};
};

}

// The order is lock, kept name, journals, database, fresh build, then rename. Each failure after
// the first move undoes every move so far before returning.
RepairReport repair_database(const std::string& path, const std::string& stamp)
{
    RepairReport report;
    const WriteLock lock;
    if (!lock.held()) {
        report.problem = "the feed database's write lock cannot be had";
        return report;
    }
    // Chosen under the lock, so no other process holding the mutex takes the same name in the
    // meantime.
    report.kept_path = kept_name(path, stamp);
    Moves moves;
    // The journals first: a crash in between leaves them beside the damaged file, not beside a new one.
    for (const char* sidecar : sidecars)
        if (exists(path + sidecar) && !moves.move(path + sidecar, report.kept_path + sidecar, report.problem)) {
            moves.undo();
            return report;
        }
    if (!moves.move(path, report.kept_path, report.problem)) {
        moves.undo();
        return report;
    }
    // The fresh file is built under a name beside the target and takes the real name only once
    // complete.
    const std::string fresh = path + ".new";
    remove_fresh(fresh);
    if (!build_fresh(report.kept_path, fresh, report)) {
        remove_fresh(fresh);
        moves.undo();
        return report;
    }
    // If the rename fails, the damaged file gets its name back and the fresh copy is discarded, so
    // nothing stands half-replaced.
    if (const int error = plat::move_file(fresh, path)) {
        report.problem = "the new database cannot take the name \"" + path + "\": " + std::strerror(error);
        remove_fresh(fresh);
        moves.undo();
        return report;
    }
    report.repaired = true;
    return report;
}

}
