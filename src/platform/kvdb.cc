// Key-value store over Redis (hiredis). Database 0 holds the keys; database 1
// is the backup area used by Kvdb_BackupDatabase / Kvdb_RestoreDatabase.
#include "kvdb.h"

#include <errno.h>
#include <hiredis/hiredis.h>
#include <string.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <mutex>
#include <string>

#include "kxlogging.h"

namespace {

constexpr int kDataDb = 0;
constexpr int kBackupDb = 1;

// One store time-out: the longest a caller waits for a connection or a reply.
constexpr int kTimeoutMs = 2000;
// After a time-out the store counts as down: calls fail at once instead of
// each waiting a time-out of its own. Every kDownMs (the caller's retry tick,
// 4 s) the first call checks with a PING that waits at most kProbeMs, so a
// store that stays hung costs a single-threaded caller one time-out for the
// whole outage, then kProbeMs per period.
constexpr int kDownMs = 4000;
constexpr int kProbeMs = 100;

std::mutex g_mu;
redisContext* g_ctx = nullptr;
std::string g_host;
unsigned short g_port = 0;
bool g_down = false;
std::chrono::steady_clock::time_point g_down_until;

bool ConnectLocked();

void MarkDownLocked() {
  if (g_ctx) redisFree(g_ctx);
  g_ctx = nullptr;
  g_down = true;
  g_down_until = std::chrono::steady_clock::now() + std::chrono::milliseconds(kDownMs);
}

// A fresh connection that answers a PING within kProbeMs.
bool ProbeLocked() {
  if (g_host.empty() || !ConnectLocked()) return false;
  struct timeval shortwait = {0, kProbeMs * 1000};
  redisSetTimeout(g_ctx, shortwait);
  redisReply* r = static_cast<redisReply*>(redisCommand(g_ctx, "PING"));
  if (!r) return false;
  freeReplyObject(r);
  struct timeval tv = {kTimeoutMs / 1000, (kTimeoutMs % 1000) * 1000};
  redisSetTimeout(g_ctx, tv);
  return true;
}

bool DownLocked() {
  if (!g_down) return false;
  if (std::chrono::steady_clock::now() < g_down_until) return true;
  if (ProbeLocked()) {
    g_down = false;
    KX_LOG(KX_LOG_NOTICE) << "kvdb answers again";
    return false;
  }
  MarkDownLocked();
  return true;
}

void LogError(const char* what) {
  KX_LOG(KX_LOG_ERROR)
      << "kvdb " << what << ": " << (g_ctx && g_ctx->err ? g_ctx->errstr : "no connection");
}

bool ConnectLocked() {
  if (g_ctx) redisFree(g_ctx);
  struct timeval tv = {kTimeoutMs / 1000, (kTimeoutMs % 1000) * 1000};
  g_ctx = redisConnectWithTimeout(g_host.c_str(), g_port, tv);
  if (!g_ctx || g_ctx->err) {
    LogError("connect");
    if (g_ctx) redisFree(g_ctx);
    g_ctx = nullptr;
    return false;
  }
  redisSetTimeout(g_ctx, tv);
  return true;
}

bool IsLoading(const redisReply* r) {
  return r && r->type == REDIS_REPLY_ERROR && strncmp(r->str, "LOADING", 7) == 0;
}

// Runs one command; returns the reply (caller frees) or null on a transport
// error. A connection that broke earlier is replaced first. While the store
// is still loading its data after a start, the command waits (up to 10 s)
// rather than report a missing key: a settings reader would otherwise replace
// stored settings by their defaults.
//
// A command that timed out tears its connection down and marks the store
// down (see kDownMs); no later call sends anything on that connection.
redisReply* CommandLocked(int argc, const char** argv, const size_t* lens) {
  for (int attempt = 0;; ++attempt) {
    if (DownLocked()) return nullptr;
    if ((!g_ctx || g_ctx->err) && (g_host.empty() || !ConnectLocked())) return nullptr;
    errno = 0;
    redisReply* r = static_cast<redisReply*>(redisCommandArgv(g_ctx, argc, argv, lens));
    if (!r) {
      const int err = errno;
      LogError("command");
      if (g_ctx->err == REDIS_ERR_IO && (err == EAGAIN || err == EWOULDBLOCK || err == ETIMEDOUT)) {
        KX_LOG(KX_LOG_NOTICE) << "kvdb timed out; counted as down until it answers a PING";
        MarkDownLocked();
      }
    }
    if (!IsLoading(r) || attempt >= 200) return r;
    freeReplyObject(r);
    usleep(50 * 1000);
  }
}

bool ReplyOk(redisReply* r) { return r && r->type != REDIS_REPLY_ERROR; }

bool SimpleLocked(std::initializer_list<std::string> args) {
  const char* argv[8];
  size_t lens[8];
  int n = 0;
  for (const std::string& a : args) {
    argv[n] = a.data();
    lens[n] = a.size();
    ++n;
  }
  redisReply* r = CommandLocked(n, argv, lens);
  bool ok = ReplyOk(r);
  if (r && !ok) KX_LOG(KX_LOG_ERROR) << "kvdb: " << r->str;
  if (r) freeReplyObject(r);
  return ok;
}

int64_t WallUs() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<int64_t>(tv.tv_sec) * 1000000 + tv.tv_usec;
}

