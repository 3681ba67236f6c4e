#include "pg_storage.h"

#include <cstdlib>

namespace sitehub {
namespace {

constexpr int64_t kSchemaLock = 0x5173686275;  // advisory lock key of the schema

// The plate index of this engine, after the shared tables.
const char* const kPlateIndex[] = {
    "CREATE EXTENSION IF NOT EXISTS pg_trgm",
    "CREATE INDEX IF NOT EXISTS events_plate_trgm ON events USING gin (plate_key gin_trgm_ops) "
    "WHERE plate_key <> ''",
};

// `sql` with its '?' placeholders numbered $1, $2, ... (none stand inside the
// constant statements' quoted literals, which are skipped anyway).
std::string Numbered(const std::string& sql, int* count) {
  std::string out;
  bool quoted = false;
  *count = 0;
  for (char c : sql) {
    if (c == '\'') quoted = !quoted;
    if (c == '?' && !quoted)
      out += "$" + std::to_string(++*count);
    else
      out += c;
  }
  return out;
}

}  // namespace

PgStorage::PgStorage(std::string conninfo) : conninfo_(std::move(conninfo)) {}

PgStorage::~PgStorage() {
  if (conn_) PQfinish(conn_);
}

bool PgStorage::Connect() {
  conn_ = PQconnectdb(conninfo_.c_str());
  if (PQstatus(conn_) != CONNECTION_OK)
    return Fail(std::string("cannot connect to PostgreSQL: ") + PQerrorMessage(conn_));
  PGresult* r = PQexec(conn_, "SET client_min_messages = warning");
  PQclear(r);
  return true;
}

bool PgStorage::Open() {
  if (!Connect()) return false;
  if (!Exec("SELECT pg_advisory_lock(?)", {kSchemaLock}, nullptr, nullptr)) return false;
  bool ok = true;
  std::vector<const char*> schema(kSchemaTables, kSchemaTables + kSchemaTableCount);
  schema.insert(schema.end(), std::begin(kPlateIndex), std::end(kPlateIndex));
  for (const char* sql : schema) {
    PGresult* r = PQexec(conn_, sql);
    if (PQresultStatus(r) != PGRES_COMMAND_OK) {
      ok = Fail(std::string(PQresultErrorMessage(r)) + " in: " + sql);
    }
    PQclear(r);
    if (!ok) break;
  }
  std::string keep = error_;
  Exec("SELECT pg_advisory_unlock(?)", {kSchemaLock}, nullptr, nullptr);
  error_ = keep;
  return ok;
}

std::string PgStorage::Prepare(const std::string& sql) {
  auto it = statements_.find(sql);
  if (it != statements_.end()) return it->second;
  std::string name = "s" + std::to_string(statements_.size());
  int count = 0;
  std::string text = Numbered(sql, &count);
  PGresult* r = PQprepare(conn_, name.c_str(), text.c_str(), count, nullptr);
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  if (!ok) Fail(std::string(PQresultErrorMessage(r)) + " in: " + sql);
  PQclear(r);
  if (!ok) return "";
  statements_[sql] = name;
  return name;
}

bool PgStorage::Exec(const std::string& sql, const SqlParams& params, std::vector<SqlRow>* rows,
                     int64_t* changes) {
  if (!conn_) return Fail("database not open");
  if (PQstatus(conn_) != CONNECTION_OK) {
    // A lost connection is made again (its prepared statements went with
    // it), but this statement fails: a transaction it belonged to is gone,
    // and the caller starts again from its beginning.
    PQreset(conn_);
    statements_.clear();
    return Fail(std::string("PostgreSQL connection lost") +
                (PQstatus(conn_) == CONNECTION_OK ? ", connected again" : ": ") +
                (PQstatus(conn_) == CONNECTION_OK ? "" : PQerrorMessage(conn_)));
  }
  std::vector<std::string> texts;
  texts.reserve(params.size());
  for (const SqlParam& p : params) texts.push_back(p.is_text ? p.s : std::to_string(p.i));
  std::vector<const char*> values;
  for (const std::string& t : texts) values.push_back(t.c_str());
  PGresult* r = nullptr;
  if (sql == FindSql() || sql == ShortFindSql()) {
    // Planned with the pattern itself: a generic plan of a prepared LIKE
    // cannot weigh the trigram index and scans by time instead.
    int count = 0;
    std::string text = Numbered(sql, &count);
    r = PQexecParams(conn_, text.c_str(), count, nullptr, values.data(), nullptr, nullptr, 0);
  } else {
    std::string name = Prepare(sql);
    if (name.empty()) return false;
    r = PQexecPrepared(conn_, name.c_str(), static_cast<int>(values.size()), values.data(), nullptr,
                       nullptr, 0);
  }
  ExecStatusType status = PQresultStatus(r);
  bool ok = status == PGRES_COMMAND_OK || status == PGRES_TUPLES_OK;
  if (!ok) Fail(PQresultErrorMessage(r));
  if (ok && rows) {
    rows->clear();
    int n = PQntuples(r), m = PQnfields(r);
    for (int i = 0; i < n; ++i) {
      SqlRow row;
      for (int c = 0; c < m; ++c)
        row.emplace_back(PQgetvalue(r, i, c), static_cast<size_t>(PQgetlength(r, i, c)));
      rows->push_back(std::move(row));
    }
  }
  if (ok && changes) *changes = std::atoll(PQcmdTuples(r));
  PQclear(r);
  return ok;
}

bool PgStorage::Begin() { return Exec("BEGIN", {}, nullptr, nullptr); }

std::string PgStorage::FindSql() const {
  return "SELECT " + std::string(kEventColumns) +
         " FROM events WHERE plate_key <> '' AND plate_key LIKE ? ESCAPE '!' "
         "ORDER BY t DESC LIMIT ?";
}

std::string PgStorage::ShortFindSql() const {
  return "SELECT " + std::string(kEventColumns) +
         " FROM events WHERE plate_key <> '' AND strpos(plate_key, ?) > 0 "
         "ORDER BY t DESC LIMIT ?";
}

std::string PgStorage::DeleteSql() const {
  return "DELETE FROM events WHERE ctid IN (SELECT ctid FROM events WHERE t < ? LIMIT ?)";
}

std::string PgStorage::FindParam(const std::string& key) const {
  std::string pattern = "%";
  for (char c : key) {
    if (c == '%' || c == '_' || c == '!') pattern += '!';
    pattern += c;
  }
  return pattern + "%";
}

namespace {

// `s` as a field of COPY's text format.
void AppendCopyField(const std::string& s, std::string* out) {
  for (char c : s) {
    if (c == '\\' || c == '\t' || c == '\n' || c == '\r') {
      *out += '\\';
      *out += c == '\t' ? 't' : c == '\n' ? 'n' : c == '\r' ? 'r' : '\\';
    } else {
      *out += c;
    }
  }
}

}  // namespace

bool PgStorage::BulkInsert(const std::vector<EventRow>& events) {
  if (!conn_) return Fail("database not open");
  // COPY into a scratch table, then one INSERT that keeps existing events.
  if (!Begin() ||
      !Exec("CREATE TEMP TABLE IF NOT EXISTS events_load (LIKE events INCLUDING DEFAULTS) "
            "ON COMMIT DELETE ROWS",
            {}, nullptr, nullptr))
    return false;
  bool copied = CopyIn(events);
  if (!copied ||
      !Exec("INSERT INTO events SELECT * FROM events_load ON CONFLICT DO NOTHING", {}, nullptr,
            nullptr) ||
      !Exec("COMMIT", {}, nullptr, nullptr)) {
    std::string keep = error_;
    Exec("ROLLBACK", {}, nullptr, nullptr);
    return Fail(keep);
  }
  return true;
}

bool PgStorage::CopyIn(const std::vector<EventRow>& events) {
  PGresult* r = PQexec(conn_,
                       "COPY events_load (camera, seq, space, zone, state, plate, plate_key, "
                       "confidence, t, picture, received) FROM STDIN");
  bool ok = PQresultStatus(r) == PGRES_COPY_IN;
  if (!ok) Fail(PQresultErrorMessage(r));
  PQclear(r);
  if (!ok) return false;
  std::string buf;
  for (const EventRow& e : events) {
    AppendCopyField(e.camera, &buf);
    buf += '\t' + std::to_string(e.seq) + '\t' + std::to_string(e.space) + '\t';
    AppendCopyField(e.zone, &buf);
    buf += '\t' + std::to_string(e.state) + '\t';
    AppendCopyField(e.plate, &buf);
    buf += '\t';
    AppendCopyField(e.plate_key, &buf);
    buf += '\t' + std::to_string(e.confidence) + '\t' + std::to_string(e.time_ms) + '\t';
    AppendCopyField(e.picture, &buf);
    buf += '\t' + std::to_string(e.received_ms) + '\n';
    if (buf.size() > (1 << 20)) {
      ok = ok && PQputCopyData(conn_, buf.data(), static_cast<int>(buf.size())) == 1;
      buf.clear();
    }
  }
  ok = ok && PQputCopyData(conn_, buf.data(), static_cast<int>(buf.size())) == 1;
  ok = PQputCopyEnd(conn_, ok ? nullptr : "aborted") == 1 && ok;
  while ((r = PQgetResult(conn_)) != nullptr) {
    if (PQresultStatus(r) != PGRES_COMMAND_OK) ok = Fail(PQresultErrorMessage(r));
    PQclear(r);
  }
  return ok || (error_.empty() ? Fail(PQerrorMessage(conn_)) : false);
}

int64_t PgStorage::DatabaseBytes() {
  std::vector<SqlRow> rows;
  if (!Exec("SELECT pg_database_size(current_database())", {}, &rows, nullptr) || rows.empty())
    return -1;
  return std::atoll(rows[0][0].c_str());
}

bool PgStorage::Optimize() {
  // VACUUM runs outside a transaction: a plain statement, no parameters.
  PGresult* r = PQexec(conn_, "VACUUM ANALYZE events");
  bool ok = PQresultStatus(r) == PGRES_COMMAND_OK;
  if (!ok) Fail(PQresultErrorMessage(r));
  PQclear(r);
  return ok;
}

}  // namespace sitehub
