// The storage in one SQLite file: WAL journal, synchronous=NORMAL, one
// transaction per write, and an FTS5 trigram index of the plate keys kept by
// triggers on the events table.
#ifndef SITEHUB_SQLITE_STORAGE_H_
#define SITEHUB_SQLITE_STORAGE_H_

#include <sqlite3.h>

#include <map>
#include <string>

#include "sql_storage.h"

namespace sitehub {

class SqliteStorage : public SqlStorage {
 public:
  explicit SqliteStorage(std::string path);
  ~SqliteStorage() override;
  SqliteStorage(const SqliteStorage&) = delete;
  SqliteStorage& operator=(const SqliteStorage&) = delete;

  bool Open() override;
  int64_t DatabaseBytes() override;
  bool Optimize() override;

 protected:
  bool Exec(const std::string& sql, const SqlParams& params, std::vector<SqlRow>* rows,
            int64_t* changes) override;
  bool Begin() override;
  std::string LockClause() const override { return ""; }
  std::string FindSql() const override;
  std::string ShortFindSql() const override;
  std::string DeleteSql() const override;
  std::string FindParam(const std::string& key) const override;

 private:
  // The prepared statement of `sql` (kept for the connection's life).
  sqlite3_stmt* Prepare(const std::string& sql);
  bool Step(sqlite3_stmt* st, std::vector<SqlRow>* rows);

  std::string path_;
  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*> statements_;
};

}  // namespace sitehub

#endif  // SITEHUB_SQLITE_STORAGE_H_