// Runs a write on one key only if the store executes it before a deadline
// (the store's own clock, microseconds): a write the caller gave up on after
// its time-out can never be applied later, when a hung store resumes and
// reads the command still queued on the torn-down connection.
constexpr char kGuardedWrite[] =
    "local t = redis.call('TIME') "
    "if tonumber(t[1]) * 1000000 + tonumber(t[2]) > tonumber(ARGV[1]) then "
    "return redis.error_reply('EXPIRED write not applied') end "
    "return redis.call(ARGV[2], KEYS[1], unpack(ARGV, 3))";

// `op` is "SET" (with `value`) or "DEL" (value null). True when applied.
bool GuardedWriteLocked(const char* op, const char* key, size_t key_len, const char* value,
                        size_t value_len) {
  const std::string deadline = std::to_string(WallUs() + kTimeoutMs * 1000LL);
  const char* argv[7] = {"EVAL", kGuardedWrite, "1", key, deadline.c_str(), op, value};
  size_t lens[7] = {4, sizeof kGuardedWrite - 1, 1, key_len, deadline.size(), strlen(op),
                    value_len};
  redisReply* r = CommandLocked(value ? 7 : 6, argv, lens);
  const bool ok = ReplyOk(r);
  if (r && !ok) KX_LOG(KX_LOG_ERROR) << "kvdb " << op << ": " << r->str;
  if (r) freeReplyObject(r);
  return ok;
}

// Reads the value into *value. Returns its length + 1, 0 when missing, -1 on failure.
int GetLocked(const char* key, int key_len, std::string* value) {
  const char* argv[2] = {"GET", key};
  size_t lens[2] = {3, static_cast<size_t>(key_len)};
  redisReply* r = CommandLocked(2, argv, lens);
  if (!r) return -1;
  int result = 0;
  if (r->type == REDIS_REPLY_STRING) {
    value->assign(r->str, r->len);
    result = static_cast<int>(r->len) + 1;
  } else if (r->type == REDIS_REPLY_ERROR) {
    KX_LOG(KX_LOG_ERROR) << "kvdb GET: " << r->str;
    result = -1;
  }
  freeReplyObject(r);
  return result;
}

// The callback runs without the lock held, so it may use the store itself.
int Deliver(int result, const char* key, int key_len, const std::string& value,
            KvdbValueCallback cb, void* user) {
  if (result > 0 && cb) cb(key, key_len, value.data(), static_cast<int>(value.size()), user);
  return result;
}

