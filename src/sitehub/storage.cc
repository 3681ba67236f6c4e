#include "storage.h"

#include "pg_storage.h"
#include "sqlite_storage.h"

namespace sitehub {

std::unique_ptr<Storage> MakeStorage(const std::string& url, std::string* why) {
  if (url.rfind("sqlite:", 0) == 0 && url.size() > 7)
    return std::make_unique<SqliteStorage>(url.substr(7));
  if (url.rfind("postgresql://", 0) == 0 || url.rfind("postgres://", 0) == 0)
    return std::make_unique<PgStorage>(url);
  *why = "database URL must be sqlite:/path/file.db or postgresql://...";
  return nullptr;
}

}  // namespace sitehub
