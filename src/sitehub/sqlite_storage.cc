#include "sqlite_storage.h"

#include <sys/stat.h>

namespace sitehub {
namespace {

// The plate index of this engine, after the shared tables.
const char* const kPlateIndex[] = {
    // The plate index holds only the events with a plate.
    "CREATE VIRTUAL TABLE IF NOT EXISTS events_plate USING fts5(plate_key, content='events', "
    "content_rowid='rowid', tokenize='trigram')",
    "CREATE TRIGGER IF NOT EXISTS events_plate_ins AFTER INSERT ON events "
    "WHEN new.plate_key <> '' BEGIN "
    "INSERT INTO events_plate (rowid, plate_key) VALUES (new.rowid, new.plate_key); END",
    "CREATE TRIGGER IF NOT EXISTS events_plate_del AFTER DELETE ON events "
    "WHEN old.plate_key <> '' BEGIN INSERT INTO events_plate (events_plate, rowid, plate_key) "
    "VALUES ('delete', old.rowid, old.plate_key); END",
    "CREATE TRIGGER IF NOT EXISTS events_plate_upd_old AFTER UPDATE OF plate_key ON events "
    "WHEN old.plate_key <> '' BEGIN INSERT INTO events_plate (events_plate, rowid, plate_key) "
    "VALUES ('delete', old.rowid, old.plate_key); END",
    "CREATE TRIGGER IF NOT EXISTS events_plate_upd_new AFTER UPDATE OF plate_key ON events "
    "WHEN new.plate_key <> '' BEGIN "
    "INSERT INTO events_plate (rowid, plate_key) VALUES (new.rowid, new.plate_key); END",
};

}  // namespace

SqliteStorage::SqliteStorage(std::string path) : path_(std::move(path)) {}

SqliteStorage::~SqliteStorage() {
  for (auto& s : statements_) sqlite3_finalize(s.second);
  if (db_) sqlite3_close(db_);
}

bool SqliteStorage::Open() {
  if (sqlite3_open_v2(path_.c_str(), &db_, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) !=
      SQLITE_OK)
    return Fail(path_ + ": " + (db_ ? sqlite3_errmsg(db_) : "cannot open"));
  sqlite3_busy_timeout(db_, 30000);
  char* msg = nullptr;
  const char* pragmas = "PRAGMA journal_mode=WAL; PRAGMA synchronous=NORMAL;";
  if (sqlite3_exec(db_, pragmas, nullptr, nullptr, &msg) != SQLITE_OK) {
    std::string why = msg ? msg : "pragma failed";
    sqlite3_free(msg);
    return Fail(path_ + ": " + why);
  }
  if (!Begin()) return false;
  std::vector<const char*> schema(kSchemaTables, kSchemaTables + kSchemaTableCount);
  schema.insert(schema.end(), std::begin(kPlateIndex), std::end(kPlateIndex));
  for (const char* sql : schema)
    if (!Exec(sql, {}, nullptr, nullptr)) {
      std::string why = error_;
      Exec("ROLLBACK", {}, nullptr, nullptr);
      return Fail(why);
    }
  return Exec("COMMIT", {}, nullptr, nullptr);
}

sqlite3_stmt* SqliteStorage::Prepare(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  sqlite3_stmt* st = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &st, nullptr) !=
      SQLITE_OK) {
    Fail(std::string(sqlite3_errmsg(db_)) + " in: " + sql);
    return nullptr;
  }
  statements_[sql] = st;
  return st;
}

bool SqliteStorage::Exec(const std::string& sql, const SqlParams& params, std::vector<SqlRow>* rows,
                         int64_t* changes) {
  if (!db_) return Fail("database not open");
  sqlite3_stmt* st = Prepare(sql);
  if (!st) return false;
  for (size_t i = 0; i < params.size(); ++i) {
    int n = static_cast<int>(i + 1);
    const SqlParam& p = params[i];
    if (p.is_text)
      sqlite3_bind_text(st, n, p.s.data(), static_cast<int>(p.s.size()), SQLITE_TRANSIENT);
    else
      sqlite3_bind_int64(st, n, p.i);
  }
  if (rows) rows->clear();
  bool ok = Step(st, rows);
  sqlite3_reset(st);
  sqlite3_clear_bindings(st);
  if (ok && changes) *changes = sqlite3_changes(db_);
  return ok;
}

bool SqliteStorage::Step(sqlite3_stmt* st, std::vector<SqlRow>* rows) {
  for (;;) {
    int rc = sqlite3_step(st);
    if (rc == SQLITE_DONE) return true;
    if (rc != SQLITE_ROW) return Fail(sqlite3_errmsg(db_));
    if (!rows) continue;
    SqlRow row;
    int n = sqlite3_column_count(st);
    for (int c = 0; c < n; ++c) {
      const unsigned char* text = sqlite3_column_text(st, c);
      row.emplace_back(text ? reinterpret_cast<const char*>(text) : "",
                       static_cast<size_t>(sqlite3_column_bytes(st, c)));
    }
    rows->push_back(std::move(row));
  }
}

bool SqliteStorage::Begin() { return Exec("BEGIN IMMEDIATE", {}, nullptr, nullptr); }

std::string SqliteStorage::FindSql() const {
  return "SELECT e.camera, e.seq, e.space, e.zone, e.state, e.plate, e.plate_key, e.confidence, "
         "e.t, e.picture, e.received FROM events_plate f JOIN events e ON e.rowid = f.rowid "
         "WHERE events_plate MATCH ? ORDER BY e.t DESC LIMIT ?";
}

std::string SqliteStorage::ShortFindSql() const {
  return "SELECT " + std::string(kEventColumns) +
         " FROM events WHERE plate_key <> '' AND instr(plate_key, ?) > 0 "
         "ORDER BY t DESC LIMIT ?";
}

std::string SqliteStorage::DeleteSql() const {
  return "DELETE FROM events WHERE rowid IN (SELECT rowid FROM events WHERE t < ? LIMIT ?)";
}

std::string SqliteStorage::FindParam(const std::string& key) const {
  // One FTS5 string (a phrase of the key's trigrams: a substring match).
  std::string quoted = "plate_key : \"";
  for (char c : key) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

int64_t SqliteStorage::DatabaseBytes() {
  int64_t total = 0;
  for (const std::string& p : {path_, path_ + "-wal"}) {
    struct stat st;
    if (stat(p.c_str(), &st) == 0) total += st.st_size;
  }
  return total;
}

bool SqliteStorage::Optimize() {
  return Exec("INSERT INTO events_plate (events_plate) VALUES ('optimize')", {}, nullptr,
              nullptr) &&
         Exec("ANALYZE", {}, nullptr, nullptr);
}

}  // namespace sitehub