// Copies every key of database `from` into `to`, after emptying `to`.
bool CopyDbLocked(int from, int to) {
  if (!SimpleLocked({"SELECT", std::to_string(to)}) || !SimpleLocked({"FLUSHDB"})) return false;
  if (!SimpleLocked({"SELECT", std::to_string(from)})) return false;
  std::string cursor = "0";
  bool ok = true;
  do {
    const char* argv[4] = {"SCAN", cursor.c_str(), "COUNT", "500"};
    size_t lens[4] = {4, cursor.size(), 5, 3};
    redisReply* r = CommandLocked(4, argv, lens);
    if (!ReplyOk(r) || r->type != REDIS_REPLY_ARRAY || r->elements != 2) {
      if (r) freeReplyObject(r);
      ok = false;
      break;
    }
    cursor.assign(r->element[0]->str, r->element[0]->len);
    redisReply* keys = r->element[1];
    for (size_t i = 0; ok && i < keys->elements; ++i) {
      std::string k(keys->element[i]->str, keys->element[i]->len);
      ok = SimpleLocked({"COPY", k, k, "DB", std::to_string(to), "REPLACE"});
    }
    freeReplyObject(r);
  } while (ok && cursor != "0");
  SimpleLocked({"SELECT", std::to_string(kDataDb)});
  return ok;
}

}  // namespace

int Kvdb_Start(const char* host, unsigned short port) {
  if (!host) return -1;
  std::lock_guard<std::mutex> lock(g_mu);
  g_host = host;
  g_port = port;
  g_down = false;
  return ConnectLocked() ? 0 : -1;
}

void Kvdb_Stop(void) {
  std::lock_guard<std::mutex> lock(g_mu);
  if (g_ctx) redisFree(g_ctx);
  g_ctx = nullptr;
  g_host.clear();
  g_down = false;
}

int Kvdb_SetKey(const char* key, int key_len, const char* value, int value_len) {
  if (!key || key_len <= 0 || value_len < 0 || (!value && value_len)) return -1;
  std::lock_guard<std::mutex> lock(g_mu);
  const size_t klen = static_cast<size_t>(key_len);
  const size_t vlen = static_cast<size_t>(value_len);
  if (GuardedWriteLocked("SET", key, klen, value ? value : "", vlen)) return 0;
  // A connection lost before the command is replaced once; after a time-out
  // (the store is down) nothing more is sent.
  if ((g_ctx && !g_ctx->err) || DownLocked() || !ConnectLocked()) return -1;
  return GuardedWriteLocked("SET", key, klen, value ? value : "", vlen) ? 0 : -1;
}

int Kvdb_GetKey(const char* key, int key_len, KvdbValueCallback cb, void* user) {
  if (!key || key_len <= 0) return -1;
  std::string value;
  int r;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    r = GetLocked(key, key_len, &value);
  }
  return Deliver(r, key, key_len, value, cb, user);
}

int Kvdb_GetKeyAbsolutely(const char* key, int key_len, KvdbValueCallback cb, void* user) {
  if (!key || key_len <= 0) return -1;
  std::string value;
  int r;
  {
    std::lock_guard<std::mutex> lock(g_mu);
    r = GetLocked(key, key_len, &value);
    if (r < 0 && !DownLocked() && ConnectLocked()) r = GetLocked(key, key_len, &value);
  }
  return Deliver(r, key, key_len, value, cb, user);
}

int Kvdb_DeleteKey(const char* key, int key_len) {
  if (!key || key_len <= 0) return -1;
  std::lock_guard<std::mutex> lock(g_mu);
  return GuardedWriteLocked("DEL", key, static_cast<size_t>(key_len), nullptr, 0) ? 0 : -1;
}

int Kvdb_BackupDatabase(void) {
  std::lock_guard<std::mutex> lock(g_mu);
  return CopyDbLocked(kDataDb, kBackupDb) ? 0 : -1;
}

int Kvdb_RestoreDatabase(void) {
  std::lock_guard<std::mutex> lock(g_mu);
  return CopyDbLocked(kBackupDb, kDataDb) ? 0 : -1;
}
