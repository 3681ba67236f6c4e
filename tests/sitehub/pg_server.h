// A PostgreSQL server of the test's own: initdb into a temporary directory and
// postgres listening on a Unix socket there only (no TCP port). When the test
// runs as root the server runs as "nobody" (PostgreSQL refuses root).
#ifndef TESTS_SITEHUB_PG_SERVER_H_
#define TESTS_SITEHUB_PG_SERVER_H_

#include <string>

#include "services.h"

namespace sitehubtest {

class PgServer {
 public:
  PgServer() = default;
  ~PgServer();
  // True when the server programs are installed.
  static bool Installed();
  // Creates the cluster and starts the server; waits until it accepts
  // connections. False with `why` set.
  bool Start(std::string* why);
  // A libpq URI of database `db` (CreateDatabase first; "postgres" exists).
  std::string Url(const std::string& db) const;
  // Creates an empty database.
  bool CreateDatabase(const std::string& db, std::string* why);

 private:
  std::string dir_;
  testsupport::Child server_;
};

}  // namespace sitehubtest

#endif  // TESTS_SITEHUB_PG_SERVER_H_
