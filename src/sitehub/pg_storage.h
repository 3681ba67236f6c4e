// The storage on a PostgreSQL server (libpq): one connection, the schema made
// under an advisory lock (several sitehub instances may start at once), a
// camera's contiguous ack advanced under a lock of its row, and a pg_trgm GIN
// index of the plate keys.
#ifndef SITEHUB_PG_STORAGE_H_
#define SITEHUB_PG_STORAGE_H_

#include <libpq-fe.h>

#include <map>
#include <string>

#include "sql_storage.h"

namespace sitehub {

class PgStorage : public SqlStorage {
 public:
  explicit PgStorage(std::string conninfo);
  ~PgStorage() override;
  PgStorage(const PgStorage&) = delete;
  PgStorage& operator=(const PgStorage&) = delete;

  bool Open() override;
  int64_t DatabaseBytes() override;
  bool Optimize() override;
  // COPY into the events table (the fast path of PostgreSQL).
  bool BulkInsert(const std::vector<EventRow>& events) override;

 protected:
  bool Exec(const std::string& sql, const SqlParams& params, std::vector<SqlRow>* rows,
            int64_t* changes) override;
  bool Begin() override;
  std::string LockClause() const override { return " FOR UPDATE"; }
  std::string FindSql() const override;
  std::string ShortFindSql() const override;
  std::string DeleteSql() const override;
  std::string FindParam(const std::string& key) const override;

 private:
  // The name of the prepared statement of `sql`, "" on failure.
  std::string Prepare(const std::string& sql);
  bool Connect();
  // COPYs the events into the scratch table events_load.
  bool CopyIn(const std::vector<EventRow>& events);

  std::string conninfo_;
  PGconn* conn_ = nullptr;
  std::map<std::string, std::string> statements_;
};

}  // namespace sitehub

#endif  // SITEHUB_PG_STORAGE_H_
