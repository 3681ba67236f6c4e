#include "pg_server.h"

#include <libpq-fe.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <vector>

namespace sitehubtest {
namespace {

const char kBin[] = "/usr/lib/postgresql/15/bin";

// The command prefix that drops root to nobody (empty when not root).
std::vector<std::string> AsServerUser() {
  if (geteuid() != 0) return {};
  return {"/usr/bin/setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"};
}

}  // namespace

PgServer::~PgServer() {
  server_.Stop(15);
  std::error_code ec;
  if (!dir_.empty()) std::filesystem::remove_all(dir_, ec);
}

bool PgServer::Installed() {
  return access((std::string(kBin) + "/initdb").c_str(), X_OK) == 0 &&
         access((std::string(kBin) + "/postgres").c_str(), X_OK) == 0;
}

bool PgServer::Start(std::string* why) {
  dir_ = testsupport::MakeTempDir("pg");
  if (dir_.empty()) return *why = "no temporary directory", false;
  if (geteuid() == 0) {
    struct passwd* pw = getpwnam("nobody");
    if (!pw || chown(dir_.c_str(), pw->pw_uid, pw->pw_gid) != 0)
      return *why = "cannot hand " + dir_ + " to nobody", false;
  }
  std::vector<std::string> initdb = AsServerUser();
  initdb.insert(initdb.end(), {std::string(kBin) + "/initdb", "-D", dir_ + "/data", "-U", "sitehub",
                               "-A", "trust", "-E", "UTF8", "--no-sync", "--locale=C.UTF-8"});
  testsupport::Child init;
  if (!init.Start(initdb, dir_ + "/initdb.log") || init.Wait(120000) != 0)
    return *why = "initdb failed: " + testsupport::ReadFile(dir_ + "/initdb.log"), false;
  std::vector<std::string> server = AsServerUser();
  server.insert(server.end(), {std::string(kBin) + "/postgres", "-D", dir_ + "/data", "-k", dir_,
                               "-c", "listen_addresses=", "-c", "fsync=off", "-p", "5432"});
  if (!server_.Start(server, dir_ + "/server.log")) return *why = "postgres did not start", false;
  std::string url = Url("postgres");
  bool up = testsupport::WaitFor([&] { return PQping(url.c_str()) == PQPING_OK; }, 60000);
  if (!up)
    return *why = "postgres not ready: " + testsupport::ReadFile(dir_ + "/server.log"), false;
  return true;
}

std::string PgServer::Url(const std::string& db) const {
  return "postgresql:///" + db + "?host=" + dir_ + "&port=5432&user=sitehub";
}

bool PgServer::CreateDatabase(const std::string& db, std::string* why) {
  PGconn* c = PQconnectdb(Url("postgres").c_str());
  bool ok = PQstatus(c) == CONNECTION_OK;
  if (ok) {
    // The name is the test's own constant, quoted as an identifier.
    char* ident = PQescapeIdentifier(c, db.c_str(), db.size());
    PGresult* r = PQexec(c, ("CREATE DATABASE " + std::string(ident)).c_str());
    PQfreemem(ident);
    ok = PQresultStatus(r) == PGRES_COMMAND_OK;
    if (!ok) *why = PQresultErrorMessage(r);
    PQclear(r);
  } else {
    *why = PQerrorMessage(c);
  }
  PQfinish(c);
  return ok;
}

}  // namespace sitehubtest
